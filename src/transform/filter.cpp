// DataFilter: the rows for which a predicate is truthy, every column taken at the kept rows.
#include "arrow/compute.hpp"
#include "base/panic.hpp"
#include "transform/expr.hpp"
#include "transform/expr_batch.hpp"
#include "transform/numeric_util.hpp"
#include "transform/pipeline.hpp"

namespace tvx::transform {

BatchResult data_filter(const spec::FilterSpec& spec, const arrow::RecordBatch& batch) {
  if (!batch.schema) panic("data_filter: record batch without schema");
  auto parsed = parse_expr(spec.predicate);
  if (!parsed.ok()) return err("data_filter: invalid predicate: " + parsed.error().display());
  auto kept = evaluate_expr_filter_rows(parsed.value(), batch);
  if (!kept.ok()) return err("data_filter: " + kept.error());
  for (const arrow::ArrayRef& column : batch.columns)
    if (!column) panic("data_filter: record batch with a missing column");
  auto out = arrow::take_batch_rows(batch, kept.value(), "take failed: ");
  if (!out.ok()) return err("data_filter: " + out.error());
  return std::move(out).value();
}

}  // namespace tvx::transform
