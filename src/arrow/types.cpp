/*
 * Builds, names and compares the column types. The builder functions fill in a DataType's
 * parameters and pass it through finish, which derives its format string with format_of, the
 * notation of the Arrow C data interface. type_text gives the readable form used in messages and
 * calls itself for nested types, as type_equals does to compare two types part by part. The
 * parameters are the source of truth and the format string follows from them, so a type should be
 * built here rather than changed after it is finished.
 */
#include "arrow/types.hpp"

#include "base/panic.hpp"
#include "json/number_text.hpp"

namespace tvx::arrow {

// The match is exact, and with duplicate names the first field wins. The result is a position in
// fields, so it holds only as long as their order does.
std::optional<size_t> Schema::find(std::string_view name) const {
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name == name) return i;
  return std::nullopt;
}

// These names open each text that type_text writes, so a change here shows in messages. The switch
// has no default: a compiler that warns of unhandled enumerators then points here when TypeId
// grows, and a value outside the enum panics.
const char* type_id_name(TypeId id) {
  switch (id) {
    case TypeId::Null: return "Null";
    case TypeId::Boolean: return "Boolean";
    case TypeId::Int8: return "Int8";
    case TypeId::Int16: return "Int16";
    case TypeId::Int32: return "Int32";
    case TypeId::Int64: return "Int64";
    case TypeId::UInt8: return "UInt8";
    case TypeId::UInt16: return "UInt16";
    case TypeId::UInt32: return "UInt32";
    case TypeId::UInt64: return "UInt64";
    case TypeId::Float16: return "Float16";
    case TypeId::Float32: return "Float32";
    case TypeId::Float64: return "Float64";
    case TypeId::Timestamp: return "Timestamp";
    case TypeId::Date32: return "Date32";
    case TypeId::Date64: return "Date64";
    case TypeId::Time32: return "Time32";
    case TypeId::Time64: return "Time64";
    case TypeId::Duration: return "Duration";
    case TypeId::Interval: return "Interval";
    case TypeId::Binary: return "Binary";
    case TypeId::FixedSizeBinary: return "FixedSizeBinary";
    case TypeId::LargeBinary: return "LargeBinary";
    case TypeId::BinaryView: return "BinaryView";
    case TypeId::Utf8: return "Utf8";
    case TypeId::LargeUtf8: return "LargeUtf8";
    case TypeId::Utf8View: return "Utf8View";
    case TypeId::List: return "List";
    case TypeId::ListView: return "ListView";
    case TypeId::FixedSizeList: return "FixedSizeList";
    case TypeId::LargeList: return "LargeList";
    case TypeId::LargeListView: return "LargeListView";
    case TypeId::Struct: return "Struct";
    case TypeId::Union: return "Union";
    case TypeId::Dictionary: return "Dictionary";
    case TypeId::Decimal32: return "Decimal32";
    case TypeId::Decimal64: return "Decimal64";
    case TypeId::Decimal128: return "Decimal128";
    case TypeId::Decimal256: return "Decimal256";
    case TypeId::Map: return "Map";
    case TypeId::RunEndEncoded: return "RunEndEncoded";
  }
  panic("type_id_name: unknown type id");
}

// The long names are for type_text; format strings take the one-letter ones of unit_char.
const char* time_unit_name(TimeUnit u) {
  switch (u) {
    case TimeUnit::Second: return "Second";
    case TimeUnit::Millisecond: return "Millisecond";
    case TimeUnit::Microsecond: return "Microsecond";
    case TimeUnit::Nanosecond: return "Nanosecond";
  }
  panic("time_unit_name: unknown unit");
}

static const char* interval_unit_name(IntervalUnit u) {
  switch (u) {
    case IntervalUnit::YearMonth: return "YearMonth";
    case IntervalUnit::DayTime: return "DayTime";
    case IntervalUnit::MonthDayNano: return "MonthDayNano";
  }
  panic("interval_unit_name: unknown unit");
}

static char unit_char(TimeUnit u) {
  switch (u) {
    case TimeUnit::Second: return 's';
    case TimeUnit::Millisecond: return 'm';
    case TimeUnit::Microsecond: return 'u';
    case TimeUnit::Nanosecond: return 'n';
  }
  panic("unit_char: unknown unit");
}

