// tests/app/small_disk.h: a small file system of a test's own, for runs that meet a full disk.
#pragma once

#include <sched.h>
#include <sys/mount.h>

#include <string>

#include "tests/support/run_program.h"

namespace testing_support {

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

}  // namespace testing_support
