// mp/roundoff.h: the round-off policy of both programs: how the error of a product is measured,
// how the radix is chosen from a measurement, and what a run accepts.
//
// The error of a product is the largest distance of a coefficient of the inverse-transformed
// array, scaled by 2/nfft, from the nearest integer. The store (mp_fft_store) rounds every
// coefficient to the nearest integer, so its digits are right while that distance stays below
// 1/2, and its round-off watch (mp_fft_roundoff) keeps the largest distance of a run.
//
// The radix test predicts it. It squares, at radix 10, the slice of the largest magnitudes the
// loader produces (every digit at the loader's worst case), measures the distance, and adds an
// allowance for the rounding of the transform itself, which a radix-10 product hardly shows.
// Each extra decimal digit of the radix multiplies the coefficients, and with them their
// absolute error, by about 100, so the radix grows tenfold while 100 times the predicted error
// stays below the program's limit, and only while the radix is at most its cap.
//
// Who accepts what:
//   pi_agm       twice its predicted error below 0.3 (a margin of two against products that are
//                not the worst case in shape but are still near it): a predicted distance of at
//                most 0.15;
//   pi_agm_swap  its predicted error below 0.35, the guard itself: its transforms are the
//                table-free ones, whose round-off the test sees directly;
//   the guard    a run stops before any digit is written once the watch passes 0.35: good runs
//                stay far below it at every length, and 0.5 means wrong digits.
// So no radix the choice accepts is one whose worst-case product the guard would refuse. The
// programs print their predicted error as "error_margin=": pi_agm with its factor of two.
//
// pi_agm_swap measures its radix test's square as a carry release that splits each coefficient
// plus the carry into radix digits and takes the fraction's distance from one half
// (mp_roundoff_distance_released); pi_agm and the watch take the distance of the coefficient
// itself (mp_roundoff_distance). Both see the same rounding of the same coefficients, to the
// last bits of a double; the swap program keeps its measure because its value is the
// error_margin it prints.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

// The largest distance a run accepts; a product beyond it stops the run.
constexpr double kRoundoffGuard = 0.35;

// The allowance for the transform's own rounding in a prediction for numbers of n digits: 25 n
// units of 2^-52 (DBL_EPSILON n 100 / 4 with the product in integer arithmetic).
inline double mp_transform_allowance(int n) { return DBL_EPSILON * double(int64_t(n) * 100 / 4); }

struct RadixPolicy {
  double margin;  // the predicted error is multiplied by this before it is compared
  double limit;   // 100 times the result must stay below this for one more decimal digit
  int cap;        // the radix grows only while it is at most this
};

// pi_agm: 32-bit digits. The radix grows only while it is at most 107374182, so it never passes
// 10^9: a radix of 10^8 may still grow to 10^9, which keeps the balanced digits and the sums of
// two digits inside an int32.
constexpr RadixPolicy kMemoryRadixPolicy = {2.0, 0.3, 107374182};
// pi_agm_swap: 16-bit digits. The cap 1638 (2^14 / 10) keeps the radix at most 10^4, so that a
// digit and the sum of two digits fit an int16.
constexpr RadixPolicy kSwapRadixPolicy = {1.0, kRoundoffGuard, 1638};

struct RadixChoice {
  int radix = 10;
  int log10_radix = 1;
  double error_margin = 0.0;  // the predicted error at the chosen radix, margin included
};

// measured: the radix test's distance at radix 10 for numbers of n digits.
inline RadixChoice mp_choose_radix(double measured, int n, const RadixPolicy &p) {
  RadixChoice c;
  double err = p.margin * measured + mp_transform_allowance(n);
  while (err * 100 < p.limit && c.radix <= p.cap) {
    err *= 100;
    c.log10_radix++;
    c.radix *= 10;
  }
  c.error_margin = err;
  return c;
}

// Fills tmpfft (nfft + 2 doubles) as the loader fills it at its worst case for numbers of n
// digits: a lead of radix - 1, then radix, then digits of magnitude (radix + 1)/2 up to the end
// of the slice, zeros in the rest of the array, exponent 0 and sign slot radix - 1.
inline void mp_load_worst_case(int n, int radix, int nfft, double *tmpfft) {
  const int j = nfft / 2 + 1 < n ? nfft / 2 + 1 : n;
  tmpfft[nfft + 1] = radix - 1;
  for (int k = j + 1; k <= nfft; k++) tmpfft[k] = 0;
  for (int k = 3; k <= j; k++) tmpfft[k] = (radix + 1) / 2;
  tmpfft[2] = radix;
  tmpfft[1] = radix - 1;
  tmpfft[0] = 0;
}

// The error of an inverse-transformed product array: the largest distance of elements 2 ..
// nfft + 1, scaled by 2/nfft, from the nearest integer, after the wrapped top position has been
// unfolded into element nfft + 1. a is changed (element nfft + 1).
inline double mp_roundoff_distance(int nfft, double *a) {
  const double scale = 2.0 / nfft;
  a[nfft + 1] = a[1] - std::fabs(nfft * a[nfft + 1] / 2);
  double err = 0.0;
  for (int k = nfft + 1; k >= 2; k--) {
    const double v = a[k] * scale;
    const double dist = std::fabs(v - std::floor(v + 0.5));
    if (dist > err) err = dist;
  }
  return err;
}

// The same error seen through a carry release: v = scaled coefficient + carry + 0.5 is split as
// r^2 th + r trunc(y) + digit + fraction with y in [0, 2r), and a coefficient's error is the
// distance of its fraction from one half. a is changed (element nfft + 1).
inline double mp_roundoff_distance_released(int radix, int nfft, double *a) {
  const double r = radix, scale = 2.0 / nfft;
  a[nfft + 1] = a[1] - std::fabs(nfft * a[nfft + 1] / 2);
  double err = 0, lo = 0, hi = 0;
  for (int k = nfft + 1; k >= 2; k--) {
    double v = a[k] * scale + lo + 0.5;
    double d = v / (r * r);
    double th = std::trunc(d) - 1;
    double y = r * (d - th);
    double f = r * (y - std::trunc(y));  // v mod r
    const double dist = std::fabs(f - std::trunc(f) - 0.5);
    if (dist > err) err = dist;
    lo = hi + std::trunc(y);
    hi = th;
  }
  return err;
}
