// LoessData: a LOESS curve (local weighted linear fits with tricube weights over the k
// nearest observations) at 200 evenly spaced x positions; one per group of the groupby
// columns when there are any.
#include <algorithm>
#include <cmath>
#include <limits>

#include "transform/distribution/distribution_util.hpp"
#include "transform/regression/regression.hpp"
#include "transform/regression/smooth_fit.hpp"

namespace tvx::transform {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr size_t kGridPoints = 200;

// The local linear fit at g over the k observations nearest to g (xs sorted; equal distances
// resolved towards the smaller index). The nearest k form a window of the sorted
// observations, found by a binary search for where a window sliding right from the k points
// left of g stops; a point at the window's largest distance h has weight 0, so which of
// several such points the window holds does not matter.
double local_linear(double g, const std::vector<double>& xs, const std::vector<double>& ys, size_t k) {
  const size_t n = xs.size();
  const size_t p = static_cast<size_t>(std::lower_bound(xs.begin(), xs.end(), g) - xs.begin());
  size_t lo = std::min(p > k ? p - k : 0, n - k);
  size_t hi = std::min(p, n - k);
  auto slides = [&](size_t l) { return l + k < n && std::abs(xs[l + k] - g) < std::abs(xs[l] - g); };
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (slides(mid)) lo = mid + 1;
    else hi = mid;
  }
  double h = std::max(std::abs(xs[lo] - g), std::abs(xs[lo + k - 1] - g));
  if (!(h > 0.0)) h = 1.0;
  // Sums in local coordinates u = (x - g) / h; the fit's value at g is its intercept.
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, t0 = 0.0, t1 = 0.0;
  for (size_t j = lo; j < lo + k; ++j) {
    const double u = (xs[j] - g) / h;
    const double a = std::abs(u);
    if (!(a < 1.0)) continue;
    const double t = 1.0 - a * a * a;
    const double w = t * t * t;
    const double wu = w * u;
    s0 += w;
    s1 += wu;
    s2 += wu * u;
    t0 += w * ys[j];
    t1 += wu * ys[j];
  }
  if (s0 < 1e-15) return kNaN;
  const double d = s0 * s2 - s1 * s1;
  if (!(d > 1e-12 * s0 * s2)) return t0 / s0;  // no spread in x: the weighted mean of y
  return (s2 * t0 - s1 * t1) / d;
}

using Columns = std::vector<std::vector<double>>;

// The curve of the observations: none (two empty columns) with two or fewer.
Columns loess_curve(const spec::LoessDataSpec& spec, const Observations& obs) {
  const size_t n = obs.x.size();
  if (n <= 2) return Columns(2);
  const auto [xs, ys] = sort_pairs_by_x(obs.x, obs.y);
  const double lo = xs.front(), hi = xs.back();
  const double step = (hi - lo) / static_cast<double>(kGridPoints - 1);
  const double prod = spec.bandwidth * static_cast<double>(n);
  size_t k = 3;
  if (prod > 3.0) k = prod >= static_cast<double>(n) ? n : static_cast<size_t>(std::ceil(prod));
  k = std::min(std::max<size_t>(k, 3), n);
  std::vector<double> gx(kGridPoints), gy(kGridPoints);
  for (size_t i = 0; i < kGridPoints; ++i) {
    gx[i] = lo + static_cast<double>(i) * step;
    gy[i] = local_linear(gx[i], xs, ys, k);
  }
  return {std::move(gx), std::move(gy)};
}

}  // namespace

BatchResult data_loess(const spec::LoessDataSpec& spec, const arrow::RecordBatch& batch) {
  auto cols = float64_xy_columns(batch, spec.x, spec.y, "data_loess: column '{}' not found",
                                 "data_loess: column '{}' must hold numbers, dates or times");
  if (!cols.ok()) return err(std::move(cols).error());
  const arrow::ArrayData &x = *cols.value().first, &y = *cols.value().second;
  const std::vector<std::string> names = {spec.as_.first, spec.as_.second};
  CountedObservations observed{x, y, {}};
  const auto warned = [&](BatchResult out) {
    return with_xy_rows_left_out(std::move(out), "data_loess", observed.left, spec.x, spec.y);
  };
  if (spec.groupby && !spec.groupby->empty())
    return warned(columns_per_group(batch, *spec.groupby, names, "data_loess",
                                    [&](const std::vector<int64_t>& rows) -> TransformResult<Columns> {
                                      const std::vector<size_t> at(rows.begin(), rows.end());
                                      return loess_curve(spec, observed(&at));
                                    }));
  return warned(float64_batch(names, loess_curve(spec, observed(nullptr)), false, "data_loess"));
}

}  // namespace tvx::transform
