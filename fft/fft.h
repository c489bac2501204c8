// fft/fft.h: the FFT package with twiddle and cosine tables (in-memory program).
//
// Lengths n are counted in doubles and are powers of two. The caller owns the work area iwork
// and the table array w and passes them on every call; the package keeps no state of its own
// and allocates nothing. iwork[0] = nw (length of the twiddle table at w), iwork[1] = ncos
// (length of the cosine table at w + nw); the caller sets iwork[0] = 0 once before the first
// transform, after which the package rebuilds the tables on demand (tables only grow).
// iwork must hold 2 + m ints (m the smallest power of two with 8*m*m >= n); the driver's
// trunc(sqrt(nfft/2)) + 3 covers every length up to nfft. w must hold the tables: nfft/2
// doubles cover every transform of the in-memory program.
#pragma once

namespace fft {

// Complex DFT of n/2 points in place, unnormalised, natural order:
// A[k] = sum_j x[j] exp(s 2 pi i j k / (n/2)), s = +1 for sgn >= 0, -1 for sgn < 0.
// Point j is (a[2j], a[2j+1]). Forward then backward multiplies by n/2.
// Rebuilds the twiddle table when n > 4 * iwork[0] (and then voids the cosine table).
void cfttrans(int n, int sgn, double *a, int *iwork, double *w);

// Real DFT of n values in place. sgn >= 0: a[0] = sum x[j], a[1] = sum (-1)^j x[j],
// a[2k] = sum x[j] cos(2 pi j k / n), a[2k+1] = sum x[j] sin(2 pi j k / n), 0 < k < n/2.
// sgn < 0 inverts from that layout, times n/2.
void rfttrans(int n, int sgn, double *a, int *iwork, double *w);

// Cosine transform of types II (sgn < 0) and III (sgn >= 0), unnormalised.
void dcttrans(int n, int sgn, double *a, int *iwork, double *w);

// Sine transform of types II (sgn < 0) and III (sgn >= 0), unnormalised; the term of index n
// is held in a[0].
void dsttrans(int n, int sgn, double *a, int *iwork, double *w);

// Cosine transform of type I on the n + 1 values a[0..n]; t is a work array of n/2 + 1 doubles.
void dct1trans(int n, double *a, double *t, int *iwork, double *w);

// Sine transform of type I on a[1..n-1]; a[0] is ignored and set to 0; t as for dct1trans.
void dst1trans(int n, double *a, double *t, int *iwork, double *w);

// Builds the twiddle table of nw doubles at w; sets iwork[0] = nw and iwork[1] = 1.
void wtabinit(int nw, int *iwork, double *w);

// Builds the cosine table of ncos doubles at c (= w + iwork[0]); sets iwork[1] = ncos.
void ctabinit(int ncos, int *iwork, double *c);

}  // namespace fft
