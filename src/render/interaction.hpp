// What the scene carries for an interactive viewer: zoom tick levels per panel, parameter
// bindings; and parameter-driven scale domains, applied before scales are resolved.
#pragma once
#include <cstdint>
#include <vector>

#include "render/scale_resolve/resolved.hpp"
#include "render/scene.hpp"
#include "spec/chart.hpp"

namespace tvx::render {

// A chart parameter of kind variable whose value is a list of two or more numbers becomes the
// domain of every continuous x, y, color, size or opacity scale that names it (domainParam).
void resolve_domain_params(spec::ChartSpec& chart);

// Labelled ticks of the panel's x and y scales for 4, 8, 16 and 32 ticks.
PanelTickLevels build_panel_tick_levels(std::uint64_t panel_index, const ResolvedScale& x, const ResolvedScale& y);

// Domain bindings per bound channel of `encoding` (the channels the scales were resolved from,
// named as the chart wrote them) and panel, filter bindings per bound filter of the chart and
// panel, then legend bindings.
std::vector<ParamBinding> build_param_bindings(const spec::Encoding& encoding, const spec::ChartSpec& chart,
                                               std::size_t panel_count);

}  // namespace tvx::render
