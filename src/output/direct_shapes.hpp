// render_png's shortcut past the SVG text for the bulk of a chart: runs of circle, rectangle
// and line mark nodes and of marks held as columns go to the SVG reader as values
// (raster::svg::DirectShapeRun) holding exactly what the reader would take from the elements
// the SVG writer makes of them, so the picture is the one of render_svg's text.
#pragma once
#include <cstddef>
#include <vector>

#include "output/svg_writer.hpp"
#include "raster/svg_direct_runs.hpp"
#include "render/scene.hpp"

namespace tvx::output {

// Circle, rect and line mark nodes and every mark of a group held as columns (with or without
// link, tooltip and description wrappers).
bool take_direct_node(const render::SceneMarkGroup& group, std::size_t node);

// Whether some markup of the scene (a raw node, a group attribute name) could be taken for a
// run marker; the shortcut is then not used.
bool scene_names_direct_marker(const render::Scene& scene);

// The runs the writer listed, as values.
std::vector<raster::svg::DirectShapeRun> direct_shape_runs(const std::vector<DirectRun>& runs);

// The document the SVG reader makes of write_svg_document(scene, embed_fonts), read with the
// mark nodes take_direct_node takes, and the mark polylines of kDirectPolylinePoints points or
// more, handed over as values. The error is the reader's message. The
// scene is let go once its text and runs are written, before the reader builds the document
// (the two never hold a large chart's marks at once).
Result<raster::svg::Document, std::string> read_scene_document(render::Scene scene, bool embed_fonts);

}  // namespace tvx::output
