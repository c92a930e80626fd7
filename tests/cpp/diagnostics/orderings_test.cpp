// The orderings behind the metric kernels' sorts, and the tie-averaged ranks built on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "base/parallel.hpp"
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

// Bit patterns, so that signed zeros and NaN payloads show their places.
std::vector<uint64_t> bits_of(const std::vector<double>& v) {
  std::vector<uint64_t> out(v.size());
  std::memcpy(out.data(), v.data(), v.size() * sizeof(double));
  return out;
}

double from_bits(uint64_t b) {
  double d;
  std::memcpy(&d, &b, sizeof d);
  return d;
}

TEST(ValueOrderings, RadixSortsKeepTheStableOrder) {
  // Long inputs take the radix path: the same sequence, bit for bit, as a stable comparison
  // sort, with signed zeros, infinities and NaNs of several payloads and signs among them.
  std::mt19937_64 gen(5);
  const double specials[] = {0.0, -0.0, INFINITY, -INFINITY, from_bits(0x7FF8000000000001ull),
                             from_bits(0xFFF8000000000000ull), from_bits(0x7FF0000000000002ull), 1e-310, -1e-310};
  for (size_t n : {255, 256, 1000, 4099, 70000}) {
    for (int spread : {3, 1000000}) {
      std::vector<double> v(n);
      for (auto& x : v) {
        const uint64_t r = gen();
        x = r % 7 == 0 ? specials[(r >> 8) % std::size(specials)]
                       : static_cast<double>(static_cast<int64_t>((r >> 16) % (2 * spread)) - spread) / 8.0;
      }
      std::vector<double> want = v;
      std::stable_sort(want.begin(), want.end(), transform::f64_ascending_order);
      std::vector<double> got = v;
      transform::sort_f64_ascending(got);
      ASSERT_EQ(bits_of(got), bits_of(want)) << n << " values";

      std::vector<uint64_t> keys(n);
      for (size_t i = 0; i < n; ++i) keys[i] = transform::f64_order_key(v[i]);
      const std::vector<uint32_t> order = transform::radix_order_u64(keys);
      const std::vector<size_t> stable = indices_by_value_ascending(v);
      ASSERT_EQ(std::vector<size_t>(order.begin(), order.end()), stable) << n << " values";
    }
  }
}

TEST(ValueOrderings, RadixOrderOfManyKeysIsTheStableOrderAtAnyThreadCount) {
  // Enough keys for the passes to run in several chunks on the pool: keys with many ties
  // (20 bits set, three digits: an odd number of passes) and keys over the whole range,
  // against a stable comparison sort.
  std::mt19937_64 gen(11);
  const size_t n = 786437;
  for (const uint64_t mask : {uint64_t{0x3FF003FFull}, ~uint64_t{0}}) {
    std::vector<uint64_t> keys(n);
    for (auto& k : keys) k = gen() & mask;
    std::vector<uint32_t> want(n);
    for (size_t i = 0; i < n; ++i) want[i] = static_cast<uint32_t>(i);
    std::stable_sort(want.begin(), want.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    for (const size_t limit : {size_t{1}, size_t{3}, size_t{0}}) {
      set_worker_limit(limit);
      EXPECT_EQ(transform::radix_order_u64(keys), want) << "worker limit " << limit;
    }
    set_worker_limit(0);
  }
}

}  // namespace
}  // namespace tvx