// Reads the parameters as they stand, so these must be set before the call. Nested types are
// described by their own kind alone: a list is "+l" whatever it holds, and the item's format is
// found in the child field's type.
std::string format_of(const DataType& t) {
  switch (t.id) {
    case TypeId::Null: return "n";
    case TypeId::Boolean: return "b";
    case TypeId::Int8: return "c";
    case TypeId::Int16: return "s";
    case TypeId::Int32: return "i";
    case TypeId::Int64: return "l";
    case TypeId::UInt8: return "C";
    case TypeId::UInt16: return "S";
    case TypeId::UInt32: return "I";
    case TypeId::UInt64: return "L";
    case TypeId::Float16: return "e";
    case TypeId::Float32: return "f";
    case TypeId::Float64: return "g";
    case TypeId::Timestamp:
      // The colon stays when there is no zone, as in "tsm:". A missing zone and an empty one thus
      // share a format, though type_equals tells them apart.
      return std::string("ts") + unit_char(t.unit) + ":" + t.timezone.value_or("");
    case TypeId::Date32: return "tdD";
    case TypeId::Date64: return "tdm";
    // Both widths share the prefix "tt", and the unit tells them apart: Arrow keeps seconds and
    // milliseconds in 32 bits, microseconds and nanoseconds in 64.
    case TypeId::Time32: return std::string("tt") + unit_char(t.unit);
    case TypeId::Time64: return std::string("tt") + unit_char(t.unit);
    case TypeId::Duration: return std::string("tD") + unit_char(t.unit);
    case TypeId::Interval:
      switch (t.interval_unit) {
        case IntervalUnit::YearMonth: return "tiM";
        case IntervalUnit::DayTime: return "tiD";
        case IntervalUnit::MonthDayNano: return "tin";
      }
      break;
    case TypeId::Binary: return "z";
    case TypeId::FixedSizeBinary: return "w:" + std::to_string(t.byte_width);
    case TypeId::LargeBinary: return "Z";
    case TypeId::BinaryView: return "vz";
    case TypeId::Utf8: return "u";
    case TypeId::LargeUtf8: return "U";
    case TypeId::Utf8View: return "vu";
    case TypeId::List: return "+l";
    case TypeId::ListView: return "+vl";
    case TypeId::FixedSizeList: return "+w:" + std::to_string(t.list_size);
    case TypeId::LargeList: return "+L";
    case TypeId::LargeListView: return "+vL";
    case TypeId::Struct: return "+s";
    case TypeId::Union: {
      // The type codes are listed in order with commas between: a dense union with codes 0 and 5
      // gives "+ud:0,5".
      std::string s = t.dense_union ? "+ud:" : "+us:";
      for (size_t i = 0; i < t.type_codes.size(); ++i) {
        if (i) s += ",";
        s += std::to_string(t.type_codes[i]);
      }
      return s;
    }
    case TypeId::Dictionary:
      // A dictionary column is described by the type of its indices, so Int32 indices into Utf8
      // values give "i"; the value type appears in dict_value alone. Without an index type there
      // is nothing to write.
      if (!t.dict_index) panic("format_of: dictionary without index type");
      return format_of(*t.dict_index);
    case TypeId::Decimal32:
    case TypeId::Decimal64:
    case TypeId::Decimal128:
    case TypeId::Decimal256: {
      std::string s = "d:" + std::to_string(t.precision) + "," + std::to_string(t.scale);
      // 128 bits is the width a reader assumes, so it is left out: precision 10 and scale 2 give
      // "d:10,2" for Decimal128 but "d:10,2,256" for Decimal256.
      if (t.id != TypeId::Decimal128) s += "," + std::to_string(t.byte_width * 8);
      return s;
    }
    case TypeId::Map: return "+m";
    case TypeId::RunEndEncoded: return "+r";
  }
  panic("format_of: unknown type id");
}

// Has to be the last step of a builder: a parameter changed afterwards would leave the format
// describing the old type.
static DataType finish(DataType t) {
  t.format = format_of(t);
  return t;
}

