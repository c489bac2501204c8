// scripts/check-pi: right files, wrong digits (the position and the digits around it), files
// that are not results, a missing file and the command line; the thread count, the memory and
// disk the reference needs against what the machine shows (faked in a mount namespace of the
// test's own), the fallback to the GMP program in a fresh tree, and signals during the
// reference's run. Every run happens in a scratch directory with TMPDIR pointing at another
// one, which must be empty again afterwards.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/mp_oracle.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;
using testing_support::lines_of;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::run_program;
using testing_support::ScopedEnv;
using testing_support::ScratchDir;

const std::string kScript = PI_CHECK_PI_PATH;
const std::string kUsage =
    "usage: check-pi [-t THREADS] [FILE]   (FILE defaults to pi.dat, THREADS to every processor)\n";

std::string shell_word(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The result file of the first `digits` decimals, as the programs write it.
std::string result_file(size_t digits) { return oracle::pi_text(digits) + "e0\n"; }

int processors() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// Whether the whole text matches the regular expression (ECMAScript syntax).
testing::AssertionResult matches(const std::string &text, const std::string &pattern) {
  if (std::regex_match(text, std::regex(pattern))) return testing::AssertionSuccess();
  return testing::AssertionFailure() << testing::PrintToString(text) << " does not match "
                                     << testing::PrintToString(pattern);
}

// The line on stderr before the reference runs (a regular expression): its digit count is
// the file's plus 20 guard digits.
std::string computing(size_t digits, int threads) {
  const std::string who = threads == 0 ? "the GMP program"
                                        : "Arb on " + std::to_string(threads) +
                                              (threads == 1 ? " thread" : " threads");
  return "check-pi: computing pi to " + std::to_string(digits + 20) + " digits with " + who +
         ": about [0-9.]+ [KMG]iB of memory, [0-9.]+ [KMG]iB available\n";
}

struct Launch {
  std::string script = kScript;
  std::string before;  // words before the script on the command line (env, taskset)
  std::string after;   // shell redirections after it
  const ScratchDir *tmpdir = nullptr;  // TMPDIR; by default a fresh directory
  RunOptions options;
};

// Runs the script in dir with the arguments (through a shell that reads the command line from
// standard input and execs the script); its temporary files go to a directory of their own,
// which must be empty again once it has ended.
RunResult check_pi(const ScratchDir &dir, const std::vector<std::string> &args,
                   Launch launch = {}) {
  ScratchDir own_tmp;
  const ScratchDir &tmp = launch.tmpdir ? *launch.tmpdir : own_tmp;
  ScopedEnv env("TMPDIR", tmp.path().c_str());
  std::string command = "exec " + launch.before + " " + shell_word(launch.script);
  for (const std::string &a : args) command += " " + shell_word(a);
  RunResult r = run_program("/bin/bash", command + " " + launch.after + "\n", dir.path(),
                            launch.options);
  EXPECT_FALSE(r.timed_out);
  EXPECT_TRUE(tmp.entries().empty()) << "left behind in TMPDIR: " << tmp.entries().front();
  return r;
}

TEST(CheckPi, AcceptsRightFiles) {
  struct Case {
    size_t digits;
    std::vector<std::string> args;  // none: the default pi.dat
    std::string name;
  } cases[] = {
      {1, {}, "pi.dat"},
      {1000, {"pi.dat"}, "pi.dat"},
      {100000, {"my pi.dat"}, "my pi.dat"},
      {1000, {"--", "-pi.dat"}, "-pi.dat"},
      {300000, {"-t", "3"}, "pi.dat"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name + " with " + std::to_string(c.digits) + " digits");
    ScratchDir dir;
    dir.write(c.name, result_file(c.digits));
    RunResult r = check_pi(dir, c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "all " + std::to_string(c.digits) + " digits of " + c.name + " are right\n");
    EXPECT_TRUE(matches(r.err, computing(c.digits, c.args.size() == 2 && c.args[0] == "-t"
                                                            ? 3
                                                            : processors())));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{c.name});
  }
}

