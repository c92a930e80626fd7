#include "base/parallel.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tvx {

namespace cgroup {
namespace {

std::string_view trimmed(std::string_view t) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!t.empty() && blank(t.front())) t.remove_prefix(1);
  while (!t.empty() && blank(t.back())) t.remove_suffix(1);
  return t;
}

std::optional<long long> integer(std::string_view t) {
  t = trimmed(t);
  long long v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

// Whole CPUs for a quota of `quota` microseconds every `period`, rounded up; 0 for none.
size_t whole_cpus(std::optional<long long> quota, std::optional<long long> period) {
  if (!quota || !period || *quota <= 0 || *period <= 0) return 0;
  return static_cast<size_t>(*quota / *period + (*quota % *period != 0));
}

}  // namespace

size_t cpus_of_cpu_max(std::string_view text) {
  text = trimmed(text);
  const size_t gap = text.find_first_of(" \t");
  const std::string_view quota = text.substr(0, gap);
  // The period is 100000 when the file gives the quota alone.
  const std::optional<long long> period =
      gap == std::string_view::npos ? std::optional<long long>(100000) : integer(text.substr(gap));
  if (quota == "max") return 0;
  return whole_cpus(integer(quota), period);
}

size_t cpus_of_cfs(std::string_view quota_us, std::string_view period_us) {
  return whole_cpus(integer(quota_us), integer(period_us));
}

std::optional<Membership> membership(std::string_view text, std::string_view controller) {
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    const std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    // "id:controllers:path" (the path may hold colons of its own)
    const size_t a = line.find(':');
    const size_t b = a == std::string_view::npos ? a : line.find(':', a + 1);
    if (b == std::string_view::npos) continue;
    const std::string_view id = line.substr(0, a), names = line.substr(a + 1, b - a - 1);
    const std::string_view path = line.substr(b + 1);
    if (controller.empty()) {
      if (id == "0" && names.empty()) return Membership{std::string(names), std::string(path)};
      continue;
    }
    for (std::string_view rest = names; !rest.empty();) {
      const size_t comma = rest.find(',');
      if (rest.substr(0, comma) == controller) return Membership{std::string(names), std::string(path)};
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
  }
  return std::nullopt;
}

}  // namespace cgroup

namespace {

// The most threads the pool runs (the calling thread included).
constexpr size_t kMaxThreads = 32;
// The most processors an affinity mask is asked for (the mask grows to it from 1024).
constexpr int kMaxMaskCpus = 1 << 20;
// The most bytes read of a control group file (each holds a line or a few dozen).
constexpr size_t kCgroupFileBytes = 1 << 16;

std::string read_small_file(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "re")) {
    char buf[4096];
    size_t got = 0;
    while (out.size() < kCgroupFileBytes && (got = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, got);
    std::fclose(f);
  }
  return out;
}

// The processors of the calling thread's affinity mask; 0 when it cannot be read.
size_t affinity_cpus() {
  for (int cpus = 1024; cpus <= kMaxMaskCpus; cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (!set) return 0;
    const size_t size = CPU_ALLOC_SIZE(cpus);
    const int r = sched_getaffinity(0, size, set);
    const int err = errno;
    const size_t n = r == 0 ? static_cast<size_t>(CPU_COUNT_S(size, set)) : 0;
    CPU_FREE(set);
    if (r == 0 || err != EINVAL) return n;  // EINVAL: the kernel's mask is larger
  }
  return 0;
}

