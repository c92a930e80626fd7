/*
 * Turns the optional values a theme gives into a complete ThemeInputs, starting from the defaults
 * and overwriting field by field. Colours are parsed, sizes, shares and dashes are range-checked,
 * and words are matched against fixed sets; the first failure ends the work with a message that
 * starts with the key. Where two keys write one field, the later statement wins, so the order of
 * statements matters. Text colours the theme leaves out are settled last, because they depend on
 * the final background.
 */
#include "layout/theme_overrides.hpp"

#include <initializer_list>

#include "color/palette.hpp"
#include "color/scheme.hpp"
#include "json/number_text.hpp"
#include "json/read.hpp"

namespace tvx::layout {

// The size is part of the type: an extra name without raising 57 does not compile, while a removed
// one would leave an empty view at the end.
const std::array<std::string_view, 57> kThemeOverrideKeys = {
    "mark_color", "background_color", "background", "padding", "font_family", "font_weight",
    "font_color", "font_size", "title_font_family", "title_font_size", "title_font_weight",
    "title_color", "title_anchor", "title_offset", "label_font_family", "label_color",
    "axis_line", "axis_line_color", "axis_line_width", "tick_color", "tick_size", "tick_width",
    "grid", "grid_color", "grid_width", "grid_dash", "grid_opacity", "minor", "major_grid_color",
    "minor_grid_color", "major_grid_width", "minor_grid_width", "major_grid_dash",
    "minor_grid_dash", "major_grid_opacity", "minor_grid_opacity", "point_size",
    "point_opacity", "line_stroke_width", "bar_corner_radius", "area_opacity", "opacity",
    "color_scheme", "sequential_scheme", "diverging_scheme", "strip_background_color",
    "strip_text_size", "strip_padding", "legend_orient", "legend_direction",
    "legend_title_font_size", "reference_line_color", "reference_line_dash",
    "axis_title_padding", "column_padding", "row_padding", "cull_threshold"};

namespace {

// These two lists serve the error messages and the closest-word hint; whether a name is accepted
// is decided by the tvx::color predicates. A new scheme must be added here too, or the messages
// will not mention it. Keep the exact ", " between names, also where two literals join, since
// listed() splits on it.
constexpr std::string_view kCategorical =
    "okabe_ito, tableau10, set1, set2, paired, pastel, dark2, paper_ink, slate_citrus, "
    "arctic_signal";
constexpr std::string_view kContinuous =
    "viridis, plasma, magma, inferno, cividis, blues, rdbu, reds, greens, oranges, purples, "
    "cool_blue, warm_ochre, blue_to_red, night_blue, electric_lime, cyan_to_amber, signal_blue, "
    "ember_orange, blue_to_violet";

// The names of a ", "-separated list.
std::vector<std::string_view> listed(std::string_view list) {
  // The names are views into `list`, so its characters must outlive the result; the constants
  // above do.
  std::vector<std::string_view> out;
  while (!list.empty()) {
    // For "set1, set2" the comma is at 4: "set1" is stored and 6 characters are dropped. The next
    // search finds none, so substr takes all of "set2" and the loop breaks.
    const std::size_t comma = list.find(", ");
    out.push_back(list.substr(0, comma));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 2);
  }
  return out;
}

// " (closest: 'x')" for a refused word of one of the theme's sets.
std::string closest(std::string_view word, std::vector<std::string_view> words) {
  return json::closest_word_note(word, words);
}

}  // namespace

Result<Color> parse_theme_color(std::string_view key, std::string_view text) {
  auto c = tvx::color::parse_color(text);
  if (!c.ok()) return err(std::string(key) + ": " + tvx::color::fmt_invalid_color_message(c.error()));
  return c.value();
}

