/*
 * Turns observed values, predictions and optional leverages into residual diagnostics, one value
 * per observation. hat_matrix_stats computes the leverages once from the predictors and gives the
 * same vector to studentized_residuals and cooks_distances, so the three output columns describe
 * one fit. Both functions refuse NaN leverages first, then estimate the residual variance from the
 * sum of squares and the trace of the hat matrix. The residuals they divide share one scale factor
 * with that variance, so the factor cancels from the ratios.
 */
#include "diagnostics/regression.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "diagnostics/tables.hpp"
#include "numeric/linalg.hpp"
#include "numeric/stats.hpp"

namespace tvx::diag {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The trace of the hat matrix, rounded half away from zero; 0 for a negative or NaN sum.
size_t effective_parameters(std::span<const double> h) {
  double sum = 0.0;
  for (double v : h) sum += v;
  // Written as a negation so that NaN also returns here, because converting a NaN or negative
  // double to size_t is undefined. Leverages 0.5, 0.7 and 0.8 sum to 2 and give 2.
  if (!(sum > 0.0)) return 0;
  return static_cast<size_t>(std::round(sum));
}

// NaN leverages (predictors holding NaN) leave every residual's scale unknown.
bool has_nan(std::span<const double> h) {
  return std::any_of(h.begin(), h.end(), [](double v) { return std::isnan(v); });
}

// The residuals y_true - y_pred of the first m pairs taken at unit magnitude by one power of
// two (exact): every statistic below is a ratio of residuals to their spread, which residuals
// near 1e155 (whose squares pass the largest double) or 1e-300 (whose squares vanish) keep.
std::vector<double> unit_residuals(std::span<const double> y_true, std::span<const double> y_pred, size_t m) {
  std::vector<double> r(m);
  double largest = 0.0;
  for (size_t i = 0; i < m; ++i) {
    r[i] = y_true[i] - y_pred[i];
    // A NaN residual leaves `largest` as it was, since std::max keeps its first argument when the
    // comparison is false.
    largest = std::max(largest, std::fabs(r[i]));
  }
  const double f = numeric::unit_factor(numeric::unit_exponent(largest));
  if (f != 1.0)
    for (double& v : r) v *= f;
  return r;
}

}  // namespace

std::vector<double> studentized_residuals(std::span<const double> y_true, std::span<const double> y_pred,
                                          std::optional<std::span<const double>> leverages) {
  const size_t n = y_true.size();
  const size_t m = std::min(n, y_pred.size());
  std::vector<double> out;
  if (!leverages) {
    // One observation has no sample standard deviation, so its residual is returned unscaled.
    if (n < 2) {
      for (size_t i = 0; i < m; ++i) out.push_back(y_true[i] - y_pred[i]);
      return out;
    }
    const std::vector<double> r = unit_residuals(y_true, y_pred, m);
    std::vector<double> centred(m);
    // The mean is removed only to measure the spread; the residual divided below keeps its mean.
    // Residuals 1, 2, 3 are scaled to 0.25, 0.5, 0.75, their sd is 0.25, and the results are 1, 2,
    // 3.
    numeric::centre_on_mean(r.data(), centred.data(), m);
    double ss = 0.0;
    for (double d : centred) ss += d * d;
    const double var = ss / static_cast<double>(n - 1);
    if (!(var > 0.0)) return std::vector<double>(n, 0.0);
    const double sd = std::sqrt(var);
    for (size_t i = 0; i < m; ++i) out.push_back(r[i] / sd);
    return out;
  }
  const std::span<const double> h = *leverages;
  // This has to precede effective_parameters, which turns a NaN sum into 0 and would make the fit
  // look as if it had no parameters.
  if (has_nan(h)) return std::vector<double>(n, kNaN);
  const std::vector<double> r = unit_residuals(y_true, y_pred, m);
  double rss = 0.0;
  for (size_t i = 0; i < m; ++i) rss += r[i] * r[i];
  const size_t p_eff = effective_parameters(h);
  // Residual degrees of freedom, held at 0 where the unsigned subtraction would wrap. With n = 5
  // and a trace of 2 the divisor is 3; below 2 the sum of squares is divided by 1.
  const size_t e = h.empty() ? n : (p_eff >= n ? 0 : n - p_eff);
  const double s2 = e >= 2 ? rss / static_cast<double>(e) : rss / 1.0;
  if (s2 == 0.0) return std::vector<double>(n, 0.0);
  const size_t cnt = std::min(h.size(), m);
  // The floor of 1e-12 keeps the root above zero when a leverage reaches 1 or passes it by
  // rounding. With r = 0.5, s2 = 0.25 and h = 0.75 the value is 0.5 / (0.5 * 0.5) = 2.
  for (size_t i = 0; i < cnt; ++i)
    out.push_back(r[i] / (std::sqrt(s2) * std::sqrt(std::max(1.0 - h[i], 1e-12))));
  return out;
}

