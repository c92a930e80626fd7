// The resolved visual theme of one render and its defaults.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "color/color.hpp"

namespace tvx::layout {

using Color = tvx::color::Color;
// Takes a 0xRRGGBB value: each cast keeps the low 8 bits of its shift, so 0x2563eb gives 0x25,
// 0x63, 0xeb (37, 99, 235). Bits above the lowest 24 are dropped, and alpha is fixed at 255, so a
// transparent colour cannot be made this way.
constexpr Color rgb(std::uint32_t hex) {
  return Color{std::uint8_t(hex >> 16), std::uint8_t(hex >> 8), std::uint8_t(hex), 255};
}

enum class TextAnchor { Start, Middle, End };
enum class LegendOrient { Right, Left, Top, Bottom };
enum class LegendDirection { Vertical, Horizontal };

std::string_view to_text(TextAnchor a);
// A title's anchor word: "middle" or "center" the middle, "end" or "right" the end, and any other
// word (a stored chart's stray word among them) the start.
TextAnchor title_anchor_of(std::string_view word);
std::string_view to_text(LegendOrient o);
std::string_view to_text(LegendDirection d);

// The member initialisers are the default theme itself: default_theme() returns a plain
// value-initialised object, and apply_theme_overrides starts from it and overwrites the fields a
// theme gives. Changing an initialiser here therefore changes each render that leaves that key
// out.
struct ThemeInputs {
  // paddings and spacing
  std::optional<double> padding_top, padding_right, padding_bottom, padding_left;
  double padding = 16.0;
  double column_padding = 12.0;
  double row_padding = 12.0;
  double axis_title_padding = 8.0;
  double strip_padding = 6.0;
  // fonts and titles
  std::string font_family = "Inter";
  std::string font_weight = "normal";
  std::string label_font_family = "Inter";
  std::string title_font_family = "Inter";
  std::string title_font_weight = "600";
  double font_size = 11.0;
  double title_font_size = 13.0;
  double title_offset = 6.0;
  double legend_title_font_size = 11.0;
  TextAnchor title_anchor = TextAnchor::Start;
  double strip_text_size = 12.0;
  // colour schemes
  std::string color_scheme = "paper_ink";
  std::string sequential_scheme = "cool_blue";
  std::string diverging_scheme = "blue_to_red";
  // grid, axis line and ticks
  bool grid = true;
  bool minor = false;
  // Unset and an empty list are different states here, and operator== tells them apart.
  std::optional<std::vector<double>> grid_dash;
  std::optional<std::vector<double>> minor_grid_dash;
  double grid_opacity = 1.0;
  double minor_grid_opacity = 0.6;
  double grid_width = 0.5;
  double minor_grid_width = 0.3;
  bool axis_line = true;
  double axis_line_width = 1.0;
  double tick_size = 4.0;
  double tick_width = 1.0;
  std::uint32_t cull_threshold = 8;
  // marks and reference lines
  double point_size = 36.0;
  double point_opacity = 1.0;
  double line_stroke_width = 1.5;
  double bar_corner_radius = 0.0;
  double area_opacity = 0.35;
  double opacity = 1.0;
  // Has no unset state, unlike the grid dashes; an override replaces the whole list, not single
  // entries.
  std::vector<double> reference_line_dash{4.0, 4.0};
  std::pair<double, double> size_range{4.0, 36.0};
  std::pair<double, double> opacity_range{0.1, 1.0};
  // colours
  Color mark_color = rgb(0x2563eb);
  // Also the page against which apply_theme_overrides measures the contrast of the text colours a
  // theme leaves out.
  Color background_color = rgb(0xfaf7f2);
  Color font_color = rgb(0x1f2937);
  Color title_color = rgb(0x1f2937);
  Color label_color = rgb(0x6b7280);
  Color axis_line_color = rgb(0x6b7280);
  Color tick_color = rgb(0x6b7280);
  Color grid_color = rgb(0xd6d3d1);
  Color minor_grid_color = rgb(0xe8e6e4);
  Color strip_background_color = rgb(0xede9e3);
  Color reference_line_color = rgb(0x9ca3af);
  // legend
  LegendOrient legend_orient = LegendOrient::Right;
  // Stays empty unless the theme names a direction, so a reader of it has to handle the unset
  // case.
  std::optional<LegendDirection> legend_direction;
  std::optional<std::uint32_t> legend_columns;

  static ThemeInputs default_theme() { return ThemeInputs{}; }
  // Compares member by member, doubles exactly, so two themes that differ by a rounding step are
  // unequal.
  friend bool operator==(const ThemeInputs&, const ThemeInputs&) = default;
};

}  // namespace tvx::layout
