// Glm: a univariate generalised linear model g(E[y | x]) = b0 + b1 x fitted by iteratively
// reweighted least squares, its mean on a grid and a Wald band mapped through the inverse link.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "json/number_text.hpp"
#include "numeric/stats.hpp"
#include "transform/numeric_util.hpp"
#include "transform/record_checks.hpp"
#include "transform/regression/regression.hpp"

namespace tvx::transform {

using spec::GlmFamily;
using spec::GlmLink;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPLo = 1e-9, kPHi = 0.999999999;

constexpr std::array<const char*, 5> kFamilyNames = {"gaussian", "binomial", "poisson", "gamma",
                                                     "inverse_gaussian"};
constexpr std::array<const char*, 7> kLinkNames = {"identity", "log",     "logit", "probit",
                                                   "inverse",  "inverse_squared", "sqrt"};
double clamp_p(double mu) { return mu < kPLo ? kPLo : (mu > kPHi ? kPHi : mu); }
double floor9(double v) { return v < 1e-9 ? 1e-9 : v; }  // NaN stays NaN

// erf by Abramowitz and Stegun 7.1.26.
double erf_as(double u) {
  const double t = 1.0 / (1.0 + 0.3275911 * std::abs(u));
  const double poly = t * (0.254829592 + t * (-0.284496736 + t * (1.421413741 + t * (-1.453152027 + t * 1.061405429))));
  const double v = 1.0 - poly * std::exp(-u * u);
  return u < 0 ? -v : v;
}

double normal_density(double z) { return 0.3989422804014327 * std::exp(-z * z / 2.0); }

double link_value(GlmLink l, double mu) {
  switch (l) {
    case GlmLink::Identity: return mu;
    case GlmLink::Log: return std::log(floor9(mu));
    case GlmLink::Logit: {
      const double p = clamp_p(mu);
      return std::log(p / (1.0 - p));
    }
    case GlmLink::Probit: return numeric::inverse_normal_cdf(clamp_p(mu));
    case GlmLink::Inverse: return 1.0 / floor9(mu);
    case GlmLink::InverseSquared: {
      const double m = floor9(mu);
      return 1.0 / (m * m);
    }
    case GlmLink::Sqrt: return std::sqrt(floor9(mu));
  }
  return kNaN;
}

double link_derivative(GlmLink l, double mu) {
  switch (l) {
    case GlmLink::Identity: return 1.0;
    case GlmLink::Log: return 1.0 / floor9(mu);
    case GlmLink::Logit: {
      const double p = clamp_p(mu);
      return 1.0 / (p * (1.0 - p));
    }
    case GlmLink::Probit: return 1.0 / normal_density(numeric::inverse_normal_cdf(clamp_p(mu)));
    case GlmLink::Inverse: {
      const double m = floor9(mu);
      return -1.0 / (m * m);
    }
    case GlmLink::InverseSquared: {
      const double m = floor9(mu);
      return -2.0 / (m * m * m);
    }
    case GlmLink::Sqrt: return 1.0 / (2.0 * std::sqrt(floor9(mu)));
  }
  return kNaN;
}

double inverse_eta_guard(double eta) {
  if (std::abs(eta) >= 1e-9) return eta;
  return std::signbit(eta) && eta != 0.0 ? -1e-9 : 1e-9;
}

double logistic(double eta) {
  if (eta >= 0.0) return 1.0 / (1.0 + std::exp(-eta));
  const double e = std::exp(eta);
  return e / (1.0 + e);
}

// The mean inside the fit: the inverse link with the mean kept inside its domain.
double inverse_clamped(GlmLink l, double eta) {
  switch (l) {
    case GlmLink::Identity: return eta;
    case GlmLink::Log: return floor9(std::exp(eta));
    case GlmLink::Logit: return clamp_p(logistic(eta));
    case GlmLink::Probit: return clamp_p(0.5 * (1.0 + erf_as(eta / std::sqrt(2.0))));
    case GlmLink::Inverse: return floor9(1.0 / inverse_eta_guard(eta));
    case GlmLink::InverseSquared: return floor9(1.0 / std::sqrt(floor9(eta)));
    case GlmLink::Sqrt: return floor9(eta * eta);
  }
  return kNaN;
}

double variance(GlmFamily f, double mu) {
  switch (f) {
    case GlmFamily::Gaussian: return 1.0;
    case GlmFamily::Binomial: return mu * (1.0 - mu);
    case GlmFamily::Poisson: return mu;
    case GlmFamily::Gamma: return mu * mu;
    case GlmFamily::InverseGaussian: return mu * mu * mu;
  }
  return kNaN;
}

// Families whose dispersion is estimated (Pearson chi-square over the residual degrees of
// freedom); binomial and Poisson have dispersion 1.
bool estimates_dispersion(GlmFamily f) {
  return f == GlmFamily::Gaussian || f == GlmFamily::Gamma || f == GlmFamily::InverseGaussian;
}

std::optional<std::string> response_domain_error(GlmFamily f, std::span<const double> ys) {
  for (double y : ys) {
    switch (f) {
      case GlmFamily::Gaussian: return std::nullopt;
      case GlmFamily::Binomial:
        if (y != 0.0 && y != 1.0) return "Glm: binomial family requires binary y (0 or 1); found " + message_number(y);
        break;
      case GlmFamily::Poisson:
        if (!(y >= 0.0) || y != std::trunc(y))
          return "Glm: poisson family requires non-negative integer y; found " + message_number(y);
        break;
      case GlmFamily::Gamma:
      case GlmFamily::InverseGaussian:
        if (!(y > 0.0))
          return std::string("Glm: ") + glm_family_name(f) + " family requires strictly positive y; found " +
                 message_number(y);
        break;
    }
  }
  return std::nullopt;
}

double start_mean(GlmFamily f, GlmLink l, double y) {
  double mu = y;
  switch (f) {
    case GlmFamily::Gaussian: mu = y; break;
    case GlmFamily::Binomial: mu = clamp_p((y + 0.5) * 0.5); break;
    case GlmFamily::Poisson: mu = y + 0.001; break;
    case GlmFamily::Gamma:
    case GlmFamily::InverseGaussian: mu = std::max(y, 0.001); break;
  }
  if (l == GlmLink::Logit || l == GlmLink::Probit) return clamp_p(mu);
  if (l != GlmLink::Identity) return floor9(mu);
  return mu;
}

// The power of two (as its exponent) by which the fit divides y: that of the typical magnitude
// of the y (the mean binary exponent of those that are finite and not 0), so that the floors
// and tests of the iteration, absolute numbers, meet a y of order 1 in whatever unit the data
// come. y whose typical magnitude lies within 2^-4 .. 2^4, and binary y, are fitted as they are.
// Every family but the binomial has scoring equations that hold for c y and c mu as for y and
// mu, so the fit in y / 2^e is the fit in y, its mean divided by 2^e.
int response_exponent(GlmFamily f, std::span<const double> ys) {
  if (f == GlmFamily::Binomial) return 0;
  double sum = 0.0;
  size_t count = 0;
  for (double y : ys) {
    // The binary exponent from the bits (a subnormal counts as -1022).
    const int biased = static_cast<int>((std::bit_cast<uint64_t>(y) >> 52) & 0x7ff);
    if (y == 0.0 || biased == 0x7ff) continue;
    sum += static_cast<double>(std::max(biased, 1) - 1023);
    ++count;
  }
  if (count == 0) return 0;
  const double e = std::round(sum / static_cast<double>(count));
  return std::abs(e) <= 4.0 ? 0 : static_cast<int>(e);
}

}  // namespace

