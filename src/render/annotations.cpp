#include "render/annotations.hpp"

#include <cmath>

#include "base/svg_text.hpp"
#include "color/color.hpp"
#include "json/number_text.hpp"
#include "render/marks/marks.hpp"
#include "render/style.hpp"

namespace tvx::render {

namespace {

constexpr std::string_view kFontFamily = "Inter, system-ui, sans-serif";
constexpr Color kDarkGrey{0x33, 0x33, 0x33, 255};

Color colour(const std::string& text) {
  auto c = color::parse_color(text);
  return c.ok() ? c.value() : kDarkGrey;
}

// The colour of a text the annotation does not colour, over an opaque `ground`: dark grey while
// it reads there (a contrast of 4.5 at least), else whichever reads best of it, the theme's font
// colour (light text on a dark theme) and the chart's opaque background `page` (on a dark box
// of a light chart). Over a ground that is not opaque, dark grey.
Color uncoloured_text(const Color& ground, const Color& font, const Color& page) {
  if (ground.a != 255) return kDarkGrey;
  Color best = kDarkGrey;
  double most = color::contrast_ratio(kDarkGrey, ground);
  if (most >= 4.5) return best;
  for (const Color& c : {font, page})
    if (c.a == 255 && color::contrast_ratio(c, ground) > most) best = c, most = color::contrast_ratio(c, ground);
  return best;
}

// A fill, stroke, background or border: none for "none" and "transparent" (left unpainted).
std::optional<Color> paint(const std::string& text) {
  auto c = color::parse_paint(text);
  return c.ok() ? c.value() : std::optional<Color>(kDarkGrey);
}

TextStyle text_style(Color c, double size, TextAnchor anchor, TextBaseline::Kind baseline, double angle) {
  TextStyle t;
  t.font_size = size;
  t.anchor = anchor;
  t.baseline.kind = baseline;
  t.angle = angle;
  t.color = c;
  t.opacity = 1;
  t.font_family = std::string(kFontFamily);
  return t;
}

LineStyle line_style(Color c, double width, std::optional<std::vector<double>> dash = std::nullopt) {
  LineStyle l;
  l.color = c;
  l.width = width;
  l.dash = std::move(dash);
  return l;
}

ShapeStyle fill_style(std::optional<Color> fill, std::optional<Color> stroke, double stroke_width,
                      double fill_opacity) {
  ShapeStyle s = make_shape_style(fill, stroke, std::nullopt, stroke_width, 1);
  s.fill_opacity = fill_opacity;
  return s;
}

// Places an annotation's coordinates, which name the chart's channels as encodings do: under a
// flip the x coordinate lies along the vertical axis, which shows x's field, and y along the
// horizontal one. A pixel or plot fraction is then read from the end of the axis where the
// same coordinate stands on the unflipped chart (flipped_plot_fraction).
struct Placer {
  const Rect& plot;
  const ResolvedScale& xs;
  const ResolvedScale& ys;
  const std::vector<AxisBreak>& breaks;
  bool flip;
  Color ground, font;  // the chart's background and the theme's font colour

  // The colour of a text the annotation does not colour, over `on` (the chart, or a callout's box).
  Color plain_text(const Color& on) const { return uncoloured_text(on, font, ground); }
  // A stroke's paint: the default (`fallback`) is no colour of the annotation's own, and is drawn
  // as its texts are, reading on the chart.
  std::optional<Color> stroke(const std::string& text, const std::string& fallback) const {
    return text == fallback ? std::optional<Color>(plain_text(ground)) : paint(text);
  }

