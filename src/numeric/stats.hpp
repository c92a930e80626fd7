// Special functions and distribution quantiles shared by the statistical kernels: the
// regularized incomplete beta and gamma functions, the normal, Student t and chi-square
// distribution functions and their quantiles.
//
// Every function is total: out-of-domain arguments give NaN (or the limit the distribution
// reaches, as stated), never an error.
#pragma once

namespace tvx::numeric {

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
