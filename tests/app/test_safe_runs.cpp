// Both programs in directories where something is wrong: links and special files at the names
// they use, a second run, signals, a file-size limit, a full disk, too little memory, closed
// descriptors and checks that must turn a broken run into a failure. Each case checks the
// status, the message, the digits or their absence, and what the directory holds afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/checkpoint.h"
#include "app/resources.h"
#include "tests/app/programs.h"
#include "tests/app/small_disk.h"
#include "tests/app/transcript.h"
#include "tests/support/run_program.h"

namespace {

using testing_support::lines_of;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::run_program;
using testing_support::ScopedEnv;
using testing_support::ScratchDir;
using testing_support::size_in;
using testing_support::SmallDisk;
using Names = std::vector<std::string>;

using programs::kMemory;
using programs::kPrograms;
using programs::kSanitized;
using programs::kSwap;
using programs::kSwapFiles;
using programs::Program;

const Names kResultOnly = {"pi.dat", "pi.log"};
const std::string kEarlier = "earlier result\n";

// The names a program writes in its directory.
Names names_of(const Program &p) {
  Names names = {"pi.ckpt", "pi.ckpt.tmp", "pi.dat", "pi.log"};
  if (p.swap) names.insert(names.end(), std::begin(kSwapFiles), std::end(kSwapFiles));
  return names;
}

void expect_right(const RunResult &r, const ScratchDir &dir, const Program &p, int nfft) {
  EXPECT_FALSE(r.timed_out);
  transcript::check_run(r, dir, p.banner, nfft, p.max_log10_radix);
  EXPECT_EQ(dir.entries(), kResultOnly);
}

// A refused or stopped run: status, the one message line, the earlier result untouched, and
// the directory holding exactly `left`.
void expect_refused(const RunResult &r, const ScratchDir &dir, const Program &p, int status,
                    const std::string &message, const Names &left) {
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, status);
  EXPECT_EQ(r.err, p.name + ": " + message + "\n");
  if (dir.exists("pi.dat")) {
    EXPECT_EQ(dir.read("pi.dat"), kEarlier);
  }
  EXPECT_EQ(dir.entries(), left);
}

// ---- Links and special files at the names a run uses.

enum class Plant { symlink_to_victim, hard_link_to_victim, dangling_symlink, dev_zero, fifo };
const struct {
  Plant kind;
  const char *what;
} kPlants[] = {{Plant::symlink_to_victim, "symlink to a file elsewhere"},
               {Plant::hard_link_to_victim, "hard link to a file elsewhere"},
               {Plant::dangling_symlink, "dangling symlink"},
               {Plant::dev_zero, "symlink to /dev/zero"},
               {Plant::fifo, "FIFO"}};

void plant(Plant kind, const std::string &at, const ScratchDir &outside) {
  int r = -1;
  switch (kind) {
    case Plant::symlink_to_victim: r = symlink(outside.file("victim").c_str(), at.c_str()); break;
    case Plant::hard_link_to_victim: r = link(outside.file("victim").c_str(), at.c_str()); break;
    case Plant::dangling_symlink: r = symlink(outside.file("nowhere").c_str(), at.c_str()); break;
    case Plant::dev_zero: r = symlink("/dev/zero", at.c_str()); break;
    case Plant::fifo: r = mkfifo(at.c_str(), 0600); break;
  }
  ASSERT_EQ(r, 0) << at;
}

