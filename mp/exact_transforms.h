// mp/exact_transforms.h: the in-memory transform back-end of the exact route (mp/exact_product.h),
// the back-end a checked run of the in-memory program takes for an operation again when one of
// its products failed its check. Same operations, arrays and rules as MemoryTransforms, with
// every product exact whatever its operands, and so several times slower.
//
// The arrays (nfft + 2 doubles each at the length of a call):
//   k   K's slice and the current operand's, compact (int32 values, nfft/2 + 1 each), and the
//       value of the product being formed (nfft + 1 digits)
//   t   where operands are loaded, then the workspace of the sub-products
//   u   the value of the open product (nfft + 1 digits)
// The spare number serves as in MemoryTransforms. The watch is told how many products were
// formed and how many of their sub-products failed a check (ProductWatch::saw_exact).
#pragma once

#include <cstdint>

#include "mp/exact_product.h"
#include "mp/memory_transforms.h"

class MemoryExactTransforms : public MemoryTransforms {
 public:
  MemoryExactTransforms(double *k, double *t, double *u, int *iwork, double *w, int32_t *spare,
                        ProductWatch *watch)
      : MemoryTransforms(k, t, u, iwork, w, spare, Kept::nothing, watch) {}

  void keep(int radix, int nfft, int count, int shift, const int32_t *x);
  void kept_times(int radix, int nfft, int count, int shift, const int32_t *y, int store,
                  int32_t *out);
  void kept_times_exchange(int radix, int nfft, int count, int shift, const int32_t *y,
                           int store, int32_t *out);
  void kept_square(int radix, int nfft, int store, int32_t *out, KeptUse use);
  void square(int radix, int nfft, int count, int shift, const int32_t *x, int store,
              int32_t *out);
  void open_product(int radix, int nfft, int count, int shift, const int32_t *y);
  void close_open_product(int radix, int nfft, int count, int shift, const int32_t *z, int store,
                          int32_t *out);

 private:
  int32_t *slice_k(int) const { return reinterpret_cast<int32_t *>(k_); }
  int32_t *slice_b(int nfft) const { return slice_k(nfft) + nfft / 2 + 1; }
  int32_t *value_digits(int nfft) const { return slice_k(nfft) + nfft + 2; }
  // Loads the slice of x into t and keeps it compact at values.
  mp_exact::SliceHead load_compact(int radix, int nfft, int count, int shift, const int32_t *x,
                                   int32_t *values);
  // acc += a x b on the workspace in t.
  void add(int radix, int nfft, const mp_exact::Slice<int32_t> &a,
           const mp_exact::Slice<int32_t> &b, mp_exact::Accumulator<int32_t> &acc);
  // out = a x b, stored to `store` digits.
  void product(int radix, int nfft, const mp_exact::Slice<int32_t> &a,
               const mp_exact::Slice<int32_t> &b, int store, int32_t *out);

  mp_exact::SliceHead k_head_;
  mp_exact::Accumulator<int32_t> open_;
  int64_t open_exponent_ = 0, open_lead_ = 0;
};
