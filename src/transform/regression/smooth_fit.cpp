#include "transform/regression/smooth_fit.hpp"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <limits>
#include <numeric>

#include "base/rng.hpp"
#include "base/vector_width.hpp"
#include "numeric/stats.hpp"
#include "transform/distribution/distribution_util.hpp"
#include "transform/numeric_util.hpp"
#include "transform/regression/regression.hpp"

namespace tvx::transform {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The permutation that sorts xs ascending, equal values in their original order (a stable
// sort by x; -0.0 equals 0.0). Long inputs go through an LSD radix sort on the order-preserving
// integer image of each value, short ones through a comparison sort of (x, index) pairs.
std::vector<size_t> stable_order_by_x(std::span<const double> xs, size_t m) {
  std::vector<size_t> order(m);
  if (m < 512) {
    std::vector<std::pair<double, size_t>> keyed(m);
    for (size_t i = 0; i < m; ++i) keyed[i] = {xs[i], i};
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
      return a.first < b.first || (!(b.first < a.first) && a.second < b.second);
    });
    for (size_t i = 0; i < m; ++i) order[i] = keyed[i].second;
    return order;
  }
  std::vector<std::uint64_t> keys(m), keys2(m);
  std::vector<size_t> order2(m);
  for (size_t i = 0; i < m; ++i) {
    const double v = xs[i] + 0.0;  // -0.0 becomes 0.0
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    keys[i] = (b >> 63) ? ~b : (b | (std::uint64_t{1} << 63));
    order[i] = i;
  }
  std::vector<size_t> count(4 * 65536, 0);
  for (std::uint64_t k : keys)
    for (int d = 0; d < 4; ++d) ++count[static_cast<size_t>(d) * 65536 + ((k >> (16 * d)) & 0xFFFF)];
  for (int d = 0; d < 4; ++d) {
    size_t* c = count.data() + static_cast<size_t>(d) * 65536;
    const std::uint64_t first = (keys[0] >> (16 * d)) & 0xFFFF;
    if (c[first] == m) continue;  // every key has this digit: the pass would not move anything
    size_t sum = 0;
    for (size_t v = 0; v < 65536; ++v) {
      const size_t t = c[v];
      c[v] = sum;
      sum += t;
    }
    for (size_t i = 0; i < m; ++i) {
      const size_t pos = c[(keys[i] >> (16 * d)) & 0xFFFF]++;
      keys2[pos] = keys[i];
      order2[pos] = order[i];
    }
    keys.swap(keys2);
    order.swap(order2);
  }
  return order;
}

// Straight-line least squares of v on u, from centred sums; the line through the means, u's
// distances from its mean taken at unit magnitude (MeanLine::e) so that their squares neither
// pass the largest double nor vanish (u near 1e154 or 1e-170). The sum of squared residuals is
// held as sse times 4^sse_exponent, the residuals taken at unit magnitude by a power of two
// (exact), so that residuals near 1e200 or 1e-200 keep their spread.
struct LineFit {
  MeanLine line;
  double suu = 0.0, sse = 0.0;
  int sse_exponent = 0;
  size_t m = 0;
};

LineFit fit_line(std::span<const double> u, std::span<const double> v) {
  LineFit f;
  f.m = u.size();
  const double n = static_cast<double>(f.m);
  double su = 0.0, sv = 0.0;
  for (size_t i = 0; i < f.m; ++i) {
    su += u[i];
    sv += v[i];
  }
  MeanLine& l = f.line;
  l.mu = su / n;
  l.mv = sv / n;
  // The mean of u held as mu + du: a second pass takes out what the rounding of a large sum
  // (or of the mean itself) left, since the line runs through the means.
  for (size_t i = 0; i < f.m; ++i) l.du += u[i] - l.mu;
  l.du /= n;
  double spread = 0.0;
  for (size_t i = 0; i < f.m; ++i) spread = std::max(spread, std::fabs(l.centred(u[i])));
  l.e = std::max(numeric::unit_exponent(spread), -1022);
  double suv = 0.0;
  for (size_t i = 0; i < f.m; ++i) {
    const double d = l.unit(u[i]);
    f.suu += d * d;
    suv += d * (v[i] - l.mv);
  }
  l.b = suv / f.suu;
  std::vector<double> r(f.m);
  double largest = 0.0;
  for (size_t i = 0; i < f.m; ++i) {
    r[i] = v[i] - l(u[i]);
    largest = std::max(largest, std::fabs(r[i]));
  }
  f.sse_exponent = numeric::unit_exponent(largest);
  const double scale = numeric::unit_factor(f.sse_exponent);
  if (f.sse_exponent < -1022) f.sse_exponent = -1022;
  for (size_t i = 0; i < f.m; ++i) {
    const double ri = r[i] * scale;
    f.sse += ri * ri;
  }
  return f;
}

