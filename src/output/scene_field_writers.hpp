// Field writers of the interactive export for the scene's paints and zoom tick levels: each
// appends one member (a comma unless first, the key, a colon, the value) to an object being
// written, reading the scene's own records.
#pragma once
#include <optional>
#include <string_view>
#include <vector>

#include "json/writer.hpp"
#include "render/scene.hpp"

namespace tvx::output {

// "style": fill, stroke, stroke_width, opacity, stroke_dash (null when absent), then
// stroke_opacity and fill_opacity unless within 2^-52 of 1, and angle unless 0.
void serialize_field_style(json::ObjectWriter& w, const render::ShapeStyle& s);
// "style": color, width, opacity, dash (null when absent), stroke_cap, stroke_join, then
// stroke_opacity unless within 2^-52 of 1.
void serialize_field_line_style(json::ObjectWriter& w, const render::LineStyle& s);
// "stroke_cap" / "stroke_join": the name, or null when not set.
void serialize_field_stroke_cap(json::ObjectWriter& w, const std::optional<render::StrokeCap>& c);
void serialize_field_stroke_join(json::ObjectWriter& w, const std::optional<render::StrokeJoin>& j);
// The zoom levels of one axis; non-finite zoom bounds as "NaN", "Infinity", "-Infinity".
void serialize_field_tick_levels(json::ObjectWriter& w, std::string_view key,
                                 const std::vector<render::TickLevel>& levels);

}  // namespace tvx::output