// The whole CPUs the tightest CPU quota on the process's control group or its ancestors
// allows (cgroup v2's cpu.max, v1's cpu.cfs_quota_us over cpu.cfs_period_us); 0 for none.
size_t quota_cpus() {
  const std::string self = read_small_file("/proc/self/cgroup");
  size_t best = 0;
  const auto take = [&](size_t cpus) {
    if (cpus != 0 && (best == 0 || cpus < best)) best = cpus;
  };
  // Each group from the process's own up to the hierarchy's root (a container sees its own
  // group as the root of the mount, under the host's path in /proc/self/cgroup).
  const auto each_group = [](std::string path, const auto& visit) {
    while (!path.empty() && path.back() == '/') path.pop_back();
    for (;;) {
      visit(path);
      if (path.empty()) return;
      path.resize(path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
    }
  };
  if (const auto m = cgroup::membership(self, "")) {
    for (const char* root : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"})
      each_group(m->path, [&](const std::string& g) {
        take(cgroup::cpus_of_cpu_max(read_small_file(root + g + "/cpu.max")));
      });
  }
  if (const auto m = cgroup::membership(self, "cpu")) {
    for (const std::string& root : {"/sys/fs/cgroup/" + m->controllers, std::string("/sys/fs/cgroup/cpu")})
      each_group(m->path, [&](const std::string& g) {
        take(cgroup::cpus_of_cfs(read_small_file(root + g + "/cpu.cfs_quota_us"),
                                 read_small_file(root + g + "/cpu.cfs_period_us")));
      });
  }
  return best;
}

// How long a worker that finished its chunks, and a caller waiting for the workers, look for
// the next step before they sleep: a render runs one short job after another, and waking a
// sleeping thread (an idle processor) costs more than most of their chunks. For the first
// kSpinPause they only pause between looks; after that they give their processor to any
// other thread that wants it between looks.
constexpr std::chrono::microseconds kSpinPause{50};
constexpr std::chrono::microseconds kSpinBeforeSleep{300};

// Calls done() until it is true or kSpinBeforeSleep has passed; whether it became true.
template <class Done>
bool spin_until(Done&& done) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (done()) return true;
#if defined(__SSE2__)
      _mm_pause();
#endif
    }
    const auto spent = std::chrono::steady_clock::now() - start;
    if (spent >= kSpinBeforeSleep) return done();
    if (spent >= kSpinPause) sched_yield();
  }
}

thread_local bool t_inside_chunk = false;
std::atomic<size_t> g_worker_limit{0};

class Pool {
 public:
  explicit Pool(size_t n_workers) {
    threads_.reserve(n_workers);
    for (size_t i = 0; i < n_workers; ++i) threads_.emplace_back([this] { worker(); });
  }
  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_.store(true);
    }
    cv_work_.notify_all();
    for (auto& t : threads_) t.join();
  }
  size_t threads() const { return threads_.size() + 1; }

  // The caller runs chunks too, and waits only for the workers that joined the job: a worker
  // that comes after the job is closed leaves it alone (a busy machine may be slow to wake
  // every worker, and small jobs are then done before most of them would have joined). A
  // worker joins without the mutex, by counting itself active and then finding the job open
  // (the caller closes the job and then waits for the active count to drop to zero, so one of
  // the two always sees the other); the mutex only guards sleeping and waking.
  void run(size_t n_chunks, const std::function<void(size_t)>& body, size_t helpers) {
    std::lock_guard<std::mutex> job_lock(job_m_);  // one job at a time
    errors_.assign(n_chunks, nullptr);
    helpers = std::min({helpers, threads_.size(), n_chunks - 1});
    body_ = &body;
    n_chunks_ = n_chunks;
    next_.store(0);
    taken_.store(0);
    helpers_.store(helpers);
    open_.store(true);
    {
      std::lock_guard<std::mutex> lock(m_);  // a worker going to sleep sees it, or is woken
      generation_.fetch_add(1);
    }
    if (helpers == threads_.size()) {
      cv_work_.notify_all();
    } else {
      for (size_t i = 0; i < helpers; ++i) cv_work_.notify_one();
    }
    drain();
    open_.store(false);
    if (!spin_until([this] { return active_.load() == 0; })) {
      std::unique_lock<std::mutex> lock(m_);
      cv_done_.wait(lock, [this] { return active_.load() == 0; });
    }
    body_ = nullptr;
    for (auto& e : errors_)
      if (e) std::rethrow_exception(e);
  }

 private:
  void drain() {
    t_inside_chunk = true;
    for (;;) {
      const size_t c = next_.fetch_add(1);
      if (c >= n_chunks_) break;
      try {
        (*body_)(c);
      } catch (...) {
        errors_[c] = std::current_exception();
      }
    }
    t_inside_chunk = false;
  }
  void worker() {
    uint64_t seen = 0;
    for (;;) {
      if (!spin_until([&] { return generation_.load() != seen || stop_.load(); })) {
        std::unique_lock<std::mutex> lock(m_);
        cv_work_.wait(lock, [&] { return stop_.load() || generation_.load() != seen; });
      }
      if (stop_.load()) return;
      seen = generation_.load();
      active_.fetch_add(1);
      if (open_.load() && taken_.fetch_add(1) < helpers_.load()) drain();
      if (active_.fetch_sub(1) == 1) {
        std::lock_guard<std::mutex> lock(m_);
        cv_done_.notify_all();
      }
    }
  }

  std::vector<std::thread> threads_;
  std::mutex job_m_;
  std::mutex m_;
  std::condition_variable cv_work_, cv_done_;
  // The current job: written by the caller before it opens the job, read by the workers that
  // find it open.
  const std::function<void(size_t)>* body_ = nullptr;
  size_t n_chunks_ = 0;
  std::atomic<size_t> next_{0};
  std::atomic<size_t> helpers_{0};  // workers that may join the current job
  std::atomic<size_t> taken_{0};    // workers that tried to join it
  std::atomic<size_t> active_{0};   // workers between their count and leaving
  std::atomic<bool> open_{false};   // whether workers may still join it
  std::atomic<uint64_t> generation_{0};  // changed under m_
  std::atomic<bool> stop_{false};
  std::vector<std::exception_ptr> errors_;
};

