// app/plan.h: the plan of a run, computed once and used by everything that depends on it: the
// schedule, the checks, the progress line, the checkpoints and the checks of memory and disk.
//
// A plan is made before the radix test with the largest radix that test may choose (so that
// the checks of memory and disk come before anything large is allocated or computed), and made
// again with the radix the test chose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/arrays.h"
#include "app/command_line.h"
#include "mp/roundoff.h"

namespace app {

// What a program is, for its plans.
struct ProgramTraits {
  ProgramInfo info;
  int32_t id;                  // kProgramMemory or kProgramSwap (app/checkpoint.h)
  RadixPolicy radix_policy;    // mp/roundoff.h
  // The arrays of a run at FFT length nfft, in the order they are allocated.
  std::vector<ArrayShape> (*arrays)(int nfft);
  // The swap files at their peak and between the steps (0 for none).
  long long (*swap_peak)(int nfft);
  long long (*swap_between_steps)(int nfft);
  // A program that needs less memory, named when a run of this one does not fit (or nullptr).
  const ProgramTraits *smaller;
  // The memory of its buffers for each thread beside its arrays, and for each byte of swap
  // files at their peak (the swap files' checksums).
  long long bytes_per_thread;
  double bytes_per_swap_byte;
};

// Digits of a result of n radix digits that "pi.dat" receives (the leading digit included).
// The products and Newton steps deliver about n - 2 correct digits, and the running values of
// the mean iteration grow by a factor of two per step: once they pass the radix, the errors of
// their last digits reach the running correction term multiplied by the radix. The digits that
// such errors may reach are not written, so that every written digit is right.
int result_digits(int n, int log10_radix);

// The radix digits the running values of such a run gain before the point.
int result_growth(int n, int log10_radix);

// The decimals after the point of such a result: log10_radix (result_digits - 1).
long long result_decimals(int n, int log10_radix);

// The AGM steps a run of n digits of radix 10^log10_radix is expected to take: the precision
// line doubles from about 44 (4 log10_radix times the radix digits that agree) until it passes
// log10_radix n.
int agm_steps_expected(int n, int log10_radix);

// The most AGM steps such a run may take: a sound run takes about log2(log10_radix n) - 3
// steps; the bound leaves a few more, but is at most kMaxCheckpointSteps (app/checkpoint.h),
// which keeps 4 * 2^steps an int32. Every run up to kMaxLength ends within it: the precision
// line of step k is about 43.6 2^(k - 1) decimals at every length (the runs print it), 5.9e9
// at step 28, and the longest run, 2^30 digits of radix at most 10^5, has 5.4e9 decimals.
int agm_step_bound(int n, int log10_radix);

struct RunPlan {
  const ProgramTraits *program = nullptr;
  int nfft = 0, n = 0;          // FFT length, digits per number (nfft + 2)
  RadixChoice radix;            // the radix chosen, or the most the radix test may choose
  bool radix_measured = false;  // radix is the test's choice
  // Every product is checked (a --digits run): the radix follows the typical square, and an
  // operation whose product fails its check runs again on the exact route.
  bool checked = false;
  long long asked = 0;          // decimals asked for with --digits, 0 for a length
  int written_digits = 0;       // radix digits of the result that pi.dat receives
  long long error_decimal = 0;  // the decimal of digit n - 2 - growth, whose units bound the error
  long long computed = 0;       // the decimals those give
  long long decimals = 0;       // the decimals pi.dat receives
  int steps_expected = 0, step_bound = 0;
  int threads = 1;
  bool checkpoints = true;
  std::vector<ArrayShape> arrays;  // what the run allocates, in order
  long long memory = 0;           // the arrays and the program itself
  long long checkpoint_bytes = 0;       // a checkpoint during the iteration (3 numbers)
  long long last_checkpoint_bytes = 0;  // the one after the last step (4 numbers)
  long long result_bytes = 0;           // pi.dat
  size_t text_bytes = 0;                // the text of the result, all n digits (mp/text.h)
  long long swap_peak = 0, swap_between_steps = 0;
};

// The plan of a run of program p at FFT length nfft with radix `radix` (measured: the radix
// test's choice; else the most it may choose), for what request asks, on `threads` threads,
// checking its products or not.
RunPlan make_plan(const ProgramTraits &p, int nfft, const RadixChoice &radix, bool measured,
                  const Request &request, int threads, bool checked = false);

// The largest distance of the typical square (mp_load_typical) at which a checked run takes a
// radix: a seventh of the round-off guard (bench/results/typical_radix.txt).
constexpr double kTypicalLimit = 0.05;

// The most a checked run of p may take at nfft: 10^4 for 16-bit digits; for 32-bit digits
// kMostCheckedRadix and what keeps the coefficients of the exact route's products,
// (nfft/2 + 3) (radix/2)^2 for a slice product and twice that for the sum of two, below 2^62.
// The product of two leading digits is a coefficient of its own, and the check takes only
// coefficients below 2^50: 10^7 keeps it below 10^14.
constexpr long long kMostCheckedRadix = 10000000;
int most_checked_radix(const ProgramTraits &p, int nfft);

// The plan of a checked run at nfft before its radix is measured: with the most it may take.
RunPlan plan_before_typical(const ProgramTraits &p, int nfft, const Request &request, int threads);

// The plan of a run at nfft before its radix test: with the largest radix the test may choose,
// which follows from the allowance for the transform's own rounding alone.
RunPlan plan_before_test(const ProgramTraits &p, int nfft, const Request &request, int threads);

// The program's own memory beside its arrays: code, stacks, the stream buffers.
constexpr long long kProgramBytes = 4LL << 20;

// The memory of the arrays of p at nfft and of the program with its buffers on `threads` threads.
long long memory_need(const ProgramTraits &p, int nfft, int threads);

// The free disk the plan needs, when `existing_checkpoint` bytes of a pi.ckpt stand in the
// directory (the run's first checkpoint replaces it), with checkpoints as the plan has them or
// without them.
long long disk_need(const RunPlan &plan, long long existing_checkpoint, bool with_checkpoints);

// The lengths a --digits run may take, shortest first: 2^k, 3 2^k and 5 2^k (k >= 1 for the
// two others) up to kMaxLength.
const std::vector<int> &digit_lengths();

// The lines --plan prints.
std::string plan_text(const RunPlan &plan, long long disk, long long disk_without_checkpoints);

}  // namespace app