// ---------------------------------------------------------------- names and links

const char* glm_family_name(GlmFamily f) { return kFamilyNames[static_cast<size_t>(f)]; }
std::optional<GlmFamily> glm_family_from_name(std::string_view name) {
  for (size_t i = 0; i < kFamilyNames.size(); ++i)
    if (name == kFamilyNames[i]) return static_cast<GlmFamily>(i);
  return std::nullopt;
}
const char* glm_link_name(GlmLink l) { return kLinkNames[static_cast<size_t>(l)]; }
std::optional<GlmLink> glm_link_from_name(std::string_view name) {
  for (size_t i = 0; i < kLinkNames.size(); ++i)
    if (name == kLinkNames[i]) return static_cast<GlmLink>(i);
  return std::nullopt;
}

std::optional<std::string> glm_check_link(GlmFamily f, GlmLink l) {
  const auto allowed = glm_allowed_links(f);
  if (std::find(allowed.begin(), allowed.end(), l) != allowed.end()) return std::nullopt;
  std::string s = std::string("Glm: family '") + glm_family_name(f) + "' incompatible with link '" +
                  glm_link_name(l) + "'; valid links: [";
  for (size_t i = 0; i < allowed.size(); ++i) {
    if (i) s += ", ";
    s += std::string("'") + glm_link_name(allowed[i]) + "'";
  }
  return s + "]";
}