enum class Transform { Ln, Sqrt };

double apply_transform(Transform t, double x) { return t == Transform::Ln ? std::log(x) : std::sqrt(x); }

// The pairs (T(x), y) whose transformed x is finite, in order.
std::pair<std::vector<double>, std::vector<double>> transformed_pairs(Transform t, std::span<const double> xs,
                                                                      std::span<const double> ys) {
  std::pair<std::vector<double>, std::vector<double>> out;
  for (size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
    const double u = apply_transform(t, xs[i]);
    if (!std::isfinite(u)) continue;
    out.first.push_back(u);
    out.second.push_back(ys[i]);
  }
  return out;
}

bool band_level_ok(const std::optional<double>& ci) { return ci && *ci > 0.0 && *ci < 1.0; }

SmoothCurve empty_curve(size_t n) {
  return SmoothCurve{std::vector<double>(n, kNaN), std::vector<double>(n, kNaN), std::vector<double>(n, kNaN)};
}

// Straight line in u = T(x) (T the identity for Lm): values on the grid and the t band of
// the mean response.
std::optional<SmoothCurve> line_curve(const spec::SmoothSpec& spec, std::span<const double> us,
                                      std::span<const double> vs, std::span<const double> grid,
                                      std::optional<Transform> transform) {
  if (us.size() < 2) return std::nullopt;
  const LineFit f = fit_line(us, vs);
  if (!(f.suu != 0.0)) return std::nullopt;
  SmoothCurve c = empty_curve(grid.size());
  for (size_t j = 0; j < grid.size(); ++j) {
    const double u = transform ? apply_transform(*transform, grid[j]) : grid[j];
    if (transform && !std::isfinite(u)) continue;
    c.values[j] = f.line(u);
  }
  const double df = static_cast<double>(f.m) - 2.0;
  if (!band_level_ok(spec.ci) || df <= 0.0) return c;
  const double t = numeric::student_t_quantile(*spec.ci, df);
  const double s2 = f.sse / df;
  for (size_t j = 0; j < grid.size(); ++j) {
    const double u = transform ? apply_transform(*transform, grid[j]) : grid[j];
    if (transform && !std::isfinite(u)) continue;
    const double d = f.line.unit(u);
    const double half =
        std::ldexp(t * std::sqrt(s2 * (1.0 / static_cast<double>(f.m) + d * d / f.suu)), f.sse_exponent);
    c.lower[j] = c.values[j] - half;
    c.upper[j] = c.values[j] + half;
  }
  return c;
}

