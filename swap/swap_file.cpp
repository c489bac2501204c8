// swap/swap_file.cpp: block transfers between memory and swap files, the pointwise products
// that stream a transform array from a file against the one in memory, and the registry of the
// files this run created.
//
// The files are used through plain descriptors with positioned reads and writes: a whole image
// is written in pieces straight from the memory it belongs to, from its end down, and read back
// block by block from its start, the products read the file block by block, and the exchange
// pass writes each stretch back at the offset it was read from, from the end down. Nothing waits in a buffer once a call returns: it has handed every
// byte to the system. Every block is checked against the checksum taken when it was written
// as soon as it is read, before anything is formed from it.
//
// A file is created with O_EXCL and known afterwards by its device and inode, and by the
// directory its name was placed in: every call on a name is made relative to that directory's
// descriptor (openat, fstatat, unlinkat). A later open looks at the name first, without
// following it (a link, FIFO or device is refused without being opened), then opens with
// O_NOFOLLOW | O_NONBLOCK and checks the descriptor (fstat), so that a name changed between the
// two is refused as well.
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
#include <memory>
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


const char kNotOurs[] = "not the file this run created";

// Blocks per read of a whole image, on the stack of each thread (tuning/tuning.h).
constexpr size_t kImageStretch = tuning::kSwapImageStretch;


// The registry of the files this process created. Each entry holds a descriptor of its file
// (pin): while the inode is in use the file system cannot give its number to another file, so
// device and inode name the run's file and no other (ext4 hands a freed inode number to the
// next file created at once). f_swap_remove_all reads the registry from a signal handler that
// may interrupt any other use, so an entry is only read while live is set: its name, identity
// and pin are written before live is set, and live is cleared before they change. The handler
// never looks at the image, whose checksums are allocated, grown and freed only by f_swap_out
// (an entry keeps them when it is forgotten, for the next file it takes).
struct swap_entry {
  char name[kSwapNameMax + 1];
  int dir;  // the directory the name lies in (AT_FDCWD: the working directory)
  dev_t dev;
  ino_t ino;
  int pin;
  volatile sig_atomic_t live;
  swap_image image;
};
swap_entry g_files[kSwapFilesMax];

// The directories names are placed in (f_swap_place); a name not here lies in the working
// directory.
struct swap_place {
  char name[kSwapNameMax + 1];
  int dir;
};
swap_place g_places[kSwapFilesMax];
size_t g_place_count = 0;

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

// The directory a new file of that name is made in.
int placed_dir(const char *name) {
  for (size_t i = 0; i < g_place_count; i++)
    if (std::strcmp(g_places[i].name, name) == 0) return g_places[i].dir;
  return AT_FDCWD;
}

