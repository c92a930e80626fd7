// Sequential colour scale request: a scheme name, an optional domain, a reverse flag.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "scale/continuous.hpp"

namespace tvx::scale {

struct SequentialScale {
  std::optional<std::string> scheme;
  std::optional<Pair> domain;
  bool reverse = false;
  bool operator==(const SequentialScale&) const = default;
};

// No checks: fewer than two domain numbers give (0, 1); further numbers are ignored.
SequentialScale new_sequential_scale(const std::optional<std::string>& scheme,
                                     const std::optional<std::vector<double>>& domain, bool reverse);
std::string repr(const SequentialScale& s);

}  // namespace tvx::scale
