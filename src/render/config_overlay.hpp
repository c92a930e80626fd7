// The chart configuration laid over the prepared inputs and the theme before layout: axis
// sections fill what the chart left unset, explicit ticks become texts and fractions, the
// colour section overrides the colour scale, and theme values are replaced.
#pragma once
#include <optional>
#include <string>

#include "layout/layout_engine.hpp"
#include "layout/theme.hpp"
#include "layout/text_metrics.hpp"
#include "render/prepare.hpp"
#include "spec/chart_config.hpp"

namespace tvx::render {

// A: fields of the axis input still unset take the section's values (its label format the axis
// input took when it was made: prepare_axis_inputs).
void apply_axis_config(layout::AxisLayoutInput& in, const spec::AxisConfigSpec& section);
// B: explicit tick values (or a label format) rewrite the tick label texts: on an axis of the
// time scale `scale` as times.
void format_explicit_ticks(layout::AxisLayoutInput& in, const ResolvedScale& scale);
// C: explicit tick values placed through the axis's scale as tick fractions.
void explicit_ticks_to_fractions(layout::AxisLayoutInput& in, const ResolvedScale& scale);
// D: the colour section's palette, domain and gradient on the resolved colour scale.
void apply_color_scale_overrides(ResolvedColorScale& scale, const spec::ColorConfigSpec& section);
// A to D on the prepared inputs, x then y; the legend inputs are then derived again from the
// overridden colour scale, so legends and colour bars show what the marks use.
void overlay_chart_config(RenderInputs& inputs, const spec::ChartSpec& chart, const spec::ChartConfig& config);
// E: a copy of the theme with the configuration's legend, title, padding, axis and grid
// settings laid over it.
layout::ThemeInputs effective_theme(const layout::ThemeInputs& theme, const spec::ChartConfig& config);
// F: the band right of each plot for a secondary y axis (AxesLayoutInput::right_band): its
// widest label over the chart's rows and over each facet panel's, the tick and a gap, and its
// title.
void reserve_secondary_axis(RenderInputs& inputs, const layout::ThemeInputs& theme, const spec::ChartConfig& config,
                            const layout::TextMetrics& metrics);

// G: the legend request handed to layout.
struct LegendRequest {
  std::optional<std::string> title;
  layout::LegendOptions options;
};
LegendRequest legend_request(const LegendInputs& legend, const spec::ChartConfig& config);

}  // namespace tvx::render
