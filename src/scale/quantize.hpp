// Quantize scale: an interval cut into equal-width bins, one output text per bin.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "scale/continuous.hpp"

namespace tvx::scale {

struct QuantizeScale {
  Pair domain{0.0, 1.0};
  std::vector<std::string> range;
  bool operator==(const QuantizeScale&) const = default;
};

Result<QuantizeScale> new_quantize_scale(const std::vector<double>& domain, const std::vector<std::string>& range);
// Index of the bin holding x; none for NaN.
std::optional<std::size_t> bin_index(const QuantizeScale& s, double x);
std::optional<std::string> scale(const QuantizeScale& s, double x);
std::vector<double> thresholds(const QuantizeScale& s);
QuantizeScale nice(const QuantizeScale& s);
std::string repr(const QuantizeScale& s);

}  // namespace tvx::scale
