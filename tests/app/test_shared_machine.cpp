// Both programs in ordinary use on a machine they share: a processor of their set kept busy by
// another program, a small disk, a resumed run on the disk it started on. Each case checks the
// status, the output and what the directory holds.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <csignal>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/programs.h"
#include "tests/app/memory_cgroup.h"
#include "tests/app/small_disk.h"
#include "tests/support/run_program.h"

namespace {

using testing_support::MemoryCgroup;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::run_program;
using testing_support::ScopedEnv;
using testing_support::ScratchDir;
using testing_support::SmallDisk;
using Names = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

using programs::kMemory;
using programs::kPrograms;
using programs::kSanitized;
using programs::kSwap;
using programs::Program;

// The console less its time line.
std::string untimed(const std::string &out) {
  const size_t at = out.rfind("writing pi.dat...\n");
  return at == std::string::npos ? out : out.substr(0, at);
}

// The processors this process may run on.
std::vector<int> own_processors() {
  cpu_set_t set;
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int c = 0; c < CPU_SETSIZE; c++)
    if (CPU_ISSET(c, &set)) cpus.push_back(c);
  return cpus;
}

// A thread of the test that keeps one processor busy for as long as it lives.
class BusyProcessor {
 public:
  explicit BusyProcessor(int cpu)
      : spin_([this, cpu] {
          cpu_set_t one;
          CPU_ZERO(&one);
          CPU_SET(cpu, &one);
          sched_setaffinity(0, sizeof one, &one);
          while (!stop_.load(std::memory_order_relaxed)) {
          }
        }) {}
  ~BusyProcessor() {
    stop_ = true;
    spin_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread spin_;
};

// The calling thread (and so the programs it starts) on these processors until the end of the
// scope.
class Pinned {
 public:
  explicit Pinned(const std::vector<int> &cpus) {
    sched_getaffinity(0, sizeof old_, &old_);
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cpus) CPU_SET(c, &set);
    sched_setaffinity(0, sizeof set, &set);
  }
  ~Pinned() { sched_setaffinity(0, sizeof old_, &old_); }

 private:
  cpu_set_t old_;
};

// With one of its three processors taken by a busy loop, a run on three threads writes what one
// thread writes. (How long it takes is measured by bench/busy_processor.py: a thread without a
// processor once held up every loop.)
TEST(SharedMachine, BusyProcessorInTheSetKeepsTheRunRight) {
  const std::vector<int> cpus = own_processors();
  if (cpus.size() < 3) GTEST_SKIP() << "needs three processors";
  const std::vector<int> set(cpus.begin(), cpus.begin() + 3);
  for (const Program &p : kPrograms) {
    SCOPED_TRACE(p.name);
    ScratchDir one, busy;
    RunOptions opt;
    opt.args = {"-n", "131072", "-t", "1"};
    const RunResult r1 = run_program(p.path, "", one.path(), opt);
    ASSERT_EQ(r1.status, 0) << r1.err;
    RunResult r3;
    {
      Pinned pinned(set);
      BusyProcessor hog(set.back());
      opt.args = {"-n", "131072", "-t", "3"};
      r3 = run_program(p.path, "", busy.path(), opt);
    }
    EXPECT_FALSE(r3.timed_out);
    EXPECT_EQ(r3.status, 0) << r3.err;
    EXPECT_EQ(r3.err, "");
    EXPECT_EQ(untimed(r3.out), untimed(r1.out));
    EXPECT_TRUE(busy.read("pi.dat") == one.read("pi.dat"));
    EXPECT_EQ(busy.entries(), (Names{"pi.dat", "pi.log"}));
  }
}

// ---- The disk.

constexpr long kPage = 4096;

