// The render request: what a render entry point was asked for, made and checked once at the
// entry (make_render_request) and read by every stage after it: preparation, layout, scene
// building and the writers trust its canvas and theme.
#pragma once
#include <optional>

#include "base/result.hpp"
#include "color/color.hpp"
#include "layout/theme.hpp"
#include "render/error.hpp"
#include "spec/chart_config.hpp"
#include "transform/pipeline.hpp"

namespace tvx::render {

// The render call's `config` dict.
struct RenderConfig {
  std::optional<double> width;   // canvas width, replacing the viewport's
  std::optional<double> height;  // canvas height, replacing the viewport's
  double scale = 2.0;            // pixel ratio of PNG output
  bool embed_fonts = true;
  std::optional<color::Color> background;
  json::UnreadKeys unread;  // keys of the dict that nothing reads ("config")
};

struct RenderRequest {
  // The caller's theme with the chart configuration laid over it: preparation resolves the
  // colour scale with its schemes, and layout and scene building read the rest.
  layout::ThemeInputs effective_theme;
  RenderConfig config;
  spec::ChartConfig chart_config;
  double width = 0, height = 0;   // the canvas: the config's width and height over the viewport's
  transform::PlotSize plot_size;  // the canvas in whole pixels, for the transforms that work in them
};

// The viewport must be above 0 and at most limits::kCanvasSide on both sides (NaN and the
// infinities are not), else InvalidViewport with the two viewport values; nothing else is
// looked at first. The config's width and height replace the viewport's as the canvas; a
// configured side out of those bounds fails as the layout engine refuses a configured side
// not above 0 (LayoutFailed with the invalid-viewport text of the canvas).
Result<RenderRequest, RenderError> make_render_request(layout::ThemeInputs theme, RenderConfig config,
                                                       spec::ChartConfig chart_config, double viewport_width,
                                                       double viewport_height);

}  // namespace tvx::render