// Percentile bootstrap band of the LOESS curve: B resamples of the fit points, each sorted by
// x (a stable counting sort over the groups of equal x, which keeps draw order inside a group,
// as a stable sort of the resample would) and evaluated on the grid.
void loess_bootstrap_band(const spec::SmoothSpec& spec, std::span<const double> xs, std::span<const double> ys,
                          std::span<const double> grid, size_t k, SmoothCurve& c) {
  const size_t m = xs.size(), n = grid.size();
  const std::vector<size_t> order = stable_order_by_x(xs, m);
  std::vector<size_t> group(m);
  size_t groups = 0;
  for (size_t r = 0; r < m; ++r) {
    if (r > 0 && xs[order[r - 1]] < xs[order[r]]) ++groups;
    group[order[r]] = groups;
  }
  ++groups;

  ChaCha8 rng(spec.seed);
  const size_t reps = kLoessBootstrapReplicates;
  std::vector<double> estimates(n * reps);  // grid point j, replicate b at j * reps + b
  std::vector<size_t> draws(m), offsets(groups + 1);
  std::vector<double> rx(m), ry(m);
  for (size_t b = 0; b < reps; ++b) {
    std::fill(offsets.begin(), offsets.end(), size_t{0});
    for (size_t r = 0; r < m; ++r) {
      draws[r] = static_cast<size_t>(draw_index_below(rng, m));
      ++offsets[group[draws[r]] + 1];
    }
    for (size_t g = 0; g < groups; ++g) offsets[g + 1] += offsets[g];
    for (size_t r = 0; r < m; ++r) {
      const size_t i = draws[r];
      const size_t pos = offsets[group[i]]++;
      rx[pos] = xs[i];
      ry[pos] = ys[i];
    }
    for (size_t j = 0; j < n; ++j) estimates[j * reps + b] = loess_estimate(grid[j], rx, ry, k, spec.degree);
  }

  const double alpha = (1.0 - *spec.ci) * 0.5;
  std::vector<double> finite;
  finite.reserve(reps);
  for (size_t j = 0; j < n; ++j) {
    finite.clear();
    for (size_t b = 0; b < reps; ++b) {
      const double v = estimates[j * reps + b];
      if (std::isfinite(v)) finite.push_back(v);
    }
    if (finite.size() < 4) continue;
    std::sort(finite.begin(), finite.end());
    c.lower[j] = interpolate_sorted(finite, alpha);
    c.upper[j] = interpolate_sorted(finite, 1.0 - alpha);
  }
}

}  // namespace

// ---------------------------------------------------------------- polynomial

double PolyFit::operator()(double x) const {
  if (coefficients.empty()) return kNaN;
  const double u = (x - centre) / scale;
  double v = coefficients.back();
  for (size_t j = coefficients.size() - 1; j-- > 0;) v = u * v + coefficients[j];
  return v;
}

double PolyFit::variance_factor(double x) const {
  const Eigen::Index p = cov_unscaled.rows();
  if (p == 0) return kNaN;
  Eigen::VectorXd v(p);
  const double u = (x - centre) / scale;
  double power = 1.0;
  for (Eigen::Index i = 0; i < p; ++i) {
    v(i) = power;
    power *= u;
  }
  return std::max(0.0, v.dot(cov_unscaled * v));
}

namespace {

// Whether xs holds more than `count` distinct values (by ==). Low counts scan for the first
// count + 1 distinct values, which a varied input finds at once; high ones sort a copy.
bool has_more_distinct_than(std::span<const double> xs, size_t count) {
  constexpr size_t kScanMaxCount = 16;
  if (count > kScanMaxCount) {
    std::vector<double> sorted(xs.begin(), xs.end());
    std::sort(sorted.begin(), sorted.end());
    return static_cast<size_t>(std::unique(sorted.begin(), sorted.end()) - sorted.begin()) > count;
  }
  double seen[kScanMaxCount + 1];
  size_t found = 0;
  for (double v : xs) {
    if (std::find(seen, seen + found, v) != seen + found) continue;
    seen[found++] = v;
    if (found > count) return true;
  }
  return false;
}

}  // namespace