// Whatever stands at a name when the run starts is replaced or removed, never followed,
// written or read: the run is right, the file a link points to is unchanged and nothing
// appears where a dangling link points. The test builds write a checkpoint after every step,
// so that the checkpoint's names are written and renamed over too; what stands at "pi.ckpt" is
// not a checkpoint, which a notice says.
TEST(SafeRuns, LinksAndSpecialFilesAtTheNamesAreNeverFollowed) {
  ScopedEnv every_step("PI_FAULT_CHECKPOINT_EVERY_STEP", "1");
  for (const Program &p : kPrograms) {
    for (const std::string &name : names_of(p)) {
      for (const auto &pl : kPlants) {
        SCOPED_TRACE(p.name + ": " + pl.what + " at " + name);
        ScratchDir dir, outside;
        outside.write("victim", "victim bytes\n");
        plant(pl.kind, dir.file(name), outside);
        RunOptions opt;
        opt.timeout_seconds = 60;
        auto r = run_program(p.fault_path, "1024\n", dir.path(), opt);
        const std::string notice =
            name != "pi.ckpt" ? ""
            : pl.kind == Plant::hard_link_to_victim
                ? p.name + ": pi.ckpt is damaged (short file); starting afresh\n"
                : p.name + ": pi.ckpt is not a regular file; starting afresh\n";
        EXPECT_EQ(r.err, notice);
        r.err.clear();
        expect_right(r, dir, p, 1024);
        EXPECT_EQ(outside.read("victim"), "victim bytes\n");
        EXPECT_EQ(outside.entries(), Names{"victim"});
      }
    }
  }
}

TEST(SafeRuns, DirectoryOrLinkWhereTheRunNeedsAFileIsRefused) {
  const struct {
    const Program *p;
    const char *name;
    bool symlink;  // else a directory
    const char *message;
  } cases[] = {
      {&kMemory, "pi.dat", false, "cannot open pi.dat: Is a directory"},
      {&kMemory, "pi.log", false, "cannot open pi.log: Is a directory"},
      {&kMemory, "pi.lock", false, "cannot open pi.lock: Is a directory"},
      {&kMemory, "pi.lock", true, "cannot use pi.lock: it is a symbolic link"},
      {&kSwap, "pi.dat", false, "cannot open pi.dat: Is a directory"},
      {&kSwap, "tmpavar.swp", false, "swap file tmpavar.swp: Is a directory"},
      {&kSwap, "tmp1fft.swp", false, "swap file tmp1fft.swp: Is a directory"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.p->name + " with " + (c.symlink ? "a symlink" : "a directory") + " at " +
                 c.name);
    ScratchDir dir, outside;
    outside.write("victim", "victim bytes\n");
    if (c.symlink) {
      ASSERT_EQ(symlink(outside.file("victim").c_str(), dir.file(c.name).c_str()), 0);
    } else {
      ASSERT_EQ(mkdir(dir.file(c.name).c_str(), 0755), 0);
    }
    auto r = run_program(c.p->path, "1024\n", dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.p->name + ": " + c.message + "\n");
    EXPECT_FALSE(dir.exists("pi.lock") && std::string(c.name) != "pi.lock");
    EXPECT_EQ(r.out.find("writing pi.dat"), std::string::npos);
    EXPECT_EQ(outside.read("victim"), "victim bytes\n");
  }
}

// A swap file replaced while the run uses it (by a link to a file elsewhere, or by another
// file) is refused at its next use; cleanup leaves what was put there, and the file the link
// points to is unchanged.
TEST(SafeRuns, SwapFileReplacedDuringTheRunStopsIt) {
  for (bool by_link : {true, false}) {
    SCOPED_TRACE(by_link ? "replaced by a symlink" : "replaced by another file");
    ScratchDir dir, outside;
    outside.write("victim", "victim bytes\n");
    dir.write("pi.dat", kEarlier);
    RunOptions opt;
    opt.trigger_text = "precision=";
    opt.on_trigger = [&](pid_t) {
      const std::string planted = dir.file("planted");
      if (by_link) {
        ASSERT_EQ(symlink(outside.file("victim").c_str(), planted.c_str()), 0);
      } else {
        dir.write("planted", std::string(4096, '\0'));
      }
      ASSERT_EQ(rename(planted.c_str(), dir.file("tmpcvar.swp").c_str()), 0);
    };
    auto r = run_program(kSwap.path, std::to_string(kSwap.long_nfft) + "\n", dir.path(), opt);
    expect_refused(r, dir, kSwap, 1, "swap file tmpcvar.swp: not the file this run created",
                   {"pi.dat", "pi.log", "tmpcvar.swp"});
    EXPECT_EQ(outside.read("victim"), "victim bytes\n");
  }
}

