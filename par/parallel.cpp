// par/parallel.cpp: a fixed pool of worker threads that wait for the next loop.
//
// A loop is published as a generation: the caller stores the task, bumps the generation and
// runs part 0 itself; every worker, whether it has a part or not, counts itself off when it has
// seen the loop, so the caller publishes the next loop only once every worker is done with this
// one. The loops of a product follow each other within microseconds, so workers and caller spin
// for a while before they sleep, and a sleeping thread is woken only when one sleeps.
#include "par/parallel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>
#if defined(__linux__)
#include <sched.h>
#endif

namespace par {
namespace {

// A task may be AVX code that returns with the upper halves of the vector registers in use
// (fft/fft_simd.h: leave_avx); the next task a worker runs may be built for the base instruction
// set, which would then run several times slower. vzeroupper, where the processor has AVX.
inline void leave_vector_code() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  static const bool avx = __builtin_cpu_supports("avx");
  if (avx) asm volatile("vzeroupper");
#endif
}

// How long a worker waits for the next loop, and the caller for the end of its loop, before
// sleeping.
constexpr std::chrono::microseconds kWorkerSpin(2000), kCallerSpin(500);

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Spins until done() or until the time is up; returns done().
template <class Done>
bool spin_until(Done done, std::chrono::microseconds limit) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1;; i++) {
    if (done()) return true;
    relax();
    if (i % 256 == 0 && std::chrono::steady_clock::now() - start > limit) return done();
  }
}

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
    const uint64_t now = generation_.load();  // the loops before are done
    try {
      for (int t = 1; t < n; t++) workers_.emplace_back([this, t, now] { work(t, now); });
    } catch (...) {  // no thread to be had: none stays, the count is back to one
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
      stop();
      throw;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }

  int count() const { return count_; }

  void run(int parts, TaskFn fn, const void *ctx) {
    if (parts <= 1 || in_loop_ || count_ <= 1) {
      for (int t = 0; t < parts; t++) fn(ctx, t, parts);
      return;
    }
    fn_ = fn;
    ctx_ = ctx;
    parts_ = parts;
    open_.store(count_ - 1);
    generation_.fetch_add(1);
    if (sleeping_workers_.load() > 0) {
      { std::lock_guard<std::mutex> lock(mutex_); }
      wake_.notify_all();
    }
    in_loop_ = true;
    fn(ctx, 0, parts);
    in_loop_ = false;
    if (!spin_until([this] { return open_.load() == 0; }, kCallerSpin)) {
      caller_sleeping_.store(true);
      std::unique_lock<std::mutex> lock(mutex_);
      done_.wait(lock, [this] { return open_.load() == 0; });
      caller_sleeping_.store(false);
    }
  }

 private:
  void work(int t, uint64_t seen) {
    for (;;) {
      const auto next = [&] { return generation_.load() != seen; };
      if (!spin_until(next, kWorkerSpin)) {
        sleeping_workers_.fetch_add(1);
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return quit_ || next(); });
        sleeping_workers_.fetch_sub(1);
        if (quit_) return;
      }
      seen = generation_.load();
      if (t < parts_) {
        in_loop_ = true;
        fn_(ctx_, t, parts_);
        in_loop_ = false;
        leave_vector_code();
      }
      if (open_.fetch_sub(1) == 1 && caller_sleeping_.load()) {
        { std::lock_guard<std::mutex> lock(mutex_); }
        done_.notify_one();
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
  // Sequentially consistent throughout: the sleep protocols rest on the order of a store to
  // one and a load of the other.
  std::atomic<uint64_t> generation_{0};
  std::atomic<int> open_{0}, sleeping_workers_{0};
  std::atomic<bool> caller_sleeping_{false};
  // Written by the caller before it bumps the generation, read by the workers after they see
  // it; not written again before every worker has counted itself off.
  TaskFn fn_ = nullptr;
  const void *ctx_ = nullptr;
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

int shared_parts() {
  constexpr int kPartsPerThread = 4;
  const int n = threads();
  return n <= 1 ? 1 : std::min(kMaxThreads, kPartsPerThread * n);
}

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

namespace {

// A loop's range is cut into kPiecesPerPart pieces for each taking part, and each thread takes
// the next piece as it gets free: a thread slowed by the others' traffic or by the system takes
// fewer, and the caller waits less at the end. The pieces depend only on the length, the grain
// and the part count.
constexpr int kPiecesPerPart = 4;

// A range cut into pieces, each handed to the body of for_parts_fn.
struct Parts {
  int64_t count, grain;
  int pieces;
  PartsFn fn;
  const void *ctx;
  mutable std::atomic<int> next;
};

void run_part(const void *c, int, int) {
  const Parts &p = *static_cast<const Parts *>(c);
  for (int i; (i = p.next.fetch_add(1, std::memory_order_relaxed)) < p.pieces;) {
    int64_t b, e;
    part_of(p.count, p.grain, p.pieces, i, &b, &e);
    if (b < e) p.fn(p.ctx, b, e);
  }
}

}  // namespace

void for_parts_fn(int64_t count, int64_t grain, int64_t min_part, PartsFn fn, const void *ctx) {
  if (count <= 0) return;
  const int64_t most = std::max<int64_t>(1, count / std::max<int64_t>(min_part, grain));
  const int parts = int(std::min<int64_t>(threads(), most));
  if (parts <= 1) {
    fn(ctx, 0, count);
    return;
  }
  const int64_t units = (count + grain - 1) / grain;
  const int pieces = int(std::min<int64_t>(int64_t(parts) * kPiecesPerPart, units));
  const Parts p{count, grain, pieces, fn, ctx, {0}};
  pool().run(parts, run_part, &p);
}

void run_parts_fn(int max_parts, TaskFn fn, const void *ctx) {
  pool().run(std::max(1, std::min(threads(), max_parts)), fn, ctx);
}

namespace {

// Bytes below which a move or a fill runs on one thread, the grain of its parts, and the least
// bytes a part of it takes: the threads would share a short copy for less than it costs to wake
// them.
constexpr int64_t kSharedBytesMin = int64_t(1) << 20;
constexpr int64_t kByteGrain = 4096;
constexpr int64_t kMinBytePart = int64_t(1) << 18;
// The longest distance of an overlapping move whose parts have their edges saved, and the most
// parts such a move is cut into: 32 KiB of edges on the caller's stack.
constexpr int64_t kSavedDistanceMax = 512;
constexpr int64_t kSavedPartsMax = 64;

// dst[0 .. bytes) = src[0 .. bytes) for ranges that do not overlap, in parts.
void copy_apart(char *dst, const char *src, int64_t bytes) {
  for_parts(bytes, kByteGrain, kMinBytePart, [&](int64_t b, int64_t e) {
    std::memcpy(dst + b, src + b, size_t(e - b));
  });
}

// An overlapping move by a distance d in parts of [0, bytes), each at least 2 d long. Every
// part first moves what lies at least d inside its own range, which no other part reads or
// writes, and then its edge of d bytes. Down (dst < src) a part's last d bytes come from the
// first d bytes the next part overwrites, up (dst > src) its first d bytes from the last d the
// part before overwrites: those are saved before any part writes.
void move_saved(char *dst, const char *src, int64_t bytes, int64_t d, int parts) {
  const bool down = dst < src;
  char saved[kSavedPartsMax][kSavedDistanceMax];
  for (int t = 0; t < parts; t++) {
    int64_t b, e;
    part_of(bytes, 1, parts, t, &b, &e);
    if (down && t + 1 < parts) std::memcpy(saved[t], src + e - d, size_t(d));
    if (!down && t > 0) std::memcpy(saved[t], src + b, size_t(d));
  }
  for_each_part(bytes, parts, [&](int t, int64_t b, int64_t e) {
    if (down) {
      std::memmove(dst + b, src + b, size_t(e - b - d));
      std::memcpy(dst + e - d, t + 1 < parts ? saved[t] : src + e - d, size_t(d));
    } else {
      std::memmove(dst + b + d, src + b + d, size_t(e - b - d));
      std::memcpy(dst + b, t > 0 ? saved[t] : src + b, size_t(d));
    }
  });
}

}  // namespace

void move_bytes(void *dst_v, const void *src_v, int64_t bytes) {
  char *dst = static_cast<char *>(dst_v);
  const char *src = static_cast<const char *>(src_v);
  if (bytes <= 0 || dst == src) return;
  const int64_t d = dst < src ? src - dst : dst - src;
  if (threads() > 1 && bytes >= kSharedBytesMin) {
    if (d >= bytes) {
      copy_apart(dst, src, bytes);
      return;
    }
    if (bytes <= 16 * d) {
      // Rounds of at most d bytes, each apart from its source, taken from the end the move runs
      // away from: a round reads only bytes no round before it wrote.
      for (int64_t r = 0; r < bytes; r += d) {
        const int64_t len = std::min(d, bytes - r), at = dst < src ? r : bytes - r - len;
        copy_apart(dst + at, src + at, len);
      }
      return;
    }
    if (d <= kSavedDistanceMax) {
      const int64_t most = bytes / std::max(kMinBytePart, 2 * d);
      const int parts = int(std::min<int64_t>({int64_t(shared_parts()), kSavedPartsMax, most}));
      if (parts > 1) {
        move_saved(dst, src, bytes, d, parts);
        return;
      }
    }
  }
  std::memmove(dst, src, size_t(bytes));
}

void zero_bytes(void *d_v, int64_t bytes) {
  char *d = static_cast<char *>(d_v);
  if (bytes <= 0) return;
  if (threads() <= 1 || bytes < kSharedBytesMin) {
    std::memset(d, 0, size_t(bytes));
    return;
  }
  for_parts(bytes, kByteGrain, kMinBytePart,
            [&](int64_t b, int64_t e) { std::memset(d + b, 0, size_t(e - b)); });
}

}  // namespace par
