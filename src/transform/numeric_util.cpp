/*
 * Provides the steps transform kernels share, in two groups: reading Float64 columns into plain
 * vectors to reduce or interpolate, and running one step over a list of columns. Kernels can pass
 * a column through numbers_column first, because the gathers and extents read raw doubles and need
 * Float64. The column steps look names up in the schema, work on the columns at those positions
 * and return results in list order. Bad user input comes back as an error built by fill_message
 * from the caller's template, while a broken caller invariant panics. No state is kept between
 * calls.
 */
#include "transform/numeric_util.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "arrow/columns.hpp"
#include "arrow/compute.hpp"
#include "base/panic.hpp"
#include "transform/batch_columns.hpp"
#include "transform/orderings.hpp"

namespace tvx::transform {

namespace {

// Starting value for the extents and for the Max and Min reductions, so the first real value
// replaces it.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Guards the value<double> reads that follow, which take the buffer as doubles whatever the type
// says. A mismatch is a caller mistake, so it panics with the caller's name.
void check_float64(const arrow::ArrayData& column, const char* who) {
  if (column.type.id != arrow::TypeId::Float64)
    panic(std::string(who) + ": column is not Float64");
}

}  // namespace

// ---------------------------------------------------------------- numeric helpers

bool reads_as_numbers(const arrow::DataType& type) {
  // numbers_column relies on this test too, so a Duration column passes through it unconverted.
  return arrow::reads_as_f64(type) && type.id != arrow::TypeId::Duration;
}

// The operation name fills two slots, so it appears twice in the argument list. The cast hint
// follows the closing parenthesis directly and has to bring its own separator.
std::string unread_column_message(std::string_view kernel, std::string_view op, std::string_view field,
                                  const arrow::DataType& type, std::string_view any_column) {
  return fill_message("{}: {} cannot read column '{}' of dtype {}; {} reads numbers, dates, times and Booleans ({}){}",
                      {kernel, op, field, arrow::type_text(type), op, any_column, arrow::cast_hint(type)});
}

// The result may still be a type other than Float64, or null for a null input, so callers must
// test the type before handing it to a function that needs Float64.
arrow::ArrayRef numbers_column(const arrow::ArrayRef& column) {
  if (!column || column->type.id == arrow::TypeId::Float64 || !reads_as_numbers(column->type)) return column;
  std::optional<arrow::OptF64s> read = arrow::array_as_f64(*column);
  if (!read) return column;
  // Entries start as 0.0 and valid; a row without a value keeps the 0.0 as a placeholder and is
  // marked invalid, so row positions stay aligned with the input.
  std::vector<double> values(read->size(), 0.0);
  std::vector<bool> valid(read->size(), true);
  for (size_t i = 0; i < read->size(); ++i) {
    if ((*read)[i])
      values[i] = *(*read)[i];
    else
      valid[i] = false;
  }
  // A column without nulls is built without a validity list.
  return column->null_count == 0 ? f64_column(values) : f64_column(values, valid);
}

// Skipped rows leave no gap, so the result can be shorter than the row list and its positions no
// longer match the rows. For values {5, null, 7} and rows {2, 1, 2} it returns {7, 7}.
std::vector<double> gather_f64_at_rows(const arrow::ArrayData& column,
                                       std::span<const size_t> rows) {
  check_float64(column, "gather_f64_at_rows");
  std::vector<double> out;
  out.reserve(rows.size());
  for (size_t r : rows) {
    // The cast to signed turns a huge index into a negative one, which is why the check below
    // tests both ends.
    const auto row = static_cast<int64_t>(r);
    if (row < 0 || row >= column.length) panic("gather_f64_at_rows: row out of range");
    if (!column.is_valid(row)) continue;
    const double v = column.value<double>(row);
    if (std::isnan(v)) continue;
    out.push_back(v);
  }
  return out;
}

std::vector<double> gather_f64_at_rows(const arrow::ArrayData& column) {
  check_float64(column, "gather_f64_at_rows");
  std::vector<double> out;
  out.reserve(static_cast<size_t>(column.length));
  for (int64_t row = 0; row < column.length; ++row) {
    if (!column.is_valid(row)) continue;
    const double v = column.value<double>(row);
    if (std::isnan(v)) continue;
    out.push_back(v);
  }
  return out;
}

std::vector<double> float64_valid_values(const arrow::ArrayData& col, const std::vector<int64_t>* rows) {
  std::vector<double> values;
  values.reserve(rows ? rows->size() : static_cast<size_t>(col.length));
  // Checks validity before reading, since the slot of a null row holds no meaningful value. Row
  // numbers are not range-checked here, so the list must hold only rows of this column.
  auto take = [&](int64_t r) {
    if (!col.is_valid(r)) return;
    const double v = col.value<double>(r);
    if (!std::isnan(v)) values.push_back(v);
  };
  if (rows) {
    for (int64_t r : *rows) take(r);
  } else {
    for (int64_t r = 0; r < col.length; ++r) take(r);
  }
  return values;
}

// Both the null test and the value go through RowsLeftOut, which decides what is kept and does the
// counting in the same step.
std::vector<double> float64_finite_values(const arrow::ArrayData& col, const std::vector<int64_t>* rows,
                                          RowsLeftOut& left) {
  std::vector<double> values;
  values.reserve(rows ? rows->size() : static_cast<size_t>(col.length));
  auto take = [&](int64_t r) {
    const bool valid = col.is_valid(r);
    // The 0.0 stands in for a null and is not stored as a value, because the valid flag goes to
    // keep along with it.
    const double v = valid ? col.value<double>(r) : 0.0;
    // Must be called once per visited row, including null rows, or the counts in left would be
    // off. The counts add to what left already holds.
    if (left.keep(valid, v)) values.push_back(v);
  };
  if (rows) {
    for (int64_t r : *rows) take(r);
  } else {
    for (int64_t r = 0; r < col.length; ++r) take(r);
  }
  return values;
}

std::pair<double, double> float64_valid_min_max(const arrow::ArrayData& column) {
  check_float64(column, "float64_valid_min_max");
  // The inverted start means lo > hi tells the caller that nothing was read. With {3, null, -1}
  // the pair ends as (-1, 3).
  double lo = kInf, hi = -kInf;
  for (int64_t row = 0; row < column.length; ++row) {
    if (!column.is_valid(row)) continue;
    const double v = column.value<double>(row);
    if (std::isnan(v)) continue;
    lo = std::fmin(lo, v);
    hi = std::fmax(hi, v);
  }
  return {lo, hi};
}

double letter_value_sort_reduce(LetterValueSortOp op, std::span<const double> values) {
  switch (op) {
    case LetterValueSortOp::Sum:
    case LetterValueSortOp::Mean: {
      // Negative zero is the neutral start for addition: -0.0 + -0.0 stays -0.0, while a start of
      // +0.0 would turn a list of negative zeros into +0.0.
      double s = -0.0;
      for (double v : values) s = s + v;
      if (op == LetterValueSortOp::Sum) return s;
      return s / static_cast<double>(values.size());  // 0 / 0 = NaN for an empty list
    }
    case LetterValueSortOp::Max: {
      // The comparison is false for NaN, so NaN values are passed over here and in Min, whereas
      // Sum and Mean carry them into the result.
      double m = -kInf;
      for (double v : values)
        if (v > m) m = v;
      return m;
    }
    case LetterValueSortOp::Min: {
      double m = kInf;
      for (double v : values)
        if (v < m) m = v;
      return m;
    }
    case LetterValueSortOp::Count: return static_cast<double>(values.size());
    case LetterValueSortOp::Median:
      // A single value is returned directly, which avoids the copy and sort.
      if (values.size() == 1) return values[0];
      return median_of(values);
  }
  panic("letter-value sort operation out of range");
}

double quantile_sorted(std::span<const double> sorted, double p) {
  const size_t n = sorted.size();
  // Both tests must come first: n - 1 would wrap around for an empty list, and clamp lets a NaN p
  // through, which cannot be converted to an index.
  if (n == 0 || std::isnan(p)) return std::nan("");
  p = std::clamp(p, 0.0, 1.0);
  // For four values and p = 0.5 the position is 1.5, so lo = 1, hi = 2 and f = 0.5, giving the
  // mean of the two middle values.
  const double pos = static_cast<double>(n - 1) * p;
  const double fl = std::floor(pos);
  const auto lo = static_cast<size_t>(fl);
  const size_t hi = std::min(n - 1, static_cast<size_t>(std::ceil(pos)));
  const double f = pos - fl;
  // On a value: that value alone, so an infinite neighbour cannot add 0 * inf.
  if (f == 0.0) return sorted[lo];
  return (1.0 - f) * sorted[lo] + f * sorted[hi];
}

double interpolate_sorted(std::span<const double> sorted, double p) {
  const size_t n = sorted.size();
  // p must lie in [0, 1]: only hi is capped to the last index, so a larger p could put lo past the
  // end and a negative one has no valid index.
  const double pos = p * static_cast<double>(n - 1);
  const double fl = std::floor(pos);
  const auto lo = static_cast<size_t>(fl);
  const size_t hi = std::min(static_cast<size_t>(std::ceil(pos)), n - 1);
  const double f = pos - fl;
  return (1.0 - f) * sorted[lo] + f * sorted[hi];
}

double median_sorted(std::span<const double> sorted) { return quantile_sorted(sorted, 0.5); }

double median_of(std::span<const double> values) {
  // Works on a copy because the sort would reorder the caller's data. For {3, 1, 2} the sorted
  // position is 1, so the median is 2.
  std::vector<double> copy(values.begin(), values.end());
  sort_f64_ascending(copy);
  return median_sorted(copy);
}

double linear_grid_point(double lo, double hi, size_t n, size_t i) {
  if (n < 2) return lo;
  // Each point is computed from its own index rather than by adding a step, so rounding does not
  // build up along the grid. From 0 to 10 with n = 5, point 2 is 0 + (10 * 2) / 4 = 5.
  return lo + ((hi - lo) * static_cast<double>(i)) / static_cast<double>(n - 1);
}

std::vector<double> linear_grid(double lo, double hi, size_t n) {
  std::vector<double> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back(linear_grid_point(lo, hi, n, i));
  return out;
}

// ---------------------------------------------------------------- column steps

std::string fill_message(std::string_view fmt, std::initializer_list<std::string_view> args) {
  std::string out;
  auto it = args.begin();
  size_t i = 0;
  while (i < fmt.size()) {
    // One pass over the template: inserted text is not scanned again, so a column name containing
    // "{}" stays as it is. Slots beyond the arguments remain literally, and surplus arguments are
    // dropped.
    if (it != args.end() && fmt[i] == '{' && i + 1 < fmt.size() && fmt[i + 1] == '}') {
      out += *it++;
      i += 2;
    } else {
      out += fmt[i++];
    }
  }
  return out;
}

std::string groupby_not_found_message(std::string_view kernel) {
  // The slot is left open on purpose: the result is a template whose name is filled in later, as
  // lookup_column_indices does with its not_found text.
  return std::string(kernel) + ": groupby column '{}' not found";
}

bool is_groupby_column_type(const arrow::DataType& type) { return arrow::has_value_text(type); }

// A fixed text, not derived from the type test above, so a change in the accepted types has to be
// made here as well.
const char* groupby_supported_types_text() {
  return "Utf8/LargeUtf8/Utf8View and dictionaries of them, Float64/Float32, "
         "Int8/Int16/Int32/Int64, UInt8/UInt16/UInt32/UInt64, Boolean, Date32/Date64/Timestamp";
}

std::string unsupported_key_type_message(std::string_view kernel, std::string_view role, std::string_view name,
                                         const arrow::DataType& type) {
  return fill_message("{}: {} column '{}' has unsupported dtype {}; supported: {}",
                      {kernel, role, name, arrow::type_text(type), groupby_supported_types_text()});
}

// Entry k of the result belongs to names[k], and a repeated name gives a repeated position. The
// first missing name ends the lookup.
Result<std::vector<size_t>> lookup_column_indices(const arrow::Schema& schema,
                                                  std::span<const std::string> names,
                                                  std::string_view not_found) {
  std::vector<size_t> out;
  out.reserve(names.size());
  for (const auto& name : names) {
    const auto pos = schema.find(name);
    if (!pos) return err(fill_message(not_found, {name}));
    out.push_back(*pos);
  }
  return out;
}

Result<std::vector<arrow::DataType>> check_groupby_column_types(
    const arrow::Schema& schema, std::span<const size_t> positions,
    std::span<const std::string> names, std::string_view kernel) {
  // Names serve only the error text, yet must pair with the positions one to one, or a refusal
  // would name the wrong column.
  if (positions.size() != names.size())
    panic("check_groupby_column_types: positions and names differ in length");
  std::vector<arrow::DataType> out;
  out.reserve(positions.size());
  for (size_t k = 0; k < positions.size(); ++k) {
    if (positions[k] >= schema.fields.size()) panic("check_groupby_column_types: bad position");
    const arrow::DataType& t = schema.fields[positions[k]].type;
    if (!is_groupby_column_type(t)) return err(unsupported_key_type_message(kernel, "groupby", names[k], t));
    out.push_back(t);
  }
  return out;
}

Result<std::vector<arrow::DataType>> lookup_column_types(const arrow::Schema& schema,
                                                         std::span<const std::string> names,
                                                         std::string_view not_found) {
  std::vector<arrow::DataType> out;
  out.reserve(names.size());
  for (const auto& name : names) {
    const auto pos = schema.find(name);
    if (!pos) return err(fill_message(not_found, {name}));
    out.push_back(schema.fields[*pos].type);
  }
  return out;
}

namespace {

// Concatenation of n copies; the total length must stay within the 64-bit row range.
Result<arrow::ArrayRef> replicate_one(const arrow::ArrayRef& column, uint64_t n) {
  const auto len = static_cast<uint64_t>(column->length);
  // Dividing the limit by the length avoids overflow in n * len. With 1000 rows, up to 2147483
  // copies pass and 2147484 are refused. The zero test keeps an empty column from dividing by
  // zero.
  if (len != 0 && n > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) / len)
    return err(std::string("replicated column would hold more than 2147483647 rows"));
  // Zero copies leave nothing to concatenate, so a zero-length slice supplies the empty column and
  // keeps its type.
  if (n == 0) return arrow::slice(column, 0, 0);
  // The list repeats the reference to one array; the rows themselves are joined by concat.
  std::vector<arrow::ArrayRef> copies(static_cast<size_t>(n), column);
  return arrow::concat(copies);
}

// Returns a reference into the batch, valid only while the batch lives and its column list is
// unchanged.
const arrow::ArrayRef& batch_column(const arrow::RecordBatch& batch, size_t pos) {
  if (pos >= batch.columns.size()) panic("column step: position out of range");
  return batch.columns[pos];
}

}  // namespace

