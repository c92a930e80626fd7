// Imputation is not built yet: every batch passes unchanged, which is its answer whenever its
// preconditions fail.
#include "render/impute.hpp"

namespace tvx::render {

arrow::RecordBatch impute_missing_combinations(const arrow::RecordBatch& batch, const spec::Encoding& encoding) {
  (void)encoding;
  return batch;
}

}  // namespace tvx::render
