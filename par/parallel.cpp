// par/parallel.cpp: a fixed pool of worker threads that take the tasks of the next loop.
//
// A loop is published as a job: the caller stores the task function, then the claim word (the
// job's number, its task count and the next task to take). Every thread, the caller included,
// takes tasks one at a time by incrementing the claim word, runs them, and counts them done;
// the caller returns once all are done. Which thread runs which task is left to whoever gets
// there first, so a thread that the system has not given a processor holds back only the task
// it has taken, never the loop's start or the tasks it has not reached.
//
// Waits spin briefly (the loops of a product follow each other within microseconds) and then
// block, so that an idle thread does not take a processor from a thread that has work, its own
// program's or another's. A worker that held up the end of a loop by far (it lost its processor
// while it ran a task) sits out the loops of a while, doubling at each repeat, so that a
// processor shared with another busy program costs a few such waits instead of one per loop.
//
// A task that throws is caught where it ran; the job keeps the exception of the lowest-numbered
// task that failed, and tasks numbered above it that no thread has started yet are left out.
// The caller rethrows it once every task it did not leave out has finished, so no task of the
// job still runs on the caller's data when the exception leaves.
#include "par/parallel.h"
#include "tuning/tuning.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <csignal>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <pthread.h>
#if defined(__linux__)
#include <sched.h>
#endif

namespace par {
namespace {

using Clock = std::chrono::steady_clock;

// A task may be AVX code that returns with the upper halves of the vector registers in use
// (fft/fft_simd.h: leave_avx); the next task a worker runs may be built for the base instruction
// set, which would then run several times slower. vzeroupper, where the processor has AVX.
inline void leave_vector_code() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  static const bool avx = __builtin_cpu_supports("avx");
  if (avx) asm volatile("vzeroupper");
#endif
}

// The worker's stack, the spins and blocks of the waits, and the bench of a thread that held a
// loop up (tuning/tuning.h).
using tuning::kBenchFirst;
using tuning::kBenchMost;
using tuning::kCallerSpin;
using tuning::kStallMin;
using tuning::kStallTasks;
using tuning::kWorkerSpin;
using tuning::kWorkerStack;
using tuning::kWorkerYield;

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Spins until done() or until the time is up; returns done().
template <class Done>
bool spin_until(Done done, std::chrono::microseconds limit) {
  const auto start = Clock::now();
  for (int i = 1;; i++) {
    if (done()) return true;
    relax();
    if (i % 64 == 0 && Clock::now() - start > limit) return done();
  }
}

// As spin_until, giving up the processor between looks.
template <class Done>
bool yield_until(Done done, std::chrono::microseconds limit) {
  const auto start = Clock::now();
  for (;;) {
    if (done()) return true;
    std::this_thread::yield();
    if (Clock::now() - start > limit) return done();
  }
}

// The claim word: job number (32 bits), task count (16) and next task (16). Every thread takes
// at most two tasks past the count of a job (one when it finds the job empty, one more when it
// read the job's number before the job was published), so next never overflows into the count:
// tasks + 2 threads < 2^16.
constexpr int kMaxTasks = 4 * kMaxThreads;
static_assert(kMaxTasks + 2 * kMaxThreads < (1 << 16), "the next task fits 16 bits");
inline uint64_t claim_word(uint32_t job, int tasks) { return uint64_t(job) << 32 | uint64_t(tasks) << 16; }
inline uint32_t job_of(uint64_t c) { return uint32_t(c >> 32); }

class Pool {
 public:
  ~Pool() { stop(); }