Result<std::vector<arrow::ArrayRef>> replicate_columns(const arrow::RecordBatch& batch,
                                                       std::span<const size_t> positions,
                                                       uint64_t n,
                                                       std::string_view error_message) {
  std::vector<arrow::ArrayRef> out;
  out.reserve(positions.size());
  for (size_t pos : positions) {
    auto r = replicate_one(batch_column(batch, pos), n);
    if (!r.ok()) return err(fill_message(error_message, {r.error()}));
    out.push_back(std::move(r).value());
  }
  return out;
}

Result<std::vector<arrow::ArrayRef>> replicate_columns(const arrow::RecordBatch& batch,
                                                       std::span<const std::string> names,
                                                       uint64_t n, std::string_view not_found,
                                                       std::string_view error_message) {
  std::vector<arrow::ArrayRef> out;
  out.reserve(names.size());
  for (const auto& name : names) {
    // The batch needs a schema here, while the overload by position reads only the columns. The
    // two templates differ in their slot: not_found takes the column name, error_message the error
    // text.
    const auto pos = batch.schema->find(name);
    if (!pos) return err(fill_message(not_found, {name}));
    auto r = replicate_one(batch_column(batch, *pos), n);
    if (!r.ok()) return err(fill_message(error_message, {r.error()}));
    out.push_back(std::move(r).value());
  }
  return out;
}

