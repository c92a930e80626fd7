// Position adjustments of a layer's rows (stack, dodge, jitter) and the helper columns they
// leave for the mark builders.
#pragma once
#include <optional>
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
inline constexpr std::string_view POS_X_OFFSET_COLUMN = "__pos_x_offset__";
inline constexpr std::string_view POS_Y_OFFSET_COLUMN = "__pos_y_offset__";

// The batch the layer's marks read: the layer's adjustment applied (or the value channel's
// stack text when it has none). Unchanged when nothing applies.
Result<arrow::RecordBatch, RenderError> apply_position_adjust(const arrow::RecordBatch& batch,
                                                              const std::optional<spec::PositionAdjust>& position,
                                                              const ResolvedScales& scales,
                                                              const spec::Encoding& encoding, bool flip);

// The batch on which the y domain of `y_field` is computed: stacked when a layer stacks it.
arrow::RecordBatch stack_for_scale_domain(const spec::ChartSpec& chart, std::string_view y_field,
                                          const arrow::RecordBatch& batch);

// Per-row pixel offsets from "__pos_x_offset__" and "__pos_y_offset__" (Float64 columns);
// zeros where a column is absent or of another type.
std::pair<std::vector<double>, std::vector<double>> read_position_offsets(const arrow::RecordBatch& batch);

}  // namespace tvx::render