// lstat of a name inside a directory.
int look_at(int dir, const char *name, struct stat *st) {
  return ::fstatat(dir, name, st, AT_SYMLINK_NOFOLLOW);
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

void enroll(swap_entry &e, const char *name, int dir, const struct stat &st, int pin) {
  forget(e);
  std::memcpy(e.name, name, std::strlen(name) + 1);  // check_name bounded the length
  e.dir = dir;
  e.dev = st.st_dev;
  e.ino = st.st_ino;
  e.pin = pin;
  e.image.bytes = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  e.live = 1;
}

// Unlinks the entry's name if it still stands for the entry's file. Only fstatat and unlinkat,
// so that a signal handler may call it.
void unlink_if_in_place(const swap_entry &e) {
  struct stat st;
  if (look_at(e.dir, e.name, &st) == 0 && is_entry_file(st, e)) ::unlinkat(e.dir, e.name, 0);
}

int open_name(int dir, const char *name, int flags, mode_t mode = 0) {
  errno = 0;
  return sysio::open_at_retrying(dir, name, flags, mode);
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
// open for writing and sets *image to its (empty) image. If no pin can be had the file is
// registered without one (so that the caller's cleanup removes it) and the call throws.
int create_own(const char *name, swap_image **image) {
  check_name(name);
  swap_entry *e = find(name);  // an entry whose file is gone is taken over
  if (e == nullptr) e = free_entry();
  if (e == nullptr) throw swap_error(name, "too many swap files");
  forget(*e);
  const int dir = placed_dir(name);
  const SignalsHeld held;
  const int fd = open_name(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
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
  enroll(*e, name, dir, st, pin);
  *image = &e->image;
  if (pin < 0) {
    ::close(fd);
    throw swap_error(name, err);
  }
  return fd;
}




// The file's spectrum for the one-pass product of a spectrum in bit-reversed order, read in
// whole blocks that follow the calls: in every block of positions 2^b .. 2^(b+1) - 1 the lower
// half comes upward and the upper half downward (fft/fft_rev_pairs.h), so one stream reads on
// upward and the other downward, each kSlotBlocks blocks at a time into its slot. A stretch
// across two blocks is multiplied block by block in the stream's direction, so that a stream
// does not come back to a block it has left. Spectrum element e is file element e + 1: file
// block k >= 1 holds spectrum elements 2 + 4096 (k - 1) .. 1 + 4096 k, whole pairs, and block 0
// the two real terms. Each part of a shared product has its own. A read that fails (or finds a
// block changed) throws out of the transform; the thread pool carries it to the caller.
struct FileSpectrum {
  FileSpectrum(swap_fd &f, int nfft) : f(f), points(size_t(nfft) / 2) {}

  static constexpr size_t kSlotBlocks = tuning::kSwapSlotBlocks;  // blocks a read
  static constexpr size_t kAheadBlocks = tuning::kSwapReadAheadBlocks;
  static constexpr size_t kNone = ~size_t(0);
  struct Slot {
    size_t first = kNone, count = 0;  // the blocks it holds
    alignas(64) double d[kSlotBlocks * kReadBlock];  // whole cache lines
    const double *at(size_t k) const {  // null unless it holds block k (k < first wraps)
      return k - first < count ? d + (block_begin(k) - block_begin(first)) / kD : nullptr;
    }
  };

  swap_fd &f;
  size_t points;  // of the complex transform, nfft/2
  Slot up, down;

  static void op(void *ctx, double *a, int j, int len) {
    static_cast<FileSpectrum *>(ctx)->multiply(a, j, len);
  }

  // File block k, from the stream's slot or the other's (the two streams of a block of
  // positions meet in the block that holds its middle), else read and checked into the stream's
  // slot with the blocks the stream takes next, as far as block bound, where its half ends.
  const double *block(Slot &s, size_t k, size_t bound) {
    if (const double *d = s.at(k)) return d;
    const bool upward = &s == &up;
    if (const double *d = (upward ? down : up).at(k)) return d;
    s.count = 0;
    size_t first = k, end = k + 1;
    if (upward) {
      end = std::min(std::max(bound, k), k + kSlotBlocks - 1) + 1;
    } else {
      first = std::max(std::min(bound, k), k + 1 > kSlotBlocks ? k + 1 - kSlotBlocks : 0);
    }
    const size_t off = block_begin(first);
    f.read_checked(s.d, off, f.image().block_end(end - 1) - off);
    s.first = first;
    s.count = end - first;
    // The system reads ahead of an upward stream by itself, not of a downward one: the blocks
    // it takes next, down to its bound, are asked for while this stretch is multiplied.
    if (!upward && first > bound)
      f.read_ahead(std::max(bound, first > kAheadBlocks ? first - kAheadBlocks : 0), first);
    return s.at(k);
  }

  // The stretch j, len lies in the lower half of its block of positions 2^b .. 2^(b+1) - 1 (or is
  // point 0 or 1), which the upward stream takes as far as the middle, or in the upper half,
  // which the downward stream takes down to the middle. At 3 2^k and 5 2^k points that holds
  // in the first of the R blocks of M = 2^k points; the others come in pairs, block q upward
  // and block R - q downward (fft/fft_tablefree.h), each stream to the end of its block.
  void multiply(double *a, int j, int len) {
    const size_t p = size_t(j) / 2;
    const size_t r = points / (points & (0 - points)), m = points / r;
    bool upward;
    size_t bound;
    if (r > 1 && p >= m) {
      const size_t q = p / m;
      upward = 2 * q < r;
      bound = upward ? block_of(kD * 2 * (q + 1) * m) : block_of(kD * (2 * q * m + 1));
    } else {
      size_t top = 1;
      while ((top << 1) <= p) top <<= 1;
      upward = p < 2 || (p & (top >> 1)) == 0;
      const size_t middle = 2 * (top + (top >> 1));  // the upper half's first element
      bound = p < 2 ? 0 : upward ? block_of(kD * middle) : block_of(kD * (middle + 1));
    }
    Slot &s = upward ? up : down;
    // The pieces of the stretch in each block, in the stream's direction.
    const size_t begin = size_t(j), end = begin + size_t(len);
    const size_t kb = block_of(kD * (begin + 1)), ke = block_of(kD * end);
    for (size_t i = 0; i <= ke - kb; i++) {
      const size_t k = upward ? kb + i : ke - i;
      const size_t first = k == 0 ? begin : std::max(begin, block_begin(k) / kD - 1);
      const size_t stop = std::min(end, block_begin(k + 1) / kD - 1);
      const double *b = block(s, k, bound) + (first + 1 - block_begin(k) / kD);
      multiply_spectrum(a + first, b, first == 0, int(stop - first));
    }
  }
};

// Reads the first nbytes of the file in stretches of kImageStretch blocks through a buffer on the
// stack, checks each block and copies what the read asks for on to out; look(stretch, off, r)
// sees the r bytes from byte off of each stretch while it is in cache. (A read that ends inside
// a block reads and checks the whole block.) The system's copy into memory that was not touched
// lately runs at a fraction of the speed of its copy into a block that stays in cache, and the
// copy on from there costs less than the difference; stretches of several blocks spare calls,
// whose cost is about that of the checksums of a block. With several threads a long image is
// read in parts, each on its thread with its own stretch and its own copy of look, merged into
// look afterwards (look.merge) in part order. A part that fails throws; the thread pool carries
// the failure of the lowest-numbered such part to the caller, which is the failure a read in
// file order meets first.
template <class Look>
void read_image(size_t nbytes, const char *f_name, void *out, Look &look) {
  constexpr int64_t kMinStretches = tuning::kSwapReadPartMin / int64_t(kImageStretch * kBlockBytes);
  char *q = static_cast<char *>(out);
  swap_fd f(f_name, O_RDONLY);
  f.check_length(nbytes);
  const int64_t stretches = int64_t((block_count(nbytes) + kImageStretch - 1) / kImageStretch);
  const int parts = int(std::max<int64_t>(
      1, std::min<int64_t>(par::threads(), stretches / kMinStretches)));
  std::vector<Look> looks(size_t(parts), look);
  par::for_each_part(stretches, parts, [&](int t, int64_t sb, int64_t se) {
    alignas(64) int16_t b[kImageStretch * kBlockBytes / sizeof(int16_t)];
    for (int64_t s = sb; s < se; s++) {
      const size_t first = size_t(s) * kImageStretch, off = block_begin(first);
      const size_t r = std::min(nbytes, block_begin(first + kImageStretch)) - off;
      f.read_checked(b, off, r);
      looks[size_t(t)](static_cast<const int16_t *>(b), off, r);
      std::memcpy(q + off, b, r);
    }
  });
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
int open_own(const char *name, int access, bool may_be_gone, swap_image **image) {
  struct stat st;
  swap_entry *e = find(name);
  errno = 0;
  if (look_at(e != nullptr ? e->dir : placed_dir(name), name, &st) != 0) {
    if (errno == ENOENT && may_be_gone) return -1;
    throw swap_error(name, last_errno());
  }
  if (e == nullptr || !is_entry_file(st, *e)) throw swap_error(name, kNotOurs);
  const int fd = open_name(e->dir, name, access | O_NOFOLLOW | O_NONBLOCK);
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
  *image = &e->image;
  return fd;
}

std::string changed_reason(size_t block) {
  return "changed since this run wrote it (the block at byte " + std::to_string(block_begin(block)) +
         " does not match its checksum)";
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

// The image is forgotten first and known again only once it is whole on the file, so that a
// write that fails leaves no checksums that a later read could take for the file's. Each piece
// of kWritePiece is written right after the checksums of the blocks that end in it, the last
// piece first: every read of an image goes upward, and when the page cache cannot hold the
// whole image it still holds the pages written last, which such a read then meets first (read
// in the order of the write, each page the system fetches again pushes out the next one the
// read needs, and nearly all of the image comes from the disk). With several
// threads two of them take turns, piece by piece, on an image of four pieces or more: while one
// writes, the other takes the checksums of its next piece. The system takes one write to a file
// at a time, so more writers would only wait for it, spinning: with eight they doubled the
// system time of a run and gained nothing. A writer that fails throws and the other stops at its
// next piece; the thread pool carries the failure to the caller.
void f_swap_out(size_t nbytes, const char *f_name, const void *in) {
  constexpr int kWriters = tuning::kSwapWriters;
  swap_image *image = nullptr;
  int fd = find(f_name) != nullptr ? open_own(f_name, O_WRONLY, true, &image) : -1;
  const bool fresh = fd < 0;
  if (fresh) fd = create_own(f_name, &image);  // a new name, or this run's file is gone
  swap_fd f(f_name, swap_fd::adopt{fd, image});
  image->bytes = 0;
  const size_t blocks = block_count(nbytes);
  if (blocks > image->room) {
    uint64_t *sums = new (std::nothrow) uint64_t[blocks];
    if (sums == nullptr) throw swap_error(f_name, ENOMEM);
    delete[] image->sums;
    image->sums = sums;
    image->room = blocks;
  }
  // The old image goes first, whatever its length: its pages leave the page cache unwritten,
  // and the new one takes their room instead of pushing out pages a later read still needs.
  if (!fresh) f.cut_to(0);
  f.reserve(nbytes);
  const char *q = static_cast<const char *>(in);
  uint64_t *sums = image->sums;
  std::atomic<bool> stop{false};
  const size_t pieces = (nbytes + kWritePiece - 1) / kWritePiece;
  par::run_parts(nbytes >= 4 * kWritePiece ? kWriters : 1, [&](int t, int writers) {
    try {
      for (size_t i = size_t(t); i < pieces && !stop.load(std::memory_order_relaxed);
           i += size_t(writers)) {
        const size_t off = (pieces - 1 - i) * kWritePiece;
        const size_t end = std::min(nbytes, off + kWritePiece);
        for (size_t k = block_of(off); k < blocks && std::min(block_begin(k + 1), nbytes) <= end; k++) {
          const size_t b = block_begin(k);
          sums[k] = checksum(0, q + b, std::min(block_begin(k + 1), nbytes) - b);
        }
        f.write_at(q + off, end - off, off_t(off));
      }
    } catch (...) {
      stop = true;
      throw;
    }
  });
  f.close();
  image->bytes = nbytes;
}

// Each stretch (whole blocks) is read and checked, overwritten at the same offset with the
// memory operand's stretch, whose checksums are taken just before, and only then multiplied in
// memory, so the file ends as the memory array was on entry. The stretches go downward, from
// the end of the file: the products read the new image upward, as every read of an image goes,
// and meet first the pages of it that the page cache still holds (f_swap_out). Bytes of a
// longer image past the transform stay, and enter the checksum of the last block after the new
// ones. With several threads the stretches of the pairs are shared among them, each with a
// stretch of its own: the system takes their writes one at a time, but the reads and products
// of the others go on meanwhile. A part that fails throws, and the others stop at their next stretch; the thread
// pool carries the failure to the caller, and the file's image is forgotten then, as after a
// failed write.
void f_swap_cmul_xchg(int nfft, const char *f_name, double *tmpfft) {
  double *a = tmpfft;
  const size_t sign = size_t(nfft) + 1, elements = size_t(nfft) + 2;
  swap_fd f(f_name, O_RDWR);
  f.check_length(kD * elements);
  swap_image &image = f.image();
  auto exchange = [&](double *b, size_t j, size_t r) {
    const size_t off = kD * j, used = kD * r;
    const size_t got = f.read_checked(b, off, used);
    const char *mem = reinterpret_cast<const char *>(a + j), *tail = reinterpret_cast<const char *>(b);
    uint64_t sums[kXchgBlock / kReadBlock];
    const size_t first = block_of(off);
    for (size_t k = first; block_begin(k) < off + got; k++) {
      const size_t bb = block_begin(k) - off, be = image.block_end(k) - off;
      uint64_t c = checksum(0, mem + bb, std::min(be, used) - bb);
      if (be > used) c = checksum(c, tail + used, be - used);
      sums[k - first] = c;
    }
    f.write_at(a + j, used, off_t(off));
    for (size_t k = first; block_begin(k) < off + got; k++) image.sums[k] = sums[k - first];
    multiply_stretch(a, b, j, r, sign);
  };
  try {
    double head[kHeadBytes / kD];
    exchange(head, 0, 3);
    std::atomic<bool> stop{false};
    const int64_t pairs = int64_t(elements) - 3, xb = int64_t(kXchgBlock);
    const int64_t stretches = (pairs + xb - 1) / xb;
    par::for_parts(stretches, 1, 8, [&](int64_t lo, int64_t hi) {
      alignas(64) double own[kXchgBlock];
      try {
        for (int64_t s = stretches - 1 - lo;
             s >= stretches - hi && !stop.load(std::memory_order_relaxed); s--)
          exchange(own, size_t(3 + s * xb), size_t(std::min(pairs - s * xb, xb)));
      } catch (...) {
        stop = true;
        throw;
      }
    });
    f.close();
  } catch (...) {
    image.bytes = 0;
    throw;
  }
}


void f_swap_convolve(int nfft, const char *f_name, double *tmpfft) {
  swap_fd f(f_name, O_RDONLY);
  f.check_length(kD * (size_t(nfft) + 2));
  const int parts = fft::tablefree::rftconv_parts(nfft);
  std::vector<std::unique_ptr<FileSpectrum>> spectra;
  std::vector<void *> ctx;
  for (int p = 0; p < parts; p++) {
    spectra.push_back(std::make_unique<FileSpectrum>(f, nfft));
    ctx.push_back(spectra.back().get());
  }
  // The exponent and the sign slot first, through part 0's streams.
  FileSpectrum &s = *spectra[0];
  tmpfft[0] += s.block(s.up, 0, 0)[0];
  const size_t sign = size_t(nfft) + 1, k = block_of(kD * sign);
  tmpfft[sign] *= s.block(s.down, k, k)[sign - block_begin(k) / kD];
  fft::tablefree::rftconv_lower_rev_parts(nfft, tmpfft + 1, FileSpectrum::op, ctx.data());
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
  const int dir = placed_dir(f_name);
  errno = 0;
  if (::unlinkat(dir, f_name, 0) == 0 || errno == ENOENT) return;
  int err = last_errno();
  struct stat st;
  if (err == EPERM && look_at(dir, f_name, &st) == 0 && S_ISDIR(st.st_mode)) err = EISDIR;
  throw swap_error(f_name, err);
}

void f_swap_place(const char *f_name, int dir_fd) {
  check_name(f_name);
  size_t i = 0;
  while (i < g_place_count && std::strcmp(g_places[i].name, f_name) != 0) i++;
  if (i == kSwapFilesMax) throw swap_error(f_name, "too many swap files");
  std::memcpy(g_places[i].name, f_name, std::strlen(f_name) + 1);
  g_places[i].dir = dir_fd;
  if (i == g_place_count) g_place_count++;
}

}  // namespace mpswap
