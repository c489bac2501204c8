// sysio/fd.h: the system calls on file descriptors that the programs make, each pattern once:
// calls retried when a signal interrupts them (EINTR), and reads and writes carried on until
// every byte has moved. Every function here is async-signal-safe, keeps no state and reports a
// failure as false (or -1) with errno set, 0 for an end of file met too early by read_all: a
// result the caller must look at ([[nodiscard]]).
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>

namespace sysio {

// open(name, flags | O_CLOEXEC, mode), retried on EINTR.
[[nodiscard]] int open_retrying(const char *name, int flags, mode_t mode = 0);

// openat(dir, name, flags | O_CLOEXEC, mode), retried on EINTR: name inside the directory open
// at dir (AT_FDCWD: the working directory).
[[nodiscard]] int open_at_retrying(int dir, const char *name, int flags, mode_t mode = 0);

// flock(fd, operation), retried on EINTR; 0 or -1.
[[nodiscard]] int flock_retrying(int fd, int operation);

// Writes all of len bytes from p, at most kPiece a call (the page cache of one long write comes
// in large blocks, which the system may be slow to find). A write that moves nothing without an
// error is EIO.
[[nodiscard]] bool write_all(int fd, const void *p, size_t len);
constexpr size_t kPiece = size_t(1) << 20;

// Reads exactly len bytes into p; an end of file before them is false with errno 0.
[[nodiscard]] bool read_all(int fd, void *p, size_t len);

// As write_all and read_all at byte offset off of the file (pwrite, pread: the file offset stays
// where it is, so threads may issue them at once), at most piece bytes a write.
[[nodiscard]] bool pwrite_all(int fd, const void *p, size_t len, off_t off, size_t piece = kPiece);
[[nodiscard]] bool pread_all(int fd, void *p, size_t len, off_t off);

// Whether the file system of dir keeps its files in memory (tmpfs, ramfs), so that they take
// memory as a program's arrays do; false where the system does not say.
bool in_memory_file_system(const char *dir);
// The same for the directory open at dir_fd.
bool in_memory_file_system(int dir_fd);

}  // namespace sysio
