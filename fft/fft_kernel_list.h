// fft/fft_kernel_list.h: the kernels of fft/fft_kernel_table.h written once over a package, and
// the table that names them. Included by the kernel file of each package, which supplies the
// package object and compiles this once per instruction set; everything here has internal
// linkage (fft/fft_pairs.h).
//
// A package object Pkg is built from the package's arguments (Pkg(const Args &), Args its
// argument type) for each kernel call and supplies, besides what the decomposition of
// fft/fft_pairs.h asks (plain_source, shift_source, first_source, leaf):
//   brev<kConj>(n, a)   the bit reversal of the N points of n >= 64 doubles, kConj also
//                       conjugating every point;
//   split<kPost>(n, a)  the split step of the real transform (rftpost for kPost, else rftpre);
//   radix_angles(N)     the angle source of the radix stage on N points (fft/fft_radix.h).
#pragma once

#include "fft/fft_kernel_table.h"
#include "fft/fft_pairs.h"
#include "fft/fft_radix.h"
#include "fft/fft_shared.h"

// The namespace of the compilation that includes this: the kernel file compiled with
// FFT_BUILD_AVX2 (and AVX2 enabled) defines its table in avx2, the other in portable.
#if defined(FFT_BUILD_AVX2)
#define FFT_KERNEL_PATH avx2
#else
#define FFT_KERNEL_PATH portable
#endif

