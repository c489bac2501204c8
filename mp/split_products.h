// mp/split_products.h: products of whole mp numbers from slice products (tier mp_), 32-bit
// digits (in-memory program).
//
// A number of n = nfft + 2 digits is an upper slice, digits 0 .. nfft/2, and a lower slice,
// digits i .. n-1, where i starts at nfft/2 + 1 and skips the zero digits of the operand (for
// mp_product: the positions where both operands have a zero digit) while i < n. A product is
// upper x upper, stored to n digits, plus the cross terms upper x lower, stored to
// h = max(n/2 + 1, n - i) digits; lower x lower lies below the last digit and is never formed.
// So a full product is in1 x in2 less lower1 x lower2, within two units of the last digit of
// the sum (cross-term rounding and the truncating addition).
//
// Unless noted: n <= nfft + 2; tmp is a scratch number distinct from every other argument; out
// may be the same array as an input (inputs are loaded before out is written); the transform
// arrays (nfft + 2 doubles each, distinct) are overwritten; iwork and w as in mp/fft_mul.h.
// A kept spectrum is the split spectrum of an upper slice in tmp1fft (mp/fft_mul.h); it is
// valid for the same nfft only. Nothing returns a value, allocates or keeps state.
#pragma once

#include <cstdint>

// out = in1 x in2.
void mp_product(int n, int radix, const int32_t *in1, const int32_t *in2, int32_t *out,
                int32_t *tmp, int nfft, double *tmp1fft, double *tmp2fft, double *tmp3fft,
                int *iwork, double *w);

// out = (upper slice of in1) x in2; tmp1fft is left holding the kept spectrum of in1's upper
// slice, for mp_product_self_kept or mp_product_kept.
void mp_product_keep(int n, int radix, const int32_t *in1, const int32_t *in2, int32_t *out,
                     int32_t *tmp, int nfft, double *tmp1fft, double *tmp2fft, int *iwork,
                     double *w);

// out = (upper slice of in) x in, where tmp1fft holds the kept spectrum of in's own upper slice
// (in unchanged since it was kept). The spectrum is consumed. out may be in.
void mp_product_self_kept(int n, int radix, double *tmp1fft, const int32_t *in, int32_t *out,
                          int32_t *tmp, int nfft, double *tmp2fft, int *iwork, double *w);

// out = (upper slice of in)^2, to n digits. out may be in.
void mp_square_half(int n, int radix, const int32_t *in, int32_t *out, int nfft, double *tmp1fft,
                    int *iwork, double *w);

// out = in^2 less lower^2 (the doubled cross term is formed over h digits).
void mp_square(int n, int radix, const int32_t *in, int32_t *out, int32_t *tmp, int nfft,
               double *tmp1fft, double *tmp2fft, int *iwork, double *w);

// out = (kept slice) x in2; the kept spectrum in tmp1fft stays valid.
void mp_product_kept(int n, int radix, const double *tmp1fft, const int32_t *in2, int32_t *out,
                     int32_t *tmp, int nfft, double *tmp2fft, int *iwork, double *w);

// out = (upper slice of in1) x (upper slice of in2), to n digits.
void mp_product_half(int n, int radix, const int32_t *in1, const int32_t *in2, int32_t *out,
                     int nfft, double *tmp1fft, double *tmp2fft, int *iwork, double *w);

// out = (kept slice) x (slice of in from shift, shift first advanced past zero digits while
// below n), to n digits; the kept spectrum stays valid.
void mp_product_kept_at(int n, int radix, const double *tmp1fft, int shift, const int32_t *in,
                        int32_t *out, int nfft, double *tmp2fft, int *iwork, double *w);

// out = (upper slice of in)^2, to n digits; tmp1fft is left holding the kept spectrum.
void mp_square_half_keep(int n, int radix, const int32_t *in, int32_t *out, int nfft,
                         double *tmp1fft, double *tmp2fft, int *iwork, double *w);

// out = (kept slice)^2, to n digits; the kept spectrum is consumed.
void mp_square_kept(int n, int radix, double *tmp1fft, int32_t *out, int nfft, int *iwork,
                    double *w);
