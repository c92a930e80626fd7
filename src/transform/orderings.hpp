// Orders used by the kernels' sorts. Every order is a strict weak order: values compare
// by IEEE less-than, -0.0 equals +0.0, and NaN (which only infinities can produce here)
// forms one class after every number. The stable sorts keep equal keys in input order.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "transform/numeric_util.hpp"

namespace tvx::transform {

// a before b: a < b, or b is NaN and a is not.
inline bool f64_ascending_order(double a, double b) {
  return a < b || (std::isnan(b) && !std::isnan(a));
}

struct PointXY {
  double x = 0.0;
  double y = 0.0;
};
inline bool pair_first_order(const PointXY& p, const PointXY& q) {
  return f64_ascending_order(p.x, q.x);
}

struct Neighbour {
  size_t position = 0;
  double distance = 0.0;
};
inline bool neighbour_distance_order(const Neighbour& p, const Neighbour& q) {
  return f64_ascending_order(p.distance, q.distance);
}

// Group aggregates: a before b when a < b (ascending) or a > b (descending); NaN last in
// both directions. A descending order compares the other way round, it does not reverse.
inline bool letter_value_aggregate_order(double a, double b, LetterValueSortOrder order) {
  return order == LetterValueSortOrder::Asc ? f64_ascending_order(a, b)
                                                  : f64_ascending_order(-a, -b);
}

inline bool row_index_order(uint32_t i, uint32_t j) { return i < j; }

// The order-preserving integer image of f64_ascending_order: a < b exactly when
// f64_order_key(a) < f64_order_key(b); -0.0 and 0.0 share one key, and every NaN has the one
// key after +inf.
inline uint64_t f64_order_key(double v) {
  if (std::isnan(v)) return ~uint64_t{0};
  const double z = v + 0.0;  // -0.0 becomes 0.0
  uint64_t b;
  std::memcpy(&b, &z, sizeof b);
  return (b >> 63) ? ~b : (b | (uint64_t{1} << 63));
}

// Sorts keys ascending by a stable least-significant-digit radix sort, moving each payload
// entry with its key (keys.size() == payload.size() < 2^32).
void radix_sort_u64_with(std::vector<uint64_t>& keys, std::vector<uint32_t>& payload);
// The positions of `keys` in ascending key order, equal keys in position order.
std::vector<uint32_t> radix_order_u64(std::span<const uint64_t> keys);

// Stable sorts by the orders above.
void sort_f64_ascending(std::vector<double>& values);
void sort_pairs_by_first(std::vector<PointXY>& points);
void sort_neighbours_by_distance(std::vector<Neighbour>& neighbours);
void sort_row_indices(std::vector<uint32_t>& rows);

// Row indices by the value they point at (the metric kernels' sorts). Equal values keep
// ascending index order in both directions; NaN values come after every number in both.
std::vector<size_t> indices_by_value_ascending(std::span<const double> values);
std::vector<size_t> indices_by_value_descending(std::span<const double> values);
// Sorts a stretch of indices into `values` the same way, ascending.
void sort_indices_by_value(std::span<size_t> indices, std::span<const double> values);
// Signed integer labels, ascending.
void sort_i64_ascending(std::vector<int64_t>& values);

// Positions of the groups (given in the group map's order, each with its values) sorted
// stably by the reduced aggregate of `sort`; each aggregate is computed once.
std::vector<size_t> letter_value_group_order(std::span<const std::vector<double>> group_values,
                                             const LetterValueSort& sort);

}  // namespace tvx::transform
