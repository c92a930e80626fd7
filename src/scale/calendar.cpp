#include "scale/calendar.hpp"

#include <cmath>

namespace tvx::scale {

namespace {

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

// Day number of a civil date: years counted from March so the leap day ends the year,
// split into 400-year eras of 146097 days.
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  std::int64_t era = floor_div(y, 400);
  std::int64_t yoe = y - era * 400;
  std::int64_t mp = m > 2 ? m - 3 : m + 9;
  std::int64_t doy = (153 * mp + 2) / 5 + d - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilDate civil_from_days(std::int64_t z) {
  z += 719468;
  std::int64_t era = floor_div(z, 146097);
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = yoe + era * 400;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {y + (m <= 2 ? 1 : 0), m, d};
}

std::optional<CivilTime> civil_from_ms(double ms) {
  if (std::isnan(ms)) return std::nullopt;
  std::int64_t t;
  if (ms >= 9223372036854775807.0) {
    t = INT64_MAX;
  } else if (ms <= -9223372036854775808.0) {
    t = INT64_MIN;
  } else {
    t = static_cast<std::int64_t>(std::floor(ms));  // -0.5 is 1969-12-31T23:59:59.999
  }
  std::int64_t secs = floor_div(t, 1000);
  std::int64_t milli = t % 1000;
  if (milli < 0) milli += 1000;
  std::int64_t day = floor_div(secs, 86400);
  std::int64_t sod = secs - day * 86400;
  // keep the date arithmetic away from overflow: the supported years span ~1.9e8 days
  if (day < -200000000 || day > 200000000) return std::nullopt;
  CivilDate date = civil_from_days(day);
  if (!year_supported(date.year)) return std::nullopt;
  return CivilTime{date, day, sod * 1000 + milli};
}

}  // namespace tvx::scale
