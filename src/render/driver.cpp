#include "render/driver.hpp"

#include "layout/text_metrics.hpp"
#include "render/config_overlay.hpp"
#include "render/layout_facts.hpp"
#include "render/scene_build.hpp"

namespace tvx::render {

namespace {

transform::PlotSize plot_size_of(double w, double h) {
  auto px = [](double v) -> std::uint32_t {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(v);
  };
  return transform::PlotSize{px(w), px(h)};
}

}  // namespace

RenderResult<PreparedChart> prepare_and_layout(const spec::ChartSpec& chart, const arrow::RecordBatch& batch,
                                               const layout::ThemeInputs& theme, const spec::ChartConfig& config,
                                               double width, double height) {
  PreparedChart p;
  TVX_TRY_ASSIGN(p.inputs, prepare_render_inputs(chart, batch, theme, plot_size_of(width, height)));
  p.warnings = p.inputs.warnings;
  overlay_chart_config(p.inputs, chart, config);
  p.theme = effective_theme(theme, config);
  const layout::FontMetrics fm{&layout::load_builtin_font()};
  if (!config.structural.empty())
    reserve_secondary_axis(p.theme, config, final_output_batch(p.inputs), fm.metrics());
  LegendRequest legend = legend_request(p.inputs.legend, config);
  auto laid = layout::layout_chart(layout_chart_facts(chart), p.theme, p.inputs.axes, p.inputs.facet_groups,
                                   p.inputs.legend.entries, width, height, legend.title, p.inputs.legend.colorbar,
                                   fm.metrics(), legend.options, p.inputs.legend.aux_legends);
  if (!laid.ok()) return err(RenderError{error_kind::LayoutFailed{laid.error().text()}});
  p.layout = std::move(laid.value());
  for (const auto& w : p.layout.warnings) p.warnings.push_back(RenderWarning{warning_kind::Layout{w}});
  return p;
}

RenderResult<SceneRender> render_spec_to_scene(const spec::ChartSpec& chart, const arrow::RecordBatch& batch,
                                               const layout::ThemeInputs& theme, const RenderConfig& config,
                                               const spec::ChartConfig& chart_config, double viewport_width,
                                               double viewport_height) {
  if (!(viewport_width > 0) || !(viewport_height > 0))
    return err(RenderError{error_kind::InvalidViewport{viewport_width, viewport_height}});
  double width = config.width.value_or(viewport_width);
  double height = config.height.value_or(viewport_height);
  TVX_TRY_ASSIGN(PreparedChart p, prepare_and_layout(chart, batch, theme, chart_config, width, height));
  SceneRender out;
  out.warnings = std::move(p.warnings);
  TVX_TRY_ASSIGN(out.scene, build_scene(chart, p.inputs, p.layout, p.theme, config.background, out.warnings,
                                        chart_config));
  out.layout = std::move(p.layout);
  return out;
}

}  // namespace tvx::render
