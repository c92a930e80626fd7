// Theme overrides: the sparse set of theme keys a render call may give, their checks, and
// their overlay onto the default theme.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "layout/theme.hpp"

namespace tvx::layout {

// Every key optional; the order of the members is the order in which they are applied.
struct ThemeOverridesSpec {
  std::optional<std::string> mark_color;
  std::optional<std::string> background_color;
  std::optional<std::string> background;
  std::optional<double> padding;
  std::optional<std::string> font_family;
  std::optional<std::string> font_weight;
  std::optional<std::string> font_color;
  std::optional<double> font_size;
  std::optional<std::string> title_font_family;
  std::optional<double> title_font_size;
  std::optional<std::string> title_font_weight;
  std::optional<std::string> title_color;
  std::optional<std::string> title_anchor;
  std::optional<double> title_offset;
  std::optional<std::string> label_font_family;
  std::optional<std::string> label_color;
  std::optional<bool> axis_line;
  std::optional<std::string> axis_line_color;
  std::optional<double> axis_line_width;
  std::optional<std::string> tick_color;
  std::optional<double> tick_size;
  std::optional<double> tick_width;
  std::optional<bool> grid;
  std::optional<std::string> grid_color;
  std::optional<double> grid_width;
  std::optional<std::vector<double>> grid_dash;
  std::optional<double> grid_opacity;
  std::optional<bool> minor;
  std::optional<std::string> major_grid_color;
  std::optional<std::string> minor_grid_color;
  std::optional<double> major_grid_width;
  std::optional<double> minor_grid_width;
  std::optional<std::vector<double>> major_grid_dash;
  std::optional<std::vector<double>> minor_grid_dash;
  std::optional<double> major_grid_opacity;
  std::optional<double> minor_grid_opacity;
  std::optional<double> point_size;
  std::optional<double> point_opacity;
  std::optional<double> line_stroke_width;
  std::optional<double> bar_corner_radius;
  std::optional<double> area_opacity;
  std::optional<double> opacity;
  std::optional<std::string> color_scheme;
  std::optional<std::string> sequential_scheme;
  std::optional<std::string> diverging_scheme;
  std::optional<std::string> strip_background_color;
  std::optional<double> strip_text_size;
  std::optional<double> strip_padding;
  std::optional<std::string> legend_orient;
  std::optional<std::string> legend_direction;
  std::optional<double> legend_title_font_size;
  std::optional<std::string> reference_line_color;
  std::optional<std::vector<double>> reference_line_dash;
  std::optional<double> axis_title_padding;
  std::optional<double> column_padding;
  std::optional<double> row_padding;
  std::optional<std::uint32_t> cull_threshold;
};

// The 57 keys in declaration (and application) order; the reader's unknown-key message
// lists them in this order.
extern const std::array<std::string_view, 57> kThemeOverrideKeys;

// The colour of theme key `key`; "{key}: invalid color string: '{}' (expected ...)" on failure.
Result<Color> parse_theme_color(std::string_view key, std::string_view text);
// The same for a background, which "none" and "transparent" leave unpainted: a colour of alpha 0.
Result<Color> parse_theme_paint(std::string_view key, std::string_view text);

// Checks and lays the set keys over ThemeInputs::default_theme(), in key order; the first
// failing check is the error.
Result<ThemeInputs> apply_theme_overrides(const ThemeOverridesSpec& spec);

// Reads the theme JSON text (an object of the keys above; the positional array form is
// accepted too). Failures read "theme: {reader message} at line {l} column {c}"; for the text a
// caller's theme dict was written to (`from_python`), in their words instead
// (json::in_callers_words: "theme.font_size: expected a number; got the text 'big'").
Result<ThemeOverridesSpec> read_theme_overrides(std::string_view json_text, bool from_python = false);

// Default theme for no text; otherwise read, checked and laid over the defaults.
Result<ThemeInputs> theme_inputs_from_json(std::optional<std::string_view> json_text, bool from_python = false);

}  // namespace tvx::layout