std::optional<PolyFit> fit_polynomial(std::span<const double> xs, std::span<const double> ys, size_t degree) {
  const size_t m = std::min(xs.size(), ys.size());
  if (m == 0 || degree >= m || degree > 255) return std::nullopt;
  for (size_t i = 0; i < m; ++i)
    if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) return std::nullopt;
  if (!has_more_distinct_than(xs.first(m), degree)) return std::nullopt;
  PolyFit fit;
  const XFrame frame = centred_frame(xs.first(m));
  fit.centre = frame.centre;
  fit.scale = frame.scale;
  const auto p = static_cast<Eigen::Index>(degree + 1);
  numeric::DenseMatrix design(static_cast<Eigen::Index>(m), p);
  for (size_t i = 0; i < m; ++i) {
    const double u = (xs[i] - fit.centre) / fit.scale;
    double power = 1.0;
    for (Eigen::Index c = 0; c < p; ++c) {
      design(static_cast<Eigen::Index>(i), c) = power;
      power *= u;
    }
  }
  // y at unit magnitude by a power of two (exact), the coefficients brought back by it.
  double largest = 0.0;
  for (size_t i = 0; i < m; ++i) largest = std::max(largest, std::fabs(ys[i]));
  fit.y_exponent = std::max(numeric::unit_exponent(largest), -1022);
  std::vector<double> unit_ys(m);
  for (size_t i = 0; i < m; ++i) unit_ys[i] = std::ldexp(ys[i], -fit.y_exponent);
  auto ls = numeric::least_squares_qr(design, unit_ys);
  if (!ls) return std::nullopt;
  fit.coefficients = std::move(ls->coefficients);
  for (double& c : fit.coefficients) c = std::ldexp(c, fit.y_exponent);
  fit.cov_unscaled = std::move(ls->cov_unscaled);
  fit.sse = ls->sse;
  return fit;
}

std::optional<PolyFit> polyfit_least_squares(std::span<const double> xs, std::span<const double> ys,
                                             std::uint8_t degree) {
  if (degree == 0 || degree >= std::min(xs.size(), ys.size())) return std::nullopt;
  return fit_polynomial(xs, ys, degree);
}

// ---------------------------------------------------------------- LOESS

namespace {

// Tricube-weighted moment sums over a window in local coordinates u = (x - x0) * inv:
// s[p] = sum w u^p for p < 2 * P - 1, t[p] = sum w u^p y for p < P.
template <int P>
struct WindowSums {
  double s[2 * P - 1] = {};
  double t[P] = {};
};

// The sums run in four partial sums (point i of the window into partial sum i mod 4), added
// as (P0 + P2) + (P1 + P3) at the end. The same arithmetic runs on two-lane vectors (SSE2,
// NEON) or four-lane ones (AVX2, chosen at run time), so both give the same bits.
using V2 = double __attribute__((vector_size(16)));
#if defined(__x86_64__) && defined(__GNUC__)
#define TVX_LOESS_AVX2 1
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
using V4 = double __attribute__((vector_size(32)));
#endif

template <class V>
[[gnu::always_inline]] inline V splat(double v) {
  V out;
  for (size_t i = 0; i < sizeof(V) / sizeof(double); ++i) out[i] = v;
  return out;
}

template <class V, int P>
[[gnu::always_inline]] inline void accumulate_lanes(V (&s)[2 * P - 1], V (&t)[P], V x, V y, V valid, V vx0,
                                                    V vinv) {
  const V zero = splat<V>(0.0), one = splat<V>(1.0);
  const V u = (x - vx0) * vinv;
  const V a = u < zero ? -u : u;
  V c = one - a * a * a;
  c = c > zero ? c : zero;  // a point at the window's radius weighs 0
  V wp = c * c * c * valid;
  for (int p = 0; p < 2 * P - 1; ++p) {
    s[p] += wp;
    if (p < P) t[p] += wp * y;
    wp *= u;
  }
}

template <class V, int P>
[[gnu::always_inline]] inline WindowSums<P> window_sums_body(const double* wx, const double* wy, size_t k,
                                                             double x0, double inv) {
  constexpr size_t W = sizeof(V) / sizeof(double);
  constexpr size_t A = 4 / W;  // accumulators
  constexpr int S = 2 * P - 1;
  V s[A][S], t[A][P];
  for (auto& a : s)
    for (auto& v : a) v = splat<V>(0.0);
  for (auto& a : t)
    for (auto& v : a) v = splat<V>(0.0);
  const V vx0 = splat<V>(x0), vinv = splat<V>(inv), one = splat<V>(1.0);
  size_t i = 0;
  for (; i + 4 <= k; i += 4) {
    for (size_t a = 0; a < A; ++a) {
      V x, y;
      std::memcpy(&x, wx + i + a * W, sizeof x);
      std::memcpy(&y, wy + i + a * W, sizeof y);
      accumulate_lanes<V, P>(s[a], t[a], x, y, one, vx0, vinv);
    }
  }
  if (i < k) {
    // The tail as one masked block: a padding lane sits at x0 with y 0 and weighs nothing.
    double px[4] = {x0, x0, x0, x0}, py[4] = {0.0, 0.0, 0.0, 0.0}, pv[4] = {0.0, 0.0, 0.0, 0.0};
    for (size_t j = 0; i + j < k; ++j) {
      px[j] = wx[i + j];
      py[j] = wy[i + j];
      pv[j] = 1.0;
    }
    for (size_t a = 0; a < A; ++a) {
      V x, y, v;
      std::memcpy(&x, px + a * W, sizeof x);
      std::memcpy(&y, py + a * W, sizeof y);
      std::memcpy(&v, pv + a * W, sizeof v);
      accumulate_lanes<V, P>(s[a], t[a], x, y, v, vx0, vinv);
    }
  }
  // Partial sums P0..P3 in lane order across the accumulators.
  const auto total = [](const V* acc) {
    double part[4];
    for (size_t a = 0; a < A; ++a)
      for (size_t l = 0; l < W; ++l) part[a * W + l] = acc[a][l];
    return (part[0] + part[2]) + (part[1] + part[3]);
  };
  WindowSums<P> out;
  for (int p = 0; p < S; ++p) {
    V acc[A];
    for (size_t a = 0; a < A; ++a) acc[a] = s[a][p];
    out.s[p] = total(acc);
  }
  for (int p = 0; p < P; ++p) {
    V acc[A];
    for (size_t a = 0; a < A; ++a) acc[a] = t[a][p];
    out.t[p] = total(acc);
  }
  return out;
}

template <int P>
WindowSums<P> window_sums_generic(const double* wx, const double* wy, size_t k, double x0, double inv) {
  return window_sums_body<V2, P>(wx, wy, k, x0, inv);
}

#ifdef TVX_LOESS_AVX2
template <int P>
__attribute__((target("avx2"))) WindowSums<P> window_sums_avx2(const double* wx, const double* wy, size_t k,
                                                                double x0, double inv) {
  return window_sums_body<V4, P>(wx, wy, k, x0, inv);
}
#pragma GCC diagnostic pop
#endif

template <int P>
WindowSums<P> window_sums(const double* wx, const double* wy, size_t k, double x0, double inv) {
#ifdef TVX_LOESS_AVX2
  if (native_vector_width() == VectorWidth::Avx2) return window_sums_avx2<P>(wx, wy, k, x0, inv);
#endif
  return window_sums_generic<P>(wx, wy, k, x0, inv);
}

}  // namespace

