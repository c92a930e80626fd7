// Robust: a straight line fitted with Huber's M-estimator by iteratively reweighted least
// squares with a MAD scale; the line on a grid with a band from Huber's H1 covariance, or the
// residuals at the observations.
#include <algorithm>
#include <cmath>
#include <limits>

#include "numeric/stats.hpp"
#include "transform/numeric_util.hpp"
#include "transform/record_checks.hpp"
#include "transform/regression/regression.hpp"
#include "transform/regression/residuals.hpp"

namespace tvx::transform {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

BatchResult robust_batch(std::vector<arrow::Field> fields, std::vector<arrow::ArrayRef> columns, int64_t rows,
                         const std::optional<std::string>& warning) {
  auto schema = std::make_shared<arrow::Schema>();
  schema->fields = std::move(fields);
  if (warning) schema->metadata.emplace_back(kWarningMetadataKey, *warning);
  auto batch = arrow::make_batch(std::move(schema), std::move(columns), rows);
  if (!batch.ok()) return err("Robust: " + batch.error());
  return std::move(batch).value();
}

arrow::ArrayRef f64_array(const std::vector<double>& v) {
  arrow::PrimitiveBuilder<double> b(arrow::make_type(arrow::TypeId::Float64));
  b.reserve(static_cast<int64_t>(v.size()));
  for (double x : v) b.append(x);
  return b.finish();
}

BatchResult robust_fitted_batch(const std::vector<double>& x, const std::vector<double>& y,
                                const std::vector<double>& lower, const std::vector<double>& upper,
                                const std::optional<ResidualMetrics>& metrics,
                                const std::optional<std::string>& warning) {
  std::vector<arrow::Field> fields;
  std::vector<arrow::ArrayRef> columns;
  const auto f64 = arrow::make_type(arrow::TypeId::Float64);
  for (const char* name : {"x", "y", "ci_lower", "ci_upper"}) fields.push_back(arrow::field(name, f64, true));
  columns = {f64_array(x), f64_array(y), f64_array(lower), f64_array(upper)};
  if (metrics) append_metrics_columns(fields, columns, x, y, *metrics);
  return robust_batch(std::move(fields), std::move(columns), static_cast<int64_t>(x.size()), warning);
}

BatchResult robust_residuals_batch(const std::vector<double>& x, const std::vector<double>& residual,
                                   std::span<const double> observed_y, bool inject_zero_ref, bool inject_metrics,
                                   const std::optional<std::string>& warning) {
  std::vector<arrow::Field> fields;
  const auto f64 = arrow::make_type(arrow::TypeId::Float64);
  fields.push_back(arrow::field("x", f64, true));
  fields.push_back(arrow::field("residual", f64, true));
  std::vector<arrow::ArrayRef> columns = {f64_array(x), f64_array(residual)};
  if (inject_zero_ref) append_zero_ref_column(fields, columns, x.size());
  if (inject_metrics) append_metrics_columns(fields, columns, x, residual, residual_metrics(observed_y, residual));
  return robust_batch(std::move(fields), std::move(columns), static_cast<int64_t>(x.size()), warning);
}

bool nan_last_less(double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); }

}  // namespace

double median_f64(std::span<const double> values) {
  if (values.empty()) return kNaN;
  if (values.size() == 1) return values[0];
  std::vector<double> v(values.begin(), values.end());
  if (v.size() <= 20) {
    for (size_t i = 1; i < v.size(); ++i)
      for (size_t j = i; j > 0 && nan_last_less(v[j], v[j - 1]); --j) std::swap(v[j], v[j - 1]);
  } else {
    std::stable_sort(v.begin(), v.end(), nan_last_less);
  }
  const size_t m = v.size() / 2;
  return v.size() % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2.0;
}

double mad_scale(std::span<const double> values) {
  if (values.empty()) return 0.0;
  const double m = median_f64(values);
  std::vector<double> dev;
  dev.reserve(values.size());
  for (double v : values) dev.push_back(std::abs(v - m));
  return 1.4826 * median_f64(dev);
}

