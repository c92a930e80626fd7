#include "render/scene.hpp"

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

void append_symbol_nodes(std::vector<SceneNode>& out, PointShape shape, const ShapeStyle& style, double cx,
                         double cy, double s) {
  auto line_style = [&](double width) {
    LineStyle l;
    l.color = style.fill.value_or(Color{0, 0, 0, 255});
    l.width = width;
    l.opacity = 1;
    l.stroke_opacity = 1;
    return l;
  };
  const double d = 1.4 * s;
  const double e = 0.866 * d;
  switch (shape) {
    case PointShape::Circle:
      out.push_back(CircleNode{cx, cy, s, style});
      break;
    case PointShape::Square: {
      const SymbolSquare q = symbol_square(cx, cy, s);
      out.push_back(RectNode{q.x, q.y, q.side, q.side, 0, style});
      break;
    }
    case PointShape::Cross:
      out.push_back(LineNode{cx - s / 2, cy, cx + s / 2, cy, line_style(0.4 * s)});
      out.push_back(LineNode{cx, cy - s / 2, cx, cy + s / 2, line_style(0.4 * s)});
      break;
    case PointShape::Diamond:
      out.push_back(PathNode{{path::MoveTo{cx, cy - d}, path::LineTo{cx + d, cy}, path::LineTo{cx, cy + d},
                              path::LineTo{cx - d, cy}, path::Close{}},
                             true,
                             style});
      break;
    case PointShape::TriangleUp:
      out.push_back(PathNode{{path::MoveTo{cx, cy - d}, path::LineTo{cx + e, cy + d / 2},
                              path::LineTo{cx - e, cy + d / 2}, path::Close{}},
                             true,
                             style});
      break;
    case PointShape::TriangleDown:
      out.push_back(PathNode{{path::MoveTo{cx, cy + d}, path::LineTo{cx + e, cy - d / 2},
                              path::LineTo{cx - e, cy - d / 2}, path::Close{}},
                             true,
                             style});
      break;
    case PointShape::VLine:
      out.push_back(LineNode{cx, cy - 0.7 * s, cx, cy + 0.7 * s, line_style(0.35 * s)});
      break;
    case PointShape::HLine:
      out.push_back(LineNode{cx - 0.7 * s, cy, cx + 0.7 * s, cy, line_style(0.35 * s)});
      break;
  }
}

std::size_t SymbolColumns::node_count() const {
  std::size_t n = size();
  for (PointShape s : shape) n += s == PointShape::Cross;
  return n;
}

std::size_t mark_node_count(const SceneMarkGroup& g) {
  return g.circles   ? g.circles->size()
         : g.rects   ? g.rects->size()
         : g.symbols ? g.symbols->node_count()
                     : g.nodes.size();
}

void materialize_mark_nodes(SceneMarkGroup& g) {
  if (g.circles) {
    CircleColumns c = std::move(*g.circles);
    g.circles.reset();
    g.nodes.reserve(g.nodes.size() + c.size());
    for (std::size_t i = 0; i < c.size(); ++i)
      g.nodes.push_back(CircleNode{c.cx[i], c.cy[i], c.r[i], c.styles[c.style[i]]});
  }
  if (g.rects) {
    RectColumns r = std::move(*g.rects);
    g.rects.reset();
    g.nodes.reserve(g.nodes.size() + r.size());
    for (std::size_t i = 0; i < r.size(); ++i)
      g.nodes.push_back(RectNode{r.x[i], r.y[i], r.w[i], r.h[i], r.corner_radius, r.styles[r.style[i]]});
  }
  if (g.symbols) {
    SymbolColumns c = std::move(*g.symbols);
    g.symbols.reset();
    g.nodes.reserve(g.nodes.size() + c.node_count());
    for (std::size_t i = 0; i < c.size(); ++i) c.append_nodes(g.nodes, i);
  }
}

}  // namespace tvx::render
