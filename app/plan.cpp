/*
 * Derives the sizes of a run from its FFT length and radix by arithmetic alone, without running a
 * transform. The digit and step estimates feed make_plan, which combines them with the program's
 * traits and the request into a RunPlan; the two plan_before functions call it with an upper radix
 * in place of a measured one. disk_need and plan_text then read the finished plan. Apart from the
 * table of lengths, which is built once, nothing is kept between calls.
 */
#include "app/plan.h"

#include <algorithm>
#include <cmath>

#include "app/checkpoint.h"
#include "app/console.h"
#include "app/resources.h"
#include "mp/text.h"

namespace app {
namespace {

// What the disk takes beside the files a run writes in full: the log, and each file rounded up to
// whole blocks.
constexpr long long kDiskSlack = 64LL << 10;

}  // namespace

// Doubles 3 once per step, then counts the divisions that bring it below the radix. For n =
// 1048578 at radix 10^4 the step bound is 23 - 2 = 21, 3 * 2^21 is 6291456, and one division
// leaves 629, so the growth is 1.
int result_growth(int n, int log10_radix) {
  const double radix = std::pow(10.0, log10_radix);
  // A bound on the number of steps: the decimal precision roughly doubles per step, from about
  // a dozen digits, until it passes a quarter of the length.
  const int steps = int(std::ceil(std::log2(double(log10_radix) * n))) - 2;
  double magnitude = 3.0 * std::ldexp(1.0, steps > 0 ? steps : 0);  // the values start near 2.9
  int grown = 0;  // radix digits the values gain before the point
  while (magnitude >= radix) {
    magnitude /= radix;
    grown++;
  }
  return grown;
}

// The last term of the guard is 4 / log10_radix rounded up: 1 at radix 10^4, 2 at 10^3. With a
// growth of 1 at radix 10^4 the guard is 3 digits.
int result_digits(int n, int log10_radix) {
  // Errors of a few units of digit n - 2 (times radix^grown) are covered by at least four more
  // decimal digits.
  const int guard = 1 + result_growth(n, log10_radix) + (4 + log10_radix - 1) / log10_radix;
  // The leading digit stays even when n is too short for the guard; result_decimals is then 0.
  return n - guard > 1 ? n - guard : 1;
}

long long result_decimals(int n, int log10_radix) {
  return (long long)log10_radix * (result_digits(n, log10_radix) - 1);
}

// For n = 34 at radix 10^4 there are 136 decimals: 44 and 88 lie within them, 176 does not, so k
// ends at 3.
int agm_steps_expected(int n, int log10_radix) {
  const double digits = double(log10_radix) * double(n);
  int k = 1;
  for (double line = 44.0; line <= digits; line *= 2) k++;
  return k;
}

int agm_step_bound(int n, int log10_radix) {
  const int bound = int(std::ceil(std::log2(double(log10_radix) * double(n)))) + 2;
  return std::min(bound, kMaxCheckpointSteps);
}

long long memory_need(const ProgramTraits &p, int nfft, int threads) {
  long long bytes = kProgramBytes + p.bytes_per_thread * threads;
  // A program without swap files may leave swap_peak null, so the pointer is tested before the
  // call.
  if (p.swap_peak) bytes += (long long)(p.bytes_per_swap_byte * double(p.swap_peak(nfft)));
  for (const ArrayShape &a : p.arrays(nfft)) bytes += (long long)a.bytes();
  return bytes;
}

RunPlan make_plan(const ProgramTraits &p, int nfft, const RadixChoice &radix, bool measured,
                  const Request &request, int threads, bool checked) {
  RunPlan plan;
  // Only the address is kept, so the traits must outlive the plan.
  plan.program = &p;
  plan.nfft = nfft;
  plan.n = nfft + 2;
  plan.radix = radix;
  plan.radix_measured = measured;
  plan.asked = request.digits;
  plan.written_digits = result_digits(plan.n, radix.log10_radix);
  plan.error_decimal =
      (long long)radix.log10_radix * (plan.n - 2 - result_growth(plan.n, radix.log10_radix));
  plan.computed = result_decimals(plan.n, radix.log10_radix);
  plan.decimals = request.digits > 0 ? request.digits : plan.computed;
  plan.steps_expected = agm_steps_expected(plan.n, radix.log10_radix);
  plan.step_bound = agm_step_bound(plan.n, radix.log10_radix);
  plan.threads = threads;
  plan.checkpoints = request.checkpoints;
  plan.arrays = p.arrays(nfft);
  plan.memory = memory_need(p, nfft, threads);
  plan.checked = checked;
  // Sized for the largest step count, so the figure does not depend on how many steps the run
  // takes.
  plan.checkpoint_bytes = checkpoint_bytes(3, plan.n, radix.radix, kMaxCheckpointSteps, checked);
  plan.last_checkpoint_bytes =
      checkpoint_bytes(4, plan.n, radix.radix, kMaxCheckpointSteps, checked);
  plan.result_bytes = plan.decimals + 5;  // "3.", the decimals, "e0" and a line feed
  plan.text_bytes = mp_text_capacity(plan.n, radix.log10_radix);
  plan.swap_peak = p.swap_peak ? p.swap_peak(nfft) : 0;
  plan.swap_between_steps = p.swap_between_steps ? p.swap_between_steps(nfft) : 0;
  return plan;
}

RunPlan plan_before_test(const ProgramTraits &p, int nfft, const Request &request, int threads) {
  return make_plan(p, nfft, mp_choose_radix(0.0, nfft + 2, p.radix_policy), false, request,
                   threads);
}

int most_checked_radix(const ProgramTraits &p, int nfft) {
  if (p.radix_policy.cap < 10000) return 10000;  // 16-bit digits
  const double bound = std::ldexp(1.0, 61) / (double(nfft) / 2 + 3);  // (radix/2)^2 below it
  long long radix = 10;
  // radix * 5 is half the next candidate, so each power is tested before it is taken. At nfft =
  // 2^20 the bound is about 4.4e12: 500000^2 = 2.5e11 passes, 5000000^2 = 2.5e13 does not, and the
  // result is 10^6.
  while (radix * 10 <= kMostCheckedRadix && double(radix * 5) * double(radix * 5) < bound)
    radix *= 10;
  return int(radix);
}

RunPlan plan_before_typical(const ProgramTraits &p, int nfft, const Request &request, int threads) {
  RadixChoice most;
  most.radix = 1;
  most.log10_radix = 0;
  // Radix and exponent rise together so that they agree: a top of 10^6 ends with log10_radix 6.
  for (const int top = most_checked_radix(p, nfft); most.radix < top; most.log10_radix++)
    most.radix *= 10;
  return make_plan(p, nfft, most, false, request, threads, true);
}

long long disk_need(const RunPlan &plan, long long existing_checkpoint, bool with_checkpoints) {
  DiskUse use;
  use.result = plan.result_bytes;
  use.swap = plan.swap_peak;
  use.swap_between_steps = plan.swap_between_steps;
  if (with_checkpoints) {
    use.checkpoint = plan.checkpoint_bytes;
    use.last_checkpoint = plan.last_checkpoint_bytes;
    use.existing_checkpoint = existing_checkpoint;
  }
  // The DiskUse argument selects another overload, so this is not recursion.
  return disk_need(use) + kDiskSlack;
}

const std::vector<int> &digit_lengths() {
  static const std::vector<int> lengths = [] {
    std::vector<int> l;
    // The sorted list begins 2, 4, 6, 8, 10, 12, 16; the odd factors differ, so no length appears
    // twice.
    for (long long f : {1, 3, 5})
      for (long long len = f == 1 ? 2 : 2 * f; len <= kMaxLength; len *= 2) l.push_back(int(len));
    std::sort(l.begin(), l.end());
    return l;
  }();
  return lengths;
}

std::string plan_text(const RunPlan &plan, long long disk, long long disk_without_checkpoints) {
  const ProgramTraits &p = *plan.program;
  std::string text =
      format("%s would compute %lld digits of PI and write %lld to pi.dat:\n", p.info.name,
             plan.computed, plan.decimals) +
      format("  nfft= %d, radix= %d (%d decimals a digit), about %d AGM steps\n", plan.nfft,
             plan.radix.radix, plan.radix.log10_radix, plan.steps_expected) +
      (plan.checked ? "  every product checked, redone exactly when it fails\n" : "") +
      format("  threads: %d\n", plan.threads) +
      "  memory: " + size_text(plan.memory) + "\n" +
      "  disk: " + size_text(disk) +
      (plan.checkpoints ? " free (checkpoints, " : " free (") +
      (plan.swap_peak > 0 ? "swap files, " : "") + "pi.dat)";
  if (plan.checkpoints) text += "; " + size_text(disk_without_checkpoints) + " with --no-checkpoint";
  text += "\n";
  if (plan.swap_peak > 0)
    text += "  swap files: tmpavar.swp, tmpcvar.swp, tmp1var.swp, tmp2var.swp, tmp1fft.swp, " +
            size_text(plan.swap_peak) + " at most at once\n";
  return text;
}

}  // namespace app