// The run's own swap file overwritten in place (same file, other bytes) while it waits: garbage,
// and a zero of the right size, which is a valid number but no longer pi's, are both refused
// by the checksum of the first block read. Either way no digit is written.
TEST(SafeRuns, SwapFileOverwrittenDuringTheRunStopsIt) {
  for (char fill : {'\x7f', '\0'}) {
    SCOPED_TRACE(int(fill));
    ScratchDir dir;
    dir.write("pi.dat", kEarlier);
    RunOptions opt;
    opt.trigger_text = "precision=";
    opt.on_trigger = [&](pid_t) {
      const int fd = open(dir.file("tmpcvar.swp").c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      struct stat st;
      ASSERT_EQ(fstat(fd, &st), 0);
      const std::string bytes(size_t(st.st_size), fill);
      ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
      close(fd);
    };
    auto r = run_program(kSwap.path, std::to_string(kSwap.long_nfft) + "\n", dir.path(), opt);
    expect_refused(r, dir, kSwap, 1,
                   "swap file tmpcvar.swp: changed since this run wrote it (the block at byte 0 "
                   "does not match its checksum)",
                   {"pi.dat", "pi.log"});
  }
}

// ---- Other runs in the same directory.

TEST(SafeRuns, SecondRunInTheDirectoryIsRefusedAndTheFirstStaysRight) {
  for (const Program &first : kPrograms) {
    for (const Program &second : kPrograms) {
      SCOPED_TRACE(first.name + " running, " + second.name + " started");
      ScratchDir dir;
      dir.write("pi.dat", kEarlier);
      RunResult refused;
      RunOptions opt;
      opt.trigger_text = "AGM iteration";
      opt.on_trigger = [&](pid_t) { refused = run_program(second.path, "64\n", dir.path()); };
      auto r = run_program(first.path, std::to_string(first.long_nfft) + "\n", dir.path(), opt);
      EXPECT_EQ(refused.status, 1);
      EXPECT_EQ(refused.err, second.name + ": another run is using this directory (pi.lock)\n");
      EXPECT_EQ(refused.out, "");
      expect_right(r, dir, first, first.long_nfft);
    }
  }
}

// A run killed with SIGKILL leaves its lock file, swap files and log: the next run is not
// blocked, and removes or replaces them.
TEST(SafeRuns, FilesOfAKilledRunNeverBlockTheNext) {
  for (const Program &p : kPrograms) {
    SCOPED_TRACE(p.name);
    ScratchDir dir;
    RunOptions opt;
    opt.trigger_text = "precision=";
    opt.on_trigger = [](pid_t pid) { kill(pid, SIGKILL); };
    auto killed = run_program(p.path, std::to_string(p.long_nfft) + "\n", dir.path(), opt);
    EXPECT_EQ(killed.status, 128 + SIGKILL);
    EXPECT_TRUE(dir.exists("pi.lock"));
    auto r = run_program(p.path, "4096\n", dir.path());
    expect_right(r, dir, p, 4096);
  }
}

// ---- Signals.

TEST(SafeRuns, SignalRemovesTheRunsFilesAndEndsWithTheConventionalStatus) {
  // Every kind of signal whose default action ends the process: SIGQUIT, SIGUSR1, SIGUSR2 and
  // SIGALRM once left the lock and the swap files behind.
  const int rt = SIGRTMIN + 3;
  const std::string rt_name = "SIGRTMIN+3";
  const struct {
    int sig;
    const char *name;
  } signals[] = {{SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"},
                 {SIGPIPE, "SIGPIPE"}, {SIGQUIT, "SIGQUIT"}, {SIGUSR1, "SIGUSR1"},
                 {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"}, {SIGVTALRM, "SIGVTALRM"},
                 {SIGXCPU, "SIGXCPU"}, {SIGSEGV, "SIGSEGV"}, {rt, rt_name.c_str()}};
  for (const Program &p : kPrograms) {
    for (const auto &s : signals) {
      if (s.sig == SIGSEGV && kSanitized) continue;  // the sanitizer keeps its own handler
      SCOPED_TRACE(p.name + " " + s.name);
      ScratchDir dir;
      dir.write("pi.dat", kEarlier);
      RunOptions opt;
      opt.trigger_text = "precision=";
      if (s.sig == SIGPIPE) {
        opt.close_stdout_on_trigger = true;  // as `| head` does: the next line gets SIGPIPE
      } else {
        opt.on_trigger = [&](pid_t pid) { kill(pid, s.sig); };
      }
      auto r = run_program(p.path, std::to_string(p.long_nfft) + "\n", dir.path(), opt);
      expect_refused(r, dir, p, 128 + s.sig,
                     std::string("interrupted by ") + s.name + "; no digits are written",
                     {"pi.dat", "pi.log"});
    }
  }
}

// ---- Limits of the machine.

// A file-size limit with SIGXFSZ at its default action: the write that crosses it fails and is
// reported, instead of the signal killing the program half-way through a file.
TEST(SafeRuns, FileSizeLimitIsAWriteError) {
  const struct {
    const Program *p;
    long limit;
    const char *message;
  } cases[] = {
      {&kMemory, 2000, "cannot write pi.dat: File too large"},
      {&kSwap, 4096, nullptr},  // the first swap file above 4096 bytes
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.p->name);
    ScratchDir dir;
    dir.write("pi.dat", kEarlier);
    RunOptions opt;
    opt.file_size_limit = c.limit;
    auto r = run_program(c.p->path, "1024\n", dir.path(), opt);
    if (c.message) {
      expect_refused(r, dir, *c.p, 1, c.message, {"pi.dat", "pi.log"});
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err.rfind("pi_agm_swap: swap file ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(": File too large\n"), std::string::npos) << r.err;
      EXPECT_EQ(dir.read("pi.dat"), kEarlier);
      EXPECT_EQ(dir.entries(), (Names{"pi.dat", "pi.log"}));
    }
  }
}


TEST(SafeRuns, FullDiskKeepsTheEarlierResult) {
  {
    SCOPED_TRACE("pi.dat does not fit");
    SmallDisk disk(128 << 10);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
    disk.dir().write("pi.dat", kEarlier);
    RunOptions opt;
    opt.args = {"--no-checkpoint"};
    ScopedEnv env("PI_FAULT_DISK_AVAILABLE", "1000000000");  // the disk check would refuse it
    auto r = run_program(kMemory.fault_path, "65536\n", disk.dir().path(), opt);
    expect_refused(r, disk.dir(), kMemory, 1, "cannot write pi.dat: No space left on device",
                   {"pi.dat", "pi.log"});
  }
  {
    SCOPED_TRACE("the log does not fit");
    SmallDisk disk(64 << 10);
    disk.dir().write("pi.dat", kEarlier);
    disk.dir().write("filler", std::string(64 << 10, 'x'));
    auto r = run_program(kMemory.path, "64\n", disk.dir().path());
    expect_refused(r, disk.dir(), kMemory, 1, "cannot write pi.log: No space left on device",
                   {"filler", "pi.dat", "pi.log"});
  }
  {
    // With the disk check passed over (a test build), a swap file meets the full disk.
    SCOPED_TRACE("a swap file does not fit");
    SmallDisk disk(512 << 10);
    disk.dir().write("pi.dat", kEarlier);
    ScopedEnv env("PI_FAULT_DISK_AVAILABLE", "1000000000");
    auto r = run_program(kSwap.fault_path, "65536\n", disk.dir().path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("pi_agm_swap: swap file ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(": No space left on device\n"), std::string::npos) << r.err;
    EXPECT_EQ(disk.dir().read("pi.dat"), kEarlier);
    EXPECT_EQ(disk.dir().entries(), (Names{"pi.dat", "pi.log"}));
  }
}

// A memory message: "nfft= N needs <need> of memory, <available> are available[; pi_agm_swap
// needs <size>]", each size taken out as bytes (the swap program's 0 when it is not named).
struct MemoryMessage {
  bool matched = false;
  double need = -1, available = -1, swap_need = 0;
};
MemoryMessage memory_message(const Program &p, int nfft, const std::string &err) {
  MemoryMessage m;
  const std::string head = p.name + ": nfft= " + std::to_string(nfft) + " needs ";
  const size_t of = err.find(" of memory, "), are = err.find(" are available");
  if (err.rfind(head, 0) != 0 || of == std::string::npos || are == std::string::npos) return m;
  m.need = size_in(err.substr(head.size(), of - head.size()));
  m.available = size_in(err.substr(of + 12, are - of - 12));
  const size_t swap = err.find("; pi_agm_swap needs ");
  if (swap != std::string::npos) m.swap_need = size_in(err.substr(swap + 20));
  m.matched = err.back() == '\n' && std::count(err.begin(), err.end(), '\n') == 1;
  return m;
}

// A length whose arrays exceed the memory is refused before anything is allocated: under an
// address-space limit far below the arrays, an allocation would fail with "Allocation Failure!".
// pi_agm names the swap program, which needs about a quarter of its memory.
TEST(SafeRuns, LengthBeyondTheMemoryIsRefusedBeforeAllocation) {
  if (kSanitized) GTEST_SKIP() << "an address-space limit defeats the sanitizer's shadow memory";
  const int nfft = 1 << 30;
  const long long available = app::memory_available();
  if (available < 0 || available >= 40LL * nfft) GTEST_SKIP() << "this machine has the memory";
  ScratchDir dir;
  RunOptions opt;
  opt.address_space_limit = 1L << 30;
  auto r = run_program(kMemory.path, "1073741824\n", dir.path(), opt);
  EXPECT_EQ(r.status, 1);
  const MemoryMessage m = memory_message(kMemory, nfft, r.err);
  EXPECT_TRUE(m.matched) << r.err;
  EXPECT_GT(m.need, m.available) << r.err;
  EXPECT_NEAR(m.swap_need / m.need, 14.0 / 52.0, 0.02) << r.err;
  EXPECT_EQ(r.out.find("Allocation Failure!"), std::string::npos);
  EXPECT_EQ(dir.entries(), Names{"pi.log"});
}

TEST(SafeRuns, MemoryTheSystemReportsIsCheckedByBothPrograms) {
  // Test builds take the available memory from the environment.
  const int nfft = 1 << 22;
  ScopedEnv env("PI_FAULT_MEMORY_AVAILABLE", std::to_string(10 << 20).c_str());
  for (const Program &p : kPrograms) {
    SCOPED_TRACE(p.name);
    ScratchDir dir;
    dir.write("pi.dat", kEarlier);
    RunOptions opt;
    if (!kSanitized) opt.address_space_limit = 128L << 20;  // below the arrays
    auto r = run_program(p.fault_path, std::to_string(nfft) + "\n", dir.path(), opt);
    EXPECT_EQ(r.status, 1);
    const MemoryMessage m = memory_message(p, nfft, r.err);
    EXPECT_TRUE(m.matched) << r.err;
    EXPECT_EQ(m.available, 10 << 20);
    EXPECT_EQ(m.swap_need > 0, !p.swap) << r.err;
    EXPECT_EQ(dir.read("pi.dat"), kEarlier);
    EXPECT_EQ(dir.entries(), (Names{"pi.dat", "pi.log"}));
  }
}

// The memory a run says it needs (its plan) is what it really reaches, its peak resident size:
// never less (an array the plan does not count would make it more), and not much more (the
// program beside its arrays takes a few MiB).
TEST(SafeRuns, MemoryNeedIsTheResidentSizeARunReaches) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer's shadow memory is resident too";
  for (const Program &p : kPrograms) {
    for (int nfft : {1 << 20, 1 << 21}) {
      SCOPED_TRACE(p.name + " at " + std::to_string(nfft));
      ScratchDir dir;
      RunOptions plan;
      plan.args = {"-n", std::to_string(nfft), "--plan"};
      const RunResult planned = run_program(p.path, "", dir.path(), plan);
      ASSERT_EQ(planned.status, 0) << planned.err;
      const size_t at = planned.out.find("  memory: ");
      ASSERT_NE(at, std::string::npos) << planned.out;
      const double need = size_in(planned.out.substr(at + 10));
      RunOptions run;
      run.args = {"-n", std::to_string(nfft), "--no-checkpoint"};
      const RunResult r = run_program(p.path, "", dir.path(), run);
      ASSERT_EQ(r.status, 0) << r.err;
      const double resident = double(r.max_resident_kb) * 1024;
      EXPECT_LE(resident, need + (1 << 20)) << "a run reaches more than its plan counts";
      EXPECT_GE(resident, need - (6 << 20)) << "the plan counts more than a run reaches";
    }
  }
}

// ---- The checks that turn a broken calculation into a failure (test builds break it).

TEST(SafeRuns, BrokenCalculationIsCaughtBeforeAnyDigitIsWritten) {
  const struct {
    const char *fault;
    const char *message_head;
  } cases[] = {
      // Without the square root the pair never meets: the iteration must not run on forever.
      {"PI_FAULT_SKIP_SQRT", "internal check failed: the "},
      {"PI_FAULT_RESULT_DIGIT", "internal check failed: the result 3.1"},
  };
  for (const Program &p : kPrograms) {
    for (const auto &c : cases) {
      SCOPED_TRACE(p.name + " " + c.fault);
      ScratchDir dir;
      dir.write("pi.dat", kEarlier);
      ScopedEnv env(c.fault, "1");
      RunOptions opt;
      opt.timeout_seconds = 60;
      auto r = run_program(p.fault_path, "4096\n", dir.path(), opt);
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.status, 1);
      const std::string head = p.name + ": " + c.message_head;
      EXPECT_EQ(r.err.substr(0, head.size()), head) << r.err;
      EXPECT_NE(r.err.find("; no digits are written\n"), std::string::npos) << r.err;
      EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
      EXPECT_EQ(dir.read("pi.dat"), kEarlier);
      EXPECT_EQ(dir.entries(), (Names{"pi.dat", "pi.log"}));
    }
  }
}

// ---- The console.

TEST(SafeRuns, MistypedLengthsAreRefused) {
  const char *const inputs[] = {"1,000,000", "1 000 000", "1e3", "2^20", "0x100", "12abc", "+17xyz", "- 5"};
  for (const Program &p : kPrograms) {
    for (const char *input : inputs) {
      SCOPED_TRACE(p.name + " given " + input);
      ScratchDir dir;
      dir.write("pi.dat", kEarlier);
      auto r = run_program(p.path, std::string("  ") + input + "  \n", dir.path());
      expect_refused(r, dir, p, 1,
                     std::string("expected an integer FFT length on standard input, got \"") +
                         input + "\"",
                     {"pi.dat", "pi.log"});
      EXPECT_EQ(r.out, "Calculation of PI using FFT and AGM, " + p.banner + "\nlength of FFT =?\n");
    }
  }
}

// A closed standard output or error must not make the log take its descriptor: the log then
// holds every line once, and messages never land in it.
TEST(SafeRuns, ClosedConsoleDescriptorsKeepTheLogApart) {
  for (const Program &p : kPrograms) {
    SCOPED_TRACE(p.name);
    {
      ScratchDir dir;
      RunOptions opt;
      opt.close_stdout = true;
      auto r = run_program(p.path, "64\n", dir.path(), opt);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, "");
      const auto log = lines_of(dir.read("pi.log"));
      ASSERT_GE(log.size(), 7u);
      EXPECT_EQ(log[0], "Calculation of PI using FFT and AGM, " + p.banner);
      EXPECT_EQ(log[1], "nfft= 64");
      EXPECT_EQ(std::count(log.begin(), log.end(), log[0]), 1);
      EXPECT_EQ(dir.entries(), kResultOnly);
      const std::string dat = dir.read("pi.dat");
      EXPECT_EQ(dat.substr(0, 12), "3.1415926535");
    }
    {
      ScratchDir dir;
      RunOptions opt;
      opt.close_stderr = true;
      auto r = run_program(p.path, "abc\n", dir.path(), opt);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(dir.read("pi.log"), "Calculation of PI using FFT and AGM, " + p.banner + "\n");
    }
  }
}

}  // namespace
