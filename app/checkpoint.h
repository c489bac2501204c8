// app/checkpoint.h: checkpoints of a run, "pi.ckpt", and the resume from one.
//
// After an AGM step a run may save what the next step (or, after the last step, the final
// combination) reads, so that a run killed later goes on from there. The file is written as
// "pi.ckpt.tmp" (created exclusively), flushed to the disk and renamed over "pi.ckpt": at every
// moment there is one whole checkpoint or none. The run that writes pi.dat removes its own.
//
// Format (machine byte order; version 1):
//   header       magic "PI-CKPT\n" (8 bytes), then int32 fields: format version, program
//                (kProgramMemory, kProgramSwap), nfft, radix, log10_radix, steps done, done (1
//                once the iteration has ended), pow2, number count, bytes per stored digit (2 or
//                4), digits per number (n); then the double round-off watch so far, the int64
//                payload length (all bytes after the header up to the checksum); in version 2,
//                the checkpoints of a run that checks its products (--digits), three int64
//                counts follow: the products checked, those that failed, and those formed again
//                on the exact route
//   payload      `steps done` int32 precisions (radix digits, one per step), then each number
//                as int32 sign, int32 exponent and n digits of 2 or 4 bytes each (2 while the
//                radix is at most 65536)
//   checksum     a 64-bit hash (Checksum) of every byte before it
// A checkpoint is used only when its header, its length and its checksum hold, its signs,
// exponents and digits are in range, and it is of the same program, FFT length and radix, and
// of a run that checks its products as this one does (version 2) or does not (version 1).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/failure.h"
#include "mp/roundoff.h"
#include "app/run_guard.h"

namespace app {

constexpr const char *kCheckpointName = "pi.ckpt";
constexpr const char *kTemporaryCheckpointName = "pi.ckpt.tmp";
// Where a checkpoint that a run went on from is moved when that run fails a check.
constexpr const char *kSuspectCheckpointName = "pi.ckpt.bad";
constexpr int32_t kCheckpointFormat = 1, kCheckedCheckpointFormat = 2;
constexpr int32_t kProgramMemory = 1, kProgramSwap = 2;

// A 64-bit hash over a stream of bytes, in four lanes of 8-byte words: a changed word changes
// its lane for certain (each step is a bijection of the lane), and the length enters the end.
class Checksum {
 public:
  void add(const void *p, size_t bytes);
  uint64_t value() const;

 private:
  void block(const unsigned char *p);
  uint64_t lane_[4] = {0x243f6a8885a308d3u, 0x13198a2e03707344u, 0xa4093822299f31d0u,
                       0x082efa98ec4e6c89u};
  unsigned char pending_[32];
  size_t fill_ = 0;
  uint64_t total_ = 0;
};

// What a checkpoint says of its run besides the numbers.
struct CheckpointState {
  int32_t program = 0, nfft = 0, radix = 0, log10_radix = 0;
  int32_t steps = 0;     // AGM steps done
  bool done = false;     // the iteration has ended: the final combination comes next
  int32_t pow2 = 0;
  double roundoff = 0;   // the round-off watch's largest distance so far
  std::vector<int32_t> precisions;  // radix digits of each step's precision line
  bool checked = false;  // the run checks its products (format version 2)
  int64_t products_checked = 0, failures = 0, exact = 0;  // the watch's counts so far
};

// The most AGM steps a checkpoint records: its pow2, 4 * 2^steps, stays an int32.
constexpr int kMaxCheckpointSteps = 28;
static_assert((int64_t(4) << kMaxCheckpointSteps) <= INT32_MAX, "pow2 of the last step is an int32");

// Bytes of a checkpoint with `numbers` numbers of n digits at this radix, of a run that checks
// its products or not.
long long checkpoint_bytes(int numbers, int n, int radix, int steps, bool checked);

// What stands at pi.ckpt before a run: the bytes of a regular file there (0 for nothing or
// anything else), and whether it is a checkpoint of this program at this FFT length, which a
// run may go on from (its radix and contents are checked when it is read).
struct CheckpointOnDisk {
  long long bytes = 0;
  bool same_length = false;
};
CheckpointOnDisk checkpoint_on_disk(int32_t program, int nfft);

// Writes a checkpoint: begin(), one add() per number (in the order the reader reads them), then
// finish(), which syncs the file and renames it over pi.ckpt and returns whether all of that
// succeeded. After the first failed call the others do nothing; finish() then removes the
// temporary file, error() gives the errno, and the previous pi.ckpt, if any, is still whole. A
// signal or a failure of the run removes the temporary file too.
class CheckpointWriter {
 public:
  void begin(const CheckpointState &s, int numbers, int n);
  template <class Digit>
  void add(const Digit *x);
  bool finish();
  int error() const { return error_; }

