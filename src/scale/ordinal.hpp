// Ordinal scale: categories onto the centres of equal bands of a numeric range.
#pragma once
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace tvx::scale {

// One supplied range entry: a number (a pixel position) or a text (typically a colour).
using OrdinalRangeValue = std::variant<double, std::string>;

struct OrdinalScale {
  std::vector<std::string> domain;
  std::vector<double> numeric_range;  // first and last entries take part
  double padding = 0.0;
  std::optional<std::vector<OrdinalRangeValue>> supplied_range;
  bool operator==(const OrdinalScale&) const = default;
};

Result<OrdinalScale> new_ordinal_scale(const std::vector<std::string>& domain,
                                       const std::optional<std::vector<OrdinalRangeValue>>& range, double padding);
// Renderer builder: no checks; the caller supplies a non-empty domain and range.
OrdinalScale make_ordinal_scale(const std::vector<std::string>& domain, const std::vector<double>& range,
                                double padding);

std::optional<double> ordinal_map(const OrdinalScale& s, const std::string& label);
double scale(const OrdinalScale& s, const std::string& label);
std::optional<std::string> invert(const OrdinalScale& s, double y);
std::vector<std::string> ticks(const OrdinalScale& s);
OrdinalScale nice(const OrdinalScale& s);
std::string repr(const OrdinalScale& s);

}  // namespace tvx::scale
