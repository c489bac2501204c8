// fft/fft_kernel_table.h: the kernels of both FFT packages as one table type over the package's
// arguments, and the choice of the table a transform runs. Internal to the packages; tests reach
// the kernels through it.
//
// Notation as in fft/fft.h: n in doubles, N = n/2 points, point j at a[2j], a[2j+1]. A block
// of b doubles holds M = b/2 points y[0..M-1] and is one of two kinds:
//   plain:   P(y)[k] = sum_p y[p] exp(+2 pi i p k / M),
//   shifted: S(y)[k] = sum_p y[p] exp(+2 pi i p (k + 1/2) / M)   (the DFT half a bin up).
// A completed block holds result k at position bitrev(k) over log2 M bits. A radix-4 stage on
// a block of M points (Q = M/4, x0..x3 the points p, p+Q, p+2Q, p+3Q) leaves four quarter
// blocks whose transforms deliver the results 4k, 4k+2, 4k+1, 4k+3 of the block; the quarters
// are plain, shifted, plain, plain after a plain stage and plain, shifted, plain, shifted after
// a shifted one. Every kernel works in place and computes a positive-exponent transform unless
// its line says otherwise.
//
// Arguments. Each kernel takes n, the data and the arguments of its package: TableArgs for the
// package with tables (fft/fft.h), FreeArgs, which are empty, for the table-free one
// (fft/fft_tablefree.h). A kernel of the table package picks the sub-tables it reads from the
// end of the twiddle table (the sub-table of s entries at w + nw - 2s) and trusts the caller
// that nw >= n/4 (or as its line says), that ncos >= n/4 where it reads the cosine table, and
// that ioff has room for the bit reversal's offsets (fft/fft.h). The table-free kernels compute
// every twiddle as they run.
//
// Each package's kernel file (fft/fft_kernels.cpp, fft/tablefree_kernels.cpp) is compiled once
// per instruction set (fft/fft_isa.h) and fills one table by name; kernels<Args>() gives the
// table of the active path, kernels_on<Args>(path) that of either path, which compute the same
// results bit for bit.
#pragma once

#include "fft/fft_isa.h"
#include "fft/fft_tablefree.h"

namespace fft {

// What the kernels of the table package read of the caller's work area and tables.
struct TableArgs {
  int *ioff;        // scratch of the bit reversal, iwork + 2
  int nw;           // the twiddle table at w
  const double *w;
  int ncos;         // the cosine table at c, read by the split steps only
  const double *c;
};

// The table-free kernels take nothing besides n and the data.
struct FreeArgs {};

template <class Args>
struct Kernels {
  using Kernel = void (*)(int n, double *a, const Args &args);
  using Leaf = void (*)(double *a, const Args &args);
  // Drivers: the complex transform of N points in natural order, positive exponent (cftfwd) or
  // negative exponent (cftbwd); cftfwdz, cftfwd of data in the lower half (a[n/2 + 1 .. n-1]
  // count as zero and are not read); cftfwdz_rev, cftfwdz with its result left in bit-reversed
  // order, and cftbwd_rev, which takes a spectrum in that order to the negative-exponent
  // transform in natural order (for n > 32 the conjugate transpose of cftfwdz_rev's stages:
  // neither moves a point). cftfwdz_rev and cftbwd_rev also take n = 3 2^k and 5 2^k
  // (fft/fft_radix.h; table package: nw >= n/(4R), and for n >= 8R a cosine table that serves
  // the length, fft/fft.h).
  Kernel cftfwd, cftbwd, cftfwdz, cftfwdz_rev, cftbwd_rev;
  // Bit-reversal permutation of the N points (n >= 64); cftbrevc also conjugates every point.
  Kernel cftbrev, cftbrevc;
  // Recursive decomposition of a plain (cftrecp) or shifted (cftrecs) block of n > 128 doubles:
  // its radix-4 stage, then its quarters, down to blocks of at most tuning::kIterativeMax.
  // cftitp and cftits take a block of 256 or 512 doubles whose own stage has been applied and
  // finish its quarters.
  Kernel cftrecp, cftrecs, cftitp, cftits;
  // The radix-4 stage of a whole transform of n >= 64 doubles as a plain block (cftfst), and of
  // its conjugated input (cftfstc, the output not conjugated): the table package reads the
  // half-resolution sub-table of n/8 entries, its odd twiddles being midpoints of their
  // neighbours; the table-free one computes the stage as cftmdl1. The radix-4 stage of a plain
  // (cftmdl1, sub-table of n/4 entries) or shifted (cftmdl2, n/2 entries) block of n >= 32
  // doubles (table package: nw >= n/2 for cftmdl2).
  Kernel cftfst, cftfstc, cftmdl1, cftmdl2;
  // The four quarters of a plain (cftfx41) or shifted (cftfx42) block of 64 or 128 doubles
  // after its radix-4 stage.
  Kernel cftfx41, cftfx42;
  // Straight-line plain and shifted transforms of 16 points (32 doubles) and 8 points
  // (16 doubles), results bit-reversed (table package: nw >= 32 for cft16s, >= 16 for cft8s,
  // >= 8 for cft16p).
  Leaf cft16p, cft16s, cft8p, cft8s;
  // Split steps between the complex transform of n doubles (n >= 8) and the real DFT of n
  // values: rftpost after the forward transform, rftpre before the backward one.
  Kernel rftpost, rftpre;
  // rftpost, the ends packed, op on every element of the spectrum, the ends unpacked and rftpre
  // (n >= 8), in one pass (table-free package only; null in the table package).
  void (*rftconv)(int n, double *a, tablefree::SpectrumOp op, void *ctx, const Args &args);
};

// The kernel tables, one per package and path. They are all that the kernel files define
// outside their own internal code: an inline function or template in a namespace shared by both
// compilations could have its AVX2 copy linked into the portable path (the suite checks the
// AVX2 objects).
namespace portable {
extern const Kernels<TableArgs> kTableKernels;
}
namespace avx2 {
extern const Kernels<TableArgs> kTableKernels;
}
namespace tablefree {
namespace portable {
extern const Kernels<FreeArgs> kTableFreeKernels;
}
namespace avx2 {
extern const Kernels<FreeArgs> kTableFreeKernels;
}
}  // namespace tablefree

// The table of a path; the AVX2 path only where fft::isa::avx2_available(). Defined beside each
// package's entries (fft/fft_complex.cpp, fft/tablefree_complex.cpp).
template <class Args>
const Kernels<Args> &kernels_on(isa::Path path);
template <>
const Kernels<TableArgs> &kernels_on<TableArgs>(isa::Path path);
template <>
const Kernels<FreeArgs> &kernels_on<FreeArgs>(isa::Path path);

// The table of the active path, chosen on first use.
template <class Args>
const Kernels<Args> &kernels() {
  static const Kernels<Args> &k = kernels_on<Args>(isa::active());
  return k;
}

// The choice between a package's two tables (avx2 null where the AVX2 kernels are not built).
template <class Args>
const Kernels<Args> &path_table(isa::Path path, const Kernels<Args> &portable,
                                const Kernels<Args> *avx2) {
  return path == isa::Path::kAvx2 && avx2 != nullptr ? *avx2 : portable;
}

#if defined(FFT_HAVE_AVX2)
#define FFT_AVX2_TABLE(table) (&(table))
#else
#define FFT_AVX2_TABLE(table) nullptr
#endif

}  // namespace fft
