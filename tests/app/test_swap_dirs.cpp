// pi_agm_swap with its swap files in other directories (--swap-dir): directories that cannot
// serve are refused before anything is computed, the digits are those of a run in the working
// directory, the files lie where the spread puts them, and every directory is locked, checked
// and left clean however the run ends.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/programs.h"
#include "tests/app/programs.h"
#include "tests/app/small_disk.h"
#include "tests/app/transcript.h"
#include "tests/support/run_program.h"

namespace {

using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::run_program;
using testing_support::ScopedEnv;
using testing_support::ScratchDir;
using testing_support::size_in;
using testing_support::SmallDisk;
using Names = std::vector<std::string>;
using NameSet = std::set<std::string>;

using programs::kMemory;
using programs::kSwap;

const std::string kEarlier = "earlier result\n";
const Names kResultOnly = {"pi.dat", "pi.log"};

// The --swap-dir options for the directories, in order.
std::vector<std::string> swap_dir_args(const std::vector<const ScratchDir *> &dirs) {
  std::vector<std::string> args;
  for (const ScratchDir *d : dirs) args.insert(args.end(), {"--swap-dir", d->path()});
  return args;
}

// The files of each of 1, 2 and 3 swap directories: the transform file alone in the first once
// there are two, the two park files of an operation apart and the two slots apart once there
// are three.
const std::vector<std::vector<NameSet>> kSpread = {
    {{"tmp1fft.swp", "tmp1var.swp", "tmp2var.swp", "tmpcvar.swp", "tmpavar.swp"}},
    {{"tmp1fft.swp"}, {"tmp1var.swp", "tmp2var.swp", "tmpcvar.swp", "tmpavar.swp"}},
    {{"tmp1fft.swp"}, {"tmp1var.swp", "tmpcvar.swp"}, {"tmp2var.swp", "tmpavar.swp"}},
};

// Watches directories while a run lives: every name that appears in each, read over and over.
class DirectoryWatch {
 public:
  explicit DirectoryWatch(std::vector<std::string> paths)
      : paths_(std::move(paths)), seen_(paths_.size()), thread_([this] { watch(); }) {}
  ~DirectoryWatch() { stop(); }
  // Stops watching and returns the names seen in each directory.
  const std::vector<NameSet> &stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    return seen_;
  }

 private:
  void watch() {
    while (!done_) {
      for (size_t i = 0; i < paths_.size(); i++) {
        DIR *d = opendir(paths_[i].c_str());
        if (!d) continue;
        while (const dirent *e = readdir(d)) {
          const std::string name = e->d_name;
          if (name.size() > 4 && name.compare(name.size() - 4, 4, ".swp") == 0) seen_[i].insert(name);
        }
        closedir(d);
      }
    }
  }
  std::vector<std::string> paths_;
  std::vector<NameSet> seen_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// A run that failed or was stopped: its status and one message line, and every directory as
// it was (the swap directories as in `left`, empty by default).
void expect_stopped(const RunResult &r, int status, const std::string &message, const ScratchDir &work,
                    const Names &work_left, const std::vector<const ScratchDir *> &swap_dirs,
                    const std::vector<Names> &left = {}) {
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, status);
  EXPECT_EQ(r.err, message + "\n");
  EXPECT_EQ(work.read("pi.dat"), kEarlier);
  EXPECT_EQ(work.entries(), work_left);
  for (size_t i = 0; i < swap_dirs.size(); i++)
    EXPECT_EQ(swap_dirs[i]->entries(), i < left.size() ? left[i] : Names{}) << swap_dirs[i]->path();
}

TEST(SwapDirs, FileSizesAddUpToTheProgramsSwapFigures) {
  for (int nfft : {2, 64, 3 << 10, 1 << 20, 5 << 25, 1 << 30}) {
    long long peak = 0, between = 0;
    for (const char *name : app::kSwapFiles) {
      peak += app::swap_file_size(name, nfft).peak;
      between += app::swap_file_size(name, nfft).between_steps;
    }
    EXPECT_EQ(peak, app::kSwapProgram.swap_peak(nfft)) << nfft;
    EXPECT_EQ(between, app::kSwapProgram.swap_between_steps(nfft)) << nfft;
    EXPECT_EQ(NameSet(std::begin(app::kSwapSpread), std::end(app::kSwapSpread)),
              NameSet(std::begin(app::kSwapFiles), std::end(app::kSwapFiles)));
  }
}

