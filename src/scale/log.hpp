// Logarithmic position scale, with the log map, log ticks and log nice rule
// shared with the renderer's resolved scales.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/limits.hpp"
#include "base/result.hpp"
#include "scale/continuous.hpp"

namespace tvx::scale {

struct LogScale {
  std::optional<double> padding;
  Pair domain{1.0, 10.0};
  Pair range{0.0, 1.0};
  double base = 10.0;
  bool clamp = false;
  bool range_given = false;
  bool domain_given = false;
  bool operator==(const LogScale&) const = default;
};

// The view that log_map and log_ticks read (also filled from resolved scales).
struct LogView {
  double d0, d1, r0, r1, base;
  bool clamp;
};
inline LogView log_view(const LogScale& s) {
  return {s.domain[0], s.domain[1], s.range[0], s.range[1], s.base, s.clamp};
}

// Upper bound on the whole powers log_ticks walks; beyond it the powers are thinned
// to a nice stride of exponents.
inline constexpr std::int64_t k_max_log_powers = limits::kLogTickPowers;

Result<LogScale> new_log_scale(const std::optional<std::vector<double>>& domain,
                               const std::optional<std::vector<double>>& range, double base, bool clamp, bool nice,
                               std::optional<double> padding);

// Validates a view filled from outside a constructor: base and domain as the
// constructor demands.
Status<> check_log_view(const LogView& v);

double log_map(const LogView& v, double x);
// Empty for a view that fails check_log_view; count is capped at k_max_tick_count.
std::vector<double> log_ticks(const LogView& v, std::uint64_t count);
// The ticks of a log axis, in levels from the finest to the coarsest, each from the d0 end
// toward the d1 end (none for a view that fails check_log_view): round values a reader can
// use. Over base 10: 1, 2 and 5 times the powers (at least three, at most twice the count),
// then the powers alone (at least two); where the first holds fewer than three, 1 to 9 times
// the powers instead (at least two), else `linear_ticks` of the values. Another base: its
// powers (at least two), else `linear_ticks` of the values.
std::vector<std::vector<double>> log_tick_levels(const LogView& v, std::uint64_t count);
// Unchanged for an unusable domain or base, and when the widened ends would overflow.
std::pair<double, double> nice_log_domain(double d0, double d1, double base);

double scale(const LogScale& s, double x);
double invert(const LogScale& s, double y);
Result<std::vector<double>> ticks(const LogScale& s, std::uint64_t count = 10);
LogScale nice(const LogScale& s);
std::string repr(const LogScale& s);

}  // namespace tvx::scale
