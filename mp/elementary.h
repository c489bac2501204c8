// mp/elementary.h: elementary operations on mp numbers (tiers mp_ and mp_mag_), no transforms.
//
// Layout and views: mp/number.h. Digit is int32_t (instantiated in mp/) or int16_t (mp16/);
// on the same values both give the same sign, exponent and digits.
// Unless noted: every number of one call has the same n >= 1; the radix is a power of ten, at
// most 10^9 for int32_t digits and 10^4 for int16_t digits; an output may be the same array as
// an input (each input element is read before that element is written); the caller owns and
// sizes every array; nothing here allocates, prints or keeps state. Inputs are normalised
// numbers (a zero has exponent 0 and zero digits) and results are again normalised.
// "Truncated" means rounded toward zero in magnitude: dropped digits are never rounded.
// The mp_mag_ tier sees no signs; its callers keep the invariants and pass shifts >= 0.
#pragma once

#include "mp/number.h"

// out = 0: all words (sign, exponent, n digits) zero.
template <class Digit> void mp_set_zero(int n, int radix, Digit *out);

// out = 1: sign 1, exponent 0, d0 = 1, the other digits 0.
template <class Digit> void mp_set_one(int n, int radix, Digit *out);

// Keeps the first m digits of inout, rounding half up on digit m; digits m .. n-1 become 0.
// m >= n changes nothing. A carry through all m digits gives d0 = 1 and an exponent one higher.
// m <= 0 rounds to the nearest power radix^(exponent+1) or to zero (sign and exponent 0).
template <class Digit> void mp_round_to(int n, int radix, int m, Digit *inout);

// +1, 0 or -1 as in1 >, =, < in2.
template <class Digit> int mp_compare(int n, int radix, const Digit *in1, const Digit *in2);

// out = in1 + in2. With E the exponent of the operand of larger magnitude and u = radix^(E-n+1):
// the other operand's magnitude is first truncated to a multiple of u (its digits below the last
// position are dropped), the magnitudes are added or subtracted exactly, and a sum that gains a
// leading digit drops its lowest digit. Nothing is rounded. A zero result has exponent 0.
template <class Digit> void mp_plus(int n, int radix, const Digit *in1, const Digit *in2, Digit *out);

// out = in1 - in2, truncated as mp_plus.
template <class Digit> void mp_minus(int n, int radix, const Digit *in1, const Digit *in2, Digit *out);

// out = in * m, truncated to n digits (a negative m reverses the sign; m = 0 gives zero).
// Every kept digit is exact while |m| * radix < 2^51 (so that each quotient by the radix is
// decided by its 0.5 margin): every int m for radix <= 10^6; the program uses small multipliers.
template <class Digit> void mp_times_int(int n, int radix, const Digit *in, int m, Digit *out);

// out = in / m, truncated after n digits (remainder dropped; a negative m reverses the sign).
// Returns -1 for m = 0 and leaves out untouched, else 0. Every digit is exact while
// |m| * radix < 2^51, as for mp_times_int.
template <class Digit> int mp_over_int(int n, int radix, const Digit *in, int m, Digit *out);

// out = in / 2. Exact when d0 = 1 (a digit is gained at the end); otherwise a final half unit
// of the last digit is dropped.
template <class Digit> void mp_halve(int n, int radix, const Digit *in, Digit *out);

// Compares the exponent-and-digits views a and b word by word (exponent first): the sign of the
// first difference, 0 if equal. Orders the magnitudes of normalised non-zero numbers.
template <class Digit> int mp_mag_compare(int n, const Digit *a, const Digit *b);

// Digit strings: out = a + b * radix^-shift, truncated to n digits (a shift above n counts as n;
// digits of b shifted past the end are dropped). Returns the final carry (0 or 1); with a carry
// the digits move right, the lowest is dropped and out(0) = 1.
template <class Digit>
[[nodiscard]] int mp_mag_plus(int n, int radix, int shift, const Digit *a, const Digit *b,
                              Digit *out);

// Digit strings: out = a - b * radix^-shift, b's digits past the end dropped; requires
// a >= b * radix^-shift (otherwise the digits are meaningless). Returns z, the number of leading
// zero digits removed (the digits move z places left, zeros fill in); z = n means the difference
// is zero. The caller lowers the exponent by z.
template <class Digit>
[[nodiscard]] int mp_mag_minus(int n, int radix, int shift, const Digit *a, const Digit *b,
                               Digit *out);

// Exponent-and-digits views: out = a * m for an integral m >= 0 (radix and m as doubles),
// truncated to n digits; the extra leading digits of the product move the digits right and
// raise the exponent. Exact under the condition of mp_times_int.
template <class Digit>
void mp_mag_times_int(int n, double radix, const Digit *a, double m, Digit *out);

// Exponent-and-digits views: out = a / m for a normalised a and an integral m >= 1, quotient
// normalised and truncated after n digits. Exact under the condition of mp_over_int.
template <class Digit>
void mp_mag_over_int(int n, double radix, const Digit *a, double m, Digit *out);

// Digit string to double: d0 + d1/radix + ..., summed from the least significant end
// (each step multiplies by the rounded 1/radix).
template <class Digit> double mp_unexp_mp2d(int n, int radix, const Digit *in);

// The first n base-radix digits of din (truncated): d0 = trunc(din), then the fraction times
// radix, and so on. din >= radix gives radix - 1 in every digit; a negative (or NaN) din gives
// zero digits.
template <class Digit> void mp_unexp_d2mp(int n, int radix, double din, Digit *out);