// Meant for types without parameters; for others the parameters keep their defaults. A dictionary
// cannot be made this way, as format_of panics without its index type.
DataType make_type(TypeId id) {
  DataType t;
  t.id = id;
  return finish(std::move(t));
}
// A type whose one parameter is its time unit.
static DataType with_unit(TypeId id, TimeUnit unit) {
  // Returned without a format, so that timestamp can still add its zone before finish runs.
  DataType t;
  t.id = id;
  t.unit = unit;
  return t;
}
DataType timestamp(TimeUnit unit, std::optional<std::string> tz) {
  DataType t = with_unit(TypeId::Timestamp, unit);
  t.timezone = std::move(tz);
  return finish(std::move(t));
}
DataType time32(TimeUnit unit) { return finish(with_unit(TypeId::Time32, unit)); }
DataType time64(TimeUnit unit) { return finish(with_unit(TypeId::Time64, unit)); }
DataType duration(TimeUnit unit) { return finish(with_unit(TypeId::Duration, unit)); }
DataType interval(IntervalUnit unit) {
  DataType t;
  t.id = TypeId::Interval;
  t.interval_unit = unit;
  return finish(std::move(t));
}
DataType fixed_size_binary(int32_t width) {
  DataType t;
  t.id = TypeId::FixedSizeBinary;
  t.byte_width = width;
  return finish(std::move(t));
}
DataType decimal(TypeId id, int32_t precision, int32_t scale) {
  DataType t;
  t.id = id;
  t.precision = precision;
  t.scale = scale;
  // The byte width follows from the id and is set before finish, because format_of writes it and
  // fixed_bit_width relies on it. Precision and scale are stored as given, with no check against
  // the width.
  switch (id) {
    case TypeId::Decimal32: t.byte_width = 4; break;
    case TypeId::Decimal64: t.byte_width = 8; break;
    case TypeId::Decimal128: t.byte_width = 16; break;
    case TypeId::Decimal256: t.byte_width = 32; break;
    default: panic("decimal: not a decimal type id");
  }
  return finish(std::move(t));
}
DataType dictionary(DataType index, DataType value) {
  DataType t;
  t.id = TypeId::Dictionary;
  // Held by pointer because a DataType cannot contain another by value. The pointees are const, so
  // copies of the type can share them.
  t.dict_index = std::make_shared<const DataType>(std::move(index));
  t.dict_value = std::make_shared<const DataType>(std::move(value));
  return finish(std::move(t));
}
// The id is taken as given, which lets one builder serve the list kinds that have a single item
// field and no size; fixed_size_list adds the size.
DataType list_of(TypeId id, Field item) {
  DataType t;
  t.id = id;
  t.children.push_back(std::move(item));
  return finish(std::move(t));
}
DataType fixed_size_list(Field item, int32_t size) {
  DataType t;
  t.id = TypeId::FixedSizeList;
  t.list_size = size;
  t.children.push_back(std::move(item));
  return finish(std::move(t));
}
DataType struct_of(std::vector<Field> fields) {
  DataType t;
  t.id = TypeId::Struct;
  // The order of the fields is part of the type, since type_equals compares children by position.
  t.children = std::move(fields);
  return finish(std::move(t));
}
Field field(std::string name, DataType type, bool nullable) {
  // Metadata and the other members keep their defaults; a caller that needs them sets them on the
  // result.
  Field f;
  f.name = std::move(name);
  f.type = std::move(type);
  f.nullable = nullable;
  return f;
}

std::string debug_quote(std::string_view s) { return tvx::debug_str(s); }

// Calls type_text, which calls back here for children, so nested types are written to their full
// depth. The nullable flag is not shown: two types that differ in it alone have the same text yet
// are not equal.
static std::string field_text(const Field& f) { return f.name + ": " + type_text(f.type); }

// The text starts with "; " so that it can be added to the end of a message, and is empty for
// types with no such advice. The integer in the cast matches the width of the stored count: 32
// bits for Time32, 64 for Time64 and Duration.
std::string cast_hint(const DataType& t) {
  switch (t.id) {
    case TypeId::Time32:
      return "; a time of day reads as numbers once cast to a count of its unit since midnight: "
             "pc.cast(col, pa.int32()) in pyarrow";
    case TypeId::Time64:
      return "; a time of day reads as numbers once cast to a count of its unit since midnight: "
             "pc.cast(col, pa.int64()) in pyarrow";
    case TypeId::Duration:
      return "; a duration reads as numbers once cast: pc.cast(col, pa.int64()) in pyarrow (a count of its "
             "unit), or .dt.total_seconds() in pandas";
    default: return {};
  }
}

// Unlike cast_hint this always returns a text, starting with a space and set in brackets; the
// advice to cast is added just for the types named below.
std::string category_cast_hint(const DataType& t) {
  const char* what = nullptr;
  switch (t.id) {
    case TypeId::Time32:
    case TypeId::Time64: what = "a time of day"; break;
    case TypeId::Duration: what = "a duration"; break;
    case TypeId::Binary:
    case TypeId::LargeBinary: what = "binary data"; break;
    default: break;
  }
  if (!what) return " (its values have no category text)";
  return std::string(" (its values have no category text: ") + what +
         " reads as categories once cast to texts: pc.cast(col, pa.string()) in pyarrow)";
}

