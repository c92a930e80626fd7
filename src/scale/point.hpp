// Point scale: categories onto evenly spaced points of a pixel range.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "scale/continuous.hpp"

namespace tvx::scale {

struct PointScale {
  std::vector<std::string> domain;
  std::optional<Pair> range;  // (0, 1) used when absent
  double padding = 0.5;
  double align = 0.5;
  bool reverse = false;
  bool operator==(const PointScale&) const = default;
};

Result<PointScale> new_point_scale(const std::optional<std::vector<std::string>>& domain, double padding,
                                   double align, bool reverse, const std::optional<std::vector<double>>& range);
double scale(const PointScale& s, const std::string& value);
std::vector<std::string> ticks(const PointScale& s);
PointScale nice(const PointScale& s);
std::string repr(const PointScale& s);

}  // namespace tvx::scale
