// TimeUnit: one calendar or clock component of a time column (a timestamp of any unit, a date,
// or a number of epoch milliseconds; UTC), appended as a Float64 column.
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

#include "arrow/columns.hpp"
#include "arrow/type_visit.hpp"
#include "arrow/types.hpp"
#include "base/panic.hpp"
#include "scale/calendar.hpp"
#include "transform/record_checks.hpp"
#include "transform/relational/relational.hpp"

namespace tvx::transform {

namespace {

using arrow::ArrayData;
using arrow::TypeId;

enum class Unit { Year, Quarter, Month, Week, Day, DayOfWeek, Hour, Minute, Second };

std::optional<Unit> unit_of(std::string_view u) {
  if (u == "year") return Unit::Year;
  if (u == "quarter") return Unit::Quarter;
  if (u == "month") return Unit::Month;
  if (u == "week") return Unit::Week;
  if (u == "day") return Unit::Day;
  if (u == "day_of_week") return Unit::DayOfWeek;
  if (u == "hour") return Unit::Hour;
  if (u == "minute") return Unit::Minute;
  if (u == "second") return Unit::Second;
  return std::nullopt;
}

int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if (a % b != 0 && (a < 0) != (b < 0)) --q;
  return q;
}

// The component of the instant `s` whole seconds after the epoch (floored).
double component(Unit unit, int64_t s) {
  const int64_t d = floor_div(s, 86400);
  const int64_t r = s - 86400 * d;
  switch (unit) {
    case Unit::Hour: return static_cast<double>(r / 3600);
    case Unit::Minute: return static_cast<double>((r % 3600) / 60);
    case Unit::Second: return static_cast<double>(r % 60);
    case Unit::DayOfWeek: return static_cast<double>(((d + 4) % 7 + 7) % 7);
    default: break;
  }
  const scale::CivilDate date = scale::civil_from_days(d);
  switch (unit) {
    case Unit::Year: return static_cast<double>(date.year);
    case Unit::Quarter: return static_cast<double>((date.month - 1) / 3 + 1);
    case Unit::Month: return static_cast<double>(date.month);
    case Unit::Day: return static_cast<double>(date.day);
    case Unit::Week: {
      const int64_t ordinal = d - scale::days_from_civil(date.year, 1, 1) + 1;
      return static_cast<double>((ordinal - 1) / 7 + 1);
    }
    default: panic("time unit out of range");
  }
}

// The whole seconds of a count of milliseconds, floored (a time just before the epoch lies in
// 1969), counted exactly in 128 bits: a count past the 64-bit ends (a Float64 of 1e20 ms, some
// three billion years on) still has its true second. None past the seconds a 64-bit integer
// holds (about 2.9e11 years), where a calendar of doubles would not be exact either.
std::optional<int64_t> floor_seconds(__int128 ms) {
  __int128 q = ms / 1000;
  if (ms % 1000 != 0 && ms < 0) --q;
  if (q > std::numeric_limits<int64_t>::max() || q < std::numeric_limits<int64_t>::min()) return std::nullopt;
  return static_cast<int64_t>(q);
}
std::optional<int64_t> floor_seconds(double ms) {
  constexpr double kTwo126 = 85070591730234615865843651857942052864.0;
  if (!(std::fabs(ms) < kTwo126)) return std::nullopt;
  return floor_seconds(static_cast<__int128>(std::floor(ms)));
}

// The types read as a time: timestamps of every unit (the zone is ignored), dates, and
// numbers taken as epoch milliseconds.
bool reads_as_time(TypeId id) {
  return arrow::is_numeric(id) || id == TypeId::Timestamp || id == TypeId::Date32 || id == TypeId::Date64;
}

}  // namespace

const char* time_unit_choices() { return "year|quarter|month|week|day|day_of_week|hour|minute|second"; }
bool is_time_unit(std::string_view unit) { return unit_of(unit).has_value(); }

BatchResult data_timeunit(const spec::TimeUnitSpec& spec, const arrow::RecordBatch& batch) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  if (!batch.schema) panic("data_timeunit: record batch without schema");
  const auto pos = batch.schema->find(spec.field);
  if (!pos) return err("data_timeunit: column '" + spec.field + "' not found");
  const arrow::DataType& t = batch.schema->fields[*pos].type;
  if (!reads_as_time(t.id))
    return err("data_timeunit: unsupported dtype " + arrow::type_text(t) + " for field '" + spec.field +
               "'; expected a timestamp, a date, an integer or a floating-point column");
  if (auto fault = check_time_unit(spec, "data_timeunit")) return err(std::move(*fault));
  const auto unit = unit_of(spec.unit);
  const ArrayData& col = *batch.columns[*pos];
  const int64_t n = batch.num_rows;
  std::vector<double> out(static_cast<size_t>(n), kNaN);
  // Times are floored to their second (integers, timestamps and dates in integers), so a time
  // just before a boundary (to the nanosecond) stays before it and one just before 1970 stays
  // in 1969; a float that is not finite is no time, as a null.
  auto each_valid = [&](auto seconds_at) {
    for (int64_t i = 0; i < n; ++i)
      if (col.is_valid(i)) {
        const std::optional<int64_t> s = seconds_at(i);
        if (s) out[static_cast<size_t>(i)] = component(*unit, *s);
      }
  };
  if (t.id == TypeId::Timestamp) {
    const int64_t per_second = t.unit == arrow::TimeUnit::Second        ? 1
                               : t.unit == arrow::TimeUnit::Millisecond ? 1000
                               : t.unit == arrow::TimeUnit::Microsecond ? 1000000
                                                                        : 1000000000;
    each_valid([&](int64_t i) { return std::optional<int64_t>(floor_div(col.value<int64_t>(i), per_second)); });
  } else if (t.id == TypeId::Date32) {
    each_valid([&](int64_t i) { return std::optional<int64_t>(int64_t{col.value<int32_t>(i)} * 86400); });
  } else if (t.id == TypeId::Date64) {
    each_valid([&](int64_t i) { return std::optional<int64_t>(floor_div(col.value<int64_t>(i), 1000)); });
  } else if (arrow::is_integer(t.id)) {
    // epoch milliseconds (an unsigned count past the 64-bit signed end too)
    arrow::visit_numeric(t.id, [&](auto tag) {
      using T = decltype(tag);
      if constexpr (std::is_integral_v<T>)
        each_valid([&](int64_t i) { return floor_seconds(static_cast<__int128>(col.value<T>(i))); });
    });
  } else {
    auto read = arrow::column_as_f64(batch, spec.field);
    if (!read) return err("data_timeunit: " + read.error().text());
    for (int64_t i = 0; i < n; ++i) {
      const std::optional<double>& v = (*read)[static_cast<size_t>(i)];
      if (!v || !std::isfinite(*v)) continue;
      if (const std::optional<int64_t> s = floor_seconds(*v)) out[static_cast<size_t>(i)] = component(*unit, *s);
    }
  }
  const std::string name = spec.as_ ? *spec.as_ : spec.unit + "_" + spec.field;
  return append_columns("data_timeunit", batch, {arrow::field(name, arrow::make_type(TypeId::Float64), true)},
                        {f64_column(out)});
}

}  // namespace tvx::transform
