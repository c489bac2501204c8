// swap/fft_mul_swap.cpp: transform products of the swap program. The second transform of a
// product lies in "tmp1fft.swp" and is streamed against the one array in memory.
#include "swap/fft_mul_swap.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "fft/fft_tablefree.h"
#include "mp/elementary.h"
#include "mp/fft_mul.h"
#include "mp/number.h"
#include "swap/swap_file.h"

namespace mpswap {
namespace {

const char kFftFile[] = "tmp1fft.swp";
const char kVarFile[] = "tmp1var.swp";

size_t transform_bytes(int nfft) { return sizeof(double) * (size_t(nfft) + 2); }

// Every array transformed forward here is a loaded slice: its upper half counts as zero.
void forward(int nfft, double *tmpfft) { fft::tablefree::rfttrans_lower(nfft, tmpfft + 1); }
void inverse(int nfft, double *tmpfft) { fft::tablefree::rfttrans(nfft, -1, tmpfft + 1); }

// The first digit of the lower slice: nfft/2 + 1 advanced past zero digits, n if none is left.
int lower_start(int n, int nfft, const int16_t *in) {
  const int16_t *d = mp_digits(in);
  int i = nfft / 2 + 1;
  while (i < n && d[i] == 0) i++;
  return std::min(i, n);
}

// Stores a cross product to h digits and clears digits h .. n-1, which mp_fft_store leaves as
// they were. For a non-zero cross product those digits fall past digit n-1 of the sum anyway;
// for a zero one (an operand without a lower slice) they would be added as they stand, since
// mp_plus takes a zero to be all zero digits.
void store_part(int h, int n, int radix, int nfft, double *tmpfft, int16_t *out) {
  mp_fft_store(h, radix, nfft, tmpfft, out);
  mp_clear_digits_from(h, n, out);
}

}  // namespace

void mp_product_fswap(int n, int radix, const int16_t *in1, const int16_t *in2, int16_t *out,
                      int16_t *tmp, int nfft, double *tmpfft) {
  const int i1 = lower_start(n, nfft, in1), i2 = lower_start(n, nfft, in2);
  const int h = std::max({n / 2 + 1, n - i1, n - i2});
  swap_file_cleanup cleanup{kFftFile, kVarFile};

  mp_fft_load(n, radix, nfft, 0, in1, tmpfft);
  forward(nfft, tmpfft);
  f_swap_out(transform_bytes(nfft), kFftFile, tmpfft);  // upper(in1)

  // P1 = upper(in1) x lower(in2) waits on disk.
  mp_fft_load(n, radix, nfft, i2, in2, tmpfft);
  f_swap_convolve(nfft, kFftFile, tmpfft);
  mp_fft_store(h, radix, nfft, tmpfft, tmp);
  f_swap_out(mp_bytes<int16_t>(h), kVarFile, tmp);

  // P2 = upper(in1) x upper(in2); the same pass leaves upper(in2) in the file for P3.
  mp_fft_load(n, radix, nfft, 0, in2, tmpfft);
  forward(nfft, tmpfft);
  f_swap_cmul_xchg(nfft, kFftFile, tmpfft);
  inverse(nfft, tmpfft);
  mp_fft_store(n, radix, nfft, tmpfft, tmp);

  // P3 = lower(in1) x upper(in2). in1 is read for the last time before out is written.
  mp_fft_load(n, radix, nfft, i1, in1, tmpfft);
  f_swap_convolve(nfft, kFftFile, tmpfft);
  store_part(h, n, radix, nfft, tmpfft, out);

  mp_plus(n, radix, out, tmp, out);  // P3 + P2
  // Only P1's first h digits come back; tmp's later digits still hold P2's.
  f_swap_in_number(mp_bytes<int16_t>(h), radix, kVarFile, tmp);
  mp_clear_digits_from(h, n, tmp);
  mp_plus(n, radix, out, tmp, out);
}

void mp_square_fswap(int n, int radix, const int16_t *in, int16_t *out, int16_t *tmp, int nfft,
                     double *tmpfft) {
  const int i = lower_start(n, nfft, in);
  const int h = std::max(n / 2 + 1, n - i);
  swap_file_cleanup cleanup{kFftFile};

  mp_fft_load(n, radix, nfft, 0, in, tmpfft);
  forward(nfft, tmpfft);
  f_swap_out(transform_bytes(nfft), kFftFile, tmpfft);
  mp_fft_square(nfft, tmpfft);
  inverse(nfft, tmpfft);
  mp_fft_store(n, radix, nfft, tmpfft, tmp);  // upper^2

  mp_fft_load(n, radix, nfft, i, in, tmpfft);
  f_swap_convolve(nfft, kFftFile, tmpfft);
  store_part(h, n, radix, nfft, tmpfft, out);  // upper x lower

  mp_plus(h, radix, out, out, out);  // both cross terms
  mp_plus(n, radix, out, tmp, out);
}

void mp_fft_square(int nfft, double *tmpfft) {
  double *a = tmpfft;
  a[0] = 2 * a[0];
  a[1] = a[1] * a[1];
  a[2] = a[2] * a[2];
  for (int i = 3; i < nfft; i += 2) {
    double re = a[i] * a[i] - a[i + 1] * a[i + 1];
    double im = 2 * a[i] * a[i + 1];
    a[i] = re;
    a[i + 1] = im;
  }
  a[nfft + 1] = a[nfft + 1] * a[nfft + 1];
}

// The carry release is that of mp_fft_store: v = scaled coefficient + carry + 0.5 is split as
// r^2 th + r trunc(y) + digit + fraction with y in [0, 2r); the round-off of a coefficient is
// the distance of its fraction from one half.
double mp_fft_error(int radix, int nfft, double *tmpfft) {
  double *a = tmpfft;
  const double r = radix, scale = 2.0 / nfft;
  a[nfft + 1] = a[1] - std::fabs(nfft * a[nfft + 1] / 2);
  double err = 0, lo = 0, hi = 0;
  for (int k = nfft + 1; k >= 2; k--) {
    double v = a[k] * scale + lo + 0.5;
    double d = v / (r * r);
    double th = std::trunc(d) - 1;
    double y = r * (d - th);
    double f = r * (y - std::trunc(y));  // v mod r
    err = std::max(err, std::fabs(f - std::trunc(f) - 0.5));
    lo = hi + std::trunc(y);
    hi = th;
  }
  return err;
}

double mp_radix_error_test(int n, int radix, int nfft, double *tmpfft) {
  const int j = std::min(nfft / 2 + 1, n);
  tmpfft[nfft + 1] = radix - 1;
  for (int k = j + 1; k <= nfft; k++) tmpfft[k] = 0;
  for (int k = 3; k <= j; k++) tmpfft[k] = (radix + 1) / 2;
  tmpfft[2] = radix;
  tmpfft[1] = radix - 1;
  tmpfft[0] = 0;
  forward(nfft, tmpfft);
  mp_fft_square(nfft, tmpfft);
  inverse(nfft, tmpfft);
  return mp_fft_error(radix, nfft, tmpfft);
}

void mp_square_half(int n, int radix, const int16_t *in, int16_t *out, int nfft, double *tmpfft) {
  mp_fft_load(n, radix, nfft, 0, in, tmpfft);
  forward(nfft, tmpfft);
  mp_fft_square(nfft, tmpfft);
  inverse(nfft, tmpfft);
  mp_fft_store(n, radix, nfft, tmpfft, out);
}

void mp_product_half_fswap(int n, int radix, const int16_t *in1, const int16_t *in2, int16_t *out,
                           int nfft, const char *f_name, double *tmpfft) {
  mp_fft_load(n, radix, nfft, 0, in1, tmpfft);
  forward(nfft, tmpfft);
  f_swap_out(transform_bytes(nfft), f_name, tmpfft);
  mp_fft_load(n, radix, nfft, 0, in2, tmpfft);
  f_swap_convolve(nfft, f_name, tmpfft);
  mp_fft_store(n, radix, nfft, tmpfft, out);
}

void mp_product_kept_at_fswap(int n, int radix, const char *f_name, int shift, const int16_t *in,
                              int16_t *out, int nfft, double *tmpfft) {
  const int16_t *d = mp_digits(in);
  while (shift < n && d[shift] == 0) shift++;
  mp_fft_load(n, radix, nfft, shift, in, tmpfft);
  f_swap_convolve(nfft, f_name, tmpfft);
  mp_fft_store(n, radix, nfft, tmpfft, out);
}

void mp_square_half_fswap(int n, int radix, const int16_t *in, int16_t *out, int nfft,
                          const char *f_name, double *tmpfft) {
  mp_fft_load(n, radix, nfft, 0, in, tmpfft);
  forward(nfft, tmpfft);
  f_swap_out(transform_bytes(nfft), f_name, tmpfft);
  mp_fft_square(nfft, tmpfft);
  inverse(nfft, tmpfft);
  mp_fft_store(n, radix, nfft, tmpfft, out);
}

void mp_square_kept(int n, int radix, double *tmpfft, int16_t *out, int nfft) {
  mp_fft_square(nfft, tmpfft);
  inverse(nfft, tmpfft);
  mp_fft_store(n, radix, nfft, tmpfft, out);
}

}  // namespace mpswap
