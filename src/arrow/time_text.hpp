// The texts of instants on the calendar (Date32, Date64, Timestamp of any unit and zone): UTC,
// as the time axis prints them, and written as finely as the instants of one column need, so
// that each text states its value and different instants read differently.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arrow/array.hpp"

namespace tvx::arrow {

// An instant: epoch milliseconds (floored) and the nanoseconds within that millisecond.
struct Instant {
  std::int64_t ms = 0;
  std::int32_t ns = 0;  // 0 .. 999999
};

// How finely an instant is written, coarsest first: "2024", "Jan 2024", "2024-01-15",
// "2024-01-15 10:30", "2024-01-15 10:30:15", then ".250", ".250123" and ".250123456" after the
// seconds.
enum class TimeGrain : std::uint8_t { Year, Month, Day, Minute, Second, Milli, Micro, Nano };

// The instant a calendar-time type stores as `count` (days, milliseconds, or the timestamp's
// unit); none beyond the millisecond range.
std::optional<Instant> instant_of(const DataType& type, std::int64_t count);
// Row i of a calendar-time column (valid).
inline std::optional<Instant> instant_at(const ArrayData& array, std::int64_t i) {
  return instant_of(array.type, array.signed_at(i));
}
// The coarsest grain at whose boundaries the instant lies (Year for midnight on January 1st,
// and for an instant beyond the calendar's years).
TimeGrain grain_of(const Instant& t);
inline TimeGrain finer(TimeGrain a, TimeGrain b) { return a > b ? a : b; }
// The text of an instant at a grain at least as fine as its own; none beyond the calendar's
// years.
std::optional<std::string> time_text(const Instant& t, TimeGrain grain);

// The texts of a column of times of day (Time32, Time64): "01:00:00", with the fraction of a
// second as finely as the column's values need (".250", ".250123", ".250123456"); a time past a
// day, or before midnight, is written in hours beyond 24 or with its sign. None for a null row.
std::vector<std::optional<std::string>> time_of_day_texts(const ArrayData& array);
// The milliseconds since midnight of row i of a column of times of day (valid), floored.
std::int64_t time_of_day_ms(const ArrayData& array, std::int64_t i);
// The texts of a column of durations: each count with its unit ("90 s", "1500 ms", "3 µs",
// "12 ns"). None for a null row.
std::vector<std::optional<std::string>> duration_texts(const ArrayData& array);

}  // namespace tvx::arrow