// Each refusal comes before anything is computed or written: the message, status 1 (2 for a
// usage error), nothing on standard output, the earlier result and every directory untouched
// (no lock file left in any).
TEST(SwapDirs, DirectoriesThatCannotServeAreRefused) {
  ScratchDir work, a, b, outside;
  work.write("pi.dat", kEarlier);
  outside.write("plain", "a file\n");
  outside.write("victim", "victim bytes\n");
  ASSERT_EQ(symlink(a.path().c_str(), outside.file("to_a").c_str()), 0);
  ASSERT_EQ(symlink(outside.file("victim").c_str(), b.file("pi.lock").c_str()), 0);
  const std::string missing = outside.file("missing"), plain = outside.file("plain");
  const struct {
    const programs::Program *p;
    std::vector<std::string> args;
    int status;
    std::string message;  // after "<program>: "
  } cases[] = {
      {&kSwap, {"--swap-dir", missing}, 1, "--swap-dir " + missing + ": no such directory"},
      {&kSwap, {"--swap-dir", a.path(), "--swap-dir", plain}, 1, "--swap-dir " + plain + ": not a directory"},
      {&kSwap, {"--swap-dir", plain + "/x"}, 1, "--swap-dir " + plain + "/x: not a directory"},
      {&kSwap, {"--swap-dir", a.path(), "--swap-dir", a.path() + "/"}, 1,
       "--swap-dir " + a.path() + "/: the same directory as --swap-dir " + a.path()},
      {&kSwap, {"--swap-dir", a.path(), "--swap-dir", outside.file("to_a")}, 1,
       "--swap-dir " + outside.file("to_a") + ": the same directory as --swap-dir " + a.path()},
      {&kSwap, {"--swap-dir", ".", "--swap-dir", work.path()}, 1,
       "--swap-dir " + work.path() + ": the same directory as --swap-dir ."},
      {&kSwap, {"--swap-dir", b.path()}, 1, "cannot use " + b.path() + "/pi.lock: it is a symbolic link"},
      {&kSwap, {"--swap-dir", ""}, 2, "--swap-dir needs a directory, not \"\"\nTry 'pi_agm_swap --help'"},
      {&kSwap, {"--swap-dir=" + a.path(), "--swap-dir=.", "--swap-dir=.", "--swap-dir=.",
                "--swap-dir=.", "--swap-dir=."}, 2,
       "--swap-dir is given more than 5 times: pi_agm_swap has 5 swap files\nTry 'pi_agm_swap --help'"},
      {&kMemory, {"--swap-dir", a.path()}, 2,
       "--swap-dir is for pi_agm_swap: pi_agm keeps every number in memory and has no swap "
       "files\nTry 'pi_agm --help'"},
  };
  for (const auto &c : cases) {
    std::string joined;
    for (const auto &arg : c.args) joined += " " + arg;
    SCOPED_TRACE(c.p->name + joined);
    RunOptions opt;
    opt.args = c.args;
    opt.args.insert(opt.args.end(), {"-n", "4096"});
    auto r = run_program(c.p->path, "", work.path(), opt);
    expect_stopped(r, c.status, c.p->name + ": " + c.message, work, {"pi.dat"}, {&a}, {});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(b.entries(), Names{"pi.lock"});
    EXPECT_EQ(outside.read("victim"), "victim bytes\n");
  }
  {
    // Not writable for the user who runs: as root, the run takes an ordinary user's identity.
    SCOPED_TRACE("a directory that is not writable");
    ScratchDir shut;
    RunOptions opt;
    opt.args = {"--swap-dir", shut.path(), "-n", "4096"};
    if (geteuid() == 0) {
      opt.user = 65534;
      ASSERT_EQ(chmod(work.path().c_str(), 0777), 0);
      ASSERT_EQ(chmod(work.file("pi.dat").c_str(), 0666), 0);
      ASSERT_EQ(chmod(shut.path().c_str(), 0755), 0);
    } else {
      ASSERT_EQ(chmod(shut.path().c_str(), 0555), 0);
    }
    auto r = run_program(kSwap.path, "", work.path(), opt);
    expect_stopped(r, 1, "pi_agm_swap: --swap-dir " + shut.path() + ": not writable (Permission denied)",
                   work, {"pi.dat"}, {&shut});
  }
}

