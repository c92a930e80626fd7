// The render driver: preparation with the chart configuration laid over it, layout with the
// built-in font, and the scene, for a request checked at the entry (render/request.hpp). The
// output writers take the scene from here (render_spec_to_svg in output/svg_render.hpp; the
// PNG and interactive entry points reuse the same road).
#pragma once
#include <optional>
#include <vector>

#include "arrow/array.hpp"
#include "layout/layout_result.hpp"
#include "layout/theme.hpp"
#include "render/error.hpp"
#include "render/prepare.hpp"
#include "render/request.hpp"
#include "render/scene.hpp"
#include "spec/chart.hpp"

namespace tvx::render {

struct PreparedChart {
  RenderInputs inputs;               // with the chart configuration laid over the axis inputs
  layout::ThemeInputs theme;         // the request's effective theme, with room for a secondary y axis
  layout::LayoutResult layout;       // for the request's canvas (its warnings moved to `warnings`)
  std::vector<RenderWarning> warnings;  // preparation, then layout
  // A faceted chart whose transforms leave no row has no panel: it is laid out and drawn as
  // this, the same chart without its facet (one plot with its axes, as an unfaceted chart
  // without rows is); none otherwise.
  std::optional<spec::ChartSpec> unfaceted;
  // The chart that is laid out and drawn: `chart` (the one prepared) or its unfaceted form.
  const spec::ChartSpec& drawn(const spec::ChartSpec& chart) const { return unfaceted ? *unfaceted : chart; }
};

// Preparation, configuration overlay and layout on the request's canvas.
RenderResult<PreparedChart> prepare_and_layout(const spec::ChartSpec& chart, const arrow::RecordBatch& batch,
                                               const RenderRequest& request);

struct SceneRender {
  layout::LayoutResult layout;          // its viewport is the canvas size (its warnings are in `warnings`)
  Scene scene;
  std::vector<RenderWarning> warnings;  // preparation, layout, then scene building
};

// Preparation and layout, then scene building.
RenderResult<SceneRender> render_spec_to_scene(const spec::ChartSpec& chart, const arrow::RecordBatch& batch,
                                               const RenderRequest& request);

}  // namespace tvx::render
