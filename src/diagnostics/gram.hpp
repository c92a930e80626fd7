// The Gram matrix X^T X of a tall matrix, on the worker pool, with a kernel for the widest
// vectors the processor has, chosen once: every kernel adds the same products in the same
// order, so the result is the same bit for bit on any processor and for any thread count.
#pragma once
#include <cstddef>

#include "base/vector_width.hpp"

namespace tvx::diag {

// The lower triangle of X^T X into out (row-major p x p; the upper triangle is left as it
// is), X column-major n x p. Rows are summed in fixed blocks, each block row by row, and the
// blocks in order. The width must be one the processor runs.
void gram_lower(const double* x, size_t n, size_t p, double* out, VectorWidth width);
inline void gram_lower(const double* x, size_t n, size_t p, double* out) {
  gram_lower(x, n, p, out, native_vector_width());
}

}  // namespace tvx::diag
