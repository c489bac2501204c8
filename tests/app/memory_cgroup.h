// tests/app/memory_cgroup.h: a memory cgroup of a test's own (the older interface, mounted at
// /sys/fs/cgroup/memory), below the one the test runs in, for runs under a memory limit.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace testing_support {

class MemoryCgroup {
 public:
  explicit MemoryCgroup(long long limit_bytes) {
    std::ifstream self("/proc/self/cgroup");
    std::string line, own;
    while (std::getline(self, line)) {
      const size_t a = line.find(':'), b = line.find(':', a + 1);
      if (a != std::string::npos && b != std::string::npos &&
          ("," + line.substr(a + 1, b - a - 1) + ",").find(",memory,") != std::string::npos)
        own = line.substr(b + 1);
    }
    if (own.empty()) return;
    if (own == "/") own.clear();
    dir_ = "/sys/fs/cgroup/memory" + own + "/pi_test_" + std::to_string(getpid());
    if (mkdir(dir_.c_str(), 0755) != 0) {
      dir_.clear();
      return;
    }
    std::ofstream limit(dir_ + "/memory.limit_in_bytes");
    limit << limit_bytes << "\n";
    limit.close();
    made_ = bool(limit);
  }
  ~MemoryCgroup() {
    if (!dir_.empty()) rmdir(dir_.c_str());
  }
  MemoryCgroup(const MemoryCgroup &) = delete;
  MemoryCgroup &operator=(const MemoryCgroup &) = delete;

  bool made() const { return made_; }
  // For RunOptions::cgroup_procs.
  std::string procs() const { return dir_ + "/cgroup.procs"; }

 private:
  std::string dir_;
  bool made_ = false;
};

}  // namespace testing_support
