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

std::size_t mark_node_count(const SceneMarkGroup& g) {
  return g.circles ? g.circles->size() : g.rects ? g.rects->size() : g.nodes.size();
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
}

}  // namespace tvx::render
