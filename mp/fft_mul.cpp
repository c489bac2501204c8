// mp/fft_mul.cpp: the spectral products of the in-memory program, and the
// 32-bit instantiation of the conversions.
//
// A slice of nfft real values is transformed as nfft/2 complex points. The split step turns that
// complex spectrum into the real DFT of the slice, pair (j, nfft - j) at a time; the inverse
// split step undoes it before the inverse transform. Every product runs the split steps of its
// operands, the pointwise product and the inverse split as one pass over the array.
#include <algorithm>
#include <cassert>
#include <cmath>

#include "fft/fft.h"
#include "fft/fft_rev_pairs.h"
#include "fft/fft_simd.h"
#include "mp/fft_mul_impl.h"

MP_INSTANTIATE_FFT_CONVERSIONS(int32_t)

namespace {

// How an operand enters the pass: already split (kept), or fresh from the forward transform
// and split here (stored back for later use, or used once).
enum class Operand { kKept, kSplitStore, kSplit, kNone };

// The product formula, over scalars or over two pairs at once in the lanes of a vector
// (fft::V2): lane for lane the same IEEE operations, so both give the same bits.
template <class T>
inline void cmul(T ar, T ai, T br, T bi, T &pr, T &pi) {
  pr = ar * br - ai * bi;
  pi = ar * bi + ai * br;
}

using fft::OnePair;
using fft::Pair;
using fft::TwoPairs;

// One step of a spectral pass (see below) on the pairs of Access at the doubles j and k, with
// the split weights wkr, wki of the point at j.
template <Operand kA, Operand kB, bool kAcc, bool kInverse, class Access>
inline void pair_step(typename Access::T wkr, typename Access::T wki, int j, int k, double *a,
                      double *b, double *dst) {
  typedef typename Access::T T;
  const T two = Access::splat(2.0);
  Pair<T> pa = Access::load(a, j, k);
  if (kA == Operand::kSplitStore || kA == Operand::kSplit) {
    fft::split_point_pair(wkr, wki, pa.jr, pa.ji, pa.kr, pa.ki);
    if (kA == Operand::kSplitStore) Access::store(a, j, k, pa);
  }
  Pair<T> pb = pa;
  if (kB != Operand::kNone) {
    pb = Access::load(b, j, k);
    if (kB == Operand::kSplitStore || kB == Operand::kSplit) {
      fft::split_point_pair(wkr, wki, pb.jr, pb.ji, pb.kr, pb.ki);
      if (kB == Operand::kSplitStore) Access::store(b, j, k, pb);
    }
  }
  Pair<T> p;
  if (kB == Operand::kNone) {
    p.jr = pa.jr * pa.jr - pa.ji * pa.ji;
    p.ji = two * pa.jr * pa.ji;
    p.kr = pa.kr * pa.kr - pa.ki * pa.ki;
    p.ki = two * pa.kr * pa.ki;
  } else {
    cmul(pa.jr, pa.ji, pb.jr, pb.ji, p.jr, p.ji);
    cmul(pa.kr, pa.ki, pb.kr, pb.ki, p.kr, p.ki);
  }
  if (kAcc) {
    const Pair<T> d = Access::load(dst, j, k);
    p.jr += d.jr;
    p.ji += d.ji;
    p.kr += d.kr;
    p.ki += d.ki;
  }
  if (kInverse) fft::unsplit_point_pair(wkr, wki, p.jr, p.ji, p.kr, p.ki);
  Access::store(dst, j, k, p);
}

// One pass over the data parts (X[0] = element 1) of spectra in bit-reversed point order
// (fft/fft_rev_pairs.h): dst = [inverse split of] ([dst +] A x B), B = A for a square
// (kB == kNone). With kAcc, dst holds an open product that is added to. a and b may be the same
// array as dst; each pair is read completely before it is written. A kept operand is only read
// (the const_casts of the callers rely on it).
template <Operand kA, Operand kB, bool kAcc, bool kInverse>
void spectral_pass(int nfft, double *a, double *b, double *dst, const int *iwork, const double *w) {
  const int points = nfft / 2;
  auto product = [](double ar, double ai, double br, double bi, double &pr, double &pi) {
    if (kB == Operand::kNone) {
      pr = ar * ar - ai * ai;
      pi = 2.0 * ar * ai;
    } else {
      cmul(ar, ai, br, bi, pr, pi);
    }
  };

  if (nfft > 2) {
    const int ncos = iwork[1];
    assert((nfft <= 4 * fft::odd_factor(nfft) || fft::cosine_table_serves(ncos, points)) &&
           "cosine table too short: run a product that builds it first");
    fft::rev_pair_walk_shared(
        points, fft::table_angles(w + iwork[0], ncos, points),
        [&](double wkr, double wki, int j, int k) {
          pair_step<kA, kB, kAcc, kInverse, OnePair>(wkr, wki, j, k, a, b, dst);
        },
        [&](fft::V2 wkr, fft::V2 wki, int j, int k) {
          pair_step<kA, kB, kAcc, kInverse, TwoPairs>(wkr, wki, j, k, a, b, dst);
        },
        [](int, int, int) {});
  }
  if (points % 2 == 0 && points > 1) {
    // Position 1, frequency N/2, is its own partner: the split leaves it unchanged.
    double pr, pi;
    product(a[2], a[3], kB == Operand::kNone ? 0.0 : b[2], kB == Operand::kNone ? 0.0 : b[3],
            pr, pi);
    if (kAcc) {
      pr += dst[2];
      pi += dst[3];
    }
    dst[2] = pr;
    dst[3] = pi;
  }

  // Point 0 packs the sums of the even and of the odd values (the real DFT's frequencies 0 and
  // nfft/2); their products recombine without a twiddle.
  const double a0 = a[0], a1 = a[1];
  double r0, r1;
  if (kB == Operand::kNone) {
    r0 = a0 * a0 + a1 * a1;
    r1 = 2.0 * a0 * a1;
  } else {
    const double b0 = b[0], b1 = b[1];
    r0 = a0 * b0 + a1 * b1;
    r1 = a0 * b1 + a1 * b0;
  }
  if (kAcc) {
    r0 += dst[0];
    r1 += dst[1];
  }
  dst[0] = r0;
  dst[1] = r1;
}

// The cosine table serves every transform up to four times its length whose length divides
// four times its own (fft/fft.h); the twiddle rebuild of a longer forward transform voids it
// (iwork[1] = 1). The lengths of up to 4R doubles (R = 3, 5) read fixed values instead.
inline void ensure_cosine_table(int nfft, int *iwork, double *w) {
  if (nfft <= 4 * fft::odd_factor(nfft) && fft::odd_factor(nfft) > 1) return;
  if (!fft::cosine_table_serves(iwork[1], nfft / 2)) fft::ctabinit(nfft / 4, iwork, w + iwork[0]);
}

// Every array transformed forward here is a slice: its upper half counts as zero.
// Spectra stay in bit-reversed order from the forward transform to the inverse one.
inline void forward(int nfft, double *x, int *iwork, double *w) {
  fft::cfttrans_lower_rev(nfft, x + 1, iwork, w);
}

inline void inverse(int nfft, double *x, int *iwork, double *w) {
  fft::cfttrans_rev_back(nfft, x + 1, iwork, w);
}

}  // namespace

