// Compensated running sums: totals good to a rounding far from zero, and the same bits
// however the values arrive.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "numeric/sum.hpp"

namespace tvx::numeric {
namespace {

// Adds a whole vector to a fresh LanedSum in one call and returns the total. The tests compare
// such totals with exact integers and with the IEEE results for signed zeros, infinities and NaN,
// and check that splitting the input into runs leaves the result unchanged.
double laned_total(const std::vector<double>& v) {
  LanedSum s;
  s.add(v.data(), static_cast<int64_t>(v.size()));
  return s.value();
}

TEST(LanedSum, SameBitsOneAtATimeOrInRuns) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> v(1001);
  // Magnitudes spread over some 60 powers of two, with 1e9 on every fifth value, make rounding
  // depend on the order of additions.
  for (size_t i = 0; i < v.size(); ++i) v[i] = std::ldexp(u(rng), static_cast<int>(i % 61) - 30) + (i % 5 == 0 ? 1e9 : 0.0);
  LanedSum one;
  for (double x : v) one.add(x);
  for (int64_t run : {1, 2, 3, 4, 5, 7, 64, 1000, 1001}) {
    LanedSum runs;
    for (int64_t i = 0; i < static_cast<int64_t>(v.size()); i += run)
      runs.add(v.data() + i, std::min<int64_t>(run, static_cast<int64_t>(v.size()) - i));
    EXPECT_EQ(runs.value(), one.value()) << "runs of " << run;
  }
}

TEST(LanedSum, FarFromZero) {
  // 1e15 + (0..7 repeating): the exact total, rounded once
  for (int64_t n : {1, 3, 4, 5, 8, 5000, 1000000}) {
    std::vector<double> v(static_cast<size_t>(n));
    // A million terms reach 1e21, past int64_t; each term stays below 2^53, so the doubles are
    // exact.
    __int128 exact = 0;
    for (int64_t i = 0; i < n; ++i) {
      v[static_cast<size_t>(i)] = 1e15 + static_cast<double>(i % 8);
      exact += static_cast<__int128>(1000000000000000) + i % 8;
    }
    EXPECT_EQ(laned_total(v), static_cast<double>(exact)) << n;
  }
  // Doubles are 2 apart here, so plain addition would drop both ones.
  EXPECT_EQ(laned_total({1e16, 1.0, 1.0}), 1e16 + 2.0);
  EXPECT_EQ(laned_total({1.0, 1e100, 1.0, -1e100}), 2.0);
}

TEST(LanedSum, ZerosAndNonFinite) {
  const double inf = std::numeric_limits<double>::infinity();
  // An empty sum is -0.0, the identity that keeps the sign of negative zeros.
  EXPECT_TRUE(std::signbit(laned_total({})));
  EXPECT_TRUE(std::signbit(laned_total({-0.0, -0.0, -0.0, -0.0, -0.0})));
  EXPECT_FALSE(std::signbit(laned_total({-0.0, 0.0})));
  EXPECT_EQ(laned_total({1.0, 2.0, 3.0, 4.0, inf, 1.0}), inf);
  EXPECT_EQ(laned_total({-inf, 1.0}), -inf);
  EXPECT_TRUE(std::isnan(laned_total({inf, 1.0, -inf})));
  EXPECT_TRUE(std::isnan(laned_total({1.0, std::nan("")})));
  // Overflow must give infinity, not a NaN from inf - inf in the compensation.
  EXPECT_EQ(laned_total({1e308, 1e308}), inf);
}

}  // namespace
}  // namespace tvx::numeric
