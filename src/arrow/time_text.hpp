// The texts of instants on the calendar (Date32, Date64, Timestamp of any unit and zone): UTC,
// as the time axis prints them, and written as finely as the instants of one column need, so
// that each text states its value and different instants read differently.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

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

}  // namespace tvx::arrow