namespace {

// The fit; `left` counts the rows left out for a null, NaN or infinite x or y.
BatchResult robust_fit(const spec::RobustSpec& spec, const arrow::RecordBatch& batch, RowsLeftOut& left) {
  auto cols = float64_xy_columns(batch, spec.x, spec.y, "Robust: column '{}' not found", "Robust: '{}' must hold numbers, dates or times");
  if (!cols.ok()) return err(std::move(cols).error());
  if (spec.output == spec::FitOutput::Fitted && spec.n_grid > kMaxGridPoints)
    return err(grid_limit_message("Robust", "n_grid", spec.n_grid));
  const Observations obs = gather_observations(*cols.value().first, *cols.value().second);
  left = obs.left;
  const std::vector<double>& xs = obs.x;
  const std::vector<double>& ys = obs.y;
  const size_t n = xs.size();
  const size_t ng = std::max<uint64_t>(spec.n_grid, 1);
  const bool fitted = spec.output == spec::FitOutput::Fitted;
  // A line through fewer than 2 points of distinct x, without a range of its own, has no curve:
  // none is laid, and the cause said (a grid of NaN stood for rows of the data).
  auto too_few = [&] {
    size_t distinct = 0;
    has_distinct_values(xs, 2, distinct);
    ShortGroups short_of{polynomial_fit_need(1), {}};
    short_of.add(batch, {}, 0, distinct);
    return robust_fitted_batch({}, {}, {}, {}, std::nullopt, short_of.warning("Robust"));
  };
  if (n < 2) {
    if (fitted) return too_few();
    return robust_residuals_batch({}, {}, {}, spec.inject_zero_ref, spec.inject_metrics, std::nullopt);
  }
  const auto [lo_it, hi_it] = std::minmax_element(xs.begin(), xs.end());
  double lo = *lo_it, hi = *hi_it;
  if (spec.x_range && std::isfinite(spec.x_range->first) && std::isfinite(spec.x_range->second) &&
      spec.x_range->second > spec.x_range->first) {
    lo = spec.x_range->first;
    hi = spec.x_range->second;
  }
  if (!(hi > lo)) {
    if (fitted) return too_few();
    return robust_residuals_batch(xs, std::vector<double>(n, kNaN), ys, spec.inject_zero_ref, spec.inject_metrics,
                                  std::nullopt);
  }

  // The fit runs on u = (x - centre) / scale: (b0, b1) are the coefficients of the line in u,
  // and the tests of singularity and convergence read them, whatever the origin and unit of x.
  const XFrame frame = centred_frame(xs);
  std::vector<double> us(n);
  for (size_t i = 0; i < n; ++i) us[i] = frame(xs[i]);

  // Ordinary least squares start.
  const double nd = static_cast<double>(n);
  double su = 0.0, sy = 0.0;
  for (size_t i = 0; i < n; ++i) {
    su += us[i];
    sy += ys[i];
  }
  const double ubar = su / nd, ybar = sy / nd;
  // The coefficients are in the unit of y: convergence is judged against the spread of y (its
  // scaled median absolute deviation, else its largest deviation from the mean), so that a fit
  // in any unit stops where the same fit in another unit stops.
  double y_spread = mad_scale(ys);
  if (!(y_spread > 0.0) || !std::isfinite(y_spread)) {
    y_spread = 0.0;
    for (double y : ys) y_spread = std::max(y_spread, std::abs(y - ybar));
  }
  const double unit = y_spread > 0.0 && std::isfinite(y_spread) ? y_spread : 1.0;
  const double tolerance = spec.tol * unit;
  double suu_c = 0.0, suy_c = 0.0;
  for (size_t i = 0; i < n; ++i) {
    suu_c += (us[i] - ubar) * (us[i] - ubar);
    suy_c += (us[i] - ubar) * (ys[i] - ybar);
  }
  double b1 = suu_c != 0.0 ? suy_c / suu_c : 0.0;
  double b0 = ybar - b1 * ubar;

  const double c = spec.huber_c;
  std::vector<double> r(n);
  const auto residuals = [&] {
    for (size_t i = 0; i < n; ++i) r[i] = ys[i] - (b0 + b1 * us[i]);
  };
  bool exhausted = false;
  const uint64_t solves = fit_iterations(spec.max_iter);
  double change = std::numeric_limits<double>::quiet_NaN();  // the last solve's, against the spread of y
  for (uint64_t it = 0; it < solves; ++it) {
    residuals();
    const double s = mad_scale(r);
    if (s == 0.0) break;
    double sw = 0.0, swu = 0.0, swuu = 0.0, swy = 0.0, swuy = 0.0;
    for (size_t i = 0; i < n; ++i) {
      const double u = r[i] / s;
      const double w = (u == 0.0 || std::abs(u) <= c) ? 1.0 : c / std::abs(u);
      sw += w;
      swu += w * us[i];
      swuu += w * us[i] * us[i];
      swy += w * ys[i];
      swuy += w * us[i] * ys[i];
    }
    const double det = sw * swuu - swu * swu;
    if (!std::isfinite(det) || std::abs(det) < 1e-15) break;
    const double nb0 = (swy * swuu - swuy * swu) / det;
    const double nb1 = (swuy * sw - swy * swu) / det;
    if (!std::isfinite(nb0) || !std::isfinite(nb1)) break;
    const double delta = std::max(std::abs(nb0 - b0), std::abs(nb1 - b1));
    change = delta / unit;
    b0 = nb0;
    b1 = nb1;
    if (delta < tolerance) break;
    if (it + 1 == solves) exhausted = true;
  }
  residuals();
  std::optional<std::string> warning;
  if (exhausted)
    warning = not_converged_warning("Robust", "the Huber iterations", "solves", solves, spec.max_iter,
                                    "the coefficients (in spreads of y)", change, spec.tol);

  if (!fitted) return robust_residuals_batch(xs, r, ys, spec.inject_zero_ref, spec.inject_metrics, warning);

  std::optional<ResidualMetrics> metrics;
  if (spec.inject_metrics) metrics = residual_metrics(ys, r);
  const double s = mad_scale(r);
  std::vector<double> gx = linear_grid(lo, hi, ng), gu(ng), gy(ng), lower(ng, kNaN), upper(ng, kNaN);
  for (size_t j = 0; j < ng; ++j) {
    gu[j] = frame(gx[j]);
    gy[j] = b0 + b1 * gu[j];
  }
  if (s != 0.0 && spec.ci) {
    const double ci = *spec.ci;
    if (auto fault = check_fit_ci(ci, "Robust")) return err(std::move(*fault));
    // Huber's H1 covariance: K^2 * (sum psi^2 * s^2 / (n - p)) / (mean psi')^2 * (X'X)^-1, with
    // K = 1 + (p / n) * var(psi') / mean(psi')^2 and p = 2 coefficients.
    const double z = numeric::inverse_normal_cdf(1.0 - (1.0 - ci) / 2.0);
    // The scale enters squared: it is taken at unit magnitude by a power of two (exact), which
    // the standard errors take back, so that a scale near 1e200 or 1e-200 keeps its band.
    const int s_exponent = std::max(numeric::unit_exponent(s), -1022);
    const double s_unit = s * numeric::unit_factor(s_exponent);
    double spsi2 = 0.0, spsid = 0.0;
    for (size_t i = 0; i < n; ++i) {
      const double u = r[i] / s;
      const bool inside = std::abs(u) <= c;
      const double psi = inside ? u : (u > 0.0 ? c : -c);
      spsi2 += psi * psi;
      spsid += inside ? 1.0 : 0.0;
    }
    double v = kNaN;
    if (spsid > 0.0 && n > 2) {
      const double m = spsid / nd;
      const double var_psid = m - m * m;
      const double k = 1.0 + (2.0 / nd) * var_psid / (m * m);
      v = k * k * (spsi2 * s_unit * s_unit / (nd - 2.0)) / (m * m);
    }
    // x'(X'X)^-1 x = 1/n + (u - ubar)^2 / Suu, from centred sums in u.
    if (std::isfinite(suu_c) && suu_c > 0.0) {
      for (size_t j = 0; j < ng; ++j) {
        const double du = gu[j] - ubar;
        const double var = v * (1.0 / nd + du * du / suu_c);
        const double se = std::isfinite(var) && var >= 0.0 ? std::ldexp(std::sqrt(var), s_exponent) : kNaN;
        lower[j] = gy[j] - z * se;
        upper[j] = gy[j] + z * se;
      }
    }
  }
  return robust_fitted_batch(gx, gy, lower, upper, metrics, warning);
}

}  // namespace

BatchResult stat_robust(const spec::RobustSpec& spec, const arrow::RecordBatch& batch) {
  RowsLeftOut left;
  BatchResult out = robust_fit(spec, batch, left);
  return with_xy_rows_left_out(std::move(out), "Robust", left, spec.x, spec.y);
}

}  // namespace tvx::transform