Result<Color> parse_theme_paint(std::string_view key, std::string_view text) {
  auto c = tvx::color::parse_paint(text);
  if (!c.ok()) return err(std::string(key) + ": " + tvx::color::fmt_invalid_paint_message(c.error()));
  // A paint may parse to no colour at all; that becomes fully transparent black. As a background,
  // its alpha of 0 makes reading_on keep the default text colours.
  return c.value().value_or(Color{0, 0, 0, 0});
}

namespace {

// Widths, sizes and dash lengths are drawn: none of them is negative.
Status<> not_negative(std::string_view key, double v) {
  // Zero passes, so a theme can set a width or size of 0.
  if (!(v < 0)) return ok();
  return err(std::string(key) + " must not be negative, got " + tvx::message_number(v));
}
// An opacity is a share from 0 to 1 (50 is no opacity: a percentage would be 0.5).
Status<> a_share(std::string_view key, double v) {
  // Both ends are allowed. Written as a test for acceptance, it also refuses NaN, which fails
  // either comparison.
  if (v >= 0 && v <= 1) return ok();
  return err(std::string(key) + " must be from 0 to 1, got " + tvx::message_number(v));
}
Status<> dash_not_negative(std::string_view key, const std::vector<double>& dash) {
  // Reports the first negative entry by its zero-based index: {4, -2} under grid_dash names
  // "grid_dash[1]". An empty list passes.
  for (std::size_t i = 0; i < dash.size(); ++i)
    if (dash[i] < 0)
      return err(std::string(key) + "[" + std::to_string(i) + "] must not be negative, got " +
                 tvx::message_number(dash[i]));
  return ok();
}

// A text colour the theme does not give reads on its background: the default while their
// contrast is at least 4.5 (the WCAG's for text), else the first of its lighter counterparts that
// does (on a dark page), else whichever of them all reads best. A page that is not opaque keeps
// the default.
Color reading_on(const Color& fallback, std::initializer_list<Color> lighter, const Color& page) {
  auto contrast = [&](const Color& c) { return tvx::color::contrast_ratio(c, page); };
  if (page.a != 255 || contrast(fallback) >= 4.5) return fallback;
  // Reached when the default falls short. On opaque black, 0x1f2937 has a contrast of about 1.4,
  // and 0xe5e7eb, at about 17, is returned at once. For labels on 0x808080 the candidates reach
  // about 1.2, 1.6 and 3.2, so none passes and the last is kept as best. The default itself can
  // win if the lighter ones do worse.
  Color best = fallback;
  for (const Color& c : lighter) {
    if (contrast(c) >= 4.5) return c;
    if (contrast(c) > contrast(best)) best = c;
  }
  return best;
}

}  // namespace