Result<std::vector<arrow::ArrayRef>> cast_columns(const arrow::RecordBatch& batch,
                                                  std::span<const size_t> positions,
                                                  const arrow::DataType& to,
                                                  std::string_view error_message) {
  std::vector<arrow::ArrayRef> out;
  out.reserve(positions.size());
  for (size_t pos : positions) {
    // One failing cast discards the columns already converted, so callers get the full list or an
    // error.
    auto r = arrow::cast(batch_column(batch, pos), to);
    if (!r.ok()) return err(fill_message(error_message, {r.error()}));
    out.push_back(std::move(r).value());
  }
  return out;
}

Result<std::vector<arrow::ArrayRef>> cast_columns(const arrow::RecordBatch& batch,
                                                  std::span<const std::string> names,
                                                  const arrow::DataType& to,
                                                  std::string_view error_message,
                                                  std::string_view invariant_message) {
  std::vector<arrow::ArrayRef> out;
  out.reserve(names.size());
  for (const auto& name : names) {
    const auto pos = batch.schema->find(name);
    // Names must have been checked against this schema beforehand, so a miss is a programming
    // error rather than bad input.
    if (!pos) panic(std::string(invariant_message));
    auto r = arrow::cast(batch_column(batch, *pos), to);
    // Fills two slots, name first and then the error text, unlike the overload by position, whose
    // template has one.
    if (!r.ok()) return err(fill_message(error_message, {name, r.error()}));
    out.push_back(std::move(r).value());
  }
  return out;
}

