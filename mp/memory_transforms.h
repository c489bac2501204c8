// mp/memory_transforms.h: the transform back-end of the in-memory program (pi_agm), for the
// products and Newton iterations of mp/products.h and mp/newton.h, with 32-bit digits.
//
// The kept transform K lies in an array, as a loaded slice until a product first needs its
// transform (the transform is then formed inside that product's pass, as the spectral products
// of mp/fft_mul.h do it), and as a kept split spectrum afterwards. Products run with the table
// FFT (iwork and w as in mp/fft_mul.h). The arrays of one back-end, nfft + 2 doubles each at the
// largest length it serves, are distinct:
//   k        K
//   t        the second operand of every product
//   u        the open product of mp_product (its cross terms; nullptr when unused)
//   spare    a number of n digits that a Newton step may fill (nullptr when unused): the third
//            number of the square root, and what lend() hands out

// A back-end is a view of arrays the caller owns; K's state goes with it, so a kept transform
// serves later calls through the same object. kept_times_exchange trades the roles of k and t.
// Which arrays a call may use is the caller's choice: a kept transform survives another call
// only when that call's back-end has other arrays.
#pragma once

#include <cstdint>

#include "mp/fft_mul.h"
#include "mp/roundoff.h"
#include "mp/newton.h"
#include "mp/products.h"
#include "mp/products_more.h"

class MemoryTransforms {
 public:
  using Digit = int32_t;
  static constexpr bool kInMemory = true;

  // What K holds.
  enum class Kept { nothing, slice, spectrum };

  // watch (when given) is told of every product's store.
  MemoryTransforms(double *k, double *t, double *u, int *iwork, double *w,
                   int32_t *spare = nullptr, Kept kept = Kept::nothing,
                   ProductWatch *watch = nullptr)
      : k_(k), t_(t), u_(u), iwork_(iwork), w_(w), spare_(spare), kept_(kept), watch_(watch) {}

  void keep(int radix, int nfft, int count, int shift, const int32_t *x);
  void kept_times(int radix, int nfft, int count, int shift, const int32_t *y, int store,
                  int32_t *out);
  void kept_times_exchange(int radix, int nfft, int count, int shift, const int32_t *y,
                           int store, int32_t *out);
  void kept_square(int radix, int nfft, int store, int32_t *out, KeptUse use);
  void square(int radix, int nfft, int count, int shift, const int32_t *x, int store,
              int32_t *out);
  // u = the open product K x y's slice, not transformed back; K must be a fresh slice.
  void open_product(int radix, int nfft, int count, int shift, const int32_t *y);
  // out = u + K x z's slice, transformed back and stored to `store` digits.
  void close_open_product(int radix, int nfft, int count, int shift, const int32_t *z, int store,
                          int32_t *out);
  int32_t *spare() const { return spare_; }
  // x stays where it is, its digits from m on zero; the spare serves as scratch meanwhile.
  int32_t *lend(ParkSlot, int, const int32_t *) const { return spare_; }
  void restore(ParkSlot, int, int, int32_t *) const {}

  // The radix test (mp/roundoff.h) in K's array: the distance of the worst-case square of
  // numbers of n digits at this radix, as mp_roundoff_distance measures it. As the first product
  // of a run it builds the FFT tables for length nfft.
  double radix_error_test(int n, int radix, int nfft);
  // The same for the typical square (mp_load_typical) at this radix, which a checked run's
  // radix follows; it too builds the FFT tables.
  double typical_error_test(int radix, int nfft);

  struct Scope {};  // nothing to remove
  Scope scope() const { return {}; }

  double *kept_array() const { return k_; }
  Kept kept() const { return kept_; }

 protected:
  // Whether the products are checked (the watch says so): the loads then give the check values
  // of their slices, and each store is judged against what its operands make of them.
  bool checking() const { return watch_ && watch_->checking(); }
  void load(int count, int radix, int nfft, int shift, const int32_t *x, double *dout,
            CheckValues *values);
  // mp_fft_store of an inverse-transformed product, with the watch told before and after.
  void store_product(int count, int radix, int nfft, double *din, int32_t *out,
                     const CheckValues &expected);

  double *k_, *t_, *u_;
  int *iwork_;
  double *w_;
  int32_t *spare_;
  Kept kept_;
  ProductWatch *watch_;
  CheckValues k_values_, open_values_;  // of K's slice, and of the open product
};
