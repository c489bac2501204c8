// app/progress.h: the progress line of a run.
//
// While standard error is a terminal, one line on it shows the AGM step of the steps expected,
// the thread count, the share of the work done, the time since progress_begin and an estimate
// of the time left. The work weighs the start values and the final combination by what they
// cost against a step, so that the estimate holds from the first step. Console lines
// (app/console.h) and failure messages erase it first; progress_end erases it for good. Nothing
// is shown when standard error is not a terminal. A resumed run calls progress_resume with the
// steps done before it, so that its estimate follows the pace of its own steps.
#pragma once

namespace app {

void progress_begin(int steps_expected);
void progress_resume(int steps_done);
void progress_step(int step);
void progress_end();
// Erases a shown progress line with one write; async-signal-safe.
void progress_erase_now();

}  // namespace app
