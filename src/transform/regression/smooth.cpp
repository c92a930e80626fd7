// Smooth: a smoothing curve (LOESS, straight line, polynomial, line in ln x or sqrt x) on an
// evenly spaced grid with its band, or the residuals at the observations; optionally per group
// of a Utf8 column, with optional pooling into x bins first.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "base/limits.hpp"
#include "json/number_text.hpp"
#include "transform/distribution/distribution_util.hpp"
#include "transform/numeric_util.hpp"
#include "transform/regression/regression.hpp"
#include "transform/regression/residuals.hpp"
#include "transform/regression/smooth_fit.hpp"
#include "transform/relational/aggregate_fn.hpp"

namespace tvx::transform {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

arrow::ArrayRef f64_array(const std::vector<double>& v) {
  arrow::PrimitiveBuilder<double> b(arrow::make_type(arrow::TypeId::Float64));
  b.reserve(static_cast<int64_t>(v.size()));
  for (double x : v) b.append(x);
  return b.finish();
}

BatchResult smooth_batch(std::vector<arrow::Field> fields, std::vector<arrow::ArrayRef> columns, int64_t rows) {
  auto schema = std::make_shared<arrow::Schema>();
  schema->fields = std::move(fields);
  auto batch = arrow::make_batch(std::move(schema), std::move(columns), rows);
  if (!batch.ok()) return err("stat_smooth: " + batch.error());
  return std::move(batch).value();
}

BatchResult smooth_fitted_batch(const std::vector<double>& x, const std::vector<double>& y,
                                const std::vector<double>& lower, const std::vector<double>& upper,
                                const std::optional<ResidualMetrics>& metrics) {
  const auto f64 = arrow::make_type(arrow::TypeId::Float64);
  std::vector<arrow::Field> fields;
  for (const char* name : {"x", "y", "ci_lower", "ci_upper"}) fields.push_back(arrow::field(name, f64, true));
  std::vector<arrow::ArrayRef> columns = {f64_array(x), f64_array(y), f64_array(lower), f64_array(upper)};
  if (metrics) append_metrics_columns(fields, columns, x, y, *metrics);
  return smooth_batch(std::move(fields), std::move(columns), static_cast<int64_t>(x.size()));
}

BatchResult smooth_residual_batch(const std::vector<double>& x, const std::vector<double>& residual,
                                  bool inject_zero_ref, const std::optional<ResidualMetrics>& metrics) {
  const auto f64 = arrow::make_type(arrow::TypeId::Float64);
  std::vector<arrow::Field> fields = {arrow::field("x", f64, true), arrow::field("residual", f64, true)};
  std::vector<arrow::ArrayRef> columns = {f64_array(x), f64_array(residual)};
  if (inject_zero_ref) append_zero_ref_column(fields, columns, x.size());
  if (metrics) append_metrics_columns(fields, columns, x, residual, *metrics);
  return smooth_batch(std::move(fields), std::move(columns), static_cast<int64_t>(x.size()));
}

// One fit point per non-empty x bin (ascending): the mean x of the bin and its y values
// reduced by the estimator. Points are grouped by sorting their bin numbers, so the number of
// bins costs nothing until a bin holds a point.
Observations pool_into_bins(const Observations& raw, uint64_t bins, spec::AggregateFn estimator) {
  Observations fit;
  if (raw.x.empty() || bins == 0) return fit;
  const auto [lo_it, hi_it] = std::minmax_element(raw.x.begin(), raw.x.end());
  const double lo = *lo_it, hi = *hi_it;
  if (lo == hi) {
    fit.x.push_back(lo);
    fit.y.push_back(aggregate_fn_apply(estimator, raw.y));
    return fit;
  }
  const double nb = static_cast<double>(bins);
  std::vector<std::pair<uint64_t, size_t>> keyed(raw.x.size());
  for (size_t i = 0; i < raw.x.size(); ++i) {
    const double t = std::floor(((raw.x[i] - lo) / (hi - lo)) * nb);
    uint64_t idx = 0;
    if (t >= nb) idx = bins - 1;
    else if (t > 0.0) idx = static_cast<uint64_t>(t);
    keyed[i] = {idx, i};
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<double> ys;
  for (size_t s = 0; s < keyed.size();) {
    size_t e = s;
    double sum = 0.0;
    ys.clear();
    while (e < keyed.size() && keyed[e].first == keyed[s].first) {
      sum += raw.x[keyed[e].second];
      ys.push_back(raw.y[keyed[e].second]);
      ++e;
    }
    fit.x.push_back(sum / static_cast<double>(e - s));
    fit.y.push_back(aggregate_fn_apply(estimator, ys));
    s = e;
  }
  return fit;
}

// The fewest points a LOESS of the degree and bandwidth fits locally: its neighbourhood must hold
// degree + 2 of them, as the farthest point of a neighbourhood weighs nothing.
size_t loess_points_needed(double bandwidth, std::uint8_t degree) {
  const size_t least = static_cast<size_t>(degree) + 2;
  const double from = bandwidth > 0.0 ? std::floor(static_cast<double>(degree + 1) / bandwidth) : 0.0;
  if (!(from < 9007199254740992.0)) return SIZE_MAX;
  for (size_t q = std::max(least, static_cast<size_t>(std::max(from, 2.0)) - 2); q < SIZE_MAX; ++q)
    if (loess_neighbourhood(bandwidth, degree, q) >= least) return q;
  return SIZE_MAX;
}

// What the method's fit needs: an order + 1 points with distinct x; a LOESS, the points whose
// neighbourhoods hold a local fit (loess_points_needed).
std::optional<FitNeed> smooth_fit_need(const spec::SmoothSpec& spec) {
  return std::visit(
      [&](const auto& m) -> std::optional<FitNeed> {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, spec::SmoothMethod::Lm>) return polynomial_fit_need(1);
        else if constexpr (std::is_same_v<M, spec::SmoothMethod::Poly>) return polynomial_fit_need(m.degree);
        else if constexpr (std::is_same_v<M, spec::SmoothMethod::LogX>) return FitNeed{"a log fit", 2};
        else if constexpr (std::is_same_v<M, spec::SmoothMethod::SqrtX>) return FitNeed{"a sqrt fit", 2};
        else
          return FitNeed{"a loess fit of degree " + std::to_string(spec.degree) + " over a bandwidth of " +
                             message_number(spec.bandwidth),
                         loess_points_needed(spec.bandwidth, spec.degree)};
      },
      spec.method.v);
}

// Whether the method's transform of x has a value at x (a logarithm above 0, a square root at 0
// and above; x itself everywhere).
bool in_model_domain(const spec::SmoothMethod& method, double x) {
  if (std::holds_alternative<spec::SmoothMethod::LogX>(method.v)) return x > 0.0;
  if (std::holds_alternative<spec::SmoothMethod::SqrtX>(method.v)) return x >= 0.0;
  return true;
}

std::vector<double> residuals_of(const SmoothPredictor& f, const Observations& raw) {
  std::vector<double> r(raw.x.size());
  for (size_t i = 0; i < raw.x.size(); ++i) {
    const double v = f(raw.x[i]);
    r[i] = std::isnan(v) ? kNaN : raw.y[i] - v;
  }
  return r;
}

}  // namespace

