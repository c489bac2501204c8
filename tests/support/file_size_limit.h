// tests/support/file_size_limit.h: a file-size limit on the test process for a scope.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace testing_support {

// Lowers the soft file-size limit to `bytes` and ignores SIGXFSZ, so that the write that
// crosses the limit fails with EFBIG instead of killing the process; both come back as they
// were at the end of the scope.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    ok_ = getrlimit(RLIMIT_FSIZE, &old_) == 0;
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = old_;
    lim.rlim_cur = bytes;
    ok_ = ok_ && setrlimit(RLIMIT_FSIZE, &lim) == 0;
  }
  ~ScopedFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit &) = delete;
  ScopedFileSizeLimit &operator=(const ScopedFileSizeLimit &) = delete;

  bool ok() const { return ok_; }  // the limit is in force

 private:
  struct rlimit old_ {};
  void (*old_handler_)(int) = SIG_DFL;
  bool ok_ = false;
};

}  // namespace testing_support
