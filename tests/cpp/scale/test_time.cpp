/*
 * Pins the calendar arithmetic and the time scale built on it, with times held as milliseconds
 * since the Unix epoch in UTC. The calendar is checked first, against std::chrono and fixed
 * values, because the month and year ticks depend on it. Tick tests then cover fixed steps,
 * calendar steps, the coarser levels and the bounds on work, and the closing tests cover nice
 * domains, mapping and equality. Large literals are exact instants, so tick results are compared
 * without tolerance.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "scale/calendar.hpp"
#include "scale/time.hpp"

using namespace tvx::scale;
using V = std::vector<double>;

namespace {
const double kInfT = std::numeric_limits<double>::infinity();
V steps(double first, double step, int n) {
  V v;
  for (int i = 0; i < n; ++i) v.push_back(first + step * i);
  return v;
}
}  // namespace

TEST(Calendar, AgreesWithChrono) {
  using namespace std::chrono;
  // The range reaches about 10950 years either side of 1970. The stride of 9973 days lands on
  // shifting months and days, and each date is also converted back to its day number.
  for (std::int64_t day = -4000000; day <= 4000000; day += 9973) {
    year_month_day ymd{sys_days{days{day}}};
    CivilDate c = civil_from_days(day);
    ASSERT_EQ(c.year, static_cast<int>(ymd.year()));
    ASSERT_EQ(c.month, static_cast<int>(static_cast<unsigned>(ymd.month())));
    ASSERT_EQ(c.day, static_cast<int>(static_cast<unsigned>(ymd.day())));
    ASSERT_EQ(days_from_civil(c.year, c.month, c.day), day);
  }
  // values pinned from Python's datetime (UTC)
  EXPECT_EQ(ms_of_date(1600, 1, 1), -11676096000000.0);
  EXPECT_EQ(ms_of_date(2400, 2, 29), 13574563200000.0);
  // supported range ends
  EXPECT_TRUE(civil_from_ms(ms_of_date(262142, 12, 31)).has_value());
  EXPECT_FALSE(civil_from_ms(ms_of_date(262143, 1, 1)).has_value());
  EXPECT_TRUE(civil_from_ms(ms_of_date(-262143, 1, 1)).has_value());
  EXPECT_FALSE(civil_from_ms(ms_of_date(-262143, 1, 1) - 1).has_value());
  auto neg = civil_from_ms(-1.0);  // 1969-12-31 23:59:59.999
  ASSERT_TRUE(neg);
  EXPECT_EQ(neg->date.year, 1969);
  // The day is found by rounding down, so the time of day is never negative: -1 is day -1 plus
  // 86399999 ms.
  EXPECT_EQ(neg->ms_of_day, 86399999);
  // fractions of a millisecond before the epoch are floored, not truncated toward zero
  auto half = civil_from_ms(-0.5);
  ASSERT_TRUE(half);
  EXPECT_EQ(half->date.year, 1969);
  EXPECT_EQ(half->day_number, -1);
  EXPECT_EQ(half->ms_of_day, 86399999);
  EXPECT_EQ(civil_from_ms(0.5)->ms_of_day, 0);
}

TEST(TimeTicks, FixedLevel) {
  // Ten ticks were asked for, but the hourly step chosen for one day gives 25, counting both ends.
  EXPECT_EQ(time_ticks(10, 0, 86400000), steps(0, 3600000, 25));
  auto d = steps(0, 3600000, 25);
  EXPECT_EQ(time_ticks(10, 86400000, 0), V(d.rbegin(), d.rend()));
  // a span holding fewer than two whole seconds is marked in milliseconds
  EXPECT_EQ(time_ticks(10, 100, 600), steps(100, 50, 11));
  EXPECT_EQ(time_ticks(10, 500, 1500), steps(500, 100, 11));
  // Whole seconds 1000 and 2000 lie inside this span, so it is marked in seconds. The span above,
  // 500 to 1500, holds just one and is marked in milliseconds.
  EXPECT_EQ(time_ticks(10, 400, 2600), (V{1000, 2000}));
  EXPECT_TRUE(time_ticks(10, 5, 5).empty());
  EXPECT_TRUE(time_ticks(0, 0, 1000).empty());
  EXPECT_TRUE(time_ticks(10, 0, kInfT).empty());
  // 7-day steps fall on Thursdays counted from the epoch
  auto w = time_ticks(3, 1, 4 * 604800000.0);
  ASSERT_FALSE(w.empty());
  // The span starts 1 ms after the epoch, so the tick at 0 is left out and the first is 7 *
  // 86400000, Thursday 8 January 1970.
  EXPECT_EQ(w.front(), 604800000.0);
}

TEST(TimeTicks, CalendarLevels) {
  // Every second month of 1970, with uneven gaps because months differ in length: the second tick
  // is day 59, 1 March.
  EXPECT_EQ(time_ticks(10, 0, 31536000000.0),
            (V{0, 5097600000, 10368000000, 15638400000, 20995200000, 26265600000, 31536000000}));
  auto y = time_ticks(10, 0, 1577836800000.0);
  // Fifty years, 1970 to 2020, in steps of five give 11 ticks with both ends included.
  ASSERT_EQ(y.size(), 11u);
  EXPECT_EQ(y.back(), 1577836800000.0);
  // 2020-03-15 .. 2021-03-15: two-month step on odd months (pinned from datetime)
  EXPECT_EQ(time_ticks(10, 1584230400000.0, 1615766400000.0),
            (V{1588291200000, 1593561600000, 1598918400000, 1604188800000, 1609459200000, 1614556800000}));
  // 2019-02-10 .. 2021-08-20 with 11 ticks: quarters from April 2019
  EXPECT_EQ(time_ticks(11, 1549756800000.0, 1629417600000.0),
            (V{1554076800000, 1561939200000, 1569888000000, 1577836800000, 1585699200000, 1593561600000,
               1601510400000, 1609459200000, 1617235200000, 1625097600000}));
}

TEST(TimeTicks, Levels) {
  const double day = 86400000;
  // 152 days is 31 + 29 + 31 + 30 + 31, counting the leap day of 2024.
  const double jan2024 = 19723 * day, jun2024 = jan2024 + 152 * day;  // (Jan 1 and Jun 1 2024)
  // six month starts: weeks on Thursdays (time_ticks' own), then months, then every second month
  auto levels = time_tick_levels(10, jan2024, jun2024, TimeUnit::Millisecond, 3);
  ASSERT_EQ(levels.size(), 3u);
  EXPECT_EQ(levels[0], time_ticks(10, jan2024, jun2024));
  EXPECT_EQ(levels[1].size(), 6u);
  EXPECT_EQ(levels[1][1], jan2024 + 31 * day);
  // January, March and May: 60 is 31 + 29, and 121 adds 31 + 30.
  EXPECT_EQ(levels[2], (V{jan2024, jan2024 + 60 * day, jan2024 + 121 * day}));
  // from the far end too; none finer than the unit; none that holds fewer than `fewest`
  auto back = time_tick_levels(10, jun2024, jan2024, TimeUnit::Millisecond, 3);
  EXPECT_EQ(back[1].front(), jun2024);
  EXPECT_EQ(time_tick_levels(10, 0, 9 * day, TimeUnit::Day, 3).front(), steps(0, day, 10));
  // Days 0 to 9 give ten ticks, then every second day gives five. A seven-day step would hold just
  // days 0 and 7, below the minimum of 3, so the list stops there.
  EXPECT_EQ(time_tick_levels(10, 0, 9 * day, TimeUnit::Day, 3).size(), 2u);  // days, then every second day
  EXPECT_TRUE(time_tick_levels(10, 0, 0, TimeUnit::Millisecond, 3).empty());
}

TEST(TimeTicks, NeverBeforeLowerEnd) {
  // lower end 1 Feb 1970 00:00:30: the first month tick is 1 March, not 1 February
  auto m = time_ticks(12, 2678430000.0, 2678430000.0 + 31536000000.0);
  ASSERT_FALSE(m.empty());
  EXPECT_GE(m.front(), 2678430000.0);
  EXPECT_EQ(m.front(), 5097600000.0);
  // exactly on a month start it is kept
  auto m0 = time_ticks(12, 2678400000.0, 2678400000.0 + 31536000000.0);
  EXPECT_EQ(m0.front(), 2678400000.0);
  // lower end 1 Feb 01:00 starts at 1 March as well
  EXPECT_EQ(time_ticks(12, 2682000000.0, 2682000000.0 + 31536000000.0).front(), 5097600000.0);
  // year level, step 5, lower end 1 Jan 1975 06:00: first tick 1 Jan 1980
  auto yr = time_ticks(10, 157788000000.0, 157788000000.0 + 50 * 31536000000.0);
  EXPECT_EQ(yr.front(), 315532800000.0);
  auto yr0 = time_ticks(10, 157766400000.0, 157766400000.0 + 50 * 31536000000.0);
  EXPECT_EQ(yr0.front(), 157766400000.0);
  // every tick lies inside the domain, both orientations
  for (auto [lo, hi] : {std::pair{123456789.0, 9.87e12}, std::pair{-5e13, 7e11}, std::pair{9.87e12, 123456789.0}}) {
    for (double t : time_ticks(7, lo, hi)) {
      // One of the pairs runs backwards, so the bounds are taken with min and max instead of by
      // position.
      EXPECT_GE(t, std::min(lo, hi));
      EXPECT_LE(t, std::max(lo, hi));
    }
  }
}

TEST(TimeTicks, BoundedWork) {
  // The generator accepts any count and limits its own output, whereas ticks() on a scale refuses
  // a count above 10000 with an error.
  EXPECT_LE(time_ticks(UINT64_MAX, 0, 1e15).size(), 50010u);
  EXPECT_LE(time_ticks(10, -1e300, 1e300).size(), 20u);
  auto s = new_time_scale({0, 1}, std::nullopt, false, false, std::nullopt, false).value();
  auto r = ticks(s, 10001);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "tick count must be <= 10000; got 10001");
}

TEST(TimeNice, Table) {
  // An upper end already on a boundary still moves one unit on: 1 January 1971 becomes 1 February
  // 1971, and 1 January 1990 becomes 1 January 1991. The lower end 0 stays, and equal ends are
  // returned unchanged.
  struct Case {
    double d0, d1, w0, w1;
  } cases[] = {{1000, 8641000, 0, 8700000},
               {8641000, 1000, 8700000, 0},
               {0, 31536000000.0, 0, 34214400000.0},
               {0, 631152000000.0, 0, 662688000000.0},
               {5, 5, 5, 5}};
  for (const auto& c : cases) {
    TimeScale s;
    s.domain = {c.d0, c.d1};
    auto n = nice_time_domain(s);
    EXPECT_EQ(n.domain, (Pair{c.w0, c.w1})) << c.d0 << " " << c.d1;
  }
  // ends outside the calendar stay usable
  TimeScale far;
  far.domain = {-1e300, 1e300};
  auto n = nice_time_domain(far);
  EXPECT_TRUE(std::isfinite(n.domain[0]) && std::isfinite(n.domain[1]));
}

TEST(TimeScale, MapReprEquality) {
  auto s = new_time_scale({0, 100}, std::vector<double>{0, 1}, false, false, std::nullopt, false).value();
  EXPECT_EQ(scale(s, 50), 0.5);
  // Without clamping, a time outside the domain gives NaN instead of being extrapolated; with
  // clamping, it gives the nearer range end.
  EXPECT_TRUE(std::isnan(scale(s, 150)));
  EXPECT_EQ(invert(s, 0.25), 25.0);
  auto c = new_time_scale({0, 100}, std::vector<double>{0, 1}, true, false, std::nullopt, false).value();
  EXPECT_EQ(scale(c, 150), 1.0);
  auto d = new_time_scale({0, 86400000}, std::nullopt, false, false, std::nullopt, false).value();
  EXPECT_EQ(repr(d), "TimeScale(domain=[0, 86400000], range=[0, 1], clamp=False)");
  auto u = new_time_scale({0, 100}, std::nullopt, false, false, std::nullopt, true).value();
  // The UTC flag is printed when set and takes part in equality, so two scales that map alike can
  // still differ.
  EXPECT_EQ(repr(u), "TimeScale(utc=True, domain=[0, 100], range=[0, 1], clamp=False)");
  EXPECT_FALSE(u == new_time_scale({0, 100}, std::nullopt, false, false, std::nullopt, false).value());
  EXPECT_EQ(new_time_scale({5, 5}, std::nullopt, false, false, std::nullopt, false).error(),
            "domain endpoints must differ (lo != hi)");
  auto n = new_time_scale({1000, 8641000}, std::nullopt, false, true, std::nullopt, false).value();
  // Asking for a nice domain while building gives the same ends as calling nice() on the finished
  // scale.
  EXPECT_EQ(n.domain, (Pair{0, 8700000}));
  EXPECT_EQ(nice(new_time_scale({1000, 8641000}, std::nullopt, false, false, {}, false).value()).domain,
            (Pair{0, 8700000}));
  auto m = make_time_scale({1000, 8641000}, {0, 10}, false, true);
  // This factory returns the scale directly and records that a range was supplied.
  EXPECT_TRUE(m.range_given && !m.utc);
  EXPECT_EQ(m.domain, (Pair{0, 8700000}));
  // Leaving out the count is the same as asking for 10.
  EXPECT_EQ(ticks(d).value(), time_ticks(10, 0, 86400000));
}
