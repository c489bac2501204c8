// fft/fft_internal.h: the drivers, decomposition routines, bit reversals and kernels behind
// fft/fft.h. Internal to the FFT package; tests reach the pieces through this header.
//
// Notation. A block of b doubles holds M = b/2 points y[0..M-1] and is one of two kinds:
//   plain:   P(y)[k] = sum_p y[p] exp(+2 pi i p k / M),
//   shifted: S(y)[k] = sum_p y[p] exp(+2 pi i p (k + 1/2) / M)   (the DFT half a bin up).
// A completed block holds result k at position bitrev(k) over log2 M bits. Every kernel
// computes a positive-exponent transform in place.
//
// A radix-4 stage on a block of M points (Q = M/4, x0..x3 the points p, p+Q, p+2Q, p+3Q)
// leaves four quarter blocks of Q points whose transforms deliver the results 4k, 4k+2, 4k+1,
// 4k+3 of the block, in that order; the quarters are plain, shifted, plain, plain after a plain
// stage and plain, shifted, plain, shifted after a shifted stage.
//
// Tables: "sub-table of s entries" is w + nw - 2s of the twiddle table of fft/fft.h; routines
// taking (nw, w) get the whole table and pick their sub-tables from its end. The cosine table c
// has ncos entries.
//
// The routines below run the kernels of fft::isa::active(); table_kernels(path) gives the
// kernels of either path (fft/fft_isa.h), which compute the same results bit for bit.
#pragma once

#include "fft/fft_isa.h"
#include "fft/fft_shared.h"

