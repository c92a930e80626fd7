// render_spec_to_svg: the render driver's scene written as SVG text. The one road of the SVG
// and PNG entry points: render_spec_to_png rasterises exactly that text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "render/driver.hpp"

namespace tvx::output {

struct SvgRender {
  layout::LayoutResult layout;  // its viewport is the canvas size
  std::string svg;
  std::vector<render::RenderWarning> warnings;  // preparation, layout, scene building
};

Result<SvgRender, render::RenderError> render_spec_to_svg(const spec::ChartSpec& chart, const arrow::RecordBatch& batch,
                                                          const render::RenderRequest& request);

struct PngRender {
  std::vector<std::uint8_t> png;
  std::vector<render::RenderWarning> warnings;  // as render_spec_to_svg collects them
};

// The chart's SVG rasterised at the canvas size times the config's scale (each side rounded
// to the nearest pixel). A rasteriser failure is PngRasterizationFailed.
Result<PngRender, render::RenderError> render_spec_to_png(const spec::ChartSpec& chart, const arrow::RecordBatch& batch,
                                                          const render::RenderRequest& request);

}  // namespace tvx::output
