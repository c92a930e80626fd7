// Shared numeric routines of the continuous scales: nice tick steps, nice domains
// and the argument checks the scale constructors share.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/limits.hpp"
#include "base/result.hpp"

namespace tvx::scale {

// Upper bound on a tick count asked through a scale's `ticks` method. Larger counts
// are refused (see check_tick_count); the low-level generators cap their work to it.
inline constexpr std::uint64_t k_max_tick_count = limits::kTickCount;

// "tick count must be <= 10000; got {}" for counts above k_max_tick_count.
Status<> check_tick_count(std::uint64_t count);

double linear_tick_step(std::uint64_t count, double lo, double hi);
// Ticks from lo toward hi; count is capped at k_max_tick_count.
std::vector<double> linear_ticks(std::uint64_t count, double lo, double hi);
// Ticks go strictly one way: a step below the spacing of the doubles (far from zero or the
// epoch) gives repeated values, which are dropped.
void drop_repeats(std::vector<double>& v);
std::pair<double, double> nice_linear_domain(double d0, double d1);

// m x 10^n as the double nearest it (10^n exact up to 10^22; below 1, m / 10^-n).
double times_power_of_ten(int m, std::int64_t n);

// Nearest integer with halves away from zero, saturating at the int64 limits (NaN gives 0).
std::int64_t round_half_away_i64(double v);

Status<> check_finite_values(const std::string& name, const std::vector<double>& values);
Status<> check_category_domain(const std::vector<std::string>& domain, double padding);
Status<> check_continuous_domain(const std::vector<double>& domain, const std::vector<double>& range);

// Range handling shared by the continuous constructors when no domain is given:
// length 2 and finite values.
Status<> check_range_pair(const std::vector<double>& range);

// Optional-padding equality: both unset, or both set and equal as floats.
inline bool padding_eq(const std::optional<double>& a, const std::optional<double>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a.has_value() || *a == *b;
}

// "[a, b]" in shortest decimal form, or "None".
std::string fmt_pair_or_none(bool given, double a, double b);

}  // namespace tvx::scale
