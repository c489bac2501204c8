// swap/swap_file_more.cpp: the streamed passes that neither program calls (swap/swap_file_more.h).
#include "swap/swap_file_more.h"

#include "swap/swap_file_internal.h"

namespace mpswap {

using namespace detail;

void f_swap_cmul(int nfft, const char *f_name, double *tmpfft) {
  double *a = tmpfft;
  // One block is room enough even when the image runs past the transform, where read_checked
  // rounds the last stretch up to its block's end.
  double b[kReadBlock];
  const size_t sign = size_t(nfft) + 1;
  swap_fd f(f_name, O_RDONLY);
  // For nfft = 2 the sign slot is element 3, so the image must hold 4 doubles, 32 bytes.
  f.check_length(kD * (sign + 1));
  for_each_stretch<kReadBlock>(nfft, [&](size_t j, size_t r) {
    f.read_checked(b, kD * j, kD * r);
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
  f1.check_length(kD * (sign + 1));
  f2.check_length(kD * (sign + 1));
  for_each_stretch<kReadBlock>(nfft, [&](size_t j, size_t r) {
    f1.read_checked(b, kD * j, kD * r);
    // Both stretches pass their checksums before a changes here; a mismatch throws with the
    // earlier stretches already replaced.
    f2.read_checked(c, kD * j, kD * r);
    if (j == 0) {
      // The exponent is taken from c, not summed, so multiply_stretch cannot serve this stretch.
      a[0] = c[0];
      a[1] = a[1] * b[1] + c[1];
      a[2] = a[2] * b[2] + c[2];
    } else {
      multiply_stretch(a, b, j, r, sign);
      for (size_t m = 0; m < r; m++) a[j + m] += c[m];
    }
  });
  f1.close();
  f2.close();
}

}  // namespace mpswap
