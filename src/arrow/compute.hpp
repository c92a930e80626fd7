// Array kernels the engine needs: concatenate, take, filter and widening casts.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "arrow/array.hpp"
#include "base/result.hpp"

namespace tvx::arrow {

// Arrays of one type, end to end. Supported: Null, Boolean, integers, floats, dates,
// times, timestamps, durations, Utf8/LargeUtf8/Utf8View and dictionaries over strings; for
// every layout that take supports, copies of one array (a column repeated).
Result<ArrayRef> concat(const std::vector<ArrayRef>& arrays);
// Column by column under the first batch's schema.
Result<RecordBatch> concat_batches(const std::vector<RecordBatch>& batches);
// Rows at the given indices (any integer array; a null index gives a null row). Every layout
// but list views, unions and run-end encodings: nested lists, maps, structs, binary and
// fixed-size values and dictionaries of any value type included.
Result<ArrayRef> take(const ArrayRef& array, const ArrayData& indices);
Result<ArrayRef> take(const ArrayRef& array, const std::vector<int64_t>& indices);
// Every column of the batch at the rows, in list order, under the batch's schema. Flat
// layouts (booleans, fixed-width values, Utf8/Binary and their large forms) are gathered
// directly, every other layout goes through take. Errors: take's text after take_context,
// or make_batch's text.
Result<RecordBatch> take_batch_rows(const RecordBatch& batch, std::span<const uint32_t> rows,
                                    std::string_view take_context = {});
Result<RecordBatch> take_batch_rows(const RecordBatch& batch, std::span<const int64_t> rows,
                                    std::string_view take_context = {});
// The rows whose `keep` entry is not 0 (one entry per row of the batch): the batch that
// take_batch_rows gives for those rows, with its errors. Fixed-width columns without nulls
// are compacted by the entries directly; the row chunks and the columns run on the worker
// pool.
Result<RecordBatch> filter_batch_rows(const RecordBatch& batch, std::span<const uint8_t> keep,
                                      std::string_view take_context = {});
// Rows whose mask entry is true (null mask entries drop the row).
Result<ArrayRef> filter(const ArrayRef& array, const ArrayData& mask);
// Widening casts: integer to wider integer, integer to float, Float16 to Float32 or Float64,
// Float32 to Float64.
Result<ArrayRef> cast(const ArrayRef& array, const DataType& to);
// The value of a half-precision float's bits (IEEE 754 binary16), exactly.
float float_of_half(uint16_t bits);

}  // namespace tvx::arrow