Result<ThemeInputs> apply_theme_overrides(const ThemeOverridesSpec& s) {
  ThemeInputs t = ThemeInputs::default_theme();
// In these macros `key` is both the spec member and, through #key, the name in the message, while
// `field` is the target in `t`; they differ for aliases such as major_grid_color. TVX_TRY and
// TVX_TRY_ASSIGN return from the whole function on an error, so a half-filled `t` never gets out.
#define TVX_COLOR(key, field) \
  if (s.key) { TVX_TRY_ASSIGN(t.field, parse_theme_color(#key, *s.key)); }
#define TVX_PAINT(key, field) \
  if (s.key) { TVX_TRY_ASSIGN(t.field, parse_theme_paint(#key, *s.key)); }
#define TVX_SET(key, field) \
  if (s.key) t.field = *s.key;
#define TVX_SIZE(key, field) \
  if (s.key) { TVX_TRY(not_negative(#key, *s.key)); t.field = *s.key; }
#define TVX_SHARE(key, field) \
  if (s.key) { TVX_TRY(a_share(#key, *s.key)); t.field = *s.key; }
#define TVX_DASH(key, field) \
  if (s.key) { TVX_TRY(dash_not_negative(#key, *s.key)); t.field = *s.key; }
  // `background` is applied after `background_color` and writes the same field, so it wins when
  // both are given; both must still parse.
  TVX_COLOR(mark_color, mark_color)
  TVX_PAINT(background_color, background_color)
  TVX_PAINT(background, background_color)
  TVX_SET(padding, padding)
  TVX_SET(font_family, font_family)
  TVX_SET(font_weight, font_weight)
  TVX_COLOR(font_color, font_color)
  TVX_SIZE(font_size, font_size)
  TVX_SET(title_font_family, title_font_family)
  TVX_SIZE(title_font_size, title_font_size)
  TVX_SET(title_font_weight, title_font_weight)
  TVX_COLOR(title_color, title_color)
  // (titles the theme does not colour take its font colour: on a theme of light text, a title
  // in the dark default would not read)
  if (s.font_color && !s.title_color) t.title_color = t.font_color;
  if (s.title_anchor) {
    const std::string& v = *s.title_anchor;
    // Matching is exact and case-sensitive. Unlike title_anchor_of, which takes a stray word as
    // the start, an unknown word here is an error.
    if (v == "start" || v == "left") t.title_anchor = TextAnchor::Start;
    else if (v == "middle" || v == "center") t.title_anchor = TextAnchor::Middle;
    else if (v == "end" || v == "right") t.title_anchor = TextAnchor::End;
    else
      return err("title_anchor must be one of 'start'|'left'|'middle'|'center'|'end'|'right', got '" + v + "'" +
                 closest(v, {"start", "left", "middle", "center", "end", "right"}));
  }
  // The major_grid_* keys below write the same fields as the grid_* keys and come after them, so
  // the major ones win. A bad grid_* value is refused even when a major one would replace it.
  TVX_SET(title_offset, title_offset)
  TVX_SET(label_font_family, label_font_family)
  TVX_COLOR(label_color, label_color)
  TVX_SET(axis_line, axis_line)
  TVX_COLOR(axis_line_color, axis_line_color)
  TVX_SIZE(axis_line_width, axis_line_width)
  TVX_COLOR(tick_color, tick_color)
  TVX_SET(tick_size, tick_size)
  TVX_SIZE(tick_width, tick_width)
  TVX_SET(grid, grid)
  TVX_COLOR(grid_color, grid_color)
  TVX_SIZE(grid_width, grid_width)
  TVX_DASH(grid_dash, grid_dash)
  TVX_SHARE(grid_opacity, grid_opacity)
  TVX_SET(minor, minor)
  TVX_COLOR(major_grid_color, grid_color)
  TVX_COLOR(minor_grid_color, minor_grid_color)
  TVX_SIZE(major_grid_width, grid_width)
  TVX_SIZE(minor_grid_width, minor_grid_width)
  TVX_DASH(major_grid_dash, grid_dash)
  TVX_DASH(minor_grid_dash, minor_grid_dash)
  TVX_SHARE(major_grid_opacity, grid_opacity)
  TVX_SHARE(minor_grid_opacity, minor_grid_opacity)
  TVX_SIZE(point_size, point_size)
  TVX_SHARE(point_opacity, point_opacity)
  TVX_SIZE(line_stroke_width, line_stroke_width)
  TVX_SET(bar_corner_radius, bar_corner_radius)
  TVX_SHARE(area_opacity, area_opacity)
  TVX_SHARE(opacity, opacity)
  if (s.color_scheme) {
    const std::string& v = *s.color_scheme;
    // Either kind of name is accepted here, whereas sequential_scheme and diverging_scheme take
    // continuous names only.
    if (!tvx::color::is_categorical_palette_name(v) && !tvx::color::is_continuous_scheme_name(v))
    {
      // The hint searches both lists joined, so a misspelt name can be matched to a scheme of
      // either kind.
      std::vector<std::string_view> all = listed(kCategorical);
      for (std::string_view n : listed(kContinuous)) all.push_back(n);
      return err("color_scheme: unknown scheme '" + json::echo_cut(v) + "'" + closest(v, all) +
                 "; a colour scheme is a palette of categories (" + std::string(kCategorical) +
                 ") or a continuous scheme (" + std::string(kContinuous) + ")");
    }
    t.color_scheme = v;
  }
  if (s.sequential_scheme) {
    const std::string& v = *s.sequential_scheme;
    if (!tvx::color::is_continuous_scheme_name(v))
      return err("sequential_scheme: unknown continuous scheme '" + json::echo_cut(v) + "'" +
                 closest(v, listed(kContinuous)) + "; it is one of " + std::string(kContinuous));
    t.sequential_scheme = v;
  }
  if (s.diverging_scheme) {
    const std::string& v = *s.diverging_scheme;
    // The same test as for sequential_scheme: any continuous name passes, so "viridis" is accepted
    // as a diverging scheme.
    if (!tvx::color::is_continuous_scheme_name(v))
      return err("diverging_scheme: unknown continuous scheme '" + json::echo_cut(v) + "'" +
                 closest(v, listed(kContinuous)) + "; it is one of " + std::string(kContinuous));
    t.diverging_scheme = v;
  }
  TVX_PAINT(strip_background_color, strip_background_color)
  TVX_SIZE(strip_text_size, strip_text_size)
  TVX_SET(strip_padding, strip_padding)
  if (s.legend_orient) {
    const std::string& v = *s.legend_orient;
    if (v == "right") t.legend_orient = LegendOrient::Right;
    else if (v == "left") t.legend_orient = LegendOrient::Left;
    else if (v == "top") t.legend_orient = LegendOrient::Top;
    else if (v == "bottom") t.legend_orient = LegendOrient::Bottom;
    else
      return err("legend_orient must be one of 'left'|'right'|'top'|'bottom', got '" + v + "'" +
                 closest(v, {"left", "right", "top", "bottom"}));
  }
  if (s.legend_direction) {
    const std::string& v = *s.legend_direction;
    // Without this key the field stays unset; no direction is derived here from legend_orient.
    if (v == "vertical") t.legend_direction = LegendDirection::Vertical;
    else if (v == "horizontal") t.legend_direction = LegendDirection::Horizontal;
    else
      return err("legend_direction must be one of 'horizontal'|'vertical', got '" + v + "'" +
                 closest(v, {"horizontal", "vertical"}));
  }
  TVX_SIZE(legend_title_font_size, legend_title_font_size)
  TVX_COLOR(reference_line_color, reference_line_color)
  TVX_DASH(reference_line_dash, reference_line_dash)
  TVX_SET(axis_title_padding, axis_title_padding)
  TVX_SET(column_padding, column_padding)
  TVX_SET(row_padding, row_padding)
  TVX_SET(cull_threshold, cull_threshold)
  // (titles, axis titles, legends and tick labels read on a background the theme darkens)
  if (!s.font_color) t.font_color = reading_on(t.font_color, {rgb(0xe5e7eb), rgb(0xffffff)}, t.background_color);
  // Skipped when font_color is given, because the title has already taken that colour above, and a
  // colour the theme chose is not checked for contrast.
  if (!s.font_color && !s.title_color)
    t.title_color = reading_on(t.title_color, {rgb(0xe5e7eb), rgb(0xffffff)}, t.background_color);
  // Depends on label_color alone: giving font_color does not recolour the labels. By the WCAG
  // formula the default label colour on the default background comes to about 4.52, barely over
  // the limit, so a slightly darker default background would switch the labels to another
  // candidate test.
  if (!s.label_color) t.label_color = reading_on(t.label_color, {rgb(0x9ca3af), rgb(0xe5e7eb)}, t.background_color);
#undef TVX_COLOR
#undef TVX_PAINT
#undef TVX_SET
#undef TVX_SIZE
#undef TVX_DASH
#undef TVX_SHARE
  return t;
}

}  // namespace tvx::layout
