#include "output/svg_writer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/base64.hpp"
#include "base/pages.hpp"
#include "base/parallel.hpp"
#include "color/color.hpp"
#include "layout/text_metrics.hpp"
#include "raster/svg_direct_runs.hpp"

namespace tvx::output {

using namespace render;

namespace {

// The family of the built-in font, which the document embeds.
constexpr std::string_view kBuiltinFontFamily = "Inter";

void num(std::string& out, double v) { append_svg_number(out, v); }

// ` name="number"`
void num_attr(std::string& out, std::string_view name, double v) {
  out += ' ';
  out += name;
  out += "=\"";
  append_svg_number(out, v);
  out += '"';
}

// An element of number attributes: its tag and the names of at most six attributes.
struct NumberElement {
  std::string_view tag;
  std::array<std::string_view, 6> names;
  std::size_t count;
};

// `<tag name="v[0]" ...`: the element's opening and its numbers.
void open_number_element(std::string& out, const NumberElement& e, const double* v) {
  out += '<';
  out += e.tag;
  for (std::size_t k = 0; k < e.count; ++k) num_attr(out, e.names[k], v[k]);
}

void color_attr(std::string& out, std::string_view name, const Color& c) {
  out += ' ';
  out += name;
  out += "=\"";
  color::append_css_text(out, c);
  out += '"';
}

void dash_attr(std::string& out, const std::vector<double>& dash) {
  out += " stroke-dasharray=\"";
  for (std::size_t i = 0; i < dash.size(); ++i) {
    if (i) out += ',';
    num(out, dash[i]);
  }
  out += '"';
}

// "x,y x,y ...": the numbers go through a buffer on the stack, appended a block at a time.
void write_points(std::string& out, const std::vector<std::pair<double, double>>& points) {
  constexpr std::size_t kBlock = 16384;
  char buf[kBlock];
  char* p = buf;
  for (std::size_t k = 0; k < points.size(); ++k) {
    if (static_cast<std::size_t>(p - buf) > kBlock - 2 * kSvgNumberChars - 2) {
      out.append(buf, static_cast<std::size_t>(p - buf));
      p = buf;
    }
    if (k) *p++ = ' ';
    p = write_svg_number(p, points[k].first);
    *p++ = ',';
    p = write_svg_number(p, points[k].second);
  }
  out.append(buf, static_cast<std::size_t>(p - buf));
}

void write_path_data(std::string& out, const std::vector<PathCommand>& commands) {
  bool first = true;
  for (const PathCommand& cmd : commands) {
    if (!first) out += ' ';
    first = false;
    std::visit(
        [&](const auto& c) {
          using T = std::decay_t<decltype(c)>;
          auto pts = [&](char letter, std::initializer_list<double> v) {
            out += letter;
            bool f = true;
            for (double d : v) {
              if (!f) out += ' ';
              f = false;
              num(out, d);
            }
          };
          if constexpr (std::is_same_v<T, path::MoveTo>) pts('M', {c.x, c.y});
          else if constexpr (std::is_same_v<T, path::LineTo>) pts('L', {c.x, c.y});
          else if constexpr (std::is_same_v<T, path::QuadTo>) pts('Q', {c.cx, c.cy, c.x, c.y});
          else if constexpr (std::is_same_v<T, path::CubicTo>) pts('C', {c.c1x, c.c1y, c.c2x, c.c2y, c.x, c.y});
          else if constexpr (std::is_same_v<T, path::HLineTo>) pts('H', {c.x});
          else if constexpr (std::is_same_v<T, path::VLineTo>) pts('V', {c.y});
          else if constexpr (std::is_same_v<T, path::ArcTo>) {
            pts('A', {c.rx, c.ry, c.rotation});
            out += c.large_arc ? " 1" : " 0";
            out += c.sweep ? " 1 " : " 0 ";
            num(out, c.x);
            out += ' ';
            num(out, c.y);
          } else {
            out += 'Z';
          }
        },
        cmd);
  }
}

// A text node's element: the text `content` at (x, y) in style `s`.
void write_text(std::string& out, double x, double y, std::string_view content, const TextStyle& s) {
  out += "<text";
  num_attr(out, "x", x);
  num_attr(out, "y", y);
  Color c = s.color;
  const double o = std::isnan(s.opacity) ? 1.0 : s.opacity;
  double a = std::round(std::min(std::max(o * c.a / 255.0, 0.0), 1.0) * 255.0);
  c.a = static_cast<std::uint8_t>(std::min(a, 255.0));
  color_attr(out, "fill", c);
  out += " font-family=\"";
  append_xml_attr(out, s.font_family);
  // A viewer without the embedded face (embed_fonts off, or one that ignores @font-face)
  // falls back to a sans-serif face, not to its default serif.
  if (s.font_family == kBuiltinFontFamily) out += ", sans-serif";
  out += '"';
  num_attr(out, "font-size", s.font_size);
  if (s.font_weight.kind == FontWeight::Kind::Bold) {
    out += " font-weight=\"bold\"";
  } else if (s.font_weight.kind == FontWeight::Kind::Custom) {
    out += " font-weight=\"";
    append_xml_attr(out, s.font_weight.custom);
    out += '"';
  }
  switch (s.baseline.kind) {
    case TextBaseline::Kind::Top: out += " dominant-baseline=\"hanging\""; break;
    case TextBaseline::Kind::Middle: out += " dominant-baseline=\"central\""; break;
    case TextBaseline::Kind::Bottom: out += " dominant-baseline=\"text-after-edge\""; break;
    case TextBaseline::Kind::Alphabetic: break;
    case TextBaseline::Kind::Custom:
      out += " dominant-baseline=\"";
      append_xml_attr(out, s.baseline.custom);
      out += '"';
      break;
  }
  out += s.anchor == TextAnchor::Start ? " text-anchor=\"start\""
         : s.anchor == TextAnchor::Middle ? " text-anchor=\"middle\""
                                          : " text-anchor=\"end\"";
  if (s.angle != 0) {
    out += " transform=\"rotate(";
    num(out, s.angle);
    out += ' ';
    num(out, x);
    out += ' ';
    num(out, y);
    out += ")\"";
  }
  out += '>';
  if (content.find('\n') == std::string::npos) {
    append_xml_text(out, content);
  } else {
    std::size_t start = 0;
    bool first = true;
    for (;;) {
      std::size_t end = content.find('\n', start);
      out += "<tspan";
      num_attr(out, "x", x);
      out += first ? " dy=\"0\">" : " dy=\"1.2em\">";
      append_xml_text(out, content.substr(start, end == std::string::npos ? std::string::npos
                                                                                               : end - start));
      out += "</tspan>";
      first = false;
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  out += "</text>";
}

void write_text_node(std::string& out, const TextNode& t) { write_text(out, t.x, t.y, t.content, *t.style); }

}  // namespace

std::string fmt_svg_color(const Color& c) { return color::css_text(c); }

void write_svg_attr(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  out += value;
  out += '"';
}

void write_shape_style_attrs(std::string& out, const ShapeStyle& s, double cx, double cy) {
  if (s.fill) color_attr(out, "fill", *s.fill);
  else out += " fill=\"none\"";
  if (s.fill_opacity < 1) num_attr(out, "fill-opacity", s.fill_opacity);
  if (s.stroke) {
    color_attr(out, "stroke", *s.stroke);
    if (s.stroke_width > 0) num_attr(out, "stroke-width", s.stroke_width);
  }
  if (s.stroke_opacity < 1) num_attr(out, "stroke-opacity", s.stroke_opacity);
  if (s.stroke_dash) dash_attr(out, *s.stroke_dash);
  if (s.angle != 0) {
    out += " transform=\"rotate(";
    num(out, s.angle);
    out += ' ';
    num(out, cx);
    out += ' ';
    num(out, cy);
    out += ")\"";
  }
}

namespace {

// ` stroke-linecap` and ` stroke-linejoin` for those given.
void cap_join_attrs(std::string& out, const std::optional<StrokeCap>& cap, const std::optional<StrokeJoin>& join) {
  if (cap)
    out += *cap == StrokeCap::Butt    ? " stroke-linecap=\"butt\""
           : *cap == StrokeCap::Round ? " stroke-linecap=\"round\""
                                      : " stroke-linecap=\"square\"";
  if (join)
    out += *join == StrokeJoin::Miter   ? " stroke-linejoin=\"miter\""
           : *join == StrokeJoin::Round ? " stroke-linejoin=\"round\""
                                        : " stroke-linejoin=\"bevel\"";
}

}  // namespace

void write_line_stroke_attrs(std::string& out, const LineStyle& s) {
  color_attr(out, "stroke", s.color);
  num_attr(out, "stroke-width", s.width);
  if (s.dash) dash_attr(out, *s.dash);
  if (s.stroke_opacity < 1) num_attr(out, "stroke-opacity", s.stroke_opacity);
  cap_join_attrs(out, s.stroke_cap, s.stroke_join);
}

std::pair<double, double> symbol_part_centre(const SymbolPart& q) {
  if (q.kind == SymbolPart::Kind::Rect) return {q.p[0] + q.p[2] / 2, q.p[1] + q.p[3] / 2};
  return {q.p[0], q.p[1]};
}

void write_symbol_part(std::string& out, const SymbolPart& q, const ShapeStyle& style) {
  static constexpr NumberElement kElements[] = {
      {"circle", {"cx", "cy", "r"}, 3}, {"rect", {"x", "y", "width", "height"}, 4}, {"line", {"x1", "y1", "x2", "y2"}, 4}};
  if (q.kind != SymbolPart::Kind::Polygon) {
    open_number_element(out, kElements[static_cast<int>(q.kind)], q.p);
    if (q.kind == SymbolPart::Kind::Line) {
      write_line_stroke_attrs(out, symbol_line_style(style, q.width));
      out += "/>";
      return;
    }
  } else {
    out += "<path d=\"";
    for (int c = 0; c < q.corners; ++c) {
      out += c == 0 ? "M" : " L";
      num(out, q.p[2 * c]);
      out += ' ';
      num(out, q.p[2 * c + 1]);
    }
    out += " Z\"";
  }
  const auto [cx, cy] = symbol_part_centre(q);
  write_shape_style_attrs(out, style, cx, cy);
  out += "/>";
}

std::string write_svg_path_data(const std::vector<PathCommand>& commands) {
  std::string s;
  write_path_data(s, commands);
  return s;
}

void write_svg_node(std::string& out, const SceneNode& node) {
  std::visit(
      [&](const auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, RectNode>) {
          out += "<rect";
          num_attr(out, "x", n.x);
          num_attr(out, "y", n.y);
          num_attr(out, "width", n.w);
          num_attr(out, "height", n.h);
          if (n.corner_radius > 0) {
            num_attr(out, "rx", n.corner_radius);
            num_attr(out, "ry", n.corner_radius);
          }
          write_shape_style_attrs(out, n.style, n.x + n.w / 2, n.y + n.h / 2);
          out += "/>";
        } else if constexpr (std::is_same_v<T, CircleNode>) {
          out += "<circle";
          num_attr(out, "cx", n.cx);
          num_attr(out, "cy", n.cy);
          num_attr(out, "r", n.r);
          write_shape_style_attrs(out, n.style, n.cx, n.cy);
          out += "/>";
        } else if constexpr (std::is_same_v<T, LineNode>) {
          out += "<line";
          num_attr(out, "x1", n.x1);
          num_attr(out, "y1", n.y1);
          num_attr(out, "x2", n.x2);
          num_attr(out, "y2", n.y2);
          write_line_stroke_attrs(out, n.style);
          out += "/>";
        } else if constexpr (std::is_same_v<T, PathNode>) {
          out += "<path d=\"";
          write_path_data(out, n.commands);  // numbers and letters only: nothing to escape
          out += '"';
          double cx = 0, cy = 0;
          for (const auto& c : n.commands)
            if (const auto* m = std::get_if<path::MoveTo>(&c)) {
              cx = m->x, cy = m->y;
              break;
            }
          write_shape_style_attrs(out, n.style, cx, cy);
          out += "/>";
        } else if constexpr (std::is_same_v<T, PolygonNode>) {
          out += "<path d=\"";
          bool first = true;
          for (const auto& ring : n.rings) {
            if (ring.empty()) continue;
            if (!first) out += ' ';
            first = false;
            out += "M ";
            num(out, ring[0].first);
            out += ' ';
            num(out, ring[0].second);
            for (std::size_t k = 1; k < ring.size(); ++k) {
              out += " L ";
              num(out, ring[k].first);
              out += ' ';
              num(out, ring[k].second);
            }
            out += " Z";
          }
          out += "\" fill-rule=\"evenodd\"";
          double cx = 0, cy = 0;
          if (!n.rings.empty() && !n.rings[0].empty()) {
            for (const auto& p : n.rings[0]) cx += p.first, cy += p.second;
            cx /= static_cast<double>(n.rings[0].size());
            cy /= static_cast<double>(n.rings[0].size());
          }
          write_shape_style_attrs(out, n.style, cx, cy);
          out += "/>";
        } else if constexpr (std::is_same_v<T, PolylineNode>) {
          out += "<polyline points=\"";
          write_points(out, n.points);
          out += "\" fill=\"none\"";
          write_line_stroke_attrs(out, n.style);
          out += "/>";
        } else if constexpr (std::is_same_v<T, TextNode>) {
          write_text_node(out, n);
        } else if constexpr (std::is_same_v<T, ImageNode>) {
          out += "<image";
          num_attr(out, "x", n.x);
          num_attr(out, "y", n.y);
          num_attr(out, "width", n.w);
          num_attr(out, "height", n.h);
          if (n.stretched) out += " preserveAspectRatio=\"none\"";
          out += " href=\"";
          if (const auto* url = std::get_if<std::string>(&*n.data)) {
            append_xml_attr(out, *url);
          } else {
            const auto& img = std::get<InlineImage>(*n.data);
            out += img.mime == ImageMime::Png ? "data:image/png;base64," : "data:image/jpeg;base64,";
            append_base64(out, img.bytes);
          }
          out += "\"/>";
        } else if constexpr (std::is_same_v<T, GroupNode>) {
          out += "<g";
          for (const auto& [name, value] : n.attrs) {
            if (!is_xml_name(name)) continue;  // a name XML cannot carry is left out
            out += ' ';
            out += name;
            out += "=\"";
            append_xml_attr(out, value);
            out += '"';
          }
          out += '>';
          for (const auto& child : n.children) write_svg_node(out, child);
          out += "</g>";
        } else {
          out += n.svg;
        }
      },
      node.v);
}

namespace {

std::size_t estimate(const Scene& scene) {
  std::size_t nodes = scene.title.size() + scene.legend.size() + scene.decorations.size();
  std::size_t points = 0;  // of polylines: two numbers, a comma and a blank each
  for (const auto& p : scene.panels) {
    nodes += p.grid.size() + p.axes.size() + p.annotations.size() + p.strip_title.size();
    for (const auto& g : p.marks) {
      nodes += mark_node_count(g);
      if (g.kind == SceneMarkKind::Line)
        for (const auto& n : g.nodes)
          if (const auto* line = std::get_if<PolylineNode>(&n.v)) points += line->points.size();
    }
  }
  return 8192 + nodes * 72 + points * 20;
}

// Mark i of a group, inside the wrappers of its row's link, tooltip and description;
// `shape(out)` writes the mark's own element.
template <class Shape>
void write_wrapped_mark(std::string& out, const SceneMarkGroup& g, std::size_t i, Shape&& shape) {
  const MarkNodeExtras extras = mark_node_extras(g, i);
  const std::string* link = extras.link;
  const Tooltip* tip = extras.tooltip;
  const std::string* desc = extras.description;
  if (!extras.any()) {
    shape(out);
    return;
  }
  if (link) {
    out += "<a href=\"";
    append_xml_attr(out, *link);
    out += "\">";
  }
  out += "<g>";
  if (tip && !tip->fields.empty()) {
    std::string text;
    for (std::size_t k = 0; k < tip->fields.size(); ++k) {
      if (k) text += ", ";
      // (a field without a name, whose title is blank, shows its value alone)
      if (!tip->fields[k].name.empty()) {
        text += tip->fields[k].name;
        text += ": ";
      }
      text += tip->fields[k].value;
    }
    if (!text.empty()) {
      out += "<title>";
      append_xml_text(out, text);
      out += "</title>";
    }
  }
  if (desc) {
    out += "<desc>";
    append_xml_text(out, *desc);
    out += "</desc>";
  }
  shape(out);
  out += "</g>";
  if (link) out += "</a>";
}

void write_mark_node(std::string& out, const SceneMarkGroup& g, std::size_t i) {
  write_wrapped_mark(out, g, i, [&](std::string& o) { write_svg_node(o, g.nodes[i]); });
}

// Column marks written through a buffer on the stack, appended to `out` a block at a time:
// each mark's text is its element name, its number attributes and its paint text.
class MarkTextBlock {
 public:
  explicit MarkTextBlock(std::string& out) : out_(out) {}
  ~MarkTextBlock() { flush(); }
  // Room for a mark of `numbers` number attributes and a paint text of `paint` bytes; false
  // when such a mark does not fit a block (it is then written to `out` directly, after a flush).
  bool room(std::size_t numbers, std::size_t paint) {
    const std::size_t need = 16 + numbers * (kSvgNumberChars + 16) + paint;
    if (need > kBlock / 2) {
      flush();
      return false;
    }
    if (static_cast<std::size_t>(p_ - buf_) + need > kBlock) flush();
    return true;
  }
  void text(std::string_view t) {
    std::memcpy(p_, t.data(), t.size());
    p_ += t.size();
  }
  // ` name="number"`, the name given with its blank and `="`.
  void number(std::string_view name_eq, double v) {
    text(name_eq);
    p_ = write_svg_number(p_, v);
    *p_++ = '"';
  }

