// Embedding kernels: the fitted UMAP curve, exact neighbours, and results that do not depend on
// the number of threads.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/rng.hpp"
#include "diagnostics/embedding.hpp"
#include "diagnostics/knn.hpp"
#include "diagnostics/parallel.hpp"

namespace tvx::diag {
namespace {

// n points around `centres` cluster centres in d dimensions.
std::vector<double> clustered(size_t n, size_t d, size_t centres, uint64_t seed) {
  // Point i belongs to centre i % centres and is raised by 10 in each coordinate c where c %
  // centres is the same. With 4 centres in 5 dimensions, point 0 is raised in coordinates 0 and 4.
  // The random draw added on top is small beside 10, so the clusters stay apart.
  ChaCha8 rng(seed);
  std::vector<double> x(n * d);
  for (size_t i = 0; i < n; ++i)
    for (size_t c = 0; c < d; ++c)
      x[i * d + c] = 10.0 * static_cast<double>((i % centres) == c % centres) + rng.next_unit_f64();
  return x;
}

TEST(UmapCurve, FitsTheMembershipTarget) {
  const struct {
    double min_dist, a, b;
  } cases[] = {{0.1, 1.56, 0.90}, {0.0, 1.88, 0.79}, {0.5, 0.59, 1.33}};
  for (const auto& c : cases) {
    const UmapCurve f = fit_umap_curve(c.min_dist);
    // The expected values have two decimals, so up to 0.005 of the tolerance is their own
    // rounding.
    EXPECT_NEAR(f.a, c.a, 0.006) << c.min_dist;
    EXPECT_NEAR(f.b, c.b, 0.006) << c.min_dist;
  }
}

TEST(ExactKnn, AgreesWithBruteForce) {
  const size_t n = 700, d = 5, k = 9;
  const std::vector<double> x = clustered(n, d, 4, 3);
  const NeighbourTable nn = exact_knn(x, n, d, k);
  // Every 37th point is enough here, as each one costs a full scan of the others.
  for (size_t i = 0; i < n; i += 37) {
    std::vector<std::pair<double, uint32_t>> all;
    for (size_t j = 0; j < n; ++j) {
      if (j == i) continue;
      double s = 0.0;
      for (size_t c = 0; c < d; ++c) s += (x[i * d + c] - x[j * d + c]) * (x[i * d + c] - x[j * d + c]);
      all.emplace_back(std::sqrt(s), static_cast<uint32_t>(j));
    }
    // Pairs compare by distance first and index second, so equal distances are expected with the
    // lower index first.
    std::sort(all.begin(), all.end());
    for (size_t t = 0; t < k; ++t) {
      EXPECT_EQ(nn.index[i * k + t], all[t].second);
      // Exact equality: the kernel has to round as this sum over ascending coordinates and its
      // square root do.
      EXPECT_EQ(nn.distance[i * k + t], all[t].first);
    }
  }
}

class ThreadCounts : public ::testing::Test {
 protected:
  // The limit outlives a test, so it is reset here, where it also runs after an ASSERT has
  // returned early.
  void TearDown() override { set_worker_limit(0); }
};

TEST_F(ThreadCounts, TsneDependsOnlyOnTheSeed) {
  const size_t n = 600, d = 6;
  const std::vector<double> x = clustered(n, d, 3, 5);
  TsneParams p;
  p.n_iter = 300;
  set_worker_limit(1);
  const auto serial = tsne(x, n, d, p, 11);
  set_worker_limit(0);
  const auto parallel = tsne(x, n, d, p, 11);
  ASSERT_TRUE(serial.ok() && parallel.ok());
  EXPECT_EQ(serial.value(), parallel.value());
}

TEST_F(ThreadCounts, UmapDependsOnlyOnTheSeed) {
  const size_t n = 600, d = 6;
  const std::vector<double> x = clustered(n, d, 3, 6);
  UmapParams p;
  p.n_epochs = 200;
  // The layout reads the curve from a and b, so they are fitted to min_dist before the runs.
  const UmapCurve c = fit_umap_curve(p.min_dist);
  p.a = c.a;
  p.b = c.b;
  set_worker_limit(1);
  const auto serial = umap(x, n, d, p, 11);
  set_worker_limit(3);
  const auto three = umap(x, n, d, p, 11);
  set_worker_limit(0);
  const auto all = umap(x, n, d, p, 11);
  // A changed seed must change the layout; without this, a umap that ignored its seed would pass.
  const auto other_seed = umap(x, n, d, p, 12);
  ASSERT_TRUE(serial.ok() && three.ok() && all.ok() && other_seed.ok());
  EXPECT_EQ(serial.value(), three.value());
  EXPECT_EQ(serial.value(), all.value());
  EXPECT_NE(serial.value(), other_seed.value());
}

TEST(Embeddings, RefuseNonFiniteInput) {
  std::vector<double> x(40, 1.0);
  // Value 7 is the second coordinate of point 3; a single bad value must refuse the whole input.
  x[7] = NAN;
  EXPECT_EQ(tsne(x, 20, 2, TsneParams{}, 0).error(), "input contains NaN or infinite values");
  EXPECT_EQ(umap(x, 20, 2, UmapParams{}, 0).error(), "input contains NaN or infinite values");
}

TEST(Pool, RethrowsAChunkFailureAfterEveryChunkRan) {
  std::vector<int> ran(64, 0);
  EXPECT_THROW(parallel_chunks(64,
                               [&](size_t c) {
                                 // Each chunk writes only its own slot, so the chunks need no
                                 // lock.
                                 ran[c] = 1;
                                 if (c == 40) throw std::runtime_error("chunk failed");
                               }),
               std::runtime_error);
  // Chunks numbered above 40 must have run too, despite the exception.
  for (int r : ran) EXPECT_EQ(r, 1);
}

}  // namespace
}  // namespace tvx::diag
