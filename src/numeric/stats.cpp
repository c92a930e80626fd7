#include "numeric/stats.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numeric/sum.hpp"

namespace tvx::numeric {

void centre_on_mean(const double* from, double* to, size_t n) {
  if (n == 0) return;
  const double count = static_cast<double>(n);
  LanedSum total;
  total.add(from, static_cast<int64_t>(n));
  const double mean = total.value() / count;
  // What the first pass leaves, summed a block at a time while the block is at hand.
  constexpr size_t kBlock = 512;
  LanedSum rest;
  for (size_t at = 0; at < n; at += kBlock) {
    const size_t end = std::min(n, at + kBlock);
    for (size_t i = at; i < end; ++i) to[i] = from[i] - mean;
    rest.add(to + at, static_cast<int64_t>(end - at));
  }
  const double left = rest.value() / count;
  if (left == 0.0 || !std::isfinite(left)) return;
  for (size_t i = 0; i < n; ++i) to[i] -= left;
}

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.14159265358979323846;
constexpr double kTiny = 1e-300;  // keeps the continued fractions away from division by zero

// Acklam's coefficients.
constexpr double kA[6] = {-39.6968302866538, 220.94609842452, -275.928510446969,
                          138.357751867269, -30.6647980661472, 2.50662827745924};
constexpr double kB[5] = {-54.4760987982241, 161.585836858041, -155.698979859887, 66.8013118877197,
                          -13.2806815528857};
constexpr double kC[6] = {-0.00778489400243029, -0.322396458041137, -2.40075827716184,
                          -2.54973253934373, 4.37466414146497, 2.93816398269878};
constexpr double kD[4] = {0.00778469570904146, 0.32246712907004, 2.445134137143, 3.75440866190742};

double acklam_tail(double q) {
  return (((((kC[0] * q + kC[1]) * q + kC[2]) * q + kC[3]) * q + kC[4]) * q + kC[5]) /
         ((((kD[0] * q + kD[1]) * q + kD[2]) * q + kD[3]) * q + 1.0);
}

// Continued fraction of the incomplete beta function (modified Lentz).
double beta_continued_fraction(double a, double b, double x) {
  const double qab = a + b, qap = a + 1.0, qam = a - 1.0;
  double c = 1.0;
  double d = 1.0 - qab * x / qap;
  if (std::abs(d) < kTiny) d = kTiny;
  d = 1.0 / d;
  double h = d;
  for (int m = 1; m <= 100000; ++m) {
    const double m2 = 2.0 * m;
    double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
    d = 1.0 + aa * d;
    if (std::abs(d) < kTiny) d = kTiny;
    c = 1.0 + aa / c;
    if (std::abs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    h *= d * c;
    aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
    d = 1.0 + aa * d;
    if (std::abs(d) < kTiny) d = kTiny;
    c = 1.0 + aa / c;
    if (std::abs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    const double del = d * c;
    h *= del;
    if (std::abs(del - 1.0) <= 1e-16) break;
  }
  return h;
}

// log Gamma(a) - log Gamma(a + b) for a >= 100 by the difference of two Stirling series,
// written so that nothing of the size of log Gamma(a) cancels.
double lgamma_ratio_large(double a, double b) {
  const double s = a + b;
  const double a3 = a * a * a, s3 = s * s * s;
  return -(a - 0.5) * std::log1p(b / a) - b * std::log(s) + b + (1.0 / a - 1.0 / s) / 12.0 -
         (1.0 / a3 - 1.0 / s3) / 360.0 + (1.0 / (a3 * a * a) - 1.0 / (s3 * s * s)) / 1260.0;
}

double log_beta(double a, double b) {
  const double big = std::max(a, b), small = std::min(a, b);
  if (big >= 100.0) return std::lgamma(small) + lgamma_ratio_large(big, small);
  return std::lgamma(a) + std::lgamma(b) - std::lgamma(a + b);
}

// I_x(a, b) from x, its complement xc = 1 - x and their logarithms, each supplied by a caller
// that can form them without rounding loss (Student's t works from t^2 / df).
double beta_from_parts(double a, double b, double x, double xc, double log_x, double log_xc) {
  if (x == 0.0 || x == 1.0) return x;
  const double front = std::exp(a * log_x + b * log_xc - log_beta(a, b));
  if (x < (a + 1.0) / (a + b + 2.0)) return front * beta_continued_fraction(a, b, x) / a;
  return 1.0 - front * beta_continued_fraction(b, a, xc) / b;
}

// Series for P(a, x), x < a + 1.
double gamma_series(double a, double x) {
  double ap = a, del = 1.0 / a, sum = del;
  for (int n = 0; n < 100000; ++n) {
    ap += 1.0;
    del *= x / ap;
    sum += del;
    if (std::abs(del) < std::abs(sum) * 1e-16) break;
  }
  return sum * std::exp(-x + a * std::log(x) - std::lgamma(a));
}

// Continued fraction for Q(a, x), x >= a + 1.
double gamma_continued_fraction(double a, double x) {
  double b = x + 1.0 - a, c = 1.0 / kTiny, d = 1.0 / b, h = d;
  for (int i = 1; i <= 100000; ++i) {
    const double an = -i * (i - a);
    b += 2.0;
    d = an * d + b;
    if (std::abs(d) < kTiny) d = kTiny;
    c = b + an / c;
    if (std::abs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    const double del = d * c;
    h *= del;
    if (std::abs(del - 1.0) <= 1e-16) break;
  }
  return std::exp(-x + a * std::log(x) - std::lgamma(a)) * h;
}

// Upper tail P(T > t) of Student's t for t >= 0: 0.5 I_x(df/2, 1/2) with x = df / (df + t^2),
// accurate however small the tail; near the centre the complementary form 0.5 - 0.5 I_y(1/2,
// df/2) with y = t^2 / (df + t^2) keeps the precision of small t. x, y and their logarithms
// come from r = t^2 / df directly.
double t_upper_tail(double t, double df) {
  const double r = t * t / df;
  const double x = 1.0 / (1.0 + r), y = r / (1.0 + r);
  const double log_x = -std::log1p(r), log_y = std::log(r) - std::log1p(r);
  const double tail = 0.5 * beta_from_parts(0.5 * df, 0.5, x, y, log_x, log_y);
  if (tail < 0.25) return tail;
  return 0.5 - 0.5 * beta_from_parts(0.5, 0.5 * df, y, x, log_y, log_x);
}

double t_density(double t, double df) {
  // 1 / (sqrt(df) B(df/2, 1/2)) (1 + t^2/df)^(-(df+1)/2)
  return std::exp(-log_beta(0.5 * df, 0.5) - 0.5 * std::log(df) - 0.5 * (df + 1.0) * std::log1p(t * t / df));
}

}  // namespace

// ---------------------------------------------------------------- normal

double inverse_normal_cdf(double p) {
  if (std::isnan(p) || p < 0.0 || p > 1.0) return kNaN;
  if (p == 0.0) return -kInf;
  if (p == 1.0) return kInf;
  if (p < 0.02425) return acklam_tail(std::sqrt(-2.0 * std::log(p)));
  if (p <= 0.97575) {
    const double q = p - 0.5, r = q * q;
    return q * (((((kA[0] * r + kA[1]) * r + kA[2]) * r + kA[3]) * r + kA[4]) * r + kA[5]) /
           (((((kB[0] * r + kB[1]) * r + kB[2]) * r + kB[3]) * r + kB[4]) * r + 1.0);
  }
  return -acklam_tail(std::sqrt(-2.0 * std::log(1.0 - p)));
}

double normal_cdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

double normal_quantile(double p) {
  if (std::isnan(p) || p < 0.0 || p > 1.0) return kNaN;
  if (p == 0.0) return -kInf;
  if (p == 1.0) return kInf;
  if (p > 0.5) return -normal_quantile(1.0 - p);  // 1 - p is exact here
  double x = inverse_normal_cdf(p);
  for (int i = 0; i < 2; ++i) {
    const double e = normal_cdf(x) - p;
    const double u = e * std::sqrt(2.0 * kPi) * std::exp(0.5 * x * x);
    if (!std::isfinite(u)) break;
    x -= u / (1.0 + 0.5 * x * u);
  }
  return x;
}

// ---------------------------------------------------------------- incomplete beta and gamma

double regularized_beta(double a, double b, double x) {
  if (std::isnan(a) || std::isnan(b) || std::isnan(x) || a <= 0.0 || b <= 0.0 || x < 0.0 || x > 1.0)
    return kNaN;
  return beta_from_parts(a, b, x, 1.0 - x, std::log(x), std::log1p(-x));
}

double inverse_regularized_beta(double a, double b, double p) {
  if (std::isnan(a) || std::isnan(b) || std::isnan(p) || a <= 0.0 || b <= 0.0 || p < 0.0 || p > 1.0)
    return kNaN;
  if (p == 0.0) return 0.0;
  if (p == 1.0) return 1.0;
  double x;
  const double a1 = a - 1.0, b1 = b - 1.0;
  if (a >= 1.0 && b >= 1.0) {
    const double pp = p < 0.5 ? p : 1.0 - p;
    const double t = std::sqrt(-2.0 * std::log(pp));
    double z = (2.30753 + t * 0.27061) / (1.0 + t * (0.99229 + t * 0.04481)) - t;
    if (p < 0.5) z = -z;
    const double al = (z * z - 3.0) / 6.0;
    const double h = 2.0 / (1.0 / (2.0 * a - 1.0) + 1.0 / (2.0 * b - 1.0));
    const double w = (z * std::sqrt(al + h) / h) -
                     (1.0 / (2.0 * b - 1.0) - 1.0 / (2.0 * a - 1.0)) * (al + 5.0 / 6.0 - 2.0 / (3.0 * h));
    x = a / (a + b * std::exp(2.0 * w));
  } else {
    const double lna = std::log(a / (a + b)), lnb = std::log(b / (a + b));
    const double t = std::exp(a * lna) / a, u = std::exp(b * lnb) / b, w = t + u;
    x = p < t / w ? std::pow(a * w * p, 1.0 / a) : 1.0 - std::pow(b * w * (1.0 - p), 1.0 / b);
  }
  const double afac = -log_beta(a, b);
  for (int j = 0; j < 100; ++j) {
    if (x <= 0.0 || x >= 1.0) return std::clamp(x, 0.0, 1.0);
    // Above the median the complement is the accurate one: I_x(a, b) - p = (1 - p) - I_{1-x}(b, a).
    const double e = p <= 0.5 ? regularized_beta(a, b, x) - p : (1.0 - p) - regularized_beta(b, a, 1.0 - x);
    double t = std::exp(a1 * std::log(x) + b1 * std::log1p(-x) + afac);
    const double u = e / t;
    t = u / (1.0 - 0.5 * std::min(1.0, u * (a1 / x - b1 / (1.0 - x))));
    x -= t;
    if (x <= 0.0) x = 0.5 * (x + t);
    if (x >= 1.0) x = 0.5 * (x + t + 1.0);
    if (std::abs(t) < 1e-15 * x && j > 0) break;
  }
  return x;
}

double regularized_gamma_p(double a, double x) {
  if (std::isnan(a) || std::isnan(x) || a <= 0.0 || x < 0.0) return kNaN;
  if (x == 0.0) return 0.0;
  if (std::isinf(x)) return 1.0;
  if (x < a + 1.0) return gamma_series(a, x);
  return 1.0 - gamma_continued_fraction(a, x);
}

double regularized_gamma_q(double a, double x) {
  if (std::isnan(a) || std::isnan(x) || a <= 0.0 || x < 0.0) return kNaN;
  if (x == 0.0) return 1.0;
  if (std::isinf(x)) return 0.0;
  if (x < a + 1.0) return 1.0 - gamma_series(a, x);
  return gamma_continued_fraction(a, x);
}

double inverse_regularized_gamma_p(double a, double p) {
  if (std::isnan(a) || std::isnan(p) || a <= 0.0 || p < 0.0 || p > 1.0) return kNaN;
  if (p == 0.0) return 0.0;
  if (p == 1.0) return kInf;
  const double a1 = a - 1.0, gln = std::lgamma(a);
  double x, lna1 = 0.0, afac = 0.0;
  if (a > 1.0) {
    lna1 = std::log(a1);
    afac = std::exp(a1 * (lna1 - 1.0) - gln);
    const double pp = p < 0.5 ? p : 1.0 - p;
    const double t = std::sqrt(-2.0 * std::log(pp));
    double z = (2.30753 + t * 0.27061) / (1.0 + t * (0.99229 + t * 0.04481)) - t;
    if (p < 0.5) z = -z;
    x = std::max(1e-3, a * std::pow(1.0 - 1.0 / (9.0 * a) - z / (3.0 * std::sqrt(a)), 3.0));
  } else {
    const double t = 1.0 - a * (0.253 + a * 0.12);
    x = p < t ? std::pow(p / t, 1.0 / a) : 1.0 - std::log(1.0 - (p - t) / (1.0 - t));
  }
  for (int j = 0; j < 100; ++j) {
    if (x <= 0.0) return 0.0;
    // Above the median the upper tail is the accurate one: P(a, x) - p = (1 - p) - Q(a, x).
    const double e = p <= 0.5 ? regularized_gamma_p(a, x) - p : (1.0 - p) - regularized_gamma_q(a, x);
    double t = a > 1.0 ? afac * std::exp(-(x - a1) + a1 * (std::log(x) - lna1))
                       : std::exp(-x + a1 * std::log(x) - gln);
    const double u = e / t;
    t = u / (1.0 - 0.5 * std::min(1.0, u * ((a - 1.0) / x - 1.0)));
    x -= t;
    if (x <= 0.0) x = 0.5 * (x + t);
    if (std::abs(t) < 1e-15 * x) break;
  }
  return x;
}

// ---------------------------------------------------------------- Student t

double student_t_cdf(double t, double df) {
  if (std::isnan(t) || std::isnan(df) || df <= 0.0) return kNaN;
  if (std::isinf(df)) return normal_cdf(t);
  if (t == kInf) return 1.0;
  if (t == -kInf) return 0.0;
  if (df > 1e7) {
    // Invert the Cornish-Fisher expansion t(z) used by the quantile (error O(df^-3)).
    double z = t;
    for (int i = 0; i < 4; ++i) {
      const double z2 = z * z;
      const double g = z * (1.0 + (z2 + 1.0) / (4.0 * df) + (5.0 * z2 * z2 + 16.0 * z2 + 3.0) / (96.0 * df * df)) - t;
      const double dg = 1.0 + (3.0 * z2 + 1.0) / (4.0 * df) + (25.0 * z2 * z2 + 48.0 * z2 + 3.0) / (96.0 * df * df);
      z -= g / dg;
    }
    return normal_cdf(z);
  }
  const double tail = t_upper_tail(std::abs(t), df);
  return t < 0.0 ? tail : 1.0 - tail;
}

double student_t_ppf(double p, double df) {
  if (std::isnan(p) || std::isnan(df) || df <= 0.0 || p < 0.0 || p > 1.0) return kNaN;
  if (p == 0.0) return -kInf;
  if (p == 1.0) return kInf;
  if (p == 0.5) return 0.0;
  const double q = p < 0.5 ? p : 1.0 - p;  // upper-tail probability of |t|
  double t;
  if (std::isinf(df)) {
    t = -normal_quantile(q);
  } else if (df > 1e7) {
    // Cornish-Fisher expansion around the exact normal quantile; its error is O(df^-3).
    const double z = -normal_quantile(q), z2 = z * z;
    t = z * (1.0 + (z2 + 1.0) / (4.0 * df) + (5.0 * z2 * z2 + 16.0 * z2 + 3.0) / (96.0 * df * df));
  } else if (df == 1.0) {
    t = 1.0 / std::tan(kPi * q);
  } else if (df == 2.0) {
    t = (1.0 - 2.0 * q) / std::sqrt(2.0 * q * (1.0 - q));
  } else {
    if (2.0 * q < 0.5) {
      const double x = inverse_regularized_beta(0.5 * df, 0.5, 2.0 * q);  // x = df / (df + t^2)
      t = std::sqrt(df * (1.0 - x) / x);
    } else {
      const double y = inverse_regularized_beta(0.5, 0.5 * df, 1.0 - 2.0 * q);  // y = t^2 / (df + t^2)
      t = std::sqrt(df * y / (1.0 - y));
    }
    // Newton steps on log P(T > t) = log q, which stay well behaved far in the tail.
    const double log_q = std::log(q);
    for (int i = 0; i < 50 && std::isfinite(t) && t > 0.0; ++i) {
      const double tail = t_upper_tail(t, df), f = t_density(t, df);
      if (!(tail > 0.0) || !(f > 0.0)) break;
      const double step = (std::log(tail) - log_q) * tail / f;
      t += step;
      if (std::abs(step) <= 1e-15 * std::abs(t)) break;
    }
  }
  return p < 0.5 ? -t : t;
}

double student_t_quantile(double level, double df) { return student_t_ppf(1.0 - (1.0 - level) * 0.5, df); }

// ---------------------------------------------------------------- chi-square

double chi_square_cdf(double x, double k) {
  if (std::isnan(x) || std::isnan(k) || k <= 0.0) return kNaN;
  if (x <= 0.0) return 0.0;
  return regularized_gamma_p(0.5 * k, 0.5 * x);
}

double chi_square_ppf(double p, double k) {
  if (std::isnan(k) || k <= 0.0) return kNaN;
  return 2.0 * inverse_regularized_gamma_p(0.5 * k, p);
}

}  // namespace tvx::numeric
