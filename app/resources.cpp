/*
 * Compares what a planned run needs in memory and disk with what the system reports, and ends the
 * run with a message when the need is known to be larger. check_resources turns the plan into
 * needs, adds file sizes to the memory side where a file system lives in memory, and passes the
 * totals to check_memory and then check_disk. The available amounts come in as arguments, found by
 * memory_available and disk_available. Throughout, -1 stands for an unknown amount or an absent
 * limit, which skips a check, while 0 means that nothing is left.
 */
#include "app/resources.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "app/checkpoint.h"
#include "app/console.h"
#include "app/failure.h"
#include "app/plan.h"
#include "app/swap_dirs.h"
#include "sysio/fd.h"

namespace app {
namespace {

constexpr long long kNoLimit = 1LL << 60;

// The text of a small file, empty if it cannot be read.
std::string read_small_file(const std::string &path) {
  std::string text;
  // O_NONBLOCK keeps the open from waiting if the path turns out to be a FIFO without a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return text;
  char buf[4096];
  // Reads until end of file instead of asking for a size, since files under /proc report a size of
  // 0. An error ends the loop as well, and the text read so far is returned.
  for (ssize_t got; text.size() < (1 << 16) && (got = ::read(fd, buf, sizeof buf)) > 0;)
    text.append(buf, size_t(got));
  ::close(fd);
  return text;
}

// The number after "key " on a line of its own in text, -1 if there is none.
long long keyed_value(const std::string &text, const std::string &key) {
  std::istringstream in(text);
  std::string k;
  long long v;
  // Keys are compared as whole words, so "file" does not match "file_mapped". The scan ends at the
  // first line whose second word is not a number.
  while (in >> k >> v) {
    if (k == key) return v;
    in.ignore(1 << 20, '\n');
  }
  return -1;
}

long long parse_count(const std::string &text) {
  char *end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  // Text without a leading number, such as "max" or the empty text of an unreadable file, leaves
  // end at the start and gives -1.
  return end != text.c_str() ? v : -1;
}

// The smaller of two amounts, where a negative one is unknown and gives way to the other:
// lower(-1, 5) is 5, and only two unknowns give an unknown.
long long lower(long long a, long long b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return a < b ? a : b;
}

// The least room under the limits of dir and the directories above it, up to base.
long long least_room(const std::string &base, std::string dir, const char *limit_file,
                     const char *usage_file) {
  long long room = -1;
  // A cgroup is bound by the limits of its ancestors too. For dir "/a/b" the passes read base/a/b,
  // base/a and then base itself, where the empty dir ends the loop.
  for (;;) {
    const std::string d = base + dir;
    room = lower(room, cgroup_room(read_small_file(d + "/" + limit_file),
                                   read_small_file(d + "/" + usage_file),
                                   read_small_file(d + "/memory.stat")));
    const size_t slash = dir.find_last_of('/');
    if (dir.empty() || slash == std::string::npos) break;
    dir.erase(slash);
  }
  return room;
}

}  // namespace

long long disk_need(const DiskUse &u) {
  const long long c = u.checkpoint, last = std::max(u.checkpoint, u.last_checkpoint);
  const long long e = u.existing_checkpoint;
  // Without checkpoints the swap files are gone before pi.dat is written, so the larger of the two
  // is enough, not their sum.
  if (c <= 0) return std::max(u.swap, u.result);
  // The most that stands at once besides what was there: the last checkpoint written beside one
  // of the iteration (or alone, as the first), an operation's swap files beside the last
  // checkpoint, or pi.dat beside it.
  const long long kept = std::max(0LL, last - e);
  // With c = 100, last = 120 and 40 between steps, no earlier checkpoint gives max(120, 220) + 40
  // = 260; an existing one of 100 gives max(120, 120) + 40 = 160. The first term decides when e is
  // larger than c.
  const long long writing = std::max(last, c + last - e) + u.swap_between_steps;
  return std::max({writing, kept + u.swap, kept + u.result});
}

bool directory_in_memory() { return sysio::in_memory_file_system("."); }

long long meminfo_available(const std::string &meminfo) {
  const long long kib = keyed_value(meminfo, "MemAvailable:");
  return kib < 0 ? -1 : kib * 1024;
}

long long cgroup_room(const std::string &limit, const std::string &usage, const std::string &stat) {
  const long long cap = parse_count(limit);  // "max" reads as none
  if (cap < 0 || cap >= kNoLimit) return -1;
  const long long used = parse_count(usage);
  long long cache = keyed_value(stat, "file"), shmem = keyed_value(stat, "shmem");
  // No "file" line means the older interface. Its total_ lines include the cgroups below; plain
  // "cache" is the last resort.
  if (cache < 0) {
    cache = keyed_value(stat, "total_cache");
    shmem = keyed_value(stat, "total_shmem");
  }
  if (cache < 0) cache = keyed_value(stat, "cache");
  // The file count includes shmem pages, which cannot simply be dropped, so they are taken off. A
  // limit of 1000 with usage 700, file 300 and shmem 100 leaves 1000 - 700 + 200 = 500.
  const long long reclaimable = std::max(0LL, cache) - std::max(0LL, shmem);
  const long long room = cap - (used > 0 ? used : 0) + std::max(0LL, reclaimable);
  // Usage above the limit must give 0, because a negative result would read as "no limit".
  return room > 0 ? room : 0;
}

long long memory_available() {
  long long available = meminfo_available(read_small_file("/proc/meminfo"));
  // Lines "id:controllers:path"; the unified hierarchy has id 0 and no controllers.
  std::istringstream lines(read_small_file("/proc/self/cgroup"));
  for (std::string line; std::getline(lines, line);) {
    const size_t a = line.find(':'), b = line.find(':', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    const std::string controllers = line.substr(a + 1, b - a - 1), path = line.substr(b + 1);
    const std::string dir = path == "/" ? "" : path;
    if (controllers.empty()) {
      // The unified hierarchy is mounted at the first path, or at the second where it stands
      // beside the older one. A base that does not exist yields -1 and changes nothing.
      for (const char *base : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"})
        available = lower(available, least_room(base, dir, "memory.max", "memory.current"));
    } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
      // The commas added around the list let "memory" match only as a whole controller name,
      // wherever it stands in a list such as "cpu,memory".
      available = lower(available, least_room("/sys/fs/cgroup/memory", dir,
                                              "memory.limit_in_bytes", "memory.usage_in_bytes"));
    }
  }
  return available;
}

long long disk_available() {
  struct statvfs st;
  if (statvfs(".", &st) != 0) return -1;
  // f_bavail counts blocks of f_frsize bytes, not of f_bsize.
  return (long long)st.f_bavail * (long long)st.f_frsize;
}

std::string size_text(long long bytes) {
  const double b = double(bytes);
  if (b >= double(1LL << 30)) return format("%.1f GiB", b / double(1LL << 30));
  if (b >= double(1LL << 20)) return format("%.1f MiB", b / double(1LL << 20));
  return format("%.1f KiB", b / 1024.0);
}

void check_resources(const RunPlan &whole, long long memory, long long disk) {
  // The working directory's figures count the swap files that lie on its file system; each
  // other file system of a swap directory is checked for its own, and counts as memory when it
  // keeps its files there.
  const RunPlan plan = working_directory_part(whole);
  const std::vector<SwapShare> shares = swap_shares(whole);
  long long elsewhere_in_memory = 0;
  for (const SwapShare &s : shares)
    if (!s.working && s.dir->in_memory) elsewhere_in_memory += s.need;
  const CheckpointOnDisk old = plan.checkpoints ? checkpoint_on_disk(plan.program->id, plan.nfft, plan.checked)
                                                : CheckpointOnDisk();
  // The need with checkpoints off, which check_disk quotes as the way out when the full need does
  // not fit.
  const long long without = disk_need(plan, 0, false);
  const long long on_disk = disk_need(plan, old.bytes, plan.checkpoints);
  const bool in_memory = directory_in_memory();
  const ProgramTraits *smaller = plan.program->smaller;
  long long smaller_need = 0;
  // The need of the program offered instead: its own arrays, plus its files without checkpoints if
  // they would take memory here. It stays 0 when there is no smaller program, and the message then
  // offers none.
  if (smaller) {
    RunPlan other = plan;
    other.swap_peak = smaller->swap_peak ? smaller->swap_peak(plan.nfft) : 0;
    smaller_need = memory_need(*smaller, plan.nfft, plan.threads) + (in_memory ? disk_need(other, 0, false) : 0);
  }
  check_memory(plan.nfft, plan.memory + (in_memory ? on_disk : 0) + elsewhere_in_memory, memory,
               smaller_need, in_memory || elsewhere_in_memory > 0);
  const char *files = plan.swap_peak > 0 ? (plan.checkpoints ? "its swap files, checkpoints and pi.dat"
                                                             : "its swap files and pi.dat")
                                         : (plan.checkpoints ? "its checkpoints and pi.dat" : "pi.dat");
  if (plan.checkpoints)
    check_disk(plan.nfft, on_disk, disk, files, without, old.same_length);
  else
    check_disk(plan.nfft, on_disk, disk, files);
  for (const SwapShare &s : shares) {
    if (s.working || s.peak == 0) continue;
    struct statvfs st;
    // Asks through the open descriptor, so the answer is for the directory the run holds, whatever
    // its path names by now.
    const long long free = fstatvfs(s.dir->fd, &st) == 0
                               ? (long long)st.f_bavail * (long long)st.f_frsize : -1;
    if (free >= 0 && s.need > free)
      fail(format("nfft= %d needs ", plan.nfft) + size_text(s.need) + " of disk for its swap files in " +
           s.dirs + ", " + size_text(free) + " are free there");
  }
}

void check_memory(int nfft, long long need, long long available, long long swap_need,
                  bool with_files) {
  // A need equal to what is available passes.
  if (available < 0 || need <= available) return;
  std::string message = format("nfft= %d needs ", nfft) + size_text(need) + " of memory" +
                        (with_files ? " (with its files, on a file system in memory)" : "") +
                        ", " + size_text(available) + " are available";
  if (swap_need > 0) message += "; pi_agm_swap needs " + size_text(swap_need);
  fail(message);
}

void check_disk(int nfft, long long need, long long available, const char *what,
                long long need_without_checkpoints, bool resumes) {
  if (available < 0 || need <= available) return;
  std::string message = format("nfft= %d needs ", nfft) + size_text(need) + " of disk for " +
                        what + ", " + size_text(available) + " are free in this directory";
  // The default of -1 marks a need that holds no checkpoints, for which advice to turn them off
  // would be pointless.
  if (need_without_checkpoints >= 0) {
    message += "; with --no-checkpoint it needs " + size_text(need_without_checkpoints);
    if (resumes) message += " but starts afresh instead of going on from pi.ckpt";
  }
  fail(message);
}

}  // namespace app
