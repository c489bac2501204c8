// swap/fft_mul_swap.h: FFT products of short-digit mp numbers with one transform array in
// memory (tiers mp_ and mp_fft_ of the swap program).
//
// Numbers have 16-bit digits (mp/number.h), the radix is at most 10^4, and every number of one
// call has n <= nfft + 2 digits (the products rely on it). tmpfft is the one transform array,
// nfft + 2 doubles: element 0 the exponent less the digit shift, elements 1 .. nfft the real
// transform (fft::tablefree::rfttrans on tmpfft + 1; after the forward transform elements 1, 2
// are the real terms of frequencies 0 and nfft/2, elements 3 .. nfft complex pairs), element
// nfft + 1 the sign slot. Loading and storing are mp_fft_load and mp_fft_store (mp/fft_mul.h).
//
// Upper slice of a number: digits 0 .. nfft/2. Lower slice: digits from i on, i = nfft/2 + 1
// advanced past the operand's zero digits while i < n. The product of two lower slices starts
// at digit nfft + 2 and is not formed, so a full product differs from the exact one by less
// than |lower(in1) x lower(in2)| plus a few units of the last digit.
//
// Unless noted: an output may be the same number as an input; tmp is a number distinct from
// all others; tmp and tmpfft hold nothing meaningful afterwards. Operations that use a second
// transform keep it in "tmp1fft.swp" (and a waiting partial product in "tmp1var.swp", read
// back with f_swap_in_number), create these files and remove them before they return, also
// when they throw mpswap::swap_error (swap/swap_file.h). Nothing here allocates, prints or exits.
#pragma once

#include <cstdint>

namespace mpswap {

// out = in1 x in2: the four products of the upper and lower slices, less lower x lower.
void mp_product_fswap(int n, int radix, const int16_t *in1, const int16_t *in2, int16_t *out,
                      int16_t *tmp, int nfft, double *tmpfft);

// out = in x in, as mp_product_fswap with in1 = in2; uses only "tmp1fft.swp".
void mp_square_fswap(int n, int radix, const int16_t *in, int16_t *out, int16_t *tmp, int nfft,
                     double *tmpfft);

// Pointwise square of a forward-transformed array: the exponent doubles, the two real terms
// and the sign slot square, the pairs square as complex numbers.
void mp_fft_square(int nfft, double *tmpfft);

// Round-off of an inverse-transformed product array: the wrapped top coefficient is separated
// from the leading one, the carries are released from element nfft + 1 down to element 2 as
// mp_fft_store releases them, and the result is the largest distance of a scaled coefficient
// from the nearest integer. tmpfft[nfft + 1] is changed.
double mp_fft_error(int radix, int nfft, double *tmpfft);

// The round-off distance (mp_fft_error, not doubled) of the square of a worst-case slice:
// every loaded digit at the largest magnitude the loader produces.
double mp_radix_error_test(int n, int radix, int nfft, double *tmpfft);

// out = (upper slice of in)^2 to n digits, entirely in memory.
void mp_square_half(int n, int radix, const int16_t *in, int16_t *out, int nfft, double *tmpfft);

// Variants that the program does not call. The named file is created or read as stated and
// left in place.

// out = upper(in1) x upper(in2); the file receives the transform of upper(in1).
void mp_product_half_fswap(int n, int radix, const int16_t *in1, const int16_t *in2, int16_t *out,
                           int nfft, const char *f_name, double *tmpfft);

// out = (transform in the file) x (slice of in from shift, shift first advanced past zero
// digits while shift < n). The file is not changed.
void mp_product_kept_at_fswap(int n, int radix, const char *f_name, int shift, const int16_t *in,
                              int16_t *out, int nfft, double *tmpfft);

// out = upper(in)^2; the file receives the transform of upper(in).
void mp_square_half_fswap(int n, int radix, const int16_t *in, int16_t *out, int nfft,
                          const char *f_name, double *tmpfft);

// out = the square of the forward transform that tmpfft already holds, to n digits.
void mp_square_kept(int n, int radix, double *tmpfft, int16_t *out, int nfft);

}  // namespace mpswap
