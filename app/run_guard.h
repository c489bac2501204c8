// app/run_guard.h: what keeps a run from harming its working directory, shared by both drivers.
//
// A run owns the directory while it holds the lock "pi.lock" (flock, released by the kernel
// when the process dies, however it dies), and each swap directory it was given (--swap-dir)
// while it holds the lock "pi.lock" there: a run in that directory, or another run given it,
// is refused. Everything it creates there besides "pi.log" and
// "pi.dat" is scratch: the temporary result "pi.dat.tmp" and the swap files of pi_agm_swap.
// Scratch files are created exclusively and removed only by the run that made them: on a
// failure (fail(), allocation_failure() in app/console.h), on every signal that would end the
// process, and at the normal end. Every routine here that a signal handler runs is
// async-signal-safe.
#pragma once

namespace app {

// Name of the directory lock; the lock file is removed by the run that held it at its end.
constexpr const char *kLockName = "pi.lock";

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file the run
// opens later takes the place of the console (and receives its lines).
void ensure_standard_descriptors();

// SIGXFSZ is ignored, so that a file-size limit makes the write that crosses it fail with
// EFBIG like any other failed write. Every other signal whose default action ends the process
// (SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1, SIGALRM, the real-time signals, a fault
// such as SIGSEGV, ...) removes the run's scratch files and the lock, prints "<program>:
// interrupted by SIGINT; no digits are written" on standard error (with "; the same command
// here goes on from AGM step k (pi.ckpt)" once the run has a checkpoint) and then ends the
// process by its default action, so that a shell sees the conventional status (and a core
// dump where that signal makes one). The checkpoint stays. A signal that the run was started
// with ignored (nohup, a background job) stays ignored, and one that already has a handler
// keeps it.
void install_signal_handlers();

// Takes the directory lock, or fails the run with "another run is using this directory
// (pi.lock)" without touching anything else. A lock file that is a link or not a regular file
// is refused. A lock file left by a run that was killed never blocks.
void lock_directory();

// The most swap directories a run locks.
constexpr int kMaxSwapDirectories = 8;

// Takes the lock of the swap directory open at dir_fd (path: as the user gave it), as
// lock_directory() takes the working directory's, or fails the run with "another run is using
// the swap directory <path> (pi.lock)". The lock file there is removed with the working
// directory's (remove_run_files, unlock_directory), just before it. dir_fd stays open for the
// run. Requires fewer than kMaxSwapDirectories locks taken before.
void lock_swap_directory(int dir_fd, const char *path);

// The function that removes the swap files this run created (nullptr for none). It is run
// by remove_run_files() and so must be async-signal-safe.
void set_scratch_cleanup(void (*cleanup)());

// The temporary result file exists (it is removed on a failure) or not.
void set_temporary_result(bool live);

// The temporary checkpoint file exists (it is removed on a failure) or not.
void set_temporary_checkpoint(bool live);

// "pi.dat" has been replaced by this run's result: a later interruption no longer loses it.
void set_result_written();

// "pi.ckpt" holds this run after AGM step `step`: an interruption says the run can go on.
void set_checkpoint_step(int step);

// Removes the run's scratch files, the temporary result, the lock files of the swap
// directories and then the lock file (the locks themselves go with the process). Async-signal-safe; safe to call more than once.
void remove_run_files();

// The end of a successful run: the lock files are removed while the locks are still held, and
// the locks are released.
void unlock_directory();

}  // namespace app
