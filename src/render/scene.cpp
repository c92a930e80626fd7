#include "render/scene.hpp"

#include <algorithm>
#include <functional>

namespace tvx::render {

std::string_view scene_node_type_name(const SceneNode& n) {
  static constexpr std::string_view names[] = {"rect",    "circle",   "line",  "path", "text",
                                               "image",   "polygon",  "polyline", "group", "raw"};
  return names[n.v.index()];
}

std::string_view scene_mark_kind_name(SceneMarkKind k) {
  static constexpr std::string_view names[] = {"point", "line", "bar",     "area",  "rule",   "text",    "label",
                                               "tick",  "rect", "polygon", "image", "ribbon", "segment", "arc"};
  return names[static_cast<int>(k)];
}

int symbol_parts(PointShape shape, double cx, double cy, double s, SymbolPart out[2]) {
  // Each shape keeps its proportions and takes the area of the circle of radius s: the diamond
  // (a square on its corner, d from centre to corner) 2 d^2; a triangle (t from centre to corner)
  // 3 root(3) / 4 t^2; the cross two bars l long and 0.4 l wide crossing (2 l w - w^2 = 0.64 l^2);
  // a line l long and l / 4 wide.
  const double d = 1.2533141373155001 * s;  // root(pi / 2)
  const double t = 1.555120301556214 * s;   // root(4 pi / (3 root 3))
  const double e = 0.8660254037844386 * t;  // half a side
  const double half_cross = 1.1077836568159476 * s;  // root(pi / 0.64) / 2
  const double half_line = 1.7724538509055159 * s;   // root(4 pi) / 2
  auto part = [&](int k, SymbolPart::Kind kind, std::initializer_list<double> p) {
    SymbolPart& o = out[k];
    o.kind = kind;
    o.corners = kind == SymbolPart::Kind::Polygon ? static_cast<std::uint8_t>(p.size() / 2) : 0;
    o.width = 0;
    std::fill(std::copy(p.begin(), p.end(), o.p), o.p + 8, 0.0);
  };
  switch (shape) {
    case PointShape::Circle:
      part(0, SymbolPart::Kind::Circle, {cx, cy, s});
      return 1;
    case PointShape::Square: {
      const SymbolSquare q = symbol_square(cx, cy, s);
      part(0, SymbolPart::Kind::Rect, {q.x, q.y, q.side, q.side});
      return 1;
    }
    case PointShape::Cross:
      part(0, SymbolPart::Kind::Line, {cx - half_cross, cy, cx + half_cross, cy});
      part(1, SymbolPart::Kind::Line, {cx, cy - half_cross, cx, cy + half_cross});
      out[0].width = out[1].width = 0.8 * half_cross;
      return 2;
    case PointShape::Diamond:
      part(0, SymbolPart::Kind::Polygon, {cx, cy - d, cx + d, cy, cx, cy + d, cx - d, cy});
      return 1;
    case PointShape::TriangleUp:
      part(0, SymbolPart::Kind::Polygon, {cx, cy - t, cx + e, cy + t / 2, cx - e, cy + t / 2});
      return 1;
    case PointShape::TriangleDown:
      part(0, SymbolPart::Kind::Polygon, {cx, cy + t, cx + e, cy - t / 2, cx - e, cy - t / 2});
      return 1;
    case PointShape::VLine:
      part(0, SymbolPart::Kind::Line, {cx, cy - half_line, cx, cy + half_line});
      out[0].width = 0.5 * half_line;
      return 1;
    case PointShape::HLine:
      part(0, SymbolPart::Kind::Line, {cx - half_line, cy, cx + half_line, cy});
      out[0].width = 0.5 * half_line;
      return 1;
  }
  return 0;
}

LineStyle symbol_line_style(const ShapeStyle& style, double width) {
  LineStyle l;
  l.color = style.fill ? *style.fill : style.stroke.value_or(Color{0, 0, 0, 255});
  l.width = width;
  l.opacity = 1;
  l.stroke_opacity = 1;
  // A symbol's line has no joins, so any join draws it alike; a round one tells the rasteriser
  // that its paint reaches only its width past its ends (not a miter's), so that the symbol
  // fits a stamp and a scatter of crosses is drawn as fast as one of circles.
  l.stroke_join = StrokeJoin::Round;
  return l;
}

void append_symbol_nodes(std::vector<SceneNode>& out, PointShape shape, const ShapeStyle& style, double cx,
                         double cy, double s) {
  SymbolPart parts[2];
  const int n = symbol_parts(shape, cx, cy, s, parts);
  for (int k = 0; k < n; ++k) {
    const SymbolPart& q = parts[k];
    switch (q.kind) {
      case SymbolPart::Kind::Circle: out.push_back(CircleNode{q.p[0], q.p[1], q.p[2], style}); break;
      case SymbolPart::Kind::Rect: out.push_back(RectNode{q.p[0], q.p[1], q.p[2], q.p[3], 0, style}); break;
      case SymbolPart::Kind::Line:
        out.push_back(LineNode{q.p[0], q.p[1], q.p[2], q.p[3], symbol_line_style(style, q.width)});
        break;
      case SymbolPart::Kind::Polygon: {
        std::vector<PathCommand> commands;
        commands.reserve(q.corners + 1u);
        commands.push_back(path::MoveTo{q.p[0], q.p[1]});
        for (int c = 1; c < q.corners; ++c) commands.push_back(path::LineTo{q.p[2 * c], q.p[2 * c + 1]});
        commands.push_back(path::Close{});
        out.push_back(PathNode{std::move(commands), true, style});
        break;
      }
    }
  }
}

std::size_t SymbolColumns::node_count() const {
  std::size_t n = 0;
  for (PointShape s : shape) n += symbol_node_count(s);
  return n;
}

RectColumns::NodeAt RectColumns::node_at(std::size_t j) const {
  // The labels before node j: those whose node (label_after[k] + k + 1) comes before it.
  std::size_t lo = 0, hi = label_after.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (label_after[mid] + mid + 1 < j) lo = mid + 1;
    else hi = mid;
  }
  if (lo < label_after.size() && label_after[lo] + lo + 1 == j) return {true, lo};
  return {false, j - lo};
}

