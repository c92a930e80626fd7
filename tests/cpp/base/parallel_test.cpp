#include "base/parallel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <thread>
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

// The control group texts that bound the pool: a quota rounds up to whole CPUs, "max" or a
// quota of -1 is none, and a text that says nothing readable is none.
TEST(UsableCpus, QuotaTextsGiveWholeCpus) {
  using tvx::cgroup::cpus_of_cfs;
  using tvx::cgroup::cpus_of_cpu_max;
  EXPECT_EQ(cpus_of_cpu_max("max 100000\n"), 0u);
  EXPECT_EQ(cpus_of_cpu_max("100000 100000\n"), 1u);
  EXPECT_EQ(cpus_of_cpu_max("150000 100000\n"), 2u);
  EXPECT_EQ(cpus_of_cpu_max("50000 100000"), 1u);
  EXPECT_EQ(cpus_of_cpu_max("400000 100000"), 4u);
  EXPECT_EQ(cpus_of_cpu_max("200000"), 2u);  // the period left at its default
  EXPECT_EQ(cpus_of_cpu_max(""), 0u);
  EXPECT_EQ(cpus_of_cpu_max("lots 100000"), 0u);
  EXPECT_EQ(cpus_of_cpu_max("100000 0"), 0u);
  EXPECT_EQ(cpus_of_cpu_max("9223372036854775807 1"), 9223372036854775807u);
  EXPECT_EQ(cpus_of_cfs("-1\n", "100000\n"), 0u);
  EXPECT_EQ(cpus_of_cfs("250000\n", "100000\n"), 3u);
  EXPECT_EQ(cpus_of_cfs("100000", "100000"), 1u);
  EXPECT_EQ(cpus_of_cfs("", "100000"), 0u);
  EXPECT_EQ(cpus_of_cfs("100000", ""), 0u);
}

// The process's group in the unified hierarchy, or in the v1 hierarchy that holds a
// controller (alone or beside others, a path with colons of its own).
TEST(UsableCpus, ProcSelfCgroupNamesTheGroups) {
  using tvx::cgroup::membership;
  const char* hybrid =
      "9:name=systemd:/\n4:memory:/api/c39b\n3:cpuset:/\n2:cpuacct:/\n1:cpu:/box\n0::/\n";
  const char* v1 = "5:cpu,cpuacct:/docker/ab:cd\n4:memory:/docker/ab\n";
  const char* v2 = "0::/user.slice/app.scope\n";
  ASSERT_TRUE(membership(hybrid, "cpu"));
  EXPECT_EQ(membership(hybrid, "cpu")->path, "/box");
  EXPECT_EQ(membership(hybrid, "cpu")->controllers, "cpu");
  EXPECT_EQ(membership(hybrid, "")->path, "/");
  ASSERT_TRUE(membership(v1, "cpu"));
  EXPECT_EQ(membership(v1, "cpu")->path, "/docker/ab:cd");
  EXPECT_EQ(membership(v1, "cpu")->controllers, "cpu,cpuacct");
  EXPECT_FALSE(membership(v1, ""));
  EXPECT_FALSE(membership(v2, "cpu"));
  EXPECT_EQ(membership(v2, "")->path, "/user.slice/app.scope");
  EXPECT_FALSE(membership("", "cpu"));
  EXPECT_FALSE(membership("garbage", ""));
}

// The pool never has more threads than the CPUs the process may use, nor more than the machine.
TEST(UsableCpus, ThePoolFitsTheCpus) {
  const std::size_t cpus = tvx::usable_cpus();
  EXPECT_GE(cpus, 1u);
  EXPECT_LE(cpus, std::max<unsigned>(1, std::thread::hardware_concurrency()));
  tvx::set_worker_limit(0);
  EXPECT_LE(tvx::worker_count(), cpus);
}