std::mutex g_pool_m;
Pool* g_pool = nullptr;
pid_t g_pool_pid = 0;

struct PoolOwner {
  ~PoolOwner() {
    std::lock_guard<std::mutex> lock(g_pool_m);
    if (g_pool && g_pool_pid == getpid()) delete g_pool;
    g_pool = nullptr;
  }
} g_pool_owner;

Pool& pool() {
  std::lock_guard<std::mutex> lock(g_pool_m);
  // A forked child inherits the pool's memory but not its threads: it starts its own (the
  // parent's record is left alone, its mutexes may be held by threads that do not exist here).
  if (!g_pool || g_pool_pid != getpid()) {
    g_pool = new Pool(std::min(usable_cpus(), kMaxThreads) - 1);
    g_pool_pid = getpid();
  }
  return *g_pool;
}

}  // namespace

size_t usable_cpus() {
  const size_t hw = std::max<unsigned>(1, std::thread::hardware_concurrency());
  size_t n = hw;
  if (const size_t mask = affinity_cpus()) n = std::min(n, mask);
  if (const size_t quota = quota_cpus()) n = std::min(n, quota);
  return std::max<size_t>(n, 1);
}

size_t worker_count() {
  const size_t limit = g_worker_limit.load();
  const size_t all = pool().threads();
  return limit == 0 ? all : std::min(all, limit);
}

void set_worker_limit(size_t limit) { g_worker_limit.store(limit); }

void parallel_chunks(size_t n_chunks, const std::function<void(size_t)>& body) {
  if (n_chunks == 0) return;
  const size_t threads = worker_count();
  if (n_chunks == 1 || t_inside_chunk || threads <= 1) {
    for (size_t c = 0; c < n_chunks; ++c) body(c);
    return;
  }
  pool().run(n_chunks, body, threads - 1);
}

void parallel_for(size_t n, size_t grain, const std::function<void(size_t, size_t)>& body) {
  if (grain == 0) grain = 1;
  const size_t chunks = (n + grain - 1) / grain;
  parallel_chunks(chunks, [&](size_t c) { body(c * grain, std::min(n, (c + 1) * grain)); });
}

}  // namespace tvx
