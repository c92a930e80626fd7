// The SVG writer: one finished scene as the text of one self-contained SVG document, written
// in one pass into one growing buffer. Every text and attribute value is escaped; the output
// is well-formed XML for any data.
#pragma once
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "output/svg_text.hpp"
#include "render/scene.hpp"

namespace tvx::output {

std::string write_svg_document(const render::Scene& scene, bool embed_fonts);

// Runs of mark nodes that a reader takes straight from the scene instead of from the text
// (render_png): the writer asks `take` for every mark node, and writes each run of taken
// nodes of one group as the one empty element <g data-tarvex-run="K"/> (raster::svg::kDirectRunAttr),
// K counting the runs from 0 in document order.
struct DirectRun {
  const render::SceneMarkGroup* group = nullptr;
  std::size_t begin = 0, end = 0;  // node range
  std::size_t first_mark = 0;      // of a group of symbol columns: the mark of node `begin`
};
// A mark polyline of at least kDirectPolylinePoints points among the nodes not taken is written
// without its points, naming its place in `polylines` by raster::svg::kDirectPointsAttr instead.
inline constexpr std::size_t kDirectPolylinePoints = 256;
struct DirectNodes {
  bool (*take)(const render::SceneMarkGroup& group, std::size_t node) = nullptr;
  std::vector<DirectRun> runs;  // filled by the writer
  std::vector<const render::PolylineNode*> polylines;  // filled by the writer
};
std::string write_svg_document(const render::Scene& scene, bool embed_fonts, DirectNodes& direct);

// The wrappers of mark node i (by its row's entries): a link target, a tooltip, a
// description. The node is written inside <a href> when it has a link, inside <g> when it
// has any of the three, bare otherwise.
struct MarkNodeExtras {
  const std::string* link = nullptr;
  const render::Tooltip* tooltip = nullptr;
  const std::string* description = nullptr;
  bool any() const { return link || tooltip || description; }
};
MarkNodeExtras mark_node_extras(const render::SceneMarkGroup& group, std::size_t node);

// One node (and the children of a group) appended to `out`.
void write_svg_node(std::string& out, const render::SceneNode& node);

// "M10 20 L30 40 Z": one token per command, joined by single blanks.
std::string write_svg_path_data(const std::vector<render::PathCommand>& commands);

// "#rrggbb" when opaque, else "rgba(r,g,b,a.aaa)".
std::string fmt_svg_color(const render::Color& c);

// ` name="value"`: the value as given (number texts, colour texts, keywords or escaped text).
void write_svg_attr(std::string& out, std::string_view name, std::string_view value);
void write_shape_style_attrs(std::string& out, const render::ShapeStyle& style, double cx, double cy);
void write_line_stroke_attrs(std::string& out, const render::LineStyle& style);
// A point symbol's part as the element of its scene node (append_symbol_nodes), painted with the
// symbol's `style`; the rotation centre the writer gives a part's paint (a circle's centre, a
// rectangle's middle, a path's first point).
void write_symbol_part(std::string& out, const render::SymbolPart& part, const render::ShapeStyle& style);
std::pair<double, double> symbol_part_centre(const render::SymbolPart& part);

}  // namespace tvx::output
