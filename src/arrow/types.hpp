// Arrow data types, fields and schemas as the engine sees them.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tvx::arrow {

enum class TypeId : uint8_t {
  Null, Boolean,
  Int8, Int16, Int32, Int64,
  UInt8, UInt16, UInt32, UInt64,
  Float16, Float32, Float64,
  Timestamp, Date32, Date64, Time32, Time64, Duration, Interval,
  Binary, FixedSizeBinary, LargeBinary, BinaryView,
  Utf8, LargeUtf8, Utf8View,
  List, ListView, FixedSizeList, LargeList, LargeListView,
  Struct, Union, Dictionary,
  Decimal32, Decimal64, Decimal128, Decimal256,
  Map, RunEndEncoded,
};

enum class TimeUnit : uint8_t { Second, Millisecond, Microsecond, Nanosecond };
enum class IntervalUnit : uint8_t { YearMonth, DayTime, MonthDayNano };

struct Field;

struct DataType {
  TypeId id = TypeId::Null;
  TimeUnit unit = TimeUnit::Second;              // Timestamp, Time32/64, Duration
  IntervalUnit interval_unit = IntervalUnit::YearMonth;
  std::optional<std::string> timezone;           // Timestamp
  int32_t byte_width = 0;                        // FixedSizeBinary width; Decimal byte width
  int32_t list_size = 0;                         // FixedSizeList
  int32_t precision = 0;                         // Decimal*
  int32_t scale = 0;                             // Decimal*
  bool keys_sorted = false;                      // Map
  bool dense_union = false;                      // Union
  std::vector<int8_t> type_codes;                // Union
  std::vector<Field> children;                   // nested types
  std::shared_ptr<const DataType> dict_index;    // Dictionary
  std::shared_ptr<const DataType> dict_value;    // Dictionary
  // Dictionary: its entries stand in the order of their values (an ordered categorical, an
  // enumeration), which the column's categories follow. Not part of type_equals.
  bool dict_ordered = false;
  std::string format;                            // C format string (computed when built here)
};

using KeyValueMetadata = std::vector<std::pair<std::string, std::string>>;

struct Field {
  std::string name;
  DataType type;
  bool nullable = true;
  KeyValueMetadata metadata;
  bool dict_ordered = false;
};

struct Schema {
  std::vector<Field> fields;
  KeyValueMetadata metadata;

  // Index of the first field with exactly this name.
  std::optional<size_t> find(std::string_view name) const;
};

// ---- type construction (each fills in the C format string)
DataType make_type(TypeId id);  // types without parameters
DataType timestamp(TimeUnit unit, std::optional<std::string> tz = std::nullopt);
DataType time32(TimeUnit unit);
DataType time64(TimeUnit unit);
DataType duration(TimeUnit unit);
DataType interval(IntervalUnit unit);
DataType fixed_size_binary(int32_t width);
DataType decimal(TypeId id, int32_t precision, int32_t scale);
DataType dictionary(DataType index, DataType value);
DataType list_of(TypeId id, Field item);  // List, LargeList, ListView, LargeListView
DataType fixed_size_list(Field item, int32_t size);
DataType struct_of(std::vector<Field> fields);
Field field(std::string name, DataType type, bool nullable = true);

// C format string of a type from its parameters.
std::string format_of(const DataType& t);

// The data-type text shown in error messages: "Timestamp(Millisecond, None)".
std::string type_text(const DataType& t);
// What a refusal of a column of a time of day (Time32, Time64) or a duration adds, after the
// type: how to make its values numbers ("; a duration reads as numbers once cast: ..."); empty
// for every other type.
std::string cast_hint(const DataType& t);
// What a refusal of a column whose values have no category text (has_value_text) adds after the
// type, where a facet, colour, shape or category axis reads categories: " (its values have no
// category text)", with the cast that gives them one where there is one (a time of day, a
// duration, binary data: pc.cast(col, pa.string())).
std::string category_cast_hint(const DataType& t);
const char* type_id_name(TypeId id);
const char* time_unit_name(TimeUnit u);

// Structural equality (ids, parameters, children, dictionary types).
bool type_equals(const DataType& a, const DataType& b);

// Width in bits of one value of a fixed-width type (Boolean 1), 0 for other types.
int fixed_bit_width(const DataType& t);

// ---- type families: which family a type belongs to is asked here and nowhere else
// (type_visit.hpp dispatches on the same families).

constexpr bool is_signed_int(TypeId id) {
  return id == TypeId::Int8 || id == TypeId::Int16 || id == TypeId::Int32 || id == TypeId::Int64;
}
constexpr bool is_unsigned_int(TypeId id) {
  return id == TypeId::UInt8 || id == TypeId::UInt16 || id == TypeId::UInt32 ||
         id == TypeId::UInt64;
}
constexpr bool is_integer(TypeId id) { return is_signed_int(id) || is_unsigned_int(id); }
// Float32 and Float64 (Float16 has no C type here: no kernel reads it as a number).
constexpr bool is_floating(TypeId id) { return id == TypeId::Float32 || id == TypeId::Float64; }
// The integers, Float32 and Float64: the types read as plain numbers.
constexpr bool is_numeric(TypeId id) { return is_integer(id) || is_floating(id); }
// Date32, Date64, Timestamp, Time32, Time64, Duration: signed counts of a time unit, stored
// in 32 bits (Date32, Time32) or 64.
constexpr bool is_temporal(TypeId id) {
  return id == TypeId::Date32 || id == TypeId::Date64 || id == TypeId::Timestamp ||
         id == TypeId::Time32 || id == TypeId::Time64 || id == TypeId::Duration;
}
// Date32, Date64 and Timestamp (of any unit and zone): instants on the calendar, which the
// channels read as epoch milliseconds and print as times.
constexpr bool is_calendar_time(TypeId id) {
  return id == TypeId::Date32 || id == TypeId::Date64 || id == TypeId::Timestamp;
}
// Decimal32, Decimal64, Decimal128, Decimal256: a scaled integer of 4, 8, 16 or 32 bytes,
// which the channels and transforms read as the number it stands for (arrow/decimal).
constexpr bool is_decimal(TypeId id) {
  return id == TypeId::Decimal32 || id == TypeId::Decimal64 || id == TypeId::Decimal128 ||
         id == TypeId::Decimal256;
}
// Utf8, LargeUtf8, Utf8View.
constexpr bool is_string(TypeId id) {
  return id == TypeId::Utf8 || id == TypeId::LargeUtf8 || id == TypeId::Utf8View;
}
// Dictionary with integer index over Utf8/LargeUtf8/Utf8View values.
bool is_string_dictionary(const DataType& t);
// Strings of every layout, plain or dictionary-encoded.
inline bool is_text(const DataType& t) { return is_string(t.id) || is_string_dictionary(t); }
// Types with a value text, which are also the types a group key and a category read: texts,
// Boolean, the numeric types and the calendar times (whose text is a time, written as finely
// as the values of their column need: arrow/time_text).
inline bool has_value_text(const DataType& t) {
  return is_text(t) || t.id == TypeId::Boolean || is_numeric(t.id) || is_calendar_time(t.id);
}

// Text in double quotes with backslash escapes, as debug output shows it.
std::string debug_quote(std::string_view s);

}  // namespace tvx::arrow
