// The command line of both programs: the options and their errors, runs asked for a count of
// digits or an FFT length, and the progress line on a terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/programs.h"
#include "tests/app/transcript.h"
#include "tests/support/run_program.h"

namespace {

using testing_support::lines_of;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::run_program;
using testing_support::ScratchDir;
using Names = std::vector<std::string>;

using programs::kPrograms;
using programs::Program;

// Runs p in dir with args as its whole argument list. Both args and the time limit in opt are
// overwritten here, so a caller can only pass on other settings, such as keep_stdin_open or
// stderr_terminal. The program gets no text on standard input.
RunResult run_with(const Program &p, const ScratchDir &dir, std::vector<std::string> args,
                   RunOptions opt = {}) {
  opt.args = std::move(args);
  opt.timeout_seconds = 60;
  return run_program(p.path, "", dir.path(), opt);
}

// Each rejected command line has to end with status 2, exactly two lines on standard error,
// nothing on standard output and an empty directory. The error text is compared whole, so any
// change to its wording, quotes or final newline has to be made here too.
TEST(CommandLine, UsageErrorsTouchNoFile) {
  const struct {
    std::vector<std::string> args;
    std::string message;  // after "<program>: "
  } cases[] = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--frobnicate=3"}, "unknown option '--frobnicate'"},
      {{"--help=1"}, "option '--help' takes no value"},
      {{"--no-checkpoint=yes"}, "option '--no-checkpoint' takes no value"},
      {{"-d"}, "option '-d' needs a value"},
      {{"--fft-length"}, "option '--fft-length' needs a value"},
      {{"-d", "0"}, "--digits needs a whole number from 1 to 3221225457, not \"0\""},
      {{"-d", "-5"}, "--digits needs a whole number from 1 to 3221225457, not \"-5\""},
      {{"--digits=1e6"}, "--digits needs a whole number from 1 to 3221225457, not \"1e6\""},
      {{"-d", "1,000"}, "--digits needs a whole number from 1 to 3221225457, not \"1,000\""},
      {{"-d", ""}, "--digits needs a whole number from 1 to 3221225457, not \"\""},
      {{"-d", "3221225458"}, "--digits 3221225458 is more than PROGRAM can give: at most 3221225457 digits"},
      {{"-d", "99999999999999999999999"},
       "--digits needs a whole number from 1 to 3221225457, not \"99999999999999999999999\""},
      {{"-n", "abc"}, "--fft-length needs a whole number, not \"abc\""},
      {{"-n", "0x100"}, "--fft-length needs a whole number, not \"0x100\""},
      {{"-n", "1073741825"},
       "--fft-length 1073741825 is too large: the largest accepted length is 1073741824"},
      {{"-d", "100", "-n", "64"}, "--digits and --fft-length exclude each other"},
      {{"5000"}, "unexpected argument '5000'"},
      {{"-n", "64", "extra"}, "unexpected argument 'extra'"},
      {{"-t"}, "option '-t' needs a value"},
      {{"--threads", "-1"}, "--threads needs a whole number from 0 to 1024, not \"-1\""},
      {{"-t", "1025"}, "--threads needs a whole number from 0 to 1024, not \"1025\""},
      {{"-t", "two"}, "--threads needs a whole number from 0 to 1024, not \"two\""},
      {{"--threads="}, "--threads needs a whole number from 0 to 1024, not \"\""},
  };
  for (const Program &p : kPrograms) {
    for (const auto &c : cases) {
      std::string joined;
      for (const auto &a : c.args) joined += " " + a;
      SCOPED_TRACE(p.name + joined);
      // A fresh directory for each case, so that a file found afterwards can only come from this
      // one run.
      ScratchDir dir;
      auto r = run_with(p, dir, c.args);
      std::string message = c.message;
      // A message that names the program in its middle carries the word PROGRAM, seven letters
      // long, since the table serves both programs. Only the first occurrence is replaced.
      const size_t at = message.find("PROGRAM");
      if (at != std::string::npos) message.replace(at, 7, p.name);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err, p.name + ": " + message + "\nTry '" + p.name + " --help'\n");
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(dir.entries(), Names{});
    }
  }
}

