// Threshold scale: explicit ascending breaks, one output number per interval.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace tvx::scale {

struct ThresholdScale {
  std::vector<double> domain;  // breaks, strictly ascending
  std::vector<double> range;   // domain.size() + 1 outputs
  bool operator==(const ThresholdScale&) const = default;
};

Result<ThresholdScale> new_threshold_scale(const std::vector<double>& domain, const std::vector<double>& range);
double scale(const ThresholdScale& s, double x);
std::pair<double, double> invert_extent(const ThresholdScale& s, double y);
std::vector<double> ticks(const ThresholdScale& s);
ThresholdScale nice(const ThresholdScale& s);
std::string repr(const ThresholdScale& s);

}  // namespace tvx::scale
