// fft/fft_radix.h: the convolution transforms of the lengths 3 2^k and 5 2^k, in both packages:
// one radix-3 or radix-5 stage over the whole array and R power-of-two transforms behind it.
//
// N = R M points (R = 3 or 5, M a power of two), the array cut into R blocks of M points
// (nb = n/R doubles each). The forward stage (decimation in frequency) takes the points
// x_j[p] = x[p + j M] and writes to block r, point p,
//   y_r[p] = W^(r p) sum_j x_j[p] w^(j r),   W = exp(2 pi i / N), w = exp(2 pi i / R),
// so that the plain transform of M points of block r gives the results R q + r; the forward
// transform of each block in bit-reversed order then leaves frequency R q + r at position
// r M + bitrev(q). The inverse runs the conjugate transposes in reverse order: each block back
// to natural order, then the stage with conj(W^(r p)) and conj(w), which is the
// negative-exponent transform of the spectrum in natural order, unnormalised.
//
// The stage sits outermost because there it costs one pass over the array with R - 1
// twiddles a point, while the power-of-two transforms behind it are those of fft/fft_pairs.h
// unchanged (their tables, sources and thread split); placed innermost it would need twiddles
// of every level at the mixed length.
//
// Twiddles W^(r p) come from the package's angle source at(t, hc, hs) = 0.5 (cos, sin)(pi t/N)
// (fft/fft_rev_pairs.h: the cosine table; or the library as the stage runs, OctantAngles), as
// products of a
// few values of the source (RadixTwiddles below): one rounded complex product from the table,
// two from the library.
//
// Included by the kernel files through fft/fft_kernel_list.h; internal linkage.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "fft/fft_pairs.h"
#include "fft/fft_rev_pairs.h"
#include "tuning/tuning.h"
#include "par/parallel.h"

