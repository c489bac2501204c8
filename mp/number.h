// mp/number.h: the layout of an mp number, shared by the 32-bit and the 16-bit digit format.
//
// A number of n digits is a block of 8 + n * sizeof(Digit) bytes: a 32-bit sign (-1, 0, +1),
// a 32-bit exponent (the power of the radix that the leading digit carries), then the digits
// d0 .. d(n-1), most significant first, each in [0, radix). It is addressed as an array of Digit:
//   Digit = int32_t: element 0 the sign, element 1 the exponent, elements 2 .. n+1 the digits;
//   Digit = int16_t: elements 0-1 the sign, 2-3 the exponent, 4 .. n+3 the digits
//                    (machine byte order; the swap files store this block unchanged).
// value = sign * (d0 + d1/radix + ... + d(n-1)/radix^(n-1)) * radix^exponent.
// A non-zero number is normalised (d0 != 0); zero is sign 0, exponent 0 and all digits 0.
//
// Two views of a number are handed to the magnitude operations (mp_mag_*):
//   digit string           mp_digits(x): the n digits only;
//   exponent-and-digits    mp_expview(x): the 32-bit exponent followed by the n digits.
// Neither view carries the sign. n and the radix are never stored; every operation takes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "par/parallel.h"

// Array elements of type Digit taken by one 32-bit header word.
template <class Digit>
constexpr int kMpWordDigits = int(sizeof(int32_t) / sizeof(Digit));

// Array elements before d0 (sign and exponent).
template <class Digit>
constexpr int kMpHeadDigits = 2 * kMpWordDigits<Digit>;

// Elements of type Digit that a number of n digits occupies (n + 2 for int32_t, n + 4 for int16_t).
template <class Digit>
constexpr size_t mp_elements(int n) {
  return size_t(n) + kMpHeadDigits<Digit>;
}

// Bytes that a number of n digits occupies: 8 + n * sizeof(Digit).
template <class Digit>
constexpr size_t mp_bytes(int n) {
  return mp_elements<Digit>(n) * sizeof(Digit);
}

// Header words are read and written through memcpy, so that a 16-bit block is never read
// through an int32_t lvalue (the copies compile to plain loads and stores).
inline int32_t mp_load_word(const void *p) {
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void mp_store_word(void *p, int32_t v) { std::memcpy(p, &v, sizeof v); }

template <class Digit>
inline int32_t mp_sign(const Digit *x) { return mp_load_word(x); }
template <class Digit>
inline void mp_set_sign(Digit *x, int32_t s) { mp_store_word(x, s); }
template <class Digit>
inline int32_t mp_exponent(const Digit *x) { return mp_load_word(x + kMpWordDigits<Digit>); }
template <class Digit>
inline void mp_set_exponent(Digit *x, int32_t e) { mp_store_word(x + kMpWordDigits<Digit>, e); }

// The digit string d0 .. d(n-1) of a number.
template <class Digit>
inline Digit *mp_digits(Digit *x) { return x + kMpHeadDigits<Digit>; }
template <class Digit>
inline const Digit *mp_digits(const Digit *x) { return x + kMpHeadDigits<Digit>; }

// The exponent-and-digits view of a number, and the parts of such a view.
template <class Digit>
inline Digit *mp_expview(Digit *x) { return x + kMpWordDigits<Digit>; }
template <class Digit>
inline const Digit *mp_expview(const Digit *x) { return x + kMpWordDigits<Digit>; }
template <class Digit>
inline int32_t mp_view_exponent(const Digit *v) { return mp_load_word(v); }
template <class Digit>
inline void mp_view_set_exponent(Digit *v, int32_t e) { mp_store_word(v, e); }
template <class Digit>
inline Digit *mp_view_digits(Digit *v) { return v + kMpWordDigits<Digit>; }
template <class Digit>
inline const Digit *mp_view_digits(const Digit *v) { return v + kMpWordDigits<Digit>; }

// Digits from .. n-1 of x become 0, so that a number written to its first `from` digits (a
// partial product stored to fewer digits) reads as a number of n digits. A long stretch is
// zeroed by the run's threads together (par/parallel.h), with the bytes of one.
template <class Digit>
inline void mp_clear_digits_from(int from, int n, Digit *x) {
  if (from < n) par::zero_bytes(mp_digits(x) + from, int64_t(n - from) * int64_t(sizeof(Digit)));
}

// The leading zero digits among the first h of x (h for a zero string).
template <class Digit>
inline int mp_leading_zeros(int h, const Digit *x) {
  const Digit *d = mp_digits(x);
  int k = 0;
  while (k < h && d[k] == 0) k++;
  return k;
}
