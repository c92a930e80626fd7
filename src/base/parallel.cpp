#include "base/parallel.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tvx {
namespace {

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
    const size_t hw = std::max<unsigned>(1, std::thread::hardware_concurrency());
    g_pool = new Pool(std::min<size_t>(hw, 32) - 1);
    g_pool_pid = getpid();
  }
  return *g_pool;
}

}  // namespace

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
