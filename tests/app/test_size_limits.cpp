// The size arithmetic of the longest runs, without allocating them: the plans of both programs
// at every length up to kMaxLength with every radix a plan may take there, held against the
// same sizes worked out here in 64-bit integers and long double; and --plan of the largest
// --digits, which must be planned (or refused) without an array of its length.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/checkpoint.h"
#include "app/command_line.h"
#include "app/plan.h"
#include "app/programs.h"
#include "app/resources.h"
#include "tests/app/programs.h"
#include "tests/support/run_program.h"

namespace {

using programs::kPrograms;
using programs::Program;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::ScopedEnv;
using testing_support::ScratchDir;
using testing_support::run_program;

constexpr long long kAdvertisedDigits = 3221225457;

// The resident size of a run that allocated nothing of its length: 64 MiB (the sanitizer's
// shadow memory is resident too, so its builds hold none).
constexpr long kSmallKb = programs::kSanitized ? LONG_MAX : 64 << 10;

RadixChoice radix_of(int log10_radix) {
  RadixChoice c;
  c.log10_radix = log10_radix;
  c.radix = 1;
  for (int k = 0; k < log10_radix; k++) c.radix *= 10;
  return c;
}

// The most decimal digits a radix of p may have at nfft: what the radix test or the typical
// square may choose at most.
int most_log10_radix(const app::ProgramTraits &p, int nfft) {
  const app::Request none;
  const int tested = app::plan_before_test(p, nfft, none, 1).radix.log10_radix;
  const int typical = app::plan_before_typical(p, nfft, none, 1).radix.log10_radix;
  return tested > typical ? tested : typical;
}

// The memory of a run, summed here from its arrays as the header of app/programs.h lists them.
int64_t memory_of(const app::ProgramTraits &p, int nfft, int threads) {
  const int64_t f = nfft, n = f + 2;
  int64_t bytes = 4 << 20;
  if (&p == &app::kMemoryProgram) {
    bytes += 4 * (int64_t(std::sqrt(f / 2.0L)) + 3) + 8 * (f / 2) + 6 * 4 * (n + 2) + 3 * 8 * (f + 2);
  } else {
    const int64_t swap_peak = 4 * (8 + 2 * n) + 8 * (f + 2);
    bytes += int64_t(threads) * 8 * 32768 + swap_peak * 8 / 32768 + 3 * (8 + 2 * n) + 8 * (f + 2);
  }
  return bytes;
}

// Every size of every plan: no count wraps, and each is what it must be.
TEST(SizeLimits, PlansOfEveryLengthAndRadixHoldTheirSizes) {
  const int threads = 15;
  app::Request request;  // -n: the plan's decimals are the computed ones
  for (const app::ProgramTraits *p : {&app::kMemoryProgram, &app::kSwapProgram}) {
    for (const int nfft : app::digit_lengths()) {  // with the powers of two of -n
      const int most = most_log10_radix(*p, nfft);
      for (const bool checked : {false, true}) {
        for (int lr = 1; lr <= most; lr++) {
          SCOPED_TRACE(std::string(p->info.name) + " nfft " + std::to_string(nfft) + " 10^" +
                       std::to_string(lr) + (checked ? " checked" : ""));
          const app::RunPlan plan =
              app::make_plan(*p, nfft, radix_of(lr), true, request, threads, checked);
          const int64_t n = int64_t(nfft) + 2;
          ASSERT_EQ(plan.n, n);
          // The decimals: lr (n - 1) less the guard, one digit and at least four decimals for
          // the error of the last digits, and the growth of the running values (3 2^steps,
          // below 10^10).
          const int64_t all = int64_t(lr) * (n - 1);
          if (nfft >= 64) {  // shorter ones keep at least one digit
            EXPECT_LE(plan.computed, all - lr - 4);
            EXPECT_GE(plan.computed, all - (lr + 10 + lr + 4 + lr));
          }
          EXPECT_EQ(plan.decimals, plan.computed);
          EXPECT_EQ(plan.result_bytes, plan.computed + 5);
          EXPECT_EQ(plan.error_decimal % lr, 0);
          EXPECT_GT(plan.error_decimal, plan.computed);
          EXPECT_LE(plan.error_decimal, all);
          // The text of all n - 1 digits: a sign, the lead's decimals, the point, the others'
          // decimals, "e" with an int exponent and the NUL; in the swap program it lies in the
          // transform array, in the memory program in the room of the three transforms.
          const uint64_t text = uint64_t(all) + 1 + 1 + 1 + 11 + 1;
          EXPECT_GE(uint64_t(plan.text_bytes), text);
          EXPECT_LE(uint64_t(plan.text_bytes), text + 8);
          const uint64_t transform = 8 * (uint64_t(nfft) + 2);
          EXPECT_LE(uint64_t(plan.text_bytes), p == &app::kSwapProgram ? transform : 3 * transform);
          // The iteration ends within the step bound: the precision line of step k is about
          // 43.6 2^(k - 1) decimals, and a checkpoint's pow2, 4 2^steps, stays an int32.
          EXPECT_LE(plan.steps_expected, plan.step_bound);
          EXPECT_LE(plan.step_bound, app::kMaxCheckpointSteps);
          EXPECT_GT(43.0L * std::ldexp(1.0L, plan.step_bound - 1), (long double)lr * n);
          EXPECT_LE(int64_t(4) << plan.step_bound, int64_t(INT32_MAX));
          // The division of the final combination by pow2 is exact while pow2 radix < 2^51
          // (mp_over_int), up to the last step a run may take.
          EXPECT_LT((long double)(int64_t(4) << plan.step_bound) * plan.radix.radix,
                    std::ldexp(1.0L, 51));
          // Memory, checkpoints (header, the precisions of kMaxCheckpointSteps steps, the
          // numbers at 2 or 4 bytes a digit, the checksum) and swap files.
          EXPECT_EQ(plan.memory, memory_of(*p, nfft, threads));
          const int64_t digit_bytes = plan.radix.radix <= 65536 ? 2 : 4;
          const int64_t header = 8 + 12 * 4 + 8 + 8 + (checked ? 3 * 8 : 0);
          const int64_t head = header + 4 * app::kMaxCheckpointSteps + 8;
          EXPECT_EQ(plan.checkpoint_bytes, head + 3 * (8 + n * digit_bytes));
          EXPECT_EQ(plan.last_checkpoint_bytes, head + 4 * (8 + n * digit_bytes));
          if (p == &app::kSwapProgram) {
            EXPECT_EQ(plan.swap_peak, 4 * (8 + 2 * n) + 8 * (int64_t(nfft) + 2));
            EXPECT_EQ(plan.swap_between_steps, 2 * (8 + 2 * n));
          }
          // Disk, in a directory without a checkpoint: the most that stands at once, a new
          // checkpoint beside the one before and the parked files, the last checkpoint beside
          // an operation's swap files, or beside pi.dat; 64 KiB for the log and the blocks.
          const int64_t c = plan.checkpoint_bytes, last = plan.last_checkpoint_bytes;
          const int64_t phases[] = {c + last + plan.swap_between_steps, last + plan.swap_peak,
                                    last + plan.result_bytes};
          int64_t most_at_once = 0;
          for (const int64_t b : phases) most_at_once = b > most_at_once ? b : most_at_once;
          EXPECT_EQ(app::disk_need(plan, 0, true), most_at_once + (64 << 10));
        }
      }
    }
  }
}

// The files of the longest run pass 2^32 bytes: offsets and sizes are 64-bit, and the text of
// its result has more characters than an int counts.
TEST(SizeLimits, LongestRunNeedsSixtyFourBitSizes) {
  static_assert(sizeof(off_t) >= 8 && sizeof(size_t) >= 8, "64-bit file offsets and sizes");
  const app::Request none;
  const app::RunPlan swap = app::plan_before_test(app::kSwapProgram, app::kMaxLength, none, 1);
  EXPECT_EQ(off_t(swap.arrays[app::kSwapTransform].bytes()), off_t(8) * (off_t(1) << 30) + 16);
  EXPECT_GT(swap.swap_peak, 3LL << 32);
  EXPECT_GT(swap.text_bytes, size_t(INT32_MAX));
  EXPECT_GT(swap.result_bytes, (long long)INT32_MAX);
}

// The most decimals --digits takes is what a run at kMaxLength gives with the radix 10^3 of its
// radix test there: 3 (2^30 + 2 - 7), seven digits being the guard (one, two for four
// decimals, and three for the growth to 3 2^30 at step 28).
TEST(SizeLimits, MostDigitsAreThoseOfTheLongestRun) {
  const int64_t n = (int64_t(1) << 30) + 2;
  EXPECT_EQ(kAdvertisedDigits, 3 * (n - 7));
  const app::Request none;
  for (const app::ProgramTraits *p : {&app::kMemoryProgram, &app::kSwapProgram}) {
    SCOPED_TRACE(p->info.name);
    EXPECT_EQ(p->info.max_digits, kAdvertisedDigits);
    const app::RunPlan tested = app::plan_before_test(*p, app::kMaxLength, none, 1);
    EXPECT_EQ(tested.radix.log10_radix, 3);
    EXPECT_EQ(tested.computed, kAdvertisedDigits);
    EXPECT_EQ(tested.steps_expected, app::kMaxCheckpointSteps);
    EXPECT_EQ(app::digit_lengths().back(), app::kMaxLength);
  }
}

// --plan of the largest --digits prints the plan at once, with the radix fixed as a measurement
// would give it, and the largest --digits plus one is refused: neither allocates an array of the
// run's length (the memory and disk the run sees are made ample).
TEST(SizeLimits, PlanOfTheMostDigitsNeedsNoArrayOfItsLength) {
  ScopedEnv memory("PI_FAULT_MEMORY_AVAILABLE", "1000000000000000");
  ScopedEnv disk("PI_FAULT_DISK_AVAILABLE", "1000000000000000");
  const struct {
    const char *log10_radix;
    int nfft;
    long long computed;
  } cases[] = {
      {"3", 1 << 30, kAdvertisedDigits},  // the radix test's choice at 2^30
      {"4", 3 << 28, 3221225460},         // 4 (3 2^28 + 2 - 5)
  };
  for (const Program &pr : kPrograms) {
    const app::ProgramTraits &traits = pr.swap ? app::kSwapProgram : app::kMemoryProgram;
    for (const auto &c : cases) {
      SCOPED_TRACE(pr.name + " at radix 10^" + c.log10_radix);
      ScopedEnv radix("PI_FAULT_PLANNED_RADIX", c.log10_radix);
      ScratchDir dir;
      RunOptions opt;
      opt.args = {"--plan", "--digits", std::to_string(kAdvertisedDigits), "-t", "4"};
      opt.timeout_seconds = 60;
      const RunResult r = run_program(pr.fault_path, "", dir.path(), opt);
      ASSERT_EQ(r.status, 0) << r.err;
      app::Request request;
      request.digits = kAdvertisedDigits;
      const app::RunPlan plan =
          app::make_plan(traits, c.nfft, radix_of(std::atoi(c.log10_radix)), true, request, 4, true);
      ASSERT_EQ(plan.computed, c.computed);
      EXPECT_NE(r.out.find(pr.name + " would compute " + std::to_string(c.computed) +
                           " digits of PI and write " + std::to_string(kAdvertisedDigits) +
                           " to pi.dat:\n  nfft= " + std::to_string(c.nfft) + ","),
                std::string::npos)
          << r.out;
      EXPECT_NE(r.out.find("  memory: " + app::size_text(plan.memory) + "\n"), std::string::npos)
          << r.out;
      EXPECT_LT(r.max_resident_kb, kSmallKb) << "the plan allocated an array of its length";
      EXPECT_EQ(dir.entries(), (std::vector<std::string>{"pi.log"}));
    }
    ScratchDir dir;
    RunOptions opt;
    opt.args = {"--plan", "--digits", std::to_string(kAdvertisedDigits + 1)};
    opt.timeout_seconds = 60;
    const RunResult r = run_program(pr.path, "", dir.path(), opt);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(std::to_string(kAdvertisedDigits)), std::string::npos) << r.err;
    EXPECT_LT(r.max_resident_kb, kSmallKb);
  }
}

// A run of the largest sizes that does not fit the memory it sees is refused before it
// allocates or measures anything at its length, with -n as with --digits.
TEST(SizeLimits, RunThatDoesNotFitIsRefusedBeforeAnyArray) {
  ScopedEnv memory("PI_FAULT_MEMORY_AVAILABLE", "1000000000");
  const std::vector<std::vector<std::string>> commands = {
      {"-d", "1000000000"}, {"-d", std::to_string(kAdvertisedDigits)}, {"-n", "1073741824"}};
  for (const Program &pr : kPrograms) {
    for (const auto &args : commands) {
      SCOPED_TRACE(pr.name + " " + args[0] + " " + args[1]);
      ScratchDir dir;
      RunOptions opt;
      opt.args = args;
      opt.timeout_seconds = 60;
      const RunResult r = run_program(pr.fault_path, "", dir.path(), opt);
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find(" of memory, "), std::string::npos) << r.err;
      EXPECT_LT(r.max_resident_kb, kSmallKb) << "the run allocated before it was refused";
      EXPECT_EQ(dir.entries(), (std::vector<std::string>{"pi.log"}));
    }
  }
}

}  // namespace
