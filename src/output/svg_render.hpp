// render_spec_to_svg: the render driver's scene written as SVG text. The one road of the SVG
// and PNG entry points.
#pragma once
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
                                                          const layout::ThemeInputs& theme,
                                                          const render::RenderConfig& config,
                                                          const spec::ChartConfig& chart_config, double viewport_width,
                                                          double viewport_height);

}  // namespace tvx::output
