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
// The round values an axis of the scale labels along its curve, in levels from lo toward hi:
// 0 where the domain holds it, and on each side 1, 2 and 5 times the powers of ten from the
// first at or above the constant (the side's own first power where it stays below that), then
// those powers alone, then every second, third ... of them counted from 0 outward while three
// are left; as log_tick_levels gives them, 1, 2 and 5 times the powers only where they are at
// most twice `count`. A domain that holds no two such values takes linear_ticks(count).
std::vector<std::vector<double>> symlog_tick_levels(const SymlogView& v, std::uint64_t count);
// Each tick's place in steps from 0 where every tick of a level is 0 or a power of ten and the
// powers of each side run one after another (0 at 0, the powers of each side counted from it
// outward, of a domain of one sign from its first power); empty otherwise.
std::vector<std::int64_t> symlog_power_steps(const std::vector<double>& ticks);
double scale(const SymlogScale& s, double x);
double invert(const SymlogScale& s, double y);
Result<std::vector<double>> ticks(const SymlogScale& s, std::uint64_t count = 10);
SymlogScale nice(const SymlogScale& s);
std::string repr(const SymlogScale& s);

}  // namespace tvx::scale
