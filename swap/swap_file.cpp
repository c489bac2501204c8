// swap/swap_file.cpp: block transfers between memory and swap files, and the pointwise
// products that stream a transform array from a file against the one in memory.
//
// The files are used through plain descriptors with positioned reads and writes: a whole image
// is written in one call from the memory it belongs to and read back stretch by stretch, the
// products read the file stretch by stretch, and the exchange pass writes each stretch back at
// the offset it was read from. Nothing waits in a buffer once a call returns: it has handed
// every byte to the system.
#include "swap/swap_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fft/fft_tablefree.h"

namespace mpswap {

swap_error::swap_error(const std::string &file, int err)
    : std::runtime_error(file + ": " + std::strerror(err)), file(file), err(err) {}

swap_error::swap_error(const std::string &file, const char *reason)
    : std::runtime_error(file + ": " + reason), file(file), err(0) {}

namespace {

// Doubles per stretch of the streamed products (on the stack). The exchange pass reads and
// writes 16384 at a time: a write costs so much per call that stretches of 1024 took four
// times as long as the whole image written and read once. The passes that only read move 4096.
constexpr size_t kXchgBlock = 16384;
constexpr size_t kReadBlock = 4096;
constexpr size_t kD = sizeof(double);

int last_errno() { return errno != 0 ? errno : EIO; }

// One open swap file. Every call on the descriptor is checked and a failure throws swap_error;
// the destructor closes a descriptor that is still open, so a throw leaks none.
class swap_fd {
 public:
  swap_fd(const char *name, int flags) : name_(name) {
    do {
      errno = 0;
      fd_ = ::open(name, flags | O_CLOEXEC, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) throw swap_error(name_, last_errno());
  }
  ~swap_fd() {
    if (fd_ >= 0) ::close(fd_);  // only reached on the way out of a throw
  }
  swap_fd(const swap_fd &) = delete;
  swap_fd &operator=(const swap_fd &) = delete;

  // Reads nbytes at byte offset off; the end of the file before nbytes is a short file.
  void read_at(void *p, size_t nbytes, off_t off) {
    char *q = static_cast<char *>(p);
    while (nbytes > 0) {
      errno = 0;
      ssize_t got = ::pread(fd_, q, nbytes, off);
      if (got < 0) {
        if (errno == EINTR) continue;
        throw swap_error(name_, last_errno());
      }
      if (got == 0) throw swap_error(name_, "file shorter than expected");
      q += got;
      nbytes -= size_t(got);
      off += got;
    }
  }
  // Writes nbytes at byte offset off. A partial write (a file-size limit, a full disk) is
  // continued, so that the call that cannot write anything reports why.
  void write_at(const void *p, size_t nbytes, off_t off) {
    const char *q = static_cast<const char *>(p);
    while (nbytes > 0) {
      errno = 0;
      ssize_t put = ::pwrite(fd_, q, nbytes, off);
      if (put < 0) {
        if (errno == EINTR) continue;
        throw swap_error(name_, last_errno());
      }
      if (put == 0) throw swap_error(name_, EIO);
      q += put;
      nbytes -= size_t(put);
      off += put;
    }
  }
  // Cuts a longer regular file to nbytes, so that after a rewrite the file is exactly what was
  // written. A file of the right size keeps its blocks (they are overwritten in place); devices
  // have no size to cut.
  void cut_to(size_t nbytes) {
    struct stat st;
    errno = 0;
    if (::fstat(fd_, &st) != 0) throw swap_error(name_, last_errno());
    if (!S_ISREG(st.st_mode) || st.st_size <= off_t(nbytes)) return;
    errno = 0;
    if (::ftruncate(fd_, off_t(nbytes)) != 0) throw swap_error(name_, last_errno());
  }
  // The close of a written file is where some file systems report a full disk: checked like a
  // write.
  void close() {
    int fd = fd_;
    fd_ = -1;
    errno = 0;
    if (::close(fd) != 0) throw swap_error(name_, last_errno());
  }

 private:
  const char *name_;
  int fd_ = -1;
};

off_t byte_offset(size_t element) { return off_t(element * kD); }

// a[m], a[m+1] times b[m], b[m+1] as complex numbers, for the r/2 pairs of a stretch.
void cmul_pairs(double *a, const double *b, size_t r) {
  for (size_t m = 0; m < r; m += 2) {
    double xr = a[m] * b[m] - a[m + 1] * b[m + 1];
    double xi = a[m] * b[m + 1] + a[m + 1] * b[m];
    a[m] = xr;
    a[m + 1] = xi;
  }
}

// The stretches of a transform array in which the products stream a file: elements 0..2, the
// complex pairs 3..nfft in stretches of at most kBlock doubles (kBlock is even, so a stretch
// holds whole pairs: full blocks while more than kBlock remain, then one remainder, none for
// nfft = 2), and the sign slot nfft+1. f(j, r) is called for each with its first element j and
// its length r, in file order.
template <size_t kBlock, class F>
void for_each_stretch(int nfft, F f) {
  f(size_t(0), size_t(3));
  const size_t end = size_t(nfft) + 1;
  for (size_t j = 3; j < end;) {
    const size_t r = std::min(kBlock, end - j);
    f(j, r);
    j += r;
  }
  f(end, size_t(1));
}

// The pointwise product of the stretch j, r of the memory array a with the file's stretch b:
// exponents add, the real terms and the sign slot multiply, the pairs multiply as complex numbers.
void multiply_stretch(double *a, const double *b, size_t j, size_t r, size_t sign) {
  if (j == 0) {
    a[0] += b[0];
    a[1] *= b[1];
    a[2] *= b[2];
  } else if (j == sign) {
    a[j] *= b[0];
  } else {
    cmul_pairs(a + j, b, r);
  }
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

// The file's spectrum for the one-pass product, held in two stretches that follow the calls:
// the lower one downward from the middle, the upper one upward. Spectrum element e is file
// element e + 1.
struct FileSpectrum {
  FileSpectrum(swap_fd &f, int nfft) : f(f), half(nfft / 2), nfft(nfft) {}

  swap_fd &f;
  int half, nfft;
  size_t lo_begin = 0, lo_end = 0, hi_begin = 0, hi_end = 0;  // the elements each one holds
  double lo[kReadBlock], hi[kReadBlock];

  static void op(void *ctx, double *a, int j, int len) {
    FileSpectrum &s = *static_cast<FileSpectrum *>(ctx);
    const size_t first = size_t(j), end = first + size_t(len);
    if (j < s.half) {
      if (first < s.lo_begin || end > s.lo_end) {
        s.lo_end = end;
        s.lo_begin = end > kReadBlock ? end - kReadBlock : 0;
        s.f.read_at(s.lo, (s.lo_end - s.lo_begin) * kD, byte_offset(s.lo_begin + 1));
      }
      multiply_spectrum(a + j, s.lo + (first - s.lo_begin), j == 0, len);
    } else {
      if (first < s.hi_begin || end > s.hi_end) {
        s.hi_begin = first;
        s.hi_end = std::min(first + kReadBlock, size_t(s.nfft));
        s.f.read_at(s.hi, (s.hi_end - s.hi_begin) * kD, byte_offset(s.hi_begin + 1));
      }
      multiply_spectrum(a + j, s.hi + (first - s.hi_begin), j == 0, len);
    }
  }
};

}  // namespace

// The image comes through a stretch on the stack: the system's copy into memory that was not
// touched lately runs at a fraction of the speed of its copy into a block that stays in cache,
// and the copy on from there costs less than the difference.
void f_swap_in(size_t nbytes, const char *f_name, void *out) {
  double b[kReadBlock];
  char *q = static_cast<char *>(out);
  swap_fd f(f_name, O_RDONLY);
  for (size_t off = 0; off < nbytes; off += sizeof b) {
    const size_t r = std::min(sizeof b, nbytes - off);
    f.read_at(b, r, off_t(off));
    std::memcpy(q + off, b, r);
  }
  f.close();
}

void f_swap_out(size_t nbytes, const char *f_name, const void *in) {
  swap_fd f(f_name, O_WRONLY | O_CREAT);
  f.cut_to(nbytes);
  f.write_at(in, nbytes, 0);
  f.close();
}

void f_swap_cmul(int nfft, const char *f_name, double *tmpfft) {
  double *a = tmpfft;
  double b[kReadBlock];
  const size_t sign = size_t(nfft) + 1;
  swap_fd f(f_name, O_RDONLY);
  for_each_stretch<kReadBlock>(nfft, [&](size_t j, size_t r) {
    f.read_at(b, r * kD, byte_offset(j));
    multiply_stretch(a, b, j, r, sign);
  });
  f.close();
}

// Each stretch is read, overwritten at the same offset with the memory operand's stretch and
// only then multiplied in memory, so the file ends as the memory array was on entry.
void f_swap_cmul_xchg(int nfft, const char *f_name, double *tmpfft) {
  double *a = tmpfft;
  double b[kXchgBlock];
  const size_t sign = size_t(nfft) + 1;
  swap_fd f(f_name, O_RDWR);
  for_each_stretch<kXchgBlock>(nfft, [&](size_t j, size_t r) {
    f.read_at(b, r * kD, byte_offset(j));
    f.write_at(a + j, r * kD, byte_offset(j));
    multiply_stretch(a, b, j, r, sign);
  });
  f.close();
}

void f_swap_cmuladd(int nfft, double *tmpfft, const char *f_name1, const char *f_name2) {
  double *a = tmpfft;
  double b[kReadBlock], c[kReadBlock];
  const size_t sign = size_t(nfft) + 1;
  swap_fd f1(f_name1, O_RDONLY);
  swap_fd f2(f_name2, O_RDONLY);
  for_each_stretch<kReadBlock>(nfft, [&](size_t j, size_t r) {
    f1.read_at(b, r * kD, byte_offset(j));
    f2.read_at(c, r * kD, byte_offset(j));
    if (j == 0) {
      a[0] = c[0];
      a[1] = a[1] * b[1] + c[1];
      a[2] = a[2] * b[2] + c[2];
    } else if (j == sign) {
      a[j] = a[j] * b[0] + c[0];
    } else {
      cmul_pairs(a + j, b, r);
      for (size_t m = 0; m < r; m++) a[j + m] += c[m];
    }
  });
  f1.close();
  f2.close();
}

void f_swap_convolve(int nfft, const char *f_name, double *tmpfft) {
  swap_fd f(f_name, O_RDONLY);
  double end[1];
  f.read_at(end, kD, 0);
  tmpfft[0] += end[0];
  f.read_at(end, kD, byte_offset(size_t(nfft) + 1));
  tmpfft[nfft + 1] *= end[0];
  FileSpectrum s(f, nfft);
  fft::tablefree::rftconv_lower(nfft, tmpfft + 1, FileSpectrum::op, &s);
  f.close();
}

}  // namespace mpswap
