// Quantile scale: equal-probability bins over a sample.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace tvx::scale {

struct QuantileScale {
  std::vector<double> domain;     // the sample, sorted ascending
  std::vector<double> range;      // one output per bin
  std::vector<double> quantiles;  // range.size() - 1 cut-points
  bool operator==(const QuantileScale&) const = default;
};

Result<QuantileScale> new_quantile_scale(const std::vector<double>& domain, const std::vector<double>& range);
double scale(const QuantileScale& s, double x);
std::pair<double, double> invert_extent(const QuantileScale& s, double y);
std::vector<double> ticks(const QuantileScale& s, std::optional<std::uint64_t> count);
QuantileScale nice(const QuantileScale& s);
std::string repr(const QuantileScale& s);

}  // namespace tvx::scale
