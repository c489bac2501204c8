#include "app/run_guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "app/checkpoint.h"
#include "app/console.h"
#include "app/failure.h"
#include "app/progress.h"
#include "app/result_file.h"
#include "sysio/fd.h"

namespace app {
namespace {

// State read by the signal handler: plain flags and pointers set before they can matter.
volatile sig_atomic_t g_lock_held = 0;
volatile sig_atomic_t g_temporary_live = 0;
volatile sig_atomic_t g_temporary_checkpoint_live = 0;
volatile sig_atomic_t g_result_written = 0;
volatile sig_atomic_t g_checkpoint_step = 0;
void (*volatile g_scratch_cleanup)() = nullptr;
int g_lock_fd = -1;
// The swap directories' locks: the directory and the lock file, entered before the count.
struct SwapLock {
  int dir, fd;
};
SwapLock g_swap_locks[kMaxSwapDirectories];
volatile sig_atomic_t g_swap_locks_held = 0;

// The names of the signals a run may meet; any other is "signal N" (real-time ones
// "SIGRTMIN+k").
const struct {
  int sig;
  const char *name;
} kSignalNames[] = {
    {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"},     {SIGILL, "SIGILL"},
    {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},       {SIGFPE, "SIGFPE"},
    {SIGUSR1, "SIGUSR1"}, {SIGSEGV, "SIGSEGV"}, {SIGUSR2, "SIGUSR2"},     {SIGPIPE, "SIGPIPE"},
    {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"}, {SIGXCPU, "SIGXCPU"},     {SIGVTALRM, "SIGVTALRM"},
    {SIGPROF, "SIGPROF"}, {SIGSYS, "SIGSYS"},   {SIGPOLL, "SIGPOLL"},
};

// Whether the default action of a signal ends the process: all but those that are ignored,
// stop or continue by default. SIGKILL cannot be caught.
bool ends_by_default(int sig) {
  for (int quiet : {SIGCHLD, SIGCONT, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU, SIGURG, SIGWINCH, SIGKILL})
    if (sig == quiet) return false;
  return true;
}

// Appends the decimal digits of v to the text at *p (within end).
void put_number(char **p, char *end, int v) {
  char digits[12];
  int k = 0;
  do {
    digits[k++] = char('0' + v % 10);
    v /= 10;
  } while (v > 0 && k < 12);
  while (k > 0 && *p < end) *(*p)++ = digits[--k];
}

// The name of a signal, in buf for a real-time one.
const char *signal_name(int sig, char (&buf)[24]) {
  for (const auto &s : kSignalNames)
    if (s.sig == sig) return s.name;
  char *p = buf, *end = buf + sizeof buf - 1;
  if (sig >= SIGRTMIN && sig <= SIGRTMAX) {
    for (const char *q = "SIGRTMIN+"; *q; q++) *p++ = *q;
    put_number(&p, end, sig - SIGRTMIN);
    *p = '\0';
    return buf;
  }
  for (const char *q = "signal "; *q; q++) *p++ = *q;
  put_number(&p, end, sig);
  *p = '\0';
  return buf;
}

void write_text(const char *s) { (void)sysio::write_all(2, s, std::strlen(s)); }

void on_signal(int sig) {
  const int saved_errno = errno;
  progress_erase_now();
  remove_run_files();
  char name[24];
  write_text(program_name());
  write_text(": interrupted by ");
  write_text(signal_name(sig, name));
  if (g_result_written) {
    write_text(" after pi.dat was written\n");
  } else if (const int step = g_checkpoint_step) {
    char digits[16];
    char *p = digits, *end = digits + sizeof digits - 1;
    put_number(&p, end, step);
    *p = '\0';
    write_text("; no digits are written; the same command here goes on from AGM step ");
    write_text(digits);
    write_text(" (pi.ckpt)\n");
  } else {
    write_text("; no digits are written\n");
  }
  // The default action, taken at once: the signal is blocked while its handler runs. A fault
  // (SIGSEGV and the like) comes back when the handler returns and then ends the process.
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  errno = saved_errno;
}

// f(sig) for every signal whose default action ends the process but SIGXFSZ, the real-time ones
// included (those the system keeps for itself refuse a handler).
template <class F>
void for_each_ending_signal(F f) {
  for (int sig = 1; sig <= SIGRTMAX; sig++)
    if (ends_by_default(sig) && sig != SIGXFSZ) f(sig);
}

bool same_file(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

void ensure_standard_descriptors() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is fd, since the ones below it are open by now.
    int got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (got >= 0 && got != fd) {
      dup2(got, fd);
      ::close(got);
    }
  }
}

void install_signal_handlers() {
  std::signal(SIGXFSZ, SIG_IGN);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for_each_ending_signal([&](int sig) { sigaddset(&sa.sa_mask, sig); });  // one at a time
  // Only a signal at its default action is taken over: one the run was started with ignored
  // stays ignored, and one that already has a handler (a sanitizer's) keeps it.
  for_each_ending_signal([&](int sig) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) &&
        old.sa_handler == SIG_DFL)
      sigaction(sig, &sa, nullptr);
  });
}

