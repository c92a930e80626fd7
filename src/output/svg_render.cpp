#include "output/svg_render.hpp"

#include <utility>

#include "output/direct_shapes.hpp"
#include "output/svg_writer.hpp"
#include "raster/rasterize.hpp"

namespace tvx::output {

Result<SvgRender, render::RenderError> render_spec_to_svg(const spec::ChartSpec& chart, const arrow::RecordBatch& batch,
                                                          const render::RenderRequest& request) {
  TVX_TRY_ASSIGN(render::SceneRender r, render::render_spec_to_scene(chart, batch, request));
  SvgRender out;
  out.svg = write_svg_document(r.scene, request.config.embed_fonts);
  r.scene = render::Scene{};  // released before the caller copies the text
  out.layout = std::move(r.layout);
  out.warnings = std::move(r.warnings);
  return out;
}

Result<PngRender, render::RenderError> render_spec_to_png(const spec::ChartSpec& chart, const arrow::RecordBatch& batch,
                                                          const render::RenderRequest& request) {
  TVX_TRY_ASSIGN(render::SceneRender r, render::render_spec_to_scene(chart, batch, request));
  auto failed = [](std::string detail) {
    return render::RenderError{render::error_kind::PngRasterizationFailed{std::move(detail)}};
  };
  const std::uint32_t width = raster::pixel_size(r.layout.viewport.w, request.config.scale);
  const std::uint32_t height = raster::pixel_size(r.layout.viewport.h, request.config.scale);
  // render_svg's text, read with the runs of circle and rect mark nodes handed over as values.
  // Without the embedded font: the reader skips its @font-face rule, so it draws nothing.
  auto doc = read_scene_document(std::move(r.scene), false);
  if (!doc.ok()) return err(failed("svg parse: " + doc.error()));
  auto png = raster::render_document_png(std::move(doc).value(), width, height, request.config.scale);
  if (!png.ok()) return err(failed(std::move(png).error().detail));
  PngRender out;
  out.png = std::move(png).value();
  out.warnings = std::move(r.warnings);
  return out;
}

}  // namespace tvx::output
