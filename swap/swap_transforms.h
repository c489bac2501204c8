// swap/swap_transforms.h: the transform back-end of the swap program (pi_agm_swap), for the
// products and Newton iterations of mp/products.h and mp/newton.h, with 16-bit digits and one
// transform array in memory.
//
// tmpfft is the one transform array, nfft + 2 doubles at the largest length served: element 0
// the exponent less the digit shift, elements 1 .. nfft the real transform in bit-reversed
// order (fft::tablefree::rfttrans_lower_rev on tmpfft + 1 and rfttrans_rev_back back; after the
// forward transform elements 1, 2 are the real terms of frequencies 0 and nfft/2, elements
// 3 .. nfft complex pairs, whose order no pointwise product depends on), element nfft + 1
// the sign slot. tmpfft holds the transforms of lengths up to its capacity (the longest
// length it serves). The kept transform K of a length at most half the capacity (the shorter
// steps of the Newton iterations) stays in tmpfft, past the working transform: its elements
// 1 .. nfft at tmpfft[nfft + 2 .. 2 nfft + 1], its exponent and sign slot beside it in the
// back-end; a longer one lies in the transform file ("tmp1fft.swp"). Right after keep() K is
// also still in the working transform, which spares kept_square a copy or a read. The park
// slots are the files "tmp1var.swp" (first) and "tmp2var.swp" (second), and tmpfft itself
// (brief). Each product streams the file against tmpfft (f_swap_convolve); the exchange pass
// writes the new operand's transform into the file as it reads the old one (f_swap_cmul_xchg).
// Numbers read back from a park file are checked (f_swap_in_number).
//
// The products and Newton drivers that create files remove them when they return, also when a
// swap_error leaves them (scope()). The file names are those of the program unless a caller
// names another transform file; nothing here allocates, prints or exits.
#pragma once

#include <cstdint>

#include "mp/fft_mul.h"
#include "mp/roundoff.h"
#include "mp/newton.h"
#include "mp/products.h"
#include "mp/products_more.h"
#include "swap/swap_file.h"

namespace mpswap {

class SwapTransforms {
 public:
  using Digit = int16_t;
  static constexpr bool kInMemory = false;

  // capacity: the length tmpfft has room for (nfft + 2 doubles), 0 where it is only known to
  // serve the lengths of the calls (K then always goes to the file). watch (when given) is told
  // of every product's store.
  explicit SwapTransforms(double *tmpfft, int capacity = 0,
                          const char *transform_file = "tmp1fft.swp", ProductWatch *watch = nullptr)
      : tmpfft_(tmpfft), capacity_(capacity), transform_file_(transform_file), watch_(watch) {}

  void keep(int radix, int nfft, int count, int shift, const int16_t *x);
  void kept_times(int radix, int nfft, int count, int shift, const int16_t *y, int store,
                  int16_t *out);
  void kept_times_exchange(int radix, int nfft, int count, int shift, const int16_t *y,
                           int store, int16_t *out);
  void kept_square(int radix, int nfft, int store, int16_t *out, KeptUse use);
  void square(int radix, int nfft, int count, int shift, const int16_t *x, int store,
              int16_t *out);
  // x's sign, exponent and first m digits wait in the slot; unpark zeroes digits 0 .. nz-1 of
  // x, which may be another array, and puts them back. The brief slot is tmpfft and survives
  // no transform operation.
  void park(ParkSlot slot, int m, const int16_t *x);
  void unpark(ParkSlot slot, int nz, int radix, int16_t *x);
  // x waits parked; its own array serves as scratch.
  int16_t *lend(ParkSlot slot, int m, int16_t *x) {
    park(slot, m, x);
    return x;
  }
  void restore(ParkSlot slot, int nz, int radix, int16_t *x) { unpark(slot, nz, radix, x); }

  // The radix test (mp/roundoff.h) in tmpfft: the distance of the worst-case square of numbers
  // of n digits at this radix, as mp_roundoff_distance_released measures it.
  double radix_error_test(int n, int radix, int nfft);
  // The same for the typical square (mp_load_typical) at this radix, which a checked run's
  // radix follows, as mp_roundoff_distance measures it.
  double typical_error_test(int radix, int nfft);

  // Removes the transform file and the park files of this back-end when it ends; the second park
  // file stays when the caller holds it (caller_holds_second_park).
  swap_file_cleanup scope() const {
    return swap_file_cleanup{transform_file_, kParkFiles[0],
                             second_park_callers_ ? transform_file_ : kParkFiles[1]};
  }
  // The caller keeps a value of its own in the second park file while this back-end serves
  // products, which never park there: scope() leaves it alone.
  void caller_holds_second_park() { second_park_callers_ = true; }

  static constexpr const char *kParkFiles[2] = {"tmp1var.swp", "tmp2var.swp"};

 protected:
  // Whether the products are checked (the watch says so): the loads then give the check values
  // of their slices, and each store is judged against what its operands make of them.
  bool checking() const { return watch_ && watch_->checking(); }
  void load(int count, int radix, int nfft, int shift, const int16_t *x, CheckValues *values);
  // mp_fft_store of the inverse-transformed product in tmpfft, with the watch told before and
  // after.
  void store_product(int count, int radix, int nfft, int16_t *out, const CheckValues &expected);

  // Whether K of length nfft stays in tmpfft, and where its elements 1 .. nfft lie there.
  bool kept_fits(int nfft) const { return 2LL * nfft <= capacity_; }
  double *kept_array(int nfft) const { return tmpfft_ + nfft + 1; }

  double *tmpfft_;
  int capacity_;
  const char *transform_file_;
  bool in_memory_ = false;  // the working transform is K's
  bool kept_in_array_ = false;  // K lies in tmpfft past the working transform, not in the file
  double kept_ends_[2] = {0, 0};  // K's exponent and sign slot while it lies in tmpfft
  ProductWatch *watch_;
  CheckValues k_values_;  // of K's slice
  int parked_[3] = {0, 0, 0};  // digits in each park slot
  bool second_park_callers_ = false;
};

// Pointwise square of a forward-transformed array: the exponent doubles, the two real terms
// and the sign slot square, the pairs square as complex numbers.
void mp_fft_square(int nfft, double *tmpfft);

}  // namespace mpswap
