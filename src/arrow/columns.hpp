// Typed access to a record batch's columns by name: numbers, texts, distinct values,
// category labels; and the per-type collectors they are built from.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arrow/array.hpp"
#include "base/result.hpp"

namespace tvx::arrow {

struct ColumnError {
  enum Kind { UnknownColumn, UnsupportedDtype } kind;
  std::string column;
  std::string dtype;  // data-type text, possibly with the reader's suffix

  // "unknown column '{}' referenced by an encoding" / "column '{}' has unsupported dtype: {}"
  std::string text() const;
};

using OptF64s = std::vector<std::optional<double>>;
using OptStrings = std::vector<std::optional<std::string>>;

// Column lookup shared by the readers: the first field with exactly this name.
Result<ArrayRef, ColumnError> find_column(const RecordBatch& batch, std::string_view name);

// One optional f64 per row. Dates and timestamps come out in epoch milliseconds,
// durations in nanoseconds.
Result<OptF64s, ColumnError> column_as_f64(const RecordBatch& batch, std::string_view name);
// The same of one array; none when its type is not one column_as_f64 reads.
std::optional<OptF64s> array_as_f64(const ArrayData& array);
// The types column_as_f64 reads: the integers, Float32, Float64, timestamps, Date32, Date64
// and durations.
bool reads_as_f64(const DataType& type);
// (min, max) of the non-null (finite, for floats) values; times in epoch milliseconds; (+inf, -inf)
// when there is none.
Result<std::pair<double, double>> array_numeric_extent(const ArrayData& array);
// Whether a column of numbers holds whole numbers only: an integer column, or a floating one
// whose finite values are all whole (counts); false for other columns.
bool array_holds_whole_numbers(const ArrayData& array);

Result<OptStrings, ColumnError> column_as_strings(const RecordBatch& batch, std::string_view name);
Result<std::vector<std::string>, ColumnError> column_distinct_strings(const RecordBatch& batch,
                                                                      std::string_view name);
Result<OptStrings, ColumnError> column_as_category_strings(const RecordBatch& batch,
                                                           std::string_view name);
Result<std::vector<std::string>, ColumnError> column_as_category_strings_or_null(
    const RecordBatch& batch, std::string_view name);

// Value text of row i, nullopt for a null row. The type must have one (has_value_text). A
// calendar time is written as finely as its own value needs (as a category of a column of it
// alone: the categories of a column write all its times alike).
std::optional<std::string> value_text_at(const ArrayData& array, int64_t i);
// Whether row i of a string column or string dictionary holds a text.
bool text_valid(const ArrayData& array, int64_t i);

// ---- collectors: one entry per row, absent exactly for null rows
OptF64s collect_f64_options(const ArrayData& a);          // Float64
OptF64s collect_f32_as_f64_options(const ArrayData& a);   // Float32
OptF64s collect_i64_as_f64_options(const ArrayData& a);   // Int64-stored values, raw
OptF64s collect_timestamp_as_millis(const ArrayData& a);  // Timestamp of any unit
OptF64s collect_seconds_as_nanos(const ArrayData& a);     // Duration(Second)
OptF64s collect_millis_as_nanos(const ArrayData& a);      // Duration(Millisecond)
OptF64s collect_micros_as_nanos(const ArrayData& a);      // Duration(Microsecond)
OptStrings collect_u8_labels(const ArrayData& a);
OptStrings collect_u16_labels(const ArrayData& a);
OptStrings collect_u32_labels(const ArrayData& a);
OptStrings collect_u64_labels(const ArrayData& a);
OptStrings collect_i8_labels(const ArrayData& a);
OptStrings collect_i16_labels(const ArrayData& a);
OptStrings collect_bool_labels(const ArrayData& a);
OptStrings collect_f64_labels(const ArrayData& a);
OptStrings collect_f32_labels(const ArrayData& a);

// Names of the letter-value transform's per-depth tables.
std::string depth_table_name(uint64_t k);  // "depth_{}"
struct NamedDepthTableName {
  std::string name;
  std::string operator()(uint64_t k) const;  // "{}_depth_{}"
};
NamedDepthTableName named_depth_table_name(std::string name);

}  // namespace tvx::arrow
