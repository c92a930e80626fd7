// The diagnostics kernels run on the shared worker pool (base/parallel).
#pragma once
#include "base/parallel.hpp"

namespace tvx::diag {
using tvx::parallel_chunks;
using tvx::parallel_for;
using tvx::set_worker_limit;
using tvx::worker_count;
}  // namespace tvx::diag