double glm_link_inverse(GlmLink l, double eta) {
  switch (l) {
    case GlmLink::Identity: return eta;
    case GlmLink::Log: return std::exp(eta);
    case GlmLink::Logit: return logistic(eta);
    case GlmLink::Probit: return 0.5 * (1.0 + erf_as(eta / std::sqrt(2.0)));
    case GlmLink::Inverse: return 1.0 / inverse_eta_guard(eta);
    case GlmLink::InverseSquared: return 1.0 / std::sqrt(floor9(eta));
    case GlmLink::Sqrt: return eta * eta;
  }
  return kNaN;
}

double glm_deviance(GlmFamily f, std::span<const double> y, std::span<const double> mu) {
  const size_t n = std::min(y.size(), mu.size());
  double d = 0.0;
  for (size_t i = 0; i < n; ++i) {
    switch (f) {
      case GlmFamily::Gaussian: d += (y[i] - mu[i]) * (y[i] - mu[i]); break;
      case GlmFamily::Binomial: {
        const double m = clamp_p(mu[i]);
        d += y[i] * std::log(m) + (1.0 - y[i]) * std::log(1.0 - m);
        break;
      }
      case GlmFamily::Poisson: {
        const double m = floor9(mu[i]);
        const double t = y[i] > 0.0 ? y[i] * std::log(y[i] / m) : 0.0;
        d += t - (y[i] - m);
        break;
      }
      case GlmFamily::Gamma: {
        const double yy = floor9(y[i]), m = floor9(mu[i]);
        d += (yy - m) / m - std::log(yy / m);
        break;
      }
      case GlmFamily::InverseGaussian: {
        const double yy = floor9(y[i]), m = floor9(mu[i]);
        d += (yy - m) * (yy - m) / (yy * m * m);
        break;
      }
    }
  }
  switch (f) {
    case GlmFamily::Binomial: return -2.0 * d;
    case GlmFamily::Poisson:
    case GlmFamily::Gamma: return 2.0 * d;
    default: return d;
  }
}

std::optional<std::string> binary_separation(std::span<const double> xs, std::span<const double> ys) {
  double max0 = -std::numeric_limits<double>::infinity(), min0 = std::numeric_limits<double>::infinity();
  double max1 = max0, min1 = min0;
  size_t n0 = 0, n1 = 0;
  for (size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
    if (ys[i] == 0.0) {
      ++n0;
      max0 = std::max(max0, xs[i]);
      min0 = std::min(min0, xs[i]);
    } else {
      ++n1;
      max1 = std::max(max1, xs[i]);
      min1 = std::min(min1, xs[i]);
    }
  }
  if (n0 == 0 || n1 == 0) return std::string("y holds a single class");
  if (max0 <= min1 || max1 <= min0) return std::string("x separates y = 0 from y = 1");
  return std::nullopt;
}

