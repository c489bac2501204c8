// swap/swap_transforms.cpp: the swap transform back-end, and the products and Newton iterations
// of the swap program instantiated over it.
#include "swap/swap_transforms.h"

#include <cstddef>
#include <cstring>

#include "fft/fft_tablefree.h"
#include "par/parallel.h"
#include "mp/elementary.h"
#include "mp/fft_mul.h"
#include "mp/newton_impl.h"
#include "mp/products_impl.h"
#include "mp/roundoff.h"

namespace mpswap {
namespace {

size_t transform_bytes(int nfft) { return sizeof(double) * (size_t(nfft) + 2); }

// Every array transformed forward here is a loaded slice: its upper half counts as zero.
// Spectra, in memory and in the transform file, are in bit-reversed order; every product on
// them is pointwise.
void forward(int nfft, double *tmpfft) { fft::tablefree::rfttrans_lower_rev(nfft, tmpfft + 1); }
void inverse(int nfft, double *tmpfft) { fft::tablefree::rfttrans_rev_back(nfft, tmpfft + 1); }

}  // namespace

void SwapTransforms::store_product(int count, int radix, int nfft, int16_t *out,
                                   const CheckValues &expected) {
  if (watch_) watch_->before_store(nfft, tmpfft_);
  StoreReport report;
  report.check = checking();
  mp_fft_store(count, radix, nfft, tmpfft_, out, &report);
  if (watch_) watch_->saw(report, &expected);
}

void SwapTransforms::load(int count, int radix, int nfft, int shift, const int16_t *x,
                          CheckValues *values) {
  mp_fft_load(count, radix, nfft, shift, x, tmpfft_, checking() ? values : nullptr);
}

void SwapTransforms::keep(int radix, int nfft, int count, int shift, const int16_t *x) {
  load(count, radix, nfft, shift, x, &k_values_);
  forward(nfft, tmpfft_);
  f_swap_out(transform_bytes(nfft), transform_file_, tmpfft_);
  in_memory_ = true;
}

void SwapTransforms::kept_times(int radix, int nfft, int count, int shift, const int16_t *y,
                                int store, int16_t *out) {
  CheckValues y_values;
  load(count, radix, nfft, shift, y, &y_values);
  in_memory_ = false;
  f_swap_convolve(nfft, transform_file_, tmpfft_);
  store_product(store, radix, nfft, out, check_product(k_values_, y_values));
}

void SwapTransforms::kept_times_exchange(int radix, int nfft, int count, int shift,
                                         const int16_t *y, int store, int16_t *out) {
  CheckValues y_values;
  load(count, radix, nfft, shift, y, &y_values);
  in_memory_ = false;
  forward(nfft, tmpfft_);
  f_swap_cmul_xchg(nfft, transform_file_, tmpfft_);
  inverse(nfft, tmpfft_);
  store_product(store, radix, nfft, out, check_product(k_values_, y_values));
  k_values_ = y_values;
}

// The file keeps K whatever the use; tmpfft is squared in place.
void SwapTransforms::kept_square(int radix, int nfft, int store, int16_t *out, KeptUse) {
  if (!in_memory_) f_swap_in(transform_bytes(nfft), transform_file_, tmpfft_);
  in_memory_ = false;
  mp_fft_square(nfft, tmpfft_);
  inverse(nfft, tmpfft_);
  store_product(store, radix, nfft, out, check_product(k_values_, k_values_));
}

void SwapTransforms::square(int radix, int nfft, int count, int shift, const int16_t *x,
                            int store, int16_t *out) {
  CheckValues x_values;
  load(count, radix, nfft, shift, x, &x_values);
  in_memory_ = false;
  forward(nfft, tmpfft_);
  mp_fft_square(nfft, tmpfft_);
  inverse(nfft, tmpfft_);
  store_product(store, radix, nfft, out, check_product(x_values, x_values));
}

// A brief stay is in the transform array: a number of h digits takes far less room than it.
void SwapTransforms::park(ParkSlot slot, int m, const int16_t *x) {
  parked_[int(slot)] = m;
  if (slot == ParkSlot::brief) {
    par::move_bytes(tmpfft_, x, int64_t(mp_bytes<int16_t>(m)));
    in_memory_ = false;
  } else {
    f_swap_out(mp_bytes<int16_t>(m), kParkFiles[int(slot)], x);
  }
}

// The read writes the sign, the exponent and the first m digits; only the rest is zeroed.
void SwapTransforms::unpark(ParkSlot slot, int nz, int radix, int16_t *x) {
  const int m = parked_[int(slot)];
  mp_clear_digits_from(m, nz, x);
  if (slot == ParkSlot::brief) {
    par::move_bytes(x, tmpfft_, int64_t(mp_bytes<int16_t>(m)));
  } else {
    f_swap_in_number(mp_bytes<int16_t>(m), radix, kParkFiles[int(slot)], x);
  }
}

double SwapTransforms::typical_error_test(int radix, int nfft) {
  mp_load_typical(radix, nfft, tmpfft_);
  in_memory_ = false;
  forward(nfft, tmpfft_);
  mp_fft_square(nfft, tmpfft_);
  inverse(nfft, tmpfft_);
  return mp_roundoff_distance(nfft, tmpfft_);
}

double SwapTransforms::radix_error_test(int n, int radix, int nfft) {
  mp_load_worst_case(n, radix, nfft, tmpfft_);
  in_memory_ = false;
  forward(nfft, tmpfft_);
  mp_fft_square(nfft, tmpfft_);
  inverse(nfft, tmpfft_);
  return mp_roundoff_distance_released(radix, nfft, tmpfft_);
}

// The pairs are independent: with several threads each squares a range of them.
void mp_fft_square(int nfft, double *tmpfft) {
  double *a = tmpfft;
  a[0] = 2 * a[0];
  a[1] = a[1] * a[1];
  a[2] = a[2] * a[2];
  constexpr int64_t kGrain = 1024, kMinPart = 16384;  // pairs
  par::for_parts(nfft / 2 - 1, kGrain, kMinPart, [a](int64_t begin, int64_t end) {
    for (int64_t k = begin; k < end; k++) {
      const int64_t i = 3 + 2 * k;
      double re = a[i] * a[i] - a[i + 1] * a[i + 1];
      double im = 2 * a[i] * a[i + 1];
      a[i] = re;
      a[i + 1] = im;
    }
  });
  a[nfft + 1] = a[nfft + 1] * a[nfft + 1];
}

}  // namespace mpswap

using mpswap::SwapTransforms;
MP_INSTANTIATE_PRODUCTS(SwapTransforms)
MP_INSTANTIATE_NEWTON(SwapTransforms)
