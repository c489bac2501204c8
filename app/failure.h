// app/failure.h: how a failure travels from where it is found to main.
//
// Every failure of a run is an exception: app::Failure for what the run finds itself (a file it
// cannot use, a check, too little memory or disk), mpswap::swap_error from the swap files,
// app::UsageError for the command line, app::AllocationFailure for memory. They are caught in
// one place, app::run_main (app/driver.h), which removes the run's scratch files
// (app/run_guard.h), prints the one line and returns the status. Nothing below main exits.
#pragma once

#include <stdexcept>
#include <string>

namespace app {

// The run cannot go on: "<program>: <message>" on standard error, status 1.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A usage error on the command line: "<program>: <message>" and "Try '<program> --help'" on
// standard error, status 2, no file touched.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Memory cannot be allocated: "Allocation Failure!" on standard output, status 1.
struct AllocationFailure {};

// Throws Failure(message).
[[noreturn]] void fail(const std::string &message);

// "<file>: <strerror(err)>" for messages.
std::string file_reason(const char *file, int err);

}  // namespace app
