// The facts of a chart that the layout engine reads (facet request, title, fixed ratio),
// taken from the chart description. compute_layout and the render driver share it.
#pragma once
#include "layout/layout_engine.hpp"
#include "spec/chart.hpp"

namespace tvx::render {

layout::ChartLayoutFacts layout_chart_facts(const spec::ChartSpec& chart);

}  // namespace tvx::render
