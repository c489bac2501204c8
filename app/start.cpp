/*
 * Brackets a calculation: start_run readies console, signals, locks, files and threads in an order
 * where later steps lean on earlier ones, finish_run closes a successful run, and guarded turns a
 * thrown failure into cleanup, a message and an exit status. The first two can throw, so they
 * belong inside the body given to guarded.
 */
#include "app/start.h"

#include <cstdio>
#include <string>
#include <system_error>

#include "app/console.h"
#include "app/failure.h"
#include "app/progress.h"
#include "app/result_file.h"
#include "app/run_guard.h"
#include "app/swap_dirs.h"
#include "par/parallel.h"

namespace app {

int start_run(const ProgramInfo &info, const Request &request) {
  ensure_standard_descriptors();
  set_program_name(info.name);
  install_signal_handlers();
  // Held before prepare_result() deletes leftovers, which could otherwise be a live run's
  // temporary files.
  lock_directory();
  open_swap_directories(request.swap_dirs);
  prepare_result();
  open_log();
  to_both(format("Calculation of PI using FFT and AGM, %s\n", info.version));
  const int entered = !request.length_given && request.digits == 0 ? ask_length() : request.length;
  if (!request.threads_given) {
    par::set_threads_at_most(par::available_processors());
  } else {
    try {
      par::set_threads(request.threads);
    } catch (const std::system_error &e) {
      fail(format("cannot start %d threads: %s", request.threads, e.what()));
    }
  }
  to_console("initializing...\n");
  return entered;
}

void finish_run() {
  // Closed first: if this throws, the lock is still held while guarded() removes the files.
  close_log();
  unlock_directory();
}

int guarded(const ProgramInfo &info, const std::function<int()> &body) {
  set_program_name(info.name);
  const auto stop = [] {
    progress_erase_now();
    std::fflush(stdout);
    remove_run_files();
  };
  try {
    return body();
  } catch (const UsageError &e) {
    stop();
    std::fprintf(stderr, "%s: %s\nTry '%s --help'\n", info.name, e.what(), info.name);
    return 2;
  } catch (const AllocationFailure &) {
    // Written before stop(), whose fflush pushes it out.
    std::fputs("Allocation Failure!\n", stdout);
    stop();
    return 1;
  } catch (const Failure &e) {
    stop();
    std::fprintf(stderr, "%s: %s\n", info.name, e.what());
    return 1;
  }
}

}  // namespace app
