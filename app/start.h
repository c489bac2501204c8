// app/start.h: the start and the end of a run, and the one place its failures are caught.
#pragma once

#include <functional>

#include "app/command_line.h"

namespace app {

// The start of a run: sets the program name, makes sure descriptors 0 to 2 are open, installs
// the signal handlers and takes the directory lock (app/run_guard.h) before any file is
// touched, then opens and locks the swap directories asked for (app/swap_dirs.h); removes a temporary result and a temporary checkpoint left by a killed run and fails
// at once when "pi.dat" could not be replaced at the end (app/result_file.h); opens "pi.log"
// and prints the banner with the version text to console and log. Without a length or a digit
// count on the command line it asks for the length and reads it; then it starts the threads
// (every processor the program may run on, as many as can be had, unless -t asks for a count,
// which fails the run when it cannot be had) and prints "initializing...". Returns the length
// entered or given (0 when digits were asked for).
int start_run(const ProgramInfo &info, const Request &request);

// The end of a successful run: closes the log (a failed close fails the run) and releases the
// directory lock.
void finish_run();

// Runs body and returns its status; a failure it throws (app/failure.h) becomes its message and
// status, after the run's scratch files are removed (app/run_guard.h).
int guarded(const ProgramInfo &info, const std::function<int()> &body);

}  // namespace app