std::vector<double> cooks_distances(std::span<const double> y_true, std::span<const double> y_pred,
                                    std::span<const double> h) {
  const size_t n = y_true.size();
  const size_t m = std::min(n, y_pred.size());
  if (has_nan(h)) return std::vector<double>(n, kNaN);
  const size_t p_eff = effective_parameters(h);
  // Past this point p_eff lies between 1 and n - 1, so the division by p and the unsigned n -
  // p_eff below are both well defined.
  if (h.empty() || p_eff == 0 || p_eff >= n) return std::vector<double>(n, 0.0);
  const std::vector<double> r = unit_residuals(y_true, y_pred, m);
  double rss = 0.0;
  for (size_t i = 0; i < m; ++i) rss += r[i] * r[i];
  const double s2 = rss / (n - p_eff >= 2 ? static_cast<double>(n - p_eff) : 1.0);
  if (s2 <= 0.0) return std::vector<double>(n, 0.0);
  std::vector<double> out;
  const double p = static_cast<double>(p_eff);
  const size_t cnt = std::min(h.size(), m);
  for (size_t i = 0; i < cnt; ++i) {
    const double hc = h[i] > 0.0 ? h[i] : 0.0;
    double den = (1.0 - hc) * (1.0 - hc);
    // A leverage of exactly 1 gives a zero denominator; 1e-24 is the square of the 1e-12 floor in
    // studentized_residuals.
    if (!(den > 0.0)) den = 1e-24;
    // With r = 0.5, s2 = 0.25, p = 2 and h = 0.5 this is 0.5 * 0.5 / 0.25 = 1.
    out.push_back(r[i] * r[i] / (s2 * p) * hc / den);
  }
  return out;
}

Result<arrow::RecordBatch> hat_matrix_stats(const arrow::RecordBatch& x_table, const arrow::ArrayRef& y_true,
                                            const arrow::ArrayRef& y_pred) {
  TVX_TRY_ASSIGN(auto yt, read_float64_values(y_true, "y_true"));
  TVX_TRY_ASSIGN(auto yp, read_float64_values(y_pred, "y_pred"));
  const size_t n = static_cast<size_t>(x_table.num_rows);
  if (yt.size() != n || yp.size() != n) return err("y_true/y_pred length must match X row count");
  const size_t p = x_table.columns.size();
  // The predictors; the design adds an intercept column before them.
  numeric::DenseMatrix x(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(p));
  for (size_t c = 0; c < p; ++c) {
    TVX_TRY_ASSIGN(const ArrayValues<double> col, read_float64_column(x_table, c));
    for (size_t r = 0; r < n; ++r) x(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)) = col[r];
  }
  std::vector<double> h = numeric::intercept_leverages(x);
  std::vector<double> stud = studentized_residuals(yt.span(), yp.span(), std::span<const double>(h));
  std::vector<double> cooks = cooks_distances(yt.span(), yp.span(), h);
  // `h` is moved only here, after both calls above have read it through spans.
  return build_result_batch(
      {{"studentized_residual", std::move(stud)}, {"cooks_distance", std::move(cooks)}, {"leverage", std::move(h)}});
}

Result<arrow::ArrayRef> studentized_residual_no_x(const arrow::ArrayRef& y_true, const arrow::ArrayRef& y_pred) {
  TVX_TRY_ASSIGN(auto yt, read_float64_values(y_true, "y_true"));
  TVX_TRY_ASSIGN(auto yp, read_float64_values(y_pred, "y_pred"));
  // Residuals pair the two arrays by position: both must hold one value per observation.
  TVX_TRY(check_same_length(yt.size(), yp.size(), "y_pred"));
  return float64_array(studentized_residuals(yt.span(), yp.span(), std::nullopt));
}

}  // namespace tvx::diag
