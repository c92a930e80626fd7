#include "transform/orderings.hpp"

#include <algorithm>
#include <numeric>

namespace tvx::transform {

void sort_f64_ascending(std::vector<double>& values) {
  std::stable_sort(values.begin(), values.end(), f64_ascending_order);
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
