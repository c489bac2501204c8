/*
 * Saves the state of an AGM run to disk and loads it back, so that an interrupted run can go on.
 * The writer and the reader each pass their bytes through a Checksum in file order, so a field
 * added or moved on one side must be changed the same way on the other, and in the length
 * formulas. RunCheckpoints drives both from its templates in the header: a load counts only once
 * the stored checksum agrees, and a write only once the temporary file has been renamed. A flag
 * for the process remembers that the run was resumed, so that a later failed check can move the
 * checkpoint aside. At the end, deliver_result checks and writes the digits before the checkpoint
 * is removed.
 */
#include "app/checkpoint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/checks.h"
#include "app/console.h"
#include "app/failure.h"
#include "app/progress.h"
#include "app/result_file.h"
#include "app/run_guard.h"
#include "mp/fft_mul.h"
#include "mp/number.h"
#include "sysio/fd.h"

namespace app {
namespace {

// The run went on from pi.ckpt.
bool g_resumed = false;

constexpr char kMagic[8] = {'P', 'I', '-', 'C', 'K', 'P', 'T', '\n'};

// The fixed part of the file after the magic.
struct Header {
  // Written and read as raw bytes, so the order and width of these fields are the file format
  // itself. Twelve int32 make 48 bytes, which puts the double on a multiple of 8 and leaves no
  // padding with undefined content in the file or its checksum.
  int32_t format, program, nfft, radix, log10_radix, steps, done, pow2, numbers, digit_bytes, n;
  int32_t unused = 0;  // keeps the double aligned
  double roundoff;
  int64_t payload;
};
// What version 2 adds after the header: the watch's counts.
struct CheckedCounts {
  int64_t checked, failures, exact;
};
// 8 bytes of magic and 64 of Header make 72; the three counts of a checked run bring it to 96.
constexpr size_t kHeaderBytes = sizeof kMagic + sizeof(Header);
size_t header_bytes(bool checked) { return kHeaderBytes + (checked ? sizeof(CheckedCounts) : 0); }

// The largest digit is radix - 1, so at radix 65536 it is 65535 and still fits 2 bytes.
int stored_digit_bytes(int radix) { return radix <= 65536 ? 2 : 4; }

// For example, 3 numbers of 1000 digits at 2 bytes each after 5 steps take 5 * 4 + 3 * (8 + 2000)
// = 6044 bytes. The products are formed in 64 bits because they can exceed an int.
int64_t payload_bytes(int numbers, int n, int digit_bytes, int steps) {
  return int64_t(steps) * 4 + int64_t(numbers) * (8 + int64_t(n) * digit_bytes);
}

// r must lie between 1 and 63, since a shift by 64 is undefined.
uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

const char *program_text(int32_t program) {
  return program == kProgramMemory ? "pi_agm" : program == kProgramSwap ? "pi_agm_swap" : "?";
}

// Digits travel through a stretch on the stack, as 2 or 4 bytes each.
constexpr size_t kStretchDigits = 16384;

}  // namespace

// ---- Checksum

void Checksum::block(const unsigned char *p) {
  for (int i = 0; i < 4; i++) {
    uint64_t w;
    // memcpy, because p may point anywhere into a caller's buffer and need not be aligned for a
    // 64-bit load.
    std::memcpy(&w, p + 8 * i, 8);
    lane_[i] = rotl((lane_[i] ^ w) * 0x9e3779b97f4a7c15u, 31);
  }
}

// The hash does not depend on how the stream is cut into calls; bytes short of a 32-byte block
// wait in pending_. Adding 8 bytes and then 64 first leaves 8 waiting, then completes a block with
// 24, hashes another 32 directly and leaves 8. On return fill_ is below 32.
void Checksum::add(const void *p, size_t bytes) {
  const unsigned char *q = static_cast<const unsigned char *>(p);
  total_ += bytes;
  if (fill_ > 0) {
    while (bytes > 0 && fill_ < 32) {
      pending_[fill_++] = *q++;
      bytes--;
    }
    if (fill_ < 32) return;
    block(pending_);
    fill_ = 0;
  }
  for (; bytes >= 32; q += 32, bytes -= 32) block(q);
  std::memcpy(pending_, q, bytes);
  fill_ = bytes;
}

// Works on copies of the lanes, so the stream can go on afterwards. The waiting bytes are padded
// with zeros to a last block, and total_ tells real trailing zeros from that padding.
uint64_t Checksum::value() const {
  uint64_t l[4] = {lane_[0], lane_[1], lane_[2], lane_[3]};
  unsigned char tail[32] = {};
  std::memcpy(tail, pending_, fill_);
  for (int i = 0; i < 4; i++) {
    uint64_t w;
    std::memcpy(&w, tail + 8 * i, 8);
    l[i] = rotl((l[i] ^ w) * 0x9e3779b97f4a7c15u, 31);
  }
  uint64_t h = total_ * 0xc2b2ae3d27d4eb4fu;
  for (int i = 0; i < 4; i++) {
    h = (h ^ l[i]) * 0xff51afd7ed558ccdu;
    h ^= h >> 33;
  }
  return h;
}

long long checkpoint_bytes(int numbers, int n, int radix, int steps, bool checked) {
  return (long long)header_bytes(checked) +
         payload_bytes(numbers, n, stored_digit_bytes(radix), steps) + 8;
}

CheckpointOnDisk checkpoint_on_disk(int32_t program, int nfft, bool checked) {
  CheckpointOnDisk c;
  struct stat st;
  if (lstat(kCheckpointName, &st) != 0 || !S_ISREG(st.st_mode)) return c;
  c.bytes = st.st_size;
  // O_NONBLOCK keeps the open from waiting for a writer if a FIFO has taken the name since lstat.
  const int fd = sysio::open_retrying(kCheckpointName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return c;
  char magic[sizeof kMagic];
  Header h;
  c.same_length = sysio::read_all(fd, magic, sizeof magic) && sysio::read_all(fd, &h, sizeof h) &&
                  std::memcmp(magic, kMagic, sizeof kMagic) == 0 &&
                  h.format == (checked ? kCheckedCheckpointFormat : kCheckpointFormat) &&
                  h.program == program && h.nfft == nfft;
  ::close(fd);
  return c;
}

// ---- Writer

void CheckpointWriter::begin(const CheckpointState &s, int numbers, int n) {
  n_ = n;
  digit_bytes_ = stored_digit_bytes(s.radix);
  sum_ = Checksum();
  error_ = 0;
  // The exclusive create below fails if the name exists, so a leftover goes first; its absence is
  // no error.
  if (::unlink(kTemporaryCheckpointName) != 0 && errno != ENOENT) {
    error_ = errno;
    return;
  }
  set_temporary_checkpoint(true);  // before the file exists: a signal then removes it
  fd_ = sysio::open_retrying(kTemporaryCheckpointName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                             0666);
  if (fd_ < 0) {
    error_ = errno;
    set_temporary_checkpoint(false);
    return;
  }
  // The payload length is fixed here from s.steps, before the payload is written, so s.precisions
  // must hold exactly one entry per step, and the caller must then add exactly `numbers` numbers.
  Header h = {s.checked ? kCheckedCheckpointFormat : kCheckpointFormat,
              s.program, s.nfft, s.radix, s.log10_radix, s.steps,
              s.done ? 1 : 0, s.pow2, numbers, digit_bytes_, n, 0, s.roundoff,
              payload_bytes(numbers, n, digit_bytes_, s.steps)};
  put(kMagic, sizeof kMagic);
  put(&h, sizeof h);
  if (s.checked) {
    const CheckedCounts c = {s.products_checked, s.failures, s.exact};
    put(&c, sizeof c);
  }
  put(s.precisions.data(), s.precisions.size() * sizeof(int32_t));
}

void CheckpointWriter::put(const void *p, size_t bytes) {
  if (error_ != 0) return;
  sum_.add(p, bytes);
  // A failure must leave error_ nonzero, or the later calls would carry on; EIO stands in when
  // errno gives no reason.
  if (!sysio::write_all(fd_, p, bytes)) error_ = errno ? errno : EIO;
}

// Sends the sign and exponent, then the digits in stretches, converted to the stored width
// whatever Digit is. With n_ = 40000 the stretches are 16384, 16384 and 7232 digits. The two
// buffers take 96 KB of the caller's stack.
template <class Digit>
void CheckpointWriter::add(const Digit *x) {
  if (error_ != 0) return;
  const int32_t head[2] = {mp_sign(x), mp_exponent(x)};
  put(head, sizeof head);
  const Digit *d = mp_digits(x);
  uint16_t narrow[kStretchDigits];
  int32_t wide[kStretchDigits];
  for (int at = 0; at < n_ && error_ == 0; at += int(kStretchDigits)) {
    const int k = n_ - at < int(kStretchDigits) ? n_ - at : int(kStretchDigits);
    if (digit_bytes_ == 2) {
      for (int i = 0; i < k; i++) narrow[i] = uint16_t(d[at + i]);
      put(narrow, size_t(k) * 2);
    } else {
      for (int i = 0; i < k; i++) wide[i] = int32_t(d[at + i]);
      put(wide, size_t(k) * 4);
    }
  }
}

bool CheckpointWriter::finish() {
  if (error_ == 0) {
    // Taken before put(), which would add the checksum's own bytes to the sum.
    const uint64_t h = sum_.value();
    put(&h, sizeof h);
  }
  // A file system that cannot flush a file to the disk (EINVAL) is no failure of the write.
  if (error_ == 0 && fsync(fd_) != 0 && errno != EINVAL) error_ = errno;
  // The file is closed after an earlier error too, but only the first errno is kept. The flush and
  // the close come before the rename, so that pi.ckpt is not replaced by data whose write failed.
  if (fd_ >= 0 && ::close(fd_) != 0 && error_ == 0) error_ = errno;
  fd_ = -1;
  if (error_ == 0 && std::rename(kTemporaryCheckpointName, kCheckpointName) != 0) error_ = errno;
  if (error_ != 0) {
    (void)::unlink(kTemporaryCheckpointName);  // the previous checkpoint, if any, stays whole
    set_temporary_checkpoint(false);
    return false;
  }
  set_temporary_checkpoint(false);
  // Syncing the directory makes the rename itself last through a crash. A failure here is ignored,
  // since the new checkpoint already stands under its name.
  const int dir = sysio::open_retrying(".", O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    (void)fsync(dir);
    ::close(dir);
  }
  return true;
}

// The template bodies are defined here, so another digit type needs its own instantiation to link.
template void CheckpointWriter::add<int32_t>(const int32_t *);
template void CheckpointWriter::add<int16_t>(const int16_t *);

// ---- Reader

CheckpointReader::~CheckpointReader() {
  if (fd_ >= 0) ::close(fd_);
}

// Hashes what it reads, so the sum follows the same bytes in the same order as in the writer.
bool CheckpointReader::get(void *p, size_t bytes) {
  if (!sysio::read_all(fd_, p, bytes)) return false;
  sum_.add(p, bytes);
  return true;
}

// Tests run from the general to the particular: kind of file, magic, format version, run, then
// sizes. Only a missing file gives no notice. *s may be partly filled when the status is not
// `fits`, so the caller must use it only then.
CheckpointReader::Status CheckpointReader::open(int32_t program, int nfft, int radix,
                                                bool checked, int numbers, int n,
                                                CheckpointState *s, std::string *notice) {
  auto damaged = [&](const char *why) {
    *notice = std::string(kCheckpointName) + " is damaged (" + why + "); starting afresh";
    return Status::damaged;
  };
  fd_ = sysio::open_retrying(kCheckpointName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (fd_ < 0 && errno == ENOENT) return Status::none;
  if (fd_ < 0 && errno != ELOOP) {  // a link there is refused by O_NOFOLLOW, as not a file
    *notice = "cannot read " + file_reason(kCheckpointName, errno) + "; starting afresh";
    return Status::damaged;
  }
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    *notice = std::string(kCheckpointName) + " is not a regular file; starting afresh";
    return Status::damaged;
  }
  char magic[sizeof kMagic];
  Header h;
  if (!get(magic, sizeof magic) || !get(&h, sizeof h)) return damaged("short file");
  if (std::memcmp(magic, kMagic, sizeof kMagic) != 0) return damaged("wrong header");
  // The version is judged before the remaining fields, whose meaning depends on it.
  if (h.format != kCheckpointFormat && h.format != kCheckedCheckpointFormat) {
    *notice = std::string(kCheckpointName) +
              format(" is of format version %d; starting afresh", h.format);
    return Status::other_run;
  }
  const bool saved_checked = h.format == kCheckedCheckpointFormat;
  if (h.program != program || h.nfft != nfft || h.radix != radix || saved_checked != checked) {
    *notice = std::string(kCheckpointName) + " is a checkpoint of another run (" +
              program_text(h.program) + format(" at nfft= %d, radix= %d", h.nfft, h.radix) +
              (saved_checked ? ", products checked" : checked ? ", products not checked" : "") +
              "); starting afresh";
    return Status::other_run;
  }
  CheckedCounts counts = {0, 0, 0};
  if (saved_checked && !get(&counts, sizeof counts)) return damaged("short file");
  if (counts.checked < 0 || counts.failures < 0 || counts.exact < 0) return damaged("wrong header");
  // Once the iteration has ended there is one number more: 4 instead of the 3 that resume()
  // passes.
  const int expected_numbers = h.done ? numbers + 1 : numbers;
  // The order matters: steps is bounded to 1..28 before it is used as a shift count. After 5 steps
  // pow2 must be 4 << 5 = 128; at 28 it is 2^30, still an int32.
  if (h.n != n || h.numbers != expected_numbers || h.digit_bytes != stored_digit_bytes(radix) ||
      h.steps < 1 || h.steps > kMaxCheckpointSteps || h.pow2 != (int32_t(4) << h.steps) ||
      h.payload != payload_bytes(h.numbers, n, h.digit_bytes, h.steps))
    return damaged("wrong header");
  // The exact length is required before the numbers are loaded, so a cut-off file is refused
  // without reading them.
  const long long want = (long long)header_bytes(saved_checked) + h.payload + 8;
  if ((long long)st.st_size < want) return damaged("short file");
  if ((long long)st.st_size > want) return damaged("wrong length");
  s->program = h.program;
  s->nfft = h.nfft;
  s->radix = h.radix;
  s->log10_radix = h.log10_radix;
  s->steps = h.steps;
  s->done = h.done != 0;
  s->pow2 = h.pow2;
  s->roundoff = h.roundoff;
  s->checked = saved_checked;
  s->products_checked = counts.checked;
  s->failures = counts.failures;
  s->exact = counts.exact;
  s->precisions.assign(size_t(h.steps), 0);
  if (!get(s->precisions.data(), size_t(h.steps) * sizeof(int32_t))) return damaged("short file");
  for (int32_t prc : s->precisions)
    if (prc < 0 || prc > n) return damaged("wrong header");
  n_ = n;
  radix_ = radix;
  digit_bytes_ = h.digit_bytes;
  return Status::fits;
}

// Loads one number into x, which must have room for n_ digits. On false x may be partly
// overwritten, so the caller has to start afresh rather than keep it.
template <class Digit>
bool CheckpointReader::read(Digit *x) {
  int32_t head[2];
  if (!get(head, sizeof head)) return false;
  // The checksum catches damage; the range checks keep a file made up by hand from handing the
  // arithmetic a digit it was not built for.
  if (head[0] < -1 || head[0] > 1 || head[1] < -n_ || head[1] > n_) {
    why_ = "digits out of range";
    return false;
  }
  mp_set_sign(x, head[0]);
  mp_set_exponent(x, head[1]);
  Digit *d = mp_digits(x);
  uint16_t narrow[kStretchDigits];
  int32_t wide[kStretchDigits];
  for (int at = 0; at < n_; at += int(kStretchDigits)) {
    const int k = n_ - at < int(kStretchDigits) ? n_ - at : int(kStretchDigits);
    if (digit_bytes_ == 2) {
      if (!get(narrow, size_t(k) * 2)) return false;
      // For a 16-bit Digit a stored value above 32767 turns negative here, and the range check
      // below refuses it.
      for (int i = 0; i < k; i++) d[at + i] = Digit(narrow[i]);
    } else {
      if (!get(wide, size_t(k) * 4)) return false;
      for (int i = 0; i < k; i++) d[at + i] = Digit(wide[i]);
    }
    for (int i = 0; i < k; i++)
      if (d[at + i] < 0 || d[at + i] >= radix_) {
        why_ = "digits out of range";
        return false;
      }
  }
  return true;
}

// Call it after the last number has been read, since the checksum is expected at the current
// position. It is read past get(), so that it does not enter the sum it is compared with.
bool CheckpointReader::finish(std::string *notice) {
  const uint64_t want = sum_.value();
  uint64_t stored = 0;
  if (!sysio::read_all(fd_, &stored, sizeof stored) || stored != want) {
    *notice = std::string(kCheckpointName) + " is damaged (bad checksum); starting afresh";
    return false;
  }
  return true;
}

template bool CheckpointReader::read<int32_t>(int32_t *);
template bool CheckpointReader::read<int16_t>(int16_t *);

// ---- Schedule and files

bool CheckpointClock::due() const {
  if (interval_ <= 0) return true;  // a checkpoint after every step
  const double since =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - last_).count();
  // After a write of 2 seconds the wait is 100 seconds; after one of 0.1 seconds the default 30
  // hold. Before the first write last_write_ is 0 and the interval alone decides.
  const double wait = interval_ > 50 * last_write_ ? interval_ : 50 * last_write_;
  return since >= wait;
}

// The clock restarts at the end of the write, so the time spent writing does not count towards the
// next interval.
void CheckpointClock::written(double seconds_writing) {
  last_write_ = seconds_writing;
  total_writing_ += seconds_writing;
  last_ = std::chrono::steady_clock::now();
}

void checkpoint_notice(const std::string &notice) {
  progress_erase_now();
  std::fprintf(stderr, "%s: %s\n", program_name(), notice.c_str());
}

// Call only after resume() has returned true: a checkpoint that fits has at least one step, so
// precisions.back() exists. The lines use the formula of end_agm_step, so they read as the
// interrupted run printed them.
AgmPlace RunCheckpoints::go_on(ProductWatch &watch) const {
  to_both("AGM iteration\n");
  to_both(format("resuming after AGM step %d of a run interrupted earlier\n", state_.steps));
  for (int32_t prc : state_.precisions)
    to_both(format("precision= %lld\n", 4LL * state_.log10_radix * prc));
  watch.restore(state_.roundoff);
  watch.restore_counts(long(state_.products_checked), long(state_.failures), long(state_.exact));
  progress_resume(state_.steps);
  AgmPlace at;
  at.step = state_.steps;
  at.pow2 = state_.pow2;
  at.previous = state_.precisions.back();
  at.done = state_.done;
  return at;
}

void note_resumed() { g_resumed = true; }

std::string suspect_checkpoint() {
  if (!g_resumed) return "";
  // Cleared first, so that a second failure neither moves a file again nor repeats the message.
  g_resumed = false;
  if (std::rename(kCheckpointName, kSuspectCheckpointName) != 0)
    return "; the run went on from pi.ckpt, which may be the cause (it could not be moved to " +
           std::string(kSuspectCheckpointName) + ": " + std::strerror(errno) + ")";
  return "; the run went on from pi.ckpt, which may be the cause: it is now " +
         std::string(kSuspectCheckpointName) + ", and the same command starts afresh";
}

void remove_stale_temporary_checkpoint() {
  if (::unlink(kTemporaryCheckpointName) != 0 && errno != ENOENT)
    fail("cannot remove " + file_reason(kTemporaryCheckpointName, errno));
}

void remove_checkpoint() { (void)::unlink(kCheckpointName); }

// The order is needed: check_result expects the full computed text with its exponent, so it runs
// before the cut, and the cut needs no more decimals asked for than computed. The checkpoint goes
// last, so that a run stopped before the result is written can still be resumed.
void deliver_result(char *text, long long computed, long long decimals,
                    const RunCheckpoints &checkpoints) {
  check_result(text, computed);
  check_digit_count(decimals, computed);
  cut_decimals(text, decimals);
  write_result(text);
  if (checkpoints.owns_file()) remove_checkpoint();
}

}  // namespace app
