/*
 * Turns a request made of plain strings and numbers into the layout engine's typed inputs and runs
 * one layout. compute_layout_result checks the legend side, then the viewport, and only after both
 * builds the axes, facet groups and legend entries for layout_chart. compute_layout_json runs the
 * same path and writes the result as text. A failure on the way comes back as error text in the
 * Result.
 */
#include "layout/compute_layout.hpp"

#include "json/read.hpp"

namespace tvx::layout {

Result<LegendOrient> parse_compute_layout_orient(const std::string& text) {
  if (text == "right") return LegendOrient::Right;
  if (text == "left") return LegendOrient::Left;
  if (text == "top") return LegendOrient::Top;
  if (text == "bottom") return LegendOrient::Bottom;
  return err("legend_orient must be one of right|left|top|bottom; got '" + text + "'" +
             json::closest_word_note_in(text, "right left top bottom"));
}

Result<LayoutResult> compute_layout_result(const ComputeLayoutRequest& req) {
  ThemeInputs theme;
  TVX_TRY_ASSIGN(theme.legend_orient, parse_compute_layout_orient(req.legend_orient));
  // Tested after the orient, so a request wrong in both reports the orient.
  if (!canvas_side_ok(req.width) || !canvas_side_ok(req.height))
    return err(LayoutError{InvalidViewport{req.width, req.height}}.text());
  AxesLayoutInput axes;
  axes.x.tick_labels = req.x_tick_labels;
  axes.x.title = req.x_title;
  axes.x.label_angle = req.label_angle;
  axes.x.orient = AxisOrient::Bottom;
  axes.y.tick_labels = req.y_tick_labels;
  axes.y.title = req.y_title;
  axes.y.orient = AxisOrient::Left;
  std::vector<FacetGroup> groups;
  groups.reserve(req.facet_groups.size());
  for (const auto& [field, value, n_rows] : req.facet_groups)
    groups.push_back(FacetGroup{field, value, std::nullopt, std::nullopt, n_rows});
  std::vector<LegendEntryInput> entries;
  entries.reserve(req.legend_entries.size());
  for (const auto& [label, kind] : req.legend_entries) {
    // Unlike the orient, an unknown kind is no error: whatever is neither "square" nor "line"
    // becomes a circle.
    SymbolKind k = kind == "square" ? SymbolKind::Square
                   : kind == "line" ? SymbolKind::Line
                                    : SymbolKind::Circle;
    entries.push_back(LegendEntryInput{label, k, std::nullopt, std::nullopt, std::nullopt});
  }
  HeuristicMetrics heuristic{0.6};
  // groups is moved from here, so it must not be read after this call.
  auto r = layout_chart(req.chart, theme, axes, facet_groups_of(std::move(groups)), entries, req.width, req.height,
                        std::nullopt, std::nullopt, heuristic.metrics(), LegendOptions{}, {});
  if (!r.ok()) return err(r.error().text());
  return std::move(r).value();
}

Result<std::string> compute_layout_json(const ComputeLayoutRequest& req) {
  TVX_TRY_ASSIGN(LayoutResult r, compute_layout_result(req));
  return layout_result_to_json(r);
}

}  // namespace tvx::layout
