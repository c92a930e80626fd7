// Special functions and distribution quantiles shared by the statistical kernels: the
// regularized incomplete beta and gamma functions, the normal, Student t and chi-square
// distribution functions and their quantiles.
//
// Every function is total: out-of-domain arguments give NaN (or the limit the distribution
// reaches, as stated), never an error.
#pragma once
#include <cmath>
#include <cstddef>
#include <span>

namespace tvx::numeric {

// ---- sums about the mean

// The mean of the n values at(0) .. at(n - 1), given their plain mean (their sum over n),
// corrected by the mean of the deviations from it. Values far from 0 against their spread
// lose the digits of that spread in the sum; the deviations keep them, so squares taken about
// the corrected mean keep them too. Where the plain mean is good to rounding it stays as it is.
template <class At>
double corrected_mean(size_t n, double mean, At at) {
  if (n == 0 || !std::isfinite(mean)) return mean;
  double deviation = 0.0;
  for (size_t i = 0; i < n; ++i) deviation += at(i) - mean;
  const double corrected = mean + deviation / static_cast<double>(n);
  return std::isfinite(corrected) ? corrected : mean;
}
inline double corrected_mean(std::span<const double> values, double mean) {
  return corrected_mean(values.size(), mean, [&](size_t i) { return values[i]; });
}

// The sum of the products of the deviations of x(i) and y(i) (i < n) from their means, given
// their plain means (or better ones): the products of the deviations from those, less the
// product of their sums over n, which takes out what an error in a mean adds. Values far from
// 0 against their spread keep the digits of that spread.
template <class X, class Y>
double products_about_means(size_t n, double mean_x, double mean_y, X x, Y y) {
  double sx = 0.0, sy = 0.0, sxy = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double dx = x(i) - mean_x, dy = y(i) - mean_y;
    sx += dx;
    sy += dy;
    sxy += dx * dy;
  }
  return n == 0 ? sxy : sxy - sx * sy / static_cast<double>(n);
}
// The sum of squared deviations from the mean the same way; never below 0.
template <class At>
double squares_about_mean(size_t n, double mean, At at) {
  const double ss = products_about_means(n, mean, mean, at, at);
  return ss < 0.0 ? 0.0 : ss;
}
inline double squares_about_mean(std::span<const double> values, double mean) {
  return squares_about_mean(values.size(), mean, [&](size_t i) { return values[i]; });
}

// The n values from[0] .. from[n - 1] less their mean, into to (which may be from), in two
// passes: the values less their mean (a compensated sum, good to a rounding), which is exact
// wherever a value and the mean lie close together, so the values keep every digit of their
// spread however far from 0 they stand; then less the mean of what is left, which takes out
// the rounding of the first mean (one pass leaves it in every value, and n times its square in
// every sum of squares about the mean). Cross-products of values centred so are good to a
// rounding of their exact ones. A mean that is not finite (NaN or infinite values) is taken
// as it is, in one pass.
void centre_on_mean(const double* from, double* to, size_t n);

// ---- scale

// Brings the n values at(0) .. at(n - 1) (references), whose largest magnitude is `largest`, to a
// largest magnitude in [0.5, 1) by one power of two, so that their squares neither overflow
// (past about 1e154) nor vanish (below about 1e-154). A power of two scales every product and
// sum of them exactly: a statistic that does not depend on the scale keeps its bits for values
// of ordinary size. A largest of 0 or not finite leaves them as they are.
// The exponent e that brings `largest` to [0.5, 1) as largest * 2^-e; 0 for a largest of 0 or
// not finite.
inline int unit_exponent(double largest) {
  if (!(largest > 0.0) || !std::isfinite(largest)) return 0;
  int exponent = 0;
  std::frexp(largest, &exponent);
  return exponent;
}
// The factor 2^-e for an exponent e of unit_exponent (taken as at least -1022, so that the
// factor of a subnormal largest stays finite): a multiplication by it is exact wherever the
// product is a normal number, and cheaper than ldexp in a loop.
inline double unit_factor(int exponent) { return std::ldexp(1.0, -(exponent < -1022 ? -1022 : exponent)); }
template <class At>
void scale_by_power_of_two(size_t n, double largest, At at) {
  const int exponent = unit_exponent(largest);
  if (exponent == 0) return;
  for (size_t i = 0; i < n; ++i) at(i) = std::ldexp(at(i), -exponent);
}

// ---- normal distribution

// The standard normal quantile by Acklam's rational approximation, without refinement
// (relative error below 1.2e-9). The probit link and the Wald bands of the Glm, Logistic and
// Robust transforms use it. p outside (0, 1) gives -inf / +inf at the ends, NaN beyond.
double inverse_normal_cdf(double p);

// Phi(z) = 0.5 * erfc(-z / sqrt 2), to full double precision.
double normal_cdf(double z);
// The exact standard normal quantile: Acklam's start polished by Halley steps on normal_cdf.
// 0 -> -inf, 1 -> +inf, outside [0, 1] or NaN -> NaN.
double normal_quantile(double p);

// ---- incomplete beta and gamma

// I_x(a, b), a > 0, b > 0, x in [0, 1]; NaN otherwise.
double regularized_beta(double a, double b, double x);
// The x in [0, 1] with I_x(a, b) = p.
double inverse_regularized_beta(double a, double b, double p);
// P(a, x) and Q(a, x) = 1 - P(a, x), a > 0, x >= 0; NaN otherwise.
double regularized_gamma_p(double a, double x);
double regularized_gamma_q(double a, double x);
// The x >= 0 with P(a, x) = p (p = 1 gives +inf).
double inverse_regularized_gamma_p(double a, double p);

// ---- Student t

// P(T <= t) for df > 0 degrees of freedom (df = +inf is the normal distribution).
double student_t_cdf(double t, double df);
// The t with P(T <= t) = p; p = 0 / 1 give -inf / +inf; df <= 0 or NaN arguments give NaN.
double student_t_ppf(double p, double df);
// The two-sided critical value for a confidence level: student_t_ppf(1 - (1 - level) / 2, df)
// (12.706... for level 0.95 and one degree of freedom).
double student_t_quantile(double level, double df);

// ---- chi-square

// P(X <= x) for k > 0 degrees of freedom.
double chi_square_cdf(double x, double k);
// The x with P(X <= x) = p; p = 1 gives +inf.
double chi_square_ppf(double p, double k);

}  // namespace tvx::numeric
