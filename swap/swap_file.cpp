// swap/swap_file.cpp: block transfers between memory and swap files, and the pointwise
// products that stream a transform array from a file against the one in memory.
#include "swap/swap_file.h"

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mpswap {

swap_error::swap_error(const std::string &file, int err)
    : std::runtime_error(file + ": " + std::strerror(err)), file(file), err(err) {}

swap_error::swap_error(const std::string &file, const char *reason)
    : std::runtime_error(file + ": " + reason), file(file), err(0) {}

namespace {

constexpr size_t kBlock = 1024;        // doubles per transfer: 8192 bytes on the stack
constexpr size_t kXchgBuffer = 8200;   // stream buffer of the exchange pass
constexpr size_t kD = sizeof(double);

// One open swap file. Every call on the stream is checked and a failure throws swap_error;
// the destructor closes a stream that is still open, so a throw leaks no FILE*.
class swap_stream {
 public:
  swap_stream(const char *name, const char *mode) : name_(name) {
    errno = 0;
    fp_ = std::fopen(name, mode);
    if (!fp_) throw swap_error(name_, last_errno());
  }
  ~swap_stream() {
    if (fp_) std::fclose(fp_);  // only reached on the way out of a throw
  }
  swap_stream(const swap_stream &) = delete;
  swap_stream &operator=(const swap_stream &) = delete;

  FILE *get() const { return fp_; }

  void read(void *p, size_t nbytes) {
    errno = 0;
    if (std::fread(p, 1, nbytes, fp_) == nbytes) return;
    if (std::ferror(fp_)) throw swap_error(name_, last_errno());
    throw swap_error(name_, "file shorter than expected");
  }
  void write(const void *p, size_t nbytes) {
    errno = 0;
    if (std::fwrite(p, 1, nbytes, fp_) != nbytes) throw swap_error(name_, last_errno());
  }
  // Moves back over the nbytes just read, so that they can be overwritten.
  void seek_back(size_t nbytes) {
    errno = 0;
    if (fseeko(fp_, -off_t(nbytes), SEEK_CUR) != 0) throw swap_error(name_, last_errno());
  }
  void flush() {
    errno = 0;
    if (std::fflush(fp_) != 0) throw swap_error(name_, last_errno());
  }
  // The close of a written file is where a full disk often shows: checked like a write.
  void close() {
    FILE *fp = fp_;
    fp_ = nullptr;
    errno = 0;
    if (std::fclose(fp) != 0) throw swap_error(name_, last_errno());
  }

 private:
  static int last_errno() { return errno != 0 ? errno : EIO; }

  const char *name_;
  FILE *fp_ = nullptr;
};

// a[m], a[m+1] times b[m], b[m+1] as complex numbers, for the r/2 pairs of a stretch.
void cmul_pairs(double *a, const double *b, size_t r) {
  for (size_t m = 0; m < r; m += 2) {
    double xr = a[m] * b[m] - a[m + 1] * b[m + 1];
    double xi = a[m] * b[m + 1] + a[m + 1] * b[m];
    a[m] = xr;
    a[m + 1] = xi;
  }
}

// Reads count doubles of the file into b and writes the count doubles of a in their place.
// Update mode: the write follows a seek, and the flush lets the next read follow the write.
void exchange(swap_stream &s, const double *a, double *b, size_t count) {
  s.read(b, count * kD);
  s.seek_back(count * kD);
  s.write(a, count * kD);
  s.flush();
}

}  // namespace

void f_swap_in(size_t nbytes, const char *f_name, void *out) {
  swap_stream s(f_name, "rb");
  s.read(out, nbytes);
  s.close();
}

void f_swap_out(size_t nbytes, const char *f_name, const void *in) {
  swap_stream s(f_name, "wb");
  s.write(in, nbytes);
  s.close();
}

// The file is streamed once in the grouping of the layout: elements 0..2, the complex pairs
// 3..nfft in stretches of at most kBlock doubles (kBlock is even, so a stretch holds whole
// pairs), and the sign slot nfft+1.
void f_swap_cmul(int nfft, const char *f_name, double *tmpfft) {
  double *a = tmpfft;
  double b[kBlock];
  swap_stream s(f_name, "rb");
  s.read(b, 3 * kD);
  a[0] += b[0];
  a[1] *= b[1];
  a[2] *= b[2];
  const size_t end = size_t(nfft) + 1;
  for (size_t j = 3; j < end;) {
    size_t r = std::min(kBlock, end - j);
    s.read(b, r * kD);
    cmul_pairs(a + j, b, r);
    j += r;
  }
  s.read(b, kD);
  a[end] *= b[0];
  s.close();
}

// Each stretch is read, overwritten with the memory operand's stretch and only then multiplied
// in memory, so the file ends as the memory array was on entry. The stretches are those of
// f_swap_cmul: 3 elements, full blocks of 1024 while more than 1024 remain, one remainder of at
// most 1024 (none for nfft = 2), the sign slot.
void f_swap_cmul_xchg(int nfft, const char *f_name, double *tmpfft) {
  double *a = tmpfft;
  double b[kBlock];
  swap_stream s(f_name, "rb+");
  // Only the buffer size is at stake: if the library refuses, the default buffer serves.
  (void)std::setvbuf(s.get(), nullptr, _IOFBF, kXchgBuffer);
  exchange(s, a, b, 3);
  a[0] += b[0];
  a[1] *= b[1];
  a[2] *= b[2];
  const size_t end = size_t(nfft) + 1;
  for (size_t j = 3; j < end;) {
    size_t r = std::min(kBlock, end - j);
    exchange(s, a + j, b, r);
    cmul_pairs(a + j, b, r);
    j += r;
  }
  s.read(b, kD);
  s.seek_back(kD);
  s.write(a + end, kD);
  a[end] *= b[0];
  s.close();
}

void f_swap_cmuladd(int nfft, double *tmpfft, const char *f_name1, const char *f_name2) {
  double *a = tmpfft;
  double b[kBlock], c[kBlock];
  swap_stream s1(f_name1, "rb");
  swap_stream s2(f_name2, "rb");
  s1.read(b, 3 * kD);
  s2.read(c, 3 * kD);
  a[0] = c[0];
  a[1] = a[1] * b[1] + c[1];
  a[2] = a[2] * b[2] + c[2];
  const size_t end = size_t(nfft) + 1;
  for (size_t j = 3; j < end;) {
    size_t r = std::min(kBlock, end - j);
    s1.read(b, r * kD);
    s2.read(c, r * kD);
    cmul_pairs(a + j, b, r);
    for (size_t m = 0; m < r; m++) a[j + m] += c[m];
    j += r;
  }
  s1.read(b, kD);
  s2.read(c, kD);
  a[end] = a[end] * b[0] + c[0];
  s1.close();
  s2.close();
}

}  // namespace mpswap
