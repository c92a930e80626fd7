// The worker pool: work is cut into chunks whose boundaries depend only on the problem size
// (never on the number of threads), each chunk writes only its own outputs, and reductions
// combine per-chunk partial results in chunk order: results are the same whatever the thread
// count. Used by the embedding and matrix kernels, the rasteriser, and the row-wise transform
// kernels (expressions, filters, group index and reductions, Bin, DataWindow).
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tvx {

// Number of threads that run chunks (the caller's thread included); at least 1. The pool has
// one thread per CPU the process may use (usable_cpus), up to a fixed cap.
size_t worker_count();

// The CPUs this process may run on: the processors of its affinity mask, fewer when its control
// group sets a CPU quota (rounded up to whole CPUs: 1.5 CPUs allow 2), never more than the
// machine has; at least 1.
size_t usable_cpus();

// The readers of the control group files usable_cpus looks at (apart for tests).
namespace cgroup {
// The whole CPUs a cgroup v2 cpu.max text allows ("150000 100000": 2); 0 for no quota ("max
// 100000") or a text that says nothing readable.
size_t cpus_of_cpu_max(std::string_view text);
// The same from cgroup v1's cpu.cfs_quota_us and cpu.cfs_period_us texts (a quota of -1: none).
size_t cpus_of_cfs(std::string_view quota_us, std::string_view period_us);
struct Membership {
  std::string controllers;  // the hierarchy's controllers as listed ("cpu,cpuacct"; empty for v2)
  std::string path;         // the group's path within the hierarchy ("/", "/docker/abc")
};
// From a /proc/self/cgroup text, the group of the unified (v2) hierarchy ("0::/path") when
// `controller` is empty, else that of the v1 hierarchy whose controllers include `controller`.
std::optional<Membership> membership(std::string_view proc_self_cgroup, std::string_view controller);
}  // namespace cgroup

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
