// fft/fft.h: the FFT package with twiddle and cosine tables (in-memory program).
//
// Lengths n are counted in doubles and are powers of two, n >= 2, except for the convolution
// entries, which also take n = 3 2^k and 5 2^k (k >= 1); a complex transform of n doubles has
// N = n/2 points, point j being (a[2j], a[2j+1]). Every transform works in place,
// is unnormalised, and reads its sines and cosines from tables; none is evaluated while it runs.
// Direction: sgn >= 0 is the forward transform with the positive exponent exp(+2 pi i ...),
// sgn < 0 the backward one with the negative exponent; sgn = 0 counts as forward.
//
// Work area and tables, owned by the caller and passed on every call:
//   iwork[0] = nw    length in doubles of the twiddle table at w[0 .. nw-1];
//   iwork[1] = ncos  length of the cosine table at c = w + nw;
//   iwork[2 ..]      scratch of the bit reversal: m ints, m the smallest power of two with
//                    8*m*m >= n (3 + trunc(sqrt(nfft/2)) ints in all cover every n <= nfft).
// The caller sets iwork[0] = 0 once before the first call; from then on only wtabinit writes
// iwork[0]. iwork[1] needs no initialisation: every twiddle build sets it before it is read.
// A twiddle table of nw doubles serves every complex transform of n <= 4*nw doubles; at
// n = R 2^k (R = 3, 5) it serves the power-of-two part n/R, so n/R <= 4*nw. A transform that
// needs a longer table rebuilds it at w (the twiddle table only grows); a twiddle rebuild moves
// the cosine table and voids it by setting iwork[1] = 1. A cosine table of ncos doubles serves
// the spectra of N = n/2 points when 2*ncos is a multiple of N (at least N): for powers of two
// every n <= 4*ncos, for ncos = R 2^j the lengths R 2^i and 2^i up to 4*ncos. A length it does
// not serve rebuilds it for n/4 (so it may shrink when a run changes the factor R).
// w must have room for the largest nw plus the largest ncos in use: for every length up to
// nfft, of any of the three forms, nw <= nfft/4 and ncos <= nfft/4, so nfft/2 doubles (and the
// 3 + trunc(sqrt(nfft/2)) ints of iwork) cover them.
//
// Nothing here allocates, prints, checks its arguments or keeps state; two transforms may share
// iwork and w only one after the other.
//
// Entries. The in-memory program (mp/fft_mul.cpp) calls the convolution entries
// cfttrans_lower_rev and cfttrans_rev_back, and ctabinit, with wtabinit run by the transforms;
// their code is in fft/fft_complex.cpp, fft/fft_kernels.cpp and fft/fft_tables.cpp. cfttrans,
// cfttrans_lower, rfttrans (fft/fft_real.cpp) and the cosine and sine transforms dcttrans,
// dsttrans, dct1trans, dst1trans (fft/fft_trig.cpp) are the package's other entries, which no
// program calls.
#pragma once

