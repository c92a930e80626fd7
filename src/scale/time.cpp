#include "scale/time.hpp"

#include <algorithm>
#include <cmath>

#include "base/panic.hpp"
#include "scale/calendar.hpp"
#include "scale/linear.hpp"
#include "scale/nice_ticks.hpp"
#include "scale/num_text.hpp"

namespace tvx::scale {

namespace {

constexpr double k_month_ms = 2592000000.0;  // 30 days
constexpr double k_year_ms = 31536000000.0;  // 365 days

constexpr double k_fixed_steps[] = {1000.0,      5000.0,      15000.0,     30000.0,     60000.0,
                                    300000.0,    900000.0,    1800000.0,   3600000.0,   10800000.0,
                                    21600000.0,  43200000.0,  86400000.0,  172800000.0, 604800000.0};

constexpr std::int64_t k_year_steps[] = {1,      2,      5,       10,      20,      50,      100,
                                         200,    500,    1000,    2000,    5000,    10000,   20000,
                                         50000,  100000, 200000,  500000,  1000000, 2000000};

double fixed_step(double v) {
  double step = 1000.0;
  for (double s : k_fixed_steps) {
    if (s <= v) step = s;
  }
  return step;
}

// Steps below a second, for spans that hold fewer than two whole seconds to mark.
constexpr double k_millisecond_steps[] = {1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0, 200.0, 500.0};

double millisecond_step(double v) {
  double step = 1.0;
  for (double s : k_millisecond_steps) {
    if (s <= v) step = s;
  }
  return step;
}

std::int64_t ceil_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) == (b < 0))) ++q;
  return q;
}

std::int64_t round_count(double x) {
  // x is positive and finite here; saturate before converting
  double r = std::round(x);
  if (r >= 9.0e18) return static_cast<std::int64_t>(9.0e18);
  return std::max<std::int64_t>(static_cast<std::int64_t>(r), 1);
}

std::vector<double> fixed_ticks(double mn, double mx, double step) {
  double first = step * std::ceil(mn / step);
  if (first > mx) return {};
  double n = std::floor((mx - first) / step);
  // the step is above a fifth of span / count, so n stays near 5 * count
  n = std::min(n, 5.0 * static_cast<double>(k_max_tick_count) + 5.0);
  std::vector<double> out(static_cast<std::size_t>(n) + 1);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = first + step * static_cast<double>(i);
  return out;
}

// Month starts j months apart from the first at or after `mn` (from January, every j-th month
// when j > 1: the odd months for 2, the quarters for 3), up to `mx`.
std::vector<double> month_ticks(int j, double mn, double mx) {
  auto ct = civil_from_ms(mn);
  if (!ct) return {};
  std::int64_t y = ct->date.year;
  int m = ct->date.month;
  // first month start at or after the lower end
  if (ms_of_date(y, m, 1) < mn) {
    if (++m > 12) {
      m = 1;
      ++y;
    }
  }
  while ((m - 1) % j != 0) {
    if (++m > 12) {
      m = 1;
      ++y;
    }
  }
  std::vector<double> out;
  while (year_supported(y)) {
    double t = ms_of_date(y, m, 1);
    if (t > mx) break;
    out.push_back(t);
    m += j;
    while (m > 12) {
      m -= 12;
      ++y;
    }
  }
  return out;
}

// 1 January of every j-th year from the first at or after `mn` (a multiple of j when j > 1),
// up to `mx`.
std::vector<double> year_ticks(std::int64_t j, double mn, double mx) {
  auto ct = civil_from_ms(mn);
  if (!ct) return {};
  std::int64_t y = ct->date.year;
  if (ms_of_date(y, 1, 1) < mn) ++y;  // first 1 January at or after the lower end
  y = ceil_div(y, j) * j;
  std::vector<double> out;
  while (year_supported(y)) {
    double t = ms_of_date(y, 1, 1);
    if (t > mx) break;
    out.push_back(t);
    y += j;
  }
  return out;
}

// The step of a run of calendar ticks: a fixed number of milliseconds, or of months or years.
struct TimeStep {
  enum class Kind : std::uint8_t { Fixed, Month, Year } kind = Kind::Fixed;
  double size = 1;
};

std::vector<double> ticks_at(const TimeStep& s, double mn, double mx) {
  switch (s.kind) {
    case TimeStep::Kind::Fixed: return fixed_ticks(mn, mx, s.size);
    case TimeStep::Kind::Month: return month_ticks(static_cast<int>(s.size), mn, mx);
    case TimeStep::Kind::Year: return year_ticks(static_cast<std::int64_t>(s.size), mn, mx);
  }
  return {};
}

