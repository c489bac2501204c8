// Runs each program in scratch directories: transcripts, digits, bad input, failed files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/app/programs.h"
#include "tests/app/transcript.h"
#include "tests/support/run_program.h"

namespace {

using programs::Program;
using testing_support::RunOptions;
using testing_support::run_program;
using testing_support::ScratchDir;
using Names = std::vector<std::string>;

// The suite is instantiated over programs::kPrograms, so each test body takes its path, banner and
// limits from GetParam() and holds for every program listed there. A case gets its own ScratchDir,
// one run, and then checks of the output and of the exact directory listing. Successful runs are
// judged by transcript::check_run, failed ones by status, message and what they leave on disk.
const Names kResultOnly = {"pi.dat", "pi.log"};

class Programs : public ::testing::TestWithParam<Program> {};

// The program's name becomes the test's suffix, so it must be unique and hold only letters, digits
// and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Both, Programs, ::testing::ValuesIn(programs::kPrograms),
                         [](const ::testing::TestParamInfo<Program> &i) { return i.param.name; });

TEST_P(Programs, DigitsRightForEveryLengthUpTo65536AndNothingLeftBehind) {
  const Program &p = GetParam();
  for (int nfft = 2; nfft <= 65536; nfft *= 2) {
    SCOPED_TRACE("nfft " + std::to_string(nfft));
    ScratchDir dir;
    auto r = run_program(p.path, std::to_string(nfft) + "\n", dir.path());
    transcript::check_run(r, dir, p.banner, nfft, p.max_log10_radix);
    EXPECT_EQ(dir.entries(), kResultOnly);
  }
}

TEST_P(Programs, EnteredLengthIsRoundedUpToAPowerOfTwo) {
  const Program &p = GetParam();
  // Lengths below 2, negative ones included, become 2; others go up to the nearest power of two,
  // so 1024 stays and 1025 gives 2048. The last two inputs show that a plus sign, surrounding
  // blanks and leading empty lines are accepted.
  const struct {
    const char *input;
    int nfft;
  } cases[] = {{"0\n", 2},     {"1\n", 2},       {"2\n", 2},       {"-7\n", 2},
               {"3\n", 4},     {"1000\n", 1024}, {"1024\n", 1024}, {"1025\n", 2048},
               {"  +17  \n", 32}, {"\n\n 5\n", 8}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.input);
    ScratchDir dir;
    auto r = run_program(p.path, c.input, dir.path());
    transcript::check_run(r, dir, p.banner, c.nfft, p.max_log10_radix);
  }
}

TEST_P(Programs, BadLengthStopsWithAMessageAndNoResult) {
  const Program &p = GetParam();
  // Blank input and a closed descriptor both count as end of input. The limit is 2^30: one more is
  // refused, since rounding it up would give 2^31, which a 32-bit int cannot hold. A negative
  // number of huge magnitude is refused too, although -7 above is accepted as 2.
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
    // With a result already in place, the checks below can tell an untouched pi.dat from one that
    // was truncated, replaced or deleted. It is also why the listing expects pi.dat after a failed
    // run.
    dir.write("pi.dat", "earlier result\n");
    RunOptions opt;
    opt.close_stdin = c.close_stdin;
    auto r = run_program(p.path, c.input, dir.path(), opt);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, p.name + ": " + c.message + "\n");
    EXPECT_EQ(r.out, programs::prompt_lines(p));
    EXPECT_EQ(dir.read("pi.dat"), "earlier result\n");
    EXPECT_EQ(dir.entries(), kResultOnly);
  }
}

// A log or result that cannot be used is found before the calculation, not after it.
TEST_P(Programs, LogOrResultThatCannotBeUsedStopsTheRunAtOnce) {
  const Program &p = GetParam();
  for (const char *name : {"pi.log", "pi.dat"}) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    // A directory at the name makes opening it for writing fail even for root, which permission
    // bits would not.
    ASSERT_EQ(mkdir(dir.file(name).c_str(), 0755), 0);
    auto r = run_program(p.path, "64\n", dir.path());
    EXPECT_EQ(r.status, 1);
    // Not even the banner may be printed, so both names have to be tried before the first line of
    // output.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, p.name + ": cannot open " + name + ": Is a directory\n");
    // When pi.dat is the obstacle, no pi.log may be left behind either.
    EXPECT_EQ(dir.entries(), Names{name});
  }
}

