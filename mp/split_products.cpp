// mp/split_products.cpp: products of whole numbers built from slice products.
//
// Cross terms are stored to h digits but added over n. Their digit words h .. n-1 are cleared
// first: a cross term that comes out zero (both lower slices empty) would otherwise be added
// unshifted with whatever the destination held, and a cross term whose leading digits carry
// twice could bring a stale word up to the last digit of the sum.
#include "mp/split_products.h"

#include <algorithm>

#include "mp/elementary.h"
#include "mp/fft_mul.h"

namespace {

// The start of a lower slice: past the zero digits of x (and of y, where both must be zero).
int lower_start(int n, int nfft, const int32_t *x, const int32_t *y = nullptr) {
  const int32_t *dx = mp_digits(x);
  const int32_t *dy = y ? mp_digits(y) : dx;
  int i = nfft / 2 + 1;
  while (i < n && dx[i] == 0 && dy[i] == 0) i++;
  return i;
}

int cross_length(int n, int i) { return std::max(n / 2 + 1, n - i); }

}  // namespace

void mp_product(int n, int radix, const int32_t *in1, const int32_t *in2, int32_t *out,
                int32_t *tmp, int nfft, double *tmp1fft, double *tmp2fft, double *tmp3fft,
                int *iwork, double *w) {
  const int i = lower_start(n, nfft, in1, in2);
  const int h = cross_length(n, i);
  mp_fft_load(n, radix, nfft, 0, in1, tmp1fft);
  mp_fft_load(n, radix, nfft, i, in2, tmp3fft);
  mp_spec_mul_open(nfft, tmp1fft, tmp3fft, iwork, w);  // tmp3fft: upper1 x lower2, open
  mp_fft_load(n, radix, nfft, 0, in2, tmp2fft);
  mp_spec_mul_into(nfft, tmp2fft, tmp1fft, iwork, w);  // tmp1fft: upper1 x upper2
  mp_fft_store(n, radix, nfft, tmp1fft, tmp);
  // Both cross terms carry the exponent e1 + e2 - i, so they add in the split domain.
  mp_fft_load(n, radix, nfft, i, in1, tmp1fft);
  mp_spec_mul_add(nfft, tmp2fft, tmp1fft, tmp3fft, iwork, w);
  mp_fft_store(h, radix, nfft, tmp3fft, out);
  mp_clear_digits_from(h, n, out);
  mp_plus(n, radix, out, tmp, out);
}

void mp_product_keep(int n, int radix, const int32_t *in1, const int32_t *in2, int32_t *out,
                     int32_t *tmp, int nfft, double *tmp1fft, double *tmp2fft, int *iwork,
                     double *w) {
  const int i = lower_start(n, nfft, in2);
  const int h = cross_length(n, i);
  mp_fft_load(n, radix, nfft, 0, in1, tmp1fft);
  mp_fft_load(n, radix, nfft, 0, in2, tmp2fft);
  mp_spec_mul(nfft, tmp1fft, tmp2fft, iwork, w);
  mp_fft_store(n, radix, nfft, tmp2fft, tmp);
  mp_fft_load(n, radix, nfft, i, in2, tmp2fft);
  mp_spec_mul_kept(nfft, tmp1fft, tmp2fft, iwork, w);
  mp_fft_store(h, radix, nfft, tmp2fft, out);
  mp_clear_digits_from(h, n, out);
  mp_plus(n, radix, out, tmp, out);
}

void mp_product_self_kept(int n, int radix, double *tmp1fft, const int32_t *in, int32_t *out,
                          int32_t *tmp, int nfft, double *tmp2fft, int *iwork, double *w) {
  // upper x (upper + lower), the kept upper slice used twice.
  const int i = lower_start(n, nfft, in);
  const int h = cross_length(n, i);
  mp_fft_load(n, radix, nfft, i, in, tmp2fft);
  mp_spec_mul_kept(nfft, tmp1fft, tmp2fft, iwork, w);
  mp_fft_store(h, radix, nfft, tmp2fft, tmp);
  mp_clear_digits_from(h, n, tmp);
  mp_spec_square_kept(nfft, tmp1fft, iwork, w);
  mp_fft_store(n, radix, nfft, tmp1fft, out);
  mp_plus(n, radix, out, tmp, out);
}

