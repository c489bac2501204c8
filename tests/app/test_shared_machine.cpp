// Both programs on a machine that is doing other things: a processor of their set kept busy by
// another program. Each case checks the status, the output and what the directory holds.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/programs.h"
#include "tests/support/run_program.h"

namespace {

using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::run_program;
using testing_support::ScratchDir;
using Names = std::vector<std::string>;

using programs::kPrograms;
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

}  // namespace
