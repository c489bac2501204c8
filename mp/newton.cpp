// mp/newton.cpp: the Newton steps and drivers of the in-memory program, and the 32-bit
// instantiation of the start values.
//
// Each step squares the error of its rounded approximation, so a step at nfft_w that starts
// from about nfft_w/2 correct digits ends with about nfft_w; the next step doubles the length.
// The approximation is rounded to one slice, so that its kept split spectrum serves every
// product of the step. Corrections are formed to h digits, about half the working length: they
// are multiplied by a residual that is already small.
//
// Corrections stored to h digits are added over n; their digit words h .. n-1 still hold the
// residual or an earlier value of the scratch number and are cleared first. Left in place they
// land inside the sum whenever the step's measure falls short of n - h (repeated or early
// steps), and with garbage in the scratch numbers even a converged step would pick them up.
#include "mp/newton.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "mp/elementary.h"
#include "mp/fft_mul.h"
#include "mp/newton_impl.h"

MP_INSTANTIATE_NEWTON_INIT(int32_t)

namespace {

int correction_length(int n, int nfft) { return std::max(n / 2 + 1, n - (nfft / 2 + 1)); }

// r = x r to h digits, as a number of n: x's kept split spectrum is in tmp1fft, r is loaded
// from its first non-zero digit.
void kept_times(int n, int h, int radix, const double *tmp1fft, int32_t *r, int nfft,
                double *tmp2fft, int *iwork, double *w) {
  mp_fft_load(h, radix, nfft, mp_leading_zeros(h, r), r, tmp2fft);
  mp_spec_mul_kept(nfft, tmp1fft, tmp2fft, iwork, w);
  mp_fft_store(h, radix, nfft, tmp2fft, r);
  mp_clear_digits_from(h, n, r);
}

}  // namespace

int mp_inv_newton(int n, int radix, const int32_t *in, int32_t *inout, int32_t *tmp1, int32_t *tmp2,
                  int nfft, double *tmp1fft, double *tmp2fft, int *iwork, double *w) {
  const int slice = nfft / 2 + 1;
  const int h = correction_length(n, nfft);
  mp_round_to(n, radix, slice, inout);

  // r = 1 - x upper(in) - x lower(in), both products from the kept spectrum of x.
  mp_fft_load(n, radix, nfft, 0, inout, tmp1fft);
  mp_fft_load(n, radix, nfft, 0, in, tmp2fft);
  mp_spec_mul(nfft, tmp1fft, tmp2fft, iwork, w);
  mp_fft_store(n, radix, nfft, tmp2fft, tmp1);
  mp_set_one(n, radix, tmp2);
  mp_minus(n, radix, tmp2, tmp1, tmp2);
  const int32_t *din = mp_digits(in);
  int j = slice;
  while (j < n && din[j] == 0) j++;
  mp_fft_load(n, radix, nfft, j, in, tmp2fft);
  mp_spec_mul_kept(nfft, tmp1fft, tmp2fft, iwork, w);
  mp_fft_store(n, radix, nfft, tmp2fft, tmp1);
  mp_minus(h, radix, tmp2, tmp1, tmp2);
  const int32_t r_sign = mp_sign(tmp2), r_exp = mp_exponent(tmp2);

  // x + x r
  kept_times(n, h, radix, tmp1fft, tmp2, nfft, tmp2fft, iwork, w);
  mp_plus(n, radix, inout, tmp2, inout);
  return r_sign != 0 ? -r_exp : nfft + 1;
}

int mp_sqrt_newton(int n, int radix, const int32_t *in, int32_t *inout, int32_t *rev, int32_t *tmp,
                   int nfft, double *tmp1fft, double *tmp2fft, int *iwork, double *w, int *state) {
  const int dh = nfft > 3 ? nfft / 2 : 2;
  const int slice = nfft / 2 + 1;
  const int h = correction_length(n, nfft);
  // x is loaded with count h: a shorter h would truncate x below its slice and the residual
  // would belong to another x than the one corrected.
  assert(h >= slice && "mp_sqrt needs n >= nfft");

  // y = y (2 - x y): y needs only half the precision of x, so y^2 runs at half length. After a
  // doubling, the previous step's rounded y is already at this length and its spectrum kept.
  mp_round_to(h, radix, dh / 2 + 1, rev);
  if (*state == dh) {
    mp_spec_square_kept(dh, tmp1fft, iwork, w);
  } else {
    mp_fft_load(h, radix, dh, 0, rev, tmp1fft);
    mp_spec_square(dh, tmp1fft, iwork, w);
  }
  mp_fft_store(h, radix, dh, tmp1fft, tmp);
  mp_round_to(n, radix, slice, inout);
  mp_fft_load(h, radix, nfft, 0, inout, tmp1fft);
  mp_fft_load(h, radix, nfft, 0, tmp, tmp2fft);
  mp_spec_mul(nfft, tmp1fft, tmp2fft, iwork, w);
  mp_fft_store(h, radix, nfft, tmp2fft, tmp);
  mp_minus(h, radix, rev, tmp, tmp);
  mp_plus(h, radix, rev, tmp, rev);

  // r = in - x^2 from the kept spectrum of x.
  mp_spec_square_kept(nfft, tmp1fft, iwork, w);
  mp_fft_store(n, radix, nfft, tmp1fft, tmp);
  mp_minus(n, radix, in, tmp, tmp);
  const int32_t in_exp = mp_exponent(in), in_lead = mp_digits(in)[0];
  const int32_t r_sign = mp_sign(tmp), r_exp = mp_exponent(tmp), r_lead = mp_digits(tmp)[0];

  // x + y r / 2, keeping the spectrum of the rounded y for the next step.
  mp_round_to(h, radix, slice, rev);
  mp_fft_load(h, radix, nfft, 0, rev, tmp1fft);
  mp_fft_load(h, radix, nfft, 0, tmp, tmp2fft);
  mp_spec_mul(nfft, tmp1fft, tmp2fft, iwork, w);
  mp_fft_store(h, radix, nfft, tmp2fft, tmp);
  *state = nfft;
  mp_clear_digits_from(h, n, tmp);
  mp_halve(h, radix, tmp, tmp);
  mp_plus(n, radix, inout, tmp, inout);
  if (r_sign == 0) return nfft + 1;
  return in_exp - r_exp + (r_lead < in_lead ? 1 : 0);
}