// The digits of runs with their swap files spread over one, two and three directories (the
// working directory among them once) are those of a run with them in the working directory;
// the files are seen only in the directories the spread gives them, --plan says so, links
// planted at their names are removed unfollowed, and every directory is clean afterwards.
TEST(SwapDirs, SpreadRunsGiveTheSameDigitsAndLeaveNothingBehind) {
  const std::string input = std::to_string(kSwap.long_nfft) + "\n";
  ScratchDir plain;
  auto reference = run_program(kSwap.path, input, plain.path());
  ASSERT_EQ(reference.status, 0) << reference.err;
  for (size_t k = 1; k <= kSpread.size(); k++) {
    for (bool with_working : {false, true}) {
      if (with_working && k != 2) continue;
      SCOPED_TRACE(std::to_string(k) + (with_working ? " directories, the working one first" : " directories"));
      ScratchDir work, d1, d2, d3;
      std::vector<const ScratchDir *> dirs = {&d1, &d2, &d3};
      dirs.resize(k);
      if (with_working) dirs[0] = &work;
      RunOptions opt;
      opt.args = swap_dir_args(dirs);
      if (with_working) opt.args[1] = ".";

      std::vector<std::string> plan_args = opt.args;
      plan_args.insert(plan_args.end(), {"-n", std::to_string(kSwap.long_nfft), "--plan"});
      RunOptions plan_opt;
      plan_opt.args = plan_args;
      auto plan = run_program(kSwap.path, "", work.path(), plan_opt);
      EXPECT_EQ(plan.status, 0) << plan.err;
      for (size_t i = 0; i < k; i++) {
        std::string files;
        for (const char *name : app::kSwapSpread)
          if (kSpread[k - 1][i].count(name)) files += std::string(files.empty() ? "" : ", ") + name;
        const std::string line = "  swap directory " + opt.args[2 * i + 1] + ": " + files + ", ";
        EXPECT_NE(plan.out.find(line), std::string::npos) << line << "\n" << plan.out;
      }

      // What a killed run could leave at the names in a swap directory goes as a name: a link
      // there is never followed.
      ScratchDir outside;
      outside.write("victim", "victim bytes\n");
      for (size_t i = 0; i < k; i++)
        for (const std::string &name : kSpread[k - 1][i])
          ASSERT_EQ(symlink(outside.file("victim").c_str(), (opt.args[2 * i + 1] == "." ? work.file(name)
                                                                                     : dirs[i]->file(name)).c_str()), 0);

      std::vector<std::string> watched = {work.path()};
      for (const ScratchDir *d : dirs) watched.push_back(d->path());
      DirectoryWatch watch(watched);
      auto r = run_program(kSwap.path, input, work.path(), opt);
      const std::vector<NameSet> seen = watch.stop();
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(work.read("pi.dat"), plain.read("pi.dat"));
      EXPECT_EQ(work.entries(), kResultOnly);
      for (size_t i = 0; i < k; i++) {
        if (dirs[i] != &work) {
          EXPECT_EQ(dirs[i]->entries(), Names{}) << i;
        }
        for (const std::string &name : seen[i + 1]) EXPECT_TRUE(kSpread[k - 1][i].count(name)) << name << " in " << i;
        EXPECT_FALSE(seen[i + 1].empty()) << "nothing seen in directory " << i;
      }
      EXPECT_TRUE(seen[1].count("tmp1fft.swp"));
      EXPECT_EQ(outside.read("victim"), "victim bytes\n");
      if (!with_working) {
        EXPECT_EQ(seen[0], NameSet{});
      }
    }
  }
}