// A result that could not replace pi.dat at the end stops the run before it starts: a directory
// that takes no new file (here one that only its files pi.lock and pi.log stand in), and a
// pi.dat of another user where only a file's owner may replace it (the sticky bit). Both once
// failed only after the whole calculation. The program runs as another user than root, whom
// neither stops.
TEST_P(Programs, ResultThatCouldNotReplacePiDatStopsTheRunAtOnce) {
  const Program &p = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "runs the program as another user, which needs root";
  constexpr int kNobody = 65534;
  {
    SCOPED_TRACE("a directory that takes no new file");
    ScratchDir dir;
    dir.write("pi.lock", "");
    dir.write("pi.log", "");
    for (const std::string &f : {dir.path(), dir.file("pi.lock"), dir.file("pi.log")})
      ASSERT_EQ(chown(f.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    RunOptions opt;
    opt.user = kNobody;
    auto r = run_program(p.path, "64\n", dir.path(), opt);
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, p.name + ": cannot write pi.dat: Permission denied\n");
    EXPECT_EQ(dir.entries(), (Names{"pi.lock", "pi.log"}));
  }
  {
    SCOPED_TRACE("another user's pi.dat in a sticky directory");
    ScratchDir dir;
    dir.write("pi.dat", "earlier\n");
    ASSERT_EQ(chmod(dir.file("pi.dat").c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
    RunOptions opt;
    opt.user = kNobody;
    auto r = run_program(p.path, "64\n", dir.path(), opt);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, p.name + ": cannot replace pi.dat: it belongs to another user, and in this "
                              "directory only a file's owner may replace it\n");
    EXPECT_EQ(dir.read("pi.dat"), "earlier\n");
    EXPECT_EQ(dir.entries(), Names{"pi.dat"});
  }
}

// What a killed run left (its temporary result, swap files full of garbage) is removed; pi.dat
// is then replaced as a whole.
TEST_P(Programs, FilesOfAnInterruptedRunAreRemoved) {
  const Program &p = GetParam();
  ScratchDir dir;
  dir.write("pi.dat", "earlier result\n");
  dir.write("pi.dat.tmp", "3.14159");
  // Swap files are planted just for a program that uses them, because the listing below requires
  // every planted leftover to be gone.
  if (p.swap)
    for (const char *name : programs::kSwapFiles) dir.write(name, std::string(100000, '\x7f'));
  auto r = run_program(p.path, "1000\n", dir.path());
  transcript::check_run(r, dir, p.banner, 1024, p.max_log10_radix);
  EXPECT_EQ(dir.entries(), kResultOnly);
}

// What the system will not give under an address-space limit fails the run with the reason
// and leaves only the log: the arrays of a long run, and threads (their stacks), which the run
// asks for before it computes.
TEST_P(Programs, ResourcesThatCannotBeHadAreReported) {
  const Program &p = GetParam();
  if (programs::kSanitized) GTEST_SKIP() << "an address-space limit defeats the sanitizer's shadow memory";
  // For the arrays, 2^24 elements of only 4 bytes would already fill the 64 MiB limit. For the
  // threads, 200 stacks at the common 8 MiB would reserve 1600 MiB against 256 MiB. That case
  // gives its length with -n, so its input is empty and its expected output has no prompt.
  const struct {
    const char *what;
    long limit;
    std::vector<std::string> args;
    std::string input, out, err_start;
  } cases[] = {
      {"arrays", 64L << 20, {}, "16777216\n",
       programs::prompt_lines(p) + "initializing...\nAllocation Failure!\n", ""},
      {"threads", 256L << 20, {"-n", "1024", "-t", "200"}, "",
       "Calculation of PI using FFT and AGM, " + p.banner + "\n",
       p.name + ": cannot start 200 threads: "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    RunOptions opt;
    opt.address_space_limit = c.limit;
    opt.args = c.args;
    auto r = run_program(p.path, c.input, dir.path(), opt);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    // rfind from position 0 is a prefix test: the system's reason after the prefix may vary, and
    // an empty prefix matches whatever was printed.
    EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
    EXPECT_EQ(dir.entries(), Names{"pi.log"});
  }
}

}  // namespace
