// fft/fft_tablefree_internal.h: the drivers, stages, kernels and helper steps behind
// fft/fft_tablefree.h, for the package itself and its tests.
//
// Notation as in fft/fft_tablefree.h: n in doubles, N = n/2 points, point j at a[2j], a[2j+1].
// A block of b doubles holds M = b/2 points y[0..M-1] and is either
//   plain:   P(y)[k] = sum_p y[p] exp(+2 pi i p k / M), or
//   shifted: S(y)[k] = sum_p y[p] exp(+2 pi i p (k + 1/2) / M), the DFT half a bin up.
// A block routine leaves result k at point position bitrev(k) (over log2 M bits) of its block.
// A radix-4 stage of a block of M points (Q = M/4 per quarter) writes four quarter blocks whose
// results are those of index 4k (quarter 0), 4k+2 (quarter 1), 4k+1 (quarter 2) and 4k+3
// (quarter 3) of the block; writing each quarter bit-reversed writes the block bit-reversed.
// All routines work in place, read no table, and use no memory besides the data and locals.
//
// The routines below run the kernels of fft::isa::active(); tablefree_kernels(path) gives the
// kernels of either path (fft/fft_isa.h), which compute the same results bit for bit.
#pragma once

#include "fft/fft_isa.h"
#include "fft/fft_tablefree.h"

namespace fft {
namespace tablefree {

// Drivers: the positive-exponent (cftfwd) and negative-exponent (cftbwd) complex DFT of n
// doubles in natural order, unnormalised.
void cftfwd(int n, double *a);
void cftbwd(int n, double *a);
// cftfwd of data in the lower half: a[n/2 + 1 .. n-1] count as zero and are not read.
void cftfwdz(int n, double *a);
// The convolution pair for n > 32: cftfwdz with its result left in bit-reversed order, and
// cftbwd_rev, the conjugate transpose of those stages, from that order to the negative-exponent
// transform in natural order.
void cftfwdz_rev(int n, double *a);
void cftbwd_rev(int n, double *a);

// Decomposition of a plain (p) or shifted (s) block, results bit-reversed. cftrecp and cftrecs
// take a block of more than 128 doubles, apply its stage and split until the blocks hold at
// most 512 doubles. cftitp and cftits take a block of 256 or 512 doubles whose own stage has
// already been applied and finish its four quarters.
void cftrecp(int n, double *a);
void cftrecs(int n, double *a);
void cftitp(int n, double *a);
void cftits(int n, double *a);

// Bit-reversal permutation of the N points (n >= 64); cftbrevc also conjugates every point.
void cftbrev(int n, double *a);
void cftbrevc(int n, double *a);

// Radix-4 stage of a plain block of n doubles (n >= 32): quarters plain, shifted, plain, plain.
// Twiddles W^p, W = exp(2 pi i / M), are exact at every 64th point and follow a three-term
// recurrence in between.
void cftmdl1(int n, double *a);
// cftmdl1 of the complex conjugate of the input (the output is not conjugated): the first
// stage of the negative-exponent transform.
void cftmdl1c(int n, double *a);
// Radix-4 stage of a shifted block of n doubles (n >= 32): quarters plain, shifted, plain,
// shifted; twiddles V^p, V = exp(pi i / M), scheduled as in cftmdl1.
void cftmdl2(int n, double *a);

// Finish a plain block of 64 or 128 doubles after cftmdl1 (or the first stage of a whole
// transform), and a shifted one after cftmdl2.
void cftfx41(int n, double *a);
void cftfx42(int n, double *a);

// Straight-line plain and shifted transforms of 16 points (32 doubles) and 8 points
// (16 doubles), results bit-reversed.
void cft16p(double *a);
void cft16s(double *a);
void cft8p(double *a);
void cft8s(double *a);

// Split steps of the real transform of n doubles (n >= 8) around the complex transform of
// its n/2 points: rftpost after the forward transform, rftpre before the backward one. The
// weights 0.5 - 0.5 sin(pi j / n) and 0.5 cos(pi j / n) are exact at every 256th double.
void rftpost(int n, double *a);
void rftpre(int n, double *a);
// rftpost, the ends packed, op on every element of the spectrum, the ends unpacked and rftpre
// (n >= 8), in one pass: the middle of rftconv_lower.
void rftconv(int n, double *a, SpectrumOp op, void *ctx);

// The real DFT of n values without its (a[0], a[1]) step (fft/tablefree_real.cpp), as
// rfttrans runs it and the cosine and sine transforms take it: positive exponent after their
// rotation, negative exponent before it. n <= 2 is the identity.
void real_forward(int n, double *a);
void real_backward(int n, double *a);

// Rotations of the cosine and sine transforms of n values (fft/tablefree_trig.cpp): for
// 0 < j < n/2, the pair (a[j], a[n-j]) is rotated with the weights 0.5 (cos j t -+ sin j t),
// t = pi / (2n), exact at every 128th index; a[n/2] is multiplied by cos(pi/4). dctrot and
// dstrot take n >= 8, dctrot4 and dstrot4 take n <= 4.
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

// The routines above that have a kernel of their own on each path. Each compilation of
// fft/tablefree_kernels.cpp fills its table by name: member x holds its kernel x.
struct TableFreeKernels {
  void (*cftfwd)(int n, double *a);
  void (*cftbwd)(int n, double *a);
  void (*cftrecp)(int n, double *a);
  void (*cftrecs)(int n, double *a);
  void (*cftitp)(int n, double *a);
  void (*cftits)(int n, double *a);
  void (*cftbrev)(int n, double *a);
  void (*cftbrevc)(int n, double *a);
  void (*cftmdl1)(int n, double *a);
  void (*cftmdl1c)(int n, double *a);
  void (*cftmdl2)(int n, double *a);
  void (*cftfx41)(int n, double *a);
  void (*cftfx42)(int n, double *a);
  void (*cft16p)(double *a);
  void (*cft16s)(double *a);
  void (*cft8p)(double *a);
  void (*cft8s)(double *a);
  void (*rftpost)(int n, double *a);
  void (*rftpre)(int n, double *a);
  void (*cftfwdz)(int n, double *a);
  void (*cftfwdz_rev)(int n, double *a);
  void (*cftbwd_rev)(int n, double *a);
  void (*rftconv)(int n, double *a, SpectrumOp op, void *ctx);
};

// The kernels of a path; the AVX2 path only where fft::isa::avx2_available().
const TableFreeKernels &tablefree_kernels(isa::Path path);

// The two compilations of fft/tablefree_kernels.cpp. Their tables are all they define outside
// their own internal code (as in fft/fft_internal.h; the suite checks the AVX2 objects).
namespace portable {
extern const TableFreeKernels kTableFreeKernels;
}
namespace avx2 {
extern const TableFreeKernels kTableFreeKernels;
}

}  // namespace tablefree
}  // namespace fft
