// app/schedule.h: the AGM schedule of both programs, written once over the store of a program.
//
// A Store holds the numbers of a run and what differs between the programs in keeping them:
//   Digit                           the digit type of its numbers
//   Digit *a, *b, *diff             the three numbers the schedule works on
//   park(Slot, Digit *&x)           x's value waits in the slot; x's array is free afterwards
//   unpark(Slot, Digit *&x)         x holds the slot's value again; the slot is empty afterwards
//   const Digit *parked(Slot)       the slot's value, to be read before the next operation
//   transforms()                    the transform back-end of one operation (mp/products.h),
//                                   which reports its products' stores to the run's watch
//   exact_transforms()              the same on the exact route (mp/exact_product.h)
//   save(const Digit *x)            a copy of x, taken before an operation of a checked run
//   restore(Digit *x), drop_saved() x holds the copy again; the copy goes
//   leave()                         the end of the calculation: what only the iteration needed
//                                   goes (the swap program's two files)
// In memory a slot is an array of its own, and park and unpark trade pointers; with swap files
// a slot is a file. At most three numbers are in use at once, which is what the swap program
// keeps in memory; the memory program's sixth number is the square roots' third.
//
// In a checked run every operation that overwrites an input saves it first; when one of the
// operation's products fails its check, the operation runs again from its inputs on the exact
// route (operation()).
//
// The checks of the run go with the schedule: the round-off guard after the start values and
// after each step, the growth of the precision and the count of the steps (app/checks.h).
#pragma once

#include <cstdint>

#include "app/checkpoint.h"
#include "app/checks.h"
#include "app/console.h"
#include "app/hooks.h"
#include "app/plan.h"
#include "mp/elementary.h"
#include "mp/newton.h"
#include "mp/products.h"
#include "mp/text.h"

