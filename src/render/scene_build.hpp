// Scene building: the prepared and laid-out chart becomes one Scene — title, one panel per
// laid-out facet panel (strips, grid, axes, one mark group per layer), legends and the
// interaction record.
#pragma once
#include <optional>
#include <vector>

#include "layout/layout_result.hpp"
#include "layout/text_metrics.hpp"
#include "layout/theme.hpp"
#include "render/error.hpp"
#include "render/prepare.hpp"
#include "render/scene.hpp"
#include "spec/chart.hpp"
#include "spec/chart_config.hpp"

namespace tvx::render {

RenderResult<Scene> build_scene(const spec::ChartSpec& chart, const RenderInputs& inputs,
                                const layout::LayoutResult& layout, const layout::ThemeInputs& theme,
                                std::optional<Color> background, std::vector<RenderWarning>& warnings,
                                const spec::ChartConfig& config);

// ---- the pieces, exposed for tests
// The layer's batch for one panel: the panel batch itself, or its named output filtered by
// the panel's facet keys.
RenderResult<arrow::RecordBatch> layer_panel_batch(const PreparedLayer& layer, const arrow::RecordBatch& panel_batch,
                                                   const RenderInputs& inputs, const layout::PanelLayout& panel);

// Cartesian drawing mapped into the polar plane of the plot area (rects become wedges): the
// left edge up, angles growing clockwise (counter-clockwise when asked); a symbol's point moves,
// its shape and size stay.
void project_polar(SceneMarkGroup& group, const Rect& plot, bool counter_clockwise = false);

}  // namespace tvx::render
