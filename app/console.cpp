#include "app/console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "app/failure.h"
#include "app/progress.h"
#include "sysio/fd.h"

namespace app {
namespace {

const char *g_program = "pi_agm";
std::FILE *g_log = nullptr;

}  // namespace

void set_program_name(const char *name) { g_program = name; }

const char *program_name() { return g_program; }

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
  int fd = sysio::open_retrying(kLogName, O_WRONLY | O_NOFOLLOW | O_NONBLOCK);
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
  if (fd < 0) fd = sysio::open_retrying(kLogName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (fd < 0) fail("cannot open " + file_reason(kLogName, errno));
  g_log = fdopen(fd, "w");
  if (!g_log) fail("cannot open " + file_reason(kLogName, errno));
}

void close_log() {
  std::FILE *log = g_log;
  g_log = nullptr;
  errno = 0;
  if (log && std::fclose(log) != 0) {
    const int err = errno ? errno : EIO;
    fail("cannot write " + file_reason(kLogName, err));
  }
}

void to_console(const std::string &text) {
  progress_erase_now();
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

void to_log(const std::string &text) {
  if (!g_log) return;
  // The log is a few dozen lines: flushing each one finds a failed write at once.
  errno = 0;
  if (std::fputs(text.c_str(), g_log) == EOF || std::fflush(g_log) != 0) {
    const int err = errno ? errno : EIO;
    fail("cannot write " + file_reason(kLogName, err));
  }
}

void to_both(const std::string &text) {
  to_console(text);
  to_log(text);
}

}  // namespace app
