/*
 * Chooses round tick steps, tick positions and widened linear domains, and holds the argument
 * checks that scale constructors share. Both linear_ticks and nice_linear_domain take their step
 * from step_rule, which yields 1, 2, 5 or 10 times a power of ten. Much of the remaining code
 * deals with rounding, so that ticks meet the domain ends and do not repeat. The checks stop at
 * the first failure and return its message.
 */
#include "scale/nice_ticks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "scale/num_text.hpp"

namespace tvx::scale {

namespace {

// Expects a positive span. A span of 47 over 10 ticks gives raw 4.7, power 1 and ratio 4.7, so the
// step is 5.
double step_rule(double count, double span) {
  double raw = span / count;
  double power = std::pow(10.0, std::floor(std::log10(raw)));
  double ratio = raw / power;
  double mult = 1.0;
  // The limits 7.5, 3.5 and 1.5 lie midway between the neighbouring multipliers 10, 5, 2 and 1, so
  // the nearest one wins.
  if (ratio >= 7.5) {
    mult = 10.0;
  } else if (ratio >= 3.5) {
    mult = 5.0;
  } else if (ratio >= 1.5) {
    mult = 2.0;
  }
  return power * mult;
}

}  // namespace

double times_power_of_ten(int m, std::int64_t n) {
  static constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (n >= 0 && n <= 22) return m * kExact[n];
  // Dividing by an exact power rounds once: 3 / 10 is 0.3, while 3 * 0.1 is 0.30000000000000004.
  if (n < 0 && n >= -22) return m / kExact[-n];
  return m * std::pow(10.0, static_cast<double>(n));
}

// Removes equal neighbours only, so callers pass values already in order.
void drop_repeats(std::vector<double>& v) { v.erase(std::unique(v.begin(), v.end()), v.end()); }

Status<> check_tick_count(std::uint64_t count) {
  if (count > k_max_tick_count) {
    return tvx::err("tick count must be <= " + std::to_string(k_max_tick_count) + "; got " +
                    std::to_string(count));
  }
  return tvx::ok();
}

std::int64_t round_half_away_i64(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v);
  // The literal rounds up to 2^63, one past the largest int64, so this comparison catches each
  // value too big to cast.
  if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

double linear_tick_step(std::uint64_t count, double lo, double hi) {
  // NaN and the 0 below both mean "no step"; nice_linear_domain tests for them and leaves its
  // domain alone.
  if (!std::isfinite(lo) || !std::isfinite(hi)) return std::numeric_limits<double>::quiet_NaN();
  if (hi - lo == 0.0) return 0.0;
  return step_rule(static_cast<double>(count), std::fabs(hi - lo));
}

std::vector<double> linear_ticks(std::uint64_t count, double lo, double hi) {
  if (!std::isfinite(lo) || !std::isfinite(hi) || count == 0) return {};
  count = std::min(count, k_max_tick_count);
  double mn = std::min(lo, hi);
  double mx = std::max(lo, hi);
  if (lo == hi) return {mn};
  double step = step_rule(static_cast<double>(count), mx - mn);
  // Finite ends can still be so far apart that mx - mn overflows; the step is then not finite and
  // the lower end is the single tick.
  if (!std::isfinite(step) || step == 0.0) return {mn};
  // A count of steps that rounding leaves just off a whole number (3 / 0.2) is that number:
  // the tick at a domain end stays, and stands on the end itself (below).
  auto whole = [](double q, double (*outward)(double)) {
    const double n = std::round(q);
    return std::fabs(q - n) <= 1e-9 ? n : outward(q);
  };
  double first = step * whole(mn / step, [](double q) { return std::ceil(q); });
  double last = step * whole(mx / step, [](double q) { return std::floor(q); });
  std::int64_t k = round_half_away_i64((last - first) / step);
  // No multiple of the step may lie inside: 1.1 to 1.9 with count 1 has step 1, first 2 and last
  // 1.
  if (k < 0) return {};
  // the step is at least 4/7 of span/count, so k stays near 1.75 * count
  if (k > static_cast<std::int64_t>(2 * k_max_tick_count)) k = static_cast<std::int64_t>(2 * k_max_tick_count);
  std::vector<double> out(static_cast<std::size_t>(k) + 1);
  // Each tick is computed from first, so rounding errors do not build up along the list.
  for (std::int64_t i = 0; i <= k; ++i) out[static_cast<std::size_t>(i)] = first + step * static_cast<double>(i);
  // Room for rounding, relative to the size of the ends: over 0 to 0.3 with step 0.1 the last tick
  // comes out as 0.30000000000000004 and is set to 0.3.
  const double slack = 1e-9 * std::fmax(std::fmax(std::fabs(mn), std::fabs(mx)), mx - mn);
  // (where the step is below the spacing of the doubles, a neighbour may already stand there)
  if (out.front() < mn && mn - out.front() <= slack) {
    if (out.size() >= 2 && !(out[1] > mn)) out.erase(out.begin());
    else out.front() = mn;
  }
  if (out.back() > mx && out.back() - mx <= slack) {
    if (out.size() >= 2 && !(out[out.size() - 2] < mx)) out.pop_back();
    else out.back() = mx;
  }
  drop_repeats(out);
  // The work above is done in ascending order; a descending domain gets its direction back here.
  if (lo > hi && out.size() >= 2) std::reverse(out.begin(), out.end());
  return out;
}

// Moves both ends outward to multiples of the step for ten ticks: 3 to 47 has step 5 and becomes 0
// to 50. A descending domain stays descending.
std::pair<double, double> nice_linear_domain(double d0, double d1) {
  double step = linear_tick_step(10, d0, d1);
  if (!std::isfinite(step) || step == 0.0) return {d0, d1};
  double lo = step * std::floor(std::min(d0, d1) / step);
  double hi = step * std::ceil(std::max(d0, d1) / step);
  if (d1 >= d0) return {lo, hi};
  return {hi, lo};
}

Status<> check_finite_values(const std::string& name, const std::vector<double>& values) {
  for (double v : values) {
    if (!std::isfinite(v)) return tvx::err(name + " must contain only finite values; found " + fmt_num(v));
  }
  return tvx::ok();
}

Status<> check_category_domain(const std::vector<std::string>& domain, double padding) {
  if (domain.empty()) return tvx::err("domain must be non-empty");
  // The finite test is needed for NaN, which would pass both comparisons.
  if (!std::isfinite(padding) || padding < 0.0 || padding > 1.0) {
    return tvx::err("padding must be in [0, 1]; got " + fmt_num(padding));
  }
  std::unordered_set<std::string> seen;
  seen.reserve(domain.size());
  for (const auto& label : domain) {
    // A repeated label would take up two bands, while a lookup by label yields a single index.
    if (!seen.insert(label).second) return tvx::err("duplicate category in domain: '" + label + "'");
  }
  return tvx::ok();
}

Status<> check_range_pair(const std::vector<double>& range) {
  if (range.size() != 2) return tvx::err("range must have length 2; got " + std::to_string(range.size()));
  return check_finite_values("range", range);
}

Status<> check_continuous_domain(const std::vector<double>& domain, const std::vector<double>& range) {
  // Lengths come first because the last test indexes the domain; finite values come before the
  // equality test because NaN never equals itself.
  if (domain.size() != 2) return tvx::err("domain must have length 2; got " + std::to_string(domain.size()));
  if (range.size() != 2) return tvx::err("range must have length 2; got " + std::to_string(range.size()));
  TVX_TRY(check_finite_values("domain", domain));
  TVX_TRY(check_finite_values("range", range));
  if (domain[0] == domain[1]) return tvx::err("domain endpoints must differ (lo != hi)");
  return tvx::ok();
}

std::string fmt_pair_or_none(bool given, double a, double b) {
  // A default pair is still used for mapping, but prints as None.
  if (!given) return "None";
  return "[" + fmt_num(a) + ", " + fmt_num(b) + "]";
}

}  // namespace tvx::scale