  // The workers start with every signal blocked, so that the run's handlers keep running on
  // the thread that installed them, and with stacks of kWorkerStack bytes. With all_or_none a
  // thread that cannot be started leaves none and throws; otherwise the pool keeps those that
  // could be started.
  void resize(int n, bool all_or_none) {
    stop();
    quit_ = false;
    if (n <= 1) return;
    seats_.reset(new Seat[size_t(n)]);
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    start_job_ = job_of(claim_.load());  // the loops before are done
    pthread_attr_t attr;
    int err = pthread_attr_init(&attr);
    if (err == 0) err = pthread_attr_setstacksize(&attr, kWorkerStack);
    for (int t = 1; t < n && err == 0; t++) {
      pthread_t id;
      starting_ = t;
      err = pthread_create(&id, &attr, &Pool::start_worker, this);
      if (err == 0) {
        // The worker has taken its number once it has counted itself started.
        while (started_.load() != t) relax();
        workers_.push_back(id);
      }
    }
    pthread_attr_destroy(&attr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    count_ = 1 + int(workers_.size());
    if (err != 0 && (all_or_none || workers_.empty())) {
      stop();
      if (all_or_none) throw std::system_error(err, std::generic_category());
    }
  }

  int count() const { return count_; }

  // fn(ctx, t, tasks) for t = 0 .. tasks - 1, shared with the workers, of which up to `wake` are
  // woken from their sleep for it.
  void run(int tasks, int wake, TaskFn fn, const void *ctx) {
    if (tasks <= 1 || in_loop_ || count_ <= 1) {
      for (int t = 0; t < tasks; t++) fn(ctx, t, tasks);
      return;
    }
    fn_ = fn;
    ctx_ = ctx;
    tasks_ = tasks;
    failed_at_.store(kNoFailure, std::memory_order_relaxed);
    finished_.store(0, std::memory_order_relaxed);
    claims_over_.store(kNotOver, std::memory_order_relaxed);
    uint32_t job = job_of(claim_.load(std::memory_order_relaxed)) + 1;
    claim_.store(claim_word(job, tasks), std::memory_order_seq_cst);
    // One sleeping worker is woken; each one woken wakes the next while the job has tasks left
    // and wakes to spare, so that the caller pays for one wake and a short loop for few.
    wakes_left_.store(wake - 1);
    if (wake > 0 && sleeping_.load() > 0) {
      { std::lock_guard<std::mutex> lock(mutex_); }
      wake_.notify_one();
    }

    // The caller's own tasks, timed: the longest is the measure of a task of this loop.
    in_loop_ = true;
    Clock::duration longest{};
    for (int t; (t = take(&job)) >= 0;) {
      const auto start = Clock::now();
      run_task(t);
      longest = std::max(longest, Clock::now() - start);
      finish_task(0);
    }
    in_loop_ = false;
    const auto over = Clock::now();
    stall_after_ = std::max<Clock::duration>(kStallMin, kStallTasks * longest);
    claims_over_.store(over.time_since_epoch().count(), std::memory_order_release);
    if (!spin_until([this] { return finished_.load() == tasks_; }, kCallerSpin)) {
      caller_sleeping_.store(true);
      std::unique_lock<std::mutex> lock(mutex_);
      done_.wait(lock, [this] { return finished_.load() == tasks_; });
      caller_sleeping_.store(false);
    }
    if (failed_at_.load(std::memory_order_relaxed) != kNoFailure) {
      std::exception_ptr failure;
      {
        const std::lock_guard<std::mutex> hold(failure_mutex_);
        failure.swap(failure_);
      }
      std::rethrow_exception(failure);
    }
  }

 private:
  // What one thread keeps of its own: when it may take tasks again, and how long its next bench
  // lasts. Written only by its thread.
  struct alignas(64) Seat {
    Clock::time_point benched_until{};
    Clock::duration bench{};
    Clock::time_point clean_since{};
  };

  // The next task of the job in the claim word, or -1 when it has none left. *job is the job the
  // caller of take thinks is published; a worker that finds a later one there takes that one's
  // task (its task index is gone from the word) and goes on with that job.
  int take(uint32_t *job) {
    const uint64_t c = claim_.fetch_add(1, std::memory_order_acq_rel);
    *job = job_of(c);
    const int tasks = int((c >> 16) & 0xffff), next = int(c & 0xffff);
    return next < tasks ? next : -1;
  }

  // Runs task t of the published job unless a task numbered below it has failed; catches what
  // it throws and keeps it if no task numbered below it has failed meanwhile.
  void run_task(int t) {
    if (t > failed_at_.load(std::memory_order_relaxed)) return;
    try {
      fn_(ctx_, t, tasks_);
    } catch (...) {
      const std::lock_guard<std::mutex> hold(failure_mutex_);
      if (t < failed_at_.load(std::memory_order_relaxed)) {
        failed_at_.store(t, std::memory_order_relaxed);
        failure_ = std::current_exception();
      }
    }
  }

  // Counts a task done; the thread that finishes the last one wakes a sleeping caller. Before a
  // worker counts its task, it judges whether it came long after the caller had run out of
  // tasks: once the last task is counted the caller may publish the next job.
  void finish_task(int self) {
    const int tasks = tasks_;
    bool late = false;
    if (self > 0) {
      const int64_t over = claims_over_.load(std::memory_order_acquire);
      late = over != kNotOver &&
             Clock::now() - Clock::time_point(Clock::duration(over)) > stall_after_;
    }
    if (finished_.fetch_add(1) + 1 != tasks) return;
    if (self > 0) judge(seats_[size_t(self)], late);
    if (caller_sleeping_.load()) {
      { std::lock_guard<std::mutex> lock(mutex_); }
      done_.notify_one();
    }
  }

  // A worker that held up the end of a loop takes a bench, longer at each repeat; one that ran
  // as long as its last bench without doing so halves the next.
  static void judge(Seat &s, bool late) {
    const auto now = Clock::now();
    if (late) {
      s.bench = std::min<Clock::duration>(kBenchMost,
                                          std::max<Clock::duration>(kBenchFirst, 2 * s.bench));
      s.benched_until = now + s.bench;
      s.clean_since = s.benched_until;
    } else if (s.bench.count() > 0 && now - s.clean_since > s.bench) {
      s.bench /= 2;
      s.clean_since = now;
    }
  }

  void work(int self, uint32_t seen) {
    Seat &seat = seats_[size_t(self)];
    for (;;) {
      if (Clock::now() < seat.benched_until) {
        std::unique_lock<std::mutex> lock(mutex_);
        benched_.wait_until(lock, seat.benched_until, [&] { return quit_; });
        if (quit_) return;
        seen = job_of(claim_.load());  // the loops of the bench went by
        continue;
      }
      const auto published = [&] { return job_of(claim_.load()) != seen; };
      if (!spin_until(published, kWorkerSpin) && !yield_until(published, kWorkerYield)) {
        sleeping_.fetch_add(1);
        bool quit;
        {
          std::unique_lock<std::mutex> lock(mutex_);
          wake_.wait(lock, [&] { return quit_ || published(); });
          quit = quit_;
        }
        sleeping_.fetch_sub(1);
        if (quit) return;
        pass_wake_on();
      }
      in_loop_ = true;
      for (int t; (t = take(&seen)) >= 0;) {
        run_task(t);
        leave_vector_code();
        finish_task(self);
      }
      in_loop_ = false;
    }
  }

  static void *start_worker(void *pool) {
    Pool *p = static_cast<Pool *>(pool);
    const int self = p->starting_;
    p->started_.store(self);
    p->work(self, p->start_job_);
    return nullptr;
  }

  // A worker woken for a job wakes the next sleeping one while the job has wakes to spare and
  // at least two tasks no thread has taken.
  void pass_wake_on() {
    const uint64_t c = claim_.load();
    const int tasks = int((c >> 16) & 0xffff), next = int(c & 0xffff);
    if (next + 1 < tasks && sleeping_.load() > 0 && wakes_left_.fetch_sub(1) > 0) {
      { std::lock_guard<std::mutex> lock(mutex_); }
      wake_.notify_one();
    }
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    benched_.notify_all();
    for (pthread_t w : workers_) pthread_join(w, nullptr);
    workers_.clear();
    started_.store(0);
    count_ = 1;
  }

  int count_ = 1;
  std::vector<pthread_t> workers_;
  // The worker being started and the count started so far (resize), and the job they start at.
  int starting_ = 0;
  std::atomic<int> started_{0};
  uint32_t start_job_ = 0;
  std::unique_ptr<Seat[]> seats_;
  std::mutex mutex_;
  std::condition_variable wake_, done_, benched_;
  // Sequentially consistent where no order is named: the sleep protocols rest on the order of a
  // store to one and a load of the other.
  std::atomic<uint64_t> claim_{0};
  std::atomic<int> finished_{0}, sleeping_{0}, wakes_left_{0};
  std::atomic<bool> caller_sleeping_{false};
  // When the caller ran out of tasks (steady clock ticks), kNotOver until then.
  static constexpr int64_t kNotOver = INT64_MAX;
  std::atomic<int64_t> claims_over_{kNotOver};
  // Written by the caller before it publishes a job, read by the threads that take one of its
  // tasks: the job cannot end, and the caller cannot write them again, before those are done.
  TaskFn fn_ = nullptr;
  const void *ctx_ = nullptr;
  int tasks_ = 0;
  Clock::duration stall_after_{};
  // The lowest-numbered task of the job that failed (kNoFailure for none) and its exception:
  // written under failure_mutex_ by the thread that ran it, read by the caller after the last
  // task was counted done.
  static constexpr int kNoFailure = std::numeric_limits<int>::max();
  std::atomic<int> failed_at_{kNoFailure};
  std::mutex failure_mutex_;
  std::exception_ptr failure_;
  bool quit_ = false;
  static thread_local bool in_loop_;
};

thread_local bool Pool::in_loop_ = false;

Pool &pool() {
  static Pool p;
  return p;
}

}  // namespace

void set_threads(int n) { pool().resize(std::max(1, std::min(n, kMaxThreads)), true); }

void set_threads_at_most(int n) { pool().resize(std::max(1, std::min(n, kMaxThreads)), false); }

int threads() { return pool().count(); }

int shared_parts() {
  constexpr int kPartsPerThread = tuning::kPartsPerThread;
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

// A loop's range is cut into kPiecesPerPart pieces for each taking part (tuning/tuning.h), and
// each thread takes the next piece as it gets free. The pieces depend only on the length, the
// grain and the part count.
using tuning::kPiecesPerPart;
static_assert(kPiecesPerPart * kMaxThreads <= kMaxTasks, "every piece is a task");

// A range cut into pieces, each a task of the pool.
struct Parts {
  int64_t count, grain;
  int pieces;
  PartsFn fn;
  const void *ctx;
};

void run_piece(const void *c, int i, int) {
  const Parts &p = *static_cast<const Parts *>(c);
  int64_t b, e;
  part_of(p.count, p.grain, p.pieces, i, &b, &e);
  if (b < e) p.fn(p.ctx, b, e);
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
  const Parts p{count, grain, pieces, fn, ctx};
  pool().run(pieces, parts - 1, run_piece, &p);
}

void run_parts_fn(int max_parts, TaskFn fn, const void *ctx) {
  const int parts = std::max(1, std::min(threads(), max_parts));
  pool().run(parts, parts - 1, fn, ctx);
}

namespace {

// The sharing of moves and fills, and the edges of an overlapping move (tuning/tuning.h).
using tuning::kByteGrain;
using tuning::kMinBytePart;
using tuning::kSavedDistanceMax;
using tuning::kSavedPartsMax;
using tuning::kSharedBytesMin;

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