namespace {

// Takes the lock kLockName inside the directory open at dir (AT_FDCWD: the working
// directory) and returns its descriptor; `shown` is the lock file's name in messages, `busy`
// the message when another run holds it.
// A run that held the lock removes the file at its end while it still holds it; a run that
// opened that file just before then gets a lock on a file that has no name any more, sees
// that the name is not its file, and tries again.
int take_lock(int dir, const std::string &shown, const std::string &busy) {
  for (int attempt = 0;; attempt++) {
    const int fd =
        sysio::open_at_retrying(dir, kLockName, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0 && errno == ELOOP) fail("cannot use " + shown + ": it is a symbolic link");
    if (fd < 0) fail("cannot open " + file_reason(shown.c_str(), errno));
    struct stat held, named;
    if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      ::close(fd);
      fail("cannot use " + shown + ": not a regular file");
    }
    if (sysio::flock_retrying(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK) fail(busy);
      fail("cannot lock " + file_reason(shown.c_str(), err));
    }
    if (fstatat(dir, kLockName, &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(held, named))
      return fd;
    ::close(fd);
    if (attempt == 100) fail("cannot use " + shown + ": it keeps being replaced");
  }
}

// Removes the swap directories' lock files, and with `release` closes them.
void remove_swap_locks(bool release) {
  for (int i = g_swap_locks_held; i > 0; i--) {
    g_swap_locks_held = i - 1;
    const SwapLock &l = g_swap_locks[i - 1];
    ::unlinkat(l.dir, kLockName, 0);
    if (release) ::close(l.fd);
  }
}

}  // namespace

void lock_directory() {
  g_lock_fd = take_lock(AT_FDCWD, kLockName,
                        std::string("another run is using this directory (") + kLockName + ")");
  g_lock_held = 1;
}

void lock_swap_directory(int dir_fd, const char *path) {
  if (g_swap_locks_held == kMaxSwapDirectories) fail("too many swap directories");
  const std::string dir = path;
  const int fd = take_lock(dir_fd, dir + (dir.back() == '/' ? "" : "/") + kLockName,
                           "another run is using the swap directory " + dir + " (" + kLockName + ")");
  const int k = g_swap_locks_held;
  g_swap_locks[k] = {dir_fd, fd};
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_swap_locks_held = k + 1;
}

void set_scratch_cleanup(void (*cleanup)()) { g_scratch_cleanup = cleanup; }

void set_temporary_result(bool live) { g_temporary_live = live ? 1 : 0; }

void set_temporary_checkpoint(bool live) { g_temporary_checkpoint_live = live ? 1 : 0; }

void set_result_written() { g_result_written = 1; }

void set_checkpoint_step(int step) { g_checkpoint_step = step; }

void remove_run_files() {
  if (g_temporary_live) {
    ::unlink(kTemporaryResultName);
    g_temporary_live = 0;
  }
  if (g_temporary_checkpoint_live) {
    ::unlink(kTemporaryCheckpointName);
    g_temporary_checkpoint_live = 0;
  }
  if (void (*cleanup)() = g_scratch_cleanup) cleanup();
  remove_swap_locks(false);
  if (g_lock_held) {
    ::unlink(kLockName);  // last: until now no other run may start here
    g_lock_held = 0;
  }
}

void unlock_directory() {
  remove_swap_locks(true);
  if (!g_lock_held) return;
  ::unlink(kLockName);
  g_lock_held = 0;
  ::close(g_lock_fd);
  g_lock_fd = -1;
}

}  // namespace app
