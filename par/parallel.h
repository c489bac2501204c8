// par/parallel.h: the computing threads of a run, shared by the transforms, the products and the
// long-number arithmetic of both programs.
//
// A run sets the count once, before its first computation (set_threads); with one thread no
// thread is started and every loop below runs on the caller, as a plain loop would. With more,
// the caller and threads() - 1 workers share each loop: its parts are tasks that whichever thread
// gets there first takes, one at a time, so that a thread the system has not given a processor
// holds back only the task it has taken. Idle threads spin briefly, then block.
//
// The loops split their index ranges into contiguous parts that depend only on the length, the
// grain and the thread count, and every caller here splits only work whose elements are
// independent, so which thread does which part never changes a result. A loop started from
// inside a loop runs on the thread that started it.
//
// Exceptions. A part (a piece, a task) may throw: every loop below carries the exception of the
// lowest-numbered part that threw to its caller, rethrown on the caller's thread once every part
// that started has finished. Parts numbered above a failed one may be left out, those below it
// all run, so the caller sees the failure that a plain loop in part order would meet first
// whatever the thread count. Parts that should stop in the middle when another fails keep a
// flag of their own.
#pragma once

#include <cstdint>

namespace par {

// The most threads a run may have.
constexpr int kMaxThreads = 1024;

// The thread count of the run from now on: 1 <= n <= kMaxThreads. Not to be called while a
// loop runs. When a thread cannot be started, throws std::system_error with the count back at
// one. set_threads_at_most keeps the threads that could be started instead (at least one: the
// caller). Each worker has a stack of 2 MiB.
void set_threads(int n);
void set_threads_at_most(int n);
int threads();

// The parts a loop over independent ranges (digits whose carries are found first, positions
// whose carries are merged afterwards) may be cut into: four for each thread, so that a thread
// held up does not hold the loop, and one on one thread. At most kMaxThreads.
int shared_parts();

// The processors this process may run on (its affinity mask), at least 1.
int available_processors();

// Part t of parts of the range [0, count), in multiples of grain but for the last part:
// [*begin, *end), possibly empty.
void part_of(int64_t count, int64_t grain, int parts, int t, int64_t *begin, int64_t *end);

// body(begin, end) over pieces of [0, count) in multiples of grain (the last piece takes the
// rest), on as many threads as give each at least min_part indices: fewer threads take part
// when the range is short. The pieces, a few for each taking thread, depend only on the length,
// the grain and that count; each thread takes the next piece as it gets free. Returns when
// every piece is done.
template <class Body>
void for_parts(int64_t count, int64_t grain, int64_t min_part, const Body &body);

// task(t, parts) for t = 0 .. parts - 1, parts = min(threads(), max_parts), shared among the
// threads: each t runs once, on whichever thread takes it, and the tasks may run in any order or
// one after another on one thread, so no task may wait for another.
template <class Task>
void run_parts(int max_parts, const Task &task);

// body(t, begin, end) for each of exactly parts parts t of [0, count) (part_of, grain 1), the
// parts shared among the threads: for loops whose parts were fixed beforehand, as when each part
// needs what was found for it first.
template <class Body>
void for_each_part(int64_t count, int parts, const Body &body);

// memmove(dst, src, bytes) (the ranges may overlap), shared among the threads when long; the
// bytes are those of memmove. Ranges apart by at least their length are cut into parts;
// overlapping ones are moved in rounds of their distance when there are few such rounds, or in
// parts whose first or last distance is saved beforehand when the distance is short, and by
// memmove otherwise.
void move_bytes(void *dst, const void *src, int64_t bytes);
// memset(d, 0, bytes), shared among the threads when long.
void zero_bytes(void *d, int64_t bytes);

// What the templates above call: plain functions with a context, so that code compiled for
// another instruction set instantiates nothing of the library's.
typedef void (*PartsFn)(const void *ctx, int64_t begin, int64_t end);
typedef void (*TaskFn)(const void *ctx, int t, int parts);
void for_parts_fn(int64_t count, int64_t grain, int64_t min_part, PartsFn fn, const void *ctx);
void run_parts_fn(int max_parts, TaskFn fn, const void *ctx);

template <class Body>
void for_parts(int64_t count, int64_t grain, int64_t min_part, const Body &body) {
  for_parts_fn(
      count, grain, min_part,
      [](const void *c, int64_t b, int64_t e) { (*static_cast<const Body *>(c))(b, e); }, &body);
}

template <class Body>
void for_each_part(int64_t count, int parts, const Body &body) {
  for_parts(parts, 1, 1, [&](int64_t tb, int64_t te) {
    for (int64_t t = tb; t < te; t++) {
      int64_t b, e;
      part_of(count, 1, parts, int(t), &b, &e);
      body(int(t), b, e);
    }
  });
}

template <class Task>
void run_parts(int max_parts, const Task &task) {
  run_parts_fn(
      max_parts, [](const void *c, int t, int parts) { (*static_cast<const Task *>(c))(t, parts); },
      &task);
}

}  // namespace par
