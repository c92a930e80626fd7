// Diverging colour scale request: a scheme name, an optional (lo, mid, hi) domain and
// an optional midpoint given alone.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace tvx::scale {

struct DivergingScale {
  std::optional<std::string> scheme;
  std::optional<std::array<double, 3>> domain;
  std::optional<double> domain_mid;
  bool operator==(const DivergingScale&) const = default;
};

// No checks: two numbers give (a, (a + b) * 0.5, b), fewer give (0, 0.5, 1).
DivergingScale new_diverging_scale(const std::optional<std::string>& scheme,
                                   const std::optional<std::vector<double>>& domain,
                                   std::optional<double> domain_mid);
std::string repr(const DivergingScale& s);

}  // namespace tvx::scale
