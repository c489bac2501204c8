// mp/newton.h: Newton iterations for the reciprocal, the square root and the reciprocal square
// root (tier mp_), written once for both programs over the transform back-end of
// mp/products.h.
//
// Each driver writes a double-precision start value and refines it with Newton steps whose
// working FFT length nfft_w doubles from step to step, up to the full nfft. A step at nfft_w
// works on n_w = min(nfft_w + 2, n) digits, rounds its approximation to nfft_w/2 + 1 digits
// (one slice, so that the transform of the rounded value serves every product of the step)
// and forms its correction to h = max(n_w/2 + 1, n_w - (nfft_w/2 + 1)) digits. It returns a
// precision measure: how many radix digits its starting value had right (nfft_w + 1 for an
// exact residual); the schedule repeats a length while the measure is low.
//
// Unless noted: n <= nfft + 2; in, out and the scratch numbers are distinct arrays; the
// back-end's arrays and files are overwritten, and the drivers remove the swap files they
// create (also when a swap_error leaves them). The start values are templates over the digit
// type, the steps and drivers over the back-end. Nothing allocates. A driver's status and a
// step's measure are results the caller must act on ([[nodiscard]]).
#pragma once

#include <cstdint>

#include "mp/number.h"

// The first working FFT length of a Newton driver at length nfft. The working lengths are
// nfft / 2^m, of the form of nfft (3 2^j and 5 2^j stay of their form down to 6 and 10, powers
// of two down to 2): the first is the shortest of them from c on, c the smallest power of two
// for which radix^c reaches 2^52 (radix 10: 16, 100: 8, 10^4: 4, 10^8 and 10^9: 2), or nfft if
// that comes first.
inline int mp_newton_start(int radix, int nfft) {
  const double kEpsilon = 2.220446049250313e-16;  // 2^-52
  double v = radix;
  int c = 1;
  do {
    v = v * v;
    c = 2 * c;
  } while (v * kEpsilon < 1.0 && c < nfft);
  int len = nfft;
  while ((len / 2) % 2 == 0 && len / 2 >= c) len /= 2;
  return len;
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
template <class B>
[[nodiscard]] int mp_inv(B &b, int n, int radix, const typename B::Digit *in,
                         typename B::Digit *out, typename B::Digit *tmp, int nfft);

// out = sqrt(in) to n digits and out_rev = 1/sqrt(in) to about n/2 digits (its later digits are
// zero). Returns -1 for in < 0 (nothing changed); a zero in gives all words of out zero,
// out_rev unchanged, and 0; else 0. Needs n >= nfft (the steps load their approximation to h
// digits).
template <class B>
[[nodiscard]] int mp_sqrt(B &b, int n, int radix, const typename B::Digit *in,
                          typename B::Digit *out, typename B::Digit *out_rev, int nfft);

// out = 1/sqrt(in) for a machine integer in. Returns -1 for in <= 0 (out untouched), else 0.
template <class B>
[[nodiscard]] int mp_invisqrt(B &b, int n, int radix, int in, typename B::Digit *out,
                              typename B::Digit *tmp1, typename B::Digit *tmp2, int nfft);

// The steps, at the working values (n, nfft) = (n_w, nfft_w); each returns its precision
// measure. Digits of inout beyond n are not read.

// inout = x + x (1 - x in), x = inout rounded to one slice; x times the n digits of in is two
// slice products (upper and lower part of in). x waits in the first park slot while inout
// serves as scratch. Returns -exponent(1 - x in).
template <class B>
[[nodiscard]] int mp_inv_newton(B &b, int n, int radix, const typename B::Digit *in,
                                typename B::Digit *inout, typename B::Digit *tmp, int nfft);

// Coupled step, x -> sqrt(in), y -> 1/x (y on h digits): y (2 - x y) with y^2 formed at the
// half length (y needs half the precision of x), then x + y (in - x^2)/2 with the new y. x and
// y serve as scratch while their rounded values wait parked (y first, x second); the residual
// in - x^2 waits in the brief slot. *kept_y_len is the FFT length at which K holds the
// transform of the rounded y after the step (0 before the first step): a step whose half length
// equals it squares that transform instead of transforming y again. Returns exponent(in) -
// exponent(in - x^2), plus 1 when the residual's leading digit is the smaller. Needs
// h >= nfft/2 + 1, that is n >= nfft.
template <class B>
[[nodiscard]] int mp_sqrt_newton(B &b, int n, int radix, const typename B::Digit *in,
                                 typename B::Digit *x, typename B::Digit *y, int nfft,
                                 int *kept_y_len);

// inout = x + x (1 - in x^2)/2, x = inout rounded to one slice. Returns -exponent(1 - in x^2).
template <class B>
[[nodiscard]] int mp_invisqrt_newton(B &b, int n, int radix, int in, typename B::Digit *inout,
                                     typename B::Digit *tmp1, typename B::Digit *tmp2, int nfft);

// The schedule of the Newton drivers: steps at (n_w, nfft_w) with
// n_w = min(nfft_w + 2, n), starting at nfft_w; step(n_w, nfft_w) runs one step and returns its
// precision measure. At the first length that reaches an eighth of the full one the steps repeat
// until one gained more than half its digits (a stricter test, at that length only); any other
// step is repeated while it gained less than a third. The stricter test gives the later lengths
// the margin of a whole step; where the drivers start at that length, the steps before it passes
// are those from the double start value, so it must hold at the length, not for its first step.
// The length doubles otherwise, and the schedule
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
    const bool strict = thr * len >= nfft;
    bool stay = strict ? 2 * prc <= n_w - 2 : 3 * prc < n_w - 2;
    if (++runs >= kMaxStepsAtOneLength) stay = false;
    if (!stay) {
      if (strict) thr = 0;
      len *= 2;
      runs = 0;
    }
  }
}
