#include "base/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Busy for about `us` microseconds on the calling thread.
void busy(int us) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
  while (std::chrono::steady_clock::now() < until) {
  }
}

// Jobs one after another, some right away, some after the workers went back to sleep, under
// every worker limit: each runs every chunk exactly once, and returns only when all are done.
TEST(WorkerPool, JobsInQuickSuccessionAndAfterPausesRunEveryChunkOnce) {
  std::vector<std::atomic<int>> runs(64);
  for (int job = 0; job < 400; ++job) {
    tvx::set_worker_limit(static_cast<std::size_t>(job % 4));
    const std::size_t n = 1 + static_cast<std::size_t>(job) % runs.size();
    for (auto& r : runs) r.store(0);
    tvx::parallel_chunks(n, [&](std::size_t c) {
      if (c % 5 == 0) busy(20);
      runs[c].fetch_add(1);
    });
    for (std::size_t c = 0; c < runs.size(); ++c) ASSERT_EQ(runs[c].load(), c < n ? 1 : 0) << job << " " << c;
    if (job % 50 == 49) busy(1500);  // longer than the workers look for work before they sleep
  }
  tvx::set_worker_limit(0);
}

// An exception from a chunk comes out of the job after every chunk ran, the first one by chunk
// order, and the pool runs the next job as usual.
TEST(WorkerPool, ExceptionsComeOutInChunkOrderAfterEveryChunk) {
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> ran{0};
    try {
      tvx::parallel_chunks(32, [&](std::size_t c) {
        ran.fetch_add(1);
        if (c == 7 || c == 21) throw std::runtime_error("chunk " + std::to_string(c));
      });
      FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "chunk 7");
    }
    EXPECT_EQ(ran.load(), 32);
    std::vector<int> out(16, 0);
    tvx::parallel_for(out.size(), 1, [&](std::size_t b, std::size_t e) {
      for (std::size_t i = b; i < e; ++i) out[i] = static_cast<int>(i) + round;
    });
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], static_cast<int>(i) + round);
  }
}

}  // namespace
