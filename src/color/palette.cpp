/*
 * Resolves a scheme name to the colours of a set of categories, and words the refusal of an
 * unknown name. choose_categorical_palette tries the name as a continuous colormap first and
 * samples it, then as one of the fixed palettes, and ends at "paper_ink" when neither knows it.
 * Fixed palettes are found by position: index_of searches k_names and the result indexes
 * palettes(), so the two lists must keep the same order. The messages compare a refused name with
 * both kinds of scheme, the requested kind first.
 */
#include "color/palette.hpp"

#include <vector>

#include "base/panic.hpp"
#include "color/scheme.hpp"
#include "color/scheme_tables.hpp"
#include "color/stretch.hpp"
#include "json/read.hpp"

namespace tvx::color {

namespace {

// index_of compares these with a lower-cased name, so an entry containing a capital letter could
// not be found.
constexpr std::array<std::string_view, k_palette_count> k_names = {
    "tableau10", "okabe_ito", "set1", "set2", "paired", "pastel", "dark2", "paper_ink", "slate_citrus", "arctic_signal"};

std::vector<Color> from_hex(std::initializer_list<const char*> hexes) {
  std::vector<Color> out;
  for (const char* h : hexes) {
    auto c = parse_hex_color(h);
    // The strings are literals in the table below, so a failure here means a mistyped entry and
    // not bad user input.
    TVX_ASSERT(c.ok(), "palette table holds an invalid colour");
    out.push_back(c.value());
  }
  return out;
}

// The tables hold only red, green and blue, so each colour is made opaque here; N is deduced from
// the array.
template <std::size_t N>
std::vector<Color> from_table(const Rgb8 (&t)[N]) {
  std::vector<Color> out;
  for (const Rgb8& c : t) out.push_back(Color{c.r, c.g, c.b, 255});
  return out;
}

const std::array<std::vector<Color>, k_palette_count>& palettes() {
  // built on first use (thread-safe static initialisation) and kept for the process
  static const std::array<std::vector<Color>, k_palette_count> all = {
      from_hex({"#4c78a8", "#f58e18", "#e45756", "#72b7b2", "#54a24b", "#eeca3b", "#b279a2", "#ff9da6", "#9d755d",
                "#bab0ac"}),
      from_hex({"#e69f00", "#56b4e9", "#009e73", "#f0e442", "#0072b2", "#d55e00", "#cc79a7", "#000000"}),
      from_table(tables::k_set1),
      from_table(tables::k_set2),
      from_table(tables::k_paired),
      from_table(tables::k_pastel1),
      from_table(tables::k_dark2),
      from_hex({"#2563eb", "#dc2626", "#d4a017", "#0f766e", "#7c3aed", "#ea580c", "#4b5563", "#db2777"}),
      from_hex({"#60a5fa", "#a78bfa", "#a3e635", "#f59e0b", "#34d399", "#f472b6", "#f87171", "#22d3ee"}),
      from_hex({"#0284c7", "#7c3aed", "#ea580c", "#16a34a", "#dc2626", "#0891b2", "#ca8a04", "#db2777"}),
  };
  return all;
}

// (a name is read in any letter case: "Set1" is set1)
std::optional<std::size_t> index_of(std::string_view name) {
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (std::size_t i = 0; i < k_palette_count; ++i) {
    if (k_names[i] == folded) return i;
  }
  return std::nullopt;
}

}  // namespace

const std::array<std::string_view, k_palette_count>& categorical_palette_names() { return k_names; }

bool is_categorical_palette_name(std::string_view name) { return index_of(name).has_value(); }

std::optional<std::span<const Color>> categorical_palette(std::string_view name) {
  auto i = index_of(name);
  if (!i) return std::nullopt;
  const auto& p = palettes()[*i];
  // The span points into the static palettes, which are not changed after they are built, so it
  // stays valid after the call.
  return std::span<const Color>(p.data(), p.size());
}

PaletteChoice choose_categorical_palette(std::optional<std::string_view> encoding_scheme,
                                         std::string_view theme_scheme, std::size_t category_count,
                                         const Color& page) {
  // The encoding's scheme wins whenever it is present, even if its name is unknown: the choice
  // then falls to "paper_ink", not to the theme's scheme.
  std::string_view name = encoding_scheme ? *encoding_scheme : theme_scheme;
  if (auto m = colormap_from_name(name)) {
    // A colour for each category, at the middles of equal parts of the scheme's stretch.
    const ContinuousScheme scheme = ContinuousScheme::named(*m);
    const SchemeStretch stretch = scheme_stretch(scheme, is_diverging(*m), page);
    // With no categories one colour is still made, so the list is not empty.
    const std::size_t n = std::max<std::size_t>(category_count, 1);
    std::vector<Color> colors(n);
    // Four categories sample at 0.125, 0.375, 0.625 and 0.875, and a single one at 0.5, so the
    // very ends of the stretch are not used.
    for (std::size_t i = 0; i < n; ++i)
      colors[i] = stretch.colour(scheme, (static_cast<double>(i) + 0.5) / static_cast<double>(n));
    // The last value tells whether there are fewer colours than categories; sampling makes one for
    // each, so it is false here.
    return PaletteChoice{colormap_lookup_name(*m), std::move(colors), false};
  }
  auto i = index_of(name);
  // The name is replaced by the spelling in the table, so "Set1" is reported as "set1" and the
  // view no longer refers to the caller's text. It also guarantees that the lookup on the next
  // line finds a palette.
  name = i ? k_names[*i] : std::string_view("paper_ink");
  auto colors = *categorical_palette(name);
  // The colours are copied as they are, without repeating them: "okabe_ito" has eight, so eight
  // categories give false and nine give true.
  return PaletteChoice{name, std::vector<Color>(colors.begin(), colors.end()), colors.size() < category_count};
}

namespace {

std::vector<std::string_view> scheme_names(bool continuous) {
  std::vector<std::string_view> names;
  if (continuous) {
    // The cast relies on the colormaps being numbered from 0 without gaps up to k_colormap_count.
    for (std::size_t i = 0; i < k_colormap_count; ++i) names.push_back(colormap_lookup_name(static_cast<Colormap>(i)));
  } else {
    names.assign(k_names.begin(), k_names.end());
  }
  return names;
}

// The name of `names` a caller meant by `name`, as a refused word's closest is found, in any
// letter case (scheme names are read so); empty when none is close.
std::string_view meant_scheme(std::string_view name, const std::vector<std::string_view>& names) {
  const std::string_view w = json::closest_word(name, names);
  return w.empty() ? json::close_name(name, names, /*ignore_case=*/true) : w;
}

}  // namespace

std::string unknown_scheme_message(std::string_view name, bool continuous) {
  const std::vector<std::string_view> names = scheme_names(continuous);
  std::string list;
  for (std::string_view n : names) list += (list.empty() ? "" : ", ") + std::string(n);
  std::string s = "unknown scheme '" + json::echo_cut(name) + "'; a " + (continuous ? "continuous" : "categorical") +
                  " colour takes one of [" + list + "]";
  // A close name of the requested kind ends the message here, so the other kind is searched only
  // when this one has nothing to offer.
  if (const std::string_view own = meant_scheme(name, names); !own.empty()) return s + "; the closest is '" + std::string(own) + "'";
  // (a name of the other kind is named as such: it does not colour this channel)
  if (const std::string_view other = meant_scheme(name, scheme_names(!continuous)); !other.empty())
    return s + "; '" + std::string(other) + "', the closest name, is a " +
           (continuous ? "palette of categories, which colours categories" : "continuous scheme, which colours numbers");
  return s;
}

std::string unknown_scheme_message(std::string_view name) {
  // (the kind with a name close to it; else the continuous one)
  const bool categorical = meant_scheme(name, scheme_names(true)).empty() && !meant_scheme(name, scheme_names(false)).empty();
  // The categorical wording is chosen only when a palette name is close and no continuous name is.
  // When both kinds or neither have a close name, the continuous list is shown.
  return unknown_scheme_message(name, !categorical);
}

}  // namespace tvx::color