BatchResult stat_smooth(const spec::SmoothSpec& spec, const arrow::RecordBatch& batch,
                        const std::vector<size_t>* rows, SmoothLeftOut& left) {
  auto cols = float64_xy_columns(batch, spec.x, spec.y, "stat_smooth: column '{}' not found",
                                 "stat_smooth: '{}' must hold numbers, dates or times");
  if (!cols.ok()) return err(std::move(cols).error());
  if (spec.output == spec::FitOutput::Fitted && spec.n > kMaxGridPoints)
    return err(grid_limit_message("stat_smooth", "n", spec.n));
  // The LOESS band keeps every resample's estimate at every grid point until the end.
  constexpr uint64_t kMaxBandGrid = limits::kLoessBandValues / kLoessBootstrapReplicates;
  if (spec.output == spec::FitOutput::Fitted && std::holds_alternative<spec::SmoothMethod::Loess>(spec.method.v) &&
      spec.ci && spec.n > kMaxBandGrid)
    return err("stat_smooth: a LOESS band on n = " + std::to_string(spec.n) +
               " grid points is more than the limit of " + std::to_string(kMaxBandGrid));
  Observations raw = gather_observations(*cols.value().first, *cols.value().second, rows);
  left.values += raw.left;
  // The rows the transform of x has no value at have no place in the model: left out, and counted.
  size_t kept = 0;
  for (size_t i = 0; i < raw.x.size(); ++i) {
    if (!in_model_domain(spec.method, raw.x[i])) continue;
    raw.x[kept] = raw.x[i];
    raw.y[kept++] = raw.y[i];
  }
  left.off_model += raw.x.size() - kept;
  raw.x.resize(kept);
  raw.y.resize(kept);
  const Observations fit =
      spec.x_bins ? pool_into_bins(raw, *spec.x_bins, spec.x_estimator.value_or(spec::AggregateFn::Mean)) : raw;
  const size_t m = fit.x.size();
  const size_t n = spec.n;
  const bool residual_output = spec.output == spec::FitOutput::Residuals;
  // A fit of an order through fewer points of distinct x than it needs has no curve: the group's
  // is left out, and said.
  // (a LOESS by its points: its neighbourhood of that many has a local fit wherever their x differ)
  size_t distinct = 0;
  const bool loess = std::holds_alternative<spec::SmoothMethod::Loess>(spec.method.v);
  if (const auto need = smooth_fit_need(spec);
      need && (!has_distinct_values(fit.x, need->points, distinct) && (!loess || fit.x.size() < need->points))) {
    left.short_groups.need = *need;
    const std::string groupby[] = {spec.groupby.value_or("")};
    left.short_groups.add(batch, std::span(groupby, spec.groupby && rows && !rows->empty() ? 1 : 0),
                          rows && !rows->empty() ? static_cast<int64_t>((*rows)[0]) : 0, distinct);
    if (residual_output) return smooth_residual_batch({}, {}, spec.inject_zero_ref, std::nullopt);
    return smooth_fitted_batch({}, {}, {}, {}, std::nullopt);
  }
  if (m < 2) {
    if (residual_output) return smooth_residual_batch({}, {}, spec.inject_zero_ref, std::nullopt);
    const std::vector<double> nan(n, kNaN);
    return smooth_fitted_batch(nan, nan, nan, nan, std::nullopt);
  }
  if (residual_output) {
    const SmoothPredictor f = fit_smooth_predictor(spec, fit.x, fit.y);
    const std::vector<double> r = residuals_of(f, raw);
    std::optional<ResidualMetrics> metrics;
    if (spec.inject_metrics) metrics = residual_metrics(raw.y, r);
    return smooth_residual_batch(raw.x, r, spec.inject_zero_ref, metrics);
  }
  const auto [lo_it, hi_it] = std::minmax_element(fit.x.begin(), fit.x.end());
  double lo = *lo_it, hi = *hi_it;
  if (spec.x_range && std::isfinite(spec.x_range->first) && std::isfinite(spec.x_range->second) &&
      spec.x_range->second > spec.x_range->first) {
    lo = spec.x_range->first;
    hi = spec.x_range->second;
  }
  // (laid where the model has values: a range given past the transform's domain is cut to it)
  std::vector<double> grid = linear_grid(lo, hi, n);
  std::erase_if(grid, [&](double g) { return !in_model_domain(spec.method, g); });
  std::optional<ResidualMetrics> metrics;
  if (spec.inject_metrics) {
    const SmoothPredictor f = fit_smooth_predictor(spec, fit.x, fit.y);
    metrics = residual_metrics(raw.y, residuals_of(f, raw));
  }
  auto curve = smooth_curve_on_grid(spec, fit.x, fit.y, grid);
  if (!curve) {
    const std::vector<double> nan(grid.size(), kNaN);
    return smooth_fitted_batch(grid, nan, nan, nan, std::nullopt);
  }
  return smooth_fitted_batch(grid, curve->values, curve->lower, curve->upper, metrics);
}

