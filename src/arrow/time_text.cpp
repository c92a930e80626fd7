/*
 * Turns stored time counts into text. Calendar times go through instant_of to epoch milliseconds
 * plus nanoseconds; grain_of then finds how fine a text one instant needs, and time_text writes an
 * instant at a given grain, so a column reads evenly at the finest grain of its instants. Times of
 * day and durations skip that path and are read from the array's counts directly. Where a
 * millisecond is sought, division floors, so that times before 1970 or before midnight fall in the
 * right one.
 */
#include "arrow/time_text.hpp"

#include <utility>

#include "scale/calendar.hpp"

namespace tvx::arrow {

namespace {

// The floored quotient and the remainder (0 <= rest < b, b > 0), without leaving the 64-bit
// range at its ends.
std::pair<std::int64_t, std::int64_t> floor_div_mod(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b, r = a % b;
  // C++ division truncates toward zero, so a negative remainder moves one step down: -1 by 1000
  // gives 0 and -1 at first, then -1 and 999.
  if (r < 0) {
    r += b;
    --q;
  }
  return {q, r};
}

// count * factor, none when it leaves the 64-bit range.
std::optional<std::int64_t> times(std::int64_t count, std::int64_t factor) {
  std::int64_t out;
  if (__builtin_mul_overflow(count, factor, &out)) return std::nullopt;
  return out;
}

// Zero-padded decimal of a non-negative number.
std::string padded(std::int64_t v, int width) {
  std::string digits = std::to_string(v);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  return digits;
}

std::string year_text(std::int64_t y) { return y < 0 ? "-" + padded(-y, 4) : padded(y, 4); }

}  // namespace

std::optional<Instant> instant_of(const DataType& type, std::int64_t v) {
  switch (type.id) {
    case TypeId::Date32: return Instant{v * scale::k_ms_per_day, 0};
    case TypeId::Date64: return Instant{v, 0};
    case TypeId::Timestamp:
      switch (type.unit) {
        case TimeUnit::Second: {
          // Seconds are the one timestamp unit that grows on the way to milliseconds, hence the
          // overflow check.
          auto ms = times(v, 1000);
          if (!ms) return std::nullopt;
          return Instant{*ms, 0};
        }
        case TimeUnit::Millisecond: return Instant{v, 0};
        case TimeUnit::Microsecond: {
          const auto [ms, rest] = floor_div_mod(v, 1000);
          // The rest is in microseconds and is scaled to nanoseconds: 1,500 µs becomes 1 ms and
          // 500,000 ns.
          return Instant{ms, static_cast<std::int32_t>(rest * 1000)};
        }
        case TimeUnit::Nanosecond: {
          const auto [ms, rest] = floor_div_mod(v, 1000000);
          return Instant{ms, static_cast<std::int32_t>(rest)};
        }
      }
      break;
    default: break;
  }
  panic("instant_of: not a calendar time: " + type_text(type));
}

TimeGrain grain_of(const Instant& t) {
  // (beyond the calendar an instant has no text, so no grain of its own: its column keeps the
  // grain of the others, and the day arithmetic below stays in range)
  if (!scale::civil_from_ms(static_cast<double>(t.ms))) return TimeGrain::Year;
  // The tests run from fine to coarse, and the first part that is not at its start decides:
  // 10:30:00 on a date gives Minute, midnight on March 1st gives Month.
  if (t.ns % 1000 != 0) return TimeGrain::Nano;
  if (t.ns != 0) return TimeGrain::Micro;
  if (floor_div_mod(t.ms, 1000).second != 0) return TimeGrain::Milli;
  const auto [day, of_day] = floor_div_mod(t.ms, scale::k_ms_per_day);
  if (of_day % 60000 != 0) return TimeGrain::Second;
  if (of_day != 0) return TimeGrain::Minute;
  const scale::CivilDate d = scale::civil_from_days(day);
  if (d.day != 1) return TimeGrain::Day;
  return d.month != 1 ? TimeGrain::Month : TimeGrain::Year;
}

// Finer parts are cut off, not rounded, so a grain coarser than the instant's own would drop part
// of its value.
std::optional<std::string> time_text(const Instant& t, TimeGrain grain) {
  const auto c = scale::civil_from_ms(static_cast<double>(t.ms));
  if (!c) return std::nullopt;
  const scale::CivilDate& d = c->date;
  if (grain == TimeGrain::Year) return year_text(d.year);
  if (grain == TimeGrain::Month) return std::string(scale::k_month_abbreviations[d.month - 1]) + " " + year_text(d.year);
  std::string out = year_text(d.year) + "-" + padded(d.month, 2) + "-" + padded(d.day, 2);
  if (grain == TimeGrain::Day) return out;
  const std::int64_t s = c->ms_of_day / 1000;
  out += " " + padded(s / 3600, 2) + ":" + padded(s / 60 % 60, 2);
  if (grain == TimeGrain::Minute) return out;
  out += ":" + padded(s % 60, 2);
  if (grain == TimeGrain::Second) return out;
  out += "." + padded(c->ms_of_day % 1000, 3);
  // These digits follow the three of the milliseconds: after ".250", an ns of 123456 gives
  // ".250123" at Micro and ".250123456" at Nano.
  if (grain == TimeGrain::Micro) out += padded(t.ns / 1000, 3);
  if (grain == TimeGrain::Nano) out += padded(t.ns, 6);
  return out;
}

namespace {

// Counts of a time unit in a second.
std::int64_t per_second(TimeUnit u) {
  switch (u) {
    case TimeUnit::Second: return 1;
    case TimeUnit::Millisecond: return 1'000;
    case TimeUnit::Microsecond: return 1'000'000;
    case TimeUnit::Nanosecond: return 1'000'000'000;
  }
  return 1;
}

}  // namespace

std::int64_t time_of_day_ms(const ArrayData& array, std::int64_t i) {
  const std::int64_t v = array.signed_at(i), per = per_second(array.type.unit);
  // (floored: a count before midnight is its millisecond before it)
  const std::int64_t ms_per = per >= 1000 ? per / 1000 : 0;
  // per_second gives 1 for whole seconds, which leaves ms_per at 0 as the mark for multiplying
  // instead of dividing.
  if (ms_per == 0) return v * 1000;
  // Adding ms_per - 1 to the magnitude rounds it up, which floors the negative count: -1,500 µs
  // gives -((1500 + 999) / 1000) = -2.
  return v >= 0 ? v / ms_per : -((-v + ms_per - 1) / ms_per);
}

std::vector<std::optional<std::string>> time_of_day_texts(const ArrayData& array) {
  const std::int64_t per = per_second(array.type.unit);
  // (the digits after the second the column's values need: none, 3, 6 or 9, at most its unit's)
  int digits = 0;
  for (std::int64_t i = 0; i < array.length; ++i) {
    if (!array.is_valid(i)) continue;
    const std::int64_t part = array.signed_at(i) % per;
    // Tries 3, 6, then 9 digits and stops at the first that leaves nothing over. 250,000 µs is a
    // multiple of 1,000, so 3 digits do; 250,123 µs goes on to a step of 1 and takes 6.
    for (int d = 0; part != 0 && d < 9; d += 3) {
      std::int64_t step = per;  // (the count of a 10^-(d+3) second)
      for (int k = 0; k < d + 3 && step > 1; k += 3) step /= 1000;
      if (step <= 1 || part % step == 0) {
        digits = std::max(digits, d + 3);
        break;
      }
    }
  }
  std::vector<std::optional<std::string>> out(static_cast<std::size_t>(array.length));
  for (std::int64_t i = 0; i < array.length; ++i) {
    if (!array.is_valid(i)) continue;
    const std::int64_t v = array.signed_at(i);
    const bool negative = v < 0;
    // (the magnitude, as an unsigned count: the least 64-bit value has none of its own)
    const std::uint64_t m = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    const std::uint64_t whole = m / static_cast<std::uint64_t>(per), part = m % static_cast<std::uint64_t>(per);
    // Hours are not wrapped at 24, so 90,000 s reads "25:00:00".
    std::string t = (negative ? "-" : "") + padded(static_cast<std::int64_t>(whole / 3600), 2) + ":" +
                    padded(static_cast<std::int64_t>(whole / 60 % 60), 2) + ":" +
                    padded(static_cast<std::int64_t>(whole % 60), 2);
    if (digits > 0) {
      // Padding to the unit's full width keeps leading zeros, so 5 ms is "005". The cut to digits
      // removes nothing but zeros, since no value of the column needs more.
      std::string frac = padded(static_cast<std::int64_t>(part), per == 1'000 ? 3 : per == 1'000'000 ? 6 : 9);
      t += "." + frac.substr(0, static_cast<std::size_t>(digits));
    }
    out[static_cast<std::size_t>(i)] = std::move(t);
  }
  return out;
}

std::vector<std::optional<std::string>> duration_texts(const ArrayData& array) {
  const char* unit = "s";
  switch (array.type.unit) {
    case TimeUnit::Second: unit = " s"; break;
    case TimeUnit::Millisecond: unit = " ms"; break;
    case TimeUnit::Microsecond: unit = " \u00b5s"; break;
    case TimeUnit::Nanosecond: unit = " ns"; break;
  }
  // Rows start out as none, so null ones need no write.
  std::vector<std::optional<std::string>> out(static_cast<std::size_t>(array.length));
  for (std::int64_t i = 0; i < array.length; ++i)
    if (array.is_valid(i)) out[static_cast<std::size_t>(i)] = std::to_string(array.signed_at(i)) + unit;
  return out;
}

}  // namespace tvx::arrow
