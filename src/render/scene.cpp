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

}  // namespace tvx::render
