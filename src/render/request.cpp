/*
 * Checks the caller's viewport and the configured canvas, then gathers theme and configuration
 * into one request. A failed check returns before anything is moved or the theme is merged, so a
 * request is built to the end only when both canvas sides are in bounds.
 */
#include "render/request.hpp"

#include <utility>

#include "layout/layout_engine.hpp"
#include "render/config_overlay.hpp"

namespace tvx::render {

Result<RenderRequest, RenderError> make_render_request(layout::ThemeInputs theme, RenderConfig config,
                                                       spec::ChartConfig chart_config, double viewport_width,
                                                       double viewport_height) {
  if (!layout::canvas_side_ok(viewport_width) || !layout::canvas_side_ok(viewport_height))
    return err(RenderError{error_kind::InvalidViewport{viewport_width, viewport_height}});
  RenderRequest r;
  // Each side falls back separately: a viewport of 800 by 600 with a config width of 1000 gives a
  // 1000 by 600 canvas.
  r.width = config.width.value_or(viewport_width);
  r.height = config.height.value_or(viewport_height);
  if (!layout::canvas_side_ok(r.width) || !layout::canvas_side_ok(r.height))
    return err(RenderError{error_kind::LayoutFailed{
        layout::LayoutError{layout::InvalidViewport{r.width, r.height}}.text()}});
  // Both sides lie in (0, kCanvasSide]: whole pixels by truncation.
  r.plot_size = transform::PlotSize{static_cast<std::uint32_t>(r.width), static_cast<std::uint32_t>(r.height)};
  r.effective_theme = effective_theme(theme, chart_config);
  // The moves come last because the sides and the merged theme are read from these two arguments
  // above.
  r.config = std::move(config);
  r.chart_config = std::move(chart_config);
  return r;
}

}  // namespace tvx::render
