// swap/swap_file_internal.h: what the passes over swap files share (swap/swap_file.cpp,
// swap/swap_file_more.cpp, and the products with a transform kept in memory in
// swap/swap_transforms.cpp): the checked descriptor of a swap file of this run, its image with
// the checksums of its blocks, and the stretches of a streamed product.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "swap/swap_file.h"
#include "swap/swap_file_checksum.h"
#include "sysio/fd.h"

namespace mpswap {
namespace detail {

// Doubles per stretch of the streamed products (on the stack), whole blocks of a transform
// (swap/swap_file_checksum.h: a block's doubles from element 3); the exchange pass reads and
// writes kSwapExchangeBlocks blocks at a time, and long writes go kSwapWritePiece bytes a call
// (tuning/tuning.h).
constexpr size_t kD = sizeof(double);
constexpr size_t kReadBlock = kBlockBytes / kD;
constexpr size_t kXchgBlock = tuning::kSwapExchangeBlocks * kReadBlock;
constexpr size_t kWritePiece = tuning::kSwapWritePiece;

inline int last_errno() { return errno != 0 ? errno : EIO; }

// What this run wrote to one of its files: the image's length and the checksum of each of its
// blocks. It lives in the registry entry of the file (swap/swap_file.cpp), which a signal
// handler reads without ever touching this part.
struct swap_image {
  size_t bytes = 0;          // the image's length; 0 while a write is under way or after one failed
  uint64_t *sums = nullptr;  // sums[k]: block k
  size_t room = 0;           // the blocks sums has room for

  // The end of block k, at most the image's.
  size_t block_end(size_t k) const { return std::min(block_begin(k + 1), bytes); }
};

// Opens this run's file of that name with the access mode (swap/swap_file.cpp): the name and the
// descriptor must both be the registered regular file; *image is its image. With may_be_gone, a
// name that does not exist returns -1 instead of throwing.
int open_own(const char *name, int access, bool may_be_gone, swap_image **image);

// The reason of a block whose bytes on disk are not those this run wrote.
std::string changed_reason(size_t block);

// One open swap file and the image this run wrote to it. Every call on the descriptor is checked
// and a failure throws swap_error; the destructor closes a descriptor that is still open, so a
// throw leaks none.
class swap_fd {
 public:
  // Opens this run's file for reading (O_RDONLY) or update (O_RDWR).
  swap_fd(const char *name, int access) : name_(name), fd_(open_own(name, access, false, &image_)) {}
  // Takes over a descriptor open on the file.
  struct adopt {
    int fd;
    swap_image *image;
  };
  swap_fd(const char *name, adopt a) : name_(name), image_(a.image), fd_(a.fd) {}
  ~swap_fd() {
    if (fd_ >= 0) ::close(fd_);  // only reached on the way out of a throw
  }
  swap_fd(const swap_fd &) = delete;
  swap_fd &operator=(const swap_fd &) = delete;

  // Reads nbytes at byte offset off; the end of the file before nbytes is a short file.
  void read_at(void *p, size_t nbytes, off_t off) {
    if (sysio::pread_all(fd_, p, nbytes, off)) return;
    if (errno == 0) throw swap_error(name_, "file shorter than expected");
    throw swap_error(name_, errno);
  }
  // Throws "file shorter than expected" unless the image this run wrote holds nbytes.
  void check_length(size_t nbytes) const {
    if (nbytes > image_->bytes) throw swap_error(name_, "file shorter than expected");
  }
  // The end of the whole blocks that hold the bytes before end: the image's end at most.
  size_t whole_blocks_end(size_t end) const {
    return end == 0 ? 0 : image_->block_end(block_of(end - 1));
  }
  // Reads the whole blocks that hold bytes off .. off + nbytes - 1 (off the start of a block;
  // the image must hold them) into p and checks each against its checksum before it returns.
  // Returns the bytes read, nbytes and the rest of the last block.
  size_t read_checked(void *p, size_t off, size_t nbytes) {
    const size_t end = whole_blocks_end(off + nbytes);
    read_at(p, end - off, off_t(off));
    const char *q = static_cast<const char *>(p);
    for (size_t k = block_of(off); block_begin(k) < end; k++) {
      const size_t b = block_begin(k);
      if (checksum(0, q + (b - off), image_->block_end(k) - b) != image_->sums[k])
        throw swap_error(name_, changed_reason(k).c_str());
    }
    return end - off;
  }
  swap_image &image() { return *image_; }
  // Asks the system to start reading the whole blocks from block first to block end - 1 in the
  // background (a hint: nothing fails if it does not).
  void read_ahead(size_t first, size_t end) {
    if (end <= first) return;
    const size_t off = block_begin(first), stop = image_->block_end(end - 1);
    (void)::posix_fadvise(fd_, off_t(off), off_t(stop - off), POSIX_FADV_WILLNEED);
  }