namespace fft {

// Complex DFT of N = n/2 points, natural order in and out:
//   A[k] = sum_j x[j] exp(s 2 pi i j k / N),  s = +1 for sgn >= 0, -1 for sgn < 0.
// Forward then backward multiplies every element by N. Rebuilds the twiddle table for nw = n/4
// when n > 4*iwork[0]; the cosine table is never read. n = 2 is the identity.
void cfttrans(int n, int sgn, double *a, int *iwork, double *w);

// The forward transform of cfttrans (sgn = 1) of data that fill the lower half of the array:
// a[0 .. n/2] are read, a[n/2 + 1 .. n-1] count as zero whatever they hold (they are written
// with the result). The result is bit for bit that of cfttrans on the array with those
// elements +0, provided no element read is -0. Tables as cfttrans.
void cfttrans_lower(int n, double *a, int *iwork, double *w);

// The convolution entries: cfttrans_lower and the backward transform of cfttrans with the
// spectrum between them in bit-reversed point order, result k at point position bitrev(k) over
// log2(n/2) bits. cfttrans_lower_rev gives the spectrum of cfttrans_lower in that order (the
// same values bit for bit); cfttrans_rev_back takes a spectrum in that order to the transform
// of cfttrans(n, -1, ...) of its natural order, in natural order. For n > 32 neither moves a
// point: the backward transform runs the conjugate transposes of the forward stages in reverse
// order, so pointwise work between the two runs in bit-reversed order. Tables as cfttrans.
//
// They also take n = R 2^k doubles (R = 3, 5; k >= 1), N = R M points with M = 2^(k-1): the
// spectrum then lies in R blocks of M points, result R q + r at position r M + bitrev(q)
// (bitrev over log2 M bits), so frequency K pairs with N - K of the real split as position
// r M + p with (R - r) M + M - 1 - p for r > 0, and within block 0 as a spectrum of M points
// (fft/fft_rev_pairs.h). Behind one radix-R stage over the whole array the blocks are
// transformed as powers of two of n/R doubles; the stage reads its twiddles from the cosine
// table (n >= 8R; shorter lengths take fixed values), which these entries build (rule above)
// along with the twiddle table for n/R. The results are within (1 + log2 n) 2^-53 ||x||_2 of
// the exact sums, as at the powers of two.
void cfttrans_lower_rev(int n, double *a, int *iwork, double *w);
void cfttrans_rev_back(int n, double *a, int *iwork, double *w);

// Real DFT of n values. sgn >= 0: a[0] = sum x[j], a[1] = sum (-1)^j x[j], and for 0 < k < n/2
// a[2k] = sum x[j] cos(2 pi j k / n), a[2k+1] = sum x[j] sin(2 pi j k / n).
// sgn < 0 takes that layout back to the data, times n/2:
//   x[j] = (a[0] + (-1)^j a[1]) / 2 + sum_{k=1}^{n/2-1} (a[2k] cos(2 pi j k/n) + a[2k+1] sin(2 pi j k/n)).
// Tables: nw = n/4 if n > 4*nw, then ncos = n/4 if n > 4*ncos.
void rfttrans(int n, int sgn, double *a, int *iwork, double *w);

// Cosine transform of n values, all terms with full weight.
//   sgn < 0:  a[k] = sum_{j=0}^{n-1} x[j] cos(pi (2j+1) k / (2n)),   k = 0..n-1;
//   sgn >= 0: a[j] = sum_{k=0}^{n-1} x[k] cos(pi (2j+1) k / (2n)),   j = 0..n-1.
// Backward then forward, with a[0] halved in between, multiplies by n/2.
// Tables: nw = n/4 if n > 4*nw, then ncos = n if ncos < n.
void dcttrans(int n, int sgn, double *a, int *iwork, double *w);

// Sine transform of n values; the term of index n is held in a[0].
//   sgn < 0:  S[k] = sum_{j=0}^{n-1} x[j] sin(pi (2j+1) k / (2n)), k = 1..n; a[k] = S[k] for
//             k < n, a[0] = S[n];
//   sgn >= 0: a[j] = sum_{k=1}^{n} X[k] sin(pi (2j+1) k / (2n)), X[k] = a[k] for k < n and
//             X[n] = a[0].
// Tables as dcttrans.
void dsttrans(int n, int sgn, double *a, int *iwork, double *w);

// Cosine transform of type I on the n + 1 values a[0..n] (n >= 2), both end terms with full
// weight: a[k] = sum_{j=0}^{n} x[j] cos(pi j k / n), k = 0..n. t is a work array of n/2 + 1
// doubles.
// Tables: nw = n/8 if n > 8*nw, then ncos = n/2 if n > 2*ncos.
void dct1trans(int n, double *a, double *t, int *iwork, double *w);

// Sine transform of type I on a[1..n-1] (n >= 2): a[k] = sum_{j=1}^{n-1} x[j] sin(pi j k / n),
// k = 1..n-1. a[0] is ignored and set to 0. t and tables as dct1trans.
void dst1trans(int n, double *a, double *t, int *iwork, double *w);

// Builds the twiddle table of nw doubles at w and sets iwork[0] = nw, iwork[1] = 1 (the cosine
// table behind it is void). The table is a chain of sub-tables of s = nw/2, nw/4, ..., 2
// entries, the one of s entries at w + nw - 2s: [0] = 1, [1] = cos(pi/4); for s >= 4
// [2] = 0.5/cos(pi/(2s)), [3] = 0.5/cos(3pi/(2s)); for s >= 8 and q = 1..s/4-1
// [4q..4q+3] = cos(pi q/s), sin(pi q/s), cos(3 pi q/s), sin(3 pi q/s). w[nw-2], w[nw-1] are not
// written; nw <= 2 writes no element.
void wtabinit(int nw, int *iwork, double *w);

// Builds the cosine table of ncos doubles at c (the caller passes w + iwork[0]) and sets
// iwork[1] = ncos: c[0] = cos(pi/4) and, for 0 < j < ncos, c[j] = 0.5 cos(pi j / (2 ncos)), so
// that c[ncos - j] = 0.5 sin(pi j / (2 ncos)). ncos is 1 or even (a power of two, or 3 2^j or
// 5 2^j for the convolution entries and the spectral products at those lengths); ncos <= 1
// writes no element.
void ctabinit(int ncos, int *iwork, double *c);

}  // namespace fft
