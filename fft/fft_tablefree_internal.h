// fft/fft_tablefree_internal.h: what the table-free package's entries share behind
// fft/fft_tablefree.h: its kernels (fft/fft_kernel_table.h, with FreeArgs), the real DFT the
// cosine and sine transforms take, their rotations and the helpers of the bit reversals. For the
// package itself and its tests.
//
// Notation as in fft/fft_tablefree.h: n in doubles, N = n/2 points, point j at a[2j], a[2j+1].
// All routines work in place, read no table, and use no memory besides the data and locals.
#pragma once

#include "fft/fft_kernel_table.h"
#include "fft/fft_tablefree.h"

namespace fft {
namespace tablefree {

// The real DFT of n values without its (a[0], a[1]) step (fft/tablefree_real.cpp), as
// rfttrans runs it and the cosine and sine transforms take it: positive exponent after their
// rotation, negative exponent before it. n <= 2 is the identity.
void real_forward(int n, double *a);
void real_backward(int n, double *a);

// Rotations of the cosine and sine transforms of n values (fft/tablefree_trig.cpp): for
// 0 < j < n/2, the pair (a[j], a[n-j]) is rotated with the weights 0.5 (cos j t -+ sin j t),
// t = pi / (2n), exact at every tuning::kRotRun-th index; a[n/2] is multiplied by cos(pi/4).
// dctrot and dstrot take n >= 8, dctrot4 and dstrot4 take n <= 4.
void dctrot(int n, double *a);
void dstrot(int n, double *a);
void dctrot4(int n, double *a);
void dstrot4(int n, double *a);

// Bit-reversal permutation of the n real values a[0..n-1] (log2 n bits), for the type I
// transforms (fft/tablefree_trig.cpp).
void rbrev(int n, double *a);

// The reversed-bit counter: for r = bitrev(i) of an index i below n, where the bits of i
// are the bits n/2, n/4, ..., 1 of r read backward, returns bitrev(i + 1). It flips bits from
// the top down until a bit has been set. (For points counted in doubles, pass n in doubles:
// the point bits are then n/2 .. 2.) Internal linkage: the kernels of each path keep their own.
namespace {
inline int revstep(int r, int n) {
  int b = n;
  do {
    b >>= 1;
    r ^= b;
  } while (r < b);
  return r;
}
}  // namespace

}  // namespace tablefree
}  // namespace fft
