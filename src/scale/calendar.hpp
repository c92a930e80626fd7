// Proleptic Gregorian UTC calendar arithmetic on day numbers counted from 1970-01-01,
// over years -262143 to 262142 (wider than std::chrono::year).
#pragma once
#include <cstdint>
#include <optional>

namespace tvx::scale {

inline constexpr std::int64_t k_min_calendar_year = -262143;
inline constexpr std::int64_t k_max_calendar_year = 262142;
inline constexpr std::int64_t k_ms_per_day = 86400000;

// The months' three-letter names, January first.
inline constexpr const char* k_month_abbreviations[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct CivilDate {
  std::int64_t year;
  int month;  // 1..12
  int day;    // 1..31
};

std::int64_t days_from_civil(std::int64_t y, int m, int d);
CivilDate civil_from_days(std::int64_t days);
inline bool year_supported(std::int64_t y) { return y >= k_min_calendar_year && y <= k_max_calendar_year; }

// An epoch-millisecond value as a UTC date and millisecond of the day; none when the
// date lies outside the supported years. The value is floored to a whole millisecond first.
struct CivilTime {
  CivilDate date;
  std::int64_t day_number;
  std::int64_t ms_of_day;
};
std::optional<CivilTime> civil_from_ms(double ms);

// Epoch milliseconds of 00:00 UTC on the given date (the caller keeps the year supported).
inline double ms_of_date(std::int64_t y, int m, int d) {
  return static_cast<double>(days_from_civil(y, m, d) * k_ms_per_day);
}

}  // namespace tvx::scale
