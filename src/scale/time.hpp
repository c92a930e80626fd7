// Time scale over epoch milliseconds, with calendar-aware ticks and nicing (UTC).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "scale/continuous.hpp"

namespace tvx::scale {

struct TimeScale {
  std::optional<double> padding;
  Pair domain{0.0, 1.0};
  Pair range{0.0, 1.0};
  bool clamp = false;
  bool range_given = false;
  // Marks a UTC scale; every computation is UTC either way, so it only shows in the
  // printed form and in equality.
  bool utc = false;
  bool operator==(const TimeScale&) const = default;
};

Result<TimeScale> new_time_scale(const std::vector<double>& domain, const std::optional<std::vector<double>>& range,
                                 bool clamp, bool nice, std::optional<double> padding, bool utc);
// Renderer builder: no validation.
TimeScale make_time_scale(const std::vector<double>& domain, const std::vector<double>& range, bool clamp, bool nice);

// The finest unit of time a tick step may take.
enum class TimeUnit : std::uint8_t { Millisecond, Second, Minute, Hour, Day, Week, Month, Year };

// Ticks from lo toward hi; count is capped at k_max_tick_count. Calendar ticks never
// fall before the lower end of the domain. A step finer than `finest` takes that unit (the
// finer ticks stay where that leaves none).
std::vector<double> time_ticks(std::uint64_t count, double lo, double hi, TimeUnit finest = TimeUnit::Millisecond);
// The ticks of a time axis in levels, each from lo toward hi: time_ticks' own, then those of
// each coarser step (the fixed steps, then 1, 2, 3 and 6 months, then the year steps) that
// holds fewer ticks than the level before it and at least `fewest`; the first coarser step
// that holds fewer than `fewest` ends the list. Empty where time_ticks is.
std::vector<std::vector<double>> time_tick_levels(std::uint64_t count, double lo, double hi, TimeUnit finest,
                                                  std::size_t fewest);
TimeScale nice_time_domain(const TimeScale& s);

double scale(const TimeScale& s, double x);
double invert(const TimeScale& s, double y);
Result<std::vector<double>> ticks(const TimeScale& s, std::uint64_t count = 10);
TimeScale nice(const TimeScale& s);
std::string repr(const TimeScale& s);

}  // namespace tvx::scale
