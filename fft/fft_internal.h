// fft/fft_internal.h: what the table package's entries share behind fft/fft.h: the arguments of
// its kernels (fft/fft_kernel_table.h) from the caller's work area, the table rules, and the
// parts of the real DFT that the cosine and sine transforms take. Internal to the FFT package;
// tests reach the pieces through this header.
//
// Tables as in fft/fft.h: the twiddle table of nw = iwork[0] doubles at w, the cosine table of
// ncos = iwork[1] doubles at c = w + nw, the scratch of the bit reversal at iwork + 2.
#pragma once

#include "fft/fft_kernel_table.h"
#include "fft/fft_shared.h"

namespace fft {

// The kernels' arguments for the tables in force.
inline TableArgs table_args(int *iwork, double *w) {
  return TableArgs{iwork + 2, iwork[0], w, iwork[1], w + iwork[0]};
}

// Table rules of the transforms of n values: the twiddle table is rebuilt for n/kw when
// n > kw*nw, then the cosine table for n/kc when n > kc*ncos (twiddle first: its rebuild voids
// the cosine table). Tables only grow. Returns the arguments for the tables in force.
TableArgs tables_for(int n, int kw, int kc, int *iwork, double *w);

// The real DFT of n values (fft/fft_real.cpp) in the parts the cosine and sine transforms
// (fft/fft_trig.cpp) share with it: the forward one on prepared tables without the final
// (a[0], a[1]) step, and the backward one without the first (fft/fft_pairs.h: pack_ends,
// unpack_ends). n <= 2 is the identity.
void rft_forward_body(int n, double *a, const TableArgs &g);
void rft_backward_body(int n, double *a, const TableArgs &g);

// Rotations of the cosine and sine transforms of n values (fft/fft_trig.cpp; ncos >= n): for
// 0 < j < n/2 the pair (a[j], a[n-j]) is rotated by the angle pi j / (2n) (plus pi/4), and
// a[n/2] *= cos(pi/4).
void dctrot(int n, double *a, int ncos, const double *c);
void dstrot(int n, double *a, int ncos, const double *c);

}  // namespace fft
