// fft/fft_tablefree.h: the transforms of the swap program, without tables.
//
// Same definitions, layouts and conventions as fft/fft.h (lengths n in doubles, powers of two
// but for the convolution entries below, which also take 3 2^k and 5 2^k with k >= 1; complex
// point j at a[2j], a[2j+1], unnormalised), but no table, no work area and no memory
// besides the data array; twiddle factors are computed as the transforms run. No state is kept
// between calls and any length may follow any other. Every transform works in place on a and
// writes nothing outside the elements named below; nothing here allocates, prints or checks.
//
// Accuracy: twiddles are evaluated exactly at the start of every run of 64 points and follow a
// three-term recurrence within the run (the weights of the real and trigonometric steps
// likewise, every 256 doubles and every 128 values), so their error stays bounded, about
// 10 * 2^-53 up to 2^20 doubles, whatever the length. For data x every result is then within
// 2 * log2(n) * 2^-53 * ||x||_2 of the exact sum (random data up to 2^16 doubles), as close as
// the transforms with tables. At 3 2^k and 5 2^k the twiddles of the radix stage are products
// of library values (fft/fft_radix.h), within 4 * 2^-53 up to 10^7 points (3.4 * 2^-53 seen),
// and the results of the convolution entries within log2(n) 2^-53 ||x||_2 (random data,
// 6 .. 5 2^18 doubles).
//
// Entries. The swap program (swap/, app/pi_agm_swap.cpp) calls the convolution entries
// rfttrans_lower_rev, rfttrans_rev_back and rftconv_lower_rev; their code is in
// fft/tablefree_real.cpp, fft/tablefree_complex.cpp and fft/tablefree_kernels.cpp. cfttrans,
// rfttrans, rfttrans_lower, rftconv_lower, cfttrans_lower_rev, cfttrans_rev_back and the cosine
// and sine transforms dcttrans, dsttrans, dct1trans, dst1trans (fft/tablefree_trig.cpp) are the
// package's other entries, which no program calls directly.
#pragma once

