// Column and batch building shared by the relational kernels.
#include <cstring>

#include "transform/buffer_pool.hpp"
#include "transform/relational.hpp"

namespace tvx::transform {

// Turns computed values into Arrow columns and assembles columns into batches. float64_column
// copies its values into an acquired buffer, while append_columns puts new columns after those of
// an input batch and passes the result to build_batch, which makes the schema and prefixes errors
// with the kernel name.
arrow::ArrayRef float64_column(std::span<const double> values) {
  auto mem = acquire_buffer(values.size() * sizeof(double));
  // An empty span may have a null data pointer, which memcpy must not be given.
  if (!values.empty()) std::memcpy(mem.get(), values.data(), values.size() * sizeof(double));
  auto d = std::make_shared<arrow::ArrayData>();
  d->type = arrow::make_type(arrow::TypeId::Float64);
  d->length = static_cast<int64_t>(values.size());
  // The empty first buffer is the validity slot: no value is null.
  d->buffers = {arrow::Buffer{}, as_arrow_buffer(mem)};
  return d;
}

BatchResult build_batch(std::string_view kernel, std::vector<arrow::Field> fields,
                        std::vector<arrow::ArrayRef> columns, int64_t num_rows) {
  auto schema = std::make_shared<arrow::Schema>();
  schema->fields = std::move(fields);
  auto out = arrow::make_batch(std::move(schema), std::move(columns), num_rows);
  if (!out.ok()) return err(std::string(kernel) + ": " + out.error());
  return std::move(out).value();
}

BatchResult append_columns(std::string_view kernel, const arrow::RecordBatch& batch,
                           std::vector<arrow::Field> fields, std::vector<arrow::ArrayRef> columns) {
  // Copies the lists, not the column data.
  std::vector<arrow::Field> all = batch.schema->fields;
  std::vector<arrow::ArrayRef> cols = batch.columns;
  for (auto& f : fields) all.push_back(std::move(f));
  for (auto& c : columns) cols.push_back(std::move(c));
  return build_batch(kernel, std::move(all), std::move(cols), batch.num_rows);
}

}  // namespace tvx::transform
