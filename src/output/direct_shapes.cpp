#include "output/direct_shapes.hpp"

#include <cstring>
#include <string>

#include "base/svg_text.hpp"

namespace tvx::output {

using namespace render;

bool take_direct_node(const SceneMarkGroup& group, std::size_t node) {
  const auto& v = group.nodes[node].v;
  return std::holds_alternative<CircleNode>(v) || std::holds_alternative<RectNode>(v);
}

namespace {

bool names_marker(const std::vector<SceneNode>& nodes, int depth) {
  for (const SceneNode& n : nodes) {
    if (const auto* raw = std::get_if<RawNode>(&n.v)) {
      if (raw->svg.find(svg::kDirectRunAttr) != std::string::npos) return true;
    } else if (const auto* g = std::get_if<GroupNode>(&n.v)) {
      for (const auto& [name, value] : g->attrs)
        if (name == svg::kDirectRunAttr) return true;
      // Scene groups nest a few levels; anything deeper is not looked through.
      if (depth > 64 || names_marker(g->children, depth + 1)) return true;
    }
  }
  return false;
}

}  // namespace

bool scene_names_direct_marker(const Scene& scene) {
  if (names_marker(scene.title, 0) || names_marker(scene.legend, 0) || names_marker(scene.decorations, 0))
    return true;
  for (const ScenePanel& p : scene.panels) {
    if (names_marker(p.grid, 0) || names_marker(p.axes, 0) || names_marker(p.annotations, 0) ||
        names_marker(p.strip_title, 0))
      return true;
    for (const SceneMarkGroup& g : p.marks)
      if (names_marker(g.nodes, 0)) return true;
  }
  return false;
}

std::vector<svg::DirectShapeRun> direct_shape_runs(const std::vector<DirectRun>& runs) {
  std::vector<svg::DirectShapeRun> out(runs.size());
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const DirectRun& run = runs[k];
    svg::DirectShapeRun& dst = out[k];
    dst.shapes.reserve(run.end - run.begin);
    const ShapeStyle* last_style = nullptr;  // the style of the last paint shared by value
    for (std::size_t i = run.begin; i < run.end; ++i) {
      const SceneNode& node = run.group->nodes[i];
      svg::DirectShape s;
      const ShapeStyle* style;
      double cx, cy;  // the rotation centre the writer gives the shape
      if (const auto* c = std::get_if<CircleNode>(&node.v)) {
        s.kind = svg::NodeKind::Circle;
        s.g[0] = svg_number_value(c->cx);
        s.g[1] = svg_number_value(c->cy);
        s.g[2] = svg_number_value(c->r);
        style = &c->style;
        cx = c->cx, cy = c->cy;
      } else {
        const auto& r = std::get<RectNode>(node.v);
        s.kind = svg::NodeKind::Rect;
        s.g[0] = svg_number_value(r.x);
        s.g[1] = svg_number_value(r.y);
        s.g[2] = svg_number_value(r.w);
        s.g[3] = svg_number_value(r.h);
        s.g[4] = s.g[5] = r.corner_radius > 0 ? svg_number_value(r.corner_radius) : -1.0;
        style = &r.style;
        cx = r.x + r.w / 2, cy = r.y + r.h / 2;
      }
      const MarkNodeExtras extras = mark_node_extras(*run.group, i);
      s.wrappers = extras.link ? 2 : extras.any() ? 1 : 0;
      s.elements = static_cast<std::uint8_t>(1 + s.wrappers + (extras.tooltip && !extras.tooltip->fields.empty()) +
                                             (extras.description ? 1 : 0));
      // A rotated shape's transform names its own centre: its paint text is its own.
      if (!(style->angle == 0 && last_style && last_style->angle == 0 && *style == *last_style)) {
        std::string paint;
        write_shape_style_attrs(paint, *style, cx, cy);
        dst.paints.push_back(std::move(paint));
        last_style = style;
      }
      s.paint = static_cast<std::uint32_t>(dst.paints.size() - 1);
      dst.shapes.push_back(s);
    }
  }
  return out;
}

Result<svg::Document, std::string> read_scene_document(Scene scene, bool embed_fonts) {
  DirectNodes direct;
  if (!scene_names_direct_marker(scene)) direct.take = &take_direct_node;
  std::string text = write_svg_document(scene, embed_fonts, direct);
  std::vector<svg::DirectShapeRun> runs = direct_shape_runs(direct.runs);
  direct.runs = {};
  scene = Scene{};
  return svg::parse_svg_in_place(text, runs);
}

}  // namespace tvx::output
