// Logistic: binary logistic regression P(y = 1 | x) = 1 / (1 + exp(-(b0 + b1 x))) by
// iteratively reweighted least squares, its probability on a grid and a Wald band.
#include <algorithm>
#include <cmath>
#include <limits>

#include "json/number_text.hpp"
#include "numeric/stats.hpp"
#include "transform/numeric_util.hpp"
#include "transform/record_checks.hpp"
#include "transform/regression/regression.hpp"

namespace tvx::transform {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double logistic(double eta) { return glm_link_inverse(spec::GlmLink::Logit, eta); }

double log_likelihood(std::span<const double> ys, std::span<const double> p) {
  double ll = 0.0;
  for (size_t i = 0; i < ys.size(); ++i) {
    const double q = std::clamp(p[i], 1e-12, 0.999999999999);
    ll += ys[i] * std::log(q) + (1.0 - ys[i]) * std::log(1.0 - q);
  }
  return ll;
}

// The fit; `left` counts the rows left out for a null, NaN or infinite x or y.
BatchResult logistic_fit(const spec::LogisticSpec& spec, const arrow::RecordBatch& batch, RowsLeftOut& left) {
  auto cols = float64_xy_columns(batch, spec.x, spec.y, "Logistic: column '{}' not found",
                                 "Logistic: '{}' must hold numbers, dates or times");
  if (!cols.ok()) return err(std::move(cols).error());
  if (spec.n_grid > kMaxGridPoints) return err(grid_limit_message("Logistic", "n_grid", spec.n_grid));
  const Observations obs = gather_observations(*cols.value().first, *cols.value().second);
  left = obs.left;
  const std::vector<double>& xs = obs.x;
  const std::vector<double>& ys = obs.y;
  for (double y : ys)
    if (y != 0.0 && y != 1.0) return err("Logistic: y must be binary (only 0 or 1); found value " + message_number(y));
  const size_t n = xs.size();
  if (n < 2) return err("Logistic: need at least 2 non-null observations");
  const auto [lo_it, hi_it] = std::minmax_element(xs.begin(), xs.end());
  const double lo = *lo_it, hi = *hi_it;
  if (hi <= lo) return err("Logistic: singular design (X'WX has zero determinant); x has zero variance");

  // A weighted system that collapses because x separates the classes is a separation, and is
  // reported as one.
  const auto separation_or = [&](const char* message) -> std::string {
    if (auto why = binary_separation(xs, ys)) return "Logistic: perfect separation detected (" + *why + ")";
    return message;
  };

  // The fit runs on u = (x - centre) / scale: (b0, b1) and the covariance c are those of the
  // line in u, so the tests of singularity and divergence below read the log-odds at the
  // centre of the data and their change over half its range, whatever the origin and unit of x.
  const XFrame frame = centred_frame(xs);
  std::vector<double> us(n);
  for (size_t i = 0; i < n; ++i) us[i] = frame(xs[i]);
  std::vector<double> eta(n, 0.0), p(n, 0.5);
  double ll = log_likelihood(ys, p);
  double b0 = 0.0, b1 = 0.0, c00 = 0.0, c01 = 0.0, c11 = 0.0;
  bool converged = false;
  const uint64_t iterations = fit_iterations(spec.max_iter);
  double change = kNaN;  // the last iteration's change of the log-likelihood
  for (uint64_t k = 0; k < iterations; ++k) {
    WeightedLineStep step;
    for (size_t i = 0; i < n; ++i) {
      const double w = std::max(p[i] * (1.0 - p[i]), 1e-12);
      step.add(w, us[i], eta[i] + (ys[i] - p[i]) / w);
    }
    if (!step.solve(b0, b1, c00, c01, c11))
      return err(separation_or("Logistic: singular design (X'WX has zero determinant)"));
    // Coefficients beyond the bound mean a run to infinity when x separates the classes; where
    // the classes overlap the maximum is finite (an outlying x can put it past the bound in
    // u), and the iterations go on to it.
    if ((std::abs(b0) > 1000.0 || std::abs(b1) > 1000.0) &&
        (!std::isfinite(b0) || !std::isfinite(b1) || binary_separation(xs, ys)))
      return err("Logistic: perfect separation detected (coefficients diverged)");
    for (size_t i = 0; i < n; ++i) {
      eta[i] = b0 + b1 * us[i];
      p[i] = logistic(eta[i]);
    }
    if (k <= 4) {
      bool saturated = true;
      for (double v : p)
        if (!(v < 1e-6 || v > 0.999999)) {
          saturated = false;
          break;
        }
      if (saturated) return err("Logistic: perfect separation detected (fitted probabilities saturated)");
    }
    const double ll_new = log_likelihood(ys, p);
    change = std::abs(ll_new - ll);
    const bool done = change < spec.tol;
    ll = ll_new;
    if (done) {
      converged = true;
      break;
    }
  }
  bool all_sure = true;
  for (size_t i = 0; i < n; ++i)
    if (!(ys[i] * p[i] + (1.0 - ys[i]) * (1.0 - p[i]) >= 0.999)) {
      all_sure = false;
      break;
    }
  if (all_sure)
    return err("Logistic: perfect separation detected (model classifies every observation with probability > 0.999)");

  const size_t ng = std::max<uint64_t>(spec.n_grid, 1);
  std::vector<double> gx = linear_grid(lo, hi, ng), gu(ng), lower(ng, kNaN), upper(ng, kNaN);
  for (size_t j = 0; j < ng; ++j) gu[j] = frame(gx[j]);
  std::vector<double> gy = glm_mean_curve(gu, b0, b1, logistic);
  if (spec.ci) {
    const double ci = *spec.ci;
    if (auto fault = check_fit_ci(ci, "Logistic")) return err(std::move(*fault));
    const double z = numeric::inverse_normal_cdf(1.0 - (1.0 - ci) / 2.0);
    for (size_t j = 0; j < ng; ++j) {
      const double u = gu[j];
      const double e = b0 + b1 * u;
      const double se = std::sqrt(c00 + 2.0 * u * c01 + u * u * c11);
      lower[j] = logistic(e - z * se);
      upper[j] = logistic(e + z * se);
    }
  }
  std::optional<std::string> warning;
  if (!converged)
    warning = not_converged_warning("Logistic", "IRLS", "iterations", iterations, spec.max_iter,
                                    "the log-likelihood", change, spec.tol);
  return float64_batch({"x", "y", "ci_lower", "ci_upper"},
                       {std::move(gx), std::move(gy), std::move(lower), std::move(upper)}, true, "Logistic",
                       warning);
}

}  // namespace

BatchResult stat_logistic(const spec::LogisticSpec& spec, const arrow::RecordBatch& batch) {
  RowsLeftOut left;
  BatchResult out = logistic_fit(spec, batch, left);
  return with_xy_rows_left_out(std::move(out), "Logistic", left, spec.x, spec.y);
}

}  // namespace tvx::transform
