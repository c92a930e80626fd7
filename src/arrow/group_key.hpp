// Group keys: the value of one row of a groupby column, totally ordered.
#pragma once
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arrow/array.hpp"
#include "base/result.hpp"

namespace tvx::arrow {

struct KeyValue {
  enum class Kind : uint8_t { Null, Str, Float, Int, UInt, Bool };

  Kind kind = Kind::Null;
  std::string str;    // Str
  uint64_t bits = 0;  // Float: bit pattern (normalised); Int: two's complement; UInt; Bool 0/1

  static KeyValue null() { return KeyValue{}; }
  static KeyValue from_str(std::string s);
  // -0 becomes +0 and every NaN the one canonical quiet NaN, so equal numbers make one key.
  static KeyValue from_f64(double v);
  static KeyValue from_i64(int64_t v);
  static KeyValue from_u64(uint64_t v);
  static KeyValue from_bool(bool v);

  bool is_null() const { return kind == Kind::Null; }
  double as_f64() const;
  int64_t as_i64() const { return static_cast<int64_t>(bits); }
  uint64_t as_u64() const { return bits; }
  bool as_bool() const { return bits != 0; }

  // "Null", "Str(\"a\")", "Float(4607182418800017408)", "Int(-3)", "UInt(7)", "Bool(1)".
  std::string debug_text() const;

  // Null < Str < Float < Int < UInt < Bool; strings by bytes, floats numerically with NaN last.
  friend std::strong_ordering operator<=>(const KeyValue& a, const KeyValue& b);
  friend bool operator==(const KeyValue& a, const KeyValue& b) { return (a <=> b) == 0; }
};

using GroupKey = std::vector<KeyValue>;

inline constexpr uint64_t kCanonicalNanBits = 0x7FF8000000000000ull;

// Key of one row; nullopt for a column type that gives no keys (has_value_text: a calendar
// time gives its stored count as an Int). Requires row < length.
std::optional<KeyValue> group_key_value_at(const ArrayData& array, int64_t row);

// Output column of one groupby field from the distinct keys, in key order. Utf8View and
// string-dictionary fields come back as plain Utf8; dates and timestamps keep their type; a
// string dictionary given its dictionary (the input column's, holding every key's text) comes
// back as that dictionary with indices into it.
Result<ArrayRef> materialize_group_key_column(const std::vector<GroupKey>& keys, size_t component,
                                              const DataType& type, const ArrayRef& dictionary = nullptr);

}  // namespace tvx::arrow