void mp_spec_mul(int nfft, double *a, double *b, int *iwork, double *w) {
  forward(nfft, a, iwork, w);
  forward(nfft, b, iwork, w);
  ensure_cosine_table(nfft, iwork, w);
  spectral_pass<Operand::kSplitStore, Operand::kSplit, false, true>(nfft, a + 1, b + 1, b + 1,
                                                                    iwork, w);
  b[0] += a[0];
  b[nfft + 1] *= a[nfft + 1];
  inverse(nfft, b, iwork, w);
}

void mp_spec_mul_kept(int nfft, const double *a, double *b, int *iwork, double *w) {
  forward(nfft, b, iwork, w);
  spectral_pass<Operand::kKept, Operand::kSplit, false, true>(nfft, const_cast<double *>(a + 1),
                                                              b + 1, b + 1, iwork, w);
  b[0] += a[0];
  b[nfft + 1] *= a[nfft + 1];
  inverse(nfft, b, iwork, w);
}

void mp_spec_mul_into(int nfft, double *a, double *b, int *iwork, double *w) {
  forward(nfft, a, iwork, w);
  spectral_pass<Operand::kSplitStore, Operand::kKept, false, true>(nfft, a + 1, b + 1, b + 1, iwork,
                                                                   w);
  b[0] += a[0];
  b[nfft + 1] *= a[nfft + 1];
  inverse(nfft, b, iwork, w);
}

void mp_spec_mul_open(int nfft, double *a, double *b, int *iwork, double *w) {
  forward(nfft, a, iwork, w);
  forward(nfft, b, iwork, w);
  ensure_cosine_table(nfft, iwork, w);
  spectral_pass<Operand::kSplitStore, Operand::kSplit, false, false>(nfft, a + 1, b + 1, b + 1,
                                                                     iwork, w);
  b[0] += a[0];
  b[nfft + 1] *= a[nfft + 1];
}

void mp_spec_mul_add(int nfft, const double *a, double *b, double *c, int *iwork, double *w) {
  forward(nfft, b, iwork, w);
  spectral_pass<Operand::kKept, Operand::kSplit, true, true>(nfft, const_cast<double *>(a + 1),
                                                             b + 1, c + 1, iwork, w);
  c[nfft + 1] += a[nfft + 1] * b[nfft + 1];
  inverse(nfft, c, iwork, w);
}

void mp_spec_square(int nfft, double *a, int *iwork, double *w) {
  forward(nfft, a, iwork, w);
  ensure_cosine_table(nfft, iwork, w);
  spectral_pass<Operand::kSplit, Operand::kNone, false, true>(nfft, a + 1, nullptr, a + 1, iwork,
                                                              w);
  a[0] = 2.0 * a[0];
  a[nfft + 1] = a[nfft + 1] * a[nfft + 1];
  inverse(nfft, a, iwork, w);
}

void mp_spec_square_into(int nfft, double *a, double *b, int *iwork, double *w) {
  forward(nfft, a, iwork, w);
  ensure_cosine_table(nfft, iwork, w);
  spectral_pass<Operand::kSplitStore, Operand::kNone, false, true>(nfft, a + 1, nullptr, b + 1,
                                                                   iwork, w);
  b[0] = 2.0 * a[0];
  b[nfft + 1] = a[nfft + 1] * a[nfft + 1];
  inverse(nfft, b, iwork, w);
}

void mp_spec_square_kept(int nfft, double *a, int *iwork, double *w) {
  spectral_pass<Operand::kKept, Operand::kNone, false, true>(nfft, a + 1, nullptr, a + 1, iwork, w);
  a[0] = 2.0 * a[0];
  a[nfft + 1] = a[nfft + 1] * a[nfft + 1];
  inverse(nfft, a, iwork, w);
}