constexpr int k_month_steps[] = {1, 2, 3, 6};

// The next coarser step: the fixed steps (milliseconds, then the table), months, years.
std::optional<TimeStep> coarser(const TimeStep& s) {
  switch (s.kind) {
    case TimeStep::Kind::Fixed:
      for (double f : k_millisecond_steps)
        if (f > s.size) return TimeStep{TimeStep::Kind::Fixed, f};
      for (double f : k_fixed_steps)
        if (f > s.size) return TimeStep{TimeStep::Kind::Fixed, f};
      return TimeStep{TimeStep::Kind::Month, 1};
    case TimeStep::Kind::Month:
      for (int m : k_month_steps)
        if (m > s.size) return TimeStep{TimeStep::Kind::Month, static_cast<double>(m)};
      return TimeStep{TimeStep::Kind::Year, 1};
    case TimeStep::Kind::Year:
      for (std::int64_t y : k_year_steps)
        if (static_cast<double>(y) > s.size) return TimeStep{TimeStep::Kind::Year, static_cast<double>(y)};
      if (s.size < 5000000) return TimeStep{TimeStep::Kind::Year, 5000000};
      return std::nullopt;
  }
  return std::nullopt;
}

// The step the ticks for `count` take over [mn, mx] (span > 0) and those ticks, ascending.
std::pair<TimeStep, std::vector<double>> step_and_ticks(double c, double mn, double mx, TimeUnit finest) {
  const double span = mx - mn, v = span / c;
  // Ticks no finer than `finest`: a step below it takes its unit (a month or a year by the
  // calendar), where that leaves a tick.
  double unit = 0;
  switch (finest) {
    case TimeUnit::Millisecond: break;
    case TimeUnit::Second: unit = 1000.0; break;
    case TimeUnit::Minute: unit = 60000.0; break;
    case TimeUnit::Hour: unit = 3600000.0; break;
    case TimeUnit::Day: unit = 86400000.0; break;
    case TimeUnit::Week: unit = 604800000.0; break;
    case TimeUnit::Month: unit = k_month_ms; break;
    case TimeUnit::Year: unit = k_year_ms; break;
  }
  TimeStep step;
  if (v < k_month_ms && unit < k_month_ms) {
    step = TimeStep{TimeStep::Kind::Fixed, std::max(fixed_step(v), unit)};
  } else if (v < k_year_ms && unit < k_year_ms) {
    const double u = std::max(static_cast<double>(round_count(span / k_month_ms)) / c, 1.0);
    step = TimeStep{TimeStep::Kind::Month, u <= 1 ? 1.0 : u <= 2 ? 2.0 : u <= 3 ? 3.0 : u <= 6 ? 6.0 : 12.0};
    if (step.size == 12) step = TimeStep{TimeStep::Kind::Year, 1};
  } else {
    const double u = std::max(static_cast<double>(round_count(span / k_year_ms)) / c, 1.0);
    std::int64_t j = 5000000;
    for (std::int64_t s : k_year_steps) {
      if (static_cast<double>(s) >= u) {
        j = s;
        break;
      }
    }
    step = TimeStep{TimeStep::Kind::Year, static_cast<double>(j)};
  }
  std::vector<double> out = ticks_at(step, mn, mx);
  // A span that holds fewer than two whole seconds is marked in milliseconds.
  if (step.kind == TimeStep::Kind::Fixed && out.size() < 2 && v < 1000.0 && unit < 1000.0) {
    step.size = millisecond_step(v);
    out = ticks_at(step, mn, mx);
  }
  if (out.empty() && finest != TimeUnit::Millisecond) return step_and_ticks(c, mn, mx, TimeUnit::Millisecond);
  // far from the epoch a step can fall below the spacing of the doubles: no repeated ticks
  drop_repeats(out);
  return {step, std::move(out)};
}

}  // namespace

std::vector<double> time_ticks(std::uint64_t count, double lo, double hi, TimeUnit finest) {
  if (!std::isfinite(lo) || !std::isfinite(hi) || count == 0) return {};
  count = std::min(count, k_max_tick_count);
  double mn = std::min(lo, hi), mx = std::max(lo, hi);
  double span = mx - mn;
  if (!std::isfinite(span) || span == 0.0) return {};
  std::vector<double> out = step_and_ticks(static_cast<double>(count), mn, mx, finest).second;
  if (lo > hi && out.size() >= 2) std::reverse(out.begin(), out.end());
  return out;
}