void mp_square_half(int n, int radix, const int32_t *in, int32_t *out, int nfft, double *tmp1fft,
                    int *iwork, double *w) {
  mp_fft_load(n, radix, nfft, 0, in, tmp1fft);
  mp_spec_square(nfft, tmp1fft, iwork, w);
  mp_fft_store(n, radix, nfft, tmp1fft, out);
}

void mp_square(int n, int radix, const int32_t *in, int32_t *out, int32_t *tmp, int nfft,
               double *tmp1fft, double *tmp2fft, int *iwork, double *w) {
  const int i = lower_start(n, nfft, in);
  const int h = cross_length(n, i);
  mp_fft_load(n, radix, nfft, 0, in, tmp1fft);
  mp_fft_load(n, radix, nfft, i, in, tmp2fft);
  mp_spec_mul(nfft, tmp1fft, tmp2fft, iwork, w);
  mp_fft_store(h, radix, nfft, tmp2fft, tmp);
  mp_clear_digits_from(h, n, tmp);
  mp_plus(h, radix, tmp, tmp, tmp);  // 2 upper x lower
  mp_spec_square_kept(nfft, tmp1fft, iwork, w);
  mp_fft_store(n, radix, nfft, tmp1fft, out);
  mp_plus(n, radix, out, tmp, out);
}

void mp_product_kept(int n, int radix, const double *tmp1fft, const int32_t *in2, int32_t *out,
                     int32_t *tmp, int nfft, double *tmp2fft, int *iwork, double *w) {
  const int i = lower_start(n, nfft, in2);
  const int h = cross_length(n, i);
  mp_fft_load(n, radix, nfft, 0, in2, tmp2fft);
  mp_spec_mul_kept(nfft, tmp1fft, tmp2fft, iwork, w);
  mp_fft_store(n, radix, nfft, tmp2fft, tmp);
  mp_fft_load(n, radix, nfft, i, in2, tmp2fft);
  mp_spec_mul_kept(nfft, tmp1fft, tmp2fft, iwork, w);
  mp_fft_store(h, radix, nfft, tmp2fft, out);
  mp_clear_digits_from(h, n, out);
  mp_plus(n, radix, out, tmp, out);
}

void mp_product_half(int n, int radix, const int32_t *in1, const int32_t *in2, int32_t *out,
                     int nfft, double *tmp1fft, double *tmp2fft, int *iwork, double *w) {
  mp_fft_load(n, radix, nfft, 0, in1, tmp1fft);
  mp_fft_load(n, radix, nfft, 0, in2, tmp2fft);
  mp_spec_mul(nfft, tmp1fft, tmp2fft, iwork, w);
  mp_fft_store(n, radix, nfft, tmp2fft, out);
}

void mp_product_kept_at(int n, int radix, const double *tmp1fft, int shift, const int32_t *in,
                        int32_t *out, int nfft, double *tmp2fft, int *iwork, double *w) {
  const int32_t *d = mp_digits(in);
  while (shift < n && d[shift] == 0) shift++;
  mp_fft_load(n, radix, nfft, shift, in, tmp2fft);
  mp_spec_mul_kept(nfft, tmp1fft, tmp2fft, iwork, w);
  mp_fft_store(n, radix, nfft, tmp2fft, out);
}

void mp_square_half_keep(int n, int radix, const int32_t *in, int32_t *out, int nfft,
                         double *tmp1fft, double *tmp2fft, int *iwork, double *w) {
  mp_fft_load(n, radix, nfft, 0, in, tmp1fft);
  mp_spec_square_into(nfft, tmp1fft, tmp2fft, iwork, w);
  mp_fft_store(n, radix, nfft, tmp2fft, out);
}

void mp_square_kept(int n, int radix, double *tmp1fft, int32_t *out, int nfft, int *iwork,
                    double *w) {
  mp_spec_square_kept(nfft, tmp1fft, iwork, w);
  mp_fft_store(n, radix, nfft, tmp1fft, out);
}
