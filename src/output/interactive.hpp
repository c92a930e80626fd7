// The interactive scene export: the finished scene as compact JSON text for a viewer outside
// this module, with the large mark groups of points and rectangles carried as flat float32
// instance records in a separate little-endian buffer (the record format: README.md).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arrow/array.hpp"
#include "layout/theme.hpp"
#include "render/driver.hpp"
#include "render/error.hpp"
#include "render/scene.hpp"
#include "spec/chart.hpp"
#include "spec/chart_config.hpp"

namespace tvx::output {

// Groups of at least this many nodes are packed (999 stay in the JSON).
inline constexpr std::size_t kPackThreshold = 1000;

struct InteractiveScene {
  std::string json;
  std::vector<std::uint8_t> buffer;  // packed records, empty when no group was packed
  std::vector<render::RenderWarning> warnings;  // those render_svg and render_png give
};

// Appends the four little-endian f32 values of a colour: red/255, green/255, blue/255 and
// alpha/255 × factor (divisions in f32, the factor rounded to f32 first); four zeros without
// a colour.
void push_rgba_f32(std::vector<std::uint8_t>& buffer, const std::optional<color::Color>& colour, double factor);

// The packing pass: every group of 1000 or more point marks (circles, or symbols of any shape:
// a symbol is one instance and its shape is recorded) or rectangles (bar, rect) whose lists
// pair with its marks becomes one record of the returned buffer; such a group loses its nodes
// and the lists the record carries, and its per-row lists (tooltips, links, descriptions) keep
// one entry per instance: rows drawn as no mark (a null position) are left out.
std::vector<std::uint8_t> pack_scene_instances(render::Scene& scene);

// The scene as the JSON document of the export (after packing).
std::string write_scene_json(const render::Scene& scene);

// Preparation, layout and scene of a checked request (with its warnings), then packing and
// the JSON text.
Result<InteractiveScene, render::RenderError> render_interactive_scene(
    const spec::ChartSpec& chart, const arrow::RecordBatch& batch, const render::RenderRequest& request);

}  // namespace tvx::output