namespace app {

// The two slots of the schedule: the running sum, and half the sum of the pair while the
// product and the root of a step run (in the final combination, the square it subtracts).
enum class Slot { sum, half };

// An operation of the arithmetic that cannot fail on the schedule's numbers (a root of a
// positive number, the reciprocal of a non-zero one) did fail: the numbers are not what the
// schedule made them, a product that did not round safely being the first cause to report.
inline void check_operation(int status, const char *what, const ProductWatch &watch, int nfft) {
  if (status == 0) return;
  check_roundoff(watch.largest(), nfft);
  fail(std::string("internal check failed: ") + what + "; no digits are written");
}

// Runs op(t), an operation of the schedule on a back-end t of the store, and returns what it
// returns. In a checked run, `overwritten` (the input that op overwrites, or nullptr) is saved
// first, and an operation whose product failed its check (ProductCheckFailed) runs again from
// its inputs on the exact route; a product that fails there too stops the run.
template <class Store, class Op>
int operation(Store &s, const ProductWatch &watch, typename Store::Digit *overwritten, Op op) {
  if (!watch.checking()) {
    auto t = s.transforms();
    return op(t);
  }
  if (overwritten) s.save(overwritten);
  int status;
  try {
    auto t = s.transforms();
    status = op(t);
  } catch (const ProductCheckFailed &) {
    if (overwritten) s.restore(overwritten);
    auto t = s.exact_transforms();
    status = op(t);
    if (watch.exact_failures() != 0)
      fail("internal check failed: a product formed again exactly did not pass its check; no "
           "digits are written");
  }
  if (overwritten) s.drop_saved();
  return status;
}

// Starting values: a = 1 + 3 s + (sqrt(1 + 3 s) - 0.625), b = 2 sqrt(1 + 3 s) and
// sum = sqrt(1 + 3 s) - 0.625 - s with s = 1/sqrt(8), while s waits in the sum's slot.
template <class Store>
void start_values(Store &s, const RunPlan &plan, const ProductWatch &watch) {
  const int n = plan.n, radix = plan.radix.radix, nfft = plan.nfft, lr = plan.radix.log10_radix;
  check_operation(operation(s, watch, nullptr,
                            [&](auto &t) {
                              return mp_invisqrt(t, n, radix, 8, s.diff, s.a, s.b, nfft);
                            }),
                  "1/sqrt(8)", watch, nfft);
  mp_times_int(n, radix, s.diff, 3, s.a);
  s.park(Slot::sum, s.diff);
  mp_from_text(n, lr, "1", s.b);
  mp_plus(n, radix, s.a, s.b, s.a);
  check_operation(
      operation(s, watch, nullptr,
                [&](auto &t) { return mp_sqrt(t, n, radix, s.a, s.b, s.diff, nfft); }),
      "sqrt(1 + 3 s)", watch, nfft);
  mp_from_text(n, lr, "0.625", s.a);
  mp_minus(n, radix, s.b, s.a, s.a);
  s.unpark(Slot::sum, s.diff);
  mp_minus(n, radix, s.a, s.diff, s.a);  // sum = sqrt(1 + 3 s) - 0.625 - s
  s.park(Slot::sum, s.a);
  mp_times_int(n, radix, s.diff, 3, s.a);
  mp_from_text(n, lr, "0.375", s.diff);
  mp_plus(n, radix, s.a, s.diff, s.a);
  mp_plus(n, radix, s.a, s.b, s.a);  // a = 3 s + 0.375 + sqrt(1 + 3 s)
  mp_plus(n, radix, s.b, s.b, s.b);
}

// One AGM step. The mean of the pair becomes a, its geometric mean b (kept doubled), and the
// running sum takes off their half difference, whose precision in radix digits is returned (n
// for an exact zero).
template <class Store>
int agm_step(Store &s, const RunPlan &plan, const ProductWatch &watch) {
  const int n = plan.n, radix = plan.radix.radix, nfft = plan.nfft;
  mp_plus(n, radix, s.a, s.b, s.diff);
  mp_halve(n, radix, s.diff, s.diff);  // (a + b)/2
  s.park(Slot::half, s.diff);
  operation(s, watch, s.a, [&](auto &t) {
    mp_product(t, n, radix, s.a, s.b, s.a, s.diff, nfft);
    return 0;
  });
  if (!run_hooks().skip_root())
    check_operation(
        operation(s, watch, nullptr,
                  [&](auto &t) { return mp_sqrt(t, n, radix, s.a, s.b, s.diff, nfft); }),
        "the root of an AGM step", watch, nfft);
  s.unpark(Slot::half, s.diff);
  mp_minus(n, radix, s.diff, s.b, s.diff);  // each step halves the distance of the pair
  mp_plus(n, radix, s.b, s.b, s.b);
  s.unpark(Slot::sum, s.a);
  mp_minus(n, radix, s.a, s.diff, s.a);
  s.park(Slot::sum, s.a);
  mp_plus(n, radix, s.diff, s.b, s.a);
  return mp_sign(s.diff) != 0 ? -mp_exponent(s.diff) : n;
}

// pi = (s^2 - e - e/2) / (sum s - e) / pow2 with e = (diff/2)^2 and s = a + b. Leaves pi in a.
template <class Store>
void final_combination(Store &s, const RunPlan &plan, int pow2, const ProductWatch &watch) {
  const int n = plan.n, radix = plan.radix.radix, nfft = plan.nfft;
  mp_halve(n, radix, s.diff, s.diff);
  operation(s, watch, s.diff, [&](auto &t) {
    mp_square_half(t, n, radix, s.diff, s.diff, nfft);  // e
    return 0;
  });
  s.park(Slot::half, s.diff);
  mp_plus(n, radix, s.a, s.b, s.a);  // s
  s.unpark(Slot::sum, s.diff);
  operation(s, watch, s.diff, [&](auto &t) {
    mp_product(t, n, radix, s.diff, s.a, s.diff, s.b, nfft);  // sum s
    return 0;
  });
  operation(s, watch, s.a, [&](auto &t) {
    mp_square(t, n, radix, s.a, s.a, s.b, nfft);  // s^2
    return 0;
  });
  s.unpark(Slot::half, s.b);
  mp_minus(n, radix, s.diff, s.b, s.diff);  // sum s - e
  mp_minus(n, radix, s.a, s.b, s.a);
  mp_halve(n, radix, s.b, s.b);
  mp_minus(n, radix, s.a, s.b, s.a);  // s^2 - e - e/2
  s.park(Slot::half, s.a);
  check_operation(
      operation(s, watch, nullptr,
                [&](auto &t) { return mp_inv(t, n, radix, s.diff, s.b, s.a, nfft); }),
      "the reciprocal of sum s - e", watch, nfft);
  s.unpark(Slot::half, s.a);
  operation(s, watch, s.a, [&](auto &t) {
    mp_product(t, n, radix, s.a, s.b, s.a, s.diff, nfft);
    return 0;
  });
  mp_over_int(n, radix, s.a, pow2, s.a);
}

// The calculation: the start values (or the state of a checkpoint), the iteration with its
// precision lines, checks and checkpoints, and the final combination. Leaves pi in s.a. A
// checkpoint holds a, b and the sum after a step, and diff too once the iteration has ended.
template <class Store>
void calculate(Store &s, const RunPlan &plan, RunCheckpoints &checkpoints, ProductWatch &watch) {
  const int n = plan.n, nfft = plan.nfft, lr = plan.radix.log10_radix;
  const bool resumed = checkpoints.resume([&](CheckpointReader &c, bool done) {
    if (!(c.read(s.a) && c.read(s.b) && c.read(s.diff))) return false;
    s.park(Slot::sum, s.diff);
    return !done || c.read(s.diff);
  });
  AgmPlace at;
  if (resumed) {
    at = checkpoints.go_on(watch);
  } else {
    start_values(s, plan, watch);
    check_roundoff(watch.largest(), nfft);
    to_both("AGM iteration\n");
  }

  // Each step halves the distance of the pair quadratically: the precision in digits of diff
  // doubles, and the loop ends once four times it passes the length.
  while (!at.done) {
    at.step++;
    const int prc = agm_step(s, plan, watch);
    check_roundoff(watch.largest(), nfft);
    at.done = end_agm_step(at.step, n, lr, plan.step_bound, prc, &at.previous);
    at.pow2 *= 2;  // 4 * 2^step: past the step bound the run has failed, so pow2 <= 2^30
    checkpoints.after_step(at, watch, prc, [&](CheckpointWriter &c) {
      c.add(s.a);
      run_hooks().writing_checkpoint(checkpoints.written() + 1);
      c.add(s.b);
      c.add(s.parked(Slot::sum));
      if (at.done) c.add(s.diff);
    });
    run_hooks().after_step(at.step);
  }
  final_combination(s, plan, at.pow2, watch);
  check_roundoff(watch.largest(), nfft);
  s.leave();
}

}  // namespace app
