// The Gram matrix kernels: each vector width gives the same bits, for any thread count, and
// the sums agree with a plain product.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/rng.hpp"
#include "diagnostics/gram.hpp"
#include "diagnostics/parallel.hpp"

namespace tvx::diag {
namespace {

std::vector<double> random_matrix(size_t n, size_t p, uint64_t seed) {
  ChaCha8 rng(seed);
  std::vector<double> x(n * p);
  // Stretches the unit draws to the range from -1 to 1, so the products have both signs and partly
  // cancel.
  for (double& v : x) v = rng.next_unit_f64() * 2.0 - 1.0;
  return x;
}

std::vector<double> gram(const std::vector<double>& x, size_t n, size_t p, VectorWidth w) {
  // The kernel fills only the lower triangle. Starting from zeros gives the rest a fixed value, so
  // whole results can be compared with ==.
  std::vector<double> out(p * p, 0.0);
  gram_lower(x.data(), n, p, out.data(), w);
  return out;
}

class GramKernels : public ::testing::Test {
 protected:
  void TearDown() override { set_worker_limit(0); }
};

TEST_F(GramKernels, EveryWidthAndThreadCountGivesTheSameBits) {
  // From a single value up to many rows, with odd sizes that do not divide evenly into vectors.
  const struct {
    size_t n, p;
  } sizes[] = {{1, 1}, {7, 3}, {5000, 50}, {20001, 13}, {3000, 97}};
  for (const auto& s : sizes) {
    const std::vector<double> x = random_matrix(s.n, s.p, s.n * 31 + s.p);
    set_worker_limit(1);
    const auto base = gram(x, s.n, s.p, VectorWidth::Baseline);
    set_worker_limit(3);
    EXPECT_EQ(gram(x, s.n, s.p, VectorWidth::Baseline), base) << s.n << " x " << s.p;
    set_worker_limit(0);
    // The wide kernel is called only where the processor is reported to support it.
    if (native_vector_width() == VectorWidth::Avx2) {
      EXPECT_EQ(gram(x, s.n, s.p, VectorWidth::Avx2), base) << s.n << " x " << s.p;
    }
    EXPECT_EQ(gram(x, s.n, s.p, native_vector_width()), base);
    for (size_t i = 0; i < s.p; ++i)
      for (size_t j = 0; j <= i; ++j) {
        double want = 0.0;
        // Each variable's n values lie together, so value r of variable i is at i * n + r.
        for (size_t r = 0; r < s.n; ++r) want += x[i * s.n + r] * x[j * s.n + r];
        // The tolerance grows with the number of terms: 5e-9 for 5000 rows.
        EXPECT_NEAR(base[i * s.p + j], want, 1e-12 * static_cast<double>(s.n)) << i << ", " << j;
      }
  }
}

TEST_F(GramKernels, LeavesTheUpperTriangle) {
  const std::vector<double> x = random_matrix(10, 3, 1);
  // Indices 1, 2 and 5 are the cells above the diagonal of a 3 by 3 matrix; the 7.0 shows whether
  // they were written.
  std::vector<double> out(9, 7.0);
  gram_lower(x.data(), 10, 3, out.data());
  EXPECT_EQ(out[1], 7.0);
  EXPECT_EQ(out[2], 7.0);
  EXPECT_EQ(out[5], 7.0);
}

}  // namespace
}  // namespace tvx::diag