namespace fft {

// Drivers: the complex transform of fft::cfttrans for nw >= n/4 and a valid table at w;
// ioff = iwork + 2. cftbwd gives the negative-exponent transform.
void cftfwd(int n, double *a, int *ioff, int nw, double *w);
void cftbwd(int n, double *a, int *ioff, int nw, double *w);

// Bit-reversal permutation of the n/2 points (n > 32), with ioff as scratch for its offset
// table. cftbrevc also conjugates every point.
void cftbrev(int n, int *ioff, double *a);
void cftbrevc(int n, int *ioff, double *a);

// Recursive decomposition of a plain (cftrecp) or shifted (cftrecs) block of n > 128 doubles:
// its radix-4 stage, then its quarters, down to blocks of at most 512 doubles.
void cftrecp(int n, double *a, int nw, double *w);
void cftrecs(int n, double *a, int nw, double *w);
// The quarters of a plain (cftitp) or shifted (cftits) block of n = 256 or 512 doubles whose own
// radix-4 stage has been applied.
void cftitp(int n, double *a, int nw, double *w);
void cftits(int n, double *a, int nw, double *w);

// Radix-4 stage of a whole array of n >= 64 doubles as a plain block, read from the
// half-resolution sub-table of n/8 entries: the odd twiddles are midpoints of their
// neighbours. Same results as cftmdl1 with the sub-table of n/4 entries.
void cftfst(int n, double *a, double *w);
// cftfst applied to the complex conjugate of a (the output is not conjugated).
void cftfstc(int n, double *a, double *w);
// Radix-4 stage of a plain block of n >= 32 doubles; w is the sub-table of n/4 entries.
void cftmdl1(int n, double *a, double *w);
// Radix-4 stage of a shifted block of n >= 32 doubles; w is the sub-table of n/2 entries.
void cftmdl2(int n, double *a, double *w);
// Finish the four quarters of a plain (cftfx41) or shifted (cftfx42) block of 64 or 128 doubles
// after its radix-4 stage.
void cftfx41(int n, double *a, int nw, double *w);
void cftfx42(int n, double *a, int nw, double *w);

// Straight-line kernels, results bit-reversed.
// Plain 16 points (32 doubles); w the sub-table of 4 entries (reads w[1], w[2]).
void cft16p(double *a, double *w);
// Shifted 16 points; w the sub-table of 16 entries (reads w[1], w[4..9]).
void cft16s(double *a, double *w);
// Plain 8 points (16 doubles); reads only w[1] = cos(pi/4) of any sub-table.
void cft8p(double *a, double *w);
// Shifted 8 points; w the sub-table of 8 entries (reads w[1], w[4], w[5]).
void cft8s(double *a, double *w);

// The convolution pair for n > 32: cftfwdz with its result left in bit-reversed order, and
// cftbwd_rev, the conjugate transpose of those stages, which takes a spectrum in that order to
// the negative-exponent transform in natural order.
void cftfwdz_rev(int n, double *a, int nw, double *w);
void cftbwd_rev(int n, double *a, int nw, double *w);

// Split steps between a complex transform of n doubles and the real DFT of n values
// (n >= 8, ncos >= n/4): rftpost after the forward transform, rftpre before the backward one.
void rftpost(int n, double *a, int ncos, double *c);
void rftpre(int n, double *a, int ncos, double *c);
// The real DFT of n values (fft/fft_real.cpp) in the parts the cosine and sine transforms
// (fft/fft_trig.cpp) share with it.
// Table rules of the transforms of n values: the twiddle table is rebuilt for n/kw when
// n > kw*nw, then the cosine table for n/kc when n > kc*ncos (twiddle first: its rebuild voids
// the cosine table). Tables only grow. Returns the tables in force, the cosine table at c = w + nw.
struct Tables {
  int nw;
  int ncos;
  double *c;
};
Tables tables_for(int n, int kw, int kc, int *iwork, double *w);
// The forward real DFT on prepared tables without the final (a[0], a[1]) step, and the backward
// one without the first (fft/fft_pairs.h: pack_ends, unpack_ends). n <= 2 is the identity.
void rft_forward_body(int n, double *a, int *ioff, int nw, double *w, int ncos, double *c);
void rft_backward_body(int n, double *a, int *ioff, int nw, double *w, int ncos, double *c);

// Rotations of the cosine and sine transforms of n values (fft/fft_trig.cpp; ncos >= n): for
// 0 < j < n/2 the pair (a[j], a[n-j]) is rotated by the angle pi j / (2n) (plus pi/4), and
// a[n/2] *= cos(pi/4).
void dctrot(int n, double *a, int ncos, double *c);
void dstrot(int n, double *a, int ncos, double *c);

// The routines above that have a kernel of their own on each path (all but the parts of the real
// DFT and the rotations), cftfwdz, the forward transform of cfttrans_lower, and the convolution
// pair. Each compilation
// of fft/fft_kernels.cpp fills its table by name: member x holds its kernel x.
struct TableKernels {
  void (*cftfwd)(int n, double *a, int *ioff, int nw, double *w);
  void (*cftbwd)(int n, double *a, int *ioff, int nw, double *w);
  void (*cftbrev)(int n, int *ioff, double *a);
  void (*cftbrevc)(int n, int *ioff, double *a);
  void (*cftrecp)(int n, double *a, int nw, double *w);
  void (*cftrecs)(int n, double *a, int nw, double *w);
  void (*cftitp)(int n, double *a, int nw, double *w);
  void (*cftits)(int n, double *a, int nw, double *w);
  void (*cftfst)(int n, double *a, double *w);
  void (*cftfstc)(int n, double *a, double *w);
  void (*cftmdl1)(int n, double *a, double *w);
  void (*cftmdl2)(int n, double *a, double *w);
  void (*cftfx41)(int n, double *a, int nw, double *w);
  void (*cftfx42)(int n, double *a, int nw, double *w);
  void (*cft16p)(double *a, double *w);
  void (*cft16s)(double *a, double *w);
  void (*cft8p)(double *a, double *w);
  void (*cft8s)(double *a, double *w);
  void (*rftpost)(int n, double *a, int ncos, double *c);
  void (*rftpre)(int n, double *a, int ncos, double *c);
  void (*cftfwdz)(int n, double *a, int *ioff, int nw, double *w);
  void (*cftfwdz_rev)(int n, double *a, int nw, double *w);
  void (*cftbwd_rev)(int n, double *a, int nw, double *w);
};

// The kernels of a path; the AVX2 path only where fft::isa::avx2_available().
const TableKernels &table_kernels(isa::Path path);

// The two compilations of fft/fft_kernels.cpp. Their tables are all they define outside their
// own internal code: an inline function or template in a namespace shared by both compilations
// could have its AVX2 copy linked into the portable path (the suite checks the AVX2 objects).
namespace portable {
extern const TableKernels kTableKernels;
}
namespace avx2 {
extern const TableKernels kTableKernels;
}

}  // namespace fft
