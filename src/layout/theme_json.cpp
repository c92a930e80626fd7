// Reading the `theme` JSON text (the dict as json.dumps wrote it) into the overrides.
#include "json/caller_words.hpp"
#include "json/record.hpp"
#include "layout/theme_overrides.hpp"

namespace tvx::layout {

namespace {

using namespace tvx::json;

// The table that ties each accepted JSON key to its member of ThemeOverridesSpec and to the reader
// of its value. Colours, anchors, orientations and scheme names are read as plain strings here;
// apply_theme_overrides parses them and refuses bad ones. The keys stand in the same order as in
// kThemeOverrideKeys. A new key needs a row here, a member in the spec, an entry in that array and
// a line in apply_theme_overrides; without the last it would be read and then have no effect.
const RecordDesc<ThemeOverridesSpec>& theme_overrides_desc() {
  // A function-local static: built on the first call, with initialisation guarded by the language
  // when threads race, and then shared. The returned reference stays valid after the call because
  // the object is not a temporary.
  static const RecordDesc<ThemeOverridesSpec> d{
      "struct ThemeOverridesSpec",
      {
          field("mark_color", &ThemeOverridesSpec::mark_color, opt(read_string), Absent::None),
          field("background_color", &ThemeOverridesSpec::background_color, opt(read_string), Absent::None),
          field("background", &ThemeOverridesSpec::background, opt(read_string), Absent::None),
          field("padding", &ThemeOverridesSpec::padding, opt(read_f64), Absent::None),
          field("font_family", &ThemeOverridesSpec::font_family, opt(read_string), Absent::None),
          field("font_weight", &ThemeOverridesSpec::font_weight, opt(read_string), Absent::None),
          field("font_color", &ThemeOverridesSpec::font_color, opt(read_string), Absent::None),
          field("font_size", &ThemeOverridesSpec::font_size, opt(read_f64), Absent::None),
          field("title_font_family", &ThemeOverridesSpec::title_font_family, opt(read_string), Absent::None),
          field("title_font_size", &ThemeOverridesSpec::title_font_size, opt(read_f64), Absent::None),
          field("title_font_weight", &ThemeOverridesSpec::title_font_weight, opt(read_string), Absent::None),
          field("title_color", &ThemeOverridesSpec::title_color, opt(read_string), Absent::None),
          field("title_anchor", &ThemeOverridesSpec::title_anchor, opt(read_string), Absent::None),
          field("title_offset", &ThemeOverridesSpec::title_offset, opt(read_f64), Absent::None),
          field("label_font_family", &ThemeOverridesSpec::label_font_family, opt(read_string), Absent::None),
          field("label_color", &ThemeOverridesSpec::label_color, opt(read_string), Absent::None),
          field("axis_line", &ThemeOverridesSpec::axis_line, opt(read_bool), Absent::None),
          field("axis_line_color", &ThemeOverridesSpec::axis_line_color, opt(read_string), Absent::None),
          field("axis_line_width", &ThemeOverridesSpec::axis_line_width, opt(read_f64), Absent::None),
          field("tick_color", &ThemeOverridesSpec::tick_color, opt(read_string), Absent::None),
          field("tick_size", &ThemeOverridesSpec::tick_size, opt(read_f64), Absent::None),
          field("tick_width", &ThemeOverridesSpec::tick_width, opt(read_f64), Absent::None),
          field("grid", &ThemeOverridesSpec::grid, opt(read_bool), Absent::None),
          field("grid_color", &ThemeOverridesSpec::grid_color, opt(read_string), Absent::None),
          field("grid_width", &ThemeOverridesSpec::grid_width, opt(read_f64), Absent::None),
          field("grid_dash", &ThemeOverridesSpec::grid_dash, opt(list(read_f64)), Absent::None),
          field("grid_opacity", &ThemeOverridesSpec::grid_opacity, opt(read_f64), Absent::None),
          field("minor", &ThemeOverridesSpec::minor, opt(read_bool), Absent::None),
          field("major_grid_color", &ThemeOverridesSpec::major_grid_color, opt(read_string), Absent::None),
          field("minor_grid_color", &ThemeOverridesSpec::minor_grid_color, opt(read_string), Absent::None),
          field("major_grid_width", &ThemeOverridesSpec::major_grid_width, opt(read_f64), Absent::None),
          field("minor_grid_width", &ThemeOverridesSpec::minor_grid_width, opt(read_f64), Absent::None),
          field("major_grid_dash", &ThemeOverridesSpec::major_grid_dash, opt(list(read_f64)), Absent::None),
          field("minor_grid_dash", &ThemeOverridesSpec::minor_grid_dash, opt(list(read_f64)), Absent::None),
          field("major_grid_opacity", &ThemeOverridesSpec::major_grid_opacity, opt(read_f64), Absent::None),
          field("minor_grid_opacity", &ThemeOverridesSpec::minor_grid_opacity, opt(read_f64), Absent::None),
          field("point_size", &ThemeOverridesSpec::point_size, opt(read_f64), Absent::None),
          field("point_opacity", &ThemeOverridesSpec::point_opacity, opt(read_f64), Absent::None),
          field("line_stroke_width", &ThemeOverridesSpec::line_stroke_width, opt(read_f64), Absent::None),
          field("bar_corner_radius", &ThemeOverridesSpec::bar_corner_radius, opt(read_f64), Absent::None),
          field("area_opacity", &ThemeOverridesSpec::area_opacity, opt(read_f64), Absent::None),
          field("opacity", &ThemeOverridesSpec::opacity, opt(read_f64), Absent::None),
          field("color_scheme", &ThemeOverridesSpec::color_scheme, opt(read_string), Absent::None),
          field("sequential_scheme", &ThemeOverridesSpec::sequential_scheme, opt(read_string), Absent::None),
          field("diverging_scheme", &ThemeOverridesSpec::diverging_scheme, opt(read_string), Absent::None),
          field("strip_background_color", &ThemeOverridesSpec::strip_background_color, opt(read_string), Absent::None),
          field("strip_text_size", &ThemeOverridesSpec::strip_text_size, opt(read_f64), Absent::None),
          field("strip_padding", &ThemeOverridesSpec::strip_padding, opt(read_f64), Absent::None),
          field("legend_orient", &ThemeOverridesSpec::legend_orient, opt(read_string), Absent::None),
          field("legend_direction", &ThemeOverridesSpec::legend_direction, opt(read_string), Absent::None),
          field("legend_title_font_size", &ThemeOverridesSpec::legend_title_font_size, opt(read_f64), Absent::None),
          field("reference_line_color", &ThemeOverridesSpec::reference_line_color, opt(read_string), Absent::None),
          field("reference_line_dash", &ThemeOverridesSpec::reference_line_dash, opt(list(read_f64)), Absent::None),
          field("axis_title_padding", &ThemeOverridesSpec::axis_title_padding, opt(read_f64), Absent::None),
          field("column_padding", &ThemeOverridesSpec::column_padding, opt(read_f64), Absent::None),
          field("row_padding", &ThemeOverridesSpec::row_padding, opt(read_f64), Absent::None),
          field("cull_threshold", &ThemeOverridesSpec::cull_threshold, opt(read_u32), Absent::None),
      },
      UnknownKeys::Refuse,
      ArrayForm::Accepted};
  return d;
}

}  // namespace

// Turns the text into a ThemeOverridesSpec without judging the values: a negative size or an
// unknown scheme name still succeeds here and is refused later by apply_theme_overrides.
// `from_python` affects nothing but the wording of an error.
Result<ThemeOverridesSpec> read_theme_overrides(std::string_view json_text, bool from_python) {
  // Declared outside the lambda so that it outlives the KeyStep and still exists when the error is
  // worded below.
  KeyWatch watch;  // (for the place of a fault: the theme refuses the keys it does not read)
  auto r = [&] {
    // The lambda bounds the life of this step: it covers the whole read and ends on return, before
    // the result is examined.
    KeyStep step("theme");
    return read_whole(json_text, record(theme_overrides_desc()));
  }();
  // Both wordings name the theme as the place: the Python one through the "theme" argument, the
  // other through the literal "theme: " prefix. Callers can pass the error on without adding the
  // place again.
  if (!r.ok()) return err(from_python ? in_callers_words(r.error(), "theme", Origin::Python) : "theme: " + display(r.error()));
  // `r` is a local that is not used again, so it is handed over as an rvalue rather than kept
  // intact.
  return std::move(r).value();
}

// Runs the two stages in order, reading the text and then applying it to the defaults, and stops
// at the first that fails. On success the caller gets a complete ThemeInputs, with defaults in the
// places the theme left alone.
Result<ThemeInputs> theme_inputs_from_json(std::optional<std::string_view> json_text, bool from_python) {
  // Only a missing optional takes this short way. A text of `{}` goes through the reader and
  // apply_theme_overrides, including its contrast step.
  if (!json_text) return ThemeInputs::default_theme();
  // Returns early with the reader's error unchanged, since read_theme_overrides has already put
  // the theme's name in it.
  TVX_TRY_ASSIGN(ThemeOverridesSpec spec, read_theme_overrides(*json_text, from_python));
  // (each check names its key; the place is the theme's)
  auto t = apply_theme_overrides(spec);
  // Messages from apply_theme_overrides begin with the bare key, so the prefix makes a path of it:
  // "point_size must not be negative, ..." becomes "theme.point_size must not be negative, ...".
  if (!t.ok()) return err("theme." + t.error());
  return t;
}

}  // namespace tvx::layout