size_t loess_neighbourhood(double bandwidth, std::uint8_t degree, size_t m) {
  const double prod = bandwidth * static_cast<double>(m);
  size_t k = 0;
  if (prod > 0.0) {
    const double c = std::ceil(prod);
    k = c >= static_cast<double>(m) ? m : static_cast<size_t>(c);
  }
  k = std::max(k, static_cast<size_t>(degree) + 1);
  return std::min(k, m);
}

double loess_estimate(double x0, std::span<const double> xs, std::span<const double> ys, size_t k,
                      std::uint8_t degree) {
  const size_t n = std::min(xs.size(), ys.size());
  if (n == 0 || k == 0) return kNaN;
  const size_t kk = std::min(k, n);
  if (kk <= degree || (degree != 1 && degree != 2)) return kNaN;
  // The window: the k nearest points, equal distances resolved towards the left. Starting
  // from the k points left of x0, the window slides right while its next right point is
  // strictly nearer than its leftmost one; that test is monotone, so a binary search finds
  // where the slide stops.
  const size_t p = static_cast<size_t>(std::lower_bound(xs.begin(), xs.begin() + static_cast<std::ptrdiff_t>(n), x0) -
                                       xs.begin());
  size_t lo = p > kk ? p - kk : 0;
  lo = std::min(lo, n - kk);
  size_t hi = std::min(p, n - kk);  // the slide never passes p
  auto slides = [&](size_t l) { return l + kk < n && std::abs(xs[l + kk] - x0) < std::abs(xs[l] - x0); };
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (slides(mid)) lo = mid + 1;
    else hi = mid;
  }
  const double* wx = xs.data() + lo;
  const double* wy = ys.data() + lo;
  const double dmax = std::max(std::abs(wx[0] - x0), std::abs(wx[kk - 1] - x0));
  // Local coordinates u = (x - x0) / dmax keep the sums free of the magnitude of x; the
  // estimate is the local fit's value at u = 0. With dmax = 0 every u is 0 and every weight 1.
  const double inv = dmax > 0.0 ? 1.0 / dmax : 0.0;
  if (degree == 1) {
    const WindowSums<2> w = window_sums<2>(wx, wy, kk, x0, inv);
    const double sw = w.s[0], sx = w.s[1], sxx = w.s[2], sy = w.t[0], sxy = w.t[1];
    const double delta = sxx * sw - sx * sx;
    if (!(delta > 1e-12 * sxx * sw) || !std::isfinite(delta)) return kNaN;
    return (sy * sxx - sxy * sx) / delta;
  }
  const WindowSums<3> w = window_sums<3>(wx, wy, kk, x0, inv);
  const double s0 = w.s[0], s1 = w.s[1], s2 = w.s[2], s3 = w.s[3], s4 = w.s[4];
  const double t0 = w.t[0], t1 = w.t[1], t2 = w.t[2];
  // Cholesky of [[s0, s1, s2], [s1, s2, s3], [s2, s3, s4]]; a pivot that is not clearly
  // positive (relative to its diagonal entry) means a degenerate local design.
  if (!(s0 > 0.0)) return kNaN;
  const double l00 = std::sqrt(s0);
  const double l10 = s1 / l00;
  const double r1 = s2 - l10 * l10;
  if (!(r1 > 1e-12 * s2)) return kNaN;
  const double l11 = std::sqrt(r1);
  const double l20 = s2 / l00;
  const double l21 = (s3 - l10 * l20) / l11;
  const double r2 = s4 - l20 * l20 - l21 * l21;
  if (!(r2 > 1e-12 * s4)) return kNaN;
  const double l22 = std::sqrt(r2);
  const double z0 = t0 / l00;
  const double z1 = (t1 - l10 * z0) / l11;
  const double c2 = ((t2 - l20 * z0 - l21 * z1) / l22) / l22;
  const double c1 = (z1 - l21 * c2) / l11;
  return (z0 - l10 * c1 - l20 * c2) / l00;
}

