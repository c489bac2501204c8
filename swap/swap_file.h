// swap/swap_file.h: swap files of the swap program (tier f_).
//
// A swap file is the exact memory image of what was written, in machine byte order, with no
// header, length field or checksum: a short-digit mp number (8 + 2k bytes for its sign,
// exponent and first k digits) or a transform array (nfft + 2 doubles, 8 (nfft + 2) bytes).
// The reader must know the size. File names are relative to the working directory.
//
// Unless noted: each routine opens, uses and closes its file within the call and keeps no
// state; nothing of size n or nfft is allocated (an image is written in one piece from its
// memory and read through a block of 4096 doubles on the stack; the products stream the file
// through blocks of at most 16384 doubles on the stack).
// A file that cannot be opened, read back whole, written, sized or closed throws swap_error;
// the file is closed by then.
// The arithmetic above this tier prints nothing and never exits: the driver catches it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <stdexcept>
#include <string>

namespace mpswap {

// A swap file failed. what() reads "<file>: <strerror(err)>", or "<file>: file shorter than
// expected" (err = 0) when a read reached the end of the file too early.
struct swap_error : std::runtime_error {
  swap_error(const std::string &file, int err);
  swap_error(const std::string &file, const char *reason);
  std::string file;
  int err;  // errno of the failed call, 0 for a short file
};

// Reads the first nbytes of the file into out (file order = address order). A longer file is
// fine (a prefix is read); a shorter one throws. Bytes of out past nbytes are not touched.
void f_swap_in(size_t nbytes, const char *f_name, void *out);

// Creates the file or rewrites it and writes the nbytes of in: afterwards the file is exactly
// those bytes. An existing file is overwritten in place (a longer one is cut to nbytes first),
// so that a file of the same size keeps its blocks.
void f_swap_out(size_t nbytes, const char *f_name, const void *in);

// The pointwise product of two forward-transformed arrays of nfft + 2 doubles (memory a =
// tmpfft, file b): a[0] += b[0] (exponents add); a[1] *= b[1], a[2] *= b[2] (the real terms of
// frequencies 0 and nfft/2); (a[i], a[i+1]) *= (b[i], b[i+1]) as complex numbers for
// i = 3, 5, ..., nfft-1; a[nfft+1] *= b[nfft+1] (sign slots). The file is not changed.
void f_swap_cmul(int nfft, const char *f_name, double *tmpfft);

// The product of a loaded slice with the transform in the file, in one pass over the spectrum:
// tmpfft (nfft + 2 doubles, elements nfft/2 + 2 .. nfft not read) ends bit for bit as after
// fft::tablefree::rfttrans_lower(nfft, tmpfft + 1), f_swap_cmul and
// fft::tablefree::rfttrans(nfft, -1, tmpfft + 1). The file is read in stretches and not changed.
void f_swap_convolve(int nfft, const char *f_name, double *tmpfft);

// As f_swap_cmul, and in the same pass the file (which must exist) receives the values tmpfft
// held before the call: afterwards the file is byte for byte the old memory array and tmpfft
// holds the product. On a throw both are partly updated and hold nothing meaningful.
void f_swap_cmul_xchg(int nfft, const char *f_name, double *tmpfft);

// tmpfft = tmpfft * file 1 + file 2 pointwise (products as f_swap_cmul, then element-wise
// addition of elements 1 .. nfft+1); tmpfft[0] = element 0 of file 2. Neither file is changed.
void f_swap_cmuladd(int nfft, double *tmpfft, const char *f_name1, const char *f_name2);

// Removes the named swap files when it goes out of scope: an operation that creates swap files
// holds one, so that its files are gone when it returns and also when a swap_error (or any other
// exception) leaves it. A file that does not exist is no error. The names must outlive it.
class swap_file_cleanup {
 public:
  swap_file_cleanup(std::initializer_list<const char *> names) {
    for (const char *name : names)
      if (count_ < int(kMax)) names_[count_++] = name;
  }
  ~swap_file_cleanup() {
    for (int i = 0; i < count_; i++) std::remove(names_[i]);
  }
  swap_file_cleanup(const swap_file_cleanup &) = delete;
  swap_file_cleanup &operator=(const swap_file_cleanup &) = delete;

 private:
  static constexpr size_t kMax = 3;
  const char *names_[kMax] = {};
  int count_ = 0;
};

}  // namespace mpswap
