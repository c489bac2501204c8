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

// One step of a spectral pass (see below) on the pairs of Access at the doubles j and k, with
// the split weights wkr, wki of the point at j.
template <Operand kA, Operand kB, bool kAcc, bool kInverse, class Access>
inline void pair_step(typename Access::T wkr, typename Access::T wki, int j, int k, double *a,
                      double *b, double *dst) {
  typedef typename Access::T T;
  const T two = Access::splat(2.0);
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

// x reversed over its low bits bits (0 <= bits <= 31).
inline int reverse_bits(int x, int bits) {
  uint32_t v = uint32_t(x);
  v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
  v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
  v = ((v >> 4) & 0x0f0f0f0fu) | ((v & 0x0f0f0f0fu) << 4);
  v = ((v >> 8) & 0x00ff00ffu) | ((v & 0x00ff00ffu) << 8);
  v = (v >> 16) | (v << 16);
  return bits == 0 ? 0 : int(v >> (32 - bits));
}

// Halves of the cosine and sine of pi t / N for the N = nfft/2 points of a spectrum, 0 <= t < N,
// from the cosine table (c[j] = 0.5 cos(pi j / (2 ncos)), ks = 2 ncos / N entries a point).
struct HalfAngles {
  const double *c;
  int ncos, ks, points;
  void at(int t, double &hc, double &hs) const {
    const int half = points / 2;
    if (t == 0) {
      hc = 0.5;
      hs = 0.0;
    } else if (t == half) {
      hc = 0.0;
      hs = 0.5;
    } else if (t < half) {
      hc = c[t * ks];
      hs = c[ncos - t * ks];
    } else {
      hc = -c[(points - t) * ks];
      hs = c[ncos - (points - t) * ks];
    }
  }
};

// Pairs per row of the long blocks of a spectral pass, and its log2.
constexpr int kRowBits = 6;
constexpr int kRow = 1 << kRowBits;

// One pass over the data parts (X[0] = element 1) of spectra in bit-reversed point order:
// dst = [inverse split of] ([dst +] A x B), B = A for a square (kB == kNone). With kAcc, dst
// holds an open product that is added to. a and b may be the same array as dst; each pair is
// read completely before it is written. A kept operand is only read (the const_casts of the
// callers rely on it).
//
// Position p holds frequency K = bitrev(p) of the N points, and the split pairs K with N - K.
// Positions 0 and 1 hold K = 0 and N/2, each its own partner; the other positions come in
// blocks 2^b .. 2^(b+1) - 1 whose frequencies are the odd multiples of N / 2^(b+1), and there
// the partner of position 2^b + i is 2^(b+1) - 1 - i. So every block is one run upward from its
// start and one downward from its end. A pair takes the weights of its lower position's K:
// for K > N/2 that is the weight of N - K with the sine's cosine negated, which gives the bits
// of the pair taken the other way round. In a long block, with i = h kRow + l, the angle
// pi K / N is pi bitrev(l) / kRow + pi (2 bitrev(h) + 1) / 2^(b+1): the first part is one of
// kRow angles, the second one per row, and the weights are their sum formed by the addition
// theorems (within a few units of the last place of the table's own values).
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
    assert(4 * ncos >= nfft && "cosine table too short: run a product that builds it first");
    const HalfAngles angles{w + iwork[0], ncos, 4 * ncos / nfft, points};
    int bits = 0;  // log2 N
    while ((1 << bits) < points) bits++;

    // The rows' first angles, pi bitrev(l) / kRow, as halves of their cosines and sines.
    double row_c[kRow], row_s[kRow];
    if (points >= 4 * kRow) {
      for (int l = 0; l < kRow; l++)
        angles.at(reverse_bits(l, kRowBits) * (points / kRow), row_c[l], row_s[l]);
    }
    typedef fft::V2 T;
    const T half = fft::splat2(0.5), two = fft::splat2(2.0);
    for (int blk = 1; blk < bits; blk++) {
      const int first = 1 << blk, pairs = first / 2, shift = bits - blk - 1;
      if (pairs < kRow) {
        for (int i = 0; i < pairs; i++) {
          double hc, hs;
          angles.at((2 * reverse_bits(i, blk) + 1) << shift, hc, hs);
          pair_step<kA, kB, kAcc, kInverse, OnePair>(0.5 - hs, hc, 2 * (first + i),
                                                     2 * (2 * first - 1 - i), a, b, dst);
        }
        continue;
      }
      for (int h = 0; h < pairs / kRow; h++) {
        double bc, bs;
        angles.at((2 * reverse_bits(h, blk - kRowBits) + 1) << shift, bc, bs);
        const T vc = fft::splat2(bc), vs = fft::splat2(bs);
        const int lo = first + h * kRow, hi = 2 * first - 1 - h * kRow;
        for (int l = 0; l < kRow; l += 2) {
          const T uc = fft::load2(row_c + l), us = fft::load2(row_s + l);
          const T hc = two * (uc * vc - us * vs), hs = two * (us * vc + uc * vs);
          pair_step<kA, kB, kAcc, kInverse, TwoPairs>(half - hs, hc, 2 * (lo + l), 2 * (hi - l),
                                                      a, b, dst);
        }
      }
    }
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

// The cosine table serves every transform up to four times its length; the twiddle rebuild of
// a longer forward transform voids it (iwork[1] = 1).
inline void ensure_cosine_table(int nfft, int *iwork, double *w) {
  if (4 * iwork[1] < nfft) fft::ctabinit(nfft / 4, iwork, w + iwork[0]);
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
