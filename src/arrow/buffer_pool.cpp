/*
 * Hands out shared memory for column output and recycles the large blocks. Requests below
 * kPooledMin use plain new[]; larger ones take a fitting cached block or allocate a fresh one. The
 * deleter set by wrap() sends a large block to give_back(), which caches it or frees it, so
 * dropping the last reference is what refills the pool. The mutex guards the list and its byte
 * total.
 */
#include "arrow/buffer_pool.hpp"

#include <sys/mman.h>

#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace tvx::arrow {

namespace {

constexpr size_t kPooledMin = size_t{1} << 20;      // smaller buffers come from new[]
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kMaxCachedBytes = size_t{512} << 20;
constexpr size_t kMaxCachedBlocks = 8;

struct Block {
  void* p;
  size_t cap;
};

// Never destroyed: buffers may be released during interpreter shutdown.
struct Pool {
  std::mutex mutex;
  std::vector<Block> free_blocks;
  size_t cached = 0;
};
Pool& pool() {
  static Pool* p = new Pool;
  return *p;
}

void give_back(void* p, size_t cap) {
  Pool& pl = pool();
  {
    std::lock_guard<std::mutex> lock(pl.mutex);
    // Both the block count and the total bytes must stay in bounds; a block that would break
    // either goes to free(), outside the lock.
    if (pl.free_blocks.size() < kMaxCachedBlocks && pl.cached + cap <= kMaxCachedBytes) {
      pl.free_blocks.push_back(Block{p, cap});
      pl.cached += cap;
      return;
    }
  }
  std::free(p);
}

std::shared_ptr<uint8_t> wrap(void* p, size_t cap) {
  // The deleter remembers the full capacity, not the size asked for, so the pool's byte total
  // stays right over repeated reuse.
  return std::shared_ptr<uint8_t>(static_cast<uint8_t*>(p), [cap](uint8_t* q) { give_back(q, cap); });
}

}  // namespace

std::shared_ptr<uint8_t> acquire_buffer(size_t bytes) {
  if (bytes < kPooledMin)
    return std::shared_ptr<uint8_t>(new uint8_t[bytes ? bytes : 1], std::default_delete<uint8_t[]>());
  Pool& pl = pool();
  {
    std::lock_guard<std::mutex> lock(pl.mutex);
    // The smallest cached block that fits without wasting more than half of it.
    size_t best = pl.free_blocks.size();
    for (size_t i = 0; i < pl.free_blocks.size(); ++i) {
      const size_t cap = pl.free_blocks[i].cap;
      // For a 3 MiB request, blocks of 4 and 6 MiB qualify and 4 wins; 8 MiB is refused because
      // its half exceeds 3.
      if (cap >= bytes && cap / 2 <= bytes &&
          (best == pl.free_blocks.size() || cap < pl.free_blocks[best].cap))
        best = i;
    }
    if (best != pl.free_blocks.size()) {
      const Block b = pl.free_blocks[best];
      pl.free_blocks.erase(pl.free_blocks.begin() + static_cast<std::ptrdiff_t>(best));
      pl.cached -= b.cap;
      return wrap(b.p, b.cap);
    }
  }
  // Rounds up to whole huge pages, so 3 MiB becomes 4 MiB; aligned_alloc wants a size that is a
  // multiple of the alignment.
  const size_t cap = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, cap);
  if (!p) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  madvise(p, cap, MADV_HUGEPAGE);  // fewer page faults; a refusal changes nothing else
#endif
  return wrap(p, cap);
}

}  // namespace tvx::arrow