// A run of p at nfft on a small disk of `bytes` that holds `files` first. The test build runs with
// its disk check passed over (fault_build) and a checkpoint after every step, so that it meets
// the most it can put on the disk at once.
RunResult run_on_disk(const Program &p, int nfft, long bytes, const Files &files, bool fault_build,
                      std::vector<std::string> more = {}) {
  SmallDisk disk(bytes);
  if (!disk.mounted()) return {};
  for (const auto &f : files) disk.dir().write(f.first, f.second);
  std::vector<std::unique_ptr<ScopedEnv>> env;
  if (fault_build) {
    env.push_back(std::make_unique<ScopedEnv>("PI_FAULT_DISK_AVAILABLE", "1000000000000"));
    env.push_back(std::make_unique<ScopedEnv>("PI_FAULT_CHECKPOINT_EVERY_STEP", "1"));
  }
  RunOptions opt;
  opt.args = {"-n", std::to_string(nfft)};
  opt.args.insert(opt.args.end(), more.begin(), more.end());
  return run_program(fault_build ? p.fault_path : p.path, "", disk.dir().path(), opt);
}

// The run completed and wrote every checkpoint it meant to (a checkpoint that cannot be written
// is only a notice), leaving its result alone in the directory.
bool whole(const RunResult &r) { return r.status == 0 && r.err.empty(); }

// The smallest disk, in whole pages, on which the run completes when it writes a checkpoint
// after every step: what it really needs.
long true_need(const Program &p, int nfft, const Files &files) {
  long lo = 1, hi = 4;  // pages: lo fails, hi completes
  while (!whole(run_on_disk(p, nfft, hi * kPage, files, true))) {
    lo = hi;
    hi *= 2;
    if (hi > (1L << 18)) return -1;
  }
  while (hi - lo > 1) {
    const long mid = (lo + hi) / 2;
    (whole(run_on_disk(p, nfft, mid * kPage, files, true)) ? hi : lo) = mid;
  }
  return hi * kPage;
}

// The check made before a run starts asks for what the run really needs, from a fresh start and
// from the checkpoint of an interrupted run (which its first checkpoint replaces): below it the
// run is refused before it computes, and on a quarter more it is admitted and completes. (An
// interrupted run was once refused on the disk it had started on, since its own checkpoint was
// counted as a second one.)
TEST(SmallDisks, RunsAreAdmittedOnWhatTheyNeedAndRefusedBelow) {
  const int nfft = 1 << 16;
  for (const Program &p : kPrograms) {
    ScratchDir killed;
    {
      ScopedEnv every("PI_FAULT_CHECKPOINT_EVERY_STEP", "1");
      ScopedEnv kill("PI_FAULT_KILL_AFTER_STEP", "5");
      RunOptions opt;
      opt.args = {"-n", std::to_string(nfft)};
      ASSERT_EQ(run_program(p.fault_path, "", killed.path(), opt).status, 128 + SIGKILL);
    }
    const Files fresh, resumed = {{"pi.ckpt", killed.read("pi.ckpt")}};
    for (const Files *files : {&fresh, &resumed}) {
      SCOPED_TRACE(p.name + (files->empty() ? " from the start" : " resumed"));
      const long need = true_need(p, nfft, *files);
      if (need < 0) GTEST_SKIP() << "cannot mount a small file system here";
      const long there = files->empty() ? 0 : long(files->at("pi.ckpt").size());
      const RunResult below = run_on_disk(p, nfft, need - 2 * kPage, *files, false);
      EXPECT_EQ(below.status, 1) << below.err;
      EXPECT_NE(below.err.find(" of disk for its "), std::string::npos) << below.err;
      EXPECT_EQ(below.out.find("calculating"), std::string::npos) << "refused after the start";
      const long room = there + (need - there) * 5 / 4 + 32 * kPage;
      const RunResult above = run_on_disk(p, nfft, room, *files, false);
      EXPECT_TRUE(whole(above)) << above.err;
      if (!files->empty()) {
        EXPECT_NE(above.out.find("resuming after AGM step 5"), std::string::npos);
      }
    }
  }
}

