#include "base/pages.hpp"

#include <algorithm>
#include <cstdint>

#include "base/parallel.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tvx {

namespace {
// Bytes per range of the worker pool, and the least span worth the system calls.
constexpr std::size_t kPopulateChunkBytes = std::size_t{1} << 20;
constexpr std::size_t kPopulateMinBytes = std::size_t{4} << 20;
}  // namespace

void populate_pages(void* begin, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (bytes < kPopulateMinBytes) return;
  const long page_size = sysconf(_SC_PAGESIZE);
  if (page_size <= 0) return;
  const auto page = static_cast<std::uintptr_t>(page_size);
  const auto start = reinterpret_cast<std::uintptr_t>(begin);
  const std::uintptr_t first = (start + page - 1) / page * page;  // whole pages only
  const std::uintptr_t last = (start + bytes) / page * page;
  if (last <= first) return;
  const std::size_t span = last - first;
  const std::size_t n_chunks = (span + kPopulateChunkBytes - 1) / kPopulateChunkBytes;
  parallel_chunks(n_chunks, [&](std::size_t k) {
    const std::uintptr_t from = first + k * kPopulateChunkBytes;
    const std::size_t len = std::min<std::size_t>(kPopulateChunkBytes, last - from);
    // A failure (a system without the advice) leaves the pages to fault in on first touch.
    (void)madvise(reinterpret_cast<void*>(from), len, MADV_POPULATE_WRITE);
  });
#else
  (void)begin;
  (void)bytes;
#endif
}

}  // namespace tvx
