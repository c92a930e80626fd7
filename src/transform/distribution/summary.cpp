// Summary: the mean of a column per group with an error interval (percentile bootstrap of
// the mean, standard error or standard deviation).
#include <cmath>

#include "numeric/stats.hpp"
#include "numeric/sum.hpp"
#include "transform/distribution/distribution.hpp"
#include "transform/distribution/distribution_util.hpp"
#include "transform/numeric_util.hpp"

namespace tvx::transform {

BatchResult stat_summary(const spec::SummarySpec& spec, const arrow::RecordBatch& batch) {
  using arrow::TypeId;
  using Fn = spec::SummaryErrorFn;
  const auto vi = batch.schema->find(spec.field);
  if (!vi) return err("stat_summary: " + fill_message("column '{}' not found", {spec.field}));
  if (!reads_as_numbers(batch.schema->fields[*vi].type))
    return err("stat_summary: " + fill_message("column '{}' must hold numbers, dates or times", {spec.field}));
  TVX_TRY_ASSIGN(const auto types, check_groupby_columns(*batch.schema, spec.groupby, "stat_summary"));
  if (batch.num_rows == 0) return err(std::string("stat_summary: empty input batch"));
  const arrow::ArrayRef numbers = numbers_column(batch.columns[*vi]);
  const arrow::ArrayData& col = *numbers;
  if (col.type.id != TypeId::Float64)
    return err("stat_summary: " + fill_message("expected Float64Array for column '{}'", {spec.field}));
  TVX_TRY_ASSIGN(RowGroups groups, group_rows(batch, spec.groupby, "stat_summary"));
  if (spec.error_fn == Fn::Ci)
    if (auto e = bootstrap_limit_error("stat_summary", spec.n_boot)) return err(std::move(*e));

  const auto key = ChaCha8::key_from_seed(spec.seed);
  const bool ci_ok = spec.ci > 0.0 && spec.ci < 1.0 && spec.n_boot > 0;
  const double h = (1.0 - spec.ci) * 0.5;
  // Each group's values; the bootstrap's draws (the resamples times the values of every group
  // it resamples) are bounded before any is drawn.
  RowsLeftOut left;  // rows left out: a mean at infinity (or of no value) says nothing of the others
  BootstrapGroups grouped = bootstrap_groups(col, groups, left);
  std::vector<std::vector<double>>& values = grouped.values;
  if (spec.error_fn == Fn::Ci && ci_ok)
    if (auto e = bootstrap_draws_error("stat_summary", spec.n_boot, grouped.resampled)) return err(std::move(*e));
  std::vector<double> mean, lower, upper;
  for (std::vector<double>& x : values) {
    const double nan = std::nan("");
    double m = nan, lo = nan, hi = nan;
    const size_t n = x.size();
    if (n > 0) {
      // The mean from a compensated sum, which keeps the digits of values far from 0.
      numeric::CompensatedSum sum;
      for (double v : x) sum.add(v);
      const double dn = static_cast<double>(n);
      m = sum.value() / dn;
      if (n > 1) {
        if (spec.error_fn == Fn::Ci) {
          if (ci_ok) std::tie(lo, hi) = bootstrap_mean_interval(x, spec.n_boot, key, h, 1.0 - h);
        } else {
          const double ss = numeric::squares_about_mean(x, m);
          const double e = spec.error_fn == Fn::Stdev ? std::sqrt(ss / (dn - 1.0)) : std::sqrt((ss / (dn - 1.0)) / dn);
          lo = m - e;
          hi = m + e;
        }
      }
    }
    mean.push_back(m);
    lower.push_back(lo);
    upper.push_back(hi);
    std::vector<double>().swap(x);
  }

  std::vector<arrow::Field> fields;
  TVX_TRY_ASSIGN(std::vector<arrow::ArrayRef> cols, group_key_columns(groups.keys, spec.groupby, types, groups.dictionaries, fields));
  for (const char* name : {"mean", "lower", "upper"}) fields.push_back(arrow::field(name, f64_type(), true));
  cols.push_back(f64_column(mean));
  cols.push_back(f64_column(lower));
  cols.push_back(f64_column(upper));
  TVX_TRY_ASSIGN(arrow::RecordBatch out,
                 assemble_batch(std::move(fields), std::move(cols), static_cast<int64_t>(mean.size()), "stat_summary"));
  return with_rows_left_out(std::move(out), "stat_summary", left, "'" + spec.field + "'");
}

}  // namespace tvx::transform