std::pair<std::vector<double>, std::vector<double>> sort_pairs_by_x(std::span<const double> xs,
                                                                    std::span<const double> ys) {
  const size_t m = std::min(xs.size(), ys.size());
  const std::vector<size_t> order = stable_order_by_x(xs, m);
  std::pair<std::vector<double>, std::vector<double>> out;
  out.first.reserve(m);
  out.second.reserve(m);
  for (size_t i : order) {
    out.first.push_back(xs[i]);
    out.second.push_back(ys[i]);
  }
  return out;
}

// ---------------------------------------------------------------- predictor

double SmoothPredictor::operator()(double x) const {
  return std::visit(
      [x](const auto& k) -> double {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, Linear>) {
          return k.line(x);
        } else if constexpr (std::is_same_v<K, LogX>) {
          const double t = std::log(x);
          return std::isfinite(t) ? k.line(t) : kNaN;
        } else if constexpr (std::is_same_v<K, SqrtX>) {
          const double s = std::sqrt(x);
          return std::isfinite(s) ? k.line(s) : kNaN;
        } else if constexpr (std::is_same_v<K, Polynomial>) {
          return k.fit(x);
        } else if constexpr (std::is_same_v<K, Loess>) {
          return loess_estimate(x, k.xs, k.ys, k.k, k.degree);
        } else {
          return kNaN;
        }
      },
      kind_);
}