std::size_t mark_node_count(const SceneMarkGroup& g) {
  return g.circles   ? g.circles->size()
         : g.rects   ? g.rects->node_count()
         : g.lines   ? g.lines->size()
         : g.texts   ? g.texts->node_count()
         : g.symbols ? g.symbols->node_count()
                     : g.nodes.size();
}

void visit_mark_nodes(const SceneMarkGroup& g, const std::function<void(const SceneNode&)>& visit) {
  if (g.circles) {
    const CircleColumns& c = *g.circles;
    for (std::size_t i = 0; i < c.size(); ++i) visit(CircleNode{c.cx[i], c.cy[i], c.r[i], c.styles[c.style[i]]});
  } else if (g.rects) {
    const RectColumns& r = *g.rects;
    for (std::size_t i = 0, k = 0; i < r.size(); ++i) {
      visit(RectNode{r.x[i], r.y[i], r.w[i], r.h[i], r.corner_radius, r.styles[r.style[i]]});
      for (; k < r.label_after.size() && r.label_after[k] == i; ++k)
        visit(TextNode{r.label_x[k], r.label_y[k], r.label_text[k], r.label_style_of(k)});
    }
  } else if (g.lines) {
    const LineColumns& l = *g.lines;
    for (std::size_t i = 0; i < l.size(); ++i) visit(LineNode{l.x1[i], l.y1[i], l.x2[i], l.y2[i], l.styles[l.style[i]]});
  } else if (g.texts) {
    const TextColumns& t = *g.texts;
    for (std::size_t i = 0; i < t.size(); ++i) {
      visit(TextNode{t.x[i], t.y[i], t.content[i], t.styles[t.style[i]]});
      if (t.leaders) visit(LineNode{t.leader_x1[i], t.leader_y1[i], t.leader_x2[i], t.leader_y2[i], t.leader_style});
    }
  } else if (g.symbols) {
    std::vector<SceneNode> nodes;
    for (std::size_t i = 0; i < g.symbols->size(); ++i) {
      nodes.clear();
      g.symbols->append_nodes(nodes, i);
      for (const SceneNode& n : nodes) visit(n);
    }
  } else {
    for (const SceneNode& n : g.nodes) visit(n);
  }
}

void materialize_mark_nodes(SceneMarkGroup& g) {
  if (!holds_columns(g)) return;
  std::vector<SceneNode> nodes;
  nodes.reserve(mark_node_count(g));
  visit_mark_nodes(g, [&](const SceneNode& n) { nodes.push_back(n); });
  g.circles.reset(), g.rects.reset(), g.lines.reset(), g.texts.reset(), g.symbols.reset();
  g.nodes = std::move(nodes);
}

}  // namespace tvx::render
