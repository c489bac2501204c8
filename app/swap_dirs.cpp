/*
 * Keeps the run's swap directories and answers from them where each swap file goes and how much
 * disk each file system must have free. open_swap_directories fills the list once, in the order
 * given, and the other functions only read it. Sizes are summed by device rather than by
 * directory, because directories on one file system draw on the same free space.
 */
#include "app/swap_dirs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "app/console.h"
#include "app/failure.h"
#include "app/plan.h"
#include "app/programs.h"
#include "app/resources.h"
#include "app/run_guard.h"
#include "sysio/fd.h"

namespace app {
namespace {

// Positions are what spread_directory() returns, and pointers to elements are handed out
// (SwapShare::dir), so the list must not grow once they are in use.
std::vector<SwapDirectory> g_dirs;

// The rank of a name in kSwapSpread, -1 if it is none of them.
int spread_rank(const char *name) {
  for (size_t i = 0; i < std::size(kSwapSpread); i++)
    if (std::strcmp(kSwapSpread[i], name) == 0) return int(i);
  return -1;
}

// The directory of a name, or null for the working directory.
const SwapDirectory *directory_of(const char *name) {
  const int rank = spread_rank(name);
  if (g_dirs.empty() || rank < 0) return nullptr;
  return &g_dirs[size_t(spread_directory(rank, int(g_dirs.size())))];
}

[[noreturn]] void refuse(const std::string &path, const std::string &why) {
  fail("--swap-dir " + path + ": " + why);
}

}  // namespace

void open_swap_directories(const std::vector<std::string> &paths) {
  struct stat here;
  if (paths.empty()) return;
  if (::stat(".", &here) != 0) fail(std::string("cannot look at the working directory: ") + std::strerror(errno));
  for (const std::string &path : paths) {
    SwapDirectory d;
    d.path = path;
    d.fd = sysio::open_retrying(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK);
    if (d.fd < 0) {
      if (errno == ENOENT) refuse(path, "no such directory");
      if (errno == ENOTDIR) refuse(path, "not a directory");
      refuse(path, std::strerror(errno));
    }
    struct stat st;
    if (::fstat(d.fd, &st) != 0) {
      // Saved because close() may change errno.
      const int err = errno;
      ::close(d.fd);
      refuse(path, std::strerror(err));
    }
    d.dev = st.st_dev;
    d.ino = st.st_ino;
    d.working = d.dev == here.st_dev && d.ino == here.st_ino;
    d.in_memory = sysio::in_memory_file_system(d.fd);
    g_dirs.push_back(d);  // from here its descriptor is the run's, however the run ends
    // Creating a file needs both write and search permission, tested for the effective user, as
    // open() does.
    if (::faccessat(d.fd, ".", W_OK | X_OK, AT_EACCESS) != 0)
      refuse(path, std::string("not writable (") + std::strerror(errno) + ")");
    // Device and inode also match a second spelling or a link. This comes before the locking,
    // where a second flock on the same lock file would look like another run's.
    for (size_t i = 0; i + 1 < g_dirs.size(); i++)
      if (g_dirs[i].dev == d.dev && g_dirs[i].ino == d.ino)
        refuse(path, "the same directory as --swap-dir " + g_dirs[i].path);
    if (!d.working) lock_swap_directory(d.fd, path.c_str());
  }
}

// With 3 directories, ranks 0, 1, 2, 3, 4 go to 0, 1, 2, 1, 2; with 2, every rank above 0 goes to
// 1. The early return for one directory also avoids a remainder by zero.
int spread_directory(int rank, int dirs) {
  if (rank == 0 || dirs == 1) return 0;
  return 1 + (rank - 1) % (dirs - 1);
}

int swap_directory_fd(const char *name) {
  const SwapDirectory *d = directory_of(name);
  return d ? d->fd : AT_FDCWD;
}

std::string swap_file_shown(const std::string &name) {
  const SwapDirectory *d = directory_of(name.c_str());
  if (!d || d->working) return name;
  return d->path + (d->path.back() == '/' ? "" : "/") + name;
}

std::vector<SwapShare> swap_shares(const RunPlan &plan) {
  struct stat here;
  const bool here_known = ::stat(".", &here) == 0;
  std::vector<SwapShare> shares;
  for (const SwapDirectory &d : g_dirs) {
    SwapShare *s = nullptr;
    for (SwapShare &t : shares)
      if (t.dir->dev == d.dev) s = &t;
    if (!s) {
      shares.emplace_back();
      s = &shares.back();
      s->dir = &d;
      // Compares the device only, so a swap directory beside the working one counts here though
      // its own working flag is false.
      s->working = here_known && d.dev == here.st_dev;
    } else {
      s->dirs += ", ";
    }
    s->dirs += d.path;
  }
  for (const char *name : kSwapSpread) {
    // Null only when there are no swap directories; shares is then empty and the loop below never
    // reads it.
    const SwapDirectory *d = directory_of(name);
    for (SwapShare &s : shares) {
      if (s.dir->dev != d->dev) continue;
      const SwapFileSize size = swap_file_size(name, plan.nfft);
      s.peak += size.peak;
      s.between_steps += size.between_steps;
    }
  }
  for (SwapShare &s : shares) {
    RunPlan only = plan;  // the swap files alone
    only.swap_peak = s.peak;
    only.swap_between_steps = s.between_steps;
    only.result_bytes = 0;
    s.need = disk_need(only, 0, false);
  }
  return shares;
}

RunPlan working_directory_part(const RunPlan &plan) {
  if (g_dirs.empty() || plan.swap_peak == 0) return plan;
  RunPlan here = plan;
  // Stays zero when no share lies on the working file system; at most one can, as each share has
  // its own device.
  here.swap_peak = here.swap_between_steps = 0;
  for (const SwapShare &s : swap_shares(plan)) {
    if (!s.working) continue;
    here.swap_peak = s.peak;
    here.swap_between_steps = s.between_steps;
  }
  return here;
}

std::string swap_directories_text(const RunPlan &plan) {
  if (g_dirs.empty() || plan.swap_peak == 0) return "";
  std::string text;
  for (const SwapDirectory &d : g_dirs) {
    std::string files;
    long long bytes = 0;
    for (const char *name : kSwapSpread) {
      // Comparing addresses is enough, since directory_of() points into g_dirs itself.
      if (directory_of(name) != &d) continue;
      files += std::string(files.empty() ? "" : ", ") + name;
      bytes += swap_file_size(name, plan.nfft).peak;
    }
    text += "  swap directory " + d.path + ": " +
            (files.empty() ? std::string("no swap file") : files + ", " + size_text(bytes) + " at most") +
            "\n";
  }
  // The working file system's share is left out, as working_directory_part() counts it there.
  for (const SwapShare &s : swap_shares(plan))
    if (!s.working && s.peak > 0) text += "  disk in " + s.dirs + ": " + size_text(s.need) + " free (swap files)\n";
  return text;
}

}  // namespace app
