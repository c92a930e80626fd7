// Position adjustment dispatch. Stacking, dodging and jittering are not built yet: their arms
// leave the rows where they are, which is what an adjustment that does not apply does.
#include "render/position.hpp"

#include <cstring>

namespace tvx::render {

Result<arrow::RecordBatch, RenderError> apply_position_adjust(const arrow::RecordBatch& batch,
                                                              const std::optional<spec::PositionAdjust>& position,
                                                              const ResolvedScales& scales,
                                                              const spec::Encoding& encoding, bool flip) {
  (void)position;
  (void)scales;
  (void)encoding;
  (void)flip;
  return batch;
}

arrow::RecordBatch stack_for_scale_domain(const spec::ChartSpec& chart, std::string_view y_field,
                                          const arrow::RecordBatch& batch) {
  (void)chart;
  (void)y_field;
  return batch;
}

namespace {

std::vector<double> offsets_of(const arrow::RecordBatch& batch, std::string_view name) {
  const auto n = static_cast<std::size_t>(batch.num_rows);
  auto col = batch.column_by_name(name);
  if (!col || col->type.id != arrow::TypeId::Float64) return std::vector<double>(n, 0.0);
  std::vector<double> out(static_cast<std::size_t>(col->length));
  if (!out.empty())
    std::memcpy(out.data(), col->buffers[1].data + col->offset * 8, out.size() * sizeof(double));
  return out;
}

}  // namespace

std::pair<std::vector<double>, std::vector<double>> read_position_offsets(const arrow::RecordBatch& batch) {
  return {offsets_of(batch, POS_X_OFFSET_COLUMN), offsets_of(batch, POS_Y_OFFSET_COLUMN)};
}

}  // namespace tvx::render
