// The orderings behind the metric kernels' sorts, and the tie-averaged ranks built on them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "diagnostics/tables.hpp"
#include "transform/orderings.hpp"

namespace tvx {
namespace {

using transform::indices_by_value_ascending;
using transform::indices_by_value_descending;

TEST(ValueOrderings, StableInBothDirections) {
  const std::vector<double> v{3, 1, 2, 1};
  EXPECT_EQ(indices_by_value_ascending(v), (std::vector<size_t>{1, 3, 2, 0}));
  EXPECT_EQ(indices_by_value_descending(v), (std::vector<size_t>{0, 2, 1, 3}));
  std::vector<double> sorted = v;
  transform::sort_f64_ascending(sorted);
  EXPECT_EQ(sorted, (std::vector<double>{1, 1, 2, 3}));
  EXPECT_TRUE(indices_by_value_ascending(std::vector<double>{}).empty());
  EXPECT_EQ(indices_by_value_descending(std::vector<double>{5}), (std::vector<size_t>{0}));
}

TEST(ValueOrderings, SignedZerosAreEqualKeys) {
  const std::vector<double> v{0.0, -0.0, 0.0};
  EXPECT_EQ(indices_by_value_ascending(v), (std::vector<size_t>{0, 1, 2}));
  EXPECT_EQ(indices_by_value_descending(v), (std::vector<size_t>{0, 1, 2}));
}

TEST(ValueOrderings, LongAndShortInputsAgree) {
  std::vector<double> v;
  for (int i = 0; i < 30; ++i) v.push_back(static_cast<double>((i * 7) % 5));
  const auto order = indices_by_value_ascending(v);
  for (size_t i = 1; i < order.size(); ++i) {
    ASSERT_LE(v[order[i - 1]], v[order[i]]);
    if (v[order[i - 1]] == v[order[i]]) ASSERT_LT(order[i - 1], order[i]);
  }
}

TEST(ValueOrderings, NanKeysStillGiveAPermutation) {
  const std::vector<double> v{2, NAN, 1, NAN, 0};
  for (const auto& order : {indices_by_value_ascending(v), indices_by_value_descending(v)}) {
    std::vector<size_t> seen = order;
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<size_t>{0, 1, 2, 3, 4}));
  }
}

TEST(ValueOrderings, Labels) {
  std::vector<int64_t> l{-1, 3, -1, 0};
  transform::sort_i64_ascending(l);
  EXPECT_EQ(l, (std::vector<int64_t>{-1, -1, 0, 3}));
}

TEST(AverageRanks, TiesShareTheirMeanRank) {
  EXPECT_EQ(diag::average_ranks(std::vector<double>{10, 20, 20, 30}), (std::vector<double>{1, 2.5, 2.5, 4}));
  EXPECT_EQ(diag::average_ranks(std::vector<double>{3, 3, 3}), (std::vector<double>{2, 2, 2}));
  EXPECT_TRUE(diag::average_ranks(std::vector<double>{}).empty());
  const auto nan = diag::average_ranks(std::vector<double>{NAN, NAN});  // a NaN never ties
  EXPECT_NE(nan[0], nan[1]);
}

}  // namespace
}  // namespace tvx
