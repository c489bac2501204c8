// app/fault_hooks.h: hooks of the test builds of both drivers (PI_FAULT_INJECTION), which
// provoke the failures that a sound run never meets. Normal builds compile none of this.
#pragma once

#ifdef PI_FAULT_INJECTION
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace app {

// The value of the environment variable name as a number, or value when it is not set.
inline long long fault_value(const char *name, long long value) {
  const char *text = std::getenv(name);
  return text ? std::atoll(text) : value;
}

inline bool fault_set(const char *name) { return std::getenv(name) != nullptr; }

}  // namespace app
#endif

namespace app {

// Test builds only: the process kills itself (as SIGKILL would) when the variable name holds
// the value `at` (a step or a checkpoint number).
inline void fault_stop(const char *name, long long at) {
#ifdef PI_FAULT_INJECTION
  if (fault_value(name, -1) == at) std::raise(SIGKILL);
#else
  (void)name;
  (void)at;
#endif
}

// The time between checkpoints, `seconds`; test builds may ask for one after every step.
inline double fault_checkpoint_interval(double seconds) {
#ifdef PI_FAULT_INJECTION
  if (fault_set("PI_FAULT_CHECKPOINT_EVERY_STEP")) return 0.0;
#endif
  return seconds;
}

// Test builds with PI_REPORT_CHECKPOINTS: the count of the run's checkpoints and the time spent
// writing them, on standard error (app::RunCheckpoints).
template <class Checkpoints>
inline void report_checkpoints(const Checkpoints &checkpoints) {
#ifdef PI_FAULT_INJECTION
  if (std::getenv("PI_REPORT_CHECKPOINTS"))
    std::fprintf(stderr, "checkpoints %d in %.3f s\n", checkpoints.written(),
                 checkpoints.seconds_writing());
#else
  (void)checkpoints;
#endif
}

}  // namespace app
