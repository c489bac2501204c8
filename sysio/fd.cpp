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

namespace {

// Carries a write on until all of len bytes from p have moved, at most piece bytes a call:
// put(q, k, done) writes k bytes from q, the done bytes before them having moved.
template <class Put>
bool put_all(const void *p, size_t len, size_t piece, Put put) {
  const char *q = static_cast<const char *>(p);
  for (size_t done = 0; done < len;) {
    errno = 0;
    const ssize_t moved = put(q + done, len - done < piece ? len - done : piece, done);
    if (moved < 0 && errno == EINTR) continue;
    if (moved <= 0) {
      if (errno == 0) errno = EIO;
      return false;
    }
    done += size_t(moved);
  }
  return true;
}

// The same for a read of exactly len bytes into p; an end of file before them is false with
// errno 0.
template <class Get>
bool get_all(void *p, size_t len, Get get) {
  char *q = static_cast<char *>(p);
  for (size_t done = 0; done < len;) {
    errno = 0;
    const ssize_t got = get(q + done, len - done, done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // errno is 0 at an end of file
    done += size_t(got);
  }
  return true;
}

}  // namespace

bool write_all(int fd, const void *p, size_t len) {
  return put_all(p, len, kPiece, [fd](const char *q, size_t k, size_t) { return ::write(fd, q, k); });
}

bool pwrite_all(int fd, const void *p, size_t len, off_t off, size_t piece) {
  return put_all(p, len, piece, [fd, off](const char *q, size_t k, size_t done) {
    return ::pwrite(fd, q, k, off + off_t(done));
  });
}

bool read_all(int fd, void *p, size_t len) {
  return get_all(p, len, [fd](char *q, size_t k, size_t) { return ::read(fd, q, k); });
}

bool pread_all(int fd, void *p, size_t len, off_t off) {
  return get_all(p, len, [fd, off](char *q, size_t k, size_t done) {
    return ::pread(fd, q, k, off + off_t(done));
  });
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