 private:
  void put(const void *p, size_t bytes);
  int fd_ = -1;
  int n_ = 0, digit_bytes_ = 4;
  int error_ = 0;
  Checksum sum_;
};

// Reads the checkpoint of a run: open() looks at the header; if the checkpoint fits (same
// program, length and radix, a length that matches its header), read() loads the numbers in
// order into arrays of n digits and finish() checks the checksum. A checkpoint that does not fit
// or is damaged gives a one-line notice for standard error in *notice; the caller then starts
// from the beginning. The numbers loaded before finish() has confirmed them must not be used.
class CheckpointReader {
 public:
  enum class Status { none, fits, other_run, damaged };
  ~CheckpointReader();
  Status open(int32_t program, int nfft, int radix, bool checked, int numbers, int n,
              CheckpointState *s, std::string *notice);
  template <class Digit>
  bool read(Digit *x);
  bool finish(std::string *notice);
  const char *why() const { return why_; }  // what made read() fail

 private:
  bool get(void *p, size_t bytes);
  int fd_ = -1;
  int n_ = 0, radix_ = 0, digit_bytes_ = 4;
  const char *why_ = "short file";
  Checksum sum_;
};

// When checkpoints are written: after a step, once at least `interval` has passed since the
// last one (or since the start), so that a killed run loses about that much computing or one
// step, whichever is longer. The interval is 30 seconds, or 50 times the last checkpoint's own
// writing time when that is longer, so that writing them takes at most 2% of the run. An
// interval of 0 asks for one after every step.
class CheckpointClock {
 public:
  explicit CheckpointClock(double interval_seconds = 30.0)
      : interval_(interval_seconds), last_(std::chrono::steady_clock::now()) {}
  bool due() const;
  void written(double seconds_writing);  // a checkpoint took that long; the clock restarts
  double seconds_writing() const { return total_writing_; }

 private:
  double interval_, last_write_ = 0, total_writing_ = 0;
  std::chrono::steady_clock::time_point last_;
};

// Where the AGM iteration stands: the steps done, the power of two of the last, the precision
// of the last (radix digits), and whether the iteration has ended.
struct AgmPlace {
  int step = 0;
  int pow2 = 4;
  long long previous = 0;
  bool done = false;
};

// The checkpoints of one run: whether it resumes, what it has printed, when it saves.
//   resume(load)        looks for a checkpoint of this run; when one fits, load(reader, done)
//                       reads its numbers (done: the iteration had ended, one number more) and
//                       returns whether all were read; a notice goes to standard error when a
//                       checkpoint is there but not used (of another run or format version, or
//                       damaged): the run's own first checkpoint replaces it, and a run that
//                       writes none leaves it. Returns whether the run resumes.
//   go_on(watch)        after a resume: prints "AGM iteration", "resuming after AGM step k of
//                       a run interrupted earlier" and the saved precision lines (console and
//                       log), restores the round-off watch and its counts, moves the progress
//                       line to step k, and returns the place to go on from
//   after_step(...)     records the step's precision and what the watch saw, and when a
//                       checkpoint is due, writes one:
//                       save(writer) adds the numbers, 3, or 4 once done. A checkpoint that
//                       cannot be written gives a notice on standard error ("cannot write
//                       pi.ckpt: <reason>; the run goes on without checkpoints") and the run
//                       writes no more.
// With checkpoints off nothing is read or written.
class RunCheckpoints {
 public:
  RunCheckpoints(int32_t program, int nfft, int radix, int log10_radix, int n, bool checked,
                 bool enabled, double interval_seconds = 30.0)
      : enabled_(enabled), n_(n), clock_(interval_seconds) {
    state_.program = program;
    state_.nfft = nfft;
    state_.radix = radix;
    state_.log10_radix = log10_radix;
    state_.checked = checked;
  }

