// mp/newton.h: Newton iterations for the reciprocal, the square root and the reciprocal square
// root (tier mp_).
//
// Each driver writes a double-precision start value and refines it with Newton steps whose
// working FFT length nfft_w doubles from step to step, up to the full nfft. A step at nfft_w
// works on n_w = min(nfft_w + 2, n) digits, rounds its approximation to nfft_w/2 + 1 digits
// (one slice) and forms its correction to h = max(n_w/2 + 1, n_w - (nfft_w/2 + 1)) digits.
// It returns a precision measure: how many radix digits its starting value had right
// (nfft_w + 1 for an exact residual); the schedule repeats a length while the measure is low.
//
// The start values and mp_newton_start are shared with the swap program (templates over the
// digit type; mp_newton_start is inline). The steps and drivers are the in-memory program's
// (32-bit digits). Unless noted: n <= nfft + 2; in, out and the scratch numbers tmp1, tmp2
// (n + 2 words each) are distinct arrays; the two transform arrays (nfft + 2 doubles each) are
// overwritten, so a caller that keeps a spectrum passes other arrays; iwork and w as in
// mp/fft_mul.h. Nothing allocates.
#pragma once

#include <cstdint>

#include "mp/number.h"

// The first working FFT length: the smallest doubling c for which radix^c reaches 2^52,
// or nfft if that comes first (radix 10: 16, 100: 8, 10^4: 4, 10^8 and 10^9: 2).
inline int mp_newton_start(int radix, int nfft) {
  const double kEpsilon = 2.220446049250313e-16;  // 2^-52
  double v = radix;
  int c = 1;
  do {
    v = v * v;
    c = 2 * c;
  } while (v * kEpsilon < 1.0 && c < nfft);
  return c;
}

// Double-precision start values on n digits (the digits beyond what a double carries are not
// meaningful). out may be in.
// out ~ 1/in, with in's sign; in non-zero.
template <class Digit>
void mp_inv_init(int n, int radix, const Digit *in, Digit *out);
// out ~ sqrt(in) and out_rev ~ 1/sqrt(in), both positive; in > 0.
template <class Digit>
void mp_sqrt_init(int n, int radix, const Digit *in, Digit *out, Digit *out_rev);
// out ~ 1/sqrt(in), in > 0.
template <class Digit>
void mp_invisqrt_init(int n, int radix, int in, Digit *out);

// out = 1/in. Returns -1 for a zero in (out untouched), else 0.
int mp_inv(int n, int radix, const int32_t *in, int32_t *out, int32_t *tmp1, int32_t *tmp2,
           int nfft, double *tmp1fft, double *tmp2fft, int *iwork, double *w);

// out = sqrt(in). Returns -1 for in < 0 (out untouched); a zero in gives all n + 2 words of out
// zero and 0; else 0. tmp1 is left holding about half the digits of 1/sqrt(in). Needs
// n >= nfft (the steps load their approximation to h digits).
int mp_sqrt(int n, int radix, const int32_t *in, int32_t *out, int32_t *tmp1, int32_t *tmp2,
            int nfft, double *tmp1fft, double *tmp2fft, int *iwork, double *w);

// out = 1/sqrt(in) for a machine integer in. Returns -1 for in <= 0 (out untouched), else 0.
int mp_invisqrt(int n, int radix, int in, int32_t *out, int32_t *tmp1, int32_t *tmp2, int nfft,
                double *tmp1fft, double *tmp2fft, int *iwork, double *w);

// The steps, at the working values (n, nfft) = (n_w, nfft_w); each returns its precision
// measure. Digits of inout beyond n are not read.

// inout = x + x (1 - x in), x = inout rounded to one slice. Returns -exponent(1 - x in).
int mp_inv_newton(int n, int radix, const int32_t *in, int32_t *inout, int32_t *tmp1, int32_t *tmp2,
                  int nfft, double *tmp1fft, double *tmp2fft, int *iwork, double *w);

// Coupled step, x = inout -> sqrt(in), y = rev -> 1/x (rev on h digits):
// y = y (2 - x y) from y rounded to half a slice, then inout = x + y (in - x^2)/2 with x and the
// new y rounded to one slice. *state is the FFT length at which tmp1fft holds the kept spectrum
// of the rounded y (0: none); a step at twice that length reuses it for y^2 at half length.
// Returns exponent(in) - exponent(in - x^2), plus 1 when the residual's leading digit is the
// smaller. Needs h >= nfft/2 + 1, that is n >= nfft.
int mp_sqrt_newton(int n, int radix, const int32_t *in, int32_t *inout, int32_t *rev, int32_t *tmp,
                   int nfft, double *tmp1fft, double *tmp2fft, int *iwork, double *w, int *state);

// inout = x + x (1 - in x^2)/2, x = inout rounded to one slice. Returns -exponent(1 - in x^2).
int mp_invisqrt_newton(int n, int radix, int in, int32_t *inout, int32_t *tmp1, int32_t *tmp2,
                       int nfft, double *tmp1fft, double *tmp2fft, int *iwork, double *w);

// The schedule common to the Newton drivers of both programs: steps at (n_w, nfft_w) with
// n_w = min(nfft_w + 2, n), starting at nfft_w; step(n_w, nfft_w) runs one step and returns its
// precision measure. The first step that reaches an eighth of the full length is repeated if it
// gained no more than half its digits (a stricter test, applied once); any other step is
// repeated while it gained less than a third. The length doubles otherwise, and the schedule
// ends once the full length has run. A step repeated kMaxStepsAtOneLength times moves on all the
// same: good products always pass within a few repeats, so a step that keeps failing means the
// products no longer round correctly, which the round-off watch of mp_fft_store reports to the
// caller; the schedule stays finite. Products are formed in 64 bits (nfft may be 2^30).
constexpr int kMaxStepsAtOneLength = 16;

template <class Step>
void mp_newton_schedule(int n, int nfft, int nfft_w, Step step) {
  long long thr = 8, len = nfft_w;
  int runs = 0;
  while (len <= nfft) {
    const int n_w = int(len + 2 < n ? len + 2 : n);
    const long long prc = step(n_w, int(len));
    bool stay;
    if (thr * len >= nfft) {
      stay = 2 * prc <= n_w - 2;
      thr = 0;
    } else {
      stay = 3 * prc < n_w - 2;
    }
    if (++runs >= kMaxStepsAtOneLength) stay = false;
    if (!stay) {
      len *= 2;
      runs = 0;
    }
  }
}