int mp_invisqrt_newton(int n, int radix, int in, int32_t *inout, int32_t *tmp1, int32_t *tmp2,
                       int nfft, double *tmp1fft, double *tmp2fft, int *iwork, double *w) {
  const int h = correction_length(n, nfft);
  mp_round_to(n, radix, nfft / 2 + 1, inout);

  // r = 1 - in x^2; x^2 of a one-slice x is exact to n digits.
  mp_fft_load(n, radix, nfft, 0, inout, tmp1fft);
  mp_spec_square_into(nfft, tmp1fft, tmp2fft, iwork, w);
  mp_fft_store(n, radix, nfft, tmp2fft, tmp1);
  mp_times_int(n, radix, tmp1, in, tmp1);
  mp_set_one(n, radix, tmp2);
  mp_minus(n, radix, tmp2, tmp1, tmp2);
  const int32_t r_sign = mp_sign(tmp2), r_exp = mp_exponent(tmp2);

  // x + x r / 2
  kept_times(n, h, radix, tmp1fft, tmp2, nfft, tmp2fft, iwork, w);
  mp_halve(h, radix, tmp2, tmp2);
  mp_plus(n, radix, inout, tmp2, inout);
  return r_sign != 0 ? -r_exp : nfft + 1;
}

int mp_inv(int n, int radix, const int32_t *in, int32_t *out, int32_t *tmp1, int32_t *tmp2,
           int nfft, double *tmp1fft, double *tmp2fft, int *iwork, double *w) {
  if (mp_sign(in) == 0) return -1;
  const int nfft_w = mp_newton_start(radix, nfft);
  mp_inv_init(std::min(n, nfft_w + 2), radix, in, out);
  mp_newton_schedule(n, nfft, nfft_w, [&](int nw, int fw) {
    return mp_inv_newton(nw, radix, in, out, tmp1, tmp2, fw, tmp1fft, tmp2fft, iwork, w);
  });
  return 0;
}

int mp_sqrt(int n, int radix, const int32_t *in, int32_t *out, int32_t *tmp1, int32_t *tmp2,
            int nfft, double *tmp1fft, double *tmp2fft, int *iwork, double *w) {
  if (mp_sign(in) < 0) return -1;
  if (mp_sign(in) == 0) {
    std::fill(out, out + mp_elements<int32_t>(n), 0);
    return 0;
  }
  int rev_fft_len = 0;
  const int nfft_w = mp_newton_start(radix, nfft);
  mp_sqrt_init(std::min(n, nfft_w + 2), radix, in, out, tmp1);
  mp_newton_schedule(n, nfft, nfft_w, [&](int nw, int fw) {
    return mp_sqrt_newton(nw, radix, in, out, tmp1, tmp2, fw, tmp1fft, tmp2fft, iwork, w,
                          &rev_fft_len);
  });
  return 0;
}

int mp_invisqrt(int n, int radix, int in, int32_t *out, int32_t *tmp1, int32_t *tmp2, int nfft,
                double *tmp1fft, double *tmp2fft, int *iwork, double *w) {
  if (in <= 0) return -1;
  const int nfft_w = mp_newton_start(radix, nfft);
  mp_invisqrt_init(std::min(n, nfft_w + 2), radix, in, out);
  mp_newton_schedule(n, nfft, nfft_w, [&](int nw, int fw) {
    return mp_invisqrt_newton(nw, radix, in, out, tmp1, tmp2, fw, tmp1fft, tmp2fft, iwork, w);
  });
  return 0;
}