 private:
  void flush() {
    out_.append(buf_, static_cast<std::size_t>(p_ - buf_));
    p_ = buf_;
  }
  static constexpr std::size_t kBlock = 16384;
  std::string& out_;
  char buf_[kBlock];
  char* p_ = buf_;
};

// Style entries up to which a span writes each unrotated entry's paint text once.
constexpr std::size_t kPaintTextEntries = 64;

// The paint text of the marks of a span. An unrotated paint's text is its style entry's alone:
// from a small table each entry's text is written once, when a mark of the span first paints
// with it; from a larger one a mark painting with the entry of the one before it repeats that
// one's text. A rotation names the mark's centre (which `centre()` gives as an (x, y) pair), so
// a rotated paint's text is written for each mark.
class RepeatedPaint {
 public:
  explicit RepeatedPaint(const std::vector<ShapeStyle>& styles)
      : styles_(styles), by_entry_(styles.size() <= kPaintTextEntries) {}

  template <class Centre>
  const std::string& text(std::uint32_t entry, Centre centre) {
    const ShapeStyle& style = styles_[entry];
    if (style.angle == 0 && by_entry_) {
      std::string& own = texts_[entry];  // never empty once written
      if (own.empty()) write_shape_style_attrs(own, style, 0, 0);
      return own;
    }
    if (of_ != entry || style.angle != 0) {
      text_.clear();
      const auto [cx, cy] = centre();
      write_shape_style_attrs(text_, style, cx, cy);
      of_ = style.angle != 0 ? UINT32_MAX : entry;
    }
    return text_;
  }

