// swap/swap_file.cpp: block transfers between memory and swap files, and the pointwise
// products that stream a transform array from a file against the one in memory.
//
// The files are used through plain descriptors with positioned reads and writes: a whole image
// moves in one call between the file and the memory it belongs to, the products read the file
// in blocks at fixed offsets, and the exchange pass writes each block back at the offset it was
// read from. Nothing is buffered in between, so a call that returns has handed every byte to
// the system.
#include "swap/swap_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace mpswap {

swap_error::swap_error(const std::string &file, int err)
    : std::runtime_error(file + ": " + std::strerror(err)), file(file), err(err) {}

swap_error::swap_error(const std::string &file, const char *reason)
    : std::runtime_error(file + ": " + reason), file(file), err(0) {}

namespace {

constexpr size_t kBlock = 1024;  // doubles per transfer: 8192 bytes on the stack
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

// Pointwise products over the file elements [s, s + r) of a transform array, which b (and c,
// for the sum) holds. The blocks lie at element offsets that are multiples of kBlock; kBlock is
// even and the complex pairs start at odd elements (3, 5, ..., nfft - 1), so a pair can straddle
// two blocks: its real part's file value waits in b_re (c_re) and its memory values stay as
// they are until the block with its imaginary part arrives.
class pointwise {
 public:
  explicit pointwise(int nfft) : sign_(size_t(nfft) + 1) {}
  size_t size() const { return sign_ + 1; }

  // a *= b (a[0] += b[0]).
  void cmul(double *a, const double *b, size_t s, size_t r) {
    size_t e = s;
    const size_t end = s + r;
    if (e == 0) {
      a[0] += b[0];
      a[1] *= b[1];
      a[2] *= b[2];
      e = 3;
    }
    if (straddle_) {
      mul_pair(a + e - 1, b_re_, b[0]);
      straddle_ = false;
      e++;
    }
    for (; e + 1 < end && e < sign_; e += 2) mul_pair(a + e, b[e - s], b[e + 1 - s]);
    if (e == sign_ && e < end) {
      a[e] *= b[e - s];
      e++;
    }
    if (e < end) {
      b_re_ = b[e - s];
      straddle_ = true;
    }
  }

  // a = a * b + c (a[0] = c[0]).
  void cmuladd(double *a, const double *b, const double *c, size_t s, size_t r) {
    size_t e = s;
    const size_t end = s + r;
    if (e == 0) {
      a[0] = c[0];
      a[1] = a[1] * b[1] + c[1];
      a[2] = a[2] * b[2] + c[2];
      e = 3;
    }
    if (straddle_) {
      mul_pair(a + e - 1, b_re_, b[0]);
      a[e - 1] += c_re_;
      a[e] += c[0];
      straddle_ = false;
      e++;
    }
    for (; e + 1 < end && e < sign_; e += 2) {
      mul_pair(a + e, b[e - s], b[e + 1 - s]);
      a[e] += c[e - s];
      a[e + 1] += c[e + 1 - s];
    }
    if (e == sign_ && e < end) {
      a[e] = a[e] * b[e - s] + c[e - s];
      e++;
    }
    if (e < end) {
      b_re_ = b[e - s];
      c_re_ = c[e - s];
      straddle_ = true;
    }
  }

 private:
  static void mul_pair(double *a, double br, double bi) {
    double xr = a[0] * br - a[1] * bi;
    double xi = a[0] * bi + a[1] * br;
    a[0] = xr;
    a[1] = xi;
  }

  size_t sign_;  // element nfft + 1
  bool straddle_ = false;
  double b_re_ = 0, c_re_ = 0;
};

}  // namespace

void f_swap_in(size_t nbytes, const char *f_name, void *out) {
  swap_fd f(f_name, O_RDONLY);
  f.read_at(out, nbytes, 0);
  f.close();
}

void f_swap_out(size_t nbytes, const char *f_name, const void *in) {
  swap_fd f(f_name, O_WRONLY | O_CREAT);
  f.cut_to(nbytes);
  f.write_at(in, nbytes, 0);
  f.close();
}

void f_swap_cmul(int nfft, const char *f_name, double *tmpfft) {
  double b[kBlock];
  pointwise p(nfft);
  swap_fd f(f_name, O_RDONLY);
  for (size_t s = 0; s < p.size(); s += kBlock) {
    const size_t r = std::min(kBlock, p.size() - s);
    f.read_at(b, r * kD, byte_offset(s));
    p.cmul(tmpfft, b, s, r);
  }
  f.close();
}

// Each block is read, overwritten at the same offset with the memory operand's block and only
// then multiplied in memory, so the file ends as the memory array was on entry. The real part
// of a pair that straddles two blocks is written with the first block and changed only with the
// second, which has already been written by then.
void f_swap_cmul_xchg(int nfft, const char *f_name, double *tmpfft) {
  double b[kBlock];
  pointwise p(nfft);
  swap_fd f(f_name, O_RDWR);
  for (size_t s = 0; s < p.size(); s += kBlock) {
    const size_t r = std::min(kBlock, p.size() - s);
    f.read_at(b, r * kD, byte_offset(s));
    f.write_at(tmpfft + s, r * kD, byte_offset(s));
    p.cmul(tmpfft, b, s, r);
  }
  f.close();
}

void f_swap_cmuladd(int nfft, double *tmpfft, const char *f_name1, const char *f_name2) {
  double b[kBlock], c[kBlock];
  pointwise p(nfft);
  swap_fd f1(f_name1, O_RDONLY);
  swap_fd f2(f_name2, O_RDONLY);
  for (size_t s = 0; s < p.size(); s += kBlock) {
    const size_t r = std::min(kBlock, p.size() - s);
    f1.read_at(b, r * kD, byte_offset(s));
    f2.read_at(c, r * kD, byte_offset(s));
    p.cmuladd(tmpfft, b, c, s, r);
  }
  f1.close();
  f2.close();
}

}  // namespace mpswap
