#include "diagnostics/gram.hpp"

#include <algorithm>
#include <vector>

#include "diagnostics/parallel.hpp"

namespace tvx::diag {
namespace {

// Rows per block summed on its own (at least kBlockRows, and at most kMaxBlocks blocks: fixed
// by the size, so the sum does not depend on the thread count), and rows read together into
// a row-major tile.
constexpr size_t kBlockRows = 2048;
constexpr size_t kMaxBlocks = 64;
constexpr size_t kTileRows = 4;

// Adds the products of rows [r0, r1) of x to c (lower triangle, row-major p x p), row by row.
// The compiler vectorises the innermost loop across j: the same sums in the same order at
// any vector width (products are never fused with the additions).
__attribute__((always_inline)) inline void gram_rows(const double* x, size_t n, size_t p, size_t r0,
                                                     size_t r1, double* c, double* tile) {
  size_t r = r0;
  for (; r + kTileRows <= r1; r += kTileRows) {
    for (size_t q = 0; q < kTileRows; ++q)
      for (size_t i = 0; i < p; ++i) tile[q * p + i] = x[i * n + r + q];
    const double* t0 = tile;
    const double* t1 = tile + p;
    const double* t2 = tile + 2 * p;
    const double* t3 = tile + 3 * p;
    for (size_t i = 0; i < p; ++i) {
      const double a0 = t0[i], a1 = t1[i], a2 = t2[i], a3 = t3[i];
      double* ci = c + i * p;
      for (size_t j = 0; j <= i; ++j) {
        double s = ci[j];
        s = s + a0 * t0[j];
        s = s + a1 * t1[j];
        s = s + a2 * t2[j];
        s = s + a3 * t3[j];
        ci[j] = s;
      }
    }
  }
  for (; r < r1; ++r) {
    for (size_t i = 0; i < p; ++i) tile[i] = x[i * n + r];
    for (size_t i = 0; i < p; ++i) {
      const double a = tile[i];
      double* ci = c + i * p;
      for (size_t j = 0; j <= i; ++j) ci[j] = ci[j] + a * tile[j];
    }
  }
}

void gram_rows_baseline(const double* x, size_t n, size_t p, size_t r0, size_t r1, double* c, double* tile) {
  gram_rows(x, n, p, r0, r1, c, tile);
}

__attribute__((target("avx2"))) void gram_rows_avx2(const double* x, size_t n, size_t p, size_t r0,
                                                     size_t r1, double* c, double* tile) {
  gram_rows(x, n, p, r0, r1, c, tile);
}

}  // namespace

void gram_lower(const double* x, size_t n, size_t p, double* out, VectorWidth width) {
  auto rows = width == VectorWidth::Avx2 ? &gram_rows_avx2 : &gram_rows_baseline;
  const size_t block = std::max(kBlockRows, (n + kMaxBlocks - 1) / kMaxBlocks);
  const size_t blocks = (n + block - 1) / block;
  std::vector<double> parts(std::max<size_t>(blocks, 1) * p * p, 0.0);
  parallel_chunks(blocks, [&](size_t b) {
    std::vector<double> tile(kTileRows * p);
    const size_t r0 = b * block;
    rows(x, n, p, r0, std::min(n, r0 + block), parts.data() + b * p * p, tile.data());
  });
  for (size_t i = 0; i < p; ++i)
    for (size_t j = 0; j <= i; ++j) {
      double s = parts[i * p + j];
      for (size_t b = 1; b < blocks; ++b) s = s + parts[b * p * p + i * p + j];
      out[i * p + j] = s;
    }
}

}  // namespace tvx::diag
