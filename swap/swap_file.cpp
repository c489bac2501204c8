// swap/swap_file.cpp: block transfers between memory and swap files, the pointwise products
// that stream a transform array from a file against the one in memory, and the registry of the
// files this run created.
//
// The files are used through plain descriptors with positioned reads and writes: a whole image
// is written in one call from the memory it belongs to and read back stretch by stretch, the
// products read the file stretch by stretch, and the exchange pass writes each stretch back at
// the offset it was read from. Nothing waits in a buffer once a call returns: it has handed
// every byte to the system.
//
// A file is created with O_EXCL and known afterwards by its device and inode. A later open
// looks at the name first (lstat: a link, FIFO or device is refused without being opened), then
// opens with O_NOFOLLOW | O_NONBLOCK and checks the descriptor (fstat), so that a name changed
// between the two is refused as well.
#include "swap/swap_file.h"
#include "swap/swap_file_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "fft/fft_tablefree.h"
#include "par/parallel.h"
#include "mp/number.h"

namespace mpswap {

swap_error::swap_error(const std::string &file, int err)
    : std::runtime_error(file + ": " + std::strerror(err)), file(file), err(err) {}

swap_error::swap_error(const std::string &file, const char *reason)
    : std::runtime_error(file + ": " + reason), file(file), err(0) {}

namespace {

using namespace detail;


// Bytes per stretch of a whole-image read: 32 KiB, an even count, so that no digit of a number
// image straddles two stretches.
constexpr size_t kImageBlock = kReadBlock * kD;

const char kNotOurs[] = "not the file this run created";


// The registry of the files this process created. Each entry holds a descriptor of its file
// (pin): while the inode is in use the file system cannot give its number to another file, so
// device and inode name the run's file and no other (ext4 hands a freed inode number to the
// next file created at once). f_swap_remove_all reads the registry from a signal handler that
// may interrupt any other use, so an entry is only read while live is set: its name, identity
// and pin are written before live is set, and live is cleared before they change.
struct swap_entry {
  char name[kSwapNameMax + 1];
  dev_t dev;
  ino_t ino;
  int pin;
  volatile sig_atomic_t live;
};
swap_entry g_files[kSwapFilesMax];

void check_name(const char *name) {
  const size_t len = ::strnlen(name, kSwapNameMax + 1);
  if (len == 0 || len > kSwapNameMax || std::memchr(name, '/', len) != nullptr)
    throw swap_error(name, "not a swap file name");
}

// The live entry of that name, or null.
swap_entry *find(const char *name) {
  for (swap_entry &e : g_files)
    if (e.live && std::strcmp(e.name, name) == 0) return &e;
  return nullptr;
}

swap_entry *free_entry() {
  for (swap_entry &e : g_files)
    if (!e.live) return &e;
  return nullptr;
}

bool is_entry_file(const struct stat &st, const swap_entry &e) {
  return S_ISREG(st.st_mode) && st.st_dev == e.dev && st.st_ino == e.ino;
}

// Clears live, then closes the pin (close is async-signal-safe).
void forget(swap_entry &e) {
  if (!e.live) return;
  e.live = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (e.pin >= 0) ::close(e.pin);
  e.pin = -1;
}

void enroll(swap_entry &e, const char *name, const struct stat &st, int pin) {
  forget(e);
  std::memcpy(e.name, name, std::strlen(name) + 1);  // check_name bounded the length
  e.dev = st.st_dev;
  e.ino = st.st_ino;
  e.pin = pin;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  e.live = 1;
}

// Unlinks the entry's name if it still stands for the entry's file. Only lstat and unlink, so
// that a signal handler may call it.
void unlink_if_in_place(const swap_entry &e) {
  struct stat st;
  if (::lstat(e.name, &st) == 0 && is_entry_file(st, e)) ::unlink(e.name);
}

int open_name(const char *name, int flags, mode_t mode = 0) {
  int fd;
  do {
    errno = 0;
    fd = ::open(name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Holds every signal of this thread blocked while it lives. From the creation of a file to its
// registration a signal handler would find the file not yet live and leave it behind; blocked,
// the signal is taken when the file is registered, and the handler removes it.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld &) = delete;
  SignalsHeld &operator=(const SignalsHeld &) = delete;

 private:
  sigset_t old_;
};

// Creates the file, which must not exist in any form, and registers it. Returns a descriptor
// open for writing. If no pin can be had the file is registered without one (so that the
// caller's cleanup removes it) and the call throws.
int create_own(const char *name) {
  check_name(name);
  swap_entry *e = find(name);  // an entry whose file is gone is taken over
  if (e == nullptr) e = free_entry();
  if (e == nullptr) throw swap_error(name, "too many swap files");
  forget(*e);
  const SignalsHeld held;
  const int fd = open_name(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) throw swap_error(name, last_errno());
  struct stat st;
  errno = 0;
  if (::fstat(fd, &st) != 0) {
    const int err = last_errno();
    ::close(fd);
    throw swap_error(name, err);
  }
  errno = 0;
  const int pin = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  const int err = last_errno();
  enroll(*e, name, st, pin);
  if (pin < 0) {
    ::close(fd);
    throw swap_error(name, err);
  }
  return fd;
}




// The len elements of a spectrum at a times those at b: complex pairs, except that a stretch
// from element 0 (first) starts with the real terms of frequencies 0 and nfft/2, which
// multiply on their own.
void multiply_spectrum(double *a, const double *b, bool first, int len) {
  if (first) {
    a[0] *= b[0];
    a[1] *= b[1];
    cmul_pairs(a + 2, b + 2, size_t(len) - 2);
  } else {
    cmul_pairs(a, b, size_t(len));
  }
}

// The file's spectrum for the one-pass product of a spectrum in bit-reversed order, held in two
// stretches that follow the calls: in every block of positions 2^b .. 2^(b+1) - 1 the lower
// half comes upward and the upper half downward (fft/fft_rev_pairs.h), so one stretch reads on
// upward and the other downward. Spectrum element e is file element e + 1. Each part of a shared
// product has its own, and a read that fails is kept for the caller's thread to throw, since
// the parts run on threads that cannot take an exception.
struct FileSpectrum {
  FileSpectrum(swap_fd &f, int nfft) : f(f), nfft(nfft) {}

  swap_fd &f;
  int nfft;
  size_t up_begin = 0, up_end = 0, down_begin = 0, down_end = 0;  // the elements each holds
  std::exception_ptr failed;
  double up[kReadBlock], down[kReadBlock];

  // Whether the point at position p lies in the lower half of its block (or is point 0 or 1).
  static bool upward(int p) {
    if (p < 2) return true;
    int top = 1;
    while ((top << 1) <= p) top <<= 1;
    return (p & (top >> 1)) == 0;
  }

  static void op(void *ctx, double *a, int j, int len) {
    FileSpectrum &s = *static_cast<FileSpectrum *>(ctx);
    if (s.failed) return;
    try {
      s.multiply(a, j, len);
    } catch (...) {
      s.failed = std::current_exception();
    }
  }

  void multiply(double *a, int j, int len) {
    const size_t first = size_t(j), end = first + size_t(len);
    if (upward(j / 2)) {
      if (first < up_begin || end > up_end) {
        up_begin = first;
        up_end = std::min(first + kReadBlock, size_t(nfft));
        f.read_at(up, (up_end - up_begin) * kD, byte_offset(up_begin + 1));
      }
      multiply_spectrum(a + j, up + (first - up_begin), j == 0, len);
    } else {
      if (first < down_begin || end > down_end) {
        down_end = end;
        down_begin = end > kReadBlock ? end - kReadBlock : 0;
        f.read_at(down, (down_end - down_begin) * kD, byte_offset(down_begin + 1));
      }
      multiply_spectrum(a + j, down + (first - down_begin), j == 0, len);
    }
  }
};

// Reads the first nbytes of the file through a stretch on the stack and copies it on to out;
// look(stretch, off, r) sees each stretch of r bytes from byte off while it is in cache. The
// system's copy into memory that was not touched lately runs at a fraction of the speed of its
// copy into a block that stays in cache, and the copy on from there costs less than the
// difference. With several threads a long image is read in parts, each on its thread with its
// own stretch and its own copy of look, merged into look afterwards (look.merge) in part
// order; a read that fails in a part is kept, and the failure of the first such part is thrown
// on the caller's thread, which is the failure a read in file order meets first.
template <class Look>
void read_image(size_t nbytes, const char *f_name, void *out, Look &look) {
  constexpr int64_t kMinStretches = 32;  // 1 MiB a part at least
  char *q = static_cast<char *>(out);
  swap_fd f(f_name, O_RDONLY);
  const int64_t stretches = int64_t((nbytes + kImageBlock - 1) / kImageBlock);
  const int parts = int(std::max<int64_t>(
      1, std::min<int64_t>(par::threads(), stretches / kMinStretches)));
  std::vector<Look> looks(size_t(parts), look);
  std::vector<std::exception_ptr> failed(static_cast<size_t>(parts));
  par::for_each_part(stretches, parts, [&](int t, int64_t sb, int64_t se) {
    alignas(kD) int16_t b[kImageBlock / sizeof(int16_t)];
    try {
      for (int64_t s = sb; s < se; s++) {
        const size_t off = size_t(s) * kImageBlock, r = std::min(kImageBlock, nbytes - off);
        f.read_at(b, r, off_t(off));
        looks[size_t(t)](static_cast<const int16_t *>(b), off, r);
        std::memcpy(q + off, b, r);
      }
    } catch (...) {
      failed[size_t(t)] = std::current_exception();
    }
  });
  for (const std::exception_ptr &e : failed) {
    if (e) std::rethrow_exception(e);
  }
  for (const Look &l : looks) look.merge(l);
  f.close();
}

// What a read with nothing to look at sees.
struct no_look {
  void operator()(const int16_t *, size_t, size_t) {}
  void merge(const no_look &) {}
};

// The digits of a number image, stretch by stretch: bad gathers the digits outside [0, radix)
// (as unsigned a negative digit is 32768 or more, and radix <= 32768), any the bits of all
// digits. Without a branch per digit the loop runs in vector registers.
struct digit_scan {
  uint16_t radix;
  uint16_t bad = 0, any = 0;

  void operator()(const int16_t *stretch, size_t off, size_t r) {
    const size_t first = off == 0 ? kMpHeadDigits<int16_t> : 0;  // stretch 0 starts with the header
    const size_t end = r / sizeof(int16_t);
    uint16_t b = 0, a = 0;
    for (size_t i = first; i < end; i++) {
      const uint16_t d = uint16_t(stretch[i]);
      b |= uint16_t(d >= radix);
      a |= d;
    }
    bad |= b;
    any |= a;
  }
  void merge(const digit_scan &o) {
    bad |= o.bad;
    any |= o.any;
  }
};

}  // namespace

namespace detail {

// Opens this run's file of that name with the access mode. The name is looked at before the
// open and the descriptor after it: both must be the registered regular file. With may_be_gone,
// a name that does not exist returns -1 instead of throwing.
int open_own(const char *name, int access, bool may_be_gone) {
  struct stat st;
  errno = 0;
  if (::lstat(name, &st) != 0) {
    if (errno == ENOENT && may_be_gone) return -1;
    throw swap_error(name, last_errno());
  }
  const swap_entry *e = find(name);
  if (e == nullptr || !is_entry_file(st, *e)) throw swap_error(name, kNotOurs);
  const int fd = open_name(name, access | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT && may_be_gone) return -1;
    if (errno == ELOOP) throw swap_error(name, kNotOurs);  // a link took the name meanwhile
    throw swap_error(name, last_errno());
  }
  errno = 0;
  const bool stat_ok = ::fstat(fd, &st) == 0;
  const int err = last_errno();
  const bool ours = stat_ok && is_entry_file(st, *e);
  if (!ours) {
    ::close(fd);
    if (!stat_ok) throw swap_error(name, err);
    throw swap_error(name, kNotOurs);
  }
  return fd;
}

}  // namespace detail

void f_swap_in(size_t nbytes, const char *f_name, void *out) {
  no_look none;
  read_image(nbytes, f_name, out, none);
}

void f_swap_in_number(size_t nbytes, int radix, const char *f_name, int16_t *out) {
  assert(nbytes >= mp_bytes<int16_t>(0) && nbytes % sizeof(int16_t) == 0);
  assert(radix >= 2 && radix <= 32768);
  digit_scan scan{uint16_t(radix)};
  read_image(nbytes, f_name, out, scan);
  const size_t k = (nbytes - mp_bytes<int16_t>(0)) / sizeof(int16_t);
  const int32_t sign = mp_sign(out);
  bool valid = (sign == -1 || sign == 0 || sign == 1) && scan.bad == 0;
  if (sign != 0 && k >= 1) valid = valid && mp_digits(out)[0] != 0;
  if (sign == 0) valid = valid && mp_exponent(out) == 0 && scan.any == 0;
  if (!valid) throw swap_error(f_name, "not a valid number");
}

void f_swap_out(size_t nbytes, const char *f_name, const void *in) {
  int fd = find(f_name) != nullptr ? open_own(f_name, O_WRONLY, true) : -1;
  const bool fresh = fd < 0;
  if (fresh) fd = create_own(f_name);  // a new name, or this run's file is gone
  swap_fd f(f_name, swap_fd::adopt{fd});
  f.cut_to(nbytes);
  if (fresh) f.reserve(nbytes);
  f.write_at(in, nbytes, 0);
  f.close();
}


// Each stretch is read, overwritten at the same offset with the memory operand's stretch and
// only then multiplied in memory, so the file ends as the memory array was on entry. With
// several threads the stretches of the pairs are shared among them, each with a stretch of its
// own: the system takes their writes one at a time, but the reads and products of the others go
// on meanwhile. A part that fails keeps its failure, the others stop at their next stretch, and
// the caller's thread throws it.
void f_swap_cmul_xchg(int nfft, const char *f_name, double *tmpfft) {
  double *a = tmpfft;
  const size_t sign = size_t(nfft) + 1;
  swap_fd f(f_name, O_RDWR);
  auto exchange = [&](double *b, size_t j, size_t r) {
    f.read_at(b, r * kD, byte_offset(j));
    f.write_at(a + j, r * kD, byte_offset(j));
    multiply_stretch(a, b, j, r, sign);
  };
  double ends[3];
  exchange(ends, 0, 3);
  std::mutex failing;
  std::exception_ptr failed;
  std::atomic<bool> stop{false};
  constexpr int64_t kMinPart = 8 * int64_t(kXchgBlock);
  par::for_parts(int64_t(nfft) - 2, int64_t(kXchgBlock), kMinPart, [&](int64_t lo, int64_t hi) {
    double own[kXchgBlock];
    try {
      for (int64_t j = lo; j < hi && !stop.load(std::memory_order_relaxed); j += int64_t(kXchgBlock))
        exchange(own, size_t(3 + j), size_t(std::min(hi - j, int64_t(kXchgBlock))));
    } catch (...) {
      const std::lock_guard<std::mutex> hold(failing);
      if (!failed) failed = std::current_exception();
      stop.store(true);
    }
  });
  if (failed) std::rethrow_exception(failed);
  exchange(ends, sign, 1);
  f.close();
}


void f_swap_convolve(int nfft, const char *f_name, double *tmpfft) {
  swap_fd f(f_name, O_RDONLY);
  double end[1];
  f.read_at(end, kD, 0);
  tmpfft[0] += end[0];
  f.read_at(end, kD, byte_offset(size_t(nfft) + 1));
  tmpfft[nfft + 1] *= end[0];
  const int parts = fft::tablefree::rftconv_parts(nfft);
  std::vector<std::unique_ptr<FileSpectrum>> spectra;
  std::vector<void *> ctx;
  for (int p = 0; p < parts; p++) {
    spectra.push_back(std::make_unique<FileSpectrum>(f, nfft));
    ctx.push_back(spectra.back().get());
  }
  fft::tablefree::rftconv_lower_rev_parts(nfft, tmpfft + 1, FileSpectrum::op, ctx.data());
  for (const auto &s : spectra) {
    if (s->failed) std::rethrow_exception(s->failed);
  }
  f.close();
}

void f_swap_remove(const char *f_name) noexcept {
  swap_entry *e = find(f_name);
  if (e == nullptr) return;
  unlink_if_in_place(*e);
  forget(*e);
}

// An entry that a signal handler finds live was complete when live was set; one that the
// interrupted code was filling is not live yet, and its file stays.
void f_swap_remove_all() noexcept {
  const int saved = errno;
  for (swap_entry &e : g_files) {
    if (!e.live) continue;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    unlink_if_in_place(e);
    forget(e);
  }
  errno = saved;
}

// unlink never follows a link and never opens what it removes. Linux refuses a directory with
// EISDIR, POSIX with EPERM.
void f_swap_clear(const char *f_name) {
  check_name(f_name);
  if (swap_entry *e = find(f_name)) forget(*e);
  errno = 0;
  if (::unlink(f_name) == 0 || errno == ENOENT) return;
  int err = last_errno();
  struct stat st;
  if (err == EPERM && ::lstat(f_name, &st) == 0 && S_ISDIR(st.st_mode)) err = EISDIR;
  throw swap_error(f_name, err);
}

}  // namespace mpswap
