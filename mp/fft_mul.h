// mp/fft_mul.h: conversions between mp numbers and transform arrays (tier mp_fft_) and the
// spectral products of the in-memory program (tier mp_spec_).
//
// A transform array holds nfft + 2 doubles: element 0 the exponent of the loaded slice,
// elements 1 .. nfft the slice's digits (then transform data), element nfft + 1 the sign times
// the leading digit (after a product, the exact product of the two leading values).
// A slice is nfft/2 + 1 consecutive digits; the product of two slices has nfft + 1 positions,
// and the top one, which wraps onto position 0 of the cyclic convolution, is recovered from the
// exact leading product in element nfft + 1.
//
// nfft is a power of two, at least 2, or 3 2^k or 5 2^k with k >= 1 (the split spectrum then
// lies in the layout of fft/fft.h for those lengths). The caller owns every array; nothing
// allocates or keeps state. iwork and w are the FFT package's work area and tables
// (fft/fft.h): the twiddle table at w, the cosine table of iwork[1] doubles at w + iwork[0];
// 3 + trunc(sqrt(nfft/2)) ints and nfft/2 doubles serve every length up to nfft.
//
// Split spectrum: the data part of an array after the forward complex transform and the
// forward split step that turns it into the real DFT of the slice, both in bit-reversed point
// order (fft/fft_rev_pairs.h). A kept split spectrum (with
// its elements 0 and nfft + 1) serves later products at the same nfft without a new transform;
// it stays valid until its array is overwritten or consumed by mp_spec_square_kept.
// Open product: a pointwise product left in the split domain, waiting for mp_spec_mul_add.
//
// After a product with the inverse transform, elements 1 .. nfft hold nfft/2 times the cyclic
// convolution of the two slices (element p + 1 position p), element 0 the sum of the slice
// exponents, element nfft + 1 the product of the two lead elements; mp_fft_store turns that
// into a number. The products marked (tables) build the cosine table when it does not serve
// nfft (fft/fft.h: at most nfft/4 and a divisor of the table's own four times); the others
// require that one of those has run at a length the table serves since the tables were last
// rebuilt (the program's first product, the radix test, runs at full length).
#pragma once

#include "mp/fft_check.h"
#include "mp/number.h"

// Loads the slice of in that starts at digit index shift into dout, in balanced digits:
// dout[1] is the leading digit as stored, dout[2] may reach radix, every later element lies in
// [-radix/2, radix/2); the slice's value is unchanged. At most min(nfft/2 + 1, n - shift)
// digits are taken and the rest of the lower half is zero: elements j + 1 .. nfft/2 + 1. The
// upper half, elements nfft/2 + 2 .. nfft, is not written: it counts as zero for the forward
// transforms that take a loaded slice (fft::cfttrans_lower_rev,
// fft::tablefree::rfttrans_lower_rev, and so every spectral product below), which neither read
// nor need it. A zero number, or
// shift >= n, gives an all-zero slice with dout[nfft + 1] = 0. *values (when given) receives the
// check values of the slice (mp/fft_check.h).
template <class Digit>
void mp_fft_load(int n, int radix, int nfft, int shift, const Digit *in, double *dout,
                 CheckValues *values = nullptr);

// What a store saw of the product it released: the largest distance of a scaled coefficient from
// the integer it was rounded to, NaN when a coefficient (or the tail below the last digit) was
// not finite. A product whose distance reaches 0.5 has wrong digits.
struct StoreReport {
  double distance = 0.0;
  // With `check` set by the caller, the store gives the check values of the product's
  // coefficients as it rounded them (mp/fft_check.h).
  bool check = false;
  CheckValues values;
};

// Turns an inverse-transformed product array into an mp number of count digits, rounded half up
// on the part below the last digit, with the carries released and the leading digit normalised.
// din is changed. Only the sign, the exponent and digits 0 .. count-1 of out are written; digits
// that the product cannot fill (count > nfft + 1 + an extra leading digit) become 0. A zero
// product gives sign 0 and exponent 0. Returns the leading digit of out; *report (when given)
// receives what the store saw. Nothing here keeps state between calls.
template <class Digit>
int mp_fft_store(int count, int radix, int nfft, double *din, Digit *out,
                 StoreReport *report = nullptr);

// The spectral products. Arrays are distinct unless stated; "b = a x b" means b receives the
// inverse-transformed product of the two slices.

// (tables) b = a x b. a is left holding its kept split spectrum.
void mp_spec_mul(int nfft, double *a, double *b, int *iwork, double *w);

// b = a x b, a a kept split spectrum (unchanged).
void mp_spec_mul_kept(int nfft, const double *a, double *b, int *iwork, double *w);

// b = a x b, b a kept split spectrum (consumed). a is left holding its kept split spectrum.
void mp_spec_mul_into(int nfft, double *a, double *b, int *iwork, double *w);

// (tables) b = the open product a x b, not inverse-transformed; a is left holding its kept
// split spectrum. Elements 0 and nfft + 1 of b are those of the product.
void mp_spec_mul_open(int nfft, double *a, double *b, int *iwork, double *w);

// c = c + a x b, inverse-transformed, where c is an open product, a a kept split spectrum
// (unchanged) and b a loaded slice. b is forward-transformed in place but its split values only
// feed the product; b is left as scratch. c[0] is kept (both terms must carry the same
// exponent); c[nfft + 1] += a[nfft + 1] b[nfft + 1].
void mp_spec_mul_add(int nfft, const double *a, double *b, double *c, int *iwork, double *w);

// (tables) a = a x a.
void mp_spec_square(int nfft, double *a, int *iwork, double *w);

// (tables) b = a x a (b's former contents are ignored); a is left holding its kept split
// spectrum.
void mp_spec_square_into(int nfft, double *a, double *b, int *iwork, double *w);

// a = a x a, a a kept split spectrum (consumed).
void mp_spec_square_kept(int nfft, double *a, int *iwork, double *w);
