/*
 * Pins how data values become positions, ticks, sort orders and colours on their way into a chart.
 * The first tests wrap hand-built scales in ResolvedScale or ResolvedColorScale and query them
 * directly; the later ones start from a chart spec and a record batch and let resolve_scales build
 * the x, y, size, colour and shape scales. Lookups that can miss return an optional, so a bad
 * value is tested with EXPECT_FALSE and a hit is dereferenced. Spec problems surface either as
 * error text or as entries in a warnings list, and both are compared word for word.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "batch.hpp"
#include "render/scale_resolve/resolve.hpp"

namespace tvx::render {
namespace {

using namespace testing;

// The last argument given to make_linear_scale is the nice flag. It stays false so the domain
// keeps exactly the ends a test passes in and the expected positions can be worked out by hand.
ResolvedScale linear(double d0, double d1, double r0, double r1, bool clamp = false) {
  return ResolvedScale{scale::make_linear_scale({d0, d1}, {r0, r1}, clamp, false)};
}
// The trailing 0 leaves no gaps between bands, so n categories split the range evenly: three over
// 0 to 300 are 100 wide each.
ResolvedScale ordinal(std::vector<std::string> d, double r0, double r1) {
  return ordinal_scale(scale::make_ordinal_scale(d, {r0, r1}, 0));
}

// A value outside the domain has no position unless the scale clamps, in which case it takes the
// nearer end: 20 gives 100 and -5 gives 0. NaN and a domain of zero width give nothing either. The
// two kinds of lookup don't mix: a number has no place among categories, nor a category on a
// linear scale.
TEST(ResolvedScale, MapValue) {
  auto s = linear(0, 10, 0, 100);
  EXPECT_FALSE(s.map_value(20));
  EXPECT_EQ(*linear(0, 10, 0, 100, true).map_value(20), 100);
  EXPECT_EQ(*linear(0, 10, 0, 100, true).map_value(-5), 0);
  EXPECT_FALSE(s.map_value(NAN));
  EXPECT_EQ(*linear(10, 0, 0, 100).map_value(10), 0);
  EXPECT_FALSE(linear(5, 5, 0, 100).map_value(7));
  EXPECT_FALSE(ordinal({"a"}, 0, 10).map_value(1));
  EXPECT_FALSE(s.map_category("a"));
}

// A category maps to the middle of its band, so with bands of 100 "a" sits at 50 and "c" at 250.
// Reversing the range counts from the other end, 300 - 50 = 250.
TEST(ResolvedScale, MapCategory) {
  auto o = ordinal({"a", "b", "c"}, 0, 300);
  EXPECT_EQ(*o.map_category("a"), 50);
  EXPECT_EQ(*o.map_category("c"), 250);
  EXPECT_EQ(*ordinal({"a", "b", "c"}, 300, 0).map_category("a"), 250);
  EXPECT_FALSE(o.map_category("z"));
  EXPECT_EQ(o.band_step(), 100);
}

TEST(ResolvedScale, TicksToFractions) {
  auto s = linear(0, 10, 0, 100);
  // A range of 0 to 0 has no length to take a fraction of, so the result is empty rather than a
  // division by zero.
  EXPECT_TRUE(linear(0, 10, 0, 0).ticks_to_fractions({1}, true).empty());
  // The flag decides what one tick outside the domain does. When true, the stray 20 empties the
  // whole result; when false, it is dropped and the ticks that fit are kept.
  EXPECT_TRUE(s.ticks_to_fractions({1, 20}, true).empty());
  EXPECT_EQ(s.ticks_to_fractions({20, 1, 5}, false), (std::vector<double>{0.1, 0.5}));
}

TEST(ResolvedScale, Ticks) {
  auto s = linear(0, 10, 0, 100);
  EXPECT_EQ(s.tick_labels(5), (std::vector<std::string>{"0", "2", "4", "6", "8", "10"}));
  EXPECT_EQ(s.tick_fractions(5).size(), 6u);
  // Forty fits ten unit steps cut into five parts, with four inner marks per step. The first mark
  // is at 0.2, which is 0.02 of the domain 0 to 10.
  EXPECT_EQ(s.minor_tick_fractions().size(), 40u);
  EXPECT_NEAR(s.minor_tick_fractions()[0], 0.02, 1e-12);
  // Categories come back as labels in their domain order, not sorted, and the requested count of 3
  // doesn't matter. The position-based tick calls give nothing for them.
  auto o = ordinal({"b", "a"}, 0, 10);
  EXPECT_EQ(o.tick_labels(3), (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(o.tick_fractions(3).empty() && o.minor_tick_fractions().empty() && o.labeled_ticks(3).empty());
  scale::LogScale l;
  l.domain = {1, 1000};
  l.range = {0, 1};
  // (the axis ticks 1, 2 and 5 times the powers: 3, 4, 6, 7, 8 and 9 times them are minor)
  auto m = ResolvedScale{l}.minor_tick_fractions();
  // Three decades with six minor multiples in each make 18.
  EXPECT_EQ(m.size(), 18u);
  // The multiples belong to base 10. Base 2 has no such steps between its powers, so it has no
  // minor ticks.
  l.base = 2;
  EXPECT_TRUE(ResolvedScale{l}.minor_tick_fractions().empty());
  // Time domains are in milliseconds from the start of 1970: 86400000 is one day, so this domain
  // covers three.
  auto t = ResolvedScale{scale::make_time_scale({0, 86400000.0 * 3}, {0, 100}, false, false)};
  auto labels = t.tick_labels(3);
  ASSERT_FALSE(labels.empty());
  // days below a month: the first names the year
  ASSERT_GE(labels.size(), 2u);
  EXPECT_EQ(labels[0], "Jan 1 1970");
  EXPECT_EQ(labels[1], "Jan 2");
  // Labelled ticks carry a position in range units, not a fraction: the tick at 5 lies at 50 in
  // the range 0 to 100.
  auto lt = linear(0, 10, 0, 100).labeled_ticks(2);
  ASSERT_EQ(lt.size(), 3u);
  EXPECT_EQ(lt[1].label, "5");
  EXPECT_EQ(lt[1].position, 50);
}

// Each side of the midpoint gets half of the colormap, whatever its length. With a middle of 0 and
// ends -1 and 3, -0.5 is halfway down the short side and samples 0.25, while 1.5 is halfway up the
// long side and samples 0.75.
TEST(ResolvedColorScale, Mapping) {
  ResolvedColorScale div{DivergingColor{0, color::ContinuousScheme::named(color::Colormap::Viridis), -1, 3}};
  auto at = [](double t) { return color::sample_colormap(color::Colormap::Viridis, t); };
  EXPECT_EQ(*div.color_for_value(-0.5), at(0.25));
  EXPECT_EQ(*div.color_for_value(1.5), at(0.75));
  EXPECT_EQ(*div.color_for_str("1.5"), at(0.75));
  // Text is parsed strictly as a number: a leading blank is enough for a miss.
  EXPECT_FALSE(div.color_for_str(" 1.5"));
  EXPECT_FALSE(div.color_for_str("abc"));
  // With the midpoint on the lower end, the lower half has no width. The end itself must still
  // take the middle colour, 0.5, instead of dividing by zero.
  ResolvedColorScale same{DivergingColor{-1, color::ContinuousScheme::named(color::Colormap::Viridis), -1, 3}};
  EXPECT_EQ(*same.color_for_value(-1), at(0.5));
  // Two categories share a palette of one colour, so "b" reuses the single entry. A category
  // outside the domain still has no colour.
  ResolvedColorScale cat{CategoricalColor{{"a", "b"}, {{1, 1, 1, 255}}}};
  EXPECT_EQ(*cat.color_for_str("b"), (Color{1, 1, 1, 255}));
  EXPECT_FALSE(cat.color_for_str("z"));
  EXPECT_FALSE(cat.color_for_value(1));
}

// Takes the categories by value because apply_sort_spec reorders them in place. Warnings are
// appended to w, so a caller that reuses one vector accumulates them. x and y name the fields
// bound to those channels, which channel sorts such as "-y" look up.
std::vector<std::string> sorted(std::vector<std::string> cats, spec::JsonValue sort, const arrow::RecordBatch& b,
                                std::vector<RenderWarning>& w, std::optional<std::string> x = std::nullopt,
                                std::optional<std::string> y = std::nullopt) {
  SortContext ctx{"c", &b, x, y};
  apply_sort_spec(cats, sort, ctx, w);
  return cats;
}

TEST(CategoryOrder, SortValues) {
  auto b = batch({str("c", {"a", "a", "b"}), f64("v", {1, 3, 1})});
  std::vector<RenderWarning> w;
  // Text compares by character code, so the capital "C" comes before the lower-case letters.
  EXPECT_EQ(sorted({"b", "a", "C"}, std::string("ascending"), b, w), (std::vector<std::string>{"C", "a", "b"}));
  EXPECT_EQ(sorted({"b", "a", "C"}, std::string("descending"), b, w), (std::vector<std::string>{"b", "a", "C"}));
  // Listed categories come first in list order, and "b", which isn't listed, follows. The number 5
  // and the unknown "zz" match no category and leave no trace.
  EXPECT_EQ(sorted({"a", "b", "c"}, spec::JsonArray{std::string("c"), std::uint64_t(5), std::string("zz"), std::string("a")}, b, w),
            (std::vector<std::string>{"c", "a", "b"}));
  // The mean of v is (1 + 3) / 2 = 2 for "a" and 1 for "b", so ascending order, the default, puts
  // "b" first.
  spec::JsonObject by_mean{{"field", std::string("v")}, {"op", std::string("mean")}};
  EXPECT_EQ(sorted({"a", "b"}, by_mean, b, w), (std::vector<std::string>{"b", "a"}));
  by_mean["order"] = std::string("descending");
  EXPECT_EQ(sorted({"a", "b"}, by_mean, b, w), (std::vector<std::string>{"a", "b"}));
  // Rows per category are 2 for "a", 1 for "b" and none for "null", so the category without rows
  // leads.
  spec::JsonObject count{{"field", std::string("v")}, {"op", std::string("count")}};
  EXPECT_EQ(sorted({"a", "b", "null"}, count, b, w), (std::vector<std::string>{"null", "b", "a"}));
  // The minus sign means descending by the field on y, here v.
  EXPECT_EQ(sorted({"a", "b"}, std::string("-y"), b, w, std::nullopt, "v"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(w.empty());
}

TEST(CategoryOrder, Warnings) {
  auto b = batch({str("c", {"a"}), f64("v", {1})});
  // Returns the reason when exactly one warning came out and "none" for any other number. std::get
  // throws if that warning is of another kind, which also fails the test.
  auto reason = [&](spec::JsonValue s) {
    std::vector<RenderWarning> w;
    sorted({"a"}, s, b, w);
    return w.size() == 1 ? std::get<warning_kind::SortSpecIgnored>(w[0].kind).reason : std::string("none");
  };
  EXPECT_EQ(reason(std::string("x")), "sort=\"x\" but no field is bound to channel \"x\"");
  // (a word of no sort set is a stray word of the chart, named with its unread keys)
  EXPECT_EQ(reason(std::string("sideways")), "none");
  EXPECT_EQ(reason(true), "unsupported sort spec true");
  EXPECT_EQ(reason(spec::JsonObject{{"op", std::string("sum")}}), "sort object missing string \"field\"");
  // An unknown word for "op" raises no warning here, just like an unknown sort word, whereas an op
  // that isn't text does.
  EXPECT_EQ(reason(spec::JsonObject{{"field", std::string("v")}, {"op", std::string("avg")}}), "none");
  EXPECT_EQ(reason(spec::JsonObject{{"field", std::string("v")}, {"op", std::uint64_t(3)}}),
            "sort \"op\" must be a string, got 3");
  EXPECT_EQ(reason(spec::JsonObject{{"field", std::string("zz")}}),
            "cannot read sort value field \"zz\": unknown column 'zz' referenced by an encoding");
}

spec::ChartSpec point_chart(std::string x, std::string y) {
  spec::ChartSpec c;
  c.mark = spec::MarkType::Point;
  c.encoding.x = spec::EncodingSpec{x};
  c.encoding.y = spec::EncodingSpec{y};
  return c;
}

TEST(ResolveScales, InsetAndOrientation) {
  auto b = batch({f64("a", {10, 20}), str("k", {"p", "q"})});
  NamedOutputs outs{{"__final__", b}};
  auto r = resolve_scales(point_chart("a", "a"), b, outs, layout::ThemeInputs{}, 0, 400, 0, 300);
  ASSERT_TRUE(r.ok());
  // Continuous axes are inset by 8 at both ends, so 0 to 400 becomes 8 to 392. The y axis also
  // runs upwards: the smallest value sits at 300 - 8 = 292 and the largest at 8.
  EXPECT_EQ(r->x.range_ends(), (std::pair{8.0, 392.0}));
  EXPECT_EQ(*r->y.map_value(10), 292);
  EXPECT_EQ(*r->y.map_value(20), 8);
  // Category axes take the full extent without an inset and run from the top down. Two bands of
  // 150 put "p" at 75.
  auto cat = resolve_scales(point_chart("a", "k"), b, outs, layout::ThemeInputs{}, 0, 400, 0, 300);
  EXPECT_EQ(cat->y.range_ends(), (std::pair{0.0, 300.0}));
  EXPECT_EQ(*cat->y.map_category("p"), 75);
}

// Scales resolved on one plot extent and placed on another equal the scales resolved there:
// ranges by data, given ranges, categories up and down, coordinate domains with and without
// expansion, a rule on one axis.
TEST(ResolveScales, PlacedOnAnotherExtent) {
  auto b = batch({f64("a", {10, 20}), f64("t", {3, 9}), str("k", {"p", "q"})});
  NamedOutputs outs{{"__final__", b}};
  std::vector<spec::ChartSpec> charts;
  charts.push_back(point_chart("a", "t"));
  charts.push_back(point_chart("k", "k"));
  {
    auto c = point_chart("k", "a");
    c.encoding.y->scale = spec::scale::Band{};
    charts.push_back(c);
  }
  {
    auto c = point_chart("a", "t");
    spec::scale::Linear given;
    // The range given here must survive being placed on another extent, while the padded y range
    // has to follow it.
    given.common.range = std::vector<double>{10, 50};
    c.encoding.x->scale = given;
    spec::scale::Linear padded;
    padded.common.padding = 0.2;
    c.encoding.y->scale = padded;
    charts.push_back(c);
  }
  {
    auto c = point_chart("k", "a");
    spec::scale::Ordinal o;
    // Three positions are given for two categories, so the list is longer than the domain.
    o.range = std::vector<spec::OrdinalRangeValue>{5.0, 25.0, 45.0};
    c.encoding.x->scale = o;
    spec::scale::Log l;
    c.encoding.y->scale = l;
    charts.push_back(c);
  }
  for (bool expand : {true, false}) {
    auto c = point_chart("a", "t");
    spec::coord::Cartesian cart;
    cart.x_domain = std::pair{spec::coord_value::Data{0.0, std::nullopt}, spec::coord_value::Data{40.0, std::nullopt}};
    cart.expand = expand;
    c.coord = cart;
    charts.push_back(c);
    // Clearing the x domain makes the next chart limit y alone, so the two axes are tested
    // separately.
    cart.x_domain.reset();
    cart.y_domain = std::pair{spec::coord_value::Data{-1.0, std::nullopt}, spec::coord_value::Data{1.0, std::nullopt}};
    c.coord = cart;
    charts.push_back(c);
  }
  {
    auto c = point_chart("a", "t");
    c.mark = spec::MarkType::Rule;
    c.encoding.y.reset();
    charts.push_back(c);
  }
  // The kinds must match before anything else is compared. Ordinal scales are compared whole, the
  // others by domain and range ends. Equality is exact, so even a rounding difference between the
  // two routes counts as a failure.
  auto same = [](const ResolvedScale& p, const ResolvedScale& q) {
    if (p.is_ordinal() != q.is_ordinal() || p.v.index() != q.v.index()) return false;
    if (p.is_ordinal()) return *p.ordinal() == *q.ordinal();
    return p.domain() == q.domain() && p.range_ends() == q.range_ends();
  };
  for (std::size_t i = 0; i < charts.size(); ++i) {
    auto there = resolve_scales(charts[i], b, outs, layout::ThemeInputs{}, 37.5, 237.25, 12.125, 301.0);
    auto here = resolve_scales(charts[i], b, outs, layout::ThemeInputs{}, 0, 400, 0, 300);
    ASSERT_TRUE(there.ok() && here.ok()) << i;
    // place_position_ranges changes its argument, so it works on a copy taken out of the result.
    ResolvedScales placed = here.value();
    place_position_ranges(placed, 37.5, 237.25, 12.125, 301.0);
    EXPECT_TRUE(same(placed.x, there->x)) << i;
    EXPECT_TRUE(same(placed.y, there->y)) << i;
  }
}

TEST(ResolveScales, Errors) {
  auto b = batch({f64("a", {1, 2}), str("k", {"p", "q"})});
  NamedOutputs outs{{"__final__", b}};
  layout::ThemeInputs theme;
  auto line = point_chart("a", "a");
  line.mark = spec::MarkType::Line;
  line.encoding.y.reset();
  EXPECT_EQ(resolve_scales(line, b, outs, theme, 0, 1, 0, 1).error().text(),
            "y: a line mark is placed by x and y, and y is not given: name its column, as y=\"v\" (a rule or a tick "
            "takes x or y alone)");
  auto sized = point_chart("a", "a");
  sized.encoding.size = spec::EncodingSpec{"k"};
  // (texts are sizes of categories; typed as numbers they are refused)
  EXPECT_TRUE(resolve_scales(sized, b, outs, theme, 0, 1, 0, 1)->size->is_ordinal());
  // The same text column passes when its type is left open and fails once it is declared
  // quantitative.
  sized.encoding.size->type = spec::FieldType::Quantitative;
  EXPECT_EQ(resolve_scales(sized, b, outs, theme, 0, 1, 0, 1).error().text(),
            "size: column 'k' has unsupported dtype: Utf8");
  EXPECT_EQ(resolve_scales(point_chart("zz", "a"), b, outs, theme, 0, 1, 0, 1).error().text(),
            "unknown column 'zz' referenced by an encoding");
}

TEST(ResolveScales, ZeroAndDomains) {
  auto b = batch({f64("a", {5, 9}), f64("z", {0, 0}), f64("s", {7, 7})});
  NamedOutputs outs{{"__final__", b}};
  auto c = point_chart("a", "a");
  spec::scale::Linear lin;
  // Zero is added to the domain, not substituted for the data: 5 to 9 becomes 0 to 9.
  lin.zero = true;
  c.encoding.x->scale = lin;
  auto r = resolve_scales(c, b, outs, layout::ThemeInputs{}, 0, 400, 0, 300);
  EXPECT_EQ(r->x.domain(), (std::pair{0.0, 9.0}));
  // A column with a single value would give a domain of zero width, on which nothing can be
  // mapped. It is widened around the value instead: 7 becomes 6.5 to 7.5, and 0 becomes -1 to 1.
  auto same = resolve_scales(point_chart("s", "z"), b, outs, layout::ThemeInputs{}, 0, 1, 0, 1);
  EXPECT_EQ(same->x.domain(), (std::pair{6.5, 7.5}));
  EXPECT_EQ(same->y.domain(), (std::pair{-1.0, 1.0}));
}

TEST(ResolveScales, ColourAndShape) {
  std::vector<std::optional<std::string>> cats;
  // Twelve categories exceed both the colour and the shape palette. Running out is a warning,
  // colour before shape, and not an error: categories past the end of the palette still get a
  // shape.
  for (int i = 0; i < 12; ++i) cats.push_back("k" + std::to_string(i));
  std::vector<std::optional<double>> nums(12, 1.0);
  auto b = batch({f64("a", nums), str("c", cats), i64("n", {-5, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})});
  NamedOutputs outs{{"__final__", b}};
  auto c = point_chart("a", "a");
  c.encoding.color = spec::EncodingSpec{"c"};
  c.encoding.shape = spec::EncodingSpec{"c"};
  auto r = resolve_scales(c, b, outs, layout::ThemeInputs{}, 0, 1, 0, 1);
  ASSERT_EQ(r->warnings.size(), 2u);
  EXPECT_EQ(r->warnings[0].debug_text(), "ColorPaletteOverflowed { categories: 12 }");
  EXPECT_EQ(r->warnings[1].debug_text(), "ShapePaletteOverflowed { categories: 12 }");
  EXPECT_EQ(r->shape->shapes[8], PointShape::Circle);
  c.encoding.color = spec::EncodingSpec{"n"};
  c.encoding.shape.reset();
  auto n = resolve_scales(c, b, outs, layout::ThemeInputs{}, 0, 1, 0, 1);
  EXPECT_EQ(color::css_text(*n->color->color_for_value(-5)), "#1e3a8a");
  // the diverging scheme taken because the values cross zero has its middle at 0, in a grey that
  // stands apart from the page (its neutral colour is the page's own)
  const Color zero = *n->color->color_for_value(0);
  EXPECT_TRUE(zero.r == zero.g && zero.g == zero.b) << color::css_text(zero);
  EXPECT_GE(color::contrast_ratio(zero, layout::ThemeInputs{}.background_color), color::kNeutralContrastFloor);
  // The upper half spans 0 to 10, so 2.5 is a quarter of the way up it: 0.5 + 0.25 / 2 = 0.625.
  EXPECT_EQ(n->color->position_of(2.5), 0.625);
  // The mark matters as well as the column: the integers that gave a diverging scale for points
  // give a categorical one for an area.
  c.mark = spec::MarkType::Area;
  EXPECT_TRUE(resolve_scales(c, b, outs, layout::ThemeInputs{}, 0, 1, 0, 1)->color->is_categorical());
}

}  // namespace
}  // namespace tvx::render
