// Symmetric-log position scale: logarithmic far from zero, linear near it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "scale/continuous.hpp"

namespace tvx::scale {

struct SymlogScale {
  std::optional<double> padding;
  Pair domain{-1.0, 1.0};
  Pair range{0.0, 1.0};
  double constant = 1.0;
  bool clamp = false;
  bool range_given = false;
  bool domain_given = false;
  bool operator==(const SymlogScale&) const = default;
};

struct SymlogView {
  double d0, d1, r0, r1, constant;
  bool clamp;
};
inline SymlogView symlog_view(const SymlogScale& s) {
  return {s.domain[0], s.domain[1], s.range[0], s.range[1], s.constant, s.clamp};
}

Result<SymlogScale> new_symlog_scale(const std::optional<std::vector<double>>& domain,
                                     const std::optional<std::vector<double>>& range, double constant, bool clamp,
                                     bool nice, std::optional<double> padding);

double symlog_map(const SymlogView& v, double x);
double scale(const SymlogScale& s, double x);
double invert(const SymlogScale& s, double y);
Result<std::vector<double>> ticks(const SymlogScale& s, std::uint64_t count = 10);
SymlogScale nice(const SymlogScale& s);
std::string repr(const SymlogScale& s);

}  // namespace tvx::scale
