// mp/newton_impl.h: the double-precision start values of the Newton iterations, over the digit
// type.
//
// Included by the two instantiation units only (mp/newton.cpp, mp16/newton16.cpp). Each start
// value brings a double into [1, radix) by whole powers of the radix and writes its digits.
#pragma once

#include <cmath>
#include <cstdint>

#include "mp/elementary.h"
#include "mp/newton.h"

template <class Digit>
void mp_inv_init(int n, int radix, const Digit *in, Digit *out) {
  const int32_t sign = mp_sign(in);
  int32_t outexp = -mp_exponent(in);
  double din = 1.0 / mp_unexp_mp2d(n, radix, mp_digits(in));
  while (din < 1.0) {
    din *= radix;
    outexp--;
  }
  mp_set_sign(out, sign);
  mp_set_exponent(out, outexp);
  mp_unexp_d2mp(n, radix, din, mp_digits(out));
}

template <class Digit>
void mp_sqrt_init(int n, int radix, const Digit *in, Digit *out, Digit *out_rev) {
  int32_t outexp = mp_exponent(in);
  double din = mp_unexp_mp2d(n, radix, mp_digits(in));
  if (outexp % 2 != 0) {  // an odd exponent: one radix digit moves into the mantissa
    din *= radix;
    outexp--;
  }
  outexp /= 2;
  din = std::sqrt(din);
  if (din < 1.0) {  // only for an unnormalised input
    din *= radix;
    outexp--;
  }
  mp_set_sign(out, 1);
  mp_set_exponent(out, outexp);
  mp_unexp_d2mp(n, radix, din, mp_digits(out));

  outexp = -outexp;
  din = 1.0 / din;
  while (din < 1.0) {
    din *= radix;
    outexp--;
  }
  mp_set_sign(out_rev, 1);
  mp_set_exponent(out_rev, outexp);
  mp_unexp_d2mp(n, radix, din, mp_digits(out_rev));
}

template <class Digit>
void mp_invisqrt_init(int n, int radix, int in, Digit *out) {
  double din = std::sqrt(1.0 / in);
  int32_t outexp = 0;
  while (din < 1.0) {
    din *= radix;
    outexp--;
  }
  mp_set_sign(out, 1);
  mp_set_exponent(out, outexp);
  mp_unexp_d2mp(n, radix, din, mp_digits(out));
}

// Explicit instantiation of the start values for one digit type.
#define MP_INSTANTIATE_NEWTON_INIT(Digit)                                       \
  template void mp_inv_init<Digit>(int, int, const Digit *, Digit *);           \
  template void mp_sqrt_init<Digit>(int, int, const Digit *, Digit *, Digit *); \
  template void mp_invisqrt_init<Digit>(int, int, int, Digit *);
