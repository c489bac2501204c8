// mp/memory_transforms.cpp: the in-memory transform back-end, and the products and Newton
// iterations of the in-memory program instantiated over it.
#include "mp/memory_transforms.h"

#include <cassert>
#include <utility>

#include "mp/elementary.h"
#include "mp/fft_mul.h"
#include "mp/newton_impl.h"
#include "mp/products_impl.h"
#include "mp/roundoff.h"

// A product loads its operands into the caller's arrays, multiplies them in place with a spectral
// routine and turns the inverse transform into digits through store_product. The first product on
// a kept slice leaves its split spectrum in k_; kept_ records which form is there, so later
// products pick the matching routine. Check values of the slices travel beside the arrays, and
// what they combine to is handed to the watch with each stored result.
MP_INSTANTIATE_NEWTON_INIT(int32_t)
MP_INSTANTIATE_PRODUCTS(MemoryTransforms)
MP_INSTANTIATE_NEWTON(MemoryTransforms)

void MemoryTransforms::store_product(int count, int radix, int nfft, double *din, int32_t *out,
                                     const CheckValues &expected) {
  if (watch_) watch_->before_store(nfft, din);
  StoreReport report;
  report.check = checking();
  mp_fft_store(count, radix, nfft, din, out, &report);
  if (watch_) watch_->saw(report, &expected);
}

void MemoryTransforms::load(int count, int radix, int nfft, int shift, const int32_t *x,
                            double *dout, CheckValues *values) {
  // With checking off, values is not filled, so what callers then derive from it means nothing.
  mp_fft_load(count, radix, nfft, shift, x, dout, checking() ? values : nullptr);
}

void MemoryTransforms::keep(int radix, int nfft, int count, int shift, const int32_t *x) {
  load(count, radix, nfft, shift, x, k_, &k_values_);
  kept_ = Kept::slice;
}

void MemoryTransforms::kept_times(int radix, int nfft, int count, int shift, const int32_t *y,
                                  int store, int32_t *out) {
  assert(kept_ != Kept::nothing);
  CheckValues y_values;
  load(count, radix, nfft, shift, y, t_, &y_values);
  // The multiply that takes a raw slice also transforms k_, hence the state change; running it
  // again on the spectrum would transform twice. Either way the product lands in t_ and K
  // survives.
  if (kept_ == Kept::slice) {
    mp_spec_mul(nfft, k_, t_, iwork_, w_);
    kept_ = Kept::spectrum;
  } else {
    mp_spec_mul_kept(nfft, k_, t_, iwork_, w_);
  }
  store_product(store, radix, nfft, t_, out, check_product(k_values_, y_values));
}

void MemoryTransforms::kept_times_exchange(int radix, int nfft, int count, int shift,
                                           const int32_t *y, int store, int32_t *out) {
  assert(kept_ == Kept::spectrum);
  CheckValues y_values;
  load(count, radix, nfft, shift, y, t_, &y_values);
  mp_spec_mul_into(nfft, t_, k_, iwork_, w_);  // k: the product; t: y's split spectrum
  store_product(store, radix, nfft, k_, out, check_product(k_values_, y_values));
  // The swap waits for the store, which reads the product from k_. For example, keep(a) and a
  // first product, then an exchange with b, stores a * b and leaves b kept, so a following
  // kept_times with c stores b * c.
  std::swap(k_, t_);
  k_values_ = y_values;
}

void MemoryTransforms::kept_square(int radix, int nfft, int store, int32_t *out, KeptUse use) {
  assert(kept_ != Kept::nothing);
  // Squaring into t_ preserves K as a spectrum; the other path overwrites k_ with the square, so a
  // new keep must precede the next kept product.
  if (use == KeptUse::stays) {
    assert(kept_ == Kept::slice && "a kept spectrum is squared in place");
    mp_spec_square_into(nfft, k_, t_, iwork_, w_);
    kept_ = Kept::spectrum;
    store_product(store, radix, nfft, t_, out, check_product(k_values_, k_values_));
    return;
  }
  if (kept_ == Kept::slice) {
    mp_spec_square(nfft, k_, iwork_, w_);
  } else {
    mp_spec_square_kept(nfft, k_, iwork_, w_);
  }
  kept_ = Kept::nothing;
  store_product(store, radix, nfft, k_, out, check_product(k_values_, k_values_));
}

void MemoryTransforms::square(int radix, int nfft, int count, int shift, const int32_t *x,
                              int store, int32_t *out) {
  CheckValues x_values;
  load(count, radix, nfft, shift, x, k_, &x_values);
  mp_spec_square(nfft, k_, iwork_, w_);
  // k_ served as the work array, so any earlier K is lost.
  kept_ = Kept::nothing;
  store_product(store, radix, nfft, k_, out, check_product(x_values, x_values));
}

void MemoryTransforms::open_product(int radix, int nfft, int count, int shift, const int32_t *y) {
  assert(kept_ == Kept::slice && u_ != nullptr);
  CheckValues y_values;
  load(count, radix, nfft, shift, y, u_, &y_values);
  mp_spec_mul_open(nfft, k_, u_, iwork_, w_);
  kept_ = Kept::spectrum;
  // Nothing is stored yet, so the expected values wait here for close_open_product.
  open_values_ = check_product(k_values_, y_values);
}

void MemoryTransforms::close_open_product(int radix, int nfft, int count, int shift,
                                          const int32_t *z, int store, int32_t *out) {
  assert(kept_ == Kept::spectrum);
  CheckValues z_values;
  load(count, radix, nfft, shift, z, t_, &z_values);
  // The sum forms in u_, using up the open product: each close needs its own open_product.
  mp_spec_mul_add(nfft, k_, t_, u_, iwork_, w_);
  store_product(store, radix, nfft, u_, out,
                check_sum(open_values_, check_product(k_values_, z_values)));
}

double MemoryTransforms::typical_error_test(int radix, int nfft) {
  mp_load_typical(radix, nfft, k_);
  mp_spec_square(nfft, k_, iwork_, w_);
  // The test square replaced K.
  kept_ = Kept::nothing;
  return mp_roundoff_distance(nfft, k_);
}

double MemoryTransforms::radix_error_test(int n, int radix, int nfft) {
  mp_load_worst_case(n, radix, nfft, k_);
  mp_spec_square(nfft, k_, iwork_, w_);
  kept_ = Kept::nothing;
  return mp_roundoff_distance(nfft, k_);
}