namespace fft {
namespace {

using tuning::kRadixRun;

// The constants of the 3- and 5-point transforms: sin(2 pi/3); cos and sin of 2 pi/5 and
// 4 pi/5.
constexpr double kSin3 = 0.8660254037844386;
constexpr double kCos51 = 0.30901699437494745, kCos52 = -0.8090169943749475;
constexpr double kSin51 = 0.9510565162951535, kSin52 = 0.5877852522924731;

// The R-point transform of the points x[0..R-1] of two neighbouring positions, in place:
// y_r = sum_j x_j w^(j r), with w = exp(2 pi i/R) (kConj false) or its conjugate (kConj true).
// m + i s and m - i s are formed as addsub(m, +-swap_ri(s)), from the real-weighted sums m and
// the sine-weighted differences s of the inputs.
template <bool kConj>
inline void dft3_out(V4 *x, V4 y0, V4 m, V4 s) {
  const V4 st = kConj ? -swap_ri(s) : swap_ri(s);
  x[0] = y0;
  x[1] = addsub(m, st);  // m + i s (conjugate: m - i s)
  x[2] = addsub(m, -st);
}

template <bool kConj>
inline void dft5_out(V4 *x, V4 y0, V4 m1, V4 m2, V4 n1, V4 n2) {
  const V4 s1 = kConj ? -swap_ri(n1) : swap_ri(n1), s2 = kConj ? -swap_ri(n2) : swap_ri(n2);
  x[0] = y0;
  x[1] = addsub(m1, s1);
  x[4] = addsub(m1, -s1);
  x[2] = addsub(m2, s2);
  x[3] = addsub(m2, -s2);
}

template <bool kConj>
inline void dft3(V4 *x) {
  const V4 t1 = x[1] + x[2];
  dft3_out<kConj>(x, x[0] + t1, x[0] - splat(0.5) * t1, splat(kSin3) * (x[1] - x[2]));
}

template <bool kConj>
inline void dft5(V4 *x) {
  const V4 a1 = x[1] + x[4], b1 = x[1] - x[4], a2 = x[2] + x[3], b2 = x[2] - x[3];
  dft5_out<kConj>(x, x[0] + a1 + a2, x[0] + splat(kCos51) * a1 + splat(kCos52) * a2,
                  x[0] + splat(kCos52) * a1 + splat(kCos51) * a2,
                  splat(kSin51) * b1 + splat(kSin52) * b2, splat(kSin52) * b1 - splat(kSin51) * b2);
}

// The forward transform of points of which only x[0 .. kNz - 1] may be nonzero, the others
// +0 (unread): the terms of dft3 and dft5 without the zeros, which give their bits (x + 0 = x
// for every x but -0, which a slice never holds, and a zero times a constant adds +-0).
template <int R, int kNz>
inline void dft_lower(V4 *x) {
  if constexpr (R == 3 && kNz == 1) {
    x[1] = x[2] = x[0];
  } else if constexpr (R == 3) {
    dft3_out<false>(x, x[0] + x[1], x[0] - splat(0.5) * x[1], splat(kSin3) * x[1]);
  } else if constexpr (kNz == 2) {
    dft5_out<false>(x, x[0] + x[1], x[0] + splat(kCos51) * x[1], x[0] + splat(kCos52) * x[1],
                    splat(kSin51) * x[1], splat(kSin52) * x[1]);
  } else {
    dft5_out<false>(x, x[0] + x[1] + x[2], x[0] + splat(kCos51) * x[1] + splat(kCos52) * x[2],
                    x[0] + splat(kCos52) * x[1] + splat(kCos51) * x[2],
                    splat(kSin51) * x[1] + splat(kSin52) * x[2],
                    splat(kSin52) * x[1] - splat(kSin51) * x[2]);
  }
}

template <int R, bool kConj>
inline void dft_r(V4 *x) {
  if constexpr (R == 3) {
    dft3<kConj>(x);
  } else {
    dft5<kConj>(x);
  }
}

// The angle source of the table-free radix stage: the library's cosine and sine of the angle
// reduced to its octant, pi/4 (o + f/N) with 4t = o N + f: the reduced angle is at most pi/4,
// so that its own rounding adds at most about one unit to the library's (pi t / N itself,
// near pi, would add three).
struct OctantAngles {
  static constexpr bool kEvaluates = true;
  int points;
  void at(int t, double &hc, double &hs) const {
    if (axis_angle(t, points, hc, hs)) return;
    const int64_t q = 4 * int64_t(t);
    const int o = int(q / points), f = int(q % points);
    const double x = 0.78539816339744830962 * double(o % 2 ? points - f : f) / double(points);
    const double c = 0.5 * std::cos(x), s = 0.5 * std::sin(x);
    switch (o) {
      case 0:
        hc = c, hs = s;
        break;
      case 1:
        hc = s, hs = c;
        break;
      case 2:
        hc = -s, hs = c;
        break;
      default:
        hc = -c, hs = s;
        break;
    }
  }
};

// W^m = exp(2 pi i m / N), 0 <= m < N, from the angle source: the angle pi (2m) / N, or pi less
// for 2m >= N with both parts negated (exact).
template <class Angles>
inline void unit_root(const Angles &an, int points, int m, double &c, double &s) {
  const bool upper = 2 * int64_t(m) >= points;
  double hc, hs;
  an.at(upper ? 2 * m - points : 2 * m, hc, hs);
  c = upper ? -2 * hc : 2 * hc;
  s = upper ? -2 * hs : 2 * hs;
}

// The twiddles of a radix stage on N points. W^(r p) for the place l of p in its run of
// kRadixRun points (p = p0 + l) is place(l) times start(p0). The places, W^(r l), come each from
// its own angle, two points a multiplier (fft/fft_simd.h: Tw). A start comes from its own angle
// where the source reads a table; where it evaluates the library (OctantAngles), a start is
// group(g) times mid(u) for p0 = (g kRadixRun + u) kRadixRun, so that the library runs once per
// kRadixRun^2 points: two rounded products then stand between a twiddle and its angles.
template <int R>
struct RadixTwiddles {
  static constexpr int kPairs = kRadixRun / 2;
  int points, m;
  Tw place[R - 1][kPairs];
  double mid_c[R - 1][kRadixRun], mid_s[R - 1][kRadixRun];
  template <class Angles>
  RadixTwiddles(const Angles &an, int points) : points(points), m(points / R) {
    const int run = std::min(m, kRadixRun);
    for (int r = 1; r < R; r++) {
      for (int l = 0; l < run; l += 2) {
        double c0, s0, c1 = 0, s1 = 0;
        unit_root(an, points, r * l, c0, s0);
        if (l + 1 < run) unit_root(an, points, r * (l + 1), c1, s1);
        place[r - 1][l / 2] = Tw{vec(c0, c0, c1, c1), vec(s0, s0, s1, s1)};
      }
      if (Angles::kEvaluates) {
        const int mids = std::min(kRadixRun, (m + kRadixRun - 1) / kRadixRun);
        for (int u = 0; u < mids; u++) unit_root(an, points, r * u * kRadixRun, mid_c[r - 1][u], mid_s[r - 1][u]);
      }
    }
  }
};

// The starts of the runs a range of pairs meets, in order.
template <int R, class Angles>
struct RadixStarts {
  const RadixTwiddles<R> &tw;
  const Angles &an;
  double gc[R - 1], gs[R - 1];  // group(g) of the last start, FreeAngles only
  int g = -1;
  // The multipliers W^(r p0) of the run starting at point p0, both lanes alike.
  void at(int p0, Tw *b) {
    const int run = p0 / kRadixRun, u = run % kRadixRun, gp = run / kRadixRun;
    for (int r = 1; r < R; r++) {
      double c = 1, s = 0;
      if (!Angles::kEvaluates) {
        if (p0 > 0) unit_root(an, tw.points, r * p0, c, s);
      } else {
        if (gp != g) {
          gc[r - 1] = 1;
          gs[r - 1] = 0;
          if (gp > 0) unit_root(an, tw.points, r * gp * kRadixRun * kRadixRun, gc[r - 1], gs[r - 1]);
        }
        const double mc = tw.mid_c[r - 1][u], ms = tw.mid_s[r - 1][u];
        c = gc[r - 1] * mc - gs[r - 1] * ms;
        s = gc[r - 1] * ms + gs[r - 1] * mc;
      }
      b[r - 1] = Tw{splat(c), splat(s)};
    }
    g = gp;
  }
};

// The multiplier of a place times a start: the complex product, lane by lane as cmul.
inline Tw times(const Tw &p, const Tw &b) {
  return {p.re * b.re - p.im * b.im, p.re * b.im + p.im * b.re};
}

// The points of the pair k (positions 2k, 2k + 1) of the R blocks, nb doubles apart. kLower:
// a slice in the lower half, the points from N/2 on counting as zero except the real part of
// point N/2 (a[n/2]); they are not read. N/2 lies in block R/2 at point M/2 (M >= 4 here).
template <int R, bool kLower>
inline void radix_load(const double *a, int nb, int k, V4 *x) {
  for (int j = 0; j < R; j++) {
    const double *b = a + size_t(j) * nb + 4 * k;
    if (!kLower || j < R / 2 || (j == R / 2 && 8 * k < nb)) {
      x[j] = load(b);
    } else if (j == R / 2 && 8 * k == nb) {
      x[j] = vec(b[0], 0, 0, 0);
    } else {
      x[j] = splat(0.0);
    }
  }
}

// The forward stage (kH false) or its conjugate transpose (kH true) on the pairs kb .. ke - 1.
template <int R, bool kH, bool kLower, class Angles>
void radix_pairs(const RadixTwiddles<R> &tw, const Angles &an, double *a, int nb, int kb,
                 int ke) {
  constexpr int kPairs = RadixTwiddles<R>::kPairs;
  RadixStarts<R, Angles> starts{tw, an, {}, {}};
  Tw b[R - 1] = {};
  for (int k = kb; k < ke; k++) {
    const int l = k % kPairs;
    if (l == 0 || k == kb) starts.at(2 * (k - l), b);
    V4 x[R];
    radix_load<R, kLower && !kH>(a, nb, k, x);
    if constexpr (kH) {
      for (int r = 1; r < R; r++) x[r] = cmul(x[r], conj_tw(times(tw.place[r - 1][l], b[r - 1])));
      dft_r<R, true>(x);
    } else {
      if (!kLower) {
        dft_r<R, false>(x);
      } else if (8 * k <= nb) {  // points R/2 + 1 .. R - 1 of the pair are zero
        dft_lower<R, R / 2 + 1>(x);
      } else {  // and point R/2 too
        dft_lower<R, R / 2>(x);
      }
      for (int r = 1; r < R; r++) x[r] = cmul(x[r], times(tw.place[r - 1][l], b[r - 1]));
    }
    for (int j = 0; j < R; j++) store(a + size_t(j) * nb + 4 * k, x[j]);
  }
}

// The stage on the whole array of n = R nb doubles, its pairs shared among the run's threads
// for long arrays (each pair is independent: the bits do not depend on the cut). M = 1 (n = 2R)
// has one point a block, taken through a copy padded with a second point.
template <int R, bool kH, bool kLower, class Pkg>
void radix_stage(const Pkg &pk, int n, double *a) {
  const int nb = n / R, points = n / 2, pairs = nb / 4;
  const auto an = pk.radix_angles(points);
  const RadixTwiddles<R> tw(an, points);
  if (nb == 2) {
    double t[4 * R] = {};
    for (int j = 0; j < R; j++) {
      if (kLower && !kH && j > R / 2) continue;  // the points from N/2 on (n/2 = R is odd)
      t[4 * j] = a[2 * j];
      t[4 * j + 1] = a[2 * j + 1];
    }
    radix_pairs<R, kH, false>(tw, an, t, 4, 0, 1);
    for (int j = 0; j < R; j++) {
      a[2 * j] = t[4 * j];
      a[2 * j + 1] = t[4 * j + 1];
    }
    return;
  }
  if (kLower && !kH && nb == 4) {  // M = 2: N/2 falls inside a pair; zero the upper half
    for (int j = n / 2 + 1; j < n; j++) a[j] = 0.0;
    radix_pairs<R, false, false>(tw, an, a, nb, 0, pairs);
    return;
  }
  if (n >= tuning::kSharedMin && par::threads() > 1) {
    par::for_parts(pairs, RadixTwiddles<R>::kPairs, tuning::kRadixPartMin,
                   [&](int64_t kb, int64_t ke) {
                     radix_pairs<R, kH, kLower>(tw, an, a, nb, int(kb), int(ke));
                   });
  } else {
    radix_pairs<R, kH, kLower>(tw, an, a, nb, 0, pairs);
  }
}

// The power-of-two transforms of the blocks: forward to bit-reversed order, and back.
template <class Pkg>
void block_forward_rev(const Pkg &pk, int nb, double *x);
template <class Pkg>
void block_back_rev(const Pkg &pk, int nb, double *x);

// The convolution pair at n = R nb doubles: forward of a slice in the lower half, spectrum in
// the layout above; and back to the negative-exponent transform in natural order.
template <int R, class Pkg>
void radix_forward_rev(const Pkg &pk, int n, double *a) {
  radix_stage<R, false, true>(pk, n, a);
  const int nb = n / R;
  for (int r = 0; r < R; r++) block_forward_rev(pk, nb, a + size_t(r) * nb);
}

template <int R, class Pkg>
void radix_back_rev(const Pkg &pk, int n, double *a) {
  const int nb = n / R;
  for (int r = 0; r < R; r++) block_back_rev(pk, nb, a + size_t(r) * nb);
  radix_stage<R, true, false>(pk, n, a);
}

}  // namespace
}  // namespace fft
