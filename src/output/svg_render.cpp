#include "output/svg_render.hpp"

#include "output/svg_writer.hpp"

namespace tvx::output {

Result<SvgRender, render::RenderError> render_spec_to_svg(const spec::ChartSpec& chart, const arrow::RecordBatch& batch,
                                                          const layout::ThemeInputs& theme,
                                                          const render::RenderConfig& config,
                                                          const spec::ChartConfig& chart_config, double viewport_width,
                                                          double viewport_height) {
  TVX_TRY_ASSIGN(render::SceneRender r, render::render_spec_to_scene(chart, batch, theme, config, chart_config,
                                                                     viewport_width, viewport_height));
  SvgRender out;
  out.svg = write_svg_document(r.scene, config.embed_fonts);
  r.scene = render::Scene{};  // released before the caller copies the text
  out.layout = std::move(r.layout);
  out.warnings = std::move(r.warnings);
  return out;
}

}  // namespace tvx::output
