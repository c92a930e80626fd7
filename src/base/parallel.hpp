// The worker pool: work is cut into chunks whose boundaries depend only on the problem size
// (never on the number of threads), each chunk writes only its own outputs, and reductions
// combine per-chunk partial results in chunk order: results are the same whatever the thread
// count. Used by the embedding and matrix kernels, the rasteriser, and the row-wise transform
// kernels (expressions, filters, group index and reductions, Bin, DataWindow).
#pragma once
#include <cstddef>
#include <functional>

namespace tvx {

// Number of threads that run chunks (the caller's thread included); at least 1.
size_t worker_count();

// Caps the threads that run chunks (1: everything on the calling thread; 0: no cap). For
// tests that compare results across thread counts.
void set_worker_limit(size_t limit);

// Runs body(chunk) for chunk = 0 .. n_chunks-1 on the pool and the calling thread; returns
// when every chunk is done. Chunks must not depend on each other. An exception thrown by a
// chunk is rethrown here after all chunks finished (the first one by chunk order).
void parallel_chunks(size_t n_chunks, const std::function<void(size_t)>& body);

// Runs body(begin, end) over [0, n) cut into fixed ranges of `grain` items.
void parallel_for(size_t n, size_t grain, const std::function<void(size_t, size_t)>& body);

}  // namespace tvx
