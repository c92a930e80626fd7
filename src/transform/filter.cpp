// DataFilter: the rows for which a predicate is truthy, every column taken at the kept rows.
#include "arrow/compute.hpp"
#include "base/limits.hpp"
#include "base/panic.hpp"
#include "expr/expr.hpp"
#include "expr/expr_batch.hpp"
#include "json/value.hpp"
#include "transform/numeric_util.hpp"
#include "transform/pipeline.hpp"

namespace tvx::transform {

BatchResult data_filter(const spec::FilterSpec& spec, const arrow::RecordBatch& batch) {
  if (!batch.schema) panic("data_filter: record batch without schema");
  auto parsed = expr::parse_expr(spec.predicate);
  if (!parsed.ok())
    return err("data_filter: invalid predicate '" + json::echo_cut(spec.predicate) + "': " + parsed.error().display() + "; " +
               expr::kExprLanguage);
  // A column the expression names and the input lacks would read as null in every row.
  if (auto unknown = unknown_expression_field("predicate", spec.predicate, batch))
    return err(unknown_expression_field_message("data_filter", *unknown));
  if (batch.num_rows > limits::kFilterRows)
    return err("data_filter: batch of " + std::to_string(batch.num_rows) +
               " rows exceeds the 32-bit row index range");
  for (const arrow::ArrayRef& column : batch.columns)
    if (!column) panic("data_filter: record batch with a missing column");
  // The kept rows as a byte per row; the columns are compacted by it.
  const std::vector<uint8_t> keep = expr::evaluate_expr_truthy(parsed.value(), batch);
  auto out = arrow::filter_batch_rows(batch, keep, "take failed: ");
  if (!out.ok()) return err("data_filter: " + out.error());
  return std::move(out).value();
}

}  // namespace tvx::transform
