/*
 * Turns plain values, codes and words into the style structs that scene nodes carry. The functions
 * keep no state and report no errors: unknown input falls back to a default, stays as custom text
 * or yields an empty optional. Text styles resolve their baseline through baseline_of_word, while
 * a point symbol's paint goes from SymbolStyle through symbol_shape_style to append_symbol_nodes
 * along with the output vector.
 */
#include "render/style.hpp"

#include <cmath>

namespace tvx::render {

std::string_view point_shape_name(PointShape s) {
  // The order must match the enumerators of PointShape, because the value is used directly as the
  // index; a value outside 0 to 7 would read past the array.
  static constexpr std::string_view names[] = {"circle",        "square",        "cross", "diamond",
                                               "triangle-up",   "triangle-down", "vline", "hline"};
  return names[static_cast<int>(s)];
}

std::optional<std::vector<double>> dash_pattern(double code) {
  // Code 2.5 becomes 3 and gets the four-number pattern, while 0.4 becomes 0 and gets none. NaN
  // stays NaN, fails the three comparisons and falls through to the end.
  double k = std::round(code);  // halves away from zero
  if (k >= 3) return std::vector<double>{6, 3, 2, 3};
  if (k == 2) return std::vector<double>{2, 3};
  if (k == 1) return std::vector<double>{6, 3};
  return std::nullopt;  // 0 or less, NaN
}

LineStyle plain_line(Color c, double width) {
  LineStyle l;
  l.color = c;
  l.width = width;
  return l;
}

ShapeStyle make_shape_style(std::optional<Color> fill, std::optional<Color> stroke,
                            const std::optional<std::vector<double>>& dash, double stroke_width, double opacity) {
  ShapeStyle s;
  s.fill = fill;
  s.stroke = stroke;
  s.stroke_dash = dash;
  s.stroke_width = stroke_width;
  s.opacity = opacity;
  return s;
}

std::optional<TextBaseline::Kind> baseline_of_word(std::string_view w) {
  using K = TextBaseline::Kind;
  if (w == "top" || w == "hanging" || w == "text-before-edge") return K::Top;
  if (w == "middle" || w == "center" || w == "central") return K::Middle;
  if (w == "bottom" || w == "ideographic" || w == "text-after-edge") return K::Bottom;
  if (w == "alphabetic") return K::Alphabetic;
  return std::nullopt;
}

TextStyle make_text_style(Color color, TextAnchor anchor, std::string_view font_family,
                          std::optional<std::string_view> font_weight, std::optional<std::string_view> baseline,
                          double font_size, double angle, double opacity) {
  TextStyle t;
  t.color = color;
  t.anchor = anchor;
  t.font_family = std::string(font_family);
  t.font_size = font_size;
  t.angle = angle;
  t.opacity = opacity;
  // An absent weight and the word "normal" give the same kind; text other than "bold", such as
  // "600", is kept as a custom weight.
  if (!font_weight || *font_weight == "normal") {
    t.font_weight.kind = FontWeight::Kind::Normal;
  } else if (*font_weight == "bold") {
    t.font_weight.kind = FontWeight::Kind::Bold;
  } else {
    t.font_weight = FontWeight{FontWeight::Kind::Custom, std::string(*font_weight)};
  }
  if (!baseline) {
    t.baseline.kind = TextBaseline::Kind::Alphabetic;
  } else if (auto kind = baseline_of_word(*baseline)) {
    t.baseline.kind = *kind;
  } else {
    t.baseline = TextBaseline{TextBaseline::Kind::Custom, std::string(*baseline)};
  }
  return t;
}

PointShape point_shape_from_name(std::string_view n) {
  if (n == "square") return PointShape::Square;
  if (n == "cross") return PointShape::Cross;
  if (n == "diamond") return PointShape::Diamond;
  if (n == "triangle-up" || n == "triangle_up") return PointShape::TriangleUp;
  if (n == "triangle-down" || n == "triangle_down") return PointShape::TriangleDown;
  if (n == "vline" || n == "|") return PointShape::VLine;
  if (n == "hline" || n == "-") return PointShape::HLine;
  // The name "circle" has no test of its own and also arrives here. Matching is case-sensitive, so
  // "Square" gives a circle too.
  return PointShape::Circle;
}

ShapeStyle symbol_shape_style(const SymbolStyle& p) {
  ShapeStyle st;
  st.fill = p.fill;
  st.stroke = p.stroke;
  st.stroke_width = p.stroke_width;
  st.opacity = p.opacity;
  st.stroke_opacity = p.stroke_opacity;
  st.fill_opacity = p.fill_opacity;
  st.angle = p.angle;
  st.stroke_dash = p.dash;
  return st;
}

void build_point_symbol(std::vector<SceneNode>& out, PointShape shape, const SymbolStyle& p, double cx, double cy,
                        double s) {
  append_symbol_nodes(out, shape, symbol_shape_style(p), cx, cy, s);
}

Color fold_opacity(Color c, double opacity) {
  // This test has to come first: NaN would pass through both clamps, and the last std::min would
  // then pick 255, making a translucent colour opaque.
  if (std::isnan(opacity)) return c;
  double o = std::min(std::max(opacity, 0.0), 1.0);
  // Alpha 200 at opacity 0.5 becomes 100.
  double a = std::round(static_cast<double>(c.a) * o);
  c.a = static_cast<std::uint8_t>(std::min(255.0, a));
  return c;
}

}  // namespace tvx::render
