#include "arrow/period.hpp"

#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string_view>

#include "json/read.hpp"
#include "scale/calendar.hpp"

namespace tvx::arrow {

namespace {

constexpr std::string_view kExtensionName = "ARROW:extension:name", kExtensionMetadata = "ARROW:extension:metadata";
constexpr std::string_view kPeriod = "pandas.period";

const std::string* metadata_value(const Field& f, std::string_view key) {
  for (const auto& [k, v] : f.metadata)
    if (k == key) return &v;
  return nullptr;
}

// The frequency a period column's metadata names ("M", "Q-DEC", "2D", "W-SUN"); none when
// unreadable.
std::optional<std::string> frequency(const Field& f) {
  const std::string* text = metadata_value(f, kExtensionMetadata);
  if (!text) return std::nullopt;
  auto v = json::parse(*text);
  if (!v.ok() || v.value().kind != json::Value::Kind::Object) return std::nullopt;
  for (const auto& [k, e] : v.value().members)
    if (k == "freq" && e.kind == json::Value::Kind::String) return e.s;
  return std::nullopt;
}

// How the ordinals of a frequency read as instants: a count of months from January 1970 (of
// `months` each, the periods then starting `shift` months on), of weeks (their first day
// `shift` days on from the count's), or of a unit of time.
struct Reading {
  enum class Kind : std::uint8_t { Months, Weeks, Unit } kind = Kind::Unit;
  std::int64_t months = 1, shift = 0;  // Months: ordinal n starts at month months * n + shift
  std::int64_t unit_ms = 1;            // Unit: milliseconds a step (Weeks: the day's)
  TimeUnit unit = TimeUnit::Millisecond;  // of the timestamps
};

constexpr std::array<std::string_view, 12> kMonths = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                      "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
constexpr std::array<std::string_view, 7> kDays = {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"};

std::optional<Reading> reading_of(std::string_view freq) {
  while (!freq.empty() && std::isdigit(static_cast<unsigned char>(freq.front()))) freq.remove_prefix(1);
  std::string_view base = freq, anchor;
  if (const auto dash = freq.find('-'); dash != std::string_view::npos) {
    base = freq.substr(0, dash);
    anchor = freq.substr(dash + 1);
  }
  auto month_index = [&](std::string_view a) -> std::optional<std::int64_t> {
    if (a.empty()) return 12;
    for (std::size_t i = 0; i < kMonths.size(); ++i)
      if (kMonths[i] == a) return static_cast<std::int64_t>(i) + 1;
    return std::nullopt;
  };
  Reading r;
  if (base == "Y" || base == "A" || base == "YE" || base == "Q" || base == "QE") {
    // (a year or quarter ending with the anchor's month: its first month the one after that)
    const auto end = month_index(anchor);
    if (!end) return std::nullopt;
    r.kind = Reading::Kind::Months;
    r.months = base[0] == 'Q' ? 3 : 12;
    r.shift = *end - 12;
    return r;
  }
  if (base == "M" || base == "ME") {
    if (!anchor.empty()) return std::nullopt;
    r.kind = Reading::Kind::Months;
    return r;
  }
  if (base == "W") {
    // (a week ending on the anchor's day; pandas counts the weeks ending on Sundays from the
    // one of 1970-01-04's, whose Monday lies 10 days before the count's 0 in sevens)
    std::size_t end = 6;
    if (!anchor.empty()) {
      end = kDays.size();
      for (std::size_t i = 0; i < kDays.size(); ++i)
        if (kDays[i] == anchor) end = i;
      if (end == kDays.size()) return std::nullopt;
    }
    r.kind = Reading::Kind::Weeks;
    r.shift = -10 + static_cast<std::int64_t>((end + 1) % 7);
    r.unit_ms = scale::k_ms_per_day;
    return r;
  }
  if (!anchor.empty()) return std::nullopt;
  struct Unit {
    std::string_view name;
    std::int64_t ms;
    TimeUnit unit;
  };
  static constexpr Unit kUnits[] = {
      {"D", scale::k_ms_per_day, TimeUnit::Millisecond}, {"h", 3'600'000, TimeUnit::Millisecond},
      {"H", 3'600'000, TimeUnit::Millisecond},           {"min", 60'000, TimeUnit::Millisecond},
      {"T", 60'000, TimeUnit::Millisecond},              {"s", 1'000, TimeUnit::Millisecond},
      {"S", 1'000, TimeUnit::Millisecond},               {"ms", 1, TimeUnit::Millisecond},
      {"L", 1, TimeUnit::Millisecond},                   {"us", 1, TimeUnit::Microsecond},
      {"U", 1, TimeUnit::Microsecond},                   {"ns", 1, TimeUnit::Nanosecond},
      {"N", 1, TimeUnit::Nanosecond}};
  for (const Unit& u : kUnits)
    if (base == u.name) {
      r.unit_ms = u.ms;
      r.unit = u.unit;
      return r;
    }
  return std::nullopt;
}

// The instant ordinal n starts at, in the reading's unit; none past the 64-bit range.
std::optional<std::int64_t> start_of(const Reading& r, std::int64_t n) {
  std::int64_t v = 0;
  switch (r.kind) {
    case Reading::Kind::Months: {
      std::int64_t month = 0;
      if (__builtin_mul_overflow(n, r.months, &month) || __builtin_add_overflow(month, r.shift, &month))
        return std::nullopt;
      // (whole years and the month within one, counted from January 1970)
      const std::int64_t year = 1970 + (month >= 0 ? month / 12 : -((-month + 11) / 12));
      const std::int64_t in_year = month - (year - 1970) * 12;
      if (!scale::year_supported(year)) return std::nullopt;
      return static_cast<std::int64_t>(scale::ms_of_date(year, static_cast<int>(in_year) + 1, 1));
    }
    case Reading::Kind::Weeks:
      if (__builtin_mul_overflow(n, std::int64_t{7}, &v) || __builtin_add_overflow(v, r.shift, &v) ||
          __builtin_mul_overflow(v, r.unit_ms, &v))
        return std::nullopt;
      return v;
    case Reading::Kind::Unit:
      if (__builtin_mul_overflow(n, r.unit_ms, &v)) return std::nullopt;
      return v;
  }
  return std::nullopt;
}

ArrayRef as_timestamps(const ArrayData& a, const Reading& r) {
  PrimitiveBuilder<std::int64_t> b(timestamp(r.unit));
  b.reserve(a.length);
  for (int64_t i = 0; i < a.length; ++i) {
    const std::optional<std::int64_t> at = a.is_valid(i) ? start_of(r, a.value<std::int64_t>(i)) : std::nullopt;
    if (at) b.append(*at);
    else b.append_null();
  }
  return b.finish();
}

}  // namespace

Result<RecordBatch, PeriodRefused> with_periods_as_timestamps(const RecordBatch& batch) {
  if (!batch.schema) return batch;
  auto is_period = [&](std::size_t c) {
    const std::string* name = metadata_value(batch.schema->fields[c], kExtensionName);
    return name && *name == kPeriod && batch.columns[c]->type.id == TypeId::Int64;
  };
  bool any = false;
  for (std::size_t c = 0; c < batch.columns.size() && c < batch.schema->fields.size(); ++c) any = any || is_period(c);
  if (!any) return batch;
  auto schema = std::make_shared<Schema>(*batch.schema);
  RecordBatch out{nullptr, batch.columns, batch.num_rows};
  for (std::size_t c = 0; c < out.columns.size() && c < schema->fields.size(); ++c) {
    if (!is_period(c)) continue;
    Field& f = schema->fields[c];
    const std::optional<std::string> freq = frequency(f);
    const std::optional<Reading> r = freq ? reading_of(*freq) : std::nullopt;
    if (!r)
      return err(PeriodRefused{f.name, "pandas periods" + (freq ? " of frequency '" + *freq + "'" : std::string()) +
                 ", which a chart does not read as times: convert them to the times they start with "
                 "df['" + f.name + "'].dt.to_timestamp()"});
    out.columns[c] = as_timestamps(*out.columns[c], *r);
    f.type = out.columns[c]->type;
    // (the column is a timestamp now, no longer the extension's storage)
    std::erase_if(f.metadata, [](const auto& kv) { return kv.first == kExtensionName || kv.first == kExtensionMetadata; });
  }
  out.schema = std::move(schema);
  return out;
}

}  // namespace tvx::arrow
