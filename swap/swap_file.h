// swap/swap_file.h: swap files of the swap program (tier f_).
//
// A swap file is the exact memory image of what was written, in machine byte order, with no
// header, length field or checksum: a short-digit mp number (8 + 2k bytes for its sign,
// exponent and first k digits) or a transform array (nfft + 2 doubles, 8 (nfft + 2) bytes).
// The reader must know the size. The pointwise product of two forward-transformed arrays of
// nfft + 2 doubles (memory a = tmpfft, file b): a[0] += b[0] (exponents add); a[1] *= b[1],
// a[2] *= b[2] (the real terms of frequencies 0 and nfft/2); (a[i], a[i+1]) *= (b[i], b[i+1]) as
// complex numbers for i = 3, 5, ..., nfft-1; a[nfft+1] *= b[nfft+1] (sign slots).
//
// A file name is a plain name, at most kSwapNameMax characters, no '/', inside the directory
// the name is placed in (f_swap_place), the working directory unless placed elsewhere.
//
// Swap files belong to the run that made them. f_swap_out creates a file exclusively (mode 0600;
// whatever already stands at the name, a link included, is refused) and enters its identity
// (device and inode) in a registry of the files this process created; every later open checks
// that the name is still a regular file of that identity, and anything else (a file of another
// run, a symbolic or hard link planted at the name, a FIFO or device) is refused with
// "not the file this run created". Links are never followed, and no open waits (a FIFO is
// refused, never read). Only registered files still in place are ever removed. The registry
// holds at most kSwapFilesMax files, lives as long as the process, and is readable from a
// signal handler (f_swap_remove_all). It keeps one descriptor open on each registered file, so
// that no other file can take its inode number; forgetting a file closes it.
//
// Every image is checked against what this run wrote. An image is cut into blocks: block 0 is
// its first 24 bytes, then come blocks of 32 KiB (swap/swap_file_checksum.h), so that a
// transform's blocks past block 0 hold whole complex pairs. Each write takes the 64-bit CRC of
// every block it writes as it writes it, and the registry keeps these checksums with the
// image's length: 8 bytes a block, 1/4096 of the image (8 KiB for a transform at nfft = 2^22,
// 2 KiB for a number of 2^22 digits), allocated by f_swap_out as the file's image grows and
// kept by its registry entry for the life of the process (the signal handler never reads
// them). Every read checks each block it reads, as it reads it and before anything is formed
// from it; a read that ends inside a block reads and checks the whole block. A block whose
// bytes are not those written throws "changed since this run wrote it". The CRC catches every
// change of an odd number of bits, of two bits, or within a run of 64 bits, and misses any
// other change with probability 2^-64. The checksums stay out of the file: a file changed on
// disk cannot then bring checksums that match along, and the file stays the plain image.
//
// Unless noted: each routine opens, uses and closes its file within the call; nothing of size
// n or nfft is allocated but the checksums above (an image is written in pieces of 256 KiB
// from its memory and read block by block through a stretch of 32 KiB on the stack; the
// products stream the file through stretches of at most 16384 doubles on the stack, and the
// one-pass product through four blocks on the heap for each of its parts).
// A file that cannot be opened, read back whole, written, sized or closed throws swap_error;
// the call's descriptor is closed by then.
// The arithmetic above this tier prints nothing and never exits: the driver catches it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "tuning/tuning.h"

