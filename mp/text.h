// mp/text.h: conversions between mp numbers and decimal text (tier mp_).
//
// Both take log10_radix (decimal digits per mp digit) instead of the radix = 10^log10_radix.
// Digit is int32_t (mp/) or int16_t (mp16/). Nothing here allocates, prints or keeps state.
#pragma once

#include <cstddef>

#include "mp/number.h"

// Writes the first n digits of in as "[-]D.DDD...e<exp>" and a NUL into out. The caller passes
// the number of digits to write (the program passes one less than the numbers' digit count, so
// that the guard digit is not written). out must hold mp_text_capacity(n, log10_radix) chars.
// Returns the length of the exponent text.
template <class Digit> int mp_to_text(int n, int log10_radix, const Digit *in, char *out);

// Reads a decimal literal (NUL-terminated) into out, n digits; digits beyond the capacity are
// dropped without rounding. A text without digits gives zero.
template <class Digit> void mp_from_text(int n, int log10_radix, const char *text, Digit *out);

// Characters mp_to_text may write for n digits, the terminating NUL included.
constexpr size_t mp_text_capacity(int n, int log10_radix) {
  return 1 + size_t(log10_radix) + 1 + size_t(n > 1 ? n - 1 : 0) * size_t(log10_radix) + 1 + 11 + 1;
}
