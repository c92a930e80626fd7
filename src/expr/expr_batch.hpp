// The expression language over a whole record batch: the filter mask / kept rows and
// the calculated column. Expressions over numbers, booleans and plain column/literal
// string comparisons run block-wise over whole columns without per-row allocation;
// anything else (string joins, branches of mixed kinds) runs row by row with the same
// results.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "arrow/array.hpp"
#include "base/result.hpp"
#include "expr/expr.hpp"

namespace tvx::expr {

// The datum of one row: the first column of that name (none: Null); a null slot is Null;
// Boolean -> Bool; every signed and unsigned integer width, Float32, Float64 -> Number;
// Timestamp, Date32 and Date64 -> Number in epoch milliseconds; Utf8, LargeUtf8, Utf8View
// and a dictionary of any of them -> Str (a null dictionary value is Null); every other
// type -> Null.
ExprValue expr_batch_field_value(const arrow::RecordBatch& batch, int64_t row,
                                 std::string_view name);

// Row-by-row values (the reference path).
std::vector<ExprValue> evaluate_expr_rows(const Expr& expr, const arrow::RecordBatch& batch);

// Truthiness of the value at every row: 1 or 0.
std::vector<uint8_t> evaluate_expr_truthy(const Expr& expr, const arrow::RecordBatch& batch);
// The same as a non-null, bit-packed Arrow Boolean array: the filter mask.
arrow::ArrayRef evaluate_expr_mask(const Expr& expr, const arrow::RecordBatch& batch);
// The truthy rows in ascending order, as 32-bit row numbers (a batch of more than
// 2^32 rows is refused).
Result<std::vector<uint32_t>> evaluate_expr_filter_rows(const Expr& expr,
                                                        const arrow::RecordBatch& batch);

// The calculated column, nullable: Utf8 when any row gives a string (numbers as their
// plain shortest text, -0 as "-0", booleans as "true"/"false"); else Boolean when some
// row gives a boolean and none a number; else Float64 (booleans as 1/0). Null rows are
// null slots.
Result<arrow::ArrayRef> evaluate_expr_column(const Expr& expr, const arrow::RecordBatch& batch);
// The same from already computed row values.
Result<arrow::ArrayRef> expr_values_to_column(const std::vector<ExprValue>& values);

// Text of a number inside a calculated Utf8 column.
std::string calculate_number_text(double v);

// Whether the block-wise path serves this expression on this batch (for tests).
bool expr_is_vectorised(const Expr& expr, const arrow::RecordBatch& batch);

}  // namespace tvx::expr
