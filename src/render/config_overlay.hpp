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
// The colour section's domain of categories (one holding a text) with its range, as the request
// of a colour of categories whose channel `ch` (scale_encoding's) gives no scale of its own: an
// ordinal request without a type (spec::scale::Ordinal::untyped; the domain's values as their
// texts), which the colour draws as its own (the domain's categories first in the range's colours,
// the data's others after them in colours of their own); none without such a domain, or where the
// channel gives a scale.
std::optional<spec::ScaleSpec> colour_section_request(const std::optional<spec::ColorConfigSpec>& section,
                                                      const spec::EncodingSlot& ch);
// D: the colour section's palette, domain and gradient on the resolved colour scale: a domain's
// first and last numbers bound a colour of numbers (as a channel's own domain does), two colours
// or more make its ramp; a range colours a colour of categories, unless the section was its
// request (`drawn_as_request`: colour_section_request), which its resolution drew.
void apply_color_scale_overrides(ResolvedColorScale& scale, const spec::ColorConfigSpec& section,
                                 bool drawn_as_request = false);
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