TEST(CheckPi, ReportsTheFirstWrongDigit) {
  struct Case {
    size_t digits;
    std::vector<std::pair<size_t, size_t>> spans;  // digits first .. last are set to 0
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
      // The blocks of the reference's conversion to decimal are 8192 digits long: the last
      // digit of one and the first of the next, and a file that is all zeros from then on.
      {20000, {{8192, 8192}},
       "digit 8192 of pi.dat is wrong: ...5620099393[0]1031029161... where pi has "
       "...5620099393[6]1031029161..."},
      {20000, {{8193, 20000}},
       "digit 8193 of pi.dat is wrong: ...6200993936[0]0000000000... where pi has "
       "...6200993936[1]0310291616..."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.report);
    std::string text = result_file(c.digits);
    for (auto [first, last] : c.spans)
      for (size_t i = first; i <= last; i++) text[1 + i] = '0';
    ScratchDir dir;
    dir.write("pi.dat", text);
    RunResult r = check_pi(dir, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.report + "\n");
    EXPECT_TRUE(matches(r.err, computing(c.digits, processors())));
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
  const std::string count = "takes a thread count from 0 (every processor) to 4096, not ";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{}, 2, "", "check-pi: cannot read pi.dat: No such file or directory\n"},
      {{"none.dat"}, 2, "", "check-pi: cannot read none.dat: No such file or directory\n"},
      {{"-t", "2", "none.dat"}, 2, "", "check-pi: cannot read none.dat: No such file or directory\n"},
      {{"sub"}, 2, "", "check-pi: cannot read sub: Is a directory\n"},
      {{"/dev/null"}, 2, "", "check-pi: /dev/null is not a result file: it is not a regular file\n"},
      {{"--help"}, 0, kUsage, ""},
      {{"-h"}, 0, kUsage, ""},
      {{"a", "b"}, 2, "", "check-pi: too many arguments\n" + kUsage},
      {{"-t", "1", "a", "b"}, 2, "", "check-pi: too many arguments\n" + kUsage},
      {{"-x"}, 2, "", "check-pi: unknown option -x\n" + kUsage},
      {{"-t"}, 2, "", "check-pi: -t takes a thread count\n" + kUsage},
      {{"--threads"}, 2, "", "check-pi: --threads takes a thread count\n" + kUsage},
      {{"-t", "x"}, 2, "", "check-pi: -t " + count + "'x'\n" + kUsage},
      {{"-t", "-1"}, 2, "", "check-pi: -t " + count + "'-1'\n" + kUsage},
      {{"-t", "4097"}, 2, "", "check-pi: -t " + count + "'4097'\n" + kUsage},
      {{"-t", "99999999999999999999"}, 2, "", "check-pi: -t " + count + "'99999999999999999999'\n" + kUsage},
      {{"-t", ""}, 2, "", "check-pi: -t " + count + "''\n" + kUsage},
      {{"--threads=1.5"}, 2, "", "check-pi: --threads " + count + "'1.5'\n" + kUsage},
      {{"-t2x"}, 2, "", "check-pi: -t " + count + "'2x'\n" + kUsage},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ScratchDir dir;
    fs::create_directory(dir.file("sub"));
    RunResult r = check_pi(dir, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// By default the reference runs on every processor of the affinity mask, whatever the
// variables that other tools take for a thread count say.
TEST(CheckPi, ThreadCount) {
  const int all = processors();
  struct Case {
    std::vector<std::string> args;
    std::string before;
    int threads;
  } cases[] = {
      {{}, "", all},
      {{"-t", "0"}, "", all},
      {{}, "taskset -c 0", 1},
      {{"-t", "0"}, "env OMP_NUM_THREADS=5 OMP_THREAD_LIMIT=5 taskset -c 0,1", std::min(all, 2)},
      {{"--threads", "007"}, "", 7},
      {{"--threads=2"}, "taskset -c 0", 2},
      {{"-t1"}, "", 1},
      {{"-t", "40"}, "", 40},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.before + " " + testing::PrintToString(c.args));
    ScratchDir dir;
    dir.write("pi.dat", result_file(50000));
    Launch launch;
    launch.before = c.before;
    RunResult r = check_pi(dir, c.args, launch);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "all 50000 digits of pi.dat are right\n");
    EXPECT_TRUE(matches(r.err, computing(50000, c.threads)));
  }
}

