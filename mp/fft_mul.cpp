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
#include "fft/fft_simd.h"
#include "mp/fft_mul_impl.h"

MP_INSTANTIATE_FFT_CONVERSIONS(int32_t)

namespace {

// How an operand enters the pass: already split (kept), or fresh from the forward transform
// and split here (stored back for later use, or used once).
enum class Operand { kKept, kSplitStore, kSplit, kNone };

// The split and product formulas, over scalars or over two pairs at once in the lanes of a
// vector (fft::V2): lane for lane the same IEEE operations, so both give the same bits.
template <class T>
inline void split_pair(T wkr, T wki, T &jr, T &ji, T &kr, T &ki) {
  const T xr = jr - kr, xi = ji + ki;
  const T yr = wkr * xr - wki * xi, yi = wkr * xi + wki * xr;
  jr -= yr;
  ji -= yi;
  kr += yr;
  ki -= yi;
}

template <class T>
inline void unsplit_pair(T wkr, T wki, T &jr, T &ji, T &kr, T &ki) {
  const T xr = jr - kr, xi = ji + ki;
  const T yr = wkr * xr + wki * xi, yi = wkr * xi - wki * xr;
  jr -= yr;
  ji -= yi;
  kr += yr;
  ki -= yi;
}

template <class T>
inline void cmul(T ar, T ai, T br, T bi, T &pr, T &pi) {
  pr = ar * br - ai * bi;
  pi = ar * bi + ai * br;
}

// The points j (jr, ji) and k = nfft - j (kr, ki) of a pair.
template <class T>
struct Pair {
  T jr, ji, kr, ki;
};

// Scalar access: one pair j, k.
struct OnePair {
  typedef double T;
  static constexpr int kStep = 2;
  static T splat(double x) { return x; }
  static T weight(const double *c, int i, int) { return c[i]; }
  static Pair<T> load(const double *x, int j, int k) { return {x[j], x[j + 1], x[k], x[k + 1]}; }
  static void store(double *x, int j, int k, const Pair<T> &p) {
    x[j] = p.jr;
    x[j + 1] = p.ji;
    x[k] = p.kr;
    x[k + 1] = p.ki;
  }
};

// Vector access: lane 0 the pair j, k, lane 1 the pair j + 2, k - 2.
struct TwoPairs {
  typedef fft::V2 T;
  static constexpr int kStep = 4;
  static T splat(double x) { return fft::splat2(x); }
  // The table entries i and i + d (d the table step of one pair, negative for the mirrored
  // entries).
  static T weight(const double *c, int i, int d) { return fft::vec2(c[i], c[i + d]); }
  static Pair<T> load(const double *x, int j, int k) {
    const T j0 = fft::load2(x + j), j1 = fft::load2(x + j + 2);
    const T k0 = fft::load2(x + k), k1 = fft::load2(x + k - 2);
    return {fft::evens(j0, j1), fft::odds(j0, j1), fft::evens(k0, k1), fft::odds(k0, k1)};
  }
  static void store(double *x, int j, int k, const Pair<T> &p) {
    fft::store2(x + j, fft::evens(p.jr, p.ji));
    fft::store2(x + j + 2, fft::odds(p.jr, p.ji));
    fft::store2(x + k, fft::evens(p.kr, p.ki));
    fft::store2(x + k - 2, fft::odds(p.kr, p.ki));
  }
};

// The pairs j, j + Access::kStep, ... below m of a spectral pass (see below), from j on; returns
// the first j not done.
template <Operand kA, Operand kB, bool kAcc, bool kInverse, class Access>
int spectral_pairs(int nfft, int j, int kk, double *a, double *b, double *dst, const double *c,
                   int ncos, int ks) {
  typedef typename Access::T T;
  const int m = nfft / 2;
  for (; j + Access::kStep - 2 < m; j += Access::kStep, kk += Access::kStep / 2 * ks) {
    const int k = nfft - j;
    const T half = Access::splat(0.5), two = Access::splat(2.0);
    const T wkr = half - Access::weight(c, ncos - kk, -ks), wki = Access::weight(c, kk, ks);
    Pair<T> pa = Access::load(a, j, k);
    if (kA == Operand::kSplitStore || kA == Operand::kSplit) {
      split_pair(wkr, wki, pa.jr, pa.ji, pa.kr, pa.ki);
      if (kA == Operand::kSplitStore) Access::store(a, j, k, pa);
    }
    Pair<T> pb = pa;
    if (kB != Operand::kNone) {
      pb = Access::load(b, j, k);
      if (kB == Operand::kSplitStore || kB == Operand::kSplit) {
        split_pair(wkr, wki, pb.jr, pb.ji, pb.kr, pb.ki);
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
    if (kInverse) unsplit_pair(wkr, wki, p.jr, p.ji, p.kr, p.ki);
    Access::store(dst, j, k, p);
  }
  return j;
}

// One pass over the data parts (X[0] = element 1): dst = [inverse split of] ([dst +] A x B),
// B = A for a square (kB == kNone). With kAcc, dst holds an open product that is added to.
// a and b may be the same array as dst; each pair is read completely before it is written.
// A kept operand is only read (the const_casts of the callers rely on it).
template <Operand kA, Operand kB, bool kAcc, bool kInverse>
void spectral_pass(int nfft, double *a, double *b, double *dst, const int *iwork, const double *w) {
  const int m = nfft / 2;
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
    const double *c = w + iwork[0];
    const int ks = 4 * ncos / nfft;
    assert(ks > 0 && "cosine table too short: run a product that builds it first");
    // Two pairs at a time, then the last one alone (there is an odd number of pairs).
    const int j = spectral_pairs<kA, kB, kAcc, kInverse, TwoPairs>(nfft, 2, ks, a, b, dst, c,
                                                                   ncos, ks);
    spectral_pairs<kA, kB, kAcc, kInverse, OnePair>(nfft, j, ks * (j / 2), a, b, dst, c, ncos, ks);
    // The middle point is its own partner: the split leaves it unchanged.
    double pr, pi;
    product(a[m], a[m + 1], kB == Operand::kNone ? 0.0 : b[m],
            kB == Operand::kNone ? 0.0 : b[m + 1], pr, pi);
    if (kAcc) {
      pr += dst[m];
      pi += dst[m + 1];
    }
    dst[m] = pr;
    dst[m + 1] = pi;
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

// The cosine table serves every transform up to four times its length; the twiddle rebuild of
// a longer forward transform voids it (iwork[1] = 1).
inline void ensure_cosine_table(int nfft, int *iwork, double *w) {
  if (4 * iwork[1] < nfft) fft::ctabinit(nfft / 4, iwork, w + iwork[0]);
}

// Every array transformed forward here is a slice: its upper half counts as zero.
inline void forward(int nfft, double *x, int *iwork, double *w) {
  fft::cfttrans_lower(nfft, x + 1, iwork, w);
}

inline void inverse(int nfft, double *x, int *iwork, double *w) {
  fft::cfttrans(nfft, -1, x + 1, iwork, w);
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
