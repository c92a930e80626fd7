// Missing-combination imputation of a final transform output (the y channel's impute value
// filling every absent (x, colour) pair).
#pragma once
#include "arrow/array.hpp"
#include "spec/encoding.hpp"

namespace tvx::render {

// The batch with the imputed rows appended, or the batch itself when nothing applies.
arrow::RecordBatch impute_missing_combinations(const arrow::RecordBatch& batch, const spec::Encoding& encoding);

}  // namespace tvx::render