// ---- The memory and disk the machine shows, faked by mounts in a namespace of the test's own.

bool private_mounts() {
  static const bool ok = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
                         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return ok;
}

// A mount that lasts for the scope: `what` bound over `where`, or a tmpfs of `tmpfs_kib`.
class Mount {
 public:
  Mount(const std::string &what, const std::string &where) : where_(where) {
    ok_ = mount(what.c_str(), where.c_str(), nullptr, MS_BIND, nullptr) == 0;
  }
  Mount(long tmpfs_kib, const std::string &where) : where_(where) {
    const std::string options = "size=" + std::to_string(tmpfs_kib) + "k";
    ok_ = mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~Mount() {
    if (ok_) umount2(where_.c_str(), MNT_DETACH);
  }
  Mount(const Mount &) = delete;
  Mount &operator=(const Mount &) = delete;
  bool ok() const { return ok_; }

 private:
  std::string where_;
  bool ok_ = false;
};

struct Level {  // one memory cgroup: its limit, its usage and its inactive file pages, in MiB
  long limit, usage, inactive;
};

void write_file(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A tree to mount over /sys/fs/cgroup, in the layout this machine has (a v1 memory hierarchy
// or the unified one), where this process's memory cgroup and its parent have the given
// levels and every other ancestor has no limit. Returns false when the layout cannot show them
// (the process is in the root cgroup).
bool fake_cgroups(const std::string &root, std::optional<Level> own, std::optional<Level> parent) {
  std::ifstream in("/proc/self/cgroup");
  std::string line, v1_path, v2_path;
  bool v2 = false;
  while (std::getline(in, line)) {
    const size_t a = line.find(':'), b = line.find(':', a + 1);
    const std::string controllers = "," + line.substr(a + 1, b - a - 1) + ",";
    if (controllers.find(",memory,") != std::string::npos) v1_path = line.substr(b + 1);
    if (controllers == ",,") v2 = true, v2_path = line.substr(b + 1);
  }
  const bool v1 = !v1_path.empty();
  std::string base = v1 ? root + "/memory" : root;
  std::string path = v1 ? v1_path : v2_path;
  if (!v1 && !v2) return false;
  if (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty() && (parent || !v1)) return false;  // the unified root has no limit files
  fs::create_directories(base + path);
  if (!v1) write_file(root + "/cgroup.controllers", "cpu memory pids\n");
  const long mib = 1 << 20;
  for (std::string level = path, kind = "own";; kind = kind == "own" ? "parent" : "other") {
    const std::string dir = base + level;
    std::optional<Level> values = kind == "own" ? own : kind == "parent" ? parent : std::nullopt;
    const std::string limit = values ? std::to_string(values->limit * mib)
                                     : v1 ? "9223372036854771712" : "max";
    const std::string usage = std::to_string(values ? values->usage * mib : 0);
    const std::string inactive = std::to_string(values ? values->inactive * mib : 0);
    if (v1) {
      write_file(dir + "/memory.limit_in_bytes", limit + "\n");
      write_file(dir + "/memory.usage_in_bytes", usage + "\n");
      write_file(dir + "/memory.stat", "cache 0\ninactive_file 1\ntotal_inactive_file " + inactive + "\n");
    } else if (!level.empty()) {  // the root of the unified tree has none of these files
      write_file(dir + "/memory.max", limit + "\n");
      write_file(dir + "/memory.current", usage + "\n");
      write_file(dir + "/memory.stat", "anon 0\ninactive_file " + inactive + "\n");
    }
    if (level.empty()) break;
    level = level.substr(0, level.rfind('/'));
  }
  return true;
}

TEST(CheckPi, RefusesWhatDoesNotFit) {
  if (!private_mounts()) GTEST_SKIP() << "cannot make a mount namespace of our own here";
  struct Case {
    std::string name;
    long mem_available_kib;  // 0: the machine's
    std::optional<Level> own, parent;
    long tmpfs_kib;  // TMPDIR on a tmpfs of this size; 0: on the disk
    int status;
    std::string err;  // a regular expression
  } cases[] = {
      {"MemAvailable is low", 8192, {}, {}, 0, 2,
       "check-pi: computing pi to 100020 digits with Arb on 2 threads needs about [0-9.]+ MiB "
       "of memory, 8.0 MiB are available\n"},
      {"one thread would fit", 65536, {}, {}, 0, 2,
       "check-pi: computing pi to 100020 digits with Arb on 2 threads needs about [0-9.]+ MiB "
       "of memory, 64.0 MiB are available; on one thread \\(-t 1\\) it needs about "
       "[0-9.]+ MiB\n"},
      {"the cgroup's limit is near", 0, Level{256, 250, 2}, {}, 0, 2,
       "check-pi: computing pi to 100020 digits with Arb on 2 threads needs about [0-9.]+ MiB "
       "of memory, 8.0 MiB are available\n"},
      {"the parent cgroup's limit is near", 0, {}, Level{4096, 4090, 1}, 0, 2,
       "check-pi: computing pi to 100020 digits with Arb on 2 threads needs about [0-9.]+ MiB "
       "of memory, 7.0 MiB are available\n"},
      {"over its limit", 0, Level{256, 300, 2}, {}, 0, 2,
       "check-pi: computing pi to 100020 digits with Arb on 2 threads needs about [0-9.]+ MiB "
       "of memory, 0 KiB are available\n"},
      {"the cgroup has room", 4 << 20, Level{2048, 1024, 512}, Level{8192, 0, 0}, 0, 0,
       "check-pi: computing pi to 100020 digits with Arb on 2 threads: about [0-9.]+ MiB of "
       "memory, 1.5 GiB available\n"},
      {"the system has less than the cgroup", 1 << 20, Level{2048, 0, 0}, {}, 0, 0,
       "check-pi: computing pi to 100020 digits with Arb on 2 threads: about [0-9.]+ MiB of "
       "memory, 1.0 GiB available\n"},
      {"TMPDIR is too small", 0, {}, {}, 64, 2,
       "check-pi: the reference digits need 162 KiB of disk in .*, 64 KiB are free there\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir, fakes, tmp;
    dir.write("pi.dat", result_file(100000));
    std::optional<Mount> meminfo, cgroups, tmpfs;
    if (c.mem_available_kib > 0) {
      write_file(fakes.file("meminfo"), "MemTotal:       24000000 kB\nMemFree:        " +
                                            std::to_string(c.mem_available_kib) +
                                            " kB\nMemAvailable:   " +
                                            std::to_string(c.mem_available_kib) + " kB\n");
      meminfo.emplace(fakes.file("meminfo"), "/proc/meminfo");
      ASSERT_TRUE(meminfo->ok());
    }
    if (c.own || c.parent) {
      if (!fake_cgroups(fakes.file("cgroup"), c.own, c.parent))
        GTEST_SKIP() << "this process is in the root memory cgroup";
      cgroups.emplace(fakes.file("cgroup"), "/sys/fs/cgroup");
      ASSERT_TRUE(cgroups->ok());
    }
    if (c.tmpfs_kib > 0) {
      tmpfs.emplace(c.tmpfs_kib, tmp.path());
      ASSERT_TRUE(tmpfs->ok());
    }
    Launch launch;
    launch.tmpdir = &tmp;
    RunResult r = check_pi(dir, {"-t", "2"}, launch);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.status == 0 ? "all 100000 digits of pi.dat are right\n" : "");
    EXPECT_TRUE(matches(r.err, c.err));
  }
}

// ---- A fresh copy of the tree: the reference is built into its build/bench-alt on first use.

struct Tree {
  ScratchDir root;
  std::string script;
  Tree() {
    const fs::path source = fs::path(kScript).parent_path().parent_path();
    fs::create_directories(root.file("scripts"));
    fs::create_directories(root.file("bench/alt"));
    script = root.file("scripts/check-pi");
    fs::copy_file(kScript, script);
    for (const char *name : {"arb_pi.cpp", "gmp_chudnovsky.cpp"})
      fs::copy_file(source / "bench/alt" / name, root.file(std::string("bench/alt/") + name));
  }
  std::vector<std::string> built() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(root.file("build/bench-alt"), ec))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST(CheckPi, BuildsArbIntoAFreshTree) {
  Tree tree;
  ScratchDir dir;
  dir.write("pi.dat", result_file(1000));
  Launch launch;
  launch.script = tree.script;
  RunResult r = check_pi(dir, {"-t", "2"}, launch);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "all 1000 digits of pi.dat are right\n");
  ASSERT_FALSE(lines_of(r.err).empty());
  EXPECT_TRUE(matches(lines_of(r.err).back() + "\n", computing(1000, 2)));
  EXPECT_EQ(tree.built(), std::vector<std::string>{"arb_pi"});
}

// Where Arb's package cannot be installed (here: dpkg does not know it and apt-get cannot find
// it), the check says so and runs the GMP program, on one thread whatever -t asks.
TEST(CheckPi, FallsBackToTheGmpProgramWithoutArb) {
  Tree tree;
  ScratchDir bin;
  write_file(bin.file("dpkg"),
             "#!/bin/sh\n[ \"$1 $2\" = '-s libflint-arb-dev' ] && exit 1\nexec /usr/bin/dpkg \"$@\"\n");
  write_file(bin.file("apt-get"),
             "#!/bin/sh\n[ \"$1\" = update ] && exit 0\n"
             "echo 'E: Unable to locate package libflint-arb-dev' >&2\nexit 100\n");
  write_file(bin.file("sudo"), "#!/bin/sh\nexec \"$@\"\n");
  for (const char *name : {"dpkg", "apt-get", "sudo"})
    fs::permissions(bin.file(name), fs::perms::owner_all);
  const std::string fallback =
      "check-pi: installing libflint-arb-dev\n"
      "check-pi: could not install libflint-arb-dev \\(E: Unable to locate package "
      "libflint-arb-dev\\); the check runs the GMP program instead, on one thread\n";
  struct Case {
    size_t wrong;  // a digit set to 0; none when 0
    int status;
    std::string out;
  } cases[] = {
      {0, 0, "all 1000 digits of pi.dat are right\n"},
      {995, 1, "digit 995 of pi.dat is wrong: ...1959092164[0]01989 where pi has ...1959092164[2]01989\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.out);
    ScratchDir dir;
    std::string text = result_file(1000);
    if (c.wrong) text[1 + c.wrong] = '0';
    dir.write("pi.dat", text);
    Launch launch;
    launch.script = tree.script;
    launch.before = "env PATH=" + shell_word(bin.path()) + ":\"$PATH\"";
    RunResult r = check_pi(dir, {"-t", "4"}, launch);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(matches(r.err, fallback + computing(1000, 0)));
    EXPECT_EQ(tree.built(), std::vector<std::string>{"gmp_chudnovsky"});
  }
}

// A signal while the reference computes ends it with the script, which leaves nothing behind.
TEST(CheckPi, SignalsEndTheReference) {
  const size_t digits = 3000000 + 17;  // a count no other run uses: its reference is found by it
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    ScratchDir dir;
    const std::string text = result_file(digits);
    dir.write("pi.dat", text);
    Launch launch;
    launch.after = "2>&1";  // the line before the reference runs is the trigger
    launch.options.trigger_text = "check-pi: computing pi";
    launch.options.on_trigger = [sig](pid_t pid) { kill(pid, sig); };
    RunResult r = check_pi(dir, {"-t", "2"}, launch);
    EXPECT_EQ(r.status, 128 + sig);
    EXPECT_TRUE(matches(r.out, computing(digits, 2)));
    EXPECT_EQ(dir.read("pi.dat"), text);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"pi.dat"});
    const std::string arg = std::to_string(digits + 20);
    for (const auto &e : fs::directory_iterator("/proc")) {
      std::ifstream f(e.path() / "cmdline", std::ios::binary);
      std::string cmdline((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      EXPECT_EQ(cmdline.find(std::string("arb_pi") + '\0' + arg + '\0'), std::string::npos)
          << "still running: process " << e.path().filename();
    }
  }
}

}  // namespace