namespace mpswap {

// The most memory the swap files take on each thread at once: a stretch of blocks on its
// stack for a read, and the slots of the two streams of its part of a one-pass product on the
// heap.
constexpr long long kSwapBytesPerThread =
    (long long)((tuning::kSwapImageStretch + 2 * tuning::kSwapSlotBlocks) * tuning::kSwapBlockBytes);
// The checksums the registry keeps: 8 bytes for each block of the images.
constexpr double kSwapChecksumBytesPerByte = 8.0 / double(tuning::kSwapBlockBytes);

// The longest swap file name, and the most swap files one process keeps at a time.
constexpr size_t kSwapNameMax = 31;
constexpr size_t kSwapFilesMax = 8;

// A swap file failed. what() reads "<file>: <strerror(err)>", or "<file>: <reason>" (err = 0)
// for one of these reasons:
//   "file shorter than expected"      a read asks for more than the image this run wrote, or
//                                     reached the end of the file too early;
//   "changed since this run wrote it (the block at byte B does not match its checksum)"
//                                     the block of the image from byte B is not what this run
//                                     wrote (the file was changed in place, or the disk lost
//                                     or altered its data);
//   "not the file this run created"   the name stands for something else than a file that
//                                     this run registered under it;
//   "not a valid number"              f_swap_in_number read an image that is no mp number;
//   "not a swap file name"            the name is empty, too long or has a '/';
//   "too many swap files"             the registry is full.
struct swap_error : std::runtime_error {
  swap_error(const std::string &file, int err);
  swap_error(const std::string &file, const char *reason);
  std::string file;
  int err;  // errno of the failed call, 0 for a reason
};

// Reads the first nbytes of the file into out (file order = address order). A longer file is
// fine (a prefix is read); a shorter one throws. Bytes of out past nbytes are not touched.
void f_swap_in(size_t nbytes, const char *f_name, void *out);

// As f_swap_in for the first k digits of a number, nbytes = mp_bytes<int16_t>(k) (k >= 0), and
// the image must be a valid number, else "not a valid number": sign -1, 0 or 1; each of the k
// digits in [0, radix); a non-zero sign with k >= 1 has d0 != 0; sign 0 has exponent 0 and k
// zero digits. On a throw out holds all or part of the image. 2 <= radix <= 32768.
void f_swap_in_number(size_t nbytes, int radix, const char *f_name, int16_t *out);

// Writes the nbytes of in: afterwards the file is exactly those bytes. A name this run has not
// registered is created exclusively and registered (EEXIST if anything stands at the name); so
// is a registered one that is gone. A registered file still in place is overwritten in place (a
// longer one is cut to nbytes first), so that it keeps its identity and, at the same size, its
// blocks; anything else at a registered name is refused. A write that fails (a full disk, a
// file-size limit, no memory for the checksums: ENOMEM) leaves the file in place and
// registered, with no image: a read of it throws "file shorter than expected".
void f_swap_out(size_t nbytes, const char *f_name, const void *in);

// The product of a loaded slice with the transform in the file, in one pass over the spectrum:
// tmpfft (nfft + 2 doubles, elements nfft/2 + 2 .. nfft not read) ends bit for bit as after
// fft::tablefree::rfttrans_lower_rev(nfft, tmpfft + 1), the pointwise product with the file
// (a spectrum in the same bit-reversed layout) and fft::tablefree::rfttrans_rev_back(nfft,
// tmpfft + 1). The file is read in stretches and not changed.
void f_swap_convolve(int nfft, const char *f_name, double *tmpfft);

// tmpfft = the pointwise product of tmpfft and the file, and in the same pass the file (opened
// for update, never created) receives
// the values tmpfft held before the call: afterwards the file is byte for byte the old memory
// array and tmpfft holds the product. On a throw both are partly updated and hold nothing
// meaningful, and the file holds no image, as after a failed write. Bytes of a longer image past
// the transform are kept.
void f_swap_cmul_xchg(int nfft, const char *f_name, double *tmpfft);

// Removes the file if this run registered it and the name still stands for it, and forgets
// it. Anything else at the name is left alone. Never throws.
void f_swap_remove(const char *f_name) noexcept;

// f_swap_remove for every registered file. Async-signal-safe (no allocation, locks or stdio;
// errno is kept): the driver calls it from its failure path and its signal handlers.
void f_swap_remove_all() noexcept;

// Clears the name for a run that starts: whatever stands there (a regular file, a link, a
// FIFO, a device node) is unlinked as a name, never followed or opened, and a registry entry
// of that name is forgotten. Nothing at the name is fine; a directory throws EISDIR, another
// failure to unlink its errno.
void f_swap_clear(const char *f_name);

// Every later create, open, look and removal of a file of that name is made inside the
// directory open at dir_fd (openat, fstatat, unlinkat: the name is never followed through a
// link); AT_FDCWD is the working directory, where every name lies until placed. The descriptor
// must stay open while the run has files there. A file this run registered stays known in the
// directory it was created in. At most kSwapFilesMax names are placed; a name that is no swap
// file name or one past that throws swap_error. Call it before the name's first file is made.
void f_swap_place(const char *f_name, int dir_fd);

// Removes the named swap files (f_swap_remove) when it goes out of scope: an operation that
// creates swap files holds one, so that its files are gone when it returns and also when a
// swap_error (or any other exception) leaves it. A name that is not this run's file is left
// alone. The names must outlive it.
class swap_file_cleanup {
 public:
  swap_file_cleanup(std::initializer_list<const char *> names) {
    for (const char *name : names)
      if (count_ < int(kMax)) names_[count_++] = name;
  }
  ~swap_file_cleanup() {
    for (int i = 0; i < count_; i++) f_swap_remove(names_[i]);
  }
  swap_file_cleanup(const swap_file_cleanup &) = delete;
  swap_file_cleanup &operator=(const swap_file_cleanup &) = delete;

 private:
  static constexpr size_t kMax = 3;
  const char *names_[kMax] = {};
  int count_ = 0;
};

}  // namespace mpswap
