// fft/fft_shared.h: the fixed reorderings and the 4- and 2-point kernels, shared unchanged by the
// table-driven and the table-free transforms.
//
// Data are complex points (re, im) at a[2j], a[2j+1]; every routine works in place, reads no
// table and never conjugates. "q from p" below: the point found at position p moves to q.
#pragma once

namespace fft {

// 16 points: q from bitrev4(q).
void cftbrev16(double *a);
// 16 points: q from bitrev4((16 - q) mod 16), the reordering that turns a positive-exponent
// transform in bit-reversed order into the negative-exponent one in natural order.
void cftbrev16n(double *a);
// 8 points: q from bitrev3(q).
void cftbrev8(double *a);
// 8 points: q from bitrev3((8 - q) mod 8).
void cftbrev8n(double *a);

// The bit-reversal permutation of the n/2 points of a short array (n <= 64), point by point:
// the small transforms of the convolution entries.
void bitrev_points(int n, double *a);

// 4-point DFT (8 doubles), positive exponent, natural order.
void cft4f(double *a);
// 4-point DFT (8 doubles), negative exponent, natural order.
void cft4b(double *a);
// 2-point DFT (4 doubles): (x0, x1) becomes (x0 + x1, x0 - x1).
void cft2(double *a);

}  // namespace fft
