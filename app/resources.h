// app/resources.h: the memory and disk a run needs, against what the machine has, checked
// after the length is known and before anything large is allocated or written.
//
// Sizes are in bytes; an amount that cannot be found out is -1 and is not checked.
#pragma once

#include <string>

namespace app {

// The arrays of a run at FFT length nfft, at their peak.
long long memory_need_pi_agm(int nfft);       // about 52 nfft
long long memory_need_pi_agm_swap(int nfft);  // 14 nfft + 52
// The swap files of pi_agm_swap at their peak (two parked numbers, the transform file and the
// two numbers of a Newton step) plus the largest "pi.dat" it can write.
long long disk_need_pi_agm_swap(int nfft);

// MemAvailable of /proc/meminfo, lowered to the room left under the limit of each memory
// cgroup the process belongs to (its own and those above it).
long long memory_available();
// Free space for an unprivileged user in the file system of the working directory.
long long disk_available();

// What the parts of memory_available() read, from the texts of the files.
// MemAvailable of a /proc/meminfo text, -1 if it has none.
long long meminfo_available(const std::string &meminfo);
// Room under a cgroup's limit: limit - usage + the page cache in it (which the system gives
// back under pressure). limit is the text of memory.max or memory.limit_in_bytes ("max" or a
// number, no limit beyond 2^60), usage that of memory.current or memory.usage_in_bytes, stat
// that of memory.stat (its "file" line, or "total_cache" for the older interface); -1 for no
// limit.
long long cgroup_room(const std::string &limit, const std::string &usage, const std::string &stat);

// Fails the run when need bytes of memory are known to be more than available:
// "nfft= N needs 53.0 GiB of memory, 21.3 GiB are available" and, when swap_need > 0,
// "; pi_agm_swap needs 14.0 GiB".
void check_memory(int nfft, long long need, long long available, long long swap_need);
// Fails the run when need bytes of disk are known to be more than available: "nfft= N needs
// 1.3 MiB of disk for <what>, 252.0 KiB are free in this directory", and when the need includes
// checkpoints (need_without_checkpoints >= 0) "; with --no-checkpoint it needs 1.1 MiB".
void check_disk(int nfft, long long need, long long available, const char *what,
                long long need_without_checkpoints = -1);

// "14.0 GiB", "512.0 MiB" or "40.0 KiB".
std::string size_text(long long bytes);

}  // namespace app
