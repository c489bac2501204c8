// fft/parallel.cpp: a fixed pool of worker threads that wait for the next loop.
//
// A loop is published as a generation: the caller stores the task and bumps the generation under
// the mutex, the workers that take part run their parts, and the caller, which runs part 0
// itself, waits until the count of open parts falls to zero. Workers spin briefly before they
// sleep, since the loops of a product follow each other within microseconds.
#include "fft/parallel.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>
#if defined(__linux__)
#include <sched.h>
#endif

namespace par {
namespace {

class Pool {
 public:
  ~Pool() { stop(); }

  // The workers start with every signal blocked, so that the run's handlers keep running on
  // the thread that installed them.
  void resize(int n) {
    stop();
    count_ = n;
    quit_ = false;
    if (n <= 1) return;
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    const uint64_t now = generation_.load(std::memory_order_acquire);  // loops before are done
    for (int t = 1; t < n; t++) workers_.emplace_back([this, t, now] { work(t, now); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }

  int count() const { return count_; }

  void run(int parts, const std::function<void(int, int)> &task) {
    if (parts <= 1 || in_loop_) {
      for (int t = 0; t < parts; t++) task(t, parts);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      task_ = &task;
      parts_ = parts;
      open_.store(parts - 1, std::memory_order_relaxed);
      generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    in_loop_ = true;
    task(0, parts);
    in_loop_ = false;
    // Wait for the workers' parts: spin first, then sleep.
    for (int spin = 0; open_.load(std::memory_order_acquire) != 0; spin++) {
      if (spin > 4096) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return open_.load(std::memory_order_acquire) == 0; });
        break;
      }
    }
  }

 private:
  void work(int t, uint64_t seen) {
    for (;;) {
      uint64_t g = generation_.load(std::memory_order_acquire);
      for (int spin = 0; g == seen && spin < 4096; spin++) {
        std::this_thread::yield();
        g = generation_.load(std::memory_order_acquire);
      }
      const std::function<void(int, int)> *task;
      int parts;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return quit_ || generation_.load(std::memory_order_acquire) != seen; });
        if (quit_) return;
        seen = generation_.load(std::memory_order_acquire);
        task = task_;
        parts = parts_;
      }
      if (t < parts) {
        in_loop_ = true;
        (*task)(t, parts);
        in_loop_ = false;
        if (open_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
          std::lock_guard<std::mutex> lock(mutex_);
          done_.notify_one();
        }
      }
    }
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    for (std::thread &w : workers_) w.join();
    workers_.clear();
    count_ = 1;
  }

  int count_ = 1;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::atomic<uint64_t> generation_{0};
  std::atomic<int> open_{0};
  const std::function<void(int, int)> *task_ = nullptr;
  int parts_ = 0;
  bool quit_ = false;
  static thread_local bool in_loop_;
};

thread_local bool Pool::in_loop_ = false;

Pool &pool() {
  static Pool p;
  return p;
}

}  // namespace

void set_threads(int n) { pool().resize(std::max(1, std::min(n, kMaxThreads))); }

int threads() { return pool().count(); }

int available_processors() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

void part_of(int64_t count, int64_t grain, int parts, int t, int64_t *begin, int64_t *end) {
  const int64_t units = (count + grain - 1) / grain;
  const int64_t lo = units * t / parts, hi = units * (t + 1) / parts;
  *begin = std::min(count, lo * grain);
  *end = std::min(count, hi * grain);
}

void for_parts(int64_t count, int64_t grain, int64_t min_part,
               const std::function<void(int64_t, int64_t)> &body) {
  if (count <= 0) return;
  const int64_t most = std::max<int64_t>(1, count / std::max<int64_t>(min_part, grain));
  const int parts = int(std::min<int64_t>(threads(), most));
  if (parts <= 1) {
    body(0, count);
    return;
  }
  pool().run(parts, [&](int t, int p) {
    int64_t b, e;
    part_of(count, grain, p, t, &b, &e);
    if (b < e) body(b, e);
  });
}

void run_parts(int max_parts, const std::function<void(int, int)> &task) {
  pool().run(std::max(1, std::min(threads(), max_parts)), task);
}

}  // namespace par
