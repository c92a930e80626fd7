// Helpers of the distribution transforms: list scaling, grid segments, normalisation, the grid
// limit, the vectorised exp and the Gaussian sums (the same whatever the thread split).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "transform/distribution/distribution_util.hpp"

namespace tvx::transform {
namespace {

const double kNaN = std::nan("");
constexpr double kInf = std::numeric_limits<double>::infinity();

// Distance in units in the last place between two finite non-negative doubles.
int64_t ulps(double a, double b) {
  // Copying the bits into integers works because non-negative finite doubles have bit patterns in
  // numeric order, with neighbours one apart. A negative operand would break that.
  int64_t ia, ib;
  std::memcpy(&ia, &a, 8);
  std::memcpy(&ib, &b, 8);
  return std::llabs(ia - ib);
}

TEST(DistributionHelpers, ScaleValues) {
  EXPECT_TRUE(scale_values({}, 2.0).empty());
  // A factor of zero is still multiplied through, not short-cut to zeros: inf * 0 has to come out
  // as NaN.
  const auto v = scale_values(std::vector<double>{1.0, -2.5, kInf}, 0.0);
  EXPECT_EQ(v[0], 0.0);
  EXPECT_EQ(v[1], -0.0);
  EXPECT_TRUE(std::isnan(v[2]));
  EXPECT_EQ(scale_values(std::vector<double>{1.5, 2.0}, 2.0), (std::vector<double>{3.0, 4.0}));
}

TEST(DistributionHelpers, LinspaceSegment) {
  EXPECT_EQ(linspace_segment(5, 0.0, 1.0, 0, 5), (std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0}));
  // The last two arguments are a half-open index range into the full grid, so 2 to 5 gives points
  // 2, 3 and 4.
  EXPECT_EQ(linspace_segment(5, 0.0, 1.0, 2, 5), (std::vector<double>{0.5, 0.75, 1.0}));
  // One point would make the divisor n - 1 zero; each requested index gets lo instead.
  EXPECT_EQ(linspace_segment(1, 3.0, 9.0, 0, 3), (std::vector<double>{3.0, 3.0, 3.0}));
  EXPECT_EQ(linspace_segment(3, 1.0, -1.0, 0, 3), (std::vector<double>{1.0, 0.0, -1.0}));
  EXPECT_TRUE(linspace_segment(5, 0.0, 1.0, 3, 3).empty());
  // An end before the begin is an empty range; an unsigned end - begin would wrap to a huge size.
  EXPECT_TRUE(linspace_segment(5, 0.0, 1.0, 4, 2).empty());
  // lo + ((hi - lo) * i) / (n - 1), in that order.
  EXPECT_EQ(linspace_segment(3, 0.1, 0.7, 1, 2)[0], 0.1 + ((0.7 - 0.1) * 1.0) / 2.0);
}

TEST(DistributionHelpers, NormalizeByMax) {
  // Dividing by 4 gives 0.5, 2 and -0.25, and the last two are clamped to 1 and 0. Infinity is not
  // clamped to 1 but becomes NaN.
  const auto v = normalize_by_max(std::vector<double>{2.0, 8.0, -1.0, kInf, kNaN}, 4.0);
  EXPECT_EQ(v[0], 0.5);
  EXPECT_EQ(v[1], 1.0);
  EXPECT_EQ(v[2], 0.0);
  EXPECT_TRUE(std::isnan(v[3]));
  EXPECT_TRUE(std::isnan(v[4]));
  // A maximum of zero gives zeros, where a plain division would give infinities.
  for (double x : normalize_by_max(std::vector<double>{3.0, -2.0}, 0.0)) EXPECT_EQ(x, 0.0);
  for (double x : normalize_by_max(std::vector<double>{3.0, 0.0}, kNaN)) EXPECT_TRUE(std::isnan(x));
}

TEST(DistributionHelpers, GridLimit) {
  // 4096 * 4096 is exactly the limit and passes; one more row of cells, 16781312 in all, does not.
  EXPECT_EQ(checked_grid_cells(4096, 4096, "k").value(), uint64_t{1} << 24);
  auto big = checked_grid_cells(4097, 4096, "stat_raster");
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error(), "stat_raster: grid of 4097 x 4096 cells exceeds the limit of 16777216 cells");
  // Comparing only the wrapped product with the limit would accept this grid.
  auto wrap = checked_grid_cells(uint64_t{1} << 33, uint64_t{1} << 31, "k");  // product wraps to 0
  ASSERT_FALSE(wrap.ok());
  // A zero side is a valid empty grid, so a check that divides by a side must deal with zero
  // first.
  EXPECT_EQ(checked_grid_cells(0, 7, "k").value(), 0u);
}

