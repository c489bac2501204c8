// swap/swap_transforms.cpp: the swap transform back-end, and the products and Newton iterations
// of the swap program instantiated over it.
#include "swap/swap_transforms.h"

#include <cstddef>
#include <algorithm>
#include <cstring>
#include <vector>

#include "fft/fft_tablefree.h"
#include "par/parallel.h"
#include "mp/elementary.h"
#include "mp/fft_mul.h"
#include "mp/newton_impl.h"
#include "mp/products_impl.h"
#include "mp/roundoff.h"
#include "swap/swap_file_internal.h"
#include "tuning/tuning.h"

namespace mpswap {
namespace {

size_t transform_bytes(int nfft) { return sizeof(double) * (size_t(nfft) + 2); }

// Every array transformed forward here is a loaded slice: its upper half counts as zero.
// Spectra, in memory and in the transform file, are in bit-reversed order; every product on
// them is pointwise.
void forward(int nfft, double *tmpfft) { fft::tablefree::rfttrans_lower_rev(nfft, tmpfft + 1); }
void inverse(int nfft, double *tmpfft) { fft::tablefree::rfttrans_rev_back(nfft, tmpfft + 1); }

// The one-pass product with a spectrum in memory (spectrum element e at kept[e]): the same
// multiplications as that with the file, stretch by stretch, and so the same bits. The parts
// only read kept, so they share it.
void multiply_by_kept(void *ctx, double *a, int j, int len) {
  const double *kept = static_cast<const double *>(ctx);
  detail::multiply_spectrum(a + j, kept + j, j == 0, len);
}

void convolve_in_memory(int nfft, const double *kept_ends, const double *kept, double *tmpfft) {
  tmpfft[0] += kept_ends[0];
  tmpfft[nfft + 1] *= kept_ends[1];
  std::vector<void *> ctx(size_t(fft::tablefree::rftconv_parts(nfft)),
                          const_cast<double *>(kept));
  fft::tablefree::rftconv_lower_rev_parts(nfft, tmpfft + 1, multiply_by_kept, ctx.data());
}

// tmpfft = tmpfft x K pointwise, and K = tmpfft as it was, as f_swap_cmul_xchg with the file.
void exchange_in_memory(int nfft, double *kept_ends, double *kept, double *tmpfft) {
  using detail::kReadBlock;
  const double e = tmpfft[0], s = tmpfft[nfft + 1];
  tmpfft[0] += kept_ends[0];
  tmpfft[nfft + 1] *= kept_ends[1];
  kept_ends[0] = e;
  kept_ends[1] = s;
  double *a = tmpfft + 1;  // spectrum element e at a[e] and kept[e]
  for (int i = 0; i < 2; i++) {
    const double t = a[i];
    a[i] *= kept[i];
    kept[i] = t;
  }
  const int64_t pairs = (nfft - 2) / 2;
  constexpr int64_t kGrain = int64_t(kReadBlock) / 2, kMinPart = 8 * kGrain;
  par::for_parts(pairs, kGrain, kMinPart, [&](int64_t begin, int64_t end) {
    alignas(64) double old[kReadBlock];
    for (int64_t p = begin; p < end; p += kGrain) {
      const size_t j = size_t(2 + 2 * p), r = size_t(2 * std::min(kGrain, end - p));
      std::memcpy(old, kept + j, sizeof(double) * r);
      std::memcpy(kept + j, a + j, sizeof(double) * r);
      detail::cmul_pairs(a + j, old, r);
    }
  });
}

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
  kept_in_array_ = kept_fits(nfft);
  if (kept_in_array_) {
    par::move_bytes(kept_array(nfft) + 1, tmpfft_ + 1, int64_t(sizeof(double)) * nfft);
    kept_ends_[0] = tmpfft_[0];
    kept_ends_[1] = tmpfft_[nfft + 1];
  } else {
    f_swap_out(transform_bytes(nfft), transform_file_, tmpfft_);
  }
  in_memory_ = true;
}

void SwapTransforms::kept_times(int radix, int nfft, int count, int shift, const int16_t *y,
                                int store, int16_t *out) {
  CheckValues y_values;
  load(count, radix, nfft, shift, y, &y_values);
  in_memory_ = false;
  if (kept_in_array_) {
    convolve_in_memory(nfft, kept_ends_, kept_array(nfft) + 1, tmpfft_);
  } else {
    f_swap_convolve(nfft, transform_file_, tmpfft_);
  }
  store_product(store, radix, nfft, out, check_product(k_values_, y_values));
}

void SwapTransforms::kept_times_exchange(int radix, int nfft, int count, int shift,
                                         const int16_t *y, int store, int16_t *out) {
  CheckValues y_values;
  load(count, radix, nfft, shift, y, &y_values);
  in_memory_ = false;
  forward(nfft, tmpfft_);
  if (kept_in_array_) {
    exchange_in_memory(nfft, kept_ends_, kept_array(nfft) + 1, tmpfft_);
  } else {
    f_swap_cmul_xchg(nfft, transform_file_, tmpfft_);
  }
  inverse(nfft, tmpfft_);
  store_product(store, radix, nfft, out, check_product(k_values_, y_values));
  k_values_ = y_values;
}

// K stays where it is whatever the use; tmpfft is squared in place.
void SwapTransforms::kept_square(int radix, int nfft, int store, int16_t *out, KeptUse) {
  if (!in_memory_ && kept_in_array_) {
    par::move_bytes(tmpfft_ + 1, kept_array(nfft) + 1, int64_t(sizeof(double)) * nfft);
    tmpfft_[0] = kept_ends_[0];
    tmpfft_[nfft + 1] = kept_ends_[1];
  } else if (!in_memory_) {
    f_swap_in(transform_bytes(nfft), transform_file_, tmpfft_);
  }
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
    f_swap_remove(kParkFiles[int(slot)]);  // with its pages in the page cache, written or not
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
  constexpr int64_t kGrain = tuning::kPointwiseGrain, kMinPart = tuning::kPointwisePartMin;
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