  // The point of an x and a y coordinate on the canvas.
  std::pair<double, double> point(const spec::CoordValue& cx, const spec::CoordValue& cy) const {
    return flip ? std::pair{along(cy, false), along(cx, true)} : std::pair{along(cx, false), along(cy, true)};
  }
  // A screen direction on the unflipped chart ("up", "down", "left", "right") on this one.
  std::string direction(const std::string& d) const {
    if (!flip) return d;
    const bool turn_x = !xs.is_ordinal(), turn_y = !ys.is_ordinal();
    if (d == "right") return turn_y ? "up" : "down";
    if (d == "down") return turn_x ? "left" : "right";
    if (d == "left") return turn_y ? "down" : "up";
    return turn_x ? "right" : "left";
  }
  // A coordinate along the vertical (else horizontal) axis.
  double along(const spec::CoordValue& c, bool vertical) const {
    const ResolvedScale& s = vertical ? ys : xs;
    const double start = vertical ? plot.y : plot.x, length = vertical ? plot.h : plot.w;
    const bool from_end = flip && flipped_plot_fraction(0, s) == 1;
    return std::visit(
        [&](const auto& v) -> double {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, spec::CoordValue::Pixel>) return from_end ? start + length - v.px : start + v.px;
          else if constexpr (std::is_same_v<T, spec::CoordValue::Norm>)
            return start + (flip ? flipped_plot_fraction(v.norm, s) : v.norm) * length;
          else
            return place_through_breaks(annotation_data_position(v.value, s, plot, vertical), vertical, breaks);
        },
        c.base());
  }
};

TextAnchor anchor_of(const std::string& a) {
  if (a == "start" || a == "left") return TextAnchor::Start;
  if (a == "end" || a == "right") return TextAnchor::End;
  return TextAnchor::Middle;
}

TextBaseline::Kind baseline_of(const std::string& b) {
  if (b == "top" || b == "hanging" || b == "text-before-edge") return TextBaseline::Kind::Top;
  if (b == "bottom" || b == "ideographic") return TextBaseline::Kind::Bottom;
  if (b == "alphabetic") return TextBaseline::Kind::Alphabetic;
  return TextBaseline::Kind::Middle;
}

std::size_t scalar_count(std::string_view s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

void build_one(std::vector<SceneNode>& out, const spec::AnnotationSpec& a, const Placer& at,
               std::uint64_t& rejected) {
  namespace an = spec::annotation;
  const Rect& plot = at.plot;
  std::visit(
      [&](const auto& k) {
        using T = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<T, an::Text>) {
          const auto [px, py] = at.point(k.x, k.y);
          // (the default colour is no colour of the annotation's own)
          const Color c = k.color == an::Text{}.color ? at.plain_text(at.ground) : colour(k.color);
          out.push_back(TextNode{px + k.dx, py + k.dy, k.text,
                                 text_style(c, k.font_size, anchor_of(k.anchor), baseline_of(k.baseline),
                                            k.angle)});
        } else if constexpr (std::is_same_v<T, an::Arrow>) {
          const auto [x1, y1] = at.point(k.x, k.y);
          const auto [x2, y2] = at.point(k.x2, k.y2);
          const std::optional<Color> stroke = at.stroke(k.stroke, an::Arrow{}.stroke);
          if (!stroke) return;
          const Color c = *stroke;
          out.push_back(LineNode{x1, y1, x2, y2, line_style(c, k.stroke_width)});
          const double L = std::hypot(x2 - x1, y2 - y1);
          if (k.head_size > 0 && L > 0) {
            const double ux = (x2 - x1) / L, uy = (y2 - y1) / L, s = std::min(k.head_size, L);
            const double bx = x2 - s * ux, by = y2 - s * uy, half = s / 2;
            PathNode head;
            head.commands = {path::MoveTo{x2, y2}, path::LineTo{bx - uy * half, by + ux * half},
                             path::LineTo{bx + uy * half, by - ux * half}, path::Close{}};
            head.closed = true;
            head.style = fill_style(c, std::nullopt, 0, 1);
            out.push_back(std::move(head));
          }
        } else if constexpr (std::is_same_v<T, an::Rect>) {
          const auto [x1, y1] = at.point(k.x1, k.y1);
          const auto [x2, y2] = at.point(k.x2, k.y2);
          std::optional<Color> stroke;
          if (k.stroke) stroke = paint(*k.stroke);
          const std::optional<Color> fill = paint(k.fill);  // (none: an outline alone)
          out.push_back(RectNode{std::min(x1, x2), std::min(y1, y2), std::fabs(x2 - x1), std::fabs(y2 - y1),
                                 k.corner_radius, fill_style(fill, stroke, stroke ? 1 : 0, k.opacity)});
        } else if constexpr (std::is_same_v<T, an::Line>) {
          const auto [x1, y1] = at.point(k.x1, k.y1);
          const auto [x2, y2] = at.point(k.x2, k.y2);
          if (const std::optional<Color> stroke = at.stroke(k.stroke, an::Line{}.stroke))
            out.push_back(LineNode{x1, y1, x2, y2, line_style(*stroke, k.stroke_width, k.dash)});
        } else if constexpr (std::is_same_v<T, an::Span>) {
          // (a span of x's values crosses the axis that shows x)
          const bool along_x = (k.axis == "x") != at.flip;
          const double s0 = at.along(k.start, !along_x), s1 = at.along(k.end, !along_x);
          if (!std::isfinite(s0) || !std::isfinite(s1)) return;
          RectNode band = along_x ? RectNode{std::min(s0, s1), plot.y, std::fabs(s1 - s0), plot.h, 0, {}}
                                  : RectNode{plot.x, std::min(s0, s1), plot.w, std::fabs(s1 - s0), 0, {}};
          const std::optional<Color> fill = paint(k.fill);
          band.style = fill_style(fill, std::nullopt, 0, k.opacity);
          const double cx = band.x + band.w / 2, ry = band.y, rh = band.h;
          if (fill) out.push_back(std::move(band));  // (an unpainted band leaves its label alone)
          if (k.label && !k.label->empty()) {
            double ly = ry + rh / 2;
            TextBaseline::Kind b = TextBaseline::Kind::Middle;
            if (k.label_position == "top") ly = ry + 6, b = TextBaseline::Kind::Top;
            else if (k.label_position == "bottom") ly = ry + rh - 6, b = TextBaseline::Kind::Alphabetic;
            out.push_back(TextNode{cx, ly, *k.label,
                                   text_style(at.plain_text(at.ground), 11, TextAnchor::Middle, b, 0)});
          }
        } else if constexpr (std::is_same_v<T, an::Bracket>) {
          const auto [x1, y1] = at.point(k.x1, k.y1);
          const auto [x2, y2] = at.point(k.x2, k.y2);
          const std::string direction = at.direction(k.direction);
          auto offset = [&](double len) -> std::pair<double, double> {
            if (direction == "right") return {len, 0};
            if (direction == "down") return {0, len};
            if (direction == "left") return {-len, 0};
            return {0, -len};
          };
          const auto [ox, oy] = offset(k.tip_length);
          if (const std::optional<Color> c = at.stroke(k.stroke, an::Bracket{}.stroke)) {
            out.push_back(LineNode{x1, y1, x2, y2, line_style(*c, 1.5)});
            out.push_back(LineNode{x1, y1, x1 + ox, y1 + oy, line_style(*c, 1.5)});
            out.push_back(LineNode{x2, y2, x2 + ox, y2 + oy, line_style(*c, 1.5)});
          }
          if (!k.label.empty()) {
            const auto [lx, ly] = offset(k.tip_length + 4);
            out.push_back(TextNode{(x1 + x2) / 2 + lx, (y1 + y2) / 2 + ly, k.label,
                                   text_style(at.plain_text(at.ground), 11, TextAnchor::Middle,
                                              TextBaseline::Kind::Middle, 0)});
          }
        } else if constexpr (std::is_same_v<T, an::Callout>) {
          const auto [px, py] = at.point(k.x, k.y);
          // (the text's coordinates name the channels; one not given sets the text up and right of the point)
          const auto& h = at.flip ? k.text_y : k.text_x;
          const auto& v = at.flip ? k.text_x : k.text_y;
          const double tx = h ? at.along(*h, false) : px + 30, ty = v ? at.along(*v, true) : py - 30;
          const double W = 7 * static_cast<double>(scalar_count(k.text)) + 2 * k.padding, H = 14 + 2 * k.padding;
          const std::optional<Color> border = at.stroke(k.border_color, an::Callout{}.border_color);
          const std::optional<Color> box = paint(k.background);
          out.push_back(RectNode{tx - W / 2, ty - H / 2, W, H, k.border_radius,
                                 fill_style(box, border, border ? 1 : 0, 1)});
          if (k.arrow != "none" && border) out.push_back(LineNode{px, py, tx, ty, line_style(*border, 1)});
          // (its text reads on its box, or on the chart where the box is not painted)
          const Color ground = box && box->a == 255 ? *box : at.ground;
          out.push_back(TextNode{tx, ty, k.text,
                                 text_style(at.plain_text(ground), 12, TextAnchor::Middle,
                                            TextBaseline::Kind::Middle, 0)});
        } else {  // image
          if (!is_safe_image_source(k.src)) {
            ++rejected;
            return;
          }
          const auto [px, py] = at.point(k.x, k.y);
          double ix = px - k.width / 2, iy = py - k.height / 2;
          if (k.anchor == "start" || k.anchor == "left") ix = px, iy = py;
          else if (k.anchor == "end" || k.anchor == "right") ix = px - k.width, iy = py;
          for (double v : {ix, iy, k.width, k.height})
            if (!std::isfinite(v)) return;  // no place to put it
          std::string m = "<image";
          auto attr = [&](std::string_view name, double v) {
            m += ' ';
            m += name;
            m += "=\"";
            append_number_text(m, v);
            m += '"';
          };
          attr("x", ix);
          attr("y", iy);
          attr("width", k.width);
          attr("height", k.height);
          m += " href=\"";
          append_xml_attr(m, k.src);
          m += "\"/>";
          out.push_back(RawNode{std::move(m), RawAnchor::Data});
        }
      },
      a.base());
}

}  // namespace

double flipped_plot_fraction(double f, const ResolvedScale& s) { return s.is_ordinal() ? f : 1 - f; }

double annotation_data_position(double v, const ResolvedScale& s, const Rect& plot, bool vertical) {
  if (auto p = s.map_value(v)) return *p;
  const double centre = vertical ? plot.y + plot.h / 2 : plot.x + plot.w / 2;
  if (s.is_ordinal()) return centre;
  const double p = s.extended_position(v);
  return std::isfinite(p) ? p : centre;
}

std::vector<SceneNode> build_annotation_nodes(const std::vector<spec::AnnotationSpec>& annotations, const Rect& plot,
                                              const ResolvedScale& x, const ResolvedScale& y,
                                              const std::vector<AxisBreak>& breaks, bool flip, const Color& ground,
                                              const Color& font, std::vector<RenderWarning>& warnings) {
  std::vector<SceneNode> out;
  const Placer at{plot, x, y, breaks, flip, ground, font};
  std::uint64_t rejected = 0;
  for (const auto& a : annotations) build_one(out, a, at, rejected);
  if (rejected > 0) warnings.push_back(RenderWarning{warning_kind::ImageSourceRejected{"annotation_image", rejected}});
  return out;
}

}  // namespace tvx::render
