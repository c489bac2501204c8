#include "sysio/fd.h"

#include <sys/file.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <cerrno>

namespace sysio {

int open_retrying(const char *name, int flags, mode_t mode) {
  return open_at_retrying(AT_FDCWD, name, flags, mode);
}

int open_at_retrying(int dir, const char *name, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::openat(dir, name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int flock_retrying(int fd, int operation) {
  int r;
  do {
    r = ::flock(fd, operation);
  } while (r != 0 && errno == EINTR);
  return r;
}

bool write_all(int fd, const void *p, size_t len) {
  const char *q = static_cast<const char *>(p);
  while (len > 0) {
    errno = 0;
    const ssize_t put = ::write(fd, q, len < kPiece ? len : kPiece);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (errno == 0) errno = EIO;
      return false;
    }
    q += put;
    len -= size_t(put);
  }
  return true;
}

bool read_all(int fd, void *p, size_t len) {
  char *q = static_cast<char *>(p);
  while (len > 0) {
    errno = 0;
    const ssize_t got = ::read(fd, q, len);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // errno is 0 at an end of file
    q += got;
    len -= size_t(got);
  }
  return true;
}

#if defined(__linux__)
namespace {
bool in_memory(const struct statfs &st) { return st.f_type == TMPFS_MAGIC || st.f_type == RAMFS_MAGIC; }
}  // namespace
#endif

bool in_memory_file_system(const char *dir) {
#if defined(__linux__)
  struct statfs st;
  return statfs(dir, &st) == 0 && in_memory(st);
#else
  (void)dir;
  return false;
#endif
}

bool in_memory_file_system(int dir_fd) {
#if defined(__linux__)
  struct statfs st;
  return fstatfs(dir_fd, &st) == 0 && in_memory(st);
#else
  (void)dir_fd;
  return false;
#endif
}

}  // namespace sysio
