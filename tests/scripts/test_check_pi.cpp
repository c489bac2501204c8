// scripts/check-pi: right files, wrong digits (the position and the digits around it), files
// that are not results, a missing file and the command line. Every run happens in a scratch
// directory with TMPDIR pointing at another one, which must be empty again afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/mp_oracle.h"
#include "tests/support/run_program.h"

namespace {

using testing_support::RunResult;
using testing_support::run_program;
using testing_support::ScopedEnv;
using testing_support::ScratchDir;

// In single quotes bash takes every character as it stands except the quote itself. So each quote
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s', and a name
// with spaces stays one word.
std::string quoted(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The result file of the first `digits` decimals, as the programs write it.
std::string result_file(size_t digits) { return oracle::pi_text(digits) + "e0\n"; }

// Runs the script in dir with the arguments (through a shell that reads the command line from
// standard input and execs the script); its temporary files go to a directory of their own,
// which must be empty again once it has ended.
RunResult check_pi(const ScratchDir &dir, const std::vector<std::string> &args) {
  ScratchDir tmp;
  ScopedEnv env("TMPDIR", tmp.path().c_str());
  // exec puts the script in the shell's place, so the status that comes back is the script's own.
  std::string command = "exec " + quoted(PI_CHECK_PI_PATH);
  for (const std::string &a : args) command += " " + quoted(a);
  RunResult r = run_program("/bin/bash", command + "\n", dir.path());
  EXPECT_FALSE(r.timed_out);
  // The message is built on failure alone, so front() is not reached with an empty list.
  EXPECT_TRUE(tmp.entries().empty()) << "left behind in TMPDIR: " << tmp.entries().front();
  return r;
}

TEST(CheckPi, AcceptsRightFiles) {
  // The sizes go from a one-digit file, 3.1e0, to 100000 digits. The names test a space, which
  // must survive quoting, and a leading dash, which needs -- before it so as not to be read as an
  // option.
  struct Case {
    size_t digits;
    std::vector<std::string> args;  // none: the default pi.dat
    std::string name;
  } cases[] = {
      {1, {}, "pi.dat"},
      {1000, {"pi.dat"}, "pi.dat"},
      {100000, {"my pi.dat"}, "my pi.dat"},
      {1000, {"--", "-pi.dat"}, "-pi.dat"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name + " with " + std::to_string(c.digits) + " digits");
    ScratchDir dir;
    dir.write(c.name, result_file(c.digits));
    RunResult r = check_pi(dir, c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "all " + std::to_string(c.digits) + " digits of " + c.name + " are right\n");
    EXPECT_EQ(r.err, "");
    // The checked file must be the directory's sole entry afterwards, so the script may not leave
    // anything beside it.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{c.name});
  }
}

TEST(CheckPi, ReportsTheFirstWrongDigit) {
  struct Case {
    size_t digits;
    std::vector<std::pair<size_t, size_t>> spans;  // digits first .. last are set to 0
    // The report shows up to ten digits on each side of the wrong one, with dots where more were
    // left out. Digit 11 has exactly ten before it, so its excerpt starts with 3. and that of
    // digit 12 with dots; digit 990 of 1000 has exactly ten after it, so its excerpt ends without
    // dots.
    std::string report;
  } cases[] = {
      {1000, {{1, 1}}, "digit 1 of pi.dat is wrong: 3.[0]4159265358... where pi has 3.[1]4159265358..."},
      {1000, {{11, 11}, {500, 500}},
       "digit 11 of pi.dat is wrong: 3.1415926535[0]9793238462... where pi has "
       "3.1415926535[8]9793238462..."},
      {1000, {{12, 12}},
       "digit 12 of pi.dat is wrong: ...4159265358[0]7932384626... where pi has "
       "...4159265358[9]7932384626..."},
      {1000, {{500, 500}},
       "digit 500 of pi.dat is wrong: ...1830119491[0]9833673362... where pi has "
       "...1830119491[2]9833673362..."},
      {1000, {{990, 990}},
       "digit 990 of pi.dat is wrong: ...7661119590[0]2164201989 where pi has "
       "...7661119590[9]2164201989"},
      {1000, {{995, 995}},
       "digit 995 of pi.dat is wrong: ...1959092164[0]01989 where pi has ...1959092164[2]01989"},
      {1000, {{1000, 1000}},
       "digit 1000 of pi.dat is wrong: ...9216420198[0] where pi has ...9216420198[9]"},
      // Wrong from digit 601 on: pi's 601 .. 603 are 0, so 604 is the first that differs.
      {1000, {{601, 1000}},
       "digit 604 of pi.dat is wrong: ...9405132000[0]0000000000... where pi has "
       "...9405132000[5]6812714526..."},
      {1, {{1, 1}}, "digit 1 of pi.dat is wrong: 3.[0] where pi has 3.[1]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.report);
    std::string text = result_file(c.digits);
    // Digit i stands at index 1 + i, behind the 3 and the point, so digit 1 is text[2]. Writing 0
    // over a digit that is 0 already changes nothing, so a span can start before the digit
    // reported.
    for (auto [first, last] : c.spans)
      for (size_t i = first; i <= last; i++) text[1 + i] = '0';
    ScratchDir dir;
    dir.write("pi.dat", text);
    RunResult r = check_pi(dir, {});
    // Status 1 means a result file with a wrong digit; 2 is for files and arguments the script
    // cannot use.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.report + "\n");
    EXPECT_EQ(r.err, "");
    // The file is compared as a whole, so the script must not have altered it.
    EXPECT_EQ(dir.read("pi.dat"), text);
  }
}

TEST(CheckPi, RejectsFilesThatAreNotResults) {
  using namespace std::string_literals;
  struct Case {
    // content is a std::string because one case holds a NUL byte, which the s suffix keeps and a
    // plain C string would end at. Positions in why count from the digit after the point: in
    // 3.14a59e0 the a is at 3.
    std::string content, why;
  } cases[] = {
      {"", "it is empty"},
      {"2.1415e0\n", "it does not start with 3."},
      {"3,1415e0\n", "it does not start with 3."},
      {"3", "it does not start with 3."},
      {"3.e0\n", "it has no digits"},
      {"3.14a59e0\n", "it has a character other than a digit at position 3"},
      {"3.14 59e0\n", "it has a character other than a digit at position 3"},
      {"3.14\0"s "59e0\n", "it has a character other than a digit at position 3"},
      {"3.1415\n9e0\n", "it has a character other than a digit at position 5"},
      {"3.1415", "it does not end with e0"},
      {"3.1415\n", "it does not end with e0"},
      {"3.1415e1\n", "it does not end with e0"},
      {"3.1415e0", "it does not end with a line feed"},
      {"3.1415e0\r\n", "it has a character other than a line feed after e0"},
      {"3.1415e0e0\n", "it has a character other than a line feed after e0"},
      {"3.1415e0\n\n", "it has more than one line"},
      {"3.1415e0\n3.1415e0\n", "it has more than one line"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.content));
    ScratchDir dir;
    dir.write("pi.dat", c.content);
    RunResult r = check_pi(dir, {});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "check-pi: pi.dat is not a result file: " + c.why + "\n");
  }
}

TEST(CheckPi, CommandLineAndUnreadableFiles) {
  // Errors go to err with status 2, along with any usage text that follows them; when --help or -h
  // asks for it, the usage goes to out with status 0.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{}, 2, "", "check-pi: cannot read pi.dat: No such file or directory\n"},
      {{"none.dat"}, 2, "", "check-pi: cannot read none.dat: No such file or directory\n"},
      {{"sub"}, 2, "", "check-pi: cannot read sub: Is a directory\n"},
      {{"/dev/null"}, 2, "", "check-pi: /dev/null is not a result file: it is not a regular file\n"},
      {{"--help"}, 0, "usage: check-pi [FILE]   (FILE defaults to pi.dat)\n", ""},
      {{"-h"}, 0, "usage: check-pi [FILE]   (FILE defaults to pi.dat)\n", ""},
      {{"a", "b"}, 2, "",
       "check-pi: too many arguments\nusage: check-pi [FILE]   (FILE defaults to pi.dat)\n"},
      {{"-x"}, 2, "",
       "check-pi: unknown option -x\nusage: check-pi [FILE]   (FILE defaults to pi.dat)\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ScratchDir dir;
    // The directory is made in every case but matters for the argument sub. No pi.dat is written,
    // so the default name fails as missing.
    std::filesystem::create_directory(dir.file("sub"));
    RunResult r = check_pi(dir, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