TEST(DistributionHelpers, ExpMatchesTheLibraryWithinOneUlp) {
  std::mt19937_64 gen(3);
  // The wide range runs from subnormal results up to about 8e307. The narrow one is where Gaussian
  // arguments lie, since -u * u / 2 is never positive.
  std::uniform_real_distribution<double> wide(-744.0, 709.0), narrow(-40.0, 0.0);
  std::vector<double> x;
  for (int i = 0; i < 200000; ++i) x.push_back(i % 2 ? wide(gen) : narrow(gen));
  // -708.3 is just above the smallest normal result, and -745.0 still rounds to the smallest
  // subnormal, whereas -746.0 below must give 0.
  for (double v : {0.0, -0.0, -1e-300, 1e-300, -0.5, 1.0, -708.3, -745.0}) x.push_back(v);
  std::vector<double> out(x.size());
  exp_into(x, out);
  int64_t worst = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double ref = std::exp(x[i]);
    // Flushing subnormals to zero would fail here: exp(-720) is about 2e-313, far more than the
    // allowed error of 1e-323.
    if (ref < std::numeric_limits<double>::min()) {  // subnormal results: absolute error
      EXPECT_LE(std::fabs(out[i] - ref), 2 * std::numeric_limits<double>::denorm_min()) << x[i];
      continue;
    }
    worst = std::max(worst, ulps(out[i], ref));
  }
  EXPECT_LE(worst, 1);
  std::vector<double> specials = {kNaN, -kInf, -746.0, -1e10, 0.0};
  std::vector<double> e(specials.size());
  exp_into(specials, e);
  EXPECT_TRUE(std::isnan(e[0]));
  EXPECT_EQ(e[1], 0.0);
  EXPECT_EQ(e[2], 0.0);
  EXPECT_EQ(e[3], 0.0);
  EXPECT_EQ(e[4], 1.0);
}

TEST(DistributionHelpers, ParallelChunksVisitEveryIndexOnce) {
  for (size_t n : {1u, 7u, 64u, 1001u}) {
    // The callback may run on several threads, hence atomics. The vector gets its full size at
    // once because atomics cannot be moved.
    std::vector<std::atomic<int>> seen(n);
    parallel_chunks(n, 1e12, [&](size_t b, size_t e) {
      for (size_t i = b; i < e; ++i) seen[i].fetch_add(1);
    });
    // Reading the counts here relies on parallel_chunks returning only after all its chunks are
    // done.
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(seen[i].load(), 1) << n << " " << i;
  }
  int calls = 0;
  parallel_chunks(0, 1e12, [&](size_t, size_t) { ++calls; });
  EXPECT_EQ(calls, 0);
}

// Each grid point's sum is the plain in-order sum of its terms, whatever block or thread
// computed it: the same as a one-point call, and the same for any slice of the grid.
TEST(DistributionHelpers, GaussianSumsAreInOrderAndIndependentOfTheSplit) {
  std::mt19937_64 gen(5);
  std::normal_distribution<double> nd;
  std::vector<double> data(60000);
  for (double& v : data) v = nd(gen);
  std::vector<double> grid;
  for (int i = 0; i < 77; ++i) grid.push_back(-4.0 + i * 0.1);
  const double h = 0.3;
  const auto all = gaussian_kernel_sums(data, grid, h);  // large enough to use worker threads
  for (size_t i : {0u, 5u, 16u, 76u}) {
    std::vector<double> args(data.size()), terms(data.size());
    for (size_t j = 0; j < data.size(); ++j) {
      const double u = (grid[i] - data[j]) / h;
      // The results are compared exactly, so this grouping of the product matters: another order
      // may round differently.
      args[j] = u * (u * -0.5);
    }
    // exp_into rather than std::exp, because the two may differ by one unit in the last place.
    exp_into(args, terms);
    // -0.0 is the exact identity of addition: -0.0 + t is t for every t, while 0.0 + -0.0 would
    // lose the sign.
    double s = -0.0;
    for (double t : terms) s = s + t;
    EXPECT_EQ(all[i], s) << i;
    EXPECT_EQ(gaussian_kernel_sums(data, std::vector<double>{grid[i]}, h)[0], s);
  }
  // Starting at point 3 moves each point to another place within its block, which must not change
  // its sum.
  const auto part = gaussian_kernel_sums(data, std::span<const double>(grid).subspan(3, 20), h);
  for (size_t i = 0; i < part.size(); ++i) EXPECT_EQ(part[i], all[i + 3]);
  const auto scaled = scaled_gaussian_kernel_sums(data, std::span<const double>(grid).subspan(0, 3), h, 0.5);
  // The tolerance is relative and leaves open whether the factor is applied to each term or to the
  // sum.
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(scaled[i], 0.5 * all[i], 1e-12 * all[i]);
}