// ---------------------------------------------------------------- kernel

namespace {

// The fit; `left` counts the rows left out for a null, NaN or infinite x or y.
BatchResult glm_fit(const spec::GlmSpec& spec, const arrow::RecordBatch& batch, RowsLeftOut& left) {
  auto cols = float64_xy_columns(batch, spec.x, spec.y, "Glm: column '{}' not found", "Glm: '{}' must hold numbers, dates or times");
  if (!cols.ok()) return err(std::move(cols).error());
  if (spec.n_grid > kMaxGridPoints) return err(grid_limit_message("Glm", "n_grid", spec.n_grid));
  const Observations obs = gather_observations(*cols.value().first, *cols.value().second);
  left = obs.left;
  const std::vector<double>& xs = obs.x;
  const size_t n = xs.size();
  if (n < 2) return err("Glm: need at least 2 non-null observations");
  if (auto e = response_domain_error(spec.family, obs.y)) return err(*e);
  const auto [lo_it, hi_it] = std::minmax_element(xs.begin(), xs.end());
  const double lo = *lo_it, hi = *hi_it;
  if (hi <= lo) return err("Glm: singular design (X'WX has zero determinant); x has zero variance");

  const GlmFamily fam = spec.family;
  const GlmLink link = spec.link;
  // The fit runs on y / 2^ye; the means and the band are brought back to the unit of y.
  const int ye = response_exponent(fam, obs.y);
  std::vector<double> ys = obs.y;
  if (ye != 0) {
    const double factor = std::ldexp(1.0, -ye);
    for (double& y : ys) y *= factor;
  }
  // The fit runs on u = (x - centre) / scale: (b0, b1) and the covariance c are those of the
  // line in u, and the curve and band are evaluated there.
  const XFrame frame = centred_frame(xs);
  std::vector<double> us(n);
  for (size_t i = 0; i < n; ++i) us[i] = frame(xs[i]);
  std::vector<double> mu(n), eta(n);
  for (size_t i = 0; i < n; ++i) {
    // Counts start from count + 0.001 in the unit of the counts, as unscaled.
    mu[i] = fam == GlmFamily::Poisson ? std::ldexp(start_mean(fam, link, obs.y[i]), -ye) : start_mean(fam, link, ys[i]);
    eta[i] = link == GlmLink::Identity ? mu[i] : link_value(link, mu[i]);
  }
  // Convergence is judged on the deviance of the fit's y, whose size does not depend on the
  // unit of y; a Poisson deviance on that of the counts themselves (2^ye times that of the
  // fit), which grows with the counts as their own scale does, so that counts of any size
  // stop where they stopped unscaled.
  const double deviance_unit = fam == GlmFamily::Poisson ? std::ldexp(1.0, ye) : 1.0;
  double dev = glm_deviance(fam, ys, mu) * deviance_unit;
  const auto separation_or = [&](std::string message) -> std::string {
    if (fam == GlmFamily::Binomial)
      if (auto why = binary_separation(xs, obs.y)) return "Glm: perfect separation detected (" + *why + ")";
    return message;
  };

  double b0 = 0.0, b1 = 0.0, c00 = 0.0, c01 = 0.0, c11 = 0.0;
  bool converged = false;
  const uint64_t iterations = fit_iterations(spec.max_iter);
  double change = kNaN;  // the last iteration's change of the deviance, against its size
  for (uint64_t it = 0; it < iterations; ++it) {
    WeightedLineStep step;
    for (size_t i = 0; i < n; ++i) {
      double v = variance(fam, mu[i]);
      v = std::isnan(v) ? 1e-12 : std::max(v, 1e-12);
      const double gp = link_derivative(link, mu[i]);
      double d = v * gp * gp;
      if (d < 1e-15) d = 1e-15;
      step.add(1.0 / d, us[i], eta[i] + gp * (ys[i] - mu[i]));
    }
    if (!step.solve(b0, b1, c00, c01, c11))
      return err(separation_or("Glm: singular design (X'WX has zero determinant)"));
    if (!std::isfinite(b0) || !std::isfinite(b1))
      return err(separation_or("Glm: IRLS diverged (non-finite coefficients)"));
    for (size_t i = 0; i < n; ++i) {
      eta[i] = b0 + b1 * us[i];
      mu[i] = inverse_clamped(link, eta[i]);
    }
    const double dev_new = glm_deviance(fam, ys, mu) * deviance_unit;
    const double denom = std::isnan(dev) ? 1.0 : std::max(std::abs(dev), 1.0);
    change = std::abs(dev_new - dev) / denom;
    const bool done = change < spec.tol;
    dev = dev_new;
    if (done) {
      converged = true;
      break;
    }
  }

  const size_t ng = std::max<uint64_t>(spec.n_grid, 1);
  std::vector<double> gx = linear_grid(lo, hi, ng), gu(ng), lower(ng, kNaN), upper(ng, kNaN);
  for (size_t j = 0; j < ng; ++j) gu[j] = frame(gx[j]);
  std::vector<double> gy =
      glm_mean_curve(gu, b0, b1, [link, ye](double eta) { return std::ldexp(glm_link_inverse(link, eta), ye); });
  if (spec.ci) {
    const double ci = *spec.ci;
    if (auto fault = check_fit_ci(ci, "Glm")) return err(std::move(*fault));
    // The covariance of (b0, b1) is the dispersion times (X'WX)^-1; the dispersion is the
    // Pearson chi-square over the residual degrees of freedom where the family has one. A
    // Poisson variance is mu in the unit of y: 2^-ye times mu in the unit of the fit.
    double phi = fam == GlmFamily::Poisson ? std::ldexp(1.0, -ye) : 1.0;
    if (estimates_dispersion(fam)) {
      double pearson = 0.0;
      for (size_t i = 0; i < n; ++i) pearson += (ys[i] - mu[i]) * (ys[i] - mu[i]) / variance(fam, mu[i]);
      phi = n > 2 ? pearson / static_cast<double>(n - 2) : kNaN;
    }
    const double z = numeric::inverse_normal_cdf(1.0 - (1.0 - ci) / 2.0);
    for (size_t j = 0; j < ng; ++j) {
      const double u = gu[j];
      const double e = b0 + b1 * u;
      const double se = std::sqrt(phi * (c00 + 2.0 * u * c01 + u * u * c11));
      const double a = std::ldexp(glm_link_inverse(link, e - z * se), ye);
      const double b = std::ldexp(glm_link_inverse(link, e + z * se), ye);
      // A decreasing inverse link (inverse, inverse squared) maps the upper end of eta lowest.
      lower[j] = b < a ? b : a;
      upper[j] = b < a ? a : b;
    }
  }
  std::optional<std::string> warning;
  if (!converged)
    warning = not_converged_warning("Glm", "IRLS", "iterations", iterations, spec.max_iter, "the relative deviance",
                                    change, spec.tol);
  return float64_batch({"x", "y", "ci_lower", "ci_upper"}, {std::move(gx), std::move(gy), std::move(lower),
                                                            std::move(upper)},
                       true, "Glm", warning);
}

}  // namespace

BatchResult stat_glm(const spec::GlmSpec& spec, const arrow::RecordBatch& batch) {
  RowsLeftOut left;
  BatchResult out = glm_fit(spec, batch, left);
  return with_xy_rows_left_out(std::move(out), "Glm", left, spec.x, spec.y);
}

}  // namespace tvx::transform
