// The SVG reader's input beside the text: runs of shapes given as values (render_png's marks),
// converted by svg_direct_runs.cpp.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/default_init.hpp"
#include "base/result.hpp"
#include "raster/svg_document.hpp"

namespace tvx::raster::svg {

// Shapes handed to the reader as values instead of text (render_png): each run stands for
// the elements our SVG writer writes for a run of mark nodes, and the document holds the
// empty element <g data-tarvex-run="K"/> in its place. The reader converts them exactly as
// it would convert those elements.
inline constexpr const char* kDirectRunAttr = "data-tarvex-run";
// Fields without defaults: the maker sets every one (a large chart's shapes are written on the
// worker pool, each page of them first touched there).
struct DirectShape {
  // Circle, Rect, Line (<line>) or Path (<path d="M x y L x y ... Z">, a closed polygon).
  NodeKind kind;
  // Wrapper groups around the shape: 0 none, 1 <g>, 2 <a> then <g>.
  std::uint8_t wrappers;
  // Elements the shape's text holds: the shape, its wrappers and their <title> and <desc>.
  std::uint8_t elements;
  std::uint8_t corners;  // Path: the polygon's corners in g, x y pairs (at most 4)
  std::uint32_t paint;   // index into DirectShapeRun::paints
  // The geometry attributes as read back from their number texts: circle cx cy r (then
  // zeros); rect x y width height rx ry (rx and ry negative when not written); line x1 y1 x2
  // y2 (then zeros); path the corners.
  double g[8];
};
struct DirectShapeRun {
  std::vector<DirectShape, DefaultInitAllocator<DirectShape>> shapes;
  // A run of circles only is held in columns instead (`shapes` then empty): circle j has the
  // geometry circle_cx[j], circle_cy[j], circle_r[j] and the paint circle_paint[j], and its
  // wrappers and element count from circle_wrappers and circle_elements (left empty when no
  // circle has a wrapper).
  std::vector<double, DefaultInitAllocator<double>> circle_cx, circle_cy, circle_r;
  std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>> circle_paint;
  std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>> circle_wrappers, circle_elements;
  // When not empty, the paint of each of `shapes` (their own paint fields are then not read),
  // or of each part below.
  std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>> shape_paint;
  // A run of shapes without wrappers may be held as columns instead (`shapes` then empty,
  // part_kind not): part j is the shape of kind part_kind[j] whose first four geometry values
  // are part_g[0][j] .. part_g[3][j] (a path's zeros; a rect has no rx, ry) and whose paint is
  // shape_paint[j]; a path's corners are those of polygon part_polygon[j] (whose other entries
  // are not read).
  std::vector<NodeKind, DefaultInitAllocator<NodeKind>> part_kind;
  std::vector<double, DefaultInitAllocator<double>> part_g[4];
  std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>> part_polygon;
  Polygons polygons;
  // The paint attributes of the shapes as the writer writes them: ` name="value"` pairs.
  std::vector<std::string> paints;

  bool parts() const { return !part_kind.empty(); }
  std::size_t size() const {
    return parts() ? part_kind.size() : circle_paint.empty() ? shapes.size() : circle_paint.size();
  }
  std::uint8_t wrappers(std::size_t j) const {
    if (parts()) return 0;
    if (circle_paint.empty()) return shapes[j].wrappers;
    return circle_wrappers.empty() ? 0 : circle_wrappers[j];
  }
  DirectShape shape(std::size_t j) const {
    if (parts()) {
      DirectShape s;
      s.kind = part_kind[j];
      s.wrappers = 0;
      s.elements = 1;
      s.corners = 0;
      s.paint = shape_paint[j];
      for (int i = 0; i < 4; ++i) s.g[i] = part_g[i][j];
      s.g[4] = s.g[5] = s.kind == NodeKind::Rect ? -1 : 0;  // (rx, ry not written)
      s.g[6] = s.g[7] = 0;
      if (s.kind == NodeKind::Path) {
        const std::uint32_t k = part_polygon[j];
        s.corners = polygons.corners[k];
        std::copy_n(polygons.pts.begin() + 8 * std::size_t{k}, 8, s.g);
      }
      return s;
    }
    if (circle_paint.empty()) {
      DirectShape s = shapes[j];
      if (!shape_paint.empty()) s.paint = shape_paint[j];
      return s;
    }
    DirectShape s;
    s.kind = NodeKind::Circle;
    s.wrappers = circle_wrappers.empty() ? 0 : circle_wrappers[j];
    s.elements = circle_elements.empty() ? 1 : circle_elements[j];
    s.corners = 0;
    s.paint = circle_paint[j];
    s.g[0] = circle_cx[j];
    s.g[1] = circle_cy[j];
    s.g[2] = circle_r[j];
    s.g[3] = s.g[4] = s.g[5] = s.g[6] = s.g[7] = 0;
    return s;
  }
};
// Long polylines handed over the same way: the writer writes such a polyline without its points,
// naming its place in `polylines` by this attribute instead, and the reader takes the path from
// there, as it would read it from the points (each point as read back from its number text).
inline constexpr const char* kDirectPointsAttr = "data-tarvex-points";

// The runs are used up: a run drawn as one MarkRun hands its circle columns over to it.
Result<Document, std::string> parse_svg_in_place(std::string& text, std::vector<DirectShapeRun>& runs,
                                                 const std::vector<PathData>& polylines);

}  // namespace tvx::raster::svg
