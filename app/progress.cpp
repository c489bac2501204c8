#include "app/progress.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>

#include "app/console.h"
#include "par/parallel.h"

namespace app {
namespace {

bool g_progress_on = false;
volatile sig_atomic_t g_progress_shown = 0;
int g_progress_steps = 0;
int g_progress_first = 0;  // steps an interrupted run had done before this one resumed
std::chrono::steady_clock::time_point g_progress_start;

std::string clock_text(double seconds) {
  const long long s = (long long)(seconds + 0.5);
  if (s >= 3600) return format("%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return format("%lld:%02lld", s / 60, s % 60);
}

// The work of a run in units of one AGM step: the start values take about kStartValuesSteps
// steps, each step one, the final combination about kFinalSteps (both programs measure so at
// every length and thread count). The share done and the time left follow that work, at the
// pace of what this run has done itself (not the steps a resumed run took over).
constexpr double kStartValuesSteps = 1.5, kFinalSteps = 1.7;

double work_until(int step) { return step > 0 ? kStartValuesSteps + step : 0.0; }

void draw_progress(int step) {
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - g_progress_start).count();
  const double total = work_until(g_progress_steps) + kFinalSteps;
  const double start = g_progress_first > 0 ? work_until(g_progress_first) : 0.0;
  const double done = work_until(step);
  const int threads = par::threads();
  std::string line = format("\r\033[KAGM step %d of %d on %d thread%s, %d%%, %s elapsed", step,
                            g_progress_steps, threads, threads == 1 ? "" : "s",
                            int(100 * done / total), clock_text(elapsed).c_str());
  if (step > g_progress_first)  // the pace of the work this run did
    line += ", about " + clock_text(elapsed / (done - start) * (total - done)) + " left";
  g_progress_shown = 1;
  ssize_t ignored = ::write(2, line.data(), line.size());
  (void)ignored;
}

}  // namespace

void progress_begin(int steps_expected) {
  g_progress_on = isatty(2) == 1;
  g_progress_steps = steps_expected;
  g_progress_start = std::chrono::steady_clock::now();
  if (g_progress_on) draw_progress(0);
}

void progress_resume(int steps_done) {
  g_progress_first = steps_done;
  g_progress_start = std::chrono::steady_clock::now();
  progress_step(steps_done);
}

void progress_step(int step) {
  if (!g_progress_on) return;
  if (step > g_progress_steps) g_progress_steps = step;
  draw_progress(step);
}

void progress_end() {
  progress_erase_now();
  g_progress_on = false;
}

void progress_erase_now() {
  if (!g_progress_shown) return;
  g_progress_shown = 0;
  ssize_t ignored = ::write(2, "\r\033[K", 4);
  (void)ignored;
}

}  // namespace app
