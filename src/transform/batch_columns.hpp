// Output columns and batches of the transform kernels: Float64, integer, Boolean, Utf8 and
// List<Float64> columns from plain values, the batch of new fields and columns, and the
// column-name list the kernels' messages show.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arrow/array.hpp"
#include "base/result.hpp"

namespace tvx::transform {

arrow::ArrayRef f64_column(std::span<const double> values);
// Float64 with a null wherever valid[i] is false.
arrow::ArrayRef f64_column(std::span<const double> values, const std::vector<bool>& valid);
arrow::ArrayRef u32_column(std::span<const uint32_t> values);
arrow::ArrayRef i32_column(std::span<const int32_t> values);
arrow::ArrayRef i64_column(std::span<const int64_t> values);
arrow::ArrayRef bool_column(const std::vector<bool>& values);
// Utf8 from optional texts (absent = null); fails when the texts pass 2 GiB.
Result<arrow::ArrayRef> utf8_column(std::span<const std::optional<std::string>> values);
Result<arrow::ArrayRef> utf8_column(std::span<const std::string> values);
// List<Float64> (item field "item", nullable) with one list per element; fails when the items
// pass the 32-bit list offsets.
Result<arrow::ArrayRef> f64_list_column(const std::vector<std::vector<double>>& lists);

arrow::DataType f64_type();

// The batch of the fields and columns; an assembly failure is "{prefix}: {text}".
Result<arrow::RecordBatch> assemble_batch(std::vector<arrow::Field> fields,
                                          std::vector<arrow::ArrayRef> columns, int64_t rows,
                                          std::string_view prefix);

// ["a", "b"]: the schema's column names in debug list form.
std::string column_names_debug(const arrow::Schema& schema);

}  // namespace tvx::transform