BatchResult smooth_transform(const spec::SmoothSpec& spec, const arrow::RecordBatch& batch) {
  SmoothLeftOut left;
  const auto warned = [&](BatchResult out) {
    const bool log = std::holds_alternative<spec::SmoothMethod::LogX>(spec.method.v);
    return with_fit_warnings(with_xy_rows_left_out(std::move(out), "stat_smooth", left.values, spec.x, spec.y),
                             "stat_smooth", left.off_model, "'" + spec.x + "'",
                             log ? "0 or negative: the log method fits its logarithm"
                                 : "negative: the sqrt method fits its square root",
                             left.short_groups);
  };
  if (!spec.groupby) return warned(stat_smooth(spec, batch, nullptr, left));
  const std::string& gname = *spec.groupby;
  if (!batch.schema) panic("stat_smooth: record batch without schema");
  const auto gi = batch.schema->find(gname);
  if (!gi) return err("stat_smooth: groupby column '" + gname + "' not found");
  TVX_TRY_ASSIGN(const auto gtypes, check_groupby_columns(*batch.schema, std::span(&gname, 1), "stat_smooth"));
  const arrow::ArrayData& gcol = *batch.columns[*gi];

  const FirstAppearanceGroups groups = groups_by_first_appearance(gcol);
  const std::vector<arrow::KeyValue>& keys = groups.keys;
  if (keys.empty()) return warned(stat_smooth(spec, batch, nullptr, left));
  if (spec.output == spec::FitOutput::Fitted && spec.n <= kMaxGridPoints)
    TVX_TRY(check_group_grids(keys.size(), spec.n, std::nullopt, "stat_smooth", kMaxGridPoints));

  std::vector<arrow::RecordBatch> results;
  results.reserve(keys.size());
  std::vector<size_t> rows;
  for (size_t g = 0; g < keys.size(); ++g) {
    rows.assign(groups.rows[g].begin(), groups.rows[g].end());
    auto r = stat_smooth(spec, batch, &rows, left);
    if (!r.ok()) return err(std::move(r).error());
    results.push_back(std::move(r).value());
  }

  // Stack under the first result's columns. A group whose fit gave no metric columns (too few
  // points, or no curve) holds null texts and NaN positions there.
  const arrow::Schema& first = *results[0].schema;
  auto schema = std::make_shared<arrow::Schema>();
  std::vector<arrow::ArrayRef> columns;
  int64_t total = 0;
  for (const auto& r : results) total += r.num_rows;
  for (size_t i = 0; i < first.fields.size(); ++i) {
    const arrow::Field& f = first.fields[i];
    if (f.type.id == arrow::TypeId::Float64) {
      arrow::PrimitiveBuilder<double> b(arrow::make_type(arrow::TypeId::Float64));
      b.reserve(total);
      for (const auto& r : results) {
        if (i >= r.columns.size()) {
          for (int64_t k = 0; k < r.num_rows; ++k) b.append(kNaN);
          continue;
        }
        const arrow::ArrayData& c = *r.columns[i];
        if (c.type.id != arrow::TypeId::Float64) return err("stat_smooth: expected Float64Array in grouped output");
        for (int64_t k = 0; k < c.length; ++k) b.append(c.is_null(k) ? kNaN : c.value<double>(k));
      }
      columns.push_back(b.finish());
    } else if (f.type.id == arrow::TypeId::Utf8) {
      arrow::StringBuilder b;
      for (const auto& r : results) {
        if (i >= r.columns.size()) {
          for (int64_t k = 0; k < r.num_rows; ++k) b.append_null();
          continue;
        }
        const arrow::ArrayData& c = *r.columns[i];
        if (c.type.id != arrow::TypeId::Utf8) return err("stat_smooth: expected StringArray in grouped output");
        for (int64_t k = 0; k < c.length; ++k) {
          if (c.is_null(k)) {
            b.append_null();
          } else if (auto st = b.append(c.string_at(k)); !st.ok()) {
            return err("stat_smooth: " + st.error());
          }
        }
      }
      columns.push_back(b.finish());
    } else {
      return err("stat_smooth: unsupported column dtype " + arrow::type_text(f.type) + " in grouped output");
    }
    schema->fields.push_back(arrow::field(f.name, f.type, f.nullable));
  }
  std::vector<size_t> counts;
  for (const auto& r : results) counts.push_back(static_cast<size_t>(r.num_rows));
  auto group_values = repeated_group_keys(groups, counts, gcol);
  if (!group_values.ok()) return err("stat_smooth: " + group_values.error());
  schema->fields.push_back(arrow::field(gname, group_values.value()->type, true));
  columns.push_back(std::move(group_values).value());
  auto out = arrow::make_batch(std::move(schema), std::move(columns), total);
  if (!out.ok()) return err("stat_smooth: " + out.error());
  return warned(std::move(out).value());
}

}  // namespace tvx::transform
