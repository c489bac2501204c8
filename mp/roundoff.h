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

#include "mp/fft_check.h"
#include "mp/fft_mul.h"

// The largest distance a run accepts; a product beyond it stops the run.
constexpr double kRoundoffGuard = 0.35;

// The round-off watch of a calculation: the largest distance its products' stores have shown,
// NaN once one was not finite (it stays NaN). A run owns one and hands it to every transform
// back-end it makes (mp/products.h), which tells it of each product before and after the
// store; before_store is where a test build may change a product before it is stored.
//
// A watch that checks (check_products) also judges every product: the back-end gives it what
// the product's operands make of the check values (mp/fft_check.h), and a product whose store
// gave other values, or whose distance passes kRoundoffGuard (or is not finite), fails:
// failures() counts it, its distance does not join the largest, and saw() throws
// ProductCheckFailed, which leaves the operation at once (the swap back-end's files go as for a
// swap_error). The caller then runs the operation again on a route that is exact whatever its
// operands (mp/exact_product.h).
struct ProductCheckFailed {};

class ProductWatch {
 public:
  virtual ~ProductWatch() = default;
  virtual void before_store(int nfft, double *din) {
    (void)nfft;
    (void)din;
  }
  // Whether the stores of the back-ends compute the check values, and the products are judged.
  void check_products(bool on) { checking_ = on; }
  bool checking() const { return checking_; }
  // The store of a product; expected is what its operands make of the check values (nullptr
  // where the back-end has none, as for the radix test).
  void saw(const StoreReport &r, const CheckValues *expected = nullptr) {
    if (checking_ && expected) {
      checked_++;
      if (r.values != *expected || !(r.distance <= kRoundoffGuard)) {
        failures_++;
        throw ProductCheckFailed();
      }
    }
    if (largest_ != largest_) return;
    if (r.distance > largest_ || r.distance != r.distance) largest_ = r.distance;
  }
  // Products formed on the exact route (mp/exact_product.h), and how many of their sub-products
  // failed a check: the route was then not exact.
  void saw_exact(long products, long failures) {
    exact_ += products;
    exact_failures_ += failures;
  }
  double largest() const { return largest_; }
  long checked() const { return checked_; }
  long failures() const { return failures_; }
  long exact() const { return exact_; }
  long exact_failures() const { return exact_failures_; }
  // Goes on from what an earlier part of the same calculation had reached (a resumed run).
  void restore(double distance) { largest_ = distance; }
  void restore_counts(long checked, long failures, long exact) {
    checked_ = checked;
    failures_ = failures;
    exact_ = exact;
  }

 private:
  double largest_ = 0.0;
  bool checking_ = false;
  long checked_ = 0, failures_ = 0, exact_ = 0, exact_failures_ = 0;
};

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

// Fills tmpfft (nfft + 2 doubles) as the loader fills it for a slice of nfft/2 + 1 digits of
// this radix drawn from a fixed pseudo-random sequence (the same on every machine): the lead in
// [1, radix), the next digit with a lent unit in [0, radix], balanced digits in
// [-radix/2, radix/2), zeros in the rest of the array, exponent 0 and sign slot the lead.
inline void mp_load_typical(int radix, int nfft, double *tmpfft) {
  uint64_t state = 0x6a09e667f3bcc909u;
  const auto next = [&state](int64_t range) {  // splitmix64, reduced to [0, range)
    uint64_t z = (state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    z ^= z >> 31;
    return int64_t(z % uint64_t(range));
  };
  const int j = nfft / 2 + 1;
  for (int k = j + 1; k <= nfft; k++) tmpfft[k] = 0;
  for (int k = 3; k <= j; k++) tmpfft[k] = double(next(radix) - radix / 2);
  tmpfft[2] = double(next(int64_t(radix) + 1));
  tmpfft[1] = double(1 + next(radix - 1));
  tmpfft[nfft + 1] = tmpfft[1];
  tmpfft[0] = 0;
}

// The radix of a checked run: the largest power of ten up to `most` whose typical square
// (mp_load_typical) at the run's length keeps a distance of at most `limit`; measure(radix)
// gives that distance. The radix stays at least 10.
template <class Measure>
RadixChoice mp_choose_typical_radix(int most, double limit, Measure measure) {
  RadixChoice c;
  c.radix = 10;
  c.log10_radix = 1;
  while (int64_t(c.radix) * 10 <= most) {
    c.radix *= 10;
    c.log10_radix++;
  }
  for (;;) {
    c.error_margin = measure(c.radix);
    if (c.error_margin <= limit || c.radix == 10) return c;
    c.radix /= 10;
    c.log10_radix--;
  }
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
