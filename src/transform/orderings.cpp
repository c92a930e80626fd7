#include "transform/orderings.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <numeric>
#include <utility>

#include "base/parallel.hpp"

namespace tvx::transform {

namespace {

// The radix sorts take 11-bit digits: six passes cover 64 bits, and the six counting tables
// (2048 entries each) stay in the first-level cache.
constexpr int kDigitBits = 11;
constexpr int kDigits = (64 + kDigitBits - 1) / kDigitBits;
constexpr size_t kBuckets = size_t{1} << kDigitBits;
// Below this many values a comparison sort is quicker than the counting passes.
constexpr size_t kRadixMinValues = 256;
// Keys per chunk of the radix sort's passes on the worker pool.
constexpr size_t kRadixChunkValues = size_t{1} << 18;

inline size_t digit_of(uint64_t key, int d) { return static_cast<size_t>((key >> (kDigitBits * d)) & (kBuckets - 1)); }

using DigitCounts = std::array<std::array<uint32_t, kBuckets>, kDigits>;

// Counts of every digit over all keys, turned into the first output position of each digit
// value; a digit that every key shares is marked as needing no pass.
template <class KeyAt>
void digit_starts(size_t n, KeyAt key_at, DigitCounts& counts, std::array<bool, kDigits>& needed) {
  for (auto& c : counts) c.fill(0);
  for (size_t i = 0; i < n; ++i) {
    const uint64_t k = key_at(i);
    for (int d = 0; d < kDigits; ++d) ++counts[d][digit_of(k, d)];
  }
  const uint64_t first = key_at(0);
  for (int d = 0; d < kDigits; ++d) {
    needed[d] = counts[d][digit_of(first, d)] != n;
    uint32_t sum = 0;
    for (auto& c : counts[d]) {
      const uint32_t t = c;
      c = sum;
      sum += t;
    }
  }
}

}  // namespace

void radix_sort_u64_with(std::vector<uint64_t>& keys, std::vector<uint32_t>& payload) {
  const size_t n = keys.size();
  if (n < 2) return;
  // Fixed chunks of the input: in every pass each chunk counts its own digits and writes its
  // values from its own first position of each digit value (those of the chunks before it
  // come first), so the order is that of the one-thread sort whatever the thread count. The
  // counts of every digit over all keys, first, tell the digits that need no pass.
  const size_t chunks = (n + kRadixChunkValues - 1) / kRadixChunkValues;
  auto range = [&](size_t c) { return std::pair{c * kRadixChunkValues, std::min(n, (c + 1) * kRadixChunkValues)}; };
  std::unique_ptr<DigitCounts[]> counts(new DigitCounts[chunks]);
  parallel_chunks(chunks, [&](size_t c) {
    auto& cc = counts[c];
    for (auto& row : cc) row.fill(0);
    const auto [lo, hi] = range(c);
    for (size_t i = lo; i < hi; ++i) {
      const uint64_t k = keys[i];
      for (int d = 0; d < kDigits; ++d) ++cc[d][digit_of(k, d)];
    }
  });
  const uint64_t first = keys[0];
  std::array<bool, kDigits> needed{};
  for (int d = 0; d < kDigits; ++d) {
    size_t same = 0;
    for (size_t c = 0; c < chunks; ++c) same += counts[c][d][digit_of(first, d)];
    needed[d] = same != n;
  }
  // Left uninitialised: every place is written by the first pass, on the threads that write it.
  std::unique_ptr<uint64_t[]> k2;
  std::unique_ptr<uint32_t[]> p2;
  uint64_t* k_from = keys.data();
  uint32_t* p_from = payload.data();
  uint64_t* k_to = nullptr;
  uint32_t* p_to = nullptr;
  for (int d = 0; d < kDigits; ++d) {
    if (!needed[d]) continue;
    if (!k2) {
      k2.reset(new uint64_t[n]);
      p2.reset(new uint32_t[n]);
      k_to = k2.get();
      p_to = p2.get();
    }
    // Each chunk's counts of this digit over the keys in their order now, turned into the
    // chunk's first position of each digit value.
    parallel_chunks(chunks, [&](size_t c) {
      auto& pos = counts[c][d];
      pos.fill(0);
      const auto [lo, hi] = range(c);
      for (size_t i = lo; i < hi; ++i) ++pos[digit_of(k_from[i], d)];
    });
    uint32_t sum = 0;
    for (size_t v = 0; v < kBuckets; ++v)
      for (size_t c = 0; c < chunks; ++c) {
        const uint32_t t = counts[c][d][v];
        counts[c][d][v] = sum;
        sum += t;
      }
    parallel_chunks(chunks, [&](size_t c) {
      auto& pos = counts[c][d];
      const auto [lo, hi] = range(c);
      for (size_t i = lo; i < hi; ++i) {
        const uint32_t at = pos[digit_of(k_from[i], d)]++;
        k_to[at] = k_from[i];
        p_to[at] = p_from[i];
      }
    });
    std::swap(k_from, k_to);
    std::swap(p_from, p_to);
  }
  if (k_from != keys.data()) {
    parallel_for(n, kRadixChunkValues, [&](size_t lo, size_t hi) {
      std::copy(k_from + lo, k_from + hi, keys.data() + lo);
      std::copy(p_from + lo, p_from + hi, payload.data() + lo);
    });
  }
}

std::vector<uint32_t> radix_order_u64(std::span<const uint64_t> keys) {
  std::vector<uint64_t> k(keys.begin(), keys.end());
  std::vector<uint32_t> order(keys.size());
  std::iota(order.begin(), order.end(), 0u);
  radix_sort_u64_with(k, order);
  return order;
}

void sort_f64_ascending(std::vector<double>& values) {
  const size_t n = values.size();
  if (n < kRadixMinValues || n > std::numeric_limits<uint32_t>::max()) {  // the counts are 32-bit
    std::stable_sort(values.begin(), values.end(), f64_ascending_order);
    return;
  }
  // The stable order of the keys is the stable order of the values: equal keys (0.0 and -0.0,
  // NaNs) keep their input order, as std::stable_sort keeps them.
  auto counts = std::make_unique<DigitCounts>();
  std::array<bool, kDigits> needed{};
  digit_starts(n, [&](size_t i) { return f64_order_key(values[i]); }, *counts, needed);
  std::vector<double> other(n);
  for (int d = 0; d < kDigits; ++d) {
    if (!needed[d]) continue;
    auto& c = (*counts)[d];
    for (size_t i = 0; i < n; ++i) other[c[digit_of(f64_order_key(values[i]), d)]++] = values[i];
    values.swap(other);
  }
}

void sort_pairs_by_first(std::vector<PointXY>& points) {
  std::stable_sort(points.begin(), points.end(), pair_first_order);
}

void sort_neighbours_by_distance(std::vector<Neighbour>& neighbours) {
  std::stable_sort(neighbours.begin(), neighbours.end(), neighbour_distance_order);
}

void sort_row_indices(std::vector<uint32_t>& rows) {
  std::sort(rows.begin(), rows.end(), row_index_order);
}

std::vector<size_t> indices_by_value_ascending(std::span<const double> values) {
  std::vector<size_t> order(values.size());
  std::iota(order.begin(), order.end(), size_t{0});
  sort_indices_by_value(order, values);
  return order;
}

std::vector<size_t> indices_by_value_descending(std::span<const double> values) {
  std::vector<size_t> order(values.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return f64_ascending_order(-values[a], -values[b]);
  });
  return order;
}

void sort_indices_by_value(std::span<size_t> indices, std::span<const double> values) {
  std::stable_sort(indices.begin(), indices.end(),
                   [&](size_t a, size_t b) { return f64_ascending_order(values[a], values[b]); });
}

void sort_i64_ascending(std::vector<int64_t>& values) { std::sort(values.begin(), values.end()); }

std::vector<size_t> letter_value_group_order(std::span<const std::vector<double>> group_values,
                                             const LetterValueSort& sort) {
  std::vector<double> agg;
  agg.reserve(group_values.size());
  for (const auto& values : group_values) agg.push_back(letter_value_sort_reduce(sort.op, values));
  std::vector<size_t> order(group_values.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t g, size_t h) {
    return letter_value_aggregate_order(agg[g], agg[h], sort.order);
  });
  return order;
}

}  // namespace tvx::transform