  template <class Load>
  bool resume(Load load);
  AgmPlace go_on(ProductWatch &watch) const;
  template <class Save>
  void after_step(const AgmPlace &at, const ProductWatch &watch, int prc, Save save);
  double seconds_writing() const { return clock_.seconds_writing(); }
  int written() const { return written_; }
  // pi.ckpt is this run's: it resumed from it or wrote it. Only then is it removed at the end.
  bool owns_file() const { return owned_; }

 private:
  bool enabled_;
  bool owned_ = false;
  bool writing_ = true;  // until a checkpoint could not be written
  int n_;
  int written_ = 0;
  CheckpointClock clock_;
  CheckpointState state_;
};

// Prints "<program>: <notice>" on standard error.
void checkpoint_notice(const std::string &notice);

// The run goes on from pi.ckpt (for suspect_checkpoint).
void note_resumed();

template <class Load>
bool RunCheckpoints::resume(Load load) {
  if (!enabled_) return false;
  CheckpointReader reader;
  std::string notice;
  CheckpointState saved;
  const CheckpointReader::Status st = reader.open(state_.program, state_.nfft, state_.radix,
                                                  state_.checked, 3, n_, &saved, &notice);
  if (st == CheckpointReader::Status::fits) {
    if (load(reader, saved.done) && reader.finish(&notice)) {
      state_ = saved;
      owned_ = true;
      set_checkpoint_step(saved.steps);
      note_resumed();
      return true;
    }
    if (notice.empty())
      notice = std::string(kCheckpointName) + " is damaged (" + reader.why() + "); starting afresh";
  }
  if (!notice.empty()) checkpoint_notice(notice);
  return false;
}

template <class Save>
void RunCheckpoints::after_step(const AgmPlace &at, const ProductWatch &watch, int prc,
                                Save save) {
  state_.steps = at.step;
  state_.done = at.done;
  state_.pow2 = at.pow2;
  state_.roundoff = watch.largest();
  state_.products_checked = watch.checked();
  state_.failures = watch.failures();
  state_.exact = watch.exact();
  state_.precisions.push_back(prc);
  if (!enabled_ || !writing_ || !clock_.due()) return;
  const auto start = std::chrono::steady_clock::now();
  CheckpointWriter writer;
  writer.begin(state_, at.done ? 4 : 3, n_);
  save(writer);
  if (!writer.finish()) {
    // The run itself is sound: it goes on, and an interruption resumes from the previous one.
    writing_ = false;
    checkpoint_notice("cannot write " + file_reason(kCheckpointName, writer.error()) +
                      "; the run goes on without checkpoints");
    return;
  }
  written_++;
  owned_ = true;
  set_checkpoint_step(at.step);
  clock_.written(
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// What a failed check adds to its message: nothing for a run that started afresh; for one that
// went on from pi.ckpt, that the checkpoint may be the cause, having moved it (or the checkpoint
// the run wrote since, which came from it) to pi.ckpt.bad, so that the same command starts
// afresh.
std::string suspect_checkpoint();

// Removes a temporary checkpoint a killed run left (under the directory lock).
void remove_stale_temporary_checkpoint();
// Removes pi.ckpt after the result is in place; a checkpoint that cannot be removed is left.
void remove_checkpoint();

// The end of a run: the result text (computed decimals) is checked, cut to the decimals asked
// for and written as pi.dat; then pi.ckpt is removed if it is this run's.
void deliver_result(char *text, long long computed, long long decimals,
                    const RunCheckpoints &checkpoints);

}  // namespace app
