/*
 * Builds logarithmic scales, maps values through exponents and back, and chooses ticks and widened
 * domains. The shared pattern is to multiply a domain by its sign, work on positive magnitudes
 * with log_b, and put the sign back at the end, so a wholly negative domain follows the same path
 * as a positive one. The LogScale functions for mapping and ticks go through a LogView, which
 * other callers may fill themselves. The tick functions check such a view, but log_map expects a
 * valid one. A base below 1 makes exponents fall as magnitudes rise, which the tick and nice code
 * has to allow for.
 */
#include "scale/log.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "scale/nice_ticks.hpp"
#include "scale/num_text.hpp"

namespace tvx::scale {

namespace {

// Smallest normal double. log_map lifts magnitudes to it so that zero or a value of the wrong sign
// still has a finite logarithm when clamping.
constexpr double k_min_normal = 2.2250738585072014e-308;

// A quotient of two rounded logarithms, so a whole exponent may come out a hair off; the tick and
// nice code allows 1e-10 for that.
double log_b(double v, double base) { return std::log(v) / std::log(base); }

// A base of 1 has logarithm 0, which log_b would divide by.
bool base_ok(double base) { return std::isfinite(base) && base > 0.0 && base != 1.0; }

// The domain tests of check_log_view as a plain yes or no, for nice_log_domain, which falls back
// to its input and reports no error.
bool domain_ok(double d0, double d1) {
  return std::isfinite(d0) && std::isfinite(d1) && d0 != 0.0 && d1 != 0.0 && d0 != d1 &&
         std::signbit(d0) == std::signbit(d1);
}

// Snap to the nearest integer within 1e-10, else floor (lower end) or ceil (upper end).
double snap(double a, bool upper) {
  // Without the tolerance 2.9999999999999996 would floor to 2 and widen the lower end by a whole
  // power.
  double n = std::round(a);
  if (std::fabs(a - n) < 1e-10) return n;
  return upper ? std::ceil(a) : std::floor(a);
}

// base^n by repeated squaring; 1 / base^-n for negative n.
double int_pow(double base, std::int64_t n) {
  bool neg = n < 0;
  // Adding 1 before negating avoids overflow at the smallest int64, whose negation does not fit: n
  // = -3 gives 2, then 3.
  std::uint64_t e = neg ? static_cast<std::uint64_t>(-(n + 1)) + 1 : static_cast<std::uint64_t>(n);
  double result = 1.0, b = base;
  while (e) {
    // For e = 5 (binary 101) the result takes base and then base^4. The last squaring of b is not
    // used, so its overflow does not matter.
    if (e & 1) result *= b;
    b *= b;
    e >>= 1;
  }
  return neg ? 1.0 / result : result;
}

}  // namespace

Status<> check_log_view(const LogView& v) {
  if (!base_ok(v.base)) return tvx::err("base must be finite, > 0, and != 1; got " + fmt_num(v.base));
  if (!std::isfinite(v.d0) || !std::isfinite(v.d1)) {
    // Names the first end that is not finite.
    return tvx::err("domain must contain only finite values; found " + fmt_num(std::isfinite(v.d0) ? v.d1 : v.d0));
  }
  // Negative zero equals 0.0 and stops here too, so the sign bits compared next belong to nonzero
  // numbers.
  if (v.d0 == 0.0 || v.d1 == 0.0) return tvx::err("log scale domain must not contain 0");
  if (std::signbit(v.d0) != std::signbit(v.d1)) return tvx::err("log scale domain endpoints must have the same sign");
  if (v.d0 == v.d1) return tvx::err("domain endpoints must differ (lo != hi)");
  return tvx::ok();
}

Result<LogScale> new_log_scale(const std::optional<std::vector<double>>& domain,
                               const std::optional<std::vector<double>>& range, double base, bool clamp,
                               bool nice_flag, std::optional<double> padding) {
  RangeArg r = range_arg(range);
  // The base is tested before the domain, so its message wins when both are bad.
  if (!base_ok(base)) return tvx::err("base must be finite, > 0, and != 1; got " + fmt_num(base));
  LogScale s;
  s.padding = padding;
  s.base = base;
  s.clamp = clamp;
  s.range_given = r.given;
  if (domain) {
    // Must come before the indexing below: it settles that domain and range have two finite
    // entries each and that the domain ends differ.
    TVX_TRY(check_continuous_domain(*domain, r.values));
    double d0 = (*domain)[0], d1 = (*domain)[1];
    if (d0 == 0.0 || d1 == 0.0) return tvx::err("log scale domain must not contain 0");
    if ((d0 < 0.0) != (d1 < 0.0)) return tvx::err("log scale domain endpoints must have the same sign");
    s.domain = {d0, d1};
    s.domain_given = true;
    // Nicing applies to a supplied domain only; the default 1 to 10 already ends on powers of ten.
    if (nice_flag) {
      auto [a, b] = nice_log_domain(d0, d1, base);
      s.domain = {a, b};
    }
  } else {
    // With no domain the range still needs its own check before it is indexed.
    TVX_TRY(check_range_pair(r.values));
  }
  s.range = {r.values[0], r.values[1]};
  return s;
}

double log_map(const LogView& v, double x) {
  if (std::isnan(x)) return x;
  // With domain 1 to 1000 and range 0 to 300, x = 10 has exponent 1 out of 3 and maps to 100.
  double sgn = v.d0 < 0.0 ? -1.0 : 1.0;
  double e = x * sgn;
  // Zero and values of the wrong sign have no logarithm here. With clamp they go on as
  // k_min_normal and are held to the range.
  if (e <= 0.0 && !v.clamp) return std::nan("");
  double la = log_b(v.d0 * sgn, v.base), lb = log_b(v.d1 * sgn, v.base);
  double t = v.r0 + (v.r1 - v.r0) * ((log_b(std::max(e, k_min_normal), v.base) - la) / (lb - la));
  if (v.clamp) return clamp_between(t, v.r0, v.r1);
  // Tested on the magnitudes and not on t, so rounding in the logarithms cannot push a domain end
  // out.
  if (outside(e, v.d0 * sgn, v.d1 * sgn)) return std::nan("");
  return t;
}

std::vector<double> log_ticks(const LogView& v, std::uint64_t count) {
  if (!check_log_view(v).ok()) return {};
  // Capped and not refused, since there is no error to return from here.
  count = std::min(count, k_max_tick_count);
  double sgn = v.d0 < 0.0 ? -1.0 : 1.0;
  double lo = std::min(v.d0 * sgn, v.d1 * sgn), hi = std::max(v.d0 * sgn, v.d1 * sgn);
  // An end whose exponent rounding leaves just off a whole number (log10(1000) is
  // 2.9999999999999996) is that whole number, so its power stays a tick.
  auto whole = [](double e) {
    const double n = std::round(e);
    return std::fabs(e - n) < 1e-10 ? n : e;
  };
  double a = whole(log_b(lo, v.base)), b = whole(log_b(hi, v.base));
  std::vector<double> out;
  // Exponents are rounded outward: a domain of 2 to 500 in base 10 walks 0 to 3.
  double start_f = snap(a, false), end_f = snap(b, true);
  // a base below 1 turns the exponents round; walk them in ascending order
  if (start_f > end_f) {
    start_f = snap(b, false);
    end_f = snap(a, true);
  }
  double span = end_f - start_f;
  // The size is compared as a double before the cast, because casting a double beyond int64 is
  // undefined. One more than the limit stands for "too many to walk".
  std::int64_t k = std::max<double>(span, 1.0) > static_cast<double>(k_max_log_powers)
                       ? k_max_log_powers + 1
                       : std::max<std::int64_t>(static_cast<std::int64_t>(span), 1);
  // Over 1 to 1000 k is 3. A count of 3 walks the powers; a count of 6 steps the exponent by 0.5
  // and gives 1, 3.16, 10 and so on. In the branch for too many powers the count is raised to at
  // least 1, as linear_ticks returns nothing for 0.
  if (k < static_cast<std::int64_t>(count) || k > k_max_log_powers) {
    // few whole powers for the count, or too many to walk: nice steps in exponent space
    for (double t : linear_ticks(k > k_max_log_powers ? std::max<std::uint64_t>(count, 1) : count, a, b)) out.push_back(sgn * std::pow(v.base, t));
  } else {
    auto start = static_cast<std::int64_t>(start_f), end = static_cast<std::int64_t>(end_f);
    for (std::int64_t n = start; n <= end; ++n) {
      double p = sgn * int_pow(v.base, n);
      // Outward rounding can add a power beyond each end; for 2 to 500 this drops 1 and 1000.
      if (lo <= std::fabs(p) && std::fabs(p) <= hi) out.push_back(p);
    }
    // With a base below 1 a rising n gives falling magnitudes, so the order is set afresh.
    std::sort(out.begin(), out.end(), [](double x, double y) { return std::fabs(x) < std::fabs(y); });
  }
  // Powers that round to one double (near the smallest or largest magnitudes) count once:
  // ticks go strictly one way.
  drop_repeats(out);
  if (out.size() >= 2) {
    // Ticks must run from d0 toward d1, so the two directions are compared by magnitude, which
    // works for negative domains as well.
    bool ascending_mag = std::fabs(out.front()) <= std::fabs(out.back());
    bool want_ascending_mag = std::fabs(v.d0) <= std::fabs(v.d1);
    if (ascending_mag != want_ascending_mag) std::reverse(out.begin(), out.end());
  }
  return out;
}

namespace {

}  // namespace

// Works on magnitudes from lo to hi and restores sign and direction in the last loop. A domain of
// 20 to 500 with count 5 gives one level, 20, 50, 100, 200, 500: the only power inside is 100, too
// few for a level of its own.
std::vector<std::vector<double>> log_tick_levels(const LogView& v, std::uint64_t count) {
  if (!check_log_view(v).ok()) return {};
  count = std::min(count, k_max_tick_count);
  const double sgn = v.d0 < 0.0 ? -1.0 : 1.0;
  const double lo = std::min(v.d0 * sgn, v.d1 * sgn), hi = std::max(v.d0 * sgn, v.d1 * sgn);
  const double ea = log_b(lo, v.base), eb = log_b(hi, v.base);
  // (a base below 1 turns the exponents round)
  const double first = std::ceil(std::min(ea, eb) - 1e-10), last = std::floor(std::max(ea, eb) + 1e-10);
  // Handles a zero count and spans too wide to walk with a single level. The negated comparison
  // would also send a NaN this way, ahead of the integer casts below.
  if (count == 0 || !(last - first < static_cast<double>(k_max_log_powers))) return {log_ticks(v, count)};
  const bool ten = v.base == 10.0;
  // (an end the rounding of the data leaves a hair inside a round value keeps that value)
  auto inside = [&](double t) { return t >= lo * (1 - 1e-10) && t <= hi * (1 + 1e-10); };
  // The multiples of the powers within the domain, by magnitude.
  auto multiples = [&](std::initializer_list<int> of) {
    std::vector<double> out;
    // Starts one power early, since multiples of the power below the domain can lie inside it: 20
    // and 50 in a domain that starts at 20.
    for (auto n = static_cast<std::int64_t>(first) - 1; n <= static_cast<std::int64_t>(last); ++n)
      for (int m : of) {
        const double t = ten ? times_power_of_ten(m, n) : m * int_pow(v.base, n);
        if (inside(t)) out.push_back(t);
      }
    // Needed for a base below 1, whose powers come out in falling order.
    std::sort(out.begin(), out.end());
    drop_repeats(out);
    return out;
  };
  std::vector<std::vector<double>> levels;
  // Each whole decade adds three values, so a domain of many decades skips building a list that
  // would be too long.
  if (ten && last - first <= 2.0 * static_cast<double>(count)) {
    std::vector<double> round = multiples({1, 2, 5});
    if (round.size() >= 3 && round.size() <= 2 * count) {
      levels.push_back(std::move(round));
    } else if (round.size() < 3) {
      // A domain of 3 to 8 holds only 5 from the first list, but 3, 4, 5, 6, 7 and 8 from this
      // one.
      if (std::vector<double> all = multiples({1, 2, 3, 4, 5, 6, 7, 8, 9}); all.size() >= 2) levels.push_back(std::move(all));
    }
  }
  // Powers join only when they are fewer than the level before them, which keeps the levels going
  // from finer to strictly coarser.
  if (std::vector<double> powers = multiples({1}); powers.size() >= 2 && (levels.empty() || powers.size() < levels.back().size()))
    levels.push_back(std::move(powers));
  // Reached when the domain holds too few round multiples, such as 1.2 to 1.8.
  if (levels.empty()) levels.push_back(linear_ticks(count, lo, hi));
  for (auto& level : levels) {
    // For -100 to -1 the magnitudes 1 to 100 become -1 to -100, then are reversed to start at d0.
    for (double& t : level) t *= sgn;
    if (std::fabs(v.d0) > std::fabs(v.d1)) std::reverse(level.begin(), level.end());
  }
  return levels;
}

// Rounds the exponents of both ends outward, so 3 to 700 in base 10 becomes 1 to 1000. In base
// 0.5, 3 to 10 has exponents of about -1.58 and -3.32, which go to -1 and -4 and give 2 to 16.
std::pair<double, double> nice_log_domain(double d0, double d1, double base) {
  if (!base_ok(base) || !domain_ok(d0, d1)) return {d0, d1};
  double sgn = d0 < 0.0 ? -1.0 : 1.0;
  double a = log_b(std::min(d0 * sgn, d1 * sgn), base), b = log_b(std::max(d0 * sgn, d1 * sgn), base);
  // widen outward: below 1 a larger exponent gives a smaller magnitude
  bool inverted = base < 1.0;
  double a2 = snap(a, inverted), b2 = snap(b, !inverted);
  double p = std::pow(base, a2), q = std::pow(base, b2);
  // A widened end can overflow or shrink to 0, neither of which is a usable log domain, so the
  // input is kept.
  if (!std::isfinite(p) || !std::isfinite(q) || p == 0.0 || q == 0.0) return {d0, d1};
  // p belongs to the smaller magnitude. The direction of the input is kept, and on the negative
  // side the magnitudes swap roles: -700 to -3 becomes -1000 to -1.
  if (sgn > 0) return d0 <= d1 ? std::pair{p, q} : std::pair{q, p};
  return d0 <= d1 ? std::pair{-q, -p} : std::pair{-p, -q};
}

double scale(const LogScale& s, double x) { return log_map(log_view(s), x); }

double invert(const LogScale& s, double y) {
  if (std::isnan(y)) return y;
  double sgn = s.domain[0] < 0.0 ? -1.0 : 1.0;
  double a = log_b(s.domain[0] * sgn, s.base), b = log_b(s.domain[1] * sgn, s.base);
  // Interpolates between the exponents of the domain ends: with domain 1 to 1000 and range 0 to
  // 300, y = 200 gives exponent 2 and so 100.
  double t = sgn * std::pow(s.base, a + ((y - s.range[0]) / (s.range[1] - s.range[0])) * (b - a));
  return finish_map(t, s.clamp, y, s.range[0], s.range[1], s.domain[0], s.domain[1]);
}

Result<std::vector<double>> ticks(const LogScale& s, std::uint64_t count) {
  // Refuses a count that log_ticks would cap.
  TVX_TRY(check_tick_count(count));
  return log_ticks(log_view(s), count);
}

LogScale nice(const LogScale& s) {
  LogScale out = s;
  auto [a, b] = nice_log_domain(s.domain[0], s.domain[1], s.base);
  out.domain = {a, b};
  return out;
}

std::string repr(const LogScale& s) {
  return "LogScale(domain=" + fmt_pair_or_none(s.domain_given, s.domain[0], s.domain[1]) +
         ", range=" + fmt_pair_or_none(s.range_given, s.range[0], s.range[1]) + ", base=" + fmt_num(s.base) +
         ", clamp=" + fmt_bool(s.clamp) + ")";
}

}  // namespace tvx::scale
