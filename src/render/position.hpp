// Position adjustments of a layer's rows (stack, dodge, jitter) and the helper columns they
// leave for the mark builders.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arrow/array.hpp"
#include "base/result.hpp"
#include "render/error.hpp"
#include "render/scale_resolve/resolved.hpp"
#include "spec/chart.hpp"

namespace tvx::render {

inline constexpr std::string_view STACK_BASE_COLUMN = "__stack_y_base__";
// Where a stacked row's value would start were it of the other sign: the running sum of the
// other sign's values before it in its category. Written only when a series of the stack holds
// values of both signs (stacked from zero), for the areas that draw such a series in two parts.
inline constexpr std::string_view STACK_OTHER_BASE_COLUMN = "__stack_other_base__";
// The rows of a normalised stack that are no share of their category's total (a negative or
// missing value): 1 where a row was left out of the stack for that, else 0. Written only when
// there is such a row.
inline constexpr std::string_view STACK_NO_SHARE_COLUMN = "__stack_no_share__";
inline constexpr std::string_view POS_X_OFFSET_COLUMN = "__pos_x_offset__";
inline constexpr std::string_view POS_Y_OFFSET_COLUMN = "__pos_y_offset__";
inline constexpr std::string_view VIOLIN_X_COLUMN = "violin_x";

// The batch the layer's marks read: the layer's adjustment applied (or the value channel's
// stack text when it has none). Unchanged when nothing applies. Failures are Context errors
// named "Stack", "Dodge" or "Jitter". Stacks and dodges take their series in the order of the
// colour legend of `scales` (stack_positions). `all_rows`, when given, holds the layer's rows
// across every facet panel (`batch` being one panel's): every panel then gives each series the
// place it has in the chart, and a dodge over a continuous axis shares the room the chart's
// positions leave.
Result<arrow::RecordBatch, RenderError> apply_position_adjust(const arrow::RecordBatch& batch,
                                                              const std::optional<spec::PositionAdjust>& position,
                                                              const ResolvedScales& scales,
                                                              const spec::Encoding& encoding, bool flip,
                                                              const arrow::RecordBatch* all_rows = nullptr,
                                                              bool areas = false);

// Stacking along the value channel (y, or x as stack_value_on_x says) per category (the other),
// series by `by` (else the colour field): the value column holds each segment's end (or its
// middle under `mid`), "__stack_y_base__" its start, and "__stack_other_base__" (a series with
// values of both signs stacked from zero) the start the row would have on the other side of
// zero. The series stack in the order of the legend of `colour` when it shows their field, else
// in their category order (rows without a value last), over `all_rows` when given (the rows of
// every facet panel, `batch` being one panel's), so that every panel stacks them alike.
// A stack of areas (`areas`) first imputes each category a series of the batch lacks with a
// row of value 0, among that series' rows by its place along the categories: each band then
// lies on those below it at every category, and none is drawn across another's. A row of the
// batch without a value (null or NaN alike) is stacked as none: its end is NaN and it moves no
// other. A normalised stack piles each row's share of its category's total: a negative or missing
// value is none (STACK_NO_SHARE_COLUMN marks those rows).
Result<arrow::RecordBatch, RenderError> stack_positions(const arrow::RecordBatch& batch,
                                                        const std::optional<std::string>& by,
                                                        spec::StackOffset offset, spec::StackAnchor anchor,
                                                        const spec::Encoding& encoding, bool flip,
                                                        const ResolvedColorScale* colour = nullptr,
                                                        const arrow::RecordBatch* all_rows = nullptr,
                                                        bool areas = false);

// Whether a stack runs along x: when x holds numbers and y does not (bars laid horizontally,
// by their channels or by the flip exchange), and under a flip coordinate system when both
// or neither do. Its categories lie along the other axis.
bool stack_value_on_x(const arrow::RecordBatch& batch, const spec::Encoding& encoding, bool flip);

// The stacking a layer's rows get: its adjustment when that is a stack; without an
// adjustment, the stack text ("zero", "normalize", "center") of the value channel, the axis
// the rows of `batch` stack along (stack_value_on_x); else none.
std::optional<spec::position::Stack> effective_stack(const std::optional<spec::PositionAdjust>& position,
                                                     const spec::Encoding& encoding, bool flip,
                                                     const arrow::RecordBatch& batch);

// The batch on which the domain of the value field `field` (y, or x under a flip
// coordinate system) is computed: stacked when a layer drawing from `batch` stacks that
// field. `chart` is the description handed to scale resolution, whose layers carry their
// prepared channels (completed from the chart's, exchanged under flip) and effective
// adjustments; layers with a data source draw other rows and are passed over.
Result<arrow::RecordBatch, RenderError> stack_for_scale_domain(const spec::ChartSpec& chart, std::string_view field,
                                                               const arrow::RecordBatch& batch);

// Dodge slot offset of group g of n, for slot width w and padding p (fraction of w).
double dodge_offset(std::size_t g, std::size_t n, double w, double padding);

// The number of groups a dodge sets side by side over `rows` (by its `by` column, else the
// colour field; rows without a value one group): the slots of a band.
std::size_t dodge_group_count(const arrow::RecordBatch& rows, const spec::position::Dodge& d,
                              const spec::Encoding& encoding);

// The jitter displacement pair (dx, dy) of one row key, for displacement width w.
std::pair<double, double> jitter_displacement(std::uint64_t key, double w);

// A violin outline's half-widths ("violin_x") are in category units; its transform turned them
// into pixel offsets along x from the chart width, before the plot was laid out. On a band axis
// the offsets are made again from the band itself, so that each outline stays within its band,
// and lie across it: along x on a band x axis, along y on a band y axis beside a continuous x
// (a violin turned, by a flip or by its encodings exchanged). Unchanged for other batches and
// axes.
Result<arrow::RecordBatch, RenderError> violin_offsets_in_bands(const arrow::RecordBatch& batch,
                                                                const ResolvedScales& scales);

// A swarm's rows (a batch with "swarm_x" and "swarm_y") within the bands of their categories:
// its transform laid the points out in pixels before the plot was, from the chart's size. On a
// band axis beside a continuous one its displacements lie across the band (moved to that axis's
// offsets when the swarm was laid along the other: a swarm turned by a flip), and a swarm
// wider than its band is drawn smaller: the displacements and the points' radius `radius`
// scaled by one factor, `shrink`, so that every swarm of the layer (its rows in every facet
// panel, `all_rows`, when given) keeps within its band and its points keep apart as they were
// laid out. Unchanged (`shrink` 1) for other batches and axes.
struct SwarmFit {
  arrow::RecordBatch batch;
  double shrink = 1;
};
Result<SwarmFit, RenderError> swarm_within_bands(const arrow::RecordBatch& batch, const arrow::RecordBatch* all_rows,
                                                 const ResolvedScales& scales, double radius);

// Per-row pixel offsets from "__pos_x_offset__" and "__pos_y_offset__" (Float64 columns);
// zeros where a column is absent or of another type.
std::pair<std::vector<double>, std::vector<double>> read_position_offsets(const arrow::RecordBatch& batch);
// The same with an absent column (or one of another type) left empty instead of a column of
// zeros, for callers that read offset_at.
std::pair<std::vector<double>, std::vector<double>> read_present_position_offsets(const arrow::RecordBatch& batch);
inline double offset_at(const std::vector<double>& offsets, std::size_t i) { return offsets.empty() ? 0.0 : offsets[i]; }

}  // namespace tvx::render
