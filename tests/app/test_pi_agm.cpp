// Runs the built pi_agm in scratch directories: transcripts, digits, bad input, failed files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/app/transcript.h"
#include "tests/support/run_program.h"

namespace {

using testing_support::lines_of;
using testing_support::RunOptions;
using testing_support::run_program;
using testing_support::ScratchDir;

// PI_AGM_PATH is a macro that has to be defined when this test is compiled, as a string literal
// with the path of the program.
const std::string kProgram = PI_AGM_PATH;
// Compared literally with the first line of the output, so it has to change together with the
// program's version text.
const std::string kBanner = "ver. QV1.1.2-MP1.5.2a";
constexpr int kMaxLog10Radix = 9;

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__ under -fsanitize=address. The flag tells how this test was
// compiled, and AllocationFailureIsReported uses it to skip itself.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST(PiAgm, DigitsRightForEveryLengthUpTo65536) {
  for (int nfft = 2; nfft <= 65536; nfft *= 2) {
    SCOPED_TRACE("nfft " + std::to_string(nfft));
    ScratchDir dir;
    auto r = run_program(kProgram, std::to_string(nfft) + "\n", dir.path());
    transcript::check_run(r, dir, kBanner, nfft, kMaxLog10Radix);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"pi.dat", "pi.log"}));
  }
}

// Goes through the prompt, so it covers reading and rounding together: blanks, empty lines and a
// plus sign before the number are accepted, and 17 becomes 32.
TEST(PiAgm, EnteredLengthIsRoundedUpToAPowerOfTwo) {
  const struct {
    const char *input;
    int nfft;
  } cases[] = {{"0\n", 2},     {"1\n", 2},       {"2\n", 2},       {"-7\n", 2},
               {"3\n", 4},     {"1000\n", 1024}, {"1024\n", 1024}, {"1025\n", 2048},
               {"  +17  \n", 32}, {"\n\n 5\n", 8}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.input);
    ScratchDir dir;
    auto r = run_program(kProgram, c.input, dir.path());
    transcript::check_run(r, dir, kBanner, c.nfft, kMaxLog10Radix);
  }
}

// The prompt is already printed when the length is read, so standard output holds the banner and
// the prompt in every case. In "- 5" the sign stands apart from the digits, which makes the whole
// line the quoted token.
TEST(PiAgm, BadLengthStopsWithAMessageAndNoResult) {
  const struct {
    const char *input;
    bool close_stdin;
    const char *message;
  } cases[] = {
      {"abc\n", false, "expected an integer FFT length on standard input, got \"abc\""},
      {"", false, "expected an integer FFT length on standard input, got end of input"},
      {"  \n", false, "expected an integer FFT length on standard input, got end of input"},
      {"", true, "expected an integer FFT length on standard input, got end of input"},
      {"- 5\n", false, "expected an integer FFT length on standard input, got \"- 5\""},
      {"1073741825\n", false,
       "FFT length 1073741825 is too large: the largest accepted length is 1073741824"},
      {"99999999999\n", false,
       "FFT length 99999999999 is too large: the largest accepted length is 1073741824"},
      {"-99999999999\n", false,
       "FFT length -99999999999 is too large: the largest accepted length is 1073741824"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.input);
    ScratchDir dir;
    dir.write("pi.dat", "earlier result\n");
    RunOptions opt;
    // A closed standard input has to give the same message as an empty one.
    opt.close_stdin = c.close_stdin;
    auto r = run_program(kProgram, c.input, dir.path(), opt);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("pi_agm: ") + c.message + "\n");
    EXPECT_EQ(r.out, "Calculation of PI using FFT and AGM, " + kBanner + "\nlength of FFT =?\n");
    // The earlier result must survive a run that never got a valid length.
    EXPECT_EQ(dir.read("pi.dat"), "earlier result\n");
  }
}

TEST(PiAgm, LogThatCannotBeOpenedStopsTheRun) {
  ScratchDir dir;
  // A directory of that name makes opening the file fail even for root, whom permission bits would
  // not stop.
  ASSERT_EQ(mkdir(dir.file("pi.log").c_str(), 0755), 0);
  auto r = run_program(kProgram, "64\n", dir.path());
  EXPECT_EQ(r.status, 1);
  // Not even the banner is printed, so the log has to be opened before the dialogue starts.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "pi_agm: cannot open pi.log: Is a directory\n");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"pi.log"});
}

// A result that cannot replace pi.dat is found before the calculation, not after it.
TEST(PiAgm, ResultThatCannotBeReplacedStopsTheRunAtOnce) {
  ScratchDir dir;
  ASSERT_EQ(mkdir(dir.file("pi.dat").c_str(), 0755), 0);
  auto r = run_program(kProgram, "64\n", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "pi_agm: cannot open pi.dat: Is a directory\n");
  EXPECT_EQ(r.out, "");
  // No pi.log is left either, although the run stopped with an error.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"pi.dat"});
}

// A temporary result left by a run that was killed while it wrote is removed; pi.dat is then
// replaced as a whole.
TEST(PiAgm, TemporaryResultOfAKilledRunIsReplaced) {
  ScratchDir dir;
  dir.write("pi.dat", "earlier result\n");
  // The partial text stands for an interrupted write. The list of entries at the end shows that
  // the file is gone after the new run.
  dir.write("pi.dat.tmp", "3.14159");
  auto r = run_program(kProgram, "1024\n", dir.path());
  transcript::check_run(r, dir, kBanner, 1024, kMaxLog10Radix);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"pi.dat", "pi.log"}));
}

TEST(PiAgm, AllocationFailureIsReported) {
  if (kSanitized) GTEST_SKIP() << "an address-space limit defeats the sanitizer's shadow memory";
  ScratchDir dir;
  RunOptions opt;
  // 256 MiB for 16777216 elements is 16 bytes each, far below the roughly 52 bytes per element
  // that pi_agm needs at large lengths, yet enough for the program to start and reach its
  // allocation.
  opt.address_space_limit = 256L << 20;
  auto r = run_program(kProgram, "16777216\n", dir.path(), opt);
  EXPECT_EQ(r.status, 1);
  // The failure is reported on standard output, after the dialogue and "initializing...", and the
  // status is still 1.
  EXPECT_EQ(r.out, "Calculation of PI using FFT and AGM, " + kBanner +
                       "\nlength of FFT =?\ninitializing...\nAllocation Failure!\n");
  EXPECT_FALSE(dir.exists("pi.dat"));
}

}  // namespace