  // Writes nbytes at byte offset off. A partial write (a file-size limit, a full disk) is
  // continued, so that the call that cannot write anything reports why.
  void write_at(const void *p, size_t nbytes, off_t off) {
    if (!sysio::pwrite_all(fd_, p, nbytes, off, kWritePiece)) throw swap_error(name_, errno);
  }
  // Reserves the blocks of a new file of nbytes before its write, without changing its size,
  // where the system can: the write then only fills them. Here a new image of 32 MiB was
  // written in 9 ms instead of 12, and removed in 0.4 ms more. A file system that cannot
  // reserve, or a disk or file-size limit too small for the reservation, is left to the write,
  // which reports it; short images are not worth the call.
  void reserve(size_t nbytes) {
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
    if (nbytes >= kWritePiece) (void)::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, off_t(nbytes));
#else
    (void)nbytes;
#endif
  }
  // Cuts a longer file to nbytes, so that after a rewrite the file is exactly what was
  // written. A file of the right size keeps its blocks (they are overwritten in place).
  void cut_to(size_t nbytes) {
    struct stat st;
    errno = 0;
    if (::fstat(fd_, &st) != 0) throw swap_error(name_, last_errno());
    if (st.st_size <= off_t(nbytes)) return;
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
  swap_image *image_ = nullptr;  // before fd_, whose initialiser sets it
  int fd_ = -1;
};

// a[m], a[m+1] times b[m], b[m+1] as complex numbers, for the r/2 pairs of a stretch.
inline void cmul_pairs(double *a, const double *b, size_t r) {
  for (size_t m = 0; m < r; m += 2) {
    double xr = a[m] * b[m] - a[m + 1] * b[m + 1];
    double xi = a[m] * b[m + 1] + a[m + 1] * b[m];
    a[m] = xr;
    a[m + 1] = xi;
  }
}

// The len elements of a spectrum at a times those at b: complex pairs, except that a stretch
// from element 0 (first) starts with the real terms of frequencies 0 and nfft/2, which
// multiply on their own.
inline void multiply_spectrum(double *a, const double *b, bool first, int len) {
  if (first) {
    a[0] *= b[0];
    a[1] *= b[1];
    cmul_pairs(a + 2, b + 2, size_t(len) - 2);
  } else {
    cmul_pairs(a, b, size_t(len));
  }
}

// The stretches of a transform array in which the products stream a file, each whole blocks of
// the file: elements 0..2 (block 0), then the complex pairs from element 3 in stretches of
// kBlock doubles (a multiple of the block, so a stretch holds whole pairs) while more remain,
// and a last stretch of the remaining pairs with the sign slot nfft+1 (the slot alone for
// nfft = 2). f(j, r) is called for each with its first element j and its length r, in file
// order.
template <size_t kBlock, class F>
void for_each_stretch(int nfft, F f) {
  f(size_t(0), size_t(3));
  const size_t end = size_t(nfft) + 2;
  for (size_t j = 3; j < end;) {
    const size_t r = std::min(kBlock, end - j);
    f(j, r);
    j += r;
  }
}

// The pointwise product of the stretch j, r of the memory array a with the file's stretch b:
// exponents add, the real terms and the sign slot multiply, the pairs multiply as complex
// numbers. A stretch that reaches the sign slot ends with it.
inline void multiply_stretch(double *a, const double *b, size_t j, size_t r, size_t sign) {
  if (j == 0) {
    a[0] += b[0];
    a[1] *= b[1];
    a[2] *= b[2];
    return;
  }
  const size_t pairs = j + r > sign ? r - 1 : r;
  cmul_pairs(a + j, b, pairs);
  if (pairs < r) a[sign] *= b[pairs];
}

}  // namespace detail
}  // namespace mpswap
