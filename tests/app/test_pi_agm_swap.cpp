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

TEST(PiAgmSwap, GarbageSwapFilesOfAnInterruptedRunAreOverwritten) {
  ScratchDir dir;
  for (const char *name : kSwapFiles) dir.write(name, std::string(100000, '\x7f'));
  auto r = run_program(kProgram, "1000\n", dir.path());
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
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"pi.log"});
}

// A swap file that cannot be written stops the run: a message naming the file, no pi.dat (an
// earlier one stays as it was), no swap file left.
TEST(PiAgmSwap, SwapFileThatCannotBeWrittenStopsTheRun) {
  for (const char *name : kSwapFiles) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    dir.write("pi.dat", "earlier result\n");
    ASSERT_EQ(symlink("/dev/full", dir.file(name).c_str()), 0);
    auto r = run_program(kProgram, "1024\n", dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("pi_agm_swap: swap file ") + name +
                         ": No space left on device\n");
    EXPECT_EQ(dir.read("pi.dat"), "earlier result\n");
    EXPECT_EQ(dir.entries(), kResultOnly);
  }
}

TEST(PiAgmSwap, FileSizeLimitStopsTheRun) {
  ScratchDir dir;
  RunOptions opt;
  opt.file_size_limit = 4096;  // below a transform file of nfft 1024 (8208 bytes)
  auto r = run_program(kProgram, "1024\n", dir.path(), opt);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("pi_agm_swap: swap file "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(": File too large\n"), std::string::npos) << r.err;
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"pi.log"});
}

TEST(PiAgmSwap, ResultThatCannotBeWrittenLeavesNoFile) {
  ScratchDir dir;
  ASSERT_EQ(symlink("/dev/full", dir.file("pi.dat").c_str()), 0);
  auto r = run_program(kProgram, "256\n", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "pi_agm_swap: cannot write pi.dat: No space left on device\n");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"pi.log"});
}

TEST(PiAgmSwap, LogThatCannotBeWrittenStopsTheRunAndRemovesSwapFiles) {
  // The log fails at its first line, before any swap file exists; a log that fails later
  // (in the iteration) goes through the same cleanup as a failed swap file.
  ScratchDir dir;
  ASSERT_EQ(symlink("/dev/full", dir.file("pi.log").c_str()), 0);
  auto r = run_program(kProgram, "256\n", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "pi_agm_swap: cannot write pi.log: No space left on device\n");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"pi.log"});
}

}  // namespace
