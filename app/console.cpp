#include "app/console.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/run_guard.h"

namespace app {
namespace {

const char *g_program = "pi_agm";
std::FILE *g_log = nullptr;

constexpr size_t kTokenMax = 40;

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

int open_retrying(const char *name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes all of len bytes; false with errno set on a failure.
bool write_all(int fd, const char *p, size_t len) {
  while (len > 0) {
    errno = 0;
    ssize_t put = ::write(fd, p, len);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (errno == 0) errno = EIO;
      return false;
    }
    p += put;
    len -= size_t(put);
  }
  return true;
}

// Removes what a killed run left of its temporary result, and fails now rather than after the
// calculation when the result could not replace "pi.dat".
void prepare_result() {
  if (::unlink(kTemporaryResultName) != 0 && errno != ENOENT)
    fail("cannot remove " + file_reason(kTemporaryResultName, errno));
  struct stat st;
  if (lstat(kResultName, &st) != 0) return;  // nothing there yet
  if (S_ISDIR(st.st_mode)) fail("cannot open " + file_reason(kResultName, EISDIR));
  if (S_ISREG(st.st_mode) && faccessat(AT_FDCWD, kResultName, W_OK, AT_EACCESS) != 0)
    fail("cannot open " + file_reason(kResultName, errno));
}

}  // namespace

LengthRead read_length(std::FILE *in, int *value, std::string *token) {
  token->clear();
  int c = std::getc(in);
  while (c != EOF && std::isspace(c)) c = std::getc(in);
  if (c == EOF) return LengthRead::no_input;

  // The whole rest of the line is read; it must be [sign] digits [blanks].
  bool negative = false, any_digit = false, after_digits = false, bad = false, overflow = false;
  long long magnitude = 0;
  size_t shown = 0;  // length of *token without the blanks at its end
  for (bool first = true; c != EOF && c != '\n'; c = std::getc(in), first = false) {
    if (token->size() < kTokenMax) {
      token->push_back(char(c));
      if (!is_blank(c)) shown = token->size();
    }
    if (is_blank(c)) {
      after_digits = after_digits || any_digit;
      bad = bad || !any_digit;
    } else if (std::isdigit(c) && !after_digits) {
      any_digit = true;
      if (magnitude <= (long long)INT_MAX + 1) magnitude = magnitude * 10 + (c - '0');
      if (magnitude > (long long)INT_MAX + 1) overflow = true;
    } else if (first && (c == '+' || c == '-')) {
      negative = (c == '-');
    } else {
      bad = true;
    }
  }
  token->resize(shown);
  if (bad || !any_digit) return LengthRead::not_a_number;

  long long v = negative ? -magnitude : magnitude;
  if (overflow || v < INT_MIN || v > INT_MAX || v > kMaxLength) return LengthRead::too_large;
  *value = int(v);
  return LengthRead::ok;
}

int round_length(int entered) {
  if (entered <= 2) return 2;
  int nfft = 4;
  while (nfft < entered) nfft *= 2;
  return nfft;
}

int result_digits(int n, int log10_radix) {
  const double radix = std::pow(10.0, log10_radix);
  // A bound on the number of steps: the decimal precision roughly doubles per step, from about
  // a dozen digits, until it passes a quarter of the length.
  const int steps = int(std::ceil(std::log2(double(log10_radix) * n))) - 2;
  double magnitude = 3.0 * std::ldexp(1.0, steps > 0 ? steps : 0);  // the values start near 2.9
  int grown = 0;  // radix digits the values gain before the point
  while (magnitude >= radix) {
    magnitude /= radix;
    grown++;
  }
  // Errors of a few units of digit n - 2 (times radix^grown) are covered by at least four more
  // decimal digits.
  const int guard = 1 + grown + (4 + log10_radix - 1) / log10_radix;
  return n - guard > 1 ? n - guard : 1;
}

void set_program_name(const char *name) { g_program = name; }

const char *program_name() { return g_program; }

int start_run(const char *program, const char *version) {
  ensure_standard_descriptors();
  set_program_name(program);
  install_signal_handlers();
  lock_directory();
  prepare_result();
  open_log();
  to_both(format("Calculation of PI using FFT and AGM, %s\n", version));
  to_console("length of FFT =?\n");
  int entered = 0;
  std::string token;
  switch (read_length(stdin, &entered, &token)) {
    case LengthRead::ok:
      break;
    case LengthRead::no_input:
      fail("expected an integer FFT length on standard input, got end of input");
    case LengthRead::not_a_number:
      fail("expected an integer FFT length on standard input, got \"" + token + "\"");
    case LengthRead::too_large:
      fail(format("FFT length %s is too large: the largest accepted length is %d", token.c_str(),
                  kMaxLength));
  }
  to_console("initializing...\n");
  return entered;
}

void finish_run() {
  std::FILE *log = g_log;
  g_log = nullptr;
  errno = 0;
  if (log && std::fclose(log) != 0) {
    int err = errno ? errno : EIO;
    fail("cannot write " + file_reason(kLogName, err));
  }
  unlock_directory();
}

void fail(const std::string &message) {
  std::fflush(stdout);
  remove_run_files();
  std::fprintf(stderr, "%s: %s\n", g_program, message.c_str());
  std::exit(1);
}

std::string file_reason(const char *file, int err) {
  return std::string(file) + ": " + std::strerror(err);
}

std::string format(const char *fmt, ...) {
  char small[256];
  va_list args;
  va_start(args, fmt);
  int len = std::vsnprintf(small, sizeof small, fmt, args);
  va_end(args);
  if (len < 0) return std::string();
  if (size_t(len) < sizeof small) return std::string(small, size_t(len));
  std::string out(size_t(len) + 1, '\0');
  va_start(args, fmt);
  std::vsnprintf(&out[0], out.size(), fmt, args);
  va_end(args);
  out.resize(size_t(len));
  return out;
}

void open_log() {
  // The log of the last run is truncated in place when it is a plain file of one name;
  // anything else at the name is removed and a new file is created in its place.
  int fd = open_retrying(kLogName, O_WRONLY | O_NOFOLLOW | O_NONBLOCK);
  bool replace = false;
  if (fd >= 0) {
    struct stat st;
    if (fstat(fd, &st) != 0) fail("cannot open " + file_reason(kLogName, errno));
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
      ::close(fd);
      fd = -1;
      replace = true;
    } else if (ftruncate(fd, 0) != 0 || fcntl(fd, F_SETFL, 0) != 0) {
      fail("cannot open " + file_reason(kLogName, errno));
    }
  } else if (errno == ELOOP || errno == ENXIO) {  // a symbolic link, a FIFO nobody reads
    replace = true;
  } else if (errno != ENOENT) {
    fail("cannot open " + file_reason(kLogName, errno));
  }
  if (replace && ::unlink(kLogName) != 0 && errno != ENOENT)
    fail("cannot open " + file_reason(kLogName, errno));
  if (fd < 0) fd = open_retrying(kLogName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (fd < 0) fail("cannot open " + file_reason(kLogName, errno));
  g_log = fdopen(fd, "w");
  if (!g_log) fail("cannot open " + file_reason(kLogName, errno));
}

void to_console(const std::string &text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

void to_both(const std::string &text) {
  to_console(text);
  to_log(text);
}

void to_log(const std::string &text) {
  // The log is a few dozen lines: flushing each one finds a failed write at once.
  errno = 0;
  if (std::fputs(text.c_str(), g_log) == EOF || std::fflush(g_log) != 0) {
    int err = errno ? errno : EIO;
    fail("cannot write " + file_reason(kLogName, err));
  }
}

void write_result(const char *text) {
  to_console("writing pi.dat...\n");
  const int fd = open_retrying(kTemporaryResultName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (fd < 0) fail("cannot write " + file_reason(kResultName, errno));
  set_temporary_result(true);
  // A file system that cannot flush a file to the disk (EINVAL) is no failure of the write.
  bool ok = write_all(fd, text, std::strlen(text)) && write_all(fd, "\n", 1) &&
            (fsync(fd) == 0 || errno == EINVAL);
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && std::rename(kTemporaryResultName, kResultName) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) fail("cannot write " + file_reason(kResultName, err ? err : EIO));
  set_temporary_result(false);
  set_result_written();
  // The new name lasts through a crash once the directory has reached the disk too.
  const int dir = open_retrying(".", O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    (void)fsync(dir);
    ::close(dir);
  }
}

void *allocate_bytes(size_t bytes) {
  constexpr size_t kLargePage = size_t(2) << 20;
  if (bytes < 2 * kLargePage) return std::malloc(bytes);
  const size_t whole = bytes / kLargePage * kLargePage;
  void *p = std::aligned_alloc(kLargePage, whole + kLargePage);  // a multiple of the alignment
#if defined(MADV_HUGEPAGE)
  if (p) (void)madvise(p, whole, MADV_HUGEPAGE);  // a hint: without it the pages stay small
#endif
  return p;
}

void allocation_failure() {
  std::fputs("Allocation Failure!\n", stdout);
  std::fflush(stdout);
  remove_run_files();
  std::exit(1);
}

}  // namespace app
