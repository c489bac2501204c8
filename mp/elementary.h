// mp/elementary.h: elementary operations on mp numbers (tiers mp_ and mp_mag_), no transforms.
//
// Layout and views: mp/number.h. Digit is int32_t (instantiated in mp/) or int16_t (mp16/).
// Unless noted: every number of one call has the same n; the radix is a power of ten, at most
// 10^9 for int32_t digits and 10^4 for int16_t digits; an output may be the same array as an
// input (each input element is read before that element is written); the caller owns and sizes
// every array; nothing here allocates, prints or keeps state. Inputs are normalised numbers.
#pragma once

#include "mp/number.h"

// out = 0: all words (sign, exponent, n digits) zero.
template <class Digit> void mp_set_zero(int n, int radix, Digit *out);

// out = 1: sign 1, exponent 0, d0 = 1, the other digits 0.
template <class Digit> void mp_set_one(int n, int radix, Digit *out);

// Keeps the first m digits of inout, rounding half up on digit m; digits m .. n-1 become 0.
// m >= n changes nothing. A carry through all m digits gives d0 = 1 and an exponent one higher.
template <class Digit> void mp_round_to(int n, int radix, int m, Digit *inout);

// +1, 0 or -1 as in1 >, =, < in2.
template <class Digit> int mp_compare(int n, int radix, const Digit *in1, const Digit *in2);

// out = in1 + in2, truncated to n digits (digits of the smaller operand below the last
// position are dropped, nothing is rounded).
template <class Digit> void mp_plus(int n, int radix, const Digit *in1, const Digit *in2, Digit *out);

// out = in1 - in2, truncated to n digits as mp_plus.
template <class Digit> void mp_minus(int n, int radix, const Digit *in1, const Digit *in2, Digit *out);

// out = in * m. Exact while m * (radix - 1) + carry is exact in a double (small multipliers).
template <class Digit> void mp_times_int(int n, int radix, const Digit *in, int m, Digit *out);

// out = in / m, truncated after n digits. Returns -1 for m = 0 (out untouched), else 0.
template <class Digit> int mp_over_int(int n, int radix, const Digit *in, int m, Digit *out);

// out = in / 2. Exact when d0 = 1; otherwise a final half unit is dropped.
template <class Digit> void mp_halve(int n, int radix, const Digit *in, Digit *out);

// Compares the exponent-and-digits views a and b word by word (exponent first): the sign of the
// first difference, 0 if equal. Meaningful for normalised non-zero numbers.
template <class Digit> int mp_mag_compare(int n, const Digit *a, const Digit *b);

// Digit strings: out = a + b * radix^-shift, truncated to n digits (a shift above n counts as n).
// Returns the final carry (0 or 1); with a carry the digits move right, the lowest is dropped and
// out(0) = 1.
template <class Digit>
int mp_mag_plus(int n, int radix, int shift, const Digit *a, const Digit *b, Digit *out);

// Digit strings: out = a - b * radix^-shift; requires a >= b * radix^-shift. Returns z, the
// number of leading zero digits removed (the digits move z places left, zeros fill in);
// z = n means the difference is zero. The caller lowers the exponent by z.
template <class Digit>
int mp_mag_minus(int n, int radix, int shift, const Digit *a, const Digit *b, Digit *out);

// Exponent-and-digits views: out = a * m, with extra leading digits moving the digits right.
template <class Digit>
void mp_mag_times_int(int n, double radix, const Digit *a, double m, Digit *out);

// Exponent-and-digits views: out = a / m, quotient truncated after n digits.
template <class Digit>
void mp_mag_over_int(int n, double radix, const Digit *a, double m, Digit *out);

// Digit string to double: d0 + d1/radix + ..., summed from the least significant end.
template <class Digit> double mp_unexp_mp2d(int n, int radix, const Digit *in);

// The first n base-radix digits of din (truncated); din >= radix gives radix - 1 in every digit.
template <class Digit> void mp_unexp_d2mp(int n, int radix, double din, Digit *out);