// A signal, a failed check and a swap file replaced by a link during the run: the swap files
// go from every directory (the planted link stays, and what it points to is untouched), and
// so do the locks.
TEST(SwapDirs, StoppedRunsLeaveNothingInAnyDirectory) {
  const std::string input = std::to_string(kSwap.long_nfft) + "\n";
  enum class Stop { sigterm, failed_check, planted_link };
  for (Stop stop : {Stop::sigterm, Stop::failed_check, Stop::planted_link}) {
    SCOPED_TRACE(int(stop));
    ScratchDir work, d1, d2, outside;
    work.write("pi.dat", kEarlier);
    outside.write("victim", "victim bytes\n");
    RunOptions opt;
    opt.args = swap_dir_args({&d1, &d2});
    opt.trigger_text = "precision=";
    std::unique_ptr<ScopedEnv> env;
    RunResult r;
    switch (stop) {
      case Stop::sigterm:
        opt.on_trigger = [](pid_t pid) { kill(pid, SIGTERM); };
        r = run_program(kSwap.path, input, work.path(), opt);
        expect_stopped(r, 128 + SIGTERM, "pi_agm_swap: interrupted by SIGTERM; no digits are written", work,
                       kResultOnly, {&d1, &d2});
        break;
      case Stop::failed_check:
        env = std::make_unique<ScopedEnv>("PI_FAULT_SKIP_SQRT", "1");
        r = run_program(kSwap.fault_path, input, work.path(), opt);
        EXPECT_NE(r.err.find("internal check failed"), std::string::npos) << r.err;
        expect_stopped(r, 1, r.err.substr(0, r.err.size() - 1), work, kResultOnly, {&d1, &d2});
        break;
      case Stop::planted_link:
        opt.on_trigger = [&](pid_t) {
          ASSERT_EQ(symlink(outside.file("victim").c_str(), d2.file("planted").c_str()), 0);
          ASSERT_EQ(rename(d2.file("planted").c_str(), d2.file("tmpcvar.swp").c_str()), 0);
        };
        r = run_program(kSwap.path, input, work.path(), opt);
        expect_stopped(r, 1,
                       "pi_agm_swap: swap file " + d2.path() + "/tmpcvar.swp: not the file this run created",
                       work, kResultOnly, {&d1, &d2}, {{}, {"tmpcvar.swp"}});
        EXPECT_EQ(outside.read("victim"), "victim bytes\n");
        break;
    }
  }
}

// A run killed with SIGKILL leaves its locks and swap files in the swap directories: the next
// run given them is not blocked, clears the files and leaves the directories empty.
TEST(SwapDirs, FilesOfAKilledRunNeverBlockTheNext) {
  ScratchDir work, d1, d2;
  RunOptions opt;
  opt.args = swap_dir_args({&d1, &d2});
  opt.trigger_text = "precision=";
  opt.on_trigger = [](pid_t pid) { kill(pid, SIGKILL); };
  auto killed = run_program(kSwap.path, std::to_string(kSwap.long_nfft) + "\n", work.path(), opt);
  EXPECT_EQ(killed.status, 128 + SIGKILL);
  EXPECT_TRUE(d1.exists("pi.lock") && d2.exists("pi.lock"));
  EXPECT_GT(d1.entries().size() + d2.entries().size(), 2u) << "no swap file was left to clear";
  opt.on_trigger = nullptr;
  auto r = run_program(kSwap.path, "4096\n", work.path(), opt);
  EXPECT_EQ(r.status, 0) << r.err;
  transcript::check_run(r, work, kSwap.banner, 4096, kSwap.max_log10_radix);
  EXPECT_EQ(work.entries(), kResultOnly);
  EXPECT_EQ(d1.entries(), Names{});
  EXPECT_EQ(d2.entries(), Names{});
}

// While a run uses a swap directory, a run given it as its swap directory or started in it is
// refused, and so is a run given the directory another run works in; the first run stays right.
TEST(SwapDirs, SecondRunUsingASwapDirectoryIsRefused) {
  ScratchDir plain;
  const std::string input = std::to_string(kSwap.long_nfft) + "\n";
  ASSERT_EQ(run_program(kSwap.path, input, plain.path()).status, 0);
  enum class Second { given_it, started_in_it, given_the_first_ones_working_directory };
  for (Second second : {Second::given_it, Second::started_in_it, Second::given_the_first_ones_working_directory}) {
    SCOPED_TRACE(int(second));
    ScratchDir work, shared, other;
    RunOptions first;
    first.args = swap_dir_args({&shared});
    first.trigger_text = "AGM iteration";
    RunResult refused;
    std::string message;
    first.on_trigger = [&](pid_t) {
      RunOptions opt;
      switch (second) {
        case Second::given_it:
          opt.args = swap_dir_args({&shared});
          refused = run_program(kSwap.path, "64\n", other.path(), opt);
          message = "another run is using the swap directory " + shared.path() + " (pi.lock)";
          break;
        case Second::started_in_it:
          refused = run_program(kSwap.path, "64\n", shared.path());
          message = "another run is using this directory (pi.lock)";
          break;
        case Second::given_the_first_ones_working_directory:
          opt.args = swap_dir_args({&work});
          refused = run_program(kSwap.path, "64\n", other.path(), opt);
          message = "another run is using the swap directory " + work.path() + " (pi.lock)";
          break;
      }
    };
    auto r = run_program(kSwap.path, input, work.path(), first);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "pi_agm_swap: " + message + "\n");
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(other.entries(), Names{});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(work.read("pi.dat"), plain.read("pi.dat"));
    EXPECT_EQ(work.entries(), kResultOnly);
    EXPECT_EQ(shared.entries(), Names{});
  }
}

