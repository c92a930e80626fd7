// The render driver: viewport check, canvas size, preparation with the chart configuration
// laid over it, layout with the built-in font, and the scene. The output writers take the
// scene from here (render_spec_to_svg in output/svg_render.hpp; the PNG and interactive
// entry points reuse the same road).
#pragma once
#include <optional>
#include <vector>

#include "arrow/array.hpp"
#include "layout/layout_result.hpp"
#include "layout/theme.hpp"
#include "render/error.hpp"
#include "render/prepare.hpp"
#include "render/scene.hpp"
#include "spec/chart.hpp"
#include "spec/chart_config.hpp"

namespace tvx::render {

// The render call's `config` dict.
struct RenderConfig {
  std::optional<double> width;   // canvas width, replacing the viewport's
  std::optional<double> height;  // canvas height, replacing the viewport's
  double scale = 2.0;            // pixel ratio of PNG output
  bool embed_fonts = true;
  std::optional<Color> background;
};

struct PreparedChart {
  RenderInputs inputs;               // with the chart configuration laid over the axis inputs
  layout::ThemeInputs theme;         // the effective theme
  layout::LayoutResult layout;       // for the canvas
  std::vector<RenderWarning> warnings;  // preparation, then layout
};

// Preparation, configuration overlay and layout for an already settled canvas size.
RenderResult<PreparedChart> prepare_and_layout(const spec::ChartSpec& chart, const arrow::RecordBatch& batch,
                                               const layout::ThemeInputs& theme, const spec::ChartConfig& config,
                                               double width, double height);

struct SceneRender {
  layout::LayoutResult layout;          // its viewport is the canvas size
  Scene scene;
  std::vector<RenderWarning> warnings;  // preparation, layout, then scene building
};

// Viewport check, canvas size (the config's width/height over the viewport), preparation and
// layout, scene building.
RenderResult<SceneRender> render_spec_to_scene(const spec::ChartSpec& chart, const arrow::RecordBatch& batch,
                                               const layout::ThemeInputs& theme, const RenderConfig& config,
                                               const spec::ChartConfig& chart_config, double viewport_width,
                                               double viewport_height);

}  // namespace tvx::render