Result<std::vector<arrow::ArrayRef>> take_rows_column_iter_next(
    std::span<const arrow::ArrayRef> columns, const arrow::ArrayData& rows) {
  std::vector<arrow::ArrayRef> out;
  out.reserve(columns.size());
  for (const auto& col : columns) {
    // The same row list applies to each column, so the results keep equal lengths and their rows
    // still line up.
    auto r = arrow::take(col, rows);
    if (!r.ok()) return err(std::move(r).error());
    out.push_back(std::move(r).value());
  }
  return out;
}

std::vector<arrow::Field> copy_fields_by_name(const arrow::Schema& schema,
                                              std::span<const std::string> names,
                                              std::string_view invariant_message) {
  std::vector<arrow::Field> out;
  out.reserve(names.size());
  for (const auto& name : names) {
    const auto pos = schema.find(name);
    if (!pos) panic(std::string(invariant_message));
    const arrow::Field& f = schema.fields[*pos];
    // Builds a fresh field instead of copying, which is what leaves the metadata behind;
    // copy_fields_by_index copies the whole field.
    out.push_back(arrow::field(f.name, f.type, f.nullable));
  }
  return out;
}

std::vector<arrow::Field> copy_fields_by_index(const arrow::Schema& schema,
                                               std::span<const size_t> positions) {
  std::vector<arrow::Field> out;
  out.reserve(positions.size());
  for (size_t pos : positions) {
    if (pos >= schema.fields.size()) panic("copy_fields_by_index: position out of range");
    out.push_back(schema.fields[pos]);
  }
  return out;
}

std::vector<arrow::Field> nullable_fields(std::span<const std::string> names,
                                          std::span<const arrow::DataType> types, size_t start) {
  // The first test protects the subtraction, which would wrap if start were past the end. With 5
  // types and start = 3, two names fit and take types 3 and 4.
  if (start > types.size() || types.size() - start < names.size())
    panic("nullable_fields: fewer types than names");
  std::vector<arrow::Field> out;
  out.reserve(names.size());
  for (size_t k = 0; k < names.size(); ++k)
    out.push_back(arrow::field(names[k], types[start + k], true));
  return out;
}

std::vector<arrow::ArrayRef> column_range(const arrow::RecordBatch& batch, size_t start,
                                          size_t end) {
  // end may equal the column count, and start == end gives an empty list. Checking here keeps the
  // iterator arithmetic below within the vector.
  if (start > end || end > batch.columns.size()) panic("column_range: range out of bounds");
  return std::vector<arrow::ArrayRef>(batch.columns.begin() + static_cast<ptrdiff_t>(start),
                                      batch.columns.begin() + static_cast<ptrdiff_t>(end));
}

}  // namespace tvx::transform