 private:
  const std::vector<ShapeStyle>& styles_;
  const bool by_entry_;
  // By entry, from a small table; held in place (no allocation of its own on a worker thread).
  std::array<std::string, kPaintTextEntries> texts_;
  std::string text_;
  std::uint32_t of_ = UINT32_MAX;  // the style entry text_ was written for
};

// Whether no mark of the group has a link, tooltip or description wrapper.
bool bare_marks(const SceneMarkGroup& g) { return !g.hrefs && !g.tooltips && !g.descriptions; }

// Marks [begin, end) of a group held as columns, each the element `e` with the numbers
// values(i, v) puts in v and the paint text paint(i) (a reference valid until the next call),
// inside its row's wrappers; bare marks are written through a block.
template <class Values, class Paint>
void write_number_span(std::string& out, const SceneMarkGroup& g, std::size_t begin, std::size_t end,
                       const NumberElement& e, Values&& values, Paint&& paint) {
  auto shape = [&](std::string& o, std::size_t i) {
    double v[6];
    values(i, v);
    open_number_element(o, e, v);
    o += paint(i);
    o += "/>";
  };
  if (!bare_marks(g)) {
    for (std::size_t i = begin; i < end; ++i) write_wrapped_mark(out, g, i, [&](std::string& o) { shape(o, i); });
    return;
  }
  // ` name="` of each attribute, the first after the tag.
  std::array<std::string, 6> eq;
  for (std::size_t k = 0; k < e.count; ++k) {
    if (k == 0) eq[k] += '<', eq[k] += e.tag;
    eq[k] += ' ';
    eq[k] += e.names[k];
    eq[k] += "=\"";
  }
  MarkTextBlock block(out);
  for (std::size_t i = begin; i < end; ++i) {
    const std::string& p = paint(i);
    if (!block.room(e.count, p.size())) {
      shape(out, i);
      continue;
    }
    double v[6];
    values(i, v);
    for (std::size_t k = 0; k < e.count; ++k) block.number(eq[k], v[k]);
    block.text(p);
    block.text("/>");
  }
}

// Circles [begin, end) of a group held as columns, each written as its CircleNode would be;
// paint texts as RepeatedPaint gives them.
void write_circle_span(std::string& out, const SceneMarkGroup& g, std::size_t begin, std::size_t end) {
  const CircleColumns& c = *g.circles;
  RepeatedPaint paint(c.styles);
  write_number_span(
      out, g, begin, end, NumberElement{"circle", {"cx", "cy", "r"}, 3},
      [&](std::size_t i, double* v) { v[0] = c.cx[i], v[1] = c.cy[i], v[2] = c.r[i]; },
      [&](std::size_t i) -> const std::string& {
        return paint.text(c.style[i], [&] { return std::pair{c.cx[i], c.cy[i]}; });
      });
}

// Rectangles [begin, end) of a group held as columns, each written as its RectNode would be;
// paint texts as for circles. With cell labels, [begin, end) are nodes: rectangles and labels,
// each label written as its TextNode would be.
void write_rect_span(std::string& out, const SceneMarkGroup& g, std::size_t begin, std::size_t end) {
  const RectColumns& c = *g.rects;
  RepeatedPaint paint(c.styles);
  const bool rounded = c.corner_radius > 0;
  const NumberElement rect{"rect", {"x", "y", "width", "height", "rx", "ry"}, rounded ? 6u : 4u};
  auto values = [&](std::size_t i, double* v) {
    v[0] = c.x[i], v[1] = c.y[i], v[2] = c.w[i], v[3] = c.h[i], v[4] = v[5] = c.corner_radius;
  };
  auto paint_text = [&](std::size_t i) -> const std::string& {
    return paint.text(c.style[i], [&] { return std::pair{c.x[i] + c.w[i] / 2, c.y[i] + c.h[i] / 2}; });
  };
  if (!c.label_after.empty()) {
    // Nodes [begin, end) of rectangles and their labels, each inside its row's wrappers.
    RectColumns::NodeAt at = c.node_at(begin);
    std::size_t next = at.label ? c.label_after[at.index] + 1 : at.index;
    std::size_t label = at.label ? at.index : static_cast<std::size_t>(
        std::lower_bound(c.label_after.begin(), c.label_after.end(), next) - c.label_after.begin());
    for (std::size_t j = begin; j < end; ++j) {
      if (label < c.label_after.size() && c.label_after[label] + label + 1 == j) {
        const std::size_t k = label++;
        write_wrapped_mark(out, g, j, [&](std::string& o) {
          write_text(o, c.label_x[k], c.label_y[k], c.label_text[k], c.label_style_of(k));
        });
      } else {
        const std::size_t i = next++;
        write_wrapped_mark(out, g, j, [&](std::string& o) {
          double v[6];
          values(i, v);
          open_number_element(o, rect, v);
          o += paint_text(i);
          o += "/>";
        });
      }
    }
    return;
  }
  write_number_span(out, g, begin, end, rect, values, paint_text);
}

// Lines [begin, end) of a group held as columns, each written as its LineNode would be; a
// line stroking with the entry of the one before it repeats that one's stroke text.
void write_line_span(std::string& out, const SceneMarkGroup& g, std::size_t begin, std::size_t end) {
  const LineColumns& c = *g.lines;
  std::string stroke;
  std::uint32_t stroke_of = UINT32_MAX;  // the entry `stroke` was written for
  write_number_span(
      out, g, begin, end, NumberElement{"line", {"x1", "y1", "x2", "y2"}, 4},
      [&](std::size_t i, double* v) { v[0] = c.x1[i], v[1] = c.y1[i], v[2] = c.x2[i], v[3] = c.y2[i]; },
      [&](std::size_t i) -> const std::string& {
        if (c.style[i] != stroke_of) {
          stroke.clear();
          write_line_stroke_attrs(stroke, c.styles[c.style[i]]);
          stroke_of = c.style[i];
        }
        return stroke;
      });
}

// Nodes [begin, end) of a group of texts held as columns, each written as its TextNode (a
// leader line as its LineNode) would be.
void write_text_span(std::string& out, const SceneMarkGroup& g, std::size_t begin, std::size_t end) {
  const TextColumns& c = *g.texts;
  static constexpr NumberElement kLeader{"line", {"x1", "y1", "x2", "y2"}, 4};
  for (std::size_t j = begin; j < end; ++j) {
    const std::size_t i = c.leaders ? j / 2 : j;
    if (c.leaders && j % 2) {  // the label's leader line
      write_wrapped_mark(out, g, j, [&](std::string& o) {
        const double v[4] = {c.leader_x1[i], c.leader_y1[i], c.leader_x2[i], c.leader_y2[i]};
        open_number_element(o, kLeader, v);
        write_line_stroke_attrs(o, c.leader_style);
        o += "/>";
      });
      continue;
    }
    write_wrapped_mark(out, g, j, [&](std::string& o) { write_text(o, c.x[i], c.y[i], c.content[i], c.styles[c.style[i]]); });
  }
}

// Symbols [begin, end) of a group held as columns, each written as its nodes would be (with
// its row's wrappers, a cross's two lines each in their own).
void write_symbol_span(std::string& out, const SceneMarkGroup& g, std::size_t begin, std::size_t end) {
  const SymbolColumns& c = *g.symbols;
  SymbolPart parts[2];
  if (!bare_marks(g)) {
    std::size_t node = begin;  // the index of mark begin's first node
    for (std::size_t i = 0; i < begin; ++i) node += c.shape[i] == PointShape::Cross;
    for (std::size_t i = begin; i < end; ++i) {
      const int count = symbol_parts(c.shape[i], c.cx[i], c.cy[i], c.r[i], parts);
      for (int k = 0; k < count; ++k)
        write_wrapped_mark(out, g, node++, [&](std::string& o) { write_symbol_part(o, parts[k], c.styles[c.style[i]]); });
    }
    return;
  }
  for (std::size_t i = begin; i < end; ++i) {
    const int count = symbol_parts(c.shape[i], c.cx[i], c.cy[i], c.r[i], parts);
    for (int k = 0; k < count; ++k) write_symbol_part(out, parts[k], c.styles[c.style[i]]);
  }
}

// The symbols of a group held as columns on the PNG road: one marker and one direct run for
// all their nodes.
void write_symbols_direct(std::string& out, const SceneMarkGroup& g, DirectNodes& direct) {
  const std::size_t nodes = mark_node_count(g);
  if (nodes == 0) return;
  out += "<g ";
  out += raster::svg::kDirectRunAttr;
  out += "=\"";
  out += std::to_string(direct.runs.size());
  out += "\"/>";
  direct.runs.push_back(DirectRun{&g, 0, nodes, 0});
}

// Marks per chunk, and chunks formatted at once on the worker pool: a large group's text is
// written a wave of chunks at a time, each chunk into its own buffer, then appended in order
// (a mark's text never depends on the chunk it falls in).
constexpr std::size_t kColumnWriteGrain = 8192;
constexpr std::size_t kColumnWriteWave = 32;
// Bytes of a column mark's text, about (a circle's with three short numbers and a fill).
constexpr std::size_t kColumnMarkTextGuess = 64;

// Marks [begin, end) of a group held as columns.
void write_mark_columns(std::string& out, const SceneMarkGroup& g, std::size_t begin, std::size_t end) {
  auto write_span = g.circles ? &write_circle_span
                    : g.rects ? &write_rect_span
                    : g.lines ? &write_line_span
                    : g.texts ? &write_text_span
                              : &write_symbol_span;
  // Wrapped symbols are written in one pass: their nodes pair with the annotation lists by
  // node, which a chunk would have to count from the first mark.
  if (end - begin < 2 * kColumnWriteGrain || (g.symbols && !bare_marks(g))) {
    write_span(out, g, begin, end);
    return;
  }
  std::vector<std::string> parts(kColumnWriteWave);
  for (std::size_t wave = begin; wave < end; wave += kColumnWriteGrain * kColumnWriteWave) {
    const std::size_t wave_end = std::min(end, wave + kColumnWriteGrain * kColumnWriteWave);
    const std::size_t n_parts = (wave_end - wave + kColumnWriteGrain - 1) / kColumnWriteGrain;
    parallel_chunks(n_parts, [&](std::size_t k) {
      const std::size_t from = wave + k * kColumnWriteGrain;
      // Written in a string of the chunk's own (the buffers' records sit side by side).
      std::string text;
      text.swap(parts[k]);
      text.clear();
      text.reserve(kColumnWriteGrain * kColumnMarkTextGuess);  // grown by copies only past it
      write_span(text, g, from, std::min(wave_end, from + kColumnWriteGrain));
      parts[k].swap(text);
    });
    // The wave's text lands in fresh memory: its pages are made resident on the pool, not
    // faulted in one by one, and the chunks are copied to their places on the pool.
    std::vector<std::size_t> at(n_parts + 1, out.size());
    for (std::size_t k = 0; k < n_parts; ++k) at[k + 1] = at[k] + parts[k].size();
    out.reserve(at[n_parts]);
    populate_pages(out.data() + at[0], at[n_parts] - at[0]);
    out.resize(at[n_parts]);
    parallel_chunks(n_parts, [&](std::size_t k) { parts[k].copy(out.data() + at[k], parts[k].size()); });
  }
}

// The numbers a node's text holds, about: the points of polylines, paths and polygons.
std::size_t node_numbers(const SceneNode& node) {
  if (const auto* line = std::get_if<PolylineNode>(&node.v)) return 2 * line->points.size();
  if (const auto* path = std::get_if<PathNode>(&node.v)) return 2 * path->commands.size();
  if (const auto* poly = std::get_if<PolygonNode>(&node.v)) {
    std::size_t n = 0;
    for (const auto& ring : poly->rings) n += 2 * ring.size();
    return n;
  }
  return 1;
}

// Numbers per run of nodes written on the worker pool; bytes of text reserved per number.
constexpr std::size_t kNodeWriteGrainNumbers = 16384;
constexpr std::size_t kNodeTextPerNumber = 10;

// Nodes [begin, end) of a group held as nodes. A group with many numbers (long lines) is cut
// into runs of whole nodes of about kNodeWriteGrainNumbers numbers, each run written into a
// buffer of its own on the worker pool, then appended in order (a node's text never depends
// on the run it falls in).
void write_mark_nodes(std::string& out, const SceneMarkGroup& g, std::size_t begin, std::size_t count,
                      DirectNodes* direct = nullptr) {
  // The long polylines handed over as values: their places in direct->polylines, in node order.
  std::vector<std::uint32_t> place;
  if (direct) {
    for (std::size_t i = begin; i < count; ++i) {
      const auto* line = std::get_if<PolylineNode>(&g.nodes[i].v);
      if (!line || line->points.size() < kDirectPolylinePoints) continue;
      if (place.empty()) place.assign(count - begin, UINT32_MAX);
      place[i - begin] = static_cast<std::uint32_t>(direct->polylines.size());
      direct->polylines.push_back(line);
    }
  }
  auto write = [&](std::string& text, std::size_t i) {
    if (place.empty() || place[i - begin] == UINT32_MAX) {
      write_mark_node(text, g, i);
      return;
    }
    write_wrapped_mark(text, g, i, [&](std::string& o) {
      o += "<polyline ";
      o += raster::svg::kDirectPointsAttr;
      o += "=\"";
      o += std::to_string(place[i - begin]);
      o += "\" fill=\"none\"";
      write_line_stroke_attrs(o, std::get<PolylineNode>(g.nodes[i].v).style);
      o += "/>";
    });
  };
  if (!place.empty()) {
    // (the points are not written: the nodes go one after the other)
    for (std::size_t i = begin; i < count; ++i) write(out, i);
    return;
  }
  std::vector<std::size_t> starts{begin};  // the first node of each run
  std::size_t numbers = 0, total = 0;
  for (std::size_t i = begin; i < count; ++i) {
    const std::size_t m = node_numbers(g.nodes[i]);
    numbers += m;
    total += m;
    if (numbers >= kNodeWriteGrainNumbers && i + 1 < count) {
      starts.push_back(i + 1);
      numbers = 0;
    }
  }
  if (starts.size() < 2 || total < 2 * kNodeWriteGrainNumbers) {
    for (std::size_t i = begin; i < count; ++i) write_mark_node(out, g, i);
    return;
  }
  starts.push_back(count);
  std::vector<std::string> parts(starts.size() - 1);
  parallel_chunks(parts.size(), [&](std::size_t k) {
    std::string text;
    std::size_t numbers = 0;
    for (std::size_t i = starts[k]; i < starts[k + 1]; ++i) numbers += node_numbers(g.nodes[i]);
    text.reserve(numbers * kNodeTextPerNumber + 1024);  // one allocation, written in place
    for (std::size_t i = starts[k]; i < starts[k + 1]; ++i) write_mark_node(text, g, i);
    parts[k] = std::move(text);
  });
  for (std::string& part : parts) {
    out += part;
    part = std::string();  // released as soon as it is copied
  }
}

void write_layer(std::string& out, const SceneMarkGroup& g, bool layer_groups, DirectNodes* direct) {
  bool blend = false, lines = false;
  if (layer_groups) {
    if (g.blend == BlendMode::Additive) {
      out += "<g style=\"mix-blend-mode:screen\">";
      blend = true;
    }
    if (g.stroke_cap || g.stroke_join) {
      out += "<g";
      cap_join_attrs(out, g.stroke_cap, g.stroke_join);
      out += '>';
      lines = true;
    }
  }
  if (g.symbols) {
    if (direct) write_symbols_direct(out, g, *direct);
    else write_mark_columns(out, g, 0, g.symbols->size());
  } else if (const std::size_t count = mark_node_count(g); !direct) {
    if (holds_columns(g)) write_mark_columns(out, g, 0, count);
    else write_mark_nodes(out, g, 0, count);
  } else {
    for (std::size_t i = 0; i < count;) {
      std::size_t j = i;
      while (j < count && direct->take(g, j)) ++j;
      if (j == i) {
        // The nodes up to the next one taken, as without the shortcut (long lines on the pool).
        while (j < count && !direct->take(g, j)) ++j;
        if (holds_columns(g)) write_mark_columns(out, g, i, j);
        else write_mark_nodes(out, g, i, j, direct);
        i = j;
        continue;
      }
      out += "<g ";
      out += raster::svg::kDirectRunAttr;
      out += "=\"";
      out += std::to_string(direct->runs.size());
      out += "\"/>";
      direct->runs.push_back(DirectRun{&g, i, j});
      i = j;
    }
  }
  if (lines) out += "</g>";
  if (blend) out += "</g>";
}

bool text_like(SceneMarkKind k) { return k == SceneMarkKind::Text || k == SceneMarkKind::Label; }

}  // namespace

MarkNodeExtras mark_node_extras(const SceneMarkGroup& g, std::size_t i) {
  std::size_t row = g.node_rows && i < g.node_rows->size() ? static_cast<std::size_t>((*g.node_rows)[i]) : i;
  MarkNodeExtras e;
  if (g.hrefs && row < g.hrefs->size() && (*g.hrefs)[row]) e.link = &*(*g.hrefs)[row];
  if (g.tooltips && row < g.tooltips->size()) e.tooltip = &(*g.tooltips)[row];
  if (g.descriptions && row < g.descriptions->size() && (*g.descriptions)[row])
    e.description = &*(*g.descriptions)[row];
  return e;
}

namespace {

// The built-in font as Base64, encoded once.
const std::string& builtin_font_base64() {
  static const std::string text = [] {
    std::string t;
    append_base64(t, layout::builtin_font_bytes());
    return t;
  }();
  return text;
}

std::string write_document(const Scene& scene, bool embed_fonts, DirectNodes* direct) {
  std::string out;
  out.reserve(8192);
  out.reserve(estimate(scene) + (embed_fonts ? 560000 : 0));
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\"";
  num_attr(out, "width", scene.width);
  num_attr(out, "height", scene.height);
  out += " viewBox=\"0 0 ";
  num(out, scene.width);
  out += ' ';
  num(out, scene.height);
  out += "\">";
  if (embed_fonts) {
    out += "<defs><style>@font-face{font-family:\"Inter\";src:url(\"data:font/ttf;base64,";
    out += builtin_font_base64();
    out += "\") format(\"truetype\");}</style></defs>";
  }
  if (scene.background) {
    out += "<rect x=\"0\" y=\"0\"";
    num_attr(out, "width", scene.width);
    num_attr(out, "height", scene.height);
    color_attr(out, "fill", *scene.background);
    out += "/>";
  }
  if (scene.chart_description) {
    out += "<desc>";
    append_xml_text(out, *scene.chart_description);
    out += "</desc>";
  }
  for (const auto& n : scene.title) write_svg_node(out, n);
  for (const ScenePanel& p : scene.panels) {
    for (const auto& n : p.grid) write_svg_node(out, n);
    for (const auto& n : p.axes) write_svg_node(out, n);
    for (const auto& n : p.strip_title) write_svg_node(out, n);
    const std::string id = "tarvex-clip-" + std::to_string(p.id);
    out += "<defs><clipPath id=\"" + id + "\"><rect";
    num_attr(out, "x", p.clip.x);
    num_attr(out, "y", p.clip.y);
    num_attr(out, "width", p.clip.w);
    num_attr(out, "height", p.clip.h);
    out += "/></clipPath></defs><g clip-path=\"url(#" + id + ")\">";
    for (const auto& g : p.marks)
      if (!text_like(g.kind)) write_layer(out, g, true, direct);
    out += "</g>";
    for (const auto& n : p.annotations) write_svg_node(out, n);
    for (const auto& g : p.marks)
      if (text_like(g.kind)) write_layer(out, g, false, direct);
  }
  for (const auto& n : scene.legend) write_svg_node(out, n);
  for (const auto& n : scene.decorations) write_svg_node(out, n);
  out += "</svg>";
  return out;
}

}  // namespace

std::string write_svg_document(const Scene& scene, bool embed_fonts) {
  return write_document(scene, embed_fonts, nullptr);
}

std::string write_svg_document(const Scene& scene, bool embed_fonts, DirectNodes& direct) {
  direct.runs.clear();
  direct.polylines.clear();
  return write_document(scene, embed_fonts, direct.take ? &direct : nullptr);
}

}  // namespace tvx::output
