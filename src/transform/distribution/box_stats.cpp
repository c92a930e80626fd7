// BoxStats: quartiles, median and whisker ends of a column per group.
#include <cmath>

#include "transform/distribution/distribution.hpp"
#include "transform/distribution/distribution_util.hpp"
#include "transform/numeric_util.hpp"
#include "transform/orderings.hpp"

namespace tvx::transform {

// The same interpolation rule as the error extent's quantile.
double box_stats_quantile(std::span<const double> values, double q) { return error_extent_quantile(values, q); }

// Each group gives one output row: its key columns, then five Float64 columns. The column checks
// come before the empty-batch check, so a wrong column name is reported even when there are no
// rows.
BatchResult stat_box_stats(const spec::BoxStatsSpec& spec, const arrow::RecordBatch& batch) {
  using arrow::TypeId;
  const auto vi = batch.schema->find(spec.field);
  if (!vi) return err("stat_box_stats: " + fill_message("column '{}' not found", {spec.field}));
  if (!reads_as_numbers(batch.schema->fields[*vi].type))
    return err("stat_box_stats: " + fill_message("column '{}' must hold numbers, dates or times", {spec.field}));
  TVX_TRY_ASSIGN(const auto types, check_groupby_columns(*batch.schema, spec.groupby, "stat_box_stats"));
  if (batch.num_rows == 0) return err(std::string("stat_box_stats: empty input batch"));
  // `numbers` owns the array that `col` refers to, so it has to stay in scope until the loop is
  // done.
  const arrow::ArrayRef numbers = numbers_column(batch.columns[*vi]);
  const arrow::ArrayData& col = *numbers;
  if (col.type.id != TypeId::Float64) return err(std::string("stat_box_stats: expected Float64Array for value column"));
  TVX_TRY_ASSIGN(RowGroups groups, group_rows(batch, spec.groupby, "stat_box_stats"));

  // Null when the whisker extent holds another alternative; the whiskers then stay at the least
  // and greatest finite values.
  const auto* iqr_rule = std::get_if<spec::WhiskerExtent::IqrMultiplier>(&spec.whisker_extent.v);
  std::vector<double> q1s, medians, q3s, lows, highs, v;
  RowsLeftOut left;  // rows left out: a box or a whisker at infinity (or of no value) has no place
  for (const auto& rows : groups.rows) {
    v = float64_finite_values(col, &rows, left);
    double q1, med, q3, lo, hi;
    if (v.empty()) {
      // A group without finite values keeps its row, with NaN in all five columns.
      q1 = med = q3 = lo = hi = std::nan("");
    } else if (v.size() == 1) {
      q1 = med = q3 = lo = hi = v[0];
    } else {
      // The sorted quantiles, front/back as extremes and both fence scans below rely on ascending
      // order.
      sort_f64_ascending(v);
      q1 = error_extent_quantile_sorted(v, 0.25);
      med = error_extent_quantile_sorted(v, 0.5);
      q3 = error_extent_quantile_sorted(v, 0.75);
      lo = v.front();
      hi = v.back();
      if (iqr_rule) {
        const double iqr = q3 - q1;
        // With values 1, 2, 3, 4, 100, q1 = 2, q3 = 4 and a multiplier of 1.5, the fences are -1
        // and 7, so the whiskers end at 1 and 4: at data values, not at the fences.
        const double lower_fence = q1 - iqr_rule->value * iqr;
        const double upper_fence = q3 + iqr_rule->value * iqr;
        for (double x : v) {
          // Negated so that a value on the fence counts as inside, and a NaN fence leaves the
          // whisker at the extreme.
          if (!(x < lower_fence)) {
            lo = x;
            break;
          }
        }
        for (auto it = v.rbegin(); it != v.rend(); ++it) {
          if (!(*it > upper_fence)) {
            hi = *it;
            break;
          }
        }
      }
    }
    q1s.push_back(q1);
    medians.push_back(med);
    q3s.push_back(q3);
    lows.push_back(lo);
    highs.push_back(hi);
  }

  std::vector<arrow::Field> fields;
  TVX_TRY_ASSIGN(std::vector<arrow::ArrayRef> cols, group_key_columns(groups.keys, spec.groupby, types, groups.dictionaries, fields));
  // These names must keep the order of the vectors below, as fields and columns pair up by
  // position.
  for (const char* name : {"q1", "median", "q3", "lower_whisker", "upper_whisker"})
    fields.push_back(arrow::field(name, f64_type(), true));
  for (const auto* c : {&q1s, &medians, &q3s, &lows, &highs}) cols.push_back(f64_column(*c));
  TVX_TRY_ASSIGN(arrow::RecordBatch out,
                 assemble_batch(std::move(fields), std::move(cols), static_cast<int64_t>(q1s.size()), "stat_box_stats"));
  return with_rows_left_out(std::move(out), "stat_box_stats", left, "'" + spec.field + "'");
}

}  // namespace tvx::transform
