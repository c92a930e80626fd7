// Batch building shared by the relational kernels.
#include "transform/relational/relational.hpp"

namespace tvx::transform {

// Copies the batch's field and column lists, moves the new entries on behind them in the order
// given, and hands both to assemble_batch with the input's row count and `kernel`.
BatchResult append_columns(std::string_view kernel, const arrow::RecordBatch& batch,
                           std::vector<arrow::Field> fields, std::vector<arrow::ArrayRef> columns) {
  std::vector<arrow::Field> all = batch.schema->fields;
  std::vector<arrow::ArrayRef> cols = batch.columns;
  for (auto& f : fields) all.push_back(std::move(f));
  for (auto& c : columns) cols.push_back(std::move(c));
  return assemble_batch(std::move(all), std::move(cols), batch.num_rows, kernel);
}

}  // namespace tvx::transform