std::string type_text(const DataType& t) {
  std::string name = type_id_name(t.id);
  switch (t.id) {
    case TypeId::Timestamp:
      // A timestamp in nanoseconds without a zone reads "Timestamp(Nanosecond, None)"; a zone is
      // quoted inside Some(...).
      return name + "(" + time_unit_name(t.unit) + ", " +
             (t.timezone ? "Some(" + debug_quote(*t.timezone) + ")" : std::string("None")) + ")";
    case TypeId::Time32:
    case TypeId::Time64:
    case TypeId::Duration:
      return name + "(" + time_unit_name(t.unit) + ")";
    case TypeId::Interval: return name + "(" + interval_unit_name(t.interval_unit) + ")";
    case TypeId::FixedSizeBinary: return name + "(" + std::to_string(t.byte_width) + ")";
    case TypeId::Decimal32:
    case TypeId::Decimal64:
    case TypeId::Decimal128:
    case TypeId::Decimal256:
      return name + "(" + std::to_string(t.precision) + ", " + std::to_string(t.scale) + ")";
    case TypeId::Dictionary:
      // A missing half is written as "?", so that a message about an incomplete type can still be
      // made.
      return name + "(" + (t.dict_index ? type_text(*t.dict_index) : "?") + ", " +
             (t.dict_value ? type_text(*t.dict_value) : "?") + ")";
    case TypeId::FixedSizeList:
      return name + "(" + (t.children.empty() ? "?" : field_text(t.children[0])) + ", " +
             std::to_string(t.list_size) + ")";
    case TypeId::List:
    case TypeId::ListView:
    case TypeId::LargeList:
    case TypeId::LargeListView:
    case TypeId::Struct:
    case TypeId::Union:
    case TypeId::Map:
    case TypeId::RunEndEncoded: {
      // Children are joined in order, as in "Struct(a: Int64, b: Utf8)". A union's type codes and
      // a map's keys_sorted are left out, so equal texts do not prove equal types.
      std::string s = name + "(";
      for (size_t i = 0; i < t.children.size(); ++i) {
        if (i) s += ", ";
        s += field_text(t.children[i]);
      }
      return s + ")";
    }
    default: return name;
  }
}

// All parameters are compared whatever the id, so those a type does not use must be left at their
// defaults on both sides. The format is not compared, as it follows from the rest.
bool type_equals(const DataType& a, const DataType& b) {
  if (a.id != b.id || a.unit != b.unit || a.interval_unit != b.interval_unit ||
      a.timezone != b.timezone || a.byte_width != b.byte_width || a.list_size != b.list_size ||
      a.precision != b.precision || a.scale != b.scale || a.keys_sorted != b.keys_sorted ||
      a.dense_union != b.dense_union || a.type_codes != b.type_codes ||
      a.children.size() != b.children.size())
    return false;
  for (size_t i = 0; i < a.children.size(); ++i) {
    const Field& x = a.children[i];
    const Field& y = b.children[i];
    // Names and nullable flags of children count, while their metadata does not. The equal sizes
    // checked above keep the index valid for both.
    if (x.name != y.name || x.nullable != y.nullable || !type_equals(x.type, y.type)) return false;
  }
  // Both sides must have or lack each pointer; the checks below can then test one side and
  // dereference both.
  if (bool(a.dict_index) != bool(b.dict_index) || bool(a.dict_value) != bool(b.dict_value))
    return false;
  if (a.dict_index && !type_equals(*a.dict_index, *b.dict_index)) return false;
  if (a.dict_value && !type_equals(*a.dict_value, *b.dict_value)) return false;
  return true;
}

// The result is in bits, since a Boolean takes a single one. 0 means no fixed width is given, as
// for strings, lists, dictionaries and Null, so a caller must test for it before dividing by the
// result or sizing a buffer with it.
int fixed_bit_width(const DataType& t) {
  switch (t.id) {
    case TypeId::Boolean: return 1;
    case TypeId::Int8:
    case TypeId::UInt8: return 8;
    case TypeId::Int16:
    case TypeId::UInt16:
    case TypeId::Float16: return 16;
    case TypeId::Int32:
    case TypeId::UInt32:
    case TypeId::Float32:
    case TypeId::Date32:
    case TypeId::Time32: return 32;
    case TypeId::Int64:
    case TypeId::UInt64:
    case TypeId::Float64:
    case TypeId::Timestamp:
    case TypeId::Date64:
    case TypeId::Time64:
    case TypeId::Duration: return 64;
    case TypeId::Interval:
      switch (t.interval_unit) {
        case IntervalUnit::YearMonth: return 32;
        case IntervalUnit::DayTime: return 64;
        case IntervalUnit::MonthDayNano: return 128;
      }
      return 0;
    case TypeId::FixedSizeBinary:
    case TypeId::Decimal32:
    case TypeId::Decimal64:
    case TypeId::Decimal128:
    // Relies on byte_width having been set: decimal derives it from the id, so a Decimal128 gives
    // 16 * 8 = 128.
    case TypeId::Decimal256: return t.byte_width * 8;
    default: return 0;
  }
}

// Both pointers are tested before they are read, so an incomplete dictionary type gives false.
bool is_string_dictionary(const DataType& t) {
  return t.id == TypeId::Dictionary && t.dict_index && t.dict_value &&
         is_integer(t.dict_index->id) && is_string(t.dict_value->id);
}

}  // namespace tvx::arrow
