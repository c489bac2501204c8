// app/console.h: the console lines of a run, the log "pi.log" that keeps them, and the program's
// name in messages.
//
// Console lines go to standard output, first erasing the progress line (app/progress.h); lines
// for the log are flushed one by one, so that a failed write is found at once and fails the run.
#pragma once

#include <string>

namespace app {

constexpr const char *kLogName = "pi.log";

// Name of the running program, used in messages ("pi_agm" or "pi_agm_swap").
void set_program_name(const char *name);
const char *program_name();

// Opens "pi.log" for writing, truncated. A link, a file with other names or a file that is
// not regular at that name is replaced by a new file and never written through; a log that
// cannot be opened (a directory, no permission) fails the run.
void open_log();

// Closes the log at the end of a successful run; a failed close fails the run.
void close_log();

// Writes text to the console only; to the log only (a failed write fails the run); to both,
// console first.
void to_console(const std::string &text);
void to_log(const std::string &text);
void to_both(const std::string &text);

// printf-style formatting into a std::string.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace app
