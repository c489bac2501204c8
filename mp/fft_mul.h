// mp/fft_mul.h: conversions between mp numbers and transform arrays (tier mp_fft_) and the
// spectral products of the in-memory program (tier mp_spec_).
//
// A transform array holds nfft + 2 doubles: element 0 the exponent of the loaded slice,
// elements 1 .. nfft the slice's digits (then transform data), element nfft + 1 the sign times
// the leading digit (after a product, the exact product of the two leading values).
// A slice is nfft/2 + 1 consecutive digits. The caller owns every array; nothing allocates.
#pragma once

#include "mp/number.h"

// Loads the slice of in that starts at digit index shift into dout, in balanced digits.
// A zero number, or shift >= n, gives an all-zero slice with dout[nfft + 1] = 0.
template <class Digit>
void mp_fft_load(int n, int radix, int nfft, int shift, const Digit *in, double *dout);

// Turns an inverse-transformed product array into an mp number of count digits (rounding and
// carry release). din is changed. Only the sign, the exponent and digits 0 .. count-1 of out are
// written. Returns the leading digit of out.
template <class Digit>
int mp_fft_store(int count, int radix, int nfft, double *din, Digit *out);