namespace fft {
namespace tablefree {

// Complex DFT of N = n/2 points in place (n >= 2), unnormalised, natural order:
// A[k] = sum_j x[j] exp(s 2 pi i j k / N), s = +1 for sgn >= 0, -1 for sgn < 0.
// Forward then backward multiplies by N. As fft::cfttrans.
void cfttrans(int n, int sgn, double *a);

// Real DFT of n values in place (n >= 2). sgn >= 0: a[0] = sum x[j], a[1] = sum (-1)^j x[j],
// a[2k] = sum x[j] cos(2 pi j k / n), a[2k+1] = sum x[j] sin(2 pi j k / n), 0 < k < n/2.
// sgn < 0, from that layout: x[j] = (a[0] + (-1)^j a[1]) / 2
// + sum_{k=1}^{n/2-1} (a[2k] cos(2 pi j k / n) + a[2k+1] sin(2 pi j k / n)),
// so forward then backward multiplies by n/2. As fft::rfttrans.
void rfttrans(int n, int sgn, double *a);

// The forward real transform of rfttrans (sgn = 1) of data that fill the lower half of the
// array: a[0 .. n/2] are read, a[n/2 + 1 .. n-1] count as zero whatever they hold (they are
// written with the result). The result is bit for bit that of rfttrans on the array with those
// elements +0, provided no element read is -0.
void rfttrans_lower(int n, double *a);

// The convolution entries, as fft::cfttrans_lower_rev and fft::cfttrans_rev_back: the forward
// transform of a slice in the lower half (as rfttrans_lower's complex part: a[n/2 + 1 .. n-1]
// count as zero) with its spectrum left in bit-reversed point order, and the negative-exponent
// complex transform of a spectrum in that order, in natural order. For n > 32 neither moves a
// point.
void cfttrans_lower_rev(int n, double *a);
void cfttrans_rev_back(int n, double *a);

// A pointwise operation on a spectrum in the layout of rfttrans: op(ctx, a, j, len) applies it
// to a[j .. j+len-1] (j and len even, so that every complex point a[2k], a[2k+1] comes whole)
// and touches nothing else of a.
using SpectrumOp = void (*)(void *ctx, double *a, int j, int len);

// rfttrans_lower(n, a), op on every element of the spectrum, then rfttrans(n, -1, a), bit for
// bit, in one pass between the two complex transforms: the split steps of both real transforms
// run block by block, and op gets each block between them while it is in cache. op is called on
// disjoint stretches that cover a[0 .. n-1] once each; those below n/2 come in descending
// order, those from n/2 up in ascending order, interleaved.
void rftconv_lower(int n, double *a, SpectrumOp op, void *ctx);

// Lengths 3 2^k and 5 2^k. The convolution entries cfttrans_lower_rev, cfttrans_rev_back,
// rfttrans_lower_rev, rfttrans_rev_back, rftconv_lower_rev, rftconv_parts and
// rftconv_lower_rev_parts also take n = R 2^k (R = 3, 5; k >= 1), N = R M points, M = 2^(k-1).
// The spectrum then lies in R blocks of M points, frequency R q + r at position r M + bitrev(q)
// (bitrev over log2 M bits), the real transforms' point k at the position of frequency k and
// (a[0], a[1]) as at the powers of two; position 1 holds frequency N/2 only when N is even. The
// blocks of positions in which op is called are block 0's as at a power of two of M points, and
// the pairs of blocks r and R - r (0 < r < R/2): block r upward, block R - r downward
// (fft/fft_rev_pairs.h).

// The real transforms of the convolution entries, in bit-reversed order: rfttrans_lower_rev
// gives the spectrum of rfttrans_lower with point k (k >= 1, a[2k], a[2k+1]) at point position
// bitrev(k) over log2(n/2) bits and (a[0], a[1]) as there; rfttrans_rev_back takes a spectrum in
// that layout back as rfttrans(n, -1, ...) takes the natural one. The split weights are formed
// as fft/fft_rev_pairs.h says, so the values agree with the natural transforms to rounding, not
// bit for bit. rftconv_lower_rev(n, a, op, ctx) gives the bits of rfttrans_lower_rev, op on
// every element, and rfttrans_rev_back, in one pass between the complex transforms; op is
// called on disjoint stretches that cover a[0 .. n-1] once each, in every block of positions
// (fft/fft_rev_pairs.h) the lower half upward and the upper half downward, interleaved.
void rfttrans_lower_rev(int n, double *a);
void rfttrans_rev_back(int n, double *a);
void rftconv_lower_rev(int n, double *a, SpectrumOp op, void *ctx);

// rftconv_lower_rev with the rows of its long blocks shared among the run's threads
// (par/parallel.h), in rftconv_parts(n) parts (1 with one thread): the same bits and the same
// calls of op, each from the thread of the part whose rows it belongs to, as op(ctx[p], ...)
// for part p. Part 0 runs on the caller's thread and also gets the stretches outside the long
// blocks, first. The stretches of one part come in the order rftconv_lower_rev gives them;
// those of different parts come at the same time, so op must keep what it changes per context.
int rftconv_parts(int n);
void rftconv_lower_rev_parts(int n, double *a, SpectrumOp op, void *const *ctx);

// Cosine transform of n values (n >= 2), as fft::dcttrans. sgn < 0 (type II):
// a[k] = sum_j x[j] cos(pi (2j+1) k / (2n)). sgn >= 0 (type III):
// a[j] = sum_k x[k] cos(pi (2j+1) k / (2n)), the k = 0 term with full weight.
// Type II, then a[0] halved, then type III multiplies by n/2.
void dcttrans(int n, int sgn, double *a);

// Sine transform of n values (n >= 2), as fft::dsttrans; the term of index n is held in a[0].
// sgn < 0 (type II): S[k] = sum_j x[j] sin(pi (2j+1) k / (2n)), k = 1..n, in a[k] for k < n
// and S[n] in a[0]. sgn >= 0 (type III): a[j] = sum_{k=1}^{n} X[k] sin(pi (2j+1) k / (2n)),
// X[k] = a[k] for k < n and X[n] = a[0].
void dsttrans(int n, int sgn, double *a);

// Cosine transform of type I on the n + 1 values a[0..n] (n >= 2), in place without a work
// array: a[k] = sum_{j=0}^{n} x[j] cos(pi j k / n), both end terms with full weight.
void dct1trans(int n, double *a);

// Sine transform of type I on a[1..n-1] (n >= 2), in place without a work array:
// a[k] = sum_{j=1}^{n-1} x[j] sin(pi j k / n); a[0] is ignored and set to 0; a[n] is untouched.
void dst1trans(int n, double *a);

}  // namespace tablefree
}  // namespace fft
