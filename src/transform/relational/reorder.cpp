// Reorder: the rows gathered by an Int64 index column, read from the input or from a named
// output published earlier in the chain.
#include "arrow/compute.hpp"
#include "base/panic.hpp"
#include "json/number_text.hpp"
#include "transform/relational/relational.hpp"

namespace tvx::transform {

// Output row r is batch row index[r], so indices 2, 0, 0 give rows 2, 0 and 0: repeats and
// omissions are accepted. `source` decides only where the indices are read; the gathered columns
// are the batch's own. The indices are checked and copied into `rows` before the first take, and
// that one list serves every column kept, so the output rows stay aligned. A failed lookup, type
// or range check returns an error, while a batch without a schema panics.
BatchResult stat_reorder(const spec::ReorderSpec& spec, const arrow::RecordBatch& batch,
                         const TransformContext* context) {
  using arrow::TypeId;
  if (!batch.schema) panic("stat_reorder: record batch without schema");
  const arrow::RecordBatch* source = &batch;
  if (spec.from) {
    if (!context) return err("stat_reorder: from='" + *spec.from + "' set but no transform context available");
    const auto it = context->outputs.find(*spec.from);
    if (it == context->outputs.end()) {
      // Named outputs are held in name order, so the list is sorted.
      std::string names = "[";
      bool first = true;
      for (const auto& [name, out] : context->outputs) {
        if (!first) names += ", ";
        first = false;
        append_debug_str(names, name);
      }
      return err("stat_reorder: from='" + *spec.from + "' not found in named outputs; available: " + names + "]");
    }
    source = &it->second;
  }
  const auto pos = source->schema->find(spec.by);
  if (!pos) return err("stat_reorder: index column '" + spec.by + "' not found");
  const arrow::DataType& t = source->schema->fields[*pos].type;
  if (t.id != TypeId::Int64)
    return err("stat_reorder: '" + spec.by + "' must be Int64 (got " + arrow::type_text(t) + ")");
  const arrow::ArrayData& index = *source->columns[*pos];
  const int64_t n = batch.num_rows;
  // A named output can have a different row count from the batch, so the lengths are compared
  // here.
  if (spec.from && index.length != n)
    return err("stat_reorder: from='" + *spec.from + "' produced " + std::to_string(index.length) +
               " indices but batch has " + std::to_string(n) + " rows");
  std::vector<int64_t> rows(static_cast<size_t>(index.length));
  for (int64_t r = 0; r < index.length; ++r) {
    if (!index.is_valid(r))
      return err("stat_reorder: index column '" + spec.by + "' holds a null at row " + std::to_string(r));
    const int64_t v = index.value<int64_t>(r);
    // The limit is the batch's row count, since its rows are the ones taken: with n = 3, 0 to 2
    // pass and 3 fails.
    if (v < 0 || v >= n)
      return err("stat_reorder: index " + std::to_string(v) + " out of bounds (n=" + std::to_string(n) + ")");
    rows[static_cast<size_t>(r)] = v;
  }
  std::vector<arrow::Field> fields;
  std::vector<arrow::ArrayRef> columns;
  for (size_t c = 0; c < batch.schema->fields.size(); ++c) {
    // The match is by name in the batch's schema, even when the indices came from a named output.
    if (spec.drop_index && batch.schema->fields[c].name == spec.by) continue;
    auto taken = arrow::take(batch.columns[c], rows);
    if (!taken.ok()) return err("stat_reorder: take: " + taken.error());
    fields.push_back(batch.schema->fields[c]);
    columns.push_back(std::move(taken).value());
  }
  // The row count is passed separately, so it is known even if dropping the index leaves no
  // columns.
  return assemble_batch(std::move(fields), std::move(columns), index.length, "stat_reorder");
}

}  // namespace tvx::transform
