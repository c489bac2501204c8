// mp/newton.h: Newton iterations for reciprocal, square root and reciprocal square root.
//
// The start values and the first working length are shared by both programs (templates over the
// digit type); the iterations of the in-memory program follow.
#pragma once

#include "mp/number.h"

// The first working FFT length: the smallest doubling c for which radix^c reaches 2^52,
// or nfft if that comes first (radix 10: 16, 100: 8, 10^4: 4, 10^8 and 10^9: 2).
int mp_newton_start(int radix, int nfft);

// Double-precision start values on n digits.
template <class Digit> void mp_inv_init(int n, int radix, const Digit *in, Digit *out);
template <class Digit> void mp_sqrt_init(int n, int radix, const Digit *in, Digit *out, Digit *out_rev);
template <class Digit> void mp_invisqrt_init(int n, int radix, int in, Digit *out);
