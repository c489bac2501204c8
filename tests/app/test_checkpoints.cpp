// Checkpoints of both programs. The test builds write one after every step when asked and kill
// themselves (as SIGKILL would) after a given step or in the middle of a given checkpoint; the
// run started again in the same directory must write exactly what the uninterrupted run writes,
// console and log less the time and plus the line that says where it resumed. Checkpoints that
// are damaged, of another run or at a link are not used; --no-checkpoint; a checkpoint that
// cannot be written.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/checkpoint.h"
#include "tests/app/programs.h"
#include "tests/app/transcript.h"
#include "tests/support/run_program.h"

namespace {

using programs::kMemory;
using programs::kSwap;
using programs::Program;
using testing_support::lines_of;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::run_program;
using testing_support::ScopedEnv;
using testing_support::ScratchDir;
using Names = std::vector<std::string>;
using Env = std::vector<std::pair<const char *, std::string>>;

constexpr int kNfft = 4096;
constexpr const char *kEveryStep = "PI_FAULT_CHECKPOINT_EVERY_STEP";
constexpr int kKilled = 128 + SIGKILL;

// The test build of p at length nfft with the environment env and more arguments.
RunResult run_test_build(const Program &p, const ScratchDir &dir, const Env &env,
                         std::vector<std::string> args = {}, int nfft = kNfft,
                         RunOptions opt = {}) {
  std::vector<std::unique_ptr<ScopedEnv>> set;
  for (const auto &e : env) set.push_back(std::make_unique<ScopedEnv>(e.first, e.second.c_str()));
  args.push_back("-n");
  args.push_back(std::to_string(nfft));
  opt.args = args;
  opt.timeout_seconds = 120;
  return run_program(p.fault_path, "", dir.path(), opt);
}

// The lines of a console or a log without the last, the time.
std::vector<std::string> untimed(const std::string &text) {
  std::vector<std::string> lines = lines_of(text);
  if (!lines.empty()) lines.pop_back();
  return lines;
}

// What the uninterrupted run of p at nfft writes, checked against pi once.
struct Uninterrupted {
  std::vector<std::string> out, log;
  std::string dat;
  std::vector<std::string> precisions;  // its precision lines, one per AGM step
};

const Uninterrupted &uninterrupted(const Program &p, int nfft = kNfft) {
  static std::map<std::pair<std::string, int>, Uninterrupted> runs;
  auto found = runs.find({p.name, nfft});
  if (found != runs.end()) return found->second;
  ScratchDir dir;
  RunResult r = run_test_build(p, dir, {}, {}, nfft);
  transcript::check_run(r, dir, p.banner, nfft, p.max_log10_radix, false);
  Uninterrupted u;
  u.out = untimed(r.out);
  u.log = untimed(dir.read("pi.log"));
  u.dat = dir.read("pi.dat");
  for (const std::string &line : u.out)
    if (line.rfind("precision= ", 0) == 0) u.precisions.push_back(line);
  return runs[{p.name, nfft}] = u;
}

// The lines of the uninterrupted run with the resume line after "AGM iteration".
std::vector<std::string> resumed_lines(std::vector<std::string> lines, int step) {
  for (size_t i = 0; i < lines.size(); i++)
    if (lines[i] == "AGM iteration") {
      lines.insert(lines.begin() + long(i) + 1,
                   "resuming after AGM step " + std::to_string(step) +
                       " of a run interrupted earlier");
      break;
    }
  return lines;
}

// A second run resumed after `step`: its console, log, digits and directory are those of the
// uninterrupted run plus the resume line, and no checkpoint is left.
void expect_resumed(const RunResult &r, const ScratchDir &dir, const Program &p, int step,
                    int nfft = kNfft) {
  const Uninterrupted &u = uninterrupted(p, nfft);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(untimed(r.out), resumed_lines(u.out, step));
  EXPECT_EQ(untimed(dir.read("pi.log")), resumed_lines(u.log, step));
  EXPECT_TRUE(dir.read("pi.dat") == u.dat) << "the digits differ from the uninterrupted run's";
  EXPECT_EQ(dir.entries(), (Names{"pi.dat", "pi.log"}));
}

class Checkpoints : public ::testing::TestWithParam<Program> {};

INSTANTIATE_TEST_SUITE_P(Both, Checkpoints, ::testing::ValuesIn(programs::kPrograms),
                         [](const ::testing::TestParamInfo<Program> &i) { return i.param.name; });

// Killed once or twice, each time the run goes on from the last whole checkpoint: after the
// first step, a middle one, the last (the iteration has ended and only the final combination
// is left), and in the middle of writing a checkpoint (the one before it is used, and the
// half-written file goes).
TEST_P(Checkpoints, KilledRunGoesOnFromItsLastCheckpoint) {
  const Program &p = GetParam();
  const int steps = int(uninterrupted(p).precisions.size());
  ASSERT_GE(steps, 8);
  const struct {
    const char *what;
    std::vector<std::pair<const char *, int>> kills;  // one killed run each
    int resumed;                                       // the step the last run goes on from
  } cases[] = {
      {"after the first step", {{"PI_FAULT_KILL_AFTER_STEP", 1}}, 1},
      {"after a middle step", {{"PI_FAULT_KILL_AFTER_STEP", 5}}, 5},
      {"after the last step", {{"PI_FAULT_KILL_AFTER_STEP", steps}}, steps},
      {"while writing the third checkpoint", {{"PI_FAULT_KILL_IN_CHECKPOINT", 3}}, 2},
      {"twice", {{"PI_FAULT_KILL_AFTER_STEP", 3}, {"PI_FAULT_KILL_AFTER_STEP", 7}}, 7},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(p.name + " killed " + c.what);
    ScratchDir dir;
    for (const auto &kill : c.kills) {
      RunResult killed =
          run_test_build(p, dir, {{kEveryStep, "1"}, {kill.first, std::to_string(kill.second)}});
      ASSERT_EQ(killed.status, kKilled) << killed.err;
      ASSERT_TRUE(dir.exists("pi.ckpt"));
    }
    expect_resumed(run_test_build(p, dir, {}), dir, p, c.resumed);
  }
}

// Interrupted by a signal the run keeps its checkpoint, says how to go on, and goes on.
TEST_P(Checkpoints, InterruptedRunSaysItCanGoOnAndDoes) {
  const Program &p = GetParam();
  const Uninterrupted &u = uninterrupted(p, p.long_nfft);
  ASSERT_GE(u.precisions.size(), 4u);
  ScratchDir dir;
  RunOptions opt;
  opt.trigger_text = u.precisions[2] + "\n";
  opt.on_trigger = [](pid_t pid) { kill(pid, SIGINT); };
  RunResult r = run_test_build(p, dir, {{kEveryStep, "1"}}, {}, p.long_nfft, opt);
  ASSERT_EQ(r.status, 128 + SIGINT) << r.err;
  const std::string head = p.name + ": interrupted by SIGINT; no digits are written; the same "
                                    "command here goes on from AGM step ";
  ASSERT_EQ(r.err.rfind(head, 0), 0u) << r.err;
  const int step = std::atoi(r.err.c_str() + head.size());
  EXPECT_EQ(r.err, head + std::to_string(step) + " (pi.ckpt)\n");
  EXPECT_GE(step, 2);  // the line of step 3 comes before its checkpoint
  EXPECT_EQ(dir.entries(), (Names{"pi.ckpt", "pi.log"}));
  // On a terminal the progress line of the resumed run starts from the step it takes over.
  RunOptions tty;
  tty.stderr_terminal = true;
  RunResult resumed = run_test_build(p, dir, {}, {}, p.long_nfft, tty);
  EXPECT_NE(resumed.err.find("\r\033[KAGM step " + std::to_string(step) + " of "),
            std::string::npos)
      << resumed.err;
  EXPECT_EQ(resumed.err.find('\n'), std::string::npos) << "a message besides the progress line";
  resumed.err.clear();
  expect_resumed(resumed, dir, p, step, p.long_nfft);
}

// --no-checkpoint: a killed run leaves none, and one that is there is neither used nor removed.
TEST_P(Checkpoints, NoCheckpointOptionNeitherWritesNorReads) {
  const Program &p = GetParam();
  const Uninterrupted &u = uninterrupted(p);
  {
    SCOPED_TRACE("killed");
    ScratchDir dir;
    RunResult r = run_test_build(p, dir, {{kEveryStep, "1"}, {"PI_FAULT_KILL_AFTER_STEP", "3"}},
                                 {"--no-checkpoint"});
    EXPECT_EQ(r.status, kKilled);
    EXPECT_FALSE(dir.exists("pi.ckpt"));
  }
  {
    SCOPED_TRACE("a checkpoint there");
    ScratchDir dir;
    ASSERT_EQ(run_test_build(p, dir, {{kEveryStep, "1"}, {"PI_FAULT_KILL_AFTER_STEP", "3"}}).status,
              kKilled);
    const std::string saved = dir.read("pi.ckpt");
    RunResult r = run_test_build(p, dir, {{kEveryStep, "1"}}, {"--no-checkpoint"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(untimed(r.out), u.out);
    EXPECT_TRUE(dir.read("pi.dat") == u.dat);
    EXPECT_TRUE(dir.read("pi.ckpt") == saved);
    EXPECT_EQ(dir.entries(), (Names{"pi.ckpt", "pi.dat", "pi.log"}));
  }
}

// A checkpoint that cannot be written is reported, and the run goes on to the right digits
// without writing more: a file-size limit that pi.dat fits under and a checkpoint does not (the
// swap program's transform file is larger than both), or a directory at pi.ckpt, which is not a
// checkpoint either and stays.
TEST(CheckpointFiles, CheckpointThatCannotBeWrittenLeavesTheRunGoingOn) {
  const struct {
    const Program *p;
    bool directory;  // else the file-size limit
    std::string err;
  } cases[] = {
      {&kMemory, false,
       "pi_agm: cannot write pi.ckpt: File too large; the run goes on without checkpoints\n"},
      {&kMemory, true,
       "pi_agm: pi.ckpt is not a regular file; starting afresh\n"
       "pi_agm: cannot write pi.ckpt: Is a directory; the run goes on without checkpoints\n"},
      {&kSwap, true,
       "pi_agm_swap: pi.ckpt is not a regular file; starting afresh\n"
       "pi_agm_swap: cannot write pi.ckpt: Is a directory; the run goes on without checkpoints\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.p->name + (c.directory ? " with a directory at pi.ckpt" : " with a limit"));
    const Uninterrupted &u = uninterrupted(*c.p);
    ScratchDir dir;
    RunOptions opt;
    if (c.directory) {
      ASSERT_EQ(mkdir(dir.file("pi.ckpt").c_str(), 0755), 0);
    } else {
      opt.file_size_limit = long(u.dat.size()) + 1024;
      ASSERT_LT(opt.file_size_limit, app::checkpoint_bytes(3, kNfft + 2, 100000, 1, false));
    }
    RunResult r = run_test_build(*c.p, dir, {{kEveryStep, "1"}}, {}, kNfft, opt);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(untimed(r.out), u.out);
    EXPECT_TRUE(dir.read("pi.dat") == u.dat);
    EXPECT_EQ(dir.entries(),
              c.directory ? (Names{"pi.ckpt", "pi.dat", "pi.log"}) : (Names{"pi.dat", "pi.log"}));
  }
}

// A swap file changed in place while the run waits on it, as a disk that alters a block or a
// program that writes into the file leaves it (the same file, other bytes): the run stops with
// status 1 and a message that names the file and the block, writes no digits, and keeps its
// checkpoint, from which the same command goes on to the digits of the uninterrupted run. The
// run is held while its file is changed, so the change always comes before the run reads the
// file again (and not after it has rewritten it); the checkpoint of the step just ended is
// there or not, as the change finds the checkpoint's own read of the file done or not.
TEST(CheckpointFiles, SwapFileChangedInPlaceStopsTheRunAndItsCheckpointGoesOn) {
  const Program &p = kSwap;
  const int nfft = p.long_nfft;  // tmpcvar.swp: 8 + 2 (nfft + 2) bytes
  const Uninterrupted &u = uninterrupted(p, nfft);
  ASSERT_GE(u.precisions.size(), 4u);
  auto digit_byte = [](long i) { return 8 + 2 * i; };
  const struct {
    const char *what;
    long at;       // the byte changed
    int add;       // to the digit there, or 0 to flip the byte's lowest bit
    long block;    // the first byte of its block
  } cases[] = {
      {"a digit in the middle raised by one", digit_byte(100000), 1, 24 + 6 * 32768},
      {"the sign", 0, 0, 0},
      {"the last digit raised by one", digit_byte(nfft + 1), 1, 24 + 7 * 32768},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    RunOptions opt;
    opt.trigger_text = u.precisions[2] + "\n";
    opt.on_trigger = [&](pid_t pid) {
      ASSERT_EQ(kill(pid, SIGSTOP), 0);
      int status;
      ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
      const int fd = open(dir.file("tmpcvar.swp").c_str(), O_RDWR);
      ASSERT_GE(fd, 0);
      int16_t d;
      ASSERT_EQ(pread(fd, &d, 2, c.at), 2);
      d = c.add != 0 ? int16_t(d + c.add) : int16_t(d ^ 1);
      ASSERT_EQ(pwrite(fd, &d, 2, c.at), 2);
      close(fd);
      kill(pid, SIGCONT);
    };
    RunResult r = run_test_build(p, dir, {{kEveryStep, "1"}}, {}, nfft, opt);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pi_agm_swap: swap file tmpcvar.swp: changed since this run wrote it (the "
                     "block at byte " + std::to_string(c.block) + " does not match its checksum)\n");
    EXPECT_EQ(dir.entries(), (Names{"pi.ckpt", "pi.log"}));
    RunResult resumed = run_test_build(p, dir, {}, {}, nfft);
    const std::string head = "resuming after AGM step ";
    const size_t at = resumed.out.find(head);
    ASSERT_NE(at, std::string::npos) << resumed.out;
    const int step = std::atoi(resumed.out.c_str() + at + head.size());
    EXPECT_TRUE(step == 2 || step == 3) << step;
    expect_resumed(resumed, dir, p, step, nfft);
  }
}

// Rewrites the checksum at the end of a checkpoint to match its other bytes.
void reseal(std::string *file) {
  app::Checksum sum;
  sum.add(file->data(), file->size() - 8);
  const uint64_t h = sum.value();
  std::memcpy(&(*file)[file->size() - 8], &h, 8);
}

// A run that went on from a checkpoint and then fails a check says that the checkpoint may be
// the cause and moves it aside, so that the same command starts afresh (it once failed the same
// way for ever). The checkpoint here is whole but for one digit near the front of a, sealed with
// a right checksum: the pair of the iteration no longer converges.
TEST(CheckpointFiles, ResumedRunThatFailsACheckMovesItsCheckpointAside) {
  const Env kill = {{kEveryStep, "1"}, {"PI_FAULT_KILL_AFTER_STEP", "5"}};
  for (const Program *p : {&kMemory, &kSwap}) {
    SCOPED_TRACE(p->name);
    const size_t n = kNfft + 2, digit_bytes = p->swap ? 2 : 4;
    ScratchDir dir;
    ASSERT_EQ(run_test_build(*p, dir, kill).status, kKilled);
    std::string file = dir.read("pi.ckpt");
    // The lowest byte of digit 1 of the first of three numbers (sign, exponent, n digits).
    file[file.size() - 8 - 3 * (8 + digit_bytes * n) + 8 + digit_bytes] ^= 1;
    reseal(&file);
    dir.write("pi.ckpt", file);
    const RunResult failed = run_test_build(*p, dir, {});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err.rfind(p->name + ": internal check failed: ", 0), 0u) << failed.err;
    const std::string tail = "; no digits are written; the run went on from pi.ckpt, which may "
                             "be the cause: it is now pi.ckpt.bad, and the same command starts "
                             "afresh\n";
    ASSERT_GE(failed.err.size(), tail.size());
    EXPECT_EQ(failed.err.substr(failed.err.size() - tail.size()), tail) << failed.err;
    EXPECT_EQ(dir.entries(), (Names{"pi.ckpt.bad", "pi.log"}));
    const RunResult again = run_test_build(*p, dir, {});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(untimed(again.out), uninterrupted(*p).out);
    EXPECT_TRUE(dir.read("pi.dat") == uninterrupted(*p).dat);
    EXPECT_EQ(dir.entries(), (Names{"pi.ckpt.bad", "pi.dat", "pi.log"}));
  }
}

// A checkpoint that is damaged or of another run is not used (a notice says why); the run's own
// first checkpoint replaces it, and a run that writes none (here: a short run of the normal
// schedule) leaves it as it was.
TEST(CheckpointFiles, DamagedOrForeignCheckpointIsNotUsed) {
  const Program &p = kMemory;
  const Uninterrupted &u = uninterrupted(p);
  const int n = kNfft + 2;
  const Env kill = {{kEveryStep, "1"}, {"PI_FAULT_KILL_AFTER_STEP", "5"}};
  const struct {
    const char *what;
    const Program *maker;  // the program and length whose killed run leaves the checkpoint
    int maker_nfft;
    void (*damage)(std::string *file, int n);
    std::string notice;
    bool writes_its_own;  // a checkpoint after every step; else none, and the file stays
  } cases[] = {
      {"a digit changed", &kMemory, kNfft,
       [](std::string *f, int n) {
         // The lowest byte of the middle digit of the second of three numbers.
         (*f)[f->size() - 8 - 2 * (8 + 4 * size_t(n)) + 8 + 4 * size_t(n / 2)] ^= 1;
       },
       "pi.ckpt is damaged (bad checksum); starting afresh", true},
      {"cut short", &kMemory, kNfft, [](std::string *f, int) { f->resize(f->size() - 100); },
       "pi.ckpt is damaged (short file); starting afresh", true},
      {"a byte too many", &kMemory, kNfft, [](std::string *f, int) { f->push_back('x'); },
       "pi.ckpt is damaged (wrong length); starting afresh", true},
      {"another file", &kMemory, kNfft,
       [](std::string *f, int) { f->replace(0, 16, "not a checkpoint"); },
       "pi.ckpt is damaged (wrong header); starting afresh", true},
      {"a digit beyond the radix, checksum right", &kMemory, kNfft,
       [](std::string *f, int n) {
         // The first digit of the first of three numbers (sign, exponent, n digits of 4 bytes).
         const size_t at = f->size() - 8 - 3 * (8 + 4 * size_t(n)) + 8;
         const int32_t digit = 100000;
         std::memcpy(&(*f)[at], &digit, 4);
         reseal(f);
       },
       "pi.ckpt is damaged (digits out of range); starting afresh", true},
      {"of the other program", &kSwap, kNfft, nullptr,
       "pi.ckpt is a checkpoint of another run (pi_agm_swap at nfft= 4096, radix= 10000); "
       "starting afresh",
       true},
      {"of another length, and the run writes none", &kMemory, kNfft / 2, nullptr,
       "pi.ckpt is a checkpoint of another run (pi_agm at nfft= 2048, radix= 100000); starting "
       "afresh",
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    ASSERT_EQ(run_test_build(*c.maker, dir, kill, {}, c.maker_nfft).status, kKilled);
    for (const char *swap : programs::kSwapFiles) std::remove(dir.file(swap).c_str());
    std::string file = dir.read("pi.ckpt");
    if (c.damage) {
      c.damage(&file, n);
      dir.write("pi.ckpt", file);
    }
    RunResult r = run_test_build(p, dir, c.writes_its_own ? Env{{kEveryStep, "1"}} : Env{});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, p.name + ": " + c.notice + "\n");
    EXPECT_EQ(untimed(r.out), u.out) << "a run that starts afresh prints no resume line";
    EXPECT_TRUE(dir.read("pi.dat") == u.dat);
    if (c.writes_its_own) {
      EXPECT_EQ(dir.entries(), (Names{"pi.dat", "pi.log"}));
    } else {
      EXPECT_TRUE(dir.read("pi.ckpt") == file);
      EXPECT_EQ(dir.entries(), (Names{"pi.ckpt", "pi.dat", "pi.log"}));
    }
  }
}

}  // namespace

// The test build of p asked for `digits` decimals, a run that checks its products.
RunResult run_digits(const Program &p, const ScratchDir &dir, const Env &env, long long digits,
                     std::vector<std::string> args = {}) {
  std::vector<std::unique_ptr<ScopedEnv>> set;
  for (const auto &e : env) set.push_back(std::make_unique<ScopedEnv>(e.first, e.second.c_str()));
  args.push_back("-d");
  args.push_back(std::to_string(digits));
  RunOptions opt;
  opt.args = args;
  opt.timeout_seconds = 120;
  return run_program(p.fault_path, "", dir.path(), opt);
}

// A run that checks its products writes the same bytes on every thread count, killed and
// resumed (its checkpoints carry what its watch counted), and with every product made to fail
// its check (each operation then runs again on the exact route): the digits of the sound run,
// whose log says that nothing was redone.
TEST_P(Checkpoints, CheckedRunWritesTheSameBytesResumedOnThreadsAndRedoneExactly) {
  const Program &p = GetParam();
  constexpr long long kDigits = 200000;
  ScratchDir first;
  const RunResult r = run_digits(p, first, {}, kDigits, {"-t", "1", "--no-checkpoint"});
  const int nfft = p.swap ? 1 << 16 : 5 << 13;
  transcript::check_run(r, first, p.banner, nfft, p.max_log10_radix, false, kDigits);
  const std::vector<std::string> out = untimed(r.out), log = untimed(first.read("pi.log"));
  const std::string dat = first.read("pi.dat");
  std::string ckpt_one;
  for (const char *threads : {"1", "3", "8"}) {
    SCOPED_TRACE(std::string("-t ") + threads);
    ScratchDir dir;
    ASSERT_EQ(run_digits(p, dir, {{kEveryStep, "1"}, {"PI_FAULT_KILL_AFTER_STEP", "5"}}, kDigits,
                         {"-t", threads})
                  .status,
              kKilled);
    const std::string ckpt = dir.read("pi.ckpt");
    if (threads[0] == '1') ckpt_one = ckpt;
    EXPECT_TRUE(ckpt == ckpt_one) << "the checkpoint differs from one thread's";
    const RunResult resumed = run_digits(p, dir, {}, kDigits, {"-t", threads});
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(untimed(resumed.out), resumed_lines(out, 5));
    EXPECT_EQ(untimed(dir.read("pi.log")), resumed_lines(log, 5));
    EXPECT_TRUE(dir.read("pi.dat") == dat);
    EXPECT_EQ(dir.entries(), (Names{"pi.dat", "pi.log"}));
  }
  ScratchDir redone;
  const RunResult f = run_digits(p, redone, {{"PI_FAULT_DISTURB", "1"}}, kDigits, {"-t", "3"});
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_TRUE(redone.read("pi.dat") == dat) << "the exact route gave other digits";
  const std::vector<std::string> redone_log = lines_of(redone.read("pi.log"));
  ASSERT_GE(redone_log.size(), 2u);
  const std::string counts = redone_log[redone_log.size() - 2];
  EXPECT_TRUE(std::regex_match(counts, std::regex("products checked: ([1-9][0-9]*), failed their "
                                                  "check: \\1, formed again exactly: [1-9][0-9]*")))
      << counts;
}

// A checked run does not go on from the checkpoint of a run that does not check, nor the other
// way round, even at the same length and radix (10^4 at 4096 for both in the swap program).
TEST(CheckpointFiles, CheckedAndUncheckedRunsKeepToTheirOwnCheckpoints) {
  const Program &p = kSwap;
  const Env kill = {{kEveryStep, "1"}, {"PI_FAULT_KILL_AFTER_STEP", "5"}};
  const std::string other = p.name + ": pi.ckpt is a checkpoint of another run (pi_agm_swap at "
                                     "nfft= 4096, radix= 10000, products ";
  {
    ScratchDir dir;
    ASSERT_EQ(run_test_build(p, dir, kill).status, kKilled);
    const RunResult r = run_digits(p, dir, {}, 16000);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, other + "not checked); starting afresh\n");
  }
  {
    ScratchDir dir;
    ASSERT_EQ(run_digits(p, dir, kill, 16000).status, kKilled);
    const RunResult r = run_test_build(p, dir, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, other + "checked); starting afresh\n");
  }
}

// Every thread count gives the bytes of one thread: the checkpoint after step 5 (the state of
// the iteration, the swap program's parked sum included), and pi.dat, the console and the log
// less their time lines; at lengths where the transforms, loads and stores are shared (at 2^15
// doubles the shortest shared transforms, at 2^17 every shared loop).
TEST_P(Checkpoints, EveryThreadCountWritesTheSameBytes) {
  const Program &p = GetParam();
  for (int nfft : {1 << 15, 1 << 17}) {
    Uninterrupted one;
    std::string ckpt_one;
    for (const char *threads : {"1", "2", "3", "8"}) {
      SCOPED_TRACE("nfft " + std::to_string(nfft) + " -t " + threads);
      ScratchDir killed, whole;
      ASSERT_EQ(run_test_build(p, killed, {{kEveryStep, "1"}, {"PI_FAULT_KILL_AFTER_STEP", "5"}},
                               {"-t", threads}, nfft)
                    .status,
                kKilled);
      const RunResult r = run_test_build(p, whole, {}, {"-t", threads, "--no-checkpoint"}, nfft);
      Uninterrupted u;
      u.out = untimed(r.out);
      u.log = untimed(whole.read("pi.log"));
      u.dat = whole.read("pi.dat");
      if (threads[0] == '1') {
        transcript::check_run(r, whole, p.banner, nfft, p.max_log10_radix, false);
        one = u;
        ckpt_one = killed.read("pi.ckpt");
        continue;
      }
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(killed.read("pi.ckpt") == ckpt_one);
      EXPECT_TRUE(u.dat == one.dat);
      EXPECT_EQ(u.out, one.out);
      EXPECT_EQ(u.log, one.log);
      EXPECT_EQ(whole.entries(), (Names{"pi.dat", "pi.log"}));
    }
  }
}
