/*
 * Checks what colour comes out for a scheme name, a position along it, or a page behind it.
 * Lookups by name give continuous schemes or categorical palettes; a scheme is then sampled at a
 * position from 0 to 1, and scheme_stretch picks the part of it that can be told apart from a page
 * colour. Expected values come from literals, from a text file of samples under the source
 * directory, and from the library's own tables. The tests share only constants and two unwrapping
 * helpers, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "color/palette.hpp"
#include "color/scheme.hpp"
#include "color/scheme_tables.hpp"
#include "color/stretch.hpp"

using namespace tvx::color;

namespace {
// Takes the value without looking at the error, so pass only texts known to parse. A colour whose
// failure is under test goes through make_gradient and error() instead.
Color hex(const char* h) { return parse_hex_color(h).value(); }
const Color kPage{0xfa, 0xf7, 0xf2, 255};  // the default theme's page
const double kNanC = std::numeric_limits<double>::quiet_NaN();
// Unwraps without a check as well; the Names test calls from_name itself where it wants the error
// text.
ContinuousScheme named(const char* n) { return ContinuousScheme::from_name(n).value(); }
}  // namespace

TEST(Colormap, Names) {
  EXPECT_EQ(colormap_from_name("VIRIDIS"), Colormap::Viridis);
  EXPECT_EQ(colormap_from_name("Viridis"), Colormap::Viridis);
  EXPECT_TRUE(is_continuous_scheme_name("Viridis"));  // a name in any letter case
  EXPECT_FALSE(is_continuous_scheme_name("viridiss"));
  EXPECT_TRUE(is_continuous_scheme_name("viridis"));
  // The two lookups are separate functions, so a name has to be known to both.
  for (const char* n : {"reds", "greens", "oranges", "purples"}) {
    EXPECT_TRUE(is_continuous_scheme_name(n));
    EXPECT_TRUE(colormap_from_name(n).has_value());
  }
  EXPECT_FALSE(colormap_from_name("").has_value());
  // The order matters as well as the names: the joined list is compared whole, and both error
  // texts below end with it. Adding, removing or moving a map therefore changes all three
  // expectations through this one string.
  const std::string all =
      "viridis, plasma, magma, inferno, cividis, blues, reds, greens, oranges, purples, rdbu, cool_blue, warm_ochre, "
      "blue_to_red, night_blue, electric_lime, cyan_to_amber, signal_blue, ember_orange, blue_to_violet";
  EXPECT_EQ(colormap_names_joined(), all);
  EXPECT_EQ(ContinuousScheme::from_name("").error(), "Unknown colormap: ''; available: " + all);
  EXPECT_EQ(ContinuousScheme::from_name("Nope").error(), "Unknown colormap: 'Nope'; available: " + all);
}

TEST(Colormap, PublishedSamplesPinned) {
  std::ifstream in(std::string(TARVEX_SOURCE_DIR) + "/tests/cpp/color/scheme_expected.txt");
  // A missing file has to stop the test here; otherwise the loop would compare nothing.
  ASSERT_TRUE(in.good());
  std::string name;
  double t;
  int r, g, b, rows = 0;
  // Each row is a name, a position and three channels split by white space. Alpha is not in the
  // file and is expected to be 255.
  while (in >> name >> t >> r >> g >> b) {
    Color c = named(name.c_str()).sample(t);
    EXPECT_EQ(c, (Color{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b), 255}))
        << name << " " << t;
    ++rows;
  }
  // Extraction ends quietly at a malformed row just as it does at the end of the file, so this
  // count is what shows that all the rows were compared. It changes with the file.
  EXPECT_EQ(rows, 121);
}

TEST(Colormap, PublishedTablesWithinOne) {
  // the spline stays within one unit of the published colours: at both ends of every
  // map (single precision and truncation may take one unit off) and at each knot of
  // the 256-colour maps
  struct Map {
    const char* name;
    const Rgb8* table;
    int n;
  } maps[] = {{"viridis", tables::k_viridis, 256}, {"plasma", tables::k_plasma, 256},
              {"magma", tables::k_magma, 256},     {"inferno", tables::k_inferno, 256},
              {"cividis", tables::k_cividis, 256}, {"blues", tables::k_blues, 9},
              {"rdbu", tables::k_rdbu, 11}};
  for (const auto& m : maps) {
    auto s = named(m.name);
    // The two positions come out as exactly 0 and 1, so the ends are tested without any rounding
    // in the position.
    for (int i : {0, m.n - 1}) {
      Color c = s.sample(static_cast<double>(i) / (m.n - 1));
      EXPECT_NEAR(c.r, m.table[i].r, 1) << m.name << i;
      EXPECT_NEAR(c.g, m.table[i].g, 1) << m.name << i;
      EXPECT_NEAR(c.b, m.table[i].b, 1) << m.name << i;
    }
    // The 9 and 11 entry tables are compared at their ends only; what follows is for the maps with
    // 256 entries.
    if (m.n != 256) continue;
    for (int i = 0; i < m.n; ++i) {
      // Knot i lies at i / 255, as 256 entries leave 255 gaps: entry 51 is sampled at 0.2.
      Color c = s.sample(static_cast<double>(i) / 255.0);
      EXPECT_NEAR(c.r, m.table[i].r, 1) << m.name << i;
      EXPECT_NEAR(c.g, m.table[i].g, 1) << m.name << i;
      EXPECT_NEAR(c.b, m.table[i].b, 1) << m.name << i;
    }
  }
  // ColorBrewer Blues, as published
  EXPECT_EQ(named("blues").sample(0), hex("#f7fbff"));
  EXPECT_EQ(named("blues").sample(1), hex("#08306b"));
  EXPECT_EQ(named("rdbu").sample(0), hex("#67001f"));
  EXPECT_EQ(named("rdbu").sample(1), hex("#042f60"));  // #053061 less the truncated unit
}

TEST(Colormap, OwnMapsAndClamping) {
  EXPECT_EQ(named("cool_blue").sample(0), (Color{239, 246, 255, 255}));
  EXPECT_EQ(named("cool_blue").sample(0.5), hex("#60a5fa"));
  EXPECT_EQ(named("blue_to_violet").sample(1), hex("#6d28d9"));
  // Reversing swaps the ends, so position 0 of the reversed scheme gives the colour that belongs
  // to position 1.
  EXPECT_EQ(named("cool_blue").reversed().sample(0), hex("#1e3a8a"));
  EXPECT_EQ(named("warm_ochre").sample(0.8333333333333333), hex("#92400e"));
  // The cast relies on the enum running from 0 to 19 without gaps, which matches the 20 names
  // joined in the Names test. The bound is a literal and has to move with the enum.
  for (int id = 0; id < 20; ++id) {
    auto s = ContinuousScheme::named(static_cast<Colormap>(id));
    // Positions outside [0, 1] take the colour of the nearer end. NaN has no nearer end and gives
    // opaque black in every map, whatever colours the map holds.
    EXPECT_EQ(s.sample(-0.3), s.sample(0));
    EXPECT_EQ(s.sample(7), s.sample(1));
    EXPECT_EQ(s.sample(kNanC), (Color{0, 0, 0, 255}));
    auto rr = s.reversed().reversed();
    for (double t : {0.0, 0.5, 1.0}) EXPECT_EQ(rr.sample(t), s.sample(t));
  }
}

TEST(Gradient, Sampling) {
  auto bw = make_gradient({{0.0, "#000000"}, {1.0, "#ffffff"}}).value();
  // Halfway from 0 to 255 is 127.5, which must round up to 128 rather than be cut to 127.
  EXPECT_EQ(bw.sample(0.5), (Color{128, 128, 128, 255}));
  auto a = make_gradient({{0.0, "#ff000000"}, {1.0, "#ff0000ff"}}).value();
  // Alpha is interpolated like the other channels: a quarter of 255 is 63.75, which rounds to 64.
  EXPECT_EQ(a.sample(0.25).a, 64);
  // No stops at all is a valid gradient, not an error, and samples as opaque black.
  auto empty = make_gradient({}).value();
  for (double t : {0.0, 0.5, 1.0}) EXPECT_EQ(empty.sample(t), (Color{0, 0, 0, 255}));
  // A single stop colours the whole range, before its position as well as after it.
  auto one = make_gradient({{0.3, "red"}}).value();
  for (double t : {0.0, 0.3, 1.0}) EXPECT_EQ(one.sample(t), hex("#ff0000"));
  EXPECT_EQ(bw.sample(kNanC), (Color{0, 0, 0, 255}));
  auto three = make_gradient({{0.0, "#000"}, {0.5, "#f00"}, {1.0, "#fff"}}).value();
  // 0.75 is halfway between the stops at 0.5 and 1. Red is 255 at both, while green and blue go
  // from 0 to 255 and give 127.5, rounded to 128.
  EXPECT_EQ(three.sample(0.75), (Color{255, 128, 128, 255}));
  EXPECT_EQ(make_gradient({{0.0, "red"}, {1.0, "bogus"}}).error(),
            "Gradient: invalid color string: 'bogus' (expected one of the 148 CSS color names or #rgb / #rgba / "
            "#rrggbb / #rrggbbaa; functional forms such as rgb(...) are not read)");
  // stops out of order or outside [0, 1] are kept and never read out of bounds
  auto odd = make_gradient({{0.9, "red"}, {0.1, "blue"}, {2.0, "lime"}, {kNanC, "black"}}).value();
  // The colours are thrown away because only the reads matter: 0.0 lies before the first listed
  // stop, and the positions are neither sorted nor all finite.
  for (double t : {0.0, 0.2, 0.5, 0.95, 1.0}) (void)odd.sample(t);
  std::vector<GradientStop> stops = {{0, hex("#000")}, {1, hex("#fff")}};
  // The free function works on stops whose colours are already parsed and gives the same midpoint
  // as the gradient scheme above.
  EXPECT_EQ(sample_gradient(stops, 0.5), (Color{128, 128, 128, 255}));
}

TEST(SchemeRepr, Forms) {
  EXPECT_EQ(repr(named("viridis")), "ContinuousScheme(Named(Viridis))");
  EXPECT_EQ(repr(named("cool_blue").reversed()), "ContinuousScheme(Reverse(Named(CoolBlue)))");
  // Two reversals do not cancel in the text, although they do in the samples.
  EXPECT_EQ(repr(named("rdbu").reversed().reversed()), "ContinuousScheme(Reverse(Reverse(Named(RdBu))))");
  EXPECT_EQ(repr(make_gradient({{0.0, "#010203"}, {1e-5, "#04050680"}}).value()),
            "ContinuousScheme(Gradient([(0.0, Color { r: 1, g: 2, b: 3, a: 255 }), (1e-5, Color { r: 4, g: 5, b: 6, a: "
            "128 })]))");
  // deep copies, and deep nesting costs no recursion
  auto base = named("magma");
  ContinuousScheme deep = base;
  // An even number of reversals, so the deep scheme must sample like its base at the same
  // position.
  for (int i = 0; i < 1000; ++i) deep = deep.reversed();
  ContinuousScheme copy = deep;
  EXPECT_EQ(copy.sample(0.25), base.sample(0.25));
  EXPECT_EQ(repr(copy).size(), repr(deep).size());
}

TEST(Palette, Tables) {
  struct Case {
    const char* name;
    std::size_t n;
    const char* first;
    const char* last;
  } cases[] = {{"tableau10", 10, "#4c78a8", "#bab0ac"}, {"okabe_ito", 8, "#e69f00", "#000000"},
               {"set1", 9, "#e41a1c", "#999999"},       {"set2", 8, "#66c2a5", "#b3b3b3"},
               {"paired", 12, "#a6cee3", "#b15928"},    {"pastel", 9, "#fbb4ae", "#f2f2f2"},
               {"dark2", 8, "#1b9e77", "#666666"},      {"paper_ink", 8, "#2563eb", "#db2777"},
               {"slate_citrus", 8, "#60a5fa", "#22d3ee"}, {"arctic_signal", 8, "#0284c7", "#db2777"}};
  for (const auto& c : cases) {
    auto p = categorical_palette(c.name);
    // Stops the test for an unknown name, since the lines below dereference the result.
    ASSERT_TRUE(p) << c.name;
    EXPECT_EQ(p->size(), c.n) << c.name;
    EXPECT_EQ(p->front(), hex(c.first)) << c.name;
    EXPECT_EQ(p->back(), hex(c.last)) << c.name;
    EXPECT_TRUE(is_categorical_palette_name(c.name));
  }
  EXPECT_EQ((*categorical_palette("tableau10"))[1], hex("#f58e18"));
  EXPECT_TRUE(is_categorical_palette_name("Set1"));  // a name in any letter case
  EXPECT_FALSE(is_categorical_palette_name("set"));
  EXPECT_EQ(categorical_palette("set1")->data(), categorical_palette("set1")->data());  // built once, shared
}

TEST(Palette, Choice) {
  // The first argument is the requested name and the second the default. Without a request the
  // default is used; a known request wins and is reported in lower case; a request that names
  // nothing, such as sett1, falls back to the default without an error.
  auto d = choose_categorical_palette(std::nullopt, "paper_ink", 3, kPage);
  EXPECT_EQ(d.name, "paper_ink");
  EXPECT_EQ(d.colors[2], hex("#d4a017"));
  EXPECT_FALSE(d.overflowed);
  EXPECT_EQ(choose_categorical_palette(std::string_view("Set1"), "paper_ink", 1, kPage).name, "set1");
  EXPECT_EQ(choose_categorical_palette(std::string_view("set1"), "paper_ink", 1, kPage).name, "set1");
  EXPECT_EQ(choose_categorical_palette(std::string_view("sett1"), "paper_ink", 1, kPage).name, "paper_ink");
  // A continuous scheme gives a colour for each category, at the middles of equal parts of the
  // stretch of it that stands out from the page (the whole of viridis on the light page).
  for (const char* name : {"viridis", "Viridis"}) {
    auto v = choose_categorical_palette(std::string_view(name), "paper_ink", 4, kPage);
    EXPECT_EQ(v.name, "viridis");
    ASSERT_EQ(v.colors.size(), 4u);
    const SchemeStretch st = scheme_stretch(named("viridis"), false, kPage);
    // With four categories the middles are 0.125, 0.375, 0.625 and 0.875 of the stretch, so
    // neither end of it is used.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(v.colors[i], st.colour(named("viridis"), (i + 0.5) / 4));
    EXPECT_FALSE(v.overflowed);
  }
  // A continuous scheme also works as the default and yields as many colours as there are
  // categories.
  EXPECT_EQ(choose_categorical_palette(std::nullopt, "blues", 40, kPage).colors.size(), 40u);
  EXPECT_EQ(choose_categorical_palette(std::nullopt, "dark2", 1, kPage).name, "dark2");
  EXPECT_FALSE(choose_categorical_palette(std::string_view("set1"), "", 9, kPage).overflowed);
  // Overflow starts one past the palette's size: nine categories fill set1 exactly and the tenth
  // no longer has a colour of its own.
  EXPECT_TRUE(choose_categorical_palette(std::string_view("set1"), "", 10, kPage).overflowed);
  EXPECT_FALSE(choose_categorical_palette(std::string_view("paired"), "", 12, kPage).overflowed);
  EXPECT_FALSE(choose_categorical_palette(std::nullopt, "paper_ink", 0, kPage).overflowed);
}

// The null colour is told apart from every colour a palette or a continuous scheme gives a
// value: no palette colour and no sample of a scheme comes within 12 levels of it on every
// channel at once.
TEST(Palette, NullColourIsNoValuesColour) {
  // One channel more than 12 levels away is enough to tell two colours apart; alpha is not looked
  // at.
  auto near = [](const Color& a, const Color& b) {
    return std::abs(a.r - b.r) <= 12 && std::abs(a.g - b.g) <= 12 && std::abs(a.b - b.b) <= 12;
  };
  for (std::string_view name : categorical_palette_names()) {
    const std::span<const Color> colours = categorical_palette(name).value();
    for (const Color& c : colours) EXPECT_FALSE(near(c, k_null_color)) << name;
  }
  for (std::size_t m = 0; m < k_colormap_count; ++m)
    for (int i = 0; i <= 1000; ++i)
      EXPECT_FALSE(near(sample_colormap(static_cast<Colormap>(m), i / 1000.0), k_null_color))
          << colormap_lookup_name(static_cast<Colormap>(m)) << " at " << i / 1000.0;
}

// The middle of a scheme through a neutral one is a grey apart from any page (a contrast of
// kNeutralContrastFloor at least) and from the null colour's grey; each half runs from it to its
// end, its colours on the way standing apart from the page as the grey does.
TEST(SchemeStretch, NeutralMiddleStandsApartFromEveryPage) {
  std::vector<Color> pages;
  // Greys from black to white in steps of 5, followed by tinted pages and one that is half
  // transparent.
  for (int v = 0; v <= 255; v += 5) pages.push_back(Color{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v),
                                                          static_cast<std::uint8_t>(v), 255});
  for (const char* h : {"#faf7f2", "#0b1020", "#1e3a8a", "#fef3c7", "#7f1d1d", "#ffffff80"}) pages.push_back(hex(h));
  for (const char* name : {"rdbu", "blue_to_red", "cyan_to_amber", "blue_to_violet"})
    for (const Color& page : pages) {
      const ContinuousScheme s = named(name);
      const SchemeStretch st = scheme_stretch(s, true, page);
      // Contrast needs an opaque colour, so a see-through page is judged as it looks over white.
      const Color seen = page.a == 255 ? page : composite_over(page, Color{255, 255, 255, 255});
      ASSERT_TRUE(st.middle) << name;
      const Color mid = st.colour(s, 0.5);
      EXPECT_EQ(mid, *st.middle);
      EXPECT_TRUE(mid.r == mid.g && mid.g == mid.b) << name;
      EXPECT_GE(contrast_ratio(mid, seen), kNeutralContrastFloor) << name << " on " << to_hex(page);
      // The middle is a grey, so one channel speaks for it: more than 12 levels away in red is
      // already apart by the measure of the null colour test.
      EXPECT_GT(std::abs(mid.r - k_null_color.r), 12) << name << " on " << to_hex(page);
      // Walks the whole stretch in 201 steps. Colours away from the middle may fall 0.05 short of
      // the floor, which the middle itself may not.
      for (int i = 0; i <= 200; ++i)
        EXPECT_GE(contrast_ratio(st.colour(s, i / 200.0), seen), kNeutralContrastFloor - 0.05)
            << name << " on " << to_hex(page) << " at " << i / 200.0;
    }
  // (a scheme without a neutral middle has none)
  EXPECT_FALSE(scheme_stretch(named("viridis"), false, kPage).middle);
}
