// app/resources.h: the memory and disk a run needs, against what the machine has, checked
// after the length is known and before anything large is allocated or written.
//
// Sizes are in bytes; an amount that cannot be found out is -1 and is not checked.
#pragma once

#include <cstdint>
#include <string>

namespace app {

// What a run puts on the disk of its directory, at the most, and what it replaces there.
struct DiskUse {
  long long checkpoint = 0;       // a checkpoint during the iteration; 0 with checkpoints off
  long long last_checkpoint = 0;  // the one after the last step (one number more)
  long long existing_checkpoint = 0;  // a pi.ckpt there now, which the first checkpoint replaces
  long long result = 0;           // pi.dat (the earlier one goes once the new one is there)
  long long swap = 0;             // the swap files at their peak, gone before pi.dat is written
  long long swap_between_steps = 0;  // those that stand while a checkpoint is written
};

// The free space a run needs: the most it adds at any moment to what the directory holds when
// it starts. A checkpoint is written after a step beside the one before it (the first beside the
// pi.ckpt it replaces) and the swap files that stand between steps; the swap files of an
// operation stand beside the last checkpoint; pi.dat is written beside the last checkpoint,
// once the swap files are gone.
long long disk_need(const DiskUse &u);

// Whether the file system of the working directory keeps its files in memory (tmpfs): the run's
// files then take memory as its arrays do.
bool directory_in_memory();

// MemAvailable of /proc/meminfo, lowered to the room left under the limit of each memory
// cgroup the process belongs to (its own and those above it).
long long memory_available();
// Free space for an unprivileged user in the file system of the working directory.
long long disk_available();

// What the parts of memory_available() read, from the texts of the files.
// MemAvailable of a /proc/meminfo text, -1 if it has none.
long long meminfo_available(const std::string &meminfo);
// Room under a cgroup's limit: limit - usage + the page cache in it that the system gives back
// under pressure, which is not the pages of tmpfs files and shared memory. limit is the text of
// memory.max or memory.limit_in_bytes ("max" or a number, no limit beyond 2^60), usage that of
// memory.current or memory.usage_in_bytes, stat that of memory.stat (its "file" and "shmem"
// lines, or "total_cache" and "total_shmem" for the older interface); -1 for no limit.
long long cgroup_room(const std::string &limit, const std::string &usage, const std::string &stat);

// Fails the run when need bytes of memory are known to be more than available:
// "nfft= N needs 53.0 GiB of memory, 21.3 GiB are available" and, when swap_need > 0,
// "; pi_agm_swap needs 14.0 GiB". with_files: the need includes the run's files, which a file
// system in memory holds, and the message says so.
void check_memory(int nfft, long long need, long long available, long long swap_need,
                  bool with_files = false);
// Fails the run when need bytes of disk are known to be more than available: "nfft= N needs
// 1.3 MiB of disk for <what>, 252.0 KiB are free in this directory", and when the need includes
// checkpoints (need_without_checkpoints >= 0) "; with --no-checkpoint it needs 1.1 MiB", with
// " but starts afresh instead of going on from pi.ckpt" when the run would resume.
void check_disk(int nfft, long long need, long long available, const char *what,
                long long need_without_checkpoints = -1, bool resumes = false);

struct RunPlan;

// The checks of memory and disk for a run of this plan (check_memory, check_disk), against the
// memory and disk available (memory_available(), disk_available(), or what a test build sets).
// The pi.ckpt that stands in the directory counts as replaced by the run's first checkpoint. In
// a directory kept in memory (tmpfs) the run's files count as memory too. With swap directories
// (app/swap_dirs.h) the working directory counts the swap files on its own file system, and
// each other file system that holds swap files is checked for them against its own free space
// (fails "nfft= N needs 8.0 MiB of disk for its swap files in A, B, 1.0 MiB are free there"),
// and counts them as memory when it keeps its files in memory.
void check_resources(const RunPlan &plan, long long memory_available, long long disk_available);

// "14.0 GiB", "512.0 MiB" or "40.0 KiB".
std::string size_text(long long bytes);

}  // namespace app
