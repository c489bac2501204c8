// swap/swap_exact_transforms.h: the swap back-end of the exact route (mp/exact_product.h), the
// back-end a checked run of the swap program takes for an operation again when one of its
// products failed its check. Same operations, files and rules as SwapTransforms (the park slots
// are its own), with every product exact whatever its operands, and so many times slower.
//
// K's slice waits compact in the transform file (int16 values, nfft/2 + 1 of them). During a
// product the transform array holds, at the length of the call: the operand's compact slice,
// K's read back from the file, the value of the product (nfft + 1 digits), then the workspace
// of the sub-products in the rest. The watch is told how many products were formed and how
// many of their sub-products failed a check (ProductWatch::saw_exact).
#pragma once

#include <cstdint>

#include "mp/exact_product.h"
#include "swap/swap_transforms.h"

namespace mpswap {

class SwapExactTransforms : public SwapTransforms {
 public:
  explicit SwapExactTransforms(double *tmpfft, const char *transform_file = "tmp1fft.swp",
                               ProductWatch *watch = nullptr)
      : SwapTransforms(tmpfft, 0, transform_file, watch) {}

  void keep(int radix, int nfft, int count, int shift, const int16_t *x);
  void kept_times(int radix, int nfft, int count, int shift, const int16_t *y, int store,
                  int16_t *out);
  void kept_times_exchange(int radix, int nfft, int count, int shift, const int16_t *y,
                           int store, int16_t *out);
  void kept_square(int radix, int nfft, int store, int16_t *out, KeptUse use);
  void square(int radix, int nfft, int count, int shift, const int16_t *x, int store,
              int16_t *out);

 private:
  int16_t *operand() const { return reinterpret_cast<int16_t *>(tmpfft_); }
  int16_t *kept(int nfft) const { return operand() + nfft / 2 + 1; }
  int16_t *value_digits(int nfft) const { return operand() + nfft + 2; }
  // Loads the slice of x into tmpfft and keeps it compact at its start.
  mp_exact::SliceHead load_compact(int radix, int nfft, int count, int shift, const int16_t *x);
  void write_kept(int nfft);  // the operand's compact slice becomes K's, in the file
  // out = a x b, stored to `store` digits.
  void product(int radix, int nfft, const mp_exact::Slice<int16_t> &a,
               const mp_exact::Slice<int16_t> &b, int store, int16_t *out);

  mp_exact::SliceHead k_head_;
};

}  // namespace mpswap
