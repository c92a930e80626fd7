// Small numeric helpers and column steps shared by the transform kernels: gathers over
// Float64 columns, letter-value sort reductions, extents, quantiles, and the name lookups,
// type checks, replication, casts and row takes that relational kernels run per column.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arrow/array.hpp"
#include "base/result.hpp"
#include "spec/transform_spec.hpp"
#include "transform/pipeline.hpp"

namespace tvx::transform {

// ---- numeric helpers

// A transform reads a column as numbers as encodings read it (arrow::column_as_f64): every
// integer and floating type, timestamps and dates in epoch milliseconds; not durations, which
// encodings refuse too.
bool reads_as_numbers(const arrow::DataType& type);
// The words of a refusal: "column 'x' {kNumbersExpected}".
inline constexpr const char* kNumbersExpected = "must hold numbers, dates or times";
// The refusal of a column an operation of an aggregate or a window does not read (these read
// numbers, dates, times and Booleans, a Boolean as 0 and 1): "{kernel}: {op} cannot read column
// '{field}' of dtype {type}; {op} reads numbers, dates, times and Booleans ({any_column})", the
// last words naming the operations that read any column ("count reads any column").
std::string unread_column_message(std::string_view kernel, std::string_view op, std::string_view field,
                                  const arrow::DataType& type, std::string_view any_column);
// The column as Float64 to read it as numbers: the column itself when it is Float64, else its
// values as encodings read them with its nulls; a column of another type comes back as it is.
arrow::ArrayRef numbers_column(const arrow::ArrayRef& column);

// Valid, non-NaN values of a Float64 column at the listed rows, in list order (repeats
// kept); infinities and -0.0 stay as they are.
std::vector<double> gather_f64_at_rows(const arrow::ArrayData& column, std::span<const size_t> rows);
// The same over every row in row order.
std::vector<double> gather_f64_at_rows(const arrow::ArrayData& column);

// (min, max) of the valid, non-NaN values; (+inf, -inf) when there is none.
std::pair<double, double> float64_valid_min_max(const arrow::ArrayData& column);
// The non-null, non-NaN entries of a Float64 column at the listed rows (every row when
// `rows` is null), in that order.
std::vector<double> float64_valid_values(const arrow::ArrayData& column, const std::vector<int64_t>* rows);
// The finite entries of a Float64 column at the listed rows (every row when `rows` is null), in
// that order; `left` counts (adds) the rows left out, null, NaN or infinite.
std::vector<double> float64_finite_values(const arrow::ArrayData& column, const std::vector<int64_t>* rows,
                                          RowsLeftOut& left);

// Operations of a letter-value `sort` and its direction, as the transform records hold them.
using spec::LetterValueSort;
using spec::LetterValueSortOp;
using spec::LetterValueSortOrder;

// Reduces the values in the order given. Empty list: sum -0.0, mean NaN, max -inf,
// min +inf, count 0, median NaN.
double letter_value_sort_reduce(LetterValueSortOp op, std::span<const double> values);

// Linear-interpolation quantile of ascending values: position (n - 1) * p between the
// neighbours lo = floor and hi = ceil; a position that falls on a value gives that value
// itself (never 0 * x[hi], so infinite neighbours do not turn it into NaN). p is clamped
// to [0, 1]; an empty list or a NaN p gives NaN.
double quantile_sorted(std::span<const double> sorted, double p);
// The same position as (1 - f) * x[lo] + f * x[hi] without the shortcut for whole positions
// and without clamping p (an infinite neighbour at f = 0 gives NaN). Needs at least one value.
double interpolate_sorted(std::span<const double> sorted, double p);
// quantile_sorted at 0.5.
double median_sorted(std::span<const double> sorted);
// Median of unsorted values (a private sorted copy; NaN values sort last). Empty: NaN.
double median_of(std::span<const double> values);

// Point i of n evenly spaced points from lo to hi: lo + ((hi - lo) * i) / (n - 1);
// every point is lo when n < 2.
double linear_grid_point(double lo, double hi, size_t n, size_t i);
std::vector<double> linear_grid(double lo, double hi, size_t n);

// The fitted mean at each grid point: inverse(b0 + (x * b1)).
template <class Inverse>
std::vector<double> glm_mean_curve(std::span<const double> grid, double b0, double b1,
                                   const Inverse& inverse) {
  std::vector<double> out;
  out.reserve(grid.size());
  for (double x : grid) {
    const double eta = b0 + (x * b1);
    out.push_back(inverse(eta));
  }
  return out;
}

// ---- column steps
// Each step walks its list in order; the first failing element ends it with that error.
// Message templates carry "{}" slots that are filled in order.

std::string fill_message(std::string_view fmt, std::initializer_list<std::string_view> args);

// "{kernel}: groupby column '{}' not found"
std::string groupby_not_found_message(std::string_view kernel);
// The types a group key reads: Boolean, the eight integer types, Float32, Float64, Utf8,
// LargeUtf8, Utf8View and dictionaries over those three (the types with a value text).
bool is_groupby_column_type(const arrow::DataType& type);
// Those types as messages list them: "Utf8/LargeUtf8/Utf8View and dictionaries of them,
// Float64/Float32, Int8/Int16/Int32/Int64, UInt8/UInt16/UInt32/UInt64, Boolean".
const char* groupby_supported_types_text();
// "{kernel}: {role} column '{name}' has unsupported dtype {type}; supported: ..." (role
// "groupby", "group", "dodge", "category", ...): the refusal of a key column of another type.
std::string unsupported_key_type_message(std::string_view kernel, std::string_view role, std::string_view name,
                                         const arrow::DataType& type);

// Schema positions of the names (first field of each name); failure: not_found with the name.
Result<std::vector<size_t>> lookup_column_indices(const arrow::Schema& schema,
                                                  std::span<const std::string> names,
                                                  std::string_view not_found);
// Data types of the fields at the positions, each a group-by type; failure:
// "{kernel}: groupby column '{}' has unsupported dtype {}; supported: ..."
Result<std::vector<arrow::DataType>> check_groupby_column_types(
    const arrow::Schema& schema, std::span<const size_t> positions,
    std::span<const std::string> names, std::string_view kernel);
// Data types of the named fields; failure: not_found with the name.
Result<std::vector<arrow::DataType>> lookup_column_types(
    const arrow::Schema& schema, std::span<const std::string> names,
    std::string_view not_found = "stat_unpivot: column '{}' not found");

// Each column repeated n times end to end; a failed concatenation gives error_message
// ("data_fold: replicate: {}") with the library's error text.
Result<std::vector<arrow::ArrayRef>> replicate_columns(const arrow::RecordBatch& batch,
                                                       std::span<const size_t> positions,
                                                       uint64_t n, std::string_view error_message);
// By name: a missing name gives not_found ("stat_unpivot: id_var '{}' not found").
Result<std::vector<arrow::ArrayRef>> replicate_columns(const arrow::RecordBatch& batch,
                                                       std::span<const std::string> names,
                                                       uint64_t n, std::string_view not_found,
                                                       std::string_view error_message);

// Each column cast to `to`; failure: error_message ("data_fold: cast: {}") with the text.
Result<std::vector<arrow::ArrayRef>> cast_columns(const arrow::RecordBatch& batch,
                                                  std::span<const size_t> positions,
                                                  const arrow::DataType& to,
                                                  std::string_view error_message);
// By validated names: failure "stat_unpivot: cast '{}': {}"-style with the name and text; a
// missing name is a broken invariant (panic with invariant_message).
Result<std::vector<arrow::ArrayRef>> cast_columns(const arrow::RecordBatch& batch,
                                                  std::span<const std::string> names,
                                                  const arrow::DataType& to,
                                                  std::string_view error_message,
                                                  std::string_view invariant_message);

// Each column reduced to the rows of a UInt32 row list, in list order; the library's
// error text unchanged on failure.
Result<std::vector<arrow::ArrayRef>> take_rows_column_iter_next(
    std::span<const arrow::ArrayRef> columns, const arrow::ArrayData& rows);

// New fields with name, type and nullability (no metadata) of validated names; a missing
// name panics with invariant_message.
std::vector<arrow::Field> copy_fields_by_name(
    const arrow::Schema& schema, std::span<const std::string> names,
    std::string_view invariant_message = "invariant: id_var columns validated above");
// Copies of the fields at the positions, metadata included.
std::vector<arrow::Field> copy_fields_by_index(const arrow::Schema& schema,
                                               std::span<const size_t> positions);
// Field k: names[k] with types[start + k], nullable.
std::vector<arrow::Field> nullable_fields(std::span<const std::string> names,
                                          std::span<const arrow::DataType> types, size_t start);
// The columns at positions [start, end), shared.
std::vector<arrow::ArrayRef> column_range(const arrow::RecordBatch& batch, size_t start,
                                          size_t end);

}  // namespace tvx::transform
