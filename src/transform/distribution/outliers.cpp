// Outliers: the rows whose value lies outside the Tukey fences of its group, every column
// kept, in input order.
#include <cmath>

#include "arrow/columns.hpp"
#include "arrow/compute.hpp"
#include "transform/distribution/distribution.hpp"
#include "transform/distribution/distribution_util.hpp"
#include "transform/numeric_util.hpp"
#include "transform/orderings.hpp"

namespace tvx::transform {

BatchResult stat_outliers(const spec::OutliersSpec& spec, const arrow::RecordBatch& batch) {
  using arrow::TypeId;
  if (batch.num_rows == 0) return batch;
  const arrow::Schema& schema = *batch.schema;
  const auto vi = schema.find(spec.field);
  if (!vi) return err("stat_outliers: " + fill_message("column '{}' not found", {spec.field}));
  if (!reads_as_numbers(schema.fields[*vi].type))
    return err("stat_outliers: " + fill_message("column '{}' must hold numbers, dates or times", {spec.field}));
  const arrow::ArrayRef numbers = numbers_column(batch.columns[*vi]);
  const arrow::ArrayData& col = *numbers;
  if (col.type.id != TypeId::Float64)
    return err("stat_outliers: " + fill_message("expected Float64Array for column '{}'", {spec.field}));
  // Groups as Aggregate forms them: every key type, a null value a key of its own.
  TVX_TRY_ASSIGN(const GroupIndex groups, index_groups(batch, spec.groupby, "stat_outliers"));
  const std::vector<std::vector<int64_t>> group_rows = group_row_lists(groups, batch.num_rows);

  std::vector<bool> keep(static_cast<size_t>(batch.num_rows), false);
  std::vector<double> values;
  for (const std::vector<int64_t>& rows : group_rows) {
    // The fences from the finite values; an infinite value lies beyond them, an outlier.
    RowsLeftOut left;
    values = float64_finite_values(col, &rows, left);
    if (values.size() < 2) continue;
    sort_f64_ascending(values);
    const double q1 = error_extent_quantile_sorted(values, 0.25), q3 = error_extent_quantile_sorted(values, 0.75);
    const double iqr = q3 - q1;
    const double lo = q1 - spec.extent * iqr, hi = q3 + spec.extent * iqr;
    if (std::isnan(lo) || std::isnan(hi)) continue;
    for (int64_t r : rows) {
      if (!col.is_valid(r)) continue;
      const double v = col.value<double>(r);
      if (v < lo || v > hi) keep[static_cast<size_t>(r)] = true;
    }
  }
  const arrow::ArrayRef mask = bool_column(keep);
  std::vector<arrow::ArrayRef> out;
  out.reserve(batch.columns.size());
  int64_t rows = 0;
  for (size_t r = 0; r < keep.size(); ++r) rows += keep[r];
  for (const auto& c : batch.columns) {
    auto f = arrow::filter(c, *mask);
    if (!f.ok()) return err("stat_outliers: filter failed: " + f.error());
    out.push_back(std::move(f).value());
  }
  auto b = arrow::make_batch(batch.schema, std::move(out), rows);
  if (!b.ok()) return err("stat_outliers: filter failed: " + b.error());
  return std::move(b).value();
}

}  // namespace tvx::transform
