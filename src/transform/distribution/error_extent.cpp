// ErrorExtent: a centre and an error extent per group (bootstrap interval of the mean,
// standard error, standard deviation, or median with interquartile range).
#include <algorithm>
#include <cmath>

#include "numeric/stats.hpp"
#include "numeric/sum.hpp"
#include "transform/distribution/distribution.hpp"
#include "transform/distribution/distribution_util.hpp"
#include "transform/numeric_util.hpp"
#include "transform/orderings.hpp"

namespace tvx::transform {

double error_extent_quantile(std::span<const double> values, double q) {
  std::vector<double> a;
  a.reserve(values.size());
  for (double v : values)
    if (!std::isnan(v)) a.push_back(v);
  if (a.empty()) return std::nan("");
  sort_f64_ascending(a);
  return error_extent_quantile_sorted(a, q);
}

double error_extent_quantile_sorted(std::span<const double> sorted, double q) {
  const double h = q * static_cast<double>(sorted.size() - 1);
  const auto lo = static_cast<size_t>(std::floor(h));
  const auto hi = static_cast<size_t>(std::ceil(h));
  if (lo == hi) return sorted[lo];
  return sorted[lo] + (h - static_cast<double>(lo)) * (sorted[hi] - sorted[lo]);
}

BatchResult stat_error_extent(const spec::ErrorExtentSpec& spec, const arrow::RecordBatch& batch) {
  using arrow::TypeId;
  using Method = spec::ErrorExtentMethod;
  const auto vi = batch.schema->find(spec.field);
  if (!vi) return err("stat_error_extent: " + fill_message("column '{}' not found", {spec.field}));
  if (!reads_as_numbers(batch.schema->fields[*vi].type))
    return err("stat_error_extent: " + fill_message("column '{}' must hold numbers, dates or times", {spec.field}));
  TVX_TRY_ASSIGN(const auto types, check_groupby_columns(*batch.schema, spec.groupby, "stat_error_extent"));
  if (batch.num_rows == 0) return err(std::string("stat_error_extent: empty input batch"));
  const arrow::ArrayRef numbers = numbers_column(batch.columns[*vi]);
  const arrow::ArrayData& col = *numbers;
  if (col.type.id != TypeId::Float64)
    return err("stat_error_extent: " + fill_message("expected Float64Array for column '{}'", {spec.field}));
  TVX_TRY_ASSIGN(RowGroups groups, group_rows(batch, spec.groupby, "stat_error_extent"));
  if (spec.method == Method::Ci)
    if (auto e = bootstrap_limit_error("stat_error_extent", spec.n_boot)) return err(std::move(*e));

  const auto key = ChaCha8::key_from_seed(spec.seed);
  // Each group's values; the bootstrap's draws (the resamples times the values of every group
  // it resamples) are bounded before any is drawn.
  RowsLeftOut left;  // rows left out: a centre at infinity (or of no value) says nothing of the others
  BootstrapGroups grouped = bootstrap_groups(col, groups, left);
  std::vector<std::vector<double>>& values = grouped.values;
  if (spec.method == Method::Ci && spec.n_boot > 0)
    if (auto e = bootstrap_draws_error("stat_error_extent", spec.n_boot, grouped.resampled)) return err(std::move(*e));
  std::vector<double> centre, lower, upper;
  for (std::vector<double>& v : values) {
    const double nan = std::nan("");
    double c = nan, lo = nan, hi = nan;
    const size_t m = v.size();
    if (m > 0 && spec.method == Method::Iqr) {
      // The quartiles of one value are that value, as BoxStats gives them.
      sort_f64_ascending(v);
      c = error_extent_quantile_sorted(v, 0.5);
      lo = error_extent_quantile_sorted(v, 0.25);
      hi = error_extent_quantile_sorted(v, 0.75);
    } else if (m > 0) {
      // The mean from a compensated sum, which keeps the digits of values far from 0.
      numeric::CompensatedSum sum;
      for (double x : v) sum.add(x);
      const double dm = static_cast<double>(m);
      c = sum.value() / dm;
      if (m > 1) {
        if (spec.method == Method::Ci) {
          if (spec.n_boot > 0)
            std::tie(lo, hi) = bootstrap_mean_interval(v, spec.n_boot, key, 0.025000000000000022, 0.975);
        } else {
          const double ss = numeric::squares_about_mean(v, c);
          const double e = spec.method == Method::Stderr ? std::sqrt(ss / (dm - 1.0) / dm) : std::sqrt(ss / (dm - 1.0));
          lo = c - e;
          hi = c + e;
        }
      }
    }
    centre.push_back(c);
    lower.push_back(lo);
    upper.push_back(hi);
    std::vector<double>().swap(v);
  }

  std::vector<arrow::Field> fields;
  TVX_TRY_ASSIGN(std::vector<arrow::ArrayRef> cols, group_key_columns(groups.keys, spec.groupby, types, groups.dictionaries, fields));
  for (const char* name : {"mean", "lower", "upper"}) fields.push_back(arrow::field(name, f64_type(), true));
  cols.push_back(f64_column(centre));
  cols.push_back(f64_column(lower));
  cols.push_back(f64_column(upper));
  TVX_TRY_ASSIGN(arrow::RecordBatch out,
                 assemble_batch(std::move(fields), std::move(cols), static_cast<int64_t>(centre.size()), "stat_error_extent"));
  return with_rows_left_out(std::move(out), "stat_error_extent", left, "'" + spec.field + "'");
}

}  // namespace tvx::transform