// A swap directory on a small file system of its own: the run is refused for that file system
// alone, before anything is computed, while the working directory has room. On a file system
// in memory the swap files there count as memory: a run that fits beside its files on disk
// is refused when they would take memory.
TEST(SwapDirs, EachFileSystemIsCheckedForItsOwnSwapFiles) {
  const int nfft = 1 << 16;
  {
    SCOPED_TRACE("disk");
    SmallDisk disk(256 << 10);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
    ScratchDir work, roomy;
    work.write("pi.dat", kEarlier);
    RunOptions opt;
    opt.args = {"--swap-dir", roomy.path(), "--swap-dir", disk.dir().path(), "-n", std::to_string(nfft)};
    auto r = run_program(kSwap.path, "", work.path(), opt);
    const std::string head = "pi_agm_swap: nfft= 65536 needs ";
    const std::string tail = " of disk for its swap files in " + disk.dir().path() + ", ";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
    const size_t at = r.err.find(tail);
    ASSERT_NE(at, std::string::npos) << r.err;
    // The four numbers, 128 KiB each, and the margin; the file system's own free figure.
    EXPECT_NEAR(size_in(r.err.substr(head.size())), 4 * 2 * (nfft + 6) + (64 << 10), 1024) << r.err;
    EXPECT_NEAR(size_in(r.err.substr(at + tail.size())), 256 << 10, 8 << 10) << r.err;
    EXPECT_NE(r.err.find(" are free there\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("calculating"), std::string::npos);
    EXPECT_EQ(work.entries(), kResultOnly);
    EXPECT_EQ(roomy.entries(), Names{});
    EXPECT_EQ(disk.dir().entries(), Names{});
  }
  {
    SCOPED_TRACE("memory");
    SmallDisk memory_disk(64 << 20);
    ScratchDir work;
    work.write("pi.dat", kEarlier);
    RunOptions plan_opt;
    plan_opt.args = {"-n", std::to_string(nfft), "-t", "1", "--plan"};
    auto plan = run_program(kSwap.path, "", work.path(), plan_opt);
    const size_t at = plan.out.find("  memory: ");
    ASSERT_NE(at, std::string::npos) << plan.out;
    // The program's own memory and a little: the swap files (1 MiB) do not fit beside it.
    const long long available = (long long)size_in(plan.out.substr(at + 10)) + (200 << 10);
    // With every swap file on the other file system, the working directory's line names none,
    // and the other's line gives what it needs.
    plan_opt.args.insert(plan_opt.args.end(), {"--swap-dir", memory_disk.dir().path()});
    auto elsewhere = run_program(kSwap.path, "", work.path(), plan_opt);
    EXPECT_NE(elsewhere.out.find("  disk: "), std::string::npos) << elsewhere.out;
    EXPECT_NE(elsewhere.out.find(" free (checkpoints, pi.dat); "), std::string::npos) << elsewhere.out;
    const std::string line = "  disk in " + memory_disk.dir().path() + ": ";
    const size_t in = elsewhere.out.find(line);
    ASSERT_NE(in, std::string::npos) << elsewhere.out;
    EXPECT_NEAR(size_in(elsewhere.out.substr(in + line.size())), 4 * 2 * (nfft + 6) + 8 * (nfft + 2) + (64 << 10),
                0.06 * (1 << 20)) << elsewhere.out;
    ScopedEnv env("PI_FAULT_MEMORY_AVAILABLE", std::to_string(available).c_str());
    RunOptions opt;
    opt.args = {"-n", std::to_string(nfft), "-t", "1"};
    auto on_disk = run_program(kSwap.fault_path, "", work.path(), opt);
    EXPECT_EQ(on_disk.status, 0) << on_disk.err;
    work.write("pi.dat", kEarlier);
    opt.args.insert(opt.args.end(), {"--swap-dir", memory_disk.dir().path()});
    auto r = run_program(kSwap.fault_path, "", work.path(), opt);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(" of memory (with its files, on a file system in memory), "), std::string::npos)
        << r.err;
    EXPECT_EQ(work.read("pi.dat"), kEarlier);
    EXPECT_EQ(memory_disk.dir().entries(), Names{});
  }
}

}  // namespace
