#include "render/driver.hpp"

#include "layout/text_metrics.hpp"
#include "render/config_overlay.hpp"
#include "render/layout_facts.hpp"
#include "render/scene_build.hpp"

namespace tvx::render {

RenderResult<PreparedChart> prepare_and_layout(const spec::ChartSpec& chart, const arrow::RecordBatch& batch,
                                               const RenderRequest& request) {
  const spec::ChartConfig& config = request.chart_config;
  PreparedChart p;
  TVX_TRY_ASSIGN(p.inputs, prepare_render_inputs(chart, batch, request.effective_theme, request.plot_size));
  p.warnings = p.inputs.warnings;
  overlay_chart_config(p.inputs, chart, config);
  p.theme = request.effective_theme;
  const layout::FontMetrics fm{&layout::load_builtin_font()};
  if (!config.structural.empty())
    reserve_secondary_axis(p.inputs, p.theme, config, fm.metrics());
  LegendRequest legend = legend_request(p.inputs.legend, config);
  auto laid = layout::layout_chart(layout_chart_facts(chart), p.theme, p.inputs.axes, p.inputs.facet_groups,
                                   p.inputs.legend.entries, request.width, request.height, legend.title,
                                   p.inputs.legend.colorbar, fm.metrics(), legend.options,
                                   p.inputs.legend.aux_legends);
  if (!laid.ok()) return err(RenderError{error_kind::LayoutFailed{laid.error().text()}});
  p.layout = std::move(laid.value());
  for (const auto& w : p.layout.warnings) p.warnings.push_back(RenderWarning{warning_kind::Layout{w}});
  return p;
}

RenderResult<SceneRender> render_spec_to_scene(const spec::ChartSpec& chart, const arrow::RecordBatch& batch,
                                               const RenderRequest& request) {
  TVX_TRY_ASSIGN(PreparedChart p, prepare_and_layout(chart, batch, request));
  SceneRender out;
  out.warnings = std::move(p.warnings);
  TVX_TRY_ASSIGN(out.scene, build_scene(chart, p.inputs, p.layout, p.theme, request.config.background,
                                        out.warnings, request.chart_config));
  out.layout = std::move(p.layout);
  return out;
}

}  // namespace tvx::render
