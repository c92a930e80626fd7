// Decimal columns read as numbers: a database's sums and numeric literals arrive as decimals,
// and a chart reads them as the Float64 values they stand for.
#pragma once
#include <cstdint>

#include "arrow/array.hpp"

namespace tvx::arrow {

// The double nearest the decimal of row i (0 <= i < length) of a decimal array, ties to even:
// exact where the decimal is a double. Reads the value whatever the row's validity.
double decimal_value_at(const ArrayData& a, int64_t i);

// A decimal array as Float64, each value decimal_value_at, its nulls kept.
ArrayRef decimal_as_float64(const ArrayData& a);

// The batch with each decimal column as Float64 (the field keeps its name, nullability and
// metadata); the batch itself when it has none.
RecordBatch with_decimals_as_float64(const RecordBatch& batch);

}  // namespace tvx::arrow
