// Runs the built pi_agm_swap in scratch directories: transcripts, digits, swap files left
// behind by nobody, failed swap files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/app/transcript.h"
#include "tests/support/run_program.h"

namespace {

using testing_support::RunOptions;
using testing_support::run_program;
using testing_support::ScratchDir;

// Each test runs the built program in a fresh ScratchDir with a length on standard input, then
// compares the directory listing with the exact names that may remain. Completed runs go through
// transcript::check_run with the length the program should have used, while the refused run has
// its status and output compared directly.
const std::string kProgram = PI_AGM_SWAP_PATH;
const std::string kBanner = "ver. QV1.1.2-MP1.5.2a.memswap";
constexpr int kMaxLog10Radix = 4;
const std::vector<std::string> kResultOnly = {"pi.dat", "pi.log"};
const char *const kSwapFiles[] = {"tmpavar.swp", "tmpcvar.swp", "tmp1var.swp", "tmp2var.swp",
                                  "tmp1fft.swp"};

TEST(PiAgmSwap, DigitsRightForEveryLengthUpTo65536AndNoSwapFileLeft) {
  for (int nfft = 2; nfft <= 65536; nfft *= 2) {
    SCOPED_TRACE("nfft " + std::to_string(nfft));
    ScratchDir dir;
    auto r = run_program(kProgram, std::to_string(nfft) + "\n", dir.path());
    transcript::check_run(r, dir, kBanner, nfft, kMaxLog10Radix);
    EXPECT_EQ(dir.entries(), kResultOnly);
  }
}

TEST(PiAgmSwap, GarbageSwapFilesOfAnInterruptedRunAreRemoved) {
  ScratchDir dir;
  // A run that took up these old contents would compute from garbage.
  for (const char *name : kSwapFiles) dir.write(name, std::string(100000, '\x7f'));
  auto r = run_program(kProgram, "1000\n", dir.path());
  // The entered 1000 is rounded up to a power of two, so the run is checked as 1024.
  transcript::check_run(r, dir, kBanner, 1024, kMaxLog10Radix);
  EXPECT_EQ(dir.entries(), kResultOnly);
}

TEST(PiAgmSwap, BadLengthStopsWithAMessage) {
  ScratchDir dir;
  auto r = run_program(kProgram, "pi\n", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "pi_agm_swap: expected an integer FFT length on standard input, got \"pi\"\n");
  EXPECT_EQ(r.out, "Calculation of PI using FFT and AGM, " + kBanner + "\nlength of FFT =?\n");
  // The log is already open when the length is refused, but pi.dat must not appear, not even
  // empty.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"pi.log"});
}

}  // namespace