// A run refused on the disk of its interrupted predecessor says that --no-checkpoint would
// throw that checkpoint away, for the checkpoints of -n runs and of checked --digits runs alike
// (the latter, of their own format, once went unrecognised).
TEST(SmallDisks, RefusedResumeSaysWhatNoCheckpointWouldLose) {
  // (-d 500: a length whose typical radix is the most a plan may assume, so that the first length
  // the disk check meets is the run's.)
  const std::vector<std::vector<std::string>> runs = {{"-n", "65536"}, {"-d", "500"}};
  for (const Program &p : kPrograms) {
    for (const auto &args : runs) {
      SCOPED_TRACE(p.name + " " + args[0]);
      ScratchDir dir;
      RunOptions opt;
      opt.args = args;
      {
        ScopedEnv every("PI_FAULT_CHECKPOINT_EVERY_STEP", "1");
        ScopedEnv kill("PI_FAULT_KILL_AFTER_STEP", "5");
        ASSERT_EQ(run_program(p.fault_path, "", dir.path(), opt).status, 128 + SIGKILL);
      }
      ScopedEnv small("PI_FAULT_DISK_AVAILABLE", "4096");
      const RunResult r = run_program(p.fault_path, "", dir.path(), opt);
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find(" but starts afresh instead of going on from pi.ckpt"),
                std::string::npos)
          << r.err;
    }
  }
}

// With checkpoints off the disk is still checked, for pi.dat (and the swap files) alone.
TEST(SmallDisks, RunWithoutCheckpointsIsCheckedToo) {
  for (const Program &p : kPrograms) {
    SCOPED_TRACE(p.name);
    SmallDisk disk(1 << 20);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
    RunOptions opt;
    opt.args = {"-n", "4194304", "--no-checkpoint"};
    const RunResult r = run_program(p.path, "", disk.dir().path(), opt);
    EXPECT_EQ(r.status, 1);
    const std::string what = p.swap ? "its swap files and pi.dat, " : "pi.dat, ";
    EXPECT_NE(r.err.find(p.name + ": nfft= 4194304 needs "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" of disk for " + what), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("calculating"), std::string::npos) << "refused after the start";
    EXPECT_EQ(disk.dir().entries(), Names{"pi.log"});
  }
}

// ---- A memory limit.

// Under a memory cgroup of 100 MiB that holds 70 MiB of tmpfs pages (which the system cannot
// give back), a run that needs more than the rest is refused before it allocates, instead of
// being killed by the system; and the swap program in a directory kept in memory counts its swap
// files, checkpoints and result as memory too. (Both were once counted as room.)
TEST(MemoryLimits, PagesTheSystemCannotGiveBackAreNotRoom) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer's shadow memory counts against the limit";
  {
    SCOPED_TRACE("tmpfs pages in the cgroup");
    MemoryCgroup cgroup(100 << 20);
    if (!cgroup.made()) GTEST_SKIP() << "cannot make a memory cgroup here";
    SmallDisk memory_disk(128 << 20);
    if (!memory_disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
    RunOptions fill;
    fill.args = {"-c", "head -c 73400320 /dev/zero > filler"};
    fill.cgroup_procs = cgroup.procs();
    ASSERT_EQ(run_program("/bin/sh", "", memory_disk.dir().path(), fill).status, 0);
    ScratchDir dir;
    RunOptions opt;
    opt.args = {"-n", "1048576"};
    opt.cgroup_procs = cgroup.procs();
    const RunResult r = run_program(kMemory.path, "", dir.path(), opt);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.rfind("pi_agm: nfft= 1048576 needs ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" of memory, "), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("calculating"), std::string::npos) << "refused after the start";
    EXPECT_EQ(dir.entries(), Names{"pi.log"});
  }
  {
    SCOPED_TRACE("pi_agm_swap in a directory kept in memory");
    MemoryCgroup cgroup(60 << 20);
    if (!cgroup.made()) GTEST_SKIP() << "cannot make a memory cgroup here";
    SmallDisk memory_disk(256 << 20);
    if (!memory_disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
    RunOptions opt;
    opt.args = {"-n", "2097152"};
    opt.cgroup_procs = cgroup.procs();
    const RunResult r = run_program(kSwap.path, "", memory_disk.dir().path(), opt);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.rfind("pi_agm_swap: nfft= 2097152 needs ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" of memory (with its files, on a file system in memory), "),
              std::string::npos)
        << r.err;
    EXPECT_EQ(memory_disk.dir().entries(), Names{"pi.log"});
  }
}

}  // namespace
