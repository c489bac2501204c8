#include "app/result_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/checkpoint.h"
#include "app/console.h"
#include "app/failure.h"
#include "app/run_guard.h"
#include "sysio/fd.h"

namespace app {
namespace {

// Creates "pi.dat.tmp" exclusively (marked for removal on a signal first) with these permission
// bits, or fails the run with the reason it gives for pi.dat.
int create_temporary_result(mode_t mode) {
  set_temporary_result(true);
  const int fd =
      sysio::open_retrying(kTemporaryResultName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
  if (fd < 0) {
    const int err = errno;
    set_temporary_result(false);
    fail("cannot write " + file_reason(kResultName, err));
  }
  return fd;
}

}  // namespace

void prepare_result() {
  if (::unlink(kTemporaryResultName) != 0 && errno != ENOENT)
    fail("cannot remove " + file_reason(kTemporaryResultName, errno));
  remove_stale_temporary_checkpoint();
  ::close(create_temporary_result(0600));
  ::unlink(kTemporaryResultName);
  set_temporary_result(false);
  struct stat st, dir;
  if (lstat(kResultName, &st) != 0) return;  // nothing there yet
  if (S_ISDIR(st.st_mode)) fail("cannot open " + file_reason(kResultName, EISDIR));
  if (S_ISREG(st.st_mode) && faccessat(AT_FDCWD, kResultName, W_OK, AT_EACCESS) != 0)
    fail("cannot open " + file_reason(kResultName, errno));
  const uid_t me = geteuid();
  if (stat(".", &dir) == 0 && (dir.st_mode & S_ISVTX) && me != 0 && st.st_uid != me &&
      dir.st_uid != me)
    fail(std::string("cannot replace ") + kResultName +
         ": it belongs to another user, and in this directory only a file's owner may replace it");
}

void write_result(const char *text) {
  to_console("writing pi.dat...\n");
  // Marked before the file exists, so that a signal taken on the way back from open removes it.
  const int fd = create_temporary_result(0666);
  // A file system that cannot flush a file to the disk (EINVAL) is no failure of the write.
  bool ok = sysio::write_all(fd, text, std::strlen(text)) && sysio::write_all(fd, "\n", 1) &&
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
  const int dir = sysio::open_retrying(".", O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    (void)fsync(dir);
    ::close(dir);
  }
}

void cut_decimals(char *text, long long decimals) {
  std::memcpy(text + 2 + decimals, "e0", 3);
}

}  // namespace app
