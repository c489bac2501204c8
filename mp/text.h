// mp/text.h: conversions between mp numbers and decimal text (tier mp_).
//
// Both take log10_radix (decimal digits per mp digit, 1 .. 9; 1 .. 4 for int16_t digits) instead
// of the radix = 10^log10_radix, and n >= 1. Digit is int32_t (mp/) or int16_t (mp16/); for the
// same number or text both give the same result. Nothing here allocates, prints or keeps state.
#pragma once

#include <cstddef>

#include "mp/number.h"

// Writes the first n digits of in as "[-]D.DDD...e<exp>" and a NUL into out: D is the first
// significant decimal digit of d0 ("0" for a zero d0), the point follows it, then the rest of d0
// and d1 .. d(n-1) with log10_radix decimal digits each; <exp> ("%d") is the decimal exponent of
// D. No spaces, no grouping. The caller passes the number of digits to write (the program passes
// one less than the numbers' digit count, so that the guard digit is not written). out must hold
// mp_text_capacity(n, log10_radix) chars. Returns the length of the exponent text (after "e").
template <class Digit> int mp_to_text(int n, int log10_radix, const Digit *in, char *out);

// Reads a decimal literal (NUL-terminated) into out, n digits: spaces first, an optional sign,
// digits with at most one point (spaces between digits are skipped), and an exponent read as
// "%d" after the first of the letters e, E, d, D anywhere in the rest of the text (0 if
// unreadable). Any other character ends the digits. Digits beyond the capacity are dropped
// without rounding; a text without significant digits gives zero. Never fails.
template <class Digit> void mp_from_text(int n, int log10_radix, const char *text, Digit *out);

// Characters mp_to_text may write for n digits, the terminating NUL included.
constexpr size_t mp_text_capacity(int n, int log10_radix) {
  return 1 + size_t(log10_radix) + 1 + size_t(n > 1 ? n - 1 : 0) * size_t(log10_radix) + 1 + 11 + 1;
}
