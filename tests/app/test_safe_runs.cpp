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

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/checkpoint.h"
#include "app/resources.h"
#include "tests/app/programs.h"
#include "tests/app/transcript.h"
#include "tests/support/run_program.h"

namespace {

using testing_support::lines_of;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::run_program;
using testing_support::ScopedEnv;
using testing_support::ScratchDir;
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
  const struct {
    int sig;
    const char *name;
  } signals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGPIPE, "SIGPIPE"}};
  for (const Program &p : kPrograms) {
    for (const auto &s : signals) {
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

// A small file system of our own: the test process gets a mount namespace of its own (so a
// mount never outlives it), and a tmpfs of the given size is mounted on a fresh directory.
class SmallDisk {
 public:
  explicit SmallDisk(long bytes) {
    static const bool private_mounts = unshare(CLONE_NEWNS) == 0 &&
                                       mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (!private_mounts) return;
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const ScratchDir &dir() const { return dir_; }

 private:
  ScratchDir dir_;
  bool mounted_ = false;
};

TEST(SafeRuns, FullDiskKeepsTheEarlierResult) {
  {
    SCOPED_TRACE("pi.dat does not fit");
    SmallDisk disk(128 << 10);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
    disk.dir().write("pi.dat", kEarlier);
    RunOptions opt;
    opt.args = {"--no-checkpoint"};  // with checkpoints the disk check refuses the run first
    auto r = run_program(kMemory.path, "65536\n", disk.dir().path(), opt);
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

// What a run needs on the disk, checkpoints included unless they are off, is checked before
// the iteration starts.
TEST(SafeRuns, RunThatCannotFitOnTheDiskIsRefusedBeforeItStarts) {
  const std::string swap_need = app::size_text(app::disk_need_pi_agm_swap(65536));
  const struct {
    const Program *p;
    bool checkpoints;
    std::string need;  // empty: not checked (it depends on the radix)
    const char *what;
    std::string tail;  // the end of the message
  } cases[] = {
      {&kSwap, true,
       app::size_text(app::disk_need_pi_agm_swap(65536) +
                      2 * app::checkpoint_bytes(4, 65538, 10000, 28)),
       "its swap files, checkpoints and pi.dat",
       " are free in this directory; with --no-checkpoint it needs " + swap_need + "\n"},
      {&kSwap, false, swap_need, "its swap files and pi.dat", " are free in this directory\n"},
      {&kMemory, true, "", "its checkpoints and pi.dat",
       " are free in this directory; with --no-checkpoint it needs " + app::size_text(327670 + 8) +
           "\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.p->name + (c.checkpoints ? " with checkpoints" : " without checkpoints"));
    SmallDisk disk(256 << 10);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
    disk.dir().write("pi.dat", kEarlier);
    RunOptions opt;
    if (!c.checkpoints) opt.args = {"--no-checkpoint"};
    auto r = run_program(c.p->path, "65536\n", disk.dir().path(), opt);
    EXPECT_EQ(r.status, 1);
    const std::string head = c.p->name + ": nfft= 65536 needs " + c.need;
    EXPECT_EQ(r.err.substr(0, head.size()), head) << r.err;
    EXPECT_NE(r.err.find(std::string(" of disk for ") + c.what + ", "), std::string::npos) << r.err;
    ASSERT_GE(r.err.size(), c.tail.size());
    EXPECT_EQ(r.err.substr(r.err.size() - c.tail.size()), c.tail) << r.err;
    EXPECT_EQ(r.out.find("calculating"), std::string::npos) << "refused after the start";
    EXPECT_EQ(disk.dir().read("pi.dat"), kEarlier);
    EXPECT_EQ(disk.dir().entries(), (Names{"pi.dat", "pi.log"}));
  }
}

// A length whose arrays exceed the memory is refused before anything is allocated: under an
// address-space limit far below the arrays, an allocation would fail with "Allocation Failure!".
TEST(SafeRuns, LengthBeyondTheMemoryIsRefusedBeforeAllocation) {
  if (kSanitized) GTEST_SKIP() << "an address-space limit defeats the sanitizer's shadow memory";
  {
    SCOPED_TRACE("pi_agm at the largest length, against this machine's memory");
    const int nfft = 1 << 30;
    const long long need = app::memory_need_pi_agm(nfft), available = app::memory_available();
    if (available < 0 || available >= need) GTEST_SKIP() << "this machine has the memory";
    ScratchDir dir;
    RunOptions opt;
    opt.address_space_limit = 1L << 30;
    auto r = run_program(kMemory.path, "1073741824\n", dir.path(), opt);
    EXPECT_EQ(r.status, 1);
    const std::string head = "pi_agm: nfft= 1073741824 needs " + app::size_text(need) +
                             " of memory, ";
    EXPECT_EQ(r.err.substr(0, head.size()), head) << r.err;
    const std::string tail = " are available; pi_agm_swap needs " +
                             app::size_text(app::memory_need_pi_agm_swap(nfft)) + "\n";
    EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), tail.size())), tail) << r.err;
    EXPECT_EQ(r.out.find("Allocation Failure!"), std::string::npos);
    EXPECT_EQ(dir.entries(), Names{"pi.log"});
  }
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
    const long long need = p.swap ? app::memory_need_pi_agm_swap(nfft) : app::memory_need_pi_agm(nfft);
    std::string message = "nfft= 4194304 needs " + app::size_text(need) +
                          " of memory, 10.0 MiB are available";
    if (!p.swap) message += "; pi_agm_swap needs " + app::size_text(app::memory_need_pi_agm_swap(nfft));
    expect_refused(r, dir, p, 1, message, {"pi.dat", "pi.log"});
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
