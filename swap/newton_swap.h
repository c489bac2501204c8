// swap/newton_swap.h: Newton iterations of the swap program (tier mp_): reciprocal, square root
// and reciprocal square root of short-digit mp numbers with one transform array in memory.
//
// Numbers have 16-bit digits (mp/number.h), n <= nfft + 2 digits, radix at most 10^4; tmpfft is
// the one array of nfft + 2 doubles (swap/fft_mul_swap.h). The drivers run the schedule of the
// in-memory program: start values in double precision, then steps whose working FFT length
// nfft_w doubles (a step may be repeated at one length) until the full length has been run.
// A step at nfft_w works on n_w = min(nfft_w + 2, n) digits, rounds its approximation to one
// slice of nfft_w/2 + 1 digits and forms its correction to h = max(n_w/2 + 1, n_w - nfft_w/2 - 1)
// digits; in the steps, n and nfft are these working values.
//
// The transform of the rounded approximation, by which a step multiplies more than once, lies
// in the transform file (f_name_tmp1fft) and is streamed; values that wait are parked in the
// number files (f_name_tmp1, f_name_tmp2), which are read back with f_swap_in_number (a parked
// number that is no valid number throws). The drivers use "tmp1var.swp", "tmp2var.swp" and
// "tmp1fft.swp", and remove the files they create before they return, also when a swap_error
// (swap/swap_file.h) leaves them. An invalid input returns -1, changes nothing and creates no
// file.
//
// Unless noted: the scratch numbers (tmp, tmp1, tmp2) and tmpfft are distinct from each other and
// from in, out and out_rev; out and out_rev are distinct from in. Scratch contents are lost.
#pragma once

#include <cstdint>

namespace mpswap {

// out = 1/in. -1 if in is zero (out untouched), else 0.
int mp_inv(int n, int radix, const int16_t *in, int16_t *out, int16_t *tmp, int nfft,
           double *tmpfft);

// out = sqrt(in) to n digits and out_rev = 1/sqrt(in) to about n/2 digits (its later digits are
// zero). -1 if in is negative (nothing changed). For in = 0 out becomes zero (all words),
// out_rev is not changed, no file is created, and the result is 0.
int mp_sqrt(int n, int radix, const int16_t *in, int16_t *out, int16_t *out_rev, int nfft,
            double *tmpfft);

// out = 1/sqrt(in). -1 if in <= 0 (out untouched), else 0.
int mp_invisqrt(int n, int radix, int in, int16_t *out, int16_t *tmp1, int16_t *tmp2, int nfft,
                double *tmpfft);

// The steps. Each returns its precision measure: how many digits its starting value had right
// (from the exponent of the residual), or nfft + 1 when the residual is exactly zero.

// x = inout approaches 1/in: x + x (1 - x in). f_name_tmp1 keeps the rounded x.
int mp_inv_newton(int n, int radix, const int16_t *in, int16_t *inout, int16_t *tmp,
                  const char *f_name_tmp1, int nfft, double *tmpfft, const char *f_name_tmp1fft);

// x approaches sqrt(in), y approaches 1/x (y on h digits): y (2 - x y) with y^2 formed at the
// half length, then x + y (in - x^2)/2. f_name_tmp1 keeps the rounded y, f_name_tmp2 the
// rounded x. *rev_fft_len is the length of the transform of y that f_name_tmp1fft holds after
// the step (0 before the first step); a step whose half length equals it reads that transform
// instead of transforming y again.
int mp_sqrt_newton(int n, int radix, const int16_t *in, int16_t *x, int16_t *y,
                   const char *f_name_tmp1, const char *f_name_tmp2, int nfft, double *tmpfft,
                   const char *f_name_tmp1fft, int *rev_fft_len);

// x = inout approaches 1/sqrt(in): x + x (1 - in x^2)/2.
int mp_invisqrt_newton(int n, int radix, int in, int16_t *inout, int16_t *tmp1, int16_t *tmp2,
                       int nfft, double *tmpfft, const char *f_name_tmp1fft);

}  // namespace mpswap
