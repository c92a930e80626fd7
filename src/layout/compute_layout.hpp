// compute_layout's engine side: plain C++ arguments in, the layout JSON text out.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "layout/layout_engine.hpp"

namespace tvx::layout {

struct ComputeLayoutRequest {
  ChartLayoutFacts chart;  // from the ChartSpec (facet, title, fixed ratio) via one adapter
  double width = 0, height = 0;
  std::vector<std::string> x_tick_labels;
  std::vector<std::string> y_tick_labels;
  std::optional<std::string> x_title;
  std::optional<std::string> y_title;
  std::vector<std::tuple<std::string, std::string, std::uint64_t>> facet_groups;
  std::vector<std::pair<std::string, std::string>> legend_entries;  // (label, kind text)
  std::string legend_orient = "right";
  std::optional<double> label_angle;
};

// Parse "right" | "left" | "top" | "bottom" (exact), else the compute_layout message.
Result<LegendOrient> parse_compute_layout_orient(const std::string& text);

// Runs the engine with HeuristicMetrics (0.6 em) and the default theme with only
// legend_orient replaced; returns the LayoutResult (or the error text). A viewport side that
// is not canvas_side_ok fails with the engine's invalid-viewport text.
Result<LayoutResult> compute_layout_result(const ComputeLayoutRequest& req);

// As compute_layout_result, written as the compact layout JSON text.
Result<std::string> compute_layout_json(const ComputeLayoutRequest& req);

}  // namespace tvx::layout