std::vector<std::vector<double>> time_tick_levels(std::uint64_t count, double lo, double hi, TimeUnit finest,
                                                  std::size_t fewest) {
  std::vector<std::vector<double>> levels;
  if (!std::isfinite(lo) || !std::isfinite(hi) || count == 0) return levels;
  const double mn = std::min(lo, hi), mx = std::max(lo, hi);
  if (!std::isfinite(mx - mn) || mx == mn) return levels;
  auto [step, own] = step_and_ticks(static_cast<double>(std::min(count, k_max_tick_count)), mn, mx, finest);
  if (own.empty()) return levels;
  levels.push_back(std::move(own));
  for (std::optional<TimeStep> s = coarser(step); s; s = coarser(*s)) {
    std::vector<double> ticks = ticks_at(*s, mn, mx);
    drop_repeats(ticks);
    if (ticks.size() < fewest) break;
    if (ticks.size() < levels.back().size()) levels.push_back(std::move(ticks));
  }
  if (lo > hi)
    for (auto& level : levels) std::reverse(level.begin(), level.end());
  return levels;
}

TimeScale nice_time_domain(const TimeScale& s) {
  double d0 = s.domain[0], d1 = s.domain[1];
  double mn = std::fmin(d0, d1), mx = std::fmax(d0, d1);
  double span = mx - mn;
  if (!std::isfinite(span) || !(span > 0.0)) return s;
  double l = span / 10.0;
  double lo2 = mn, hi2 = mx;
  auto fixed = [&](double step) {
    lo2 = step * std::floor(mn / step);
    hi2 = step * std::ceil(mx / step);
  };
  if (l < k_month_ms) {
    fixed(fixed_step(l));
  } else {
    auto cmin = civil_from_ms(mn);
    auto cmax = civil_from_ms(mx);
    if (!cmin) {
      fixed(l < 7776000000.0 ? k_month_ms : l < 15552000000.0 ? 7776000000.0 : l < k_year_ms ? 15552000000.0 : k_year_ms);
    } else if (!cmax) {
      return s;
    } else if (l < k_year_ms) {
      lo2 = ms_of_date(cmin->date.year, cmin->date.month, 1);
      std::int64_t y = cmax->date.year;
      int m = cmax->date.month + 1;
      if (m > 12) {
        m = 1;
        ++y;
      }
      if (year_supported(y)) hi2 = ms_of_date(y, m, 1);
    } else {
      lo2 = ms_of_date(cmin->date.year, 1, 1);
      if (year_supported(cmax->date.year + 1)) hi2 = ms_of_date(cmax->date.year + 1, 1, 1);
    }
  }
  TimeScale out = s;
  out.domain = d0 <= d1 ? Pair{lo2, hi2} : Pair{hi2, lo2};
  return out;
}

Result<TimeScale> new_time_scale(const std::vector<double>& domain, const std::optional<std::vector<double>>& range,
                                 bool clamp, bool nice_flag, std::optional<double> padding, bool utc) {
  RangeArg r = range_arg(range);
  TVX_TRY(check_continuous_domain(domain, r.values));
  TimeScale s;
  s.padding = padding;
  s.domain = {domain[0], domain[1]};
  s.range = {r.values[0], r.values[1]};
  s.clamp = clamp;
  s.range_given = r.given;
  s.utc = utc;
  if (nice_flag) s = nice_time_domain(s);
  return s;
}

TimeScale make_time_scale(const std::vector<double>& domain, const std::vector<double>& range, bool clamp,
                          bool nice_flag) {
  TVX_ASSERT(domain.size() >= 2 && range.size() >= 2, "make_time_scale needs two domain and range entries");
  TimeScale s;
  s.domain = {domain[0], domain[1]};
  s.range = {range[0], range[1]};
  s.clamp = clamp;
  s.range_given = true;
  if (nice_flag) s = nice_time_domain(s);
  return s;
}

double scale(const TimeScale& s, double x) { return affine_map(x, s.domain, s.range, s.clamp); }
double invert(const TimeScale& s, double y) { return affine_invert(y, s.domain, s.range, s.clamp); }

Result<std::vector<double>> ticks(const TimeScale& s, std::uint64_t count) {
  TVX_TRY(check_tick_count(count));
  return time_ticks(count, s.domain[0], s.domain[1]);
}

TimeScale nice(const TimeScale& s) { return nice_time_domain(s); }

std::string repr(const TimeScale& s) {
  return std::string(s.utc ? "TimeScale(utc=True, " : "TimeScale(") + "domain=[" + fmt_num(s.domain[0]) + ", " +
         fmt_num(s.domain[1]) + "], range=[" + fmt_num(s.range[0]) + ", " + fmt_num(s.range[1]) +
         "], clamp=" + fmt_bool(s.clamp) + ")";
}

}  // namespace tvx::scale
