// app/swap_dirs.h: the directories of pi_agm_swap's swap files (--swap-dir), their locks, and
// how the files are spread over them.
//
// Without --swap-dir every swap file lies in the working directory. With k directories, in the
// order given, the transform file tmp1fft.swp, which every product streams, lies alone in the
// first (k >= 2), and the numbers take the others in turn in the order kSwapSpread
// (app/programs.h): the two park files of an operation, then the two slots of the schedule, so
// that the two of a pair fall in different directories once there are three or more. With one
// directory all the files lie there. A directory given is opened as given (its path may pass
// through links); every name inside it is then made, opened and removed relative to that
// descriptor without following a link (swap/swap_file.h, f_swap_place).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace app {

struct RunPlan;

struct SwapDirectory {
  std::string path;  // as given
  int fd = -1;       // open on it while the run lives
  dev_t dev = 0;     // its file system
  ino_t ino = 0;     // and its inode there: the directory's identity
  bool working = false;    // it is the working directory (whose lock the run holds already)
  bool in_memory = false;  // its file system keeps its files in memory (tmpfs)
};

// Opens each directory and takes its lock (app/run_guard.h), in the order given, before any
// file is made there; the working directory's lock must be held. A path that names nothing, is
// no directory or is not writable, and a directory given twice (by any path), fail the run:
// "--swap-dir DIR: no such directory", "...: not a directory", "...: not writable
// (<strerror>)", "...: the same directory as --swap-dir OTHER". The working directory may be
// given: its lock is the run's own. No paths: nothing happens.
void open_swap_directories(const std::vector<std::string> &paths);

// Which of `dirs` directories (0 for the first) the file at position `rank` of kSwapSpread
// goes to. dirs >= 1.
int spread_directory(int rank, int dirs);

// The descriptor of the directory the swap file of that name goes to, AT_FDCWD for the working
// directory (without --swap-dir, or for a name not in kSwapSpread).
int swap_directory_fd(const char *name);

// The name of a swap file for messages: "DIR/name" in a swap directory, else the name.
std::string swap_file_shown(const std::string &name);

// The swap files that lie on one file system, and what they need there at their peak.
struct SwapShare {
  const SwapDirectory *dir = nullptr;  // the first of its directories
  std::string dirs;                    // the paths of its directories, "A, B"
  bool working = false;                // the working directory's file system
  long long peak = 0, between_steps = 0;
  long long need = 0;  // the free disk they need, on a file system other than the working one
};

// The shares of each file system that holds a swap directory, in the order of their first
// directories, for the plan's length.
std::vector<SwapShare> swap_shares(const RunPlan &plan);

// The plan with only the swap files that lie on the working directory's file system, for the
// figures of the working directory: the plan itself without --swap-dir.
RunPlan working_directory_part(const RunPlan &plan);

// The lines --plan adds for the swap directories ("" without --swap-dir): each directory with
// its files, and the free disk each other file system needs.
std::string swap_directories_text(const RunPlan &plan);

}  // namespace app