TEST(DistributionHelpers, GaussianTwoDimensionalSums) {
  // Grids that are no whole tiles, and more points than one panel.
  std::vector<double> xs, ys;
  for (int k = 0; k < 300; ++k) {
    xs.push_back(std::sin(k * 0.7) * 3.0);
    ys.push_back(std::cos(k * 1.3) * 2.0 + 0.01 * k);
  }
  const std::vector<double> gx = {-1.0, 0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0}, gy = {0.25, -2.0, 1.5, 3.0, 4.5};
  // The result is row-major with one row for each gy, so cell (i, j) is at i * 9 + j.
  const std::vector<double> out = gaussian_2d_sums(xs, ys, gx, gy, 0.7, 1.3);
  ASSERT_EQ(out.size(), gx.size() * gy.size());
  for (size_t i = 0; i < gy.size(); ++i)
    for (size_t j = 0; j < gx.size(); ++j) {
      double s = -0.0;
      for (size_t k = 0; k < xs.size(); ++k) {
        const double a = (gx[j] - xs[k]) / 0.7, b = (gy[i] - ys[k]) / 1.3;
        s += std::exp(-0.5 * (a * a + b * b));
      }
      // Close rather than equal, as the reference takes std::exp of the combined exponent.
      EXPECT_NEAR(out[i * gx.size() + j], s, 1e-14 * s) << i << ", " << j;
    }
  // Without points the grid keeps its full 45 cells, all zero.
  EXPECT_TRUE(gaussian_2d_sums({}, {}, gx, gy, 0.7, 1.3) == std::vector<double>(gx.size() * gy.size(), 0.0));
}

TEST(DistributionHelpers, NormalQuantile) {
  EXPECT_EQ(normal_quantile_ppnd16(0.5), 0.0);
  EXPECT_EQ(normal_quantile_ppnd16(0.0), -kInf);
  EXPECT_EQ(normal_quantile_ppnd16(1.0), kInf);
  // Much smaller values would not mirror: for p = 1e-10, 1.0 - p keeps only about six digits of p.
  // The far tail is therefore compared with fixed values below.
  for (double p : {1e-5, 0.01, 0.07, 0.2, 0.4, 0.4999}) {  // 1 - p exact enough to mirror
    EXPECT_NEAR(normal_quantile_ppnd16(p), -normal_quantile_ppnd16(1.0 - p), 1e-9 * std::fabs(normal_quantile_ppnd16(p))) << p;
    EXPECT_LT(normal_quantile_ppnd16(p), 0.0);
  }
  EXPECT_NEAR(normal_quantile_ppnd16(0.975), 1.959963984540054, 1e-6);
  EXPECT_NEAR(normal_quantile_ppnd16(1e-10), -6.361340902404056, 1e-12);
  EXPECT_NEAR(normal_quantile_ppnd16(1e-300), -37.0471, 1e-4);
}

TEST(DistributionHelpers, BootstrapOfEqualValuesIsThatValue) {
  const std::vector<double> v = {2.0, 2.0, 2.0, 2.0};
  // Whichever values a resample draws, its mean is exactly 8 / 4 = 2, so both ends of the interval
  // are 2 for any key.
  const auto [lo, hi] = bootstrap_mean_interval(v, 100, ChaCha8::key_from_seed(9), 0.025, 0.975);
  EXPECT_EQ(lo, 2.0);
  EXPECT_EQ(hi, 2.0);
}

}  // namespace
}  // namespace tvx::transform