TEST(CommandLine, HelpAndVersionTouchNoFile) {
  for (const Program &p : kPrograms) {
    SCOPED_TRACE(p.name);
    for (const char *help : {"-h", "--help"}) {
      ScratchDir dir;
      auto r = run_with(p, dir, {help});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      const std::string usage = "Usage: " + p.name + " [-d D | -n N] [-t T] [--no-checkpoint]" +
                                (p.swap ? " [--swap-dir DIR]..." : "") + " [--plan]\n";
      // rfind with position 0 can match only at the start, so this tests that the usage line comes
      // first in the output.
      EXPECT_EQ(r.out.rfind(usage, 0), 0u) << r.out;
      for (const char *line : {"-d, --digits D", "-n, --fft-length N", "-t, --threads T",
                               "--no-checkpoint", "--plan",
                               "-h, --help", "--version", "D from 1 to 3221225457", "pi.dat",
                               "pi.log", "pi.lock", "pi.ckpt"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
      // Comparing two truth values checks both ways: the text must be there for the one program
      // and must be missing for the other.
      EXPECT_EQ(r.out.find("tmpavar.swp") != std::string::npos, p.name == "pi_agm_swap");
      // The space after DIR matters: in the usage line a bracket follows DIR, so only a separate
      // mention of the option further down can match.
      EXPECT_EQ(r.out.find("--swap-dir DIR ") != std::string::npos, p.swap);
      EXPECT_EQ(dir.entries(), Names{});
    }
    ScratchDir dir;
    auto r = run_with(p, dir, {"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Calculation of PI using FFT and AGM, " + p.banner + "\n");
    EXPECT_EQ(dir.entries(), Names{});
  }
}

// Exactly D decimals, all of them right, from the shortest length whose checked run gives them
// (radix 10^5 in memory from 2^16 or so, 10^4 with swap files): at a length's own count, and one
// more, which needs the next length (5 2^8 after 2^10), and counts that 3 2^16 and 5 2^15 or
// 5 2^16 are the shortest to give.
TEST(CommandLine, DigitsWritesExactlyTheDigitsAskedFor) {
  for (const Program &p : kPrograms) {
    // The table stands inside the loop because the expected lengths depend on the program.
    const struct {
      long long digits;
      // A length gives somewhat fewer than nfft times log10 of the radix decimals. For 700000
      // digits, 5 2^15 = 163840 is enough at radix 10^5 (819200) but not at 10^4 (655360), so the
      // swap program needs 3 2^16 = 196608 (786432). For 1200000, 2^18 gives up to 1310720 at 10^5
      // but only 1048576 at 10^4, hence 5 2^16 there.
      int nfft;
    } cases[] = {{1, 2},
                 {100, p.swap ? 32 : 16},
                 {p.digits_at_1024, 1024},
                 {p.digits_at_1024 + 1, 1280},
                 {700000, p.swap ? 3 << 16 : 5 << 15},
                 {1000000, 1 << 18},
                 {1200000, p.swap ? 5 << 16 : 1 << 18}};
    for (const auto &c : cases) {
      SCOPED_TRACE(p.name + " -d " + std::to_string(c.digits));
      ScratchDir dir;
      // The run starts with a pi.dat already present, and the listing after it shows that neither
      // a lock, a checkpoint nor a second copy of the result stays behind.
      dir.write("pi.dat", "earlier result\n");
      RunOptions opt;
      opt.keep_stdin_open = true;  // a read of standard input would wait until the time limit
      auto r = run_with(p, dir, {"-d", std::to_string(c.digits)}, opt);
      EXPECT_FALSE(r.timed_out);
      transcript::check_run(r, dir, p.banner, c.nfft, p.max_log10_radix, false, c.digits);
      EXPECT_EQ(dir.entries(), (Names{"pi.dat", "pi.log"}));
    }
  }
}

// -n N gives the lines of the dialogue with N typed at the prompt, less the prompt, and reads
// nothing from standard input.
TEST(CommandLine, FftLengthRunsAsIfTypedAtThePrompt) {
  for (const Program &p : kPrograms) {
    // 1000 is not a power of two and -7 is below any usable length, yet both must end with status
    // 0: such lengths are not usage errors, and both ways of giving them must lead to the same
    // run.
    for (const char *length : {"1000", "-7", "65536"}) {
      SCOPED_TRACE(p.name + " -n " + length);
      // Two directories, because both runs write pi.dat and pi.log and the files are compared
      // afterwards.
      ScratchDir asked, given;
      auto typed = run_program(p.path, std::string(length) + "\n", asked.path());
      RunOptions opt;
      opt.keep_stdin_open = true;
      auto r = run_with(p, given, {"--fft-length", length}, opt);
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.status, 0) << r.err;
      std::vector<std::string> want = lines_of(typed.out), got = lines_of(r.out);
      // Erasing the second line and dropping the last need these lines to exist, so the test stops
      // here if they don't.
      ASSERT_GE(want.size(), 3u);
      want.erase(want.begin() + 1);  // the prompt
      // Checked before the last lines are dropped: equal sizes also ensure that got is not empty
      // when pop_back is called on it.
      ASSERT_EQ(got.size(), want.size()) << r.out;
      want.pop_back();  // the time lines differ
      got.pop_back();
      EXPECT_EQ(got, want);
      EXPECT_EQ(given.read("pi.dat"), asked.read("pi.dat"));
      std::vector<std::string> log_want = lines_of(asked.read("pi.log")),
                               log_got = lines_of(given.read("pi.log"));
      // The log is compared on the same terms as the output: as many lines, and equal except for
      // the last.
      ASSERT_EQ(log_got.size(), log_want.size());
      log_want.pop_back();
      log_got.pop_back();
      EXPECT_EQ(log_got, log_want);
    }
  }
}

// On a terminal the run shows its progress on standard error and erases it at the end; standard
// output is what it is without a terminal.
TEST(CommandLine, ProgressLineOnlyOnATerminal) {
  for (const Program &p : kPrograms) {
    SCOPED_TRACE(p.name);
    ScratchDir plain_dir, tty_dir;
    auto plain = run_with(p, plain_dir, {"-n", "65536"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");  // not a terminal: nothing
    RunOptions opt;
    opt.stderr_terminal = true;
    auto tty = run_with(p, tty_dir, {"-n", "65536"}, opt);
    EXPECT_EQ(tty.status, 0);
    // "\r\033[K" returns to the start of the line and clears it, so the first part shows that step
    // 0 is drawn over a cleared line. The others look for the first and last of the 14 steps at
    // this length, and for the percentage and the remaining time.
    for (const char *part : {"\r\033[KAGM step 0 of 14 on ", "AGM step 1 of 14 on ",
                             "AGM step 14 of 14 on ", " threads, 90%, ", " left"})
      EXPECT_NE(tty.err.find(part), std::string::npos) << part << " in " << tty.err;
    // The sequence is four characters long (CR, ESC, [ and K) and has to be the very last output,
    // or a remnant of the progress line would stay on the terminal.
    EXPECT_EQ(tty.err.substr(tty.err.size() - 4), "\r\033[K") << "the line is not erased";
    std::vector<std::string> a = lines_of(plain.out), b = lines_of(tty.out);
    // With a not empty and b of the same size, both calls of pop_back are valid; they drop the
    // closing time line, which differs from run to run.
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    a.pop_back();
    b.pop_back();
    EXPECT_EQ(a, b);
    EXPECT_EQ(tty_dir.read("pi.dat"), plain_dir.read("pi.dat"));
    // The progress text belongs on the terminal alone, so none of its "step" wording may reach the
    // log.
    EXPECT_EQ(tty_dir.read("pi.log").find("step"), std::string::npos);
  }
}

}  // namespace