namespace fft {
namespace {

// The complex transform in natural order: the first stage reads the input conjugated and the bit
// reversal conjugates the result for the backward transform conj(F+(conj x)) = F-(x). Arrays of
// at most 32 doubles have no stage of their own (short_transform).
template <bool kBackward, class Pkg>
void transform(const Pkg &pk, int n, double *a) {
  if (n > 32) {
    stage_plain<kBackward>(n, a, pk.first_source(n));
    after_first_stage(pk, n, a);
    pk.template brev<kBackward>(n, a);
  } else {
    const LeafConsts &c = pk.leaf();
    short_transform<kBackward>(n, a, [&](double *x) { k16p(x, c); }, [&](double *x) { k8p(x, c); });
  }
}

// The forward transform of a slice in the lower half: the first stage leaves the upper half
// unread; the short transforms, which have no such stage, get their zeros first.
template <class Pkg>
void forward_lower(const Pkg &pk, int n, double *a) {
  if (n > 32) {
    stage_plain_lower(n, a, pk.first_source(n));
    after_first_stage(pk, n, a);
    pk.template brev<false>(n, a);
  } else {
    for (int j = n / 2 + 1; j < n; j++) a[j] = 0.0;
    transform<false>(pk, n, a);
  }
}

// The convolution pair: for n > 32 forward_lower without its bit reversal and the conjugate
// transpose of those stages (fft/fft_pairs.h), the short ones moving their points; at the
// lengths 3 2^k and 5 2^k the radix stage and the transforms of its blocks (fft/fft_radix.h).
template <class Pkg>
void forward_lower_rev(const Pkg &pk, int n, double *a) {
  const int r = odd_factor(n);
  if (r == 3) {
    radix_forward_rev<3>(pk, n, a);
  } else if (r == 5) {
    radix_forward_rev<5>(pk, n, a);
  } else if (n > 32) {
    convolution_forward(pk, n, a);
  } else {
    forward_lower(pk, n, a);
    bitrev_points(n, a);
  }
}

template <class Pkg>
void backward_rev(const Pkg &pk, int n, double *a) {
  const int r = odd_factor(n);
  if (r == 3) {
    radix_back_rev<3>(pk, n, a);
  } else if (r == 5) {
    radix_back_rev<5>(pk, n, a);
  } else if (n > 32) {
    convolution_back(pk, n, a);
  } else {
    bitrev_points(n, a);
    transform<true>(pk, n, a);
  }
}

// The blocks behind a radix stage: whole power-of-two blocks, forward to bit-reversed order.
template <class Pkg>
void block_forward_rev(const Pkg &pk, int nb, double *x) {
  if (nb > 32) {
    convolution_forward<false>(pk, nb, x);
  } else {
    transform<false>(pk, nb, x);
    bitrev_points(nb, x);
  }
}

template <class Pkg>
void block_back_rev(const Pkg &pk, int nb, double *x) {
  backward_rev(pk, nb, x);
}

// Every kernel of the table, on the package Pkg.
template <class Pkg>
struct PackageKernels {
  typedef typename Pkg::Args Args;
  static void cftfwd(int n, double *a, const Args &g) { transform<false>(Pkg(g), n, a); }
  static void cftbwd(int n, double *a, const Args &g) { transform<true>(Pkg(g), n, a); }
  static void cftfwdz(int n, double *a, const Args &g) { forward_lower(Pkg(g), n, a); }
  static void cftfwdz_rev(int n, double *a, const Args &g) { forward_lower_rev(Pkg(g), n, a); }
  static void cftbwd_rev(int n, double *a, const Args &g) { backward_rev(Pkg(g), n, a); }
  static void cftbrev(int n, double *a, const Args &g) { Pkg(g).template brev<false>(n, a); }
  static void cftbrevc(int n, double *a, const Args &g) { Pkg(g).template brev<true>(n, a); }
  static void cftrecp(int n, double *a, const Args &g) { recp(Pkg(g), n, a); }
  static void cftrecs(int n, double *a, const Args &g) { recs(Pkg(g), n, a); }
  static void cftitp(int n, double *a, const Args &g) { itp(Pkg(g), n, a); }
  static void cftits(int n, double *a, const Args &g) { its(Pkg(g), n, a); }
  static void cftfst(int n, double *a, const Args &g) {
    stage_plain<false>(n, a, Pkg(g).first_source(n));
  }
  static void cftfstc(int n, double *a, const Args &g) {
    stage_plain<true>(n, a, Pkg(g).first_source(n));
  }
  static void cftmdl1(int n, double *a, const Args &g) {
    stage_plain<false>(n, a, Pkg(g).plain_source(n));
  }
  static void cftmdl2(int n, double *a, const Args &g) { stage_shift(n, a, Pkg(g).shift_source(n)); }
  static void cftfx41(int n, double *a, const Args &g) { fx41(Pkg(g), n, a); }
  static void cftfx42(int n, double *a, const Args &g) { fx42(Pkg(g), n, a); }
  static void cft16p(double *a, const Args &g) { k16p(a, Pkg(g).leaf()); }
  static void cft16s(double *a, const Args &g) { k16s(a, Pkg(g).leaf()); }
  static void cft8p(double *a, const Args &g) { k8p(a, Pkg(g).leaf()); }
  static void cft8s(double *a, const Args &g) { k8s(a, Pkg(g).leaf()); }
  static void rftpost(int n, double *a, const Args &g) { Pkg(g).template split<true>(n, a); }
  static void rftpre(int n, double *a, const Args &g) { Pkg(g).template split<false>(n, a); }
};

// The table by name: FFT_KERNEL(x) gives member x the kernel x of PackageKernels and nothing
// else, so no entry can land in another member of the same signature. Every kernel returns
// through leave_avx (fft/fft_simd.h): its callers are built for the base instruction set.
// Evaluated while compiling: the table is constant-initialised, ready for a transform run by a
// static initialiser. rftconv is left to the package.
#define FFT_KERNEL(name) t.name = LeavingAvx<PackageKernels<Pkg>::name>::call
template <class Pkg>
constexpr Kernels<typename Pkg::Args> kernels_by_name() {
  Kernels<typename Pkg::Args> t{};
  FFT_KERNEL(cftfwd);
  FFT_KERNEL(cftbwd);
  FFT_KERNEL(cftfwdz);
  FFT_KERNEL(cftfwdz_rev);
  FFT_KERNEL(cftbwd_rev);
  FFT_KERNEL(cftbrev);
  FFT_KERNEL(cftbrevc);
  FFT_KERNEL(cftrecp);
  FFT_KERNEL(cftrecs);
  FFT_KERNEL(cftitp);
  FFT_KERNEL(cftits);
  FFT_KERNEL(cftfst);
  FFT_KERNEL(cftfstc);
  FFT_KERNEL(cftmdl1);
  FFT_KERNEL(cftmdl2);
  FFT_KERNEL(cftfx41);
  FFT_KERNEL(cftfx42);
  FFT_KERNEL(cft16p);
  FFT_KERNEL(cft16s);
  FFT_KERNEL(cft8p);
  FFT_KERNEL(cft8s);
  FFT_KERNEL(rftpost);
  FFT_KERNEL(rftpre);
  return t;
}
#undef FFT_KERNEL

}  // namespace
}  // namespace fft