SmoothPredictor fit_smooth_predictor(const spec::SmoothSpec& spec, std::span<const double> xs,
                                     std::span<const double> ys) {
  using P = SmoothPredictor;
  return std::visit(
      [&](const auto& method) -> SmoothPredictor {
        using M = std::decay_t<decltype(method)>;
        if constexpr (std::is_same_v<M, spec::SmoothMethod::Lm>) {
          if (xs.size() < 2) return P(P::Nan{});
          const LineFit f = fit_line(xs, ys);
          if (!(f.suu != 0.0)) return P(P::Nan{});
          return P(P::Linear{f.line});
        } else if constexpr (std::is_same_v<M, spec::SmoothMethod::Loess>) {
          auto [sx, sy] = sort_pairs_by_x(xs, ys);
          const size_t k = loess_neighbourhood(spec.bandwidth, spec.degree, sx.size());
          return P(P::Loess{std::move(sx), std::move(sy), k, spec.degree});
        } else if constexpr (std::is_same_v<M, spec::SmoothMethod::Poly>) {
          auto fit = polyfit_least_squares(xs, ys, method.degree);
          if (!fit) return P(P::Nan{});
          return P(P::Polynomial{std::move(*fit)});
        } else {
          constexpr bool ln = std::is_same_v<M, spec::SmoothMethod::LogX>;
          const auto [us, vs] = transformed_pairs(ln ? Transform::Ln : Transform::Sqrt, xs, ys);
          if (us.size() < 2) return P(P::Nan{});
          const LineFit f = fit_line(us, vs);
          if (!(f.suu != 0.0)) return P(P::Nan{});
          if constexpr (ln) return P(P::LogX{f.line});
          else return P(P::SqrtX{f.line});
        }
      },
      spec.method.v);
}

// ---------------------------------------------------------------- curves on a grid

std::optional<SmoothCurve> smooth_curve_on_grid(const spec::SmoothSpec& spec, std::span<const double> xs,
                                                std::span<const double> ys, std::span<const double> grid) {
  return std::visit(
      [&](const auto& method) -> std::optional<SmoothCurve> {
        using M = std::decay_t<decltype(method)>;
        if constexpr (std::is_same_v<M, spec::SmoothMethod::Lm>) {
          return line_curve(spec, xs, ys, grid, std::nullopt);
        } else if constexpr (std::is_same_v<M, spec::SmoothMethod::LogX> ||
                             std::is_same_v<M, spec::SmoothMethod::SqrtX>) {
          const Transform t = std::is_same_v<M, spec::SmoothMethod::LogX> ? Transform::Ln : Transform::Sqrt;
          const auto [us, vs] = transformed_pairs(t, xs, ys);
          return line_curve(spec, us, vs, grid, t);
        } else if constexpr (std::is_same_v<M, spec::SmoothMethod::Poly>) {
          const auto fit = polyfit_least_squares(xs, ys, method.degree);
          if (!fit) return std::nullopt;
          SmoothCurve c = empty_curve(grid.size());
          for (size_t j = 0; j < grid.size(); ++j) c.values[j] = (*fit)(grid[j]);
          const double df = static_cast<double>(xs.size()) - (static_cast<double>(method.degree) + 1.0);
          if (!band_level_ok(spec.ci) || df <= 0.0) return c;
          const double t = numeric::student_t_quantile(*spec.ci, df);
          const double s2 = fit->sse / df;
          for (size_t j = 0; j < grid.size(); ++j) {
            const double half = std::ldexp(t * std::sqrt(s2 * fit->variance_factor(grid[j])), fit->y_exponent);
            c.lower[j] = c.values[j] - half;
            c.upper[j] = c.values[j] + half;
          }
          return c;
        } else {
          const auto [sx, sy] = sort_pairs_by_x(xs, ys);
          const size_t k = loess_neighbourhood(spec.bandwidth, spec.degree, sx.size());
          SmoothCurve c = empty_curve(grid.size());
          for (size_t j = 0; j < grid.size(); ++j) c.values[j] = loess_estimate(grid[j], sx, sy, k, spec.degree);
          if (band_level_ok(spec.ci) && !xs.empty()) loess_bootstrap_band(spec, xs, ys, grid, k, c);
          return c;
        }
      },
      spec.method.v);
}

}  // namespace tvx::transform
