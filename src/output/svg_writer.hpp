// The SVG writer: one finished scene as the text of one self-contained SVG document, written
// in one pass into one growing buffer. Every text and attribute value is escaped; the output
// is well-formed XML for any data.
#pragma once
#include <string>
#include <vector>

#include "output/svg_text.hpp"
#include "render/scene.hpp"

namespace tvx::output {

std::string write_svg_document(const render::Scene& scene, bool embed_fonts);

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

}  // namespace tvx::output
