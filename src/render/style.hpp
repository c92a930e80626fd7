// The constructors every node builder paints with: dash lists from dash codes, shape and text
// styles with their defaults, and the eight point symbols (shared by point marks and legends).
#pragma once
#include <optional>
#include <string_view>
#include <vector>

#include "render/scene.hpp"

namespace tvx::render {

// "circle", "square", "cross", "diamond", "triangle-up", "triangle-down", "vline", "hline".
std::string_view point_shape_name(PointShape s);

// Paint handed to build_point_symbol.
struct SymbolStyle {
  std::optional<std::vector<double>> dash;
  double stroke_width = 0;
  double opacity = 1;
  double stroke_opacity = 1;
  double fill_opacity = 1;
  double angle = 0;
  std::optional<Color> fill;
  std::optional<Color> stroke;
};

// 1 -> [6, 3], 2 -> [2, 3], 3 or more -> [6, 3, 2, 3], 0 or less -> none (rounded half away).
std::optional<std::vector<double>> dash_pattern(double code);

ShapeStyle make_shape_style(std::optional<Color> fill, std::optional<Color> stroke,
                            const std::optional<std::vector<double>>& dash, double stroke_width, double opacity);

// A solid, fully opaque line of one colour and width.
LineStyle plain_line(Color c, double width);

// The baseline a word names: top (also "hanging", "text-before-edge"), middle ("center",
// "central"), bottom ("ideographic", "text-after-edge") and alphabetic; none for another word.
std::optional<TextBaseline::Kind> baseline_of_word(std::string_view word);

// A baseline text another word than baseline_of_word's stays a custom baseline.
TextStyle make_text_style(Color color, TextAnchor anchor, std::string_view font_family,
                          std::optional<std::string_view> font_weight, std::optional<std::string_view> baseline,
                          double font_size, double angle, double opacity);

// Exact names, with "triangle_up"/"|"/"-" spellings; anything else is the circle.
PointShape point_shape_from_name(std::string_view name);

// The paint of a symbol's circle, square, diamond or triangle.
ShapeStyle symbol_shape_style(const SymbolStyle& paint);

// One or two nodes of the symbol centred at (cx, cy) with size s, appended to `out`.
void build_point_symbol(std::vector<SceneNode>& out, PointShape shape, const SymbolStyle& paint, double cx,
                        double cy, double size);

// Fold an opacity into a colour's alpha: min(255, round(a * clamp(opacity, 0, 1))); NaN keeps it.
Color fold_opacity(Color c, double opacity);

// A theme font weight text for make_text_style: "normal" counts as none.
inline std::optional<std::string_view> weight_arg(std::string_view w) {
  if (w == "normal") return std::nullopt;
  return w;
}

}  // namespace tvx::render
