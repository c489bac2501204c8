// fft/fft_pairs.h: the arithmetic shared by the table-driven and the table-free transforms,
// written on vectors of two neighbouring points (fft/fft_simd.h): the radix-4 butterflies, the
// stage loop, the 16- and 8-point kernels, the block decomposition, the bit reversal and the
// pair step of the real split. (The steps that only the cosine and sine transforms take are in
// fft/fft_shared_trig.h.) The packages differ only in where the twiddles come from: a stage
// takes a twiddle source, the decomposition a package object that supplies its stages and the
// constants of its small kernels.
//
// Notation as in fft/fft_internal.h. A block of n doubles holds M = n/2 points; a radix-4 stage
// works on Q = M/4 points per quarter, quarters l = n/4 doubles apart; x0..x3 are the points
// p, p+Q, p+2Q, p+3Q. A plain stage (W = exp(2 pi i/M)) writes
//   x0 + x1 + x2 + x3,  (x0 + x2) - (x1 + x3),  ((x0 - x2) + i (x1 - x3)) W^p,
//   ((x0 - x2) - i (x1 - x3)) W^3p;
// a shifted stage (V = exp(i pi/M), e = exp(i pi/4)), with A = x0 + i x2, B = x0 - i x2,
// C = x1 + i x3, D = x1 - i x3, writes
//   A V^p + C eV^p,  A V^p - C eV^p,  B V^3p + D ieV^3p,  B V^3p - D ieV^3p.
// In the stages every twiddle is applied as a full complex product, also where it is 1 or e; the
// shifted 4-point transforms of the small kernels multiply by e as ((yr - yi) c, (yr + yi) c),
// c = cos(pi/4). The results are those of the scalar formulas evaluated in the order written,
// whatever the vector width.
//
// Included by the kernel files of the two packages, which are compiled once per instruction set
// (fft/fft_isa.h), and by their real-transform files for the end steps; everything has
// internal linkage, so that each compilation keeps its own code.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <type_traits>

#include "fft/fft_shared.h"
#include "fft/fft_simd.h"
#include "tuning/tuning.h"
#include "par/parallel.h"

namespace fft {
namespace {

// ---- Twiddles of one point and of a pair of points --------------------------------------------

// The twiddle set of one point p: for a plain stage one vector (Re W^p, Im W^p, Re W^3p,
// Im W^3p); for a shifted stage v = (V^p, V^3p) and e = (eV^p, ieV^3p) in the same layout.
struct ShiftSet {
  V4 v, e;
};

struct PlainTw {
  Tw w1, w3;
};
struct ShiftTw {
  Tw v, v3, e, f;
};

// The multipliers of a pair of points pa, pa + 1 from their sets: plain W^p (for the third
// quarter) and W^3p (the fourth); shifted V^p, V^3p, eV^p, ieV^3p.
inline PlainTw plain_tw(V4 sa, V4 sb) { return {twiddles(firsts(sa, sb)), twiddles(seconds(sa, sb))}; }
inline ShiftTw shift_tw(const ShiftSet &a, const ShiftSet &b) {
  return {twiddles(firsts(a.v, b.v)), twiddles(seconds(a.v, b.v)), twiddles(firsts(a.e, b.e)),
          twiddles(seconds(a.e, b.e))};
}

// The twiddles of the mirrored points Q - pa, Q - pb, in that order, from the sets of pa, pb.
// Plain: W^Q = i, so W^(Q-p) = i conj(W^p) = (Im, Re) and W^3(Q-p) = -i conj(W^3p) = -(Im, Re).
// Shifted: V^Q = e, so V^(Q-p) = i conj(eV^p), eV^(Q-p) = i conj(V^p), V^3(Q-p) =
// -i conj(ieV^3p) and ieV^3(Q-p) = -i conj(V^3p): the two halves of the set trade places.
inline PlainTw plain_tw_mirror(V4 sa, V4 sb) {
  return {twiddles_swapped(firsts(sa, sb)), twiddles_swapped(-seconds(sa, sb))};
}
inline ShiftTw shift_tw_mirror(const ShiftSet &a, const ShiftSet &b) {
  return {twiddles_swapped(firsts(a.e, b.e)), twiddles_swapped(-seconds(a.e, b.e)),
          twiddles_swapped(firsts(a.v, b.v)), twiddles_swapped(-seconds(a.v, b.v))};
}

// ---- Radix-4 butterflies on two points -----------------------------------------------------

inline void bf_plain(V4 &x0, V4 &x1, V4 &x2, V4 &x3, const PlainTw &t) {
  V4 s02 = x0 + x2, d02 = x0 - x2, s13 = x1 + x3, d13 = x1 - x3;
  V4 sd = swap_ri(d13);
  x0 = s02 + s13;
  x1 = s02 - s13;
  x2 = cmul(addsub(d02, sd), t.w1);   // (x0 - x2) + i (x1 - x3)
  x3 = cmul(addsub(d02, -sd), t.w3);  // (x0 - x2) - i (x1 - x3)
}

inline void bf_shift(V4 &x0, V4 &x1, V4 &x2, V4 &x3, const ShiftTw &t) {
  V4 s2 = swap_ri(x2), s3 = swap_ri(x3);
  V4 av = cmul(addsub(x0, s2), t.v), ce = cmul(addsub(x1, s3), t.e);
  V4 bv = cmul(addsub(x0, -s2), t.v3), df = cmul(addsub(x1, -s3), t.f);
  x0 = av + ce;
  x1 = av - ce;
  x2 = bv + df;
  x3 = bv - df;
}

// ---- Conjugate-transposed butterflies --------------------------------------------------------
//
// The inverse transforms of the convolution entries run the forward decomposition backward:
// every stage and kernel is replaced by its conjugate transpose and they run in reverse order.
// With F = P D, P the bit reversal and D the stages, F symmetric gives conj(F) = D^H P, so
// D^H applied to a spectrum in bit-reversed order is the negative-exponent transform in
// natural order, unnormalised. The twiddles of a stage are those of the forward stage (the
// sources run unchanged); the butterflies take them conjugated.

// The twiddles conjugated (exact: a sign).
inline Tw conj_tw(const Tw &t) { return {t.re, -t.im}; }
inline PlainTw conj_tw(const PlainTw &t) { return {conj_tw(t.w1), conj_tw(t.w3)}; }
inline ShiftTw conj_tw(const ShiftTw &t) {
  return {conj_tw(t.v), conj_tw(t.v3), conj_tw(t.e), conj_tw(t.f)};
}

// -i z for both points of z.
inline V4 mul_minus_i(V4 z) { return FFT_PERM(z, -z, 1, 4, 3, 6); }

// The conjugate transpose of bf_plain, tc its twiddles conjugated: with u2 = conj(W^p) y2 and
// u3 = conj(W^3p) y3 the points become y0 + y1 + (u2 + u3), y0 - y1 - i (u2 - u3),
// y0 + y1 - (u2 + u3), y0 - y1 + i (u2 - u3).
inline void bf_plain_h(V4 &x0, V4 &x1, V4 &x2, V4 &x3, const PlainTw &tc) {
  const V4 u2 = cmul(x2, tc.w1), u3 = cmul(x3, tc.w3);
  const V4 s = x0 + x1, d = x0 - x1, su = u2 + u3, sv = swap_ri(u2 - u3);
  x0 = s + su;
  x1 = addsub(d, -sv);  // d - i (u2 - u3)
  x2 = s - su;
  x3 = addsub(d, sv);  // d + i (u2 - u3)
}

// The conjugate transpose of bf_shift: A = conj(V^p) (y0 + y1), C = conj(eV^p) (y0 - y1),
// B = conj(V^3p) (y2 + y3), D = conj(ieV^3p) (y2 - y3) give A + B, C + D, -i (A - B),
// -i (C - D).
inline void bf_shift_h(V4 &x0, V4 &x1, V4 &x2, V4 &x3, const ShiftTw &tc) {
  const V4 av = cmul(x0 + x1, tc.v), ce = cmul(x0 - x1, tc.e);
  const V4 bv = cmul(x2 + x3, tc.v3), df = cmul(x2 - x3, tc.f);
  x0 = av + bv;
  x1 = ce + df;
  x2 = mul_minus_i(av - bv);
  x3 = mul_minus_i(ce - df);
}

// The butterflies of the two points at a (doubles a[0..3]) with their partners l, 2l, 3l doubles
// on; kConj reads the input conjugated.
template <bool kConj>
inline void bf_plain_at(double *a, int l, const PlainTw &t) {
  V4 x0 = load(a), x1 = load(a + l), x2 = load(a + 2 * l), x3 = load(a + 3 * l);
  if (kConj) {
    x0 = conj(x0);
    x1 = conj(x1);
    x2 = conj(x2);
    x3 = conj(x3);
  }
  bf_plain(x0, x1, x2, x3, t);
  store(a, x0);
  store(a + l, x1);
  store(a + 2 * l, x2);
  store(a + 3 * l, x3);
}

inline void bf_shift_at(double *a, int l, const ShiftTw &t) {
  V4 x0 = load(a), x1 = load(a + l), x2 = load(a + 2 * l), x3 = load(a + 3 * l);
  bf_shift(x0, x1, x2, x3, t);
  store(a, x0);
  store(a + l, x1);
  store(a + 2 * l, x2);
  store(a + 3 * l, x3);
}

// The conjugate-transposed butterflies of the two points at a and their partners, plain or
// shifted by the kind of the twiddles.
inline void bf_h(V4 &x0, V4 &x1, V4 &x2, V4 &x3, const PlainTw &tc) { bf_plain_h(x0, x1, x2, x3, tc); }
inline void bf_h(V4 &x0, V4 &x1, V4 &x2, V4 &x3, const ShiftTw &tc) { bf_shift_h(x0, x1, x2, x3, tc); }

// The forward butterflies, plain or shifted by the kind of the twiddles.
inline void bf_at(double *a, int l, const PlainTw &t) { bf_plain_at<false>(a, l, t); }
inline void bf_at(double *a, int l, const ShiftTw &t) { bf_shift_at(a, l, t); }

template <class T>
inline void bf_h_at(double *a, int l, const T &tc) {
  V4 x0 = load(a), x1 = load(a + l), x2 = load(a + 2 * l), x3 = load(a + 3 * l);
  bf_h(x0, x1, x2, x3, tc);
  store(a, x0);
  store(a + l, x1);
  store(a + 2 * l, x2);
  store(a + 3 * l, x3);
}

// ---- Stages --------------------------------------------------------------------------------

// The twiddles of a pair and of its mirror from the sets, plain or shifted by their type.
inline PlainTw pair_tw(V4 sa, V4 sb) { return plain_tw(sa, sb); }
inline ShiftTw pair_tw(const ShiftSet &a, const ShiftSet &b) { return shift_tw(a, b); }
inline PlainTw mirror_tw(V4 sa, V4 sb) { return plain_tw_mirror(sa, sb); }
inline ShiftTw mirror_tw(const ShiftSet &a, const ShiftSet &b) { return shift_tw_mirror(a, b); }

// A radix-4 stage on K blocks of n >= 32 doubles each, all of one kind and size, so that they
// need the same twiddles: each pair of twiddles is formed once and serves every block. The
// points 0 .. Q/2 - 1 are taken in pairs (2k, 2k + 1), each with the mirrored pair
// (Q - 2k - 2, Q - 2k - 1), whose twiddles are those of the points 2k + 2 and 2k + 1. The
// source supplies the sets point after point:
//   start()              the set of point 0;
//   step(k, odd, even)   the sets of the points 2k + 1 and 2k + 2, for k < Q/4 - 1;
//   finish(k, odd, mid)  the sets of the points Q/2 - 1 and Q/2, for k = Q/4 - 1;
//   seek(k)              the set of point 2k, the source left as the steps up to k leave it
//                        (start() for k = 0), so that a loop can begin at any pair.
// The source is taken by value: as a local its state stays in registers, which the stores to
// the data (which may alias anything) would otherwise force back to memory at every step.
// stage_range hands visit(k, lo, hi) the twiddles of the pair k and of its mirror for the pairs
// kb .. ke - 1 (Set: V4 for a plain stage, ShiftSet for a shifted one); the stages apply the
// butterflies.
template <class Set, class Src, class Visit>
void stage_range(int n, Src src, int kb, int ke, Visit visit) {
  const int pairs = n >> 5;  // Q/4
  Set prev = src.seek(kb);
  for (int k = kb; k < ke; k++) {
    Set odd, even;
    if (k + 1 < pairs) {
      src.step(k, odd, even);
    } else {
      src.finish(k, odd, even);
    }
    visit(k, pair_tw(prev, odd), mirror_tw(even, odd));
    prev = even;
  }
}

template <class Src, class Visit>
void plain_stage_loop(int n, Src src, Visit visit) {
  stage_range<V4>(n, src, 0, n >> 5, visit);
}

template <class Src, class Visit>
void shift_stage_loop(int n, Src src, Visit visit) {
  stage_range<ShiftSet>(n, src, 0, n >> 5, visit);
}

template <bool kConj, int K, class Src>
void stage_plain(int n, double *const (&blocks)[K], Src src) {
  const int l = n >> 2;
  plain_stage_loop(n, src, [&](int k, const PlainTw &lo, const PlainTw &hi) {
    for (double *a : blocks) {
      bf_plain_at<kConj>(a + 4 * k, l, lo);
      bf_plain_at<kConj>(a + l - 4 * k - 4, l, hi);
    }
  });
}

template <int K, class Src>
void stage_shift(int n, double *const (&blocks)[K], Src src) {
  const int l = n >> 2;
  shift_stage_loop(n, src, [&](int k, const ShiftTw &lo, const ShiftTw &hi) {
    for (double *a : blocks) {
      bf_shift_at(a + 4 * k, l, lo);
      bf_shift_at(a + l - 4 * k - 4, l, hi);
    }
  });
}

// The conjugate transposes of stage_plain<false> and stage_shift, from the same sources.
template <int K, class Src>
void stage_plain_h(int n, double *const (&blocks)[K], Src src) {
  const int l = n >> 2;
  plain_stage_loop(n, src, [&](int k, const PlainTw &lo, const PlainTw &hi) {
    const PlainTw lc = conj_tw(lo), hc = conj_tw(hi);
    for (double *a : blocks) {
      bf_h_at(a + 4 * k, l, lc);
      bf_h_at(a + l - 4 * k - 4, l, hc);
    }
  });
}

template <int K, class Src>
void stage_shift_h(int n, double *const (&blocks)[K], Src src) {
  const int l = n >> 2;
  shift_stage_loop(n, src, [&](int k, const ShiftTw &lo, const ShiftTw &hi) {
    const ShiftTw lc = conj_tw(lo), hc = conj_tw(hi);
    for (double *a : blocks) {
      bf_h_at(a + 4 * k, l, lc);
      bf_h_at(a + l - 4 * k - 4, l, hc);
    }
  });
}

// The same on one block.
template <bool kConj, class Src>
void stage_plain(int n, double *a, Src src) {
  double *const blocks[1] = {a};
  stage_plain<kConj>(n, blocks, src);
}

template <class Src>
void stage_shift(int n, double *a, Src src) {
  double *const blocks[1] = {a};
  stage_shift(n, blocks, src);
}

template <class Src>
void stage_plain_h(int n, double *a, Src src) {
  double *const blocks[1] = {a};
  stage_plain_h(n, blocks, src);
}

// The first stage of a forward transform of a slice that fills only the lower half of its
// array: the points M/2 .. M-1 count as zero except for the real part of point M/2 (a[n/2]),
// and whatever they hold is neither read nor needed. Quarters 2 and 3 are only written. Each
// butterfly computes what bf_plain computes with x2 = x3 = +0: x + 0 and x - 0 are x for every
// x but -0, which a loaded slice never holds, so the results are those of stage_plain<false>.
inline void bf_plain_lower_at(double *a, int l, const PlainTw &t) {
  const V4 x0 = load(a), x1 = load(a + l);
  const V4 sd = swap_ri(x1);
  store(a, x0 + x1);
  store(a + l, x0 - x1);
  store(a + 2 * l, cmul(addsub(x0, sd), t.w1));
  store(a + 3 * l, cmul(addsub(x0, -sd), t.w3));
}

// The pair k of that stage and its mirror.
inline void bf_plain_lower_pair(double *a, int l, int k, const PlainTw &lo, const PlainTw &hi) {
  if (k == 0) {  // x2 of point 0 is point M/2, the one point of the upper half with a value
    V4 x0 = load(a), x1 = load(a + l), x2 = vec(a[2 * l], 0, 0, 0), x3 = vec(0, 0, 0, 0);
    bf_plain(x0, x1, x2, x3, lo);
    store(a, x0);
    store(a + l, x1);
    store(a + 2 * l, x2);
    store(a + 3 * l, x3);
  } else {
    bf_plain_lower_at(a + 4 * k, l, lo);
  }
  bf_plain_lower_at(a + l - 4 * k - 4, l, hi);
}

template <class Src>
void stage_plain_lower(int n, double *a, Src src) {
  const int l = n >> 2;
  plain_stage_loop(n, src, [&](int k, const PlainTw &lo, const PlainTw &hi) {
    bf_plain_lower_pair(a, l, k, lo, hi);
  });
}

// ---- Transforms of 4 and 2 points inside the vectors, results bit-reversed ------------------

// The points x0, x1 in a and x2, x3 in b become (A0, A2) and (A1, A3) of the plain transform:
// A0, A2 = (x0 + x2) +- (x1 + x3), A1, A3 = (x0 - x2) +- i (x1 - x3).
inline void dft4_plain(V4 &a, V4 &b) {
  V4 s = a + b, d = a - b;
  V4 t = firsts(s, d), h = seconds(s, d);                // (s02, d02), (s13, d13)
  h = FFT_PERM(h, -h, 0, 1, 7, 2);                     // (s13, i d13)
  V4 p = t + h, m = t - h;
  a = firsts(p, m);
  b = seconds(p, m);
}

// The shifted transform of 4 points: with y0, y1 = x0, x1 + i (x2, x3) and z0, z1 = x0, x1 -
// i (x2, x3), the results are y0 +- e y1 and z0 +- ie z1, e y = ((yr - yi) c, (yr + yi) c) and
// ie z = (-(zr + zi) c, (zr - zi) c) with c = cos(pi/4).
inline void dft4_shift(V4 &a, V4 &b, V4 c4) {
  V4 sb = swap_ri(b);
  V4 y = addsub(a, sb), z = addsub(a, -sb);              // (y0, y1), (z0, z1)
  V4 t = firsts(y, z), h = seconds(y, z);                // (y0, z0), (y1, z1)
  V4 g = addsub(h, swap_ri(h));                          // (yr - yi, yi + yr, zr - zi, zi + zr)
  h = FFT_PERM(g, -g, 0, 1, 7, 2) * c4;               // (e y1, ie z1)
  V4 p = t + h, m = t - h;
  a = firsts(p, m);
  b = seconds(p, m);
}

// The two points (y0, y1) of a become (y0 + y1, y0 - y1), or (y0 + i y1, y0 - i y1).
inline V4 dft2_plain(V4 y) {
  V4 r = reverse(y);
  return blend(y + r, r - y);
}
inline V4 dft2_shift(V4 y) {
  V4 r = reverse(y);
  return blend(addsub(y, swap_ri(r)), addsub(r, -swap_ri(y)));
}

// Their conjugate transposes: (A0, A2) in a and (A1, A3) in b back to the points x0, x1 in a
// and x2, x3 in b of the negative-exponent transform, each step of dft4_plain undone by its own
// conjugate transpose in reverse order.
inline void dft4_plain_h(V4 &a, V4 &b) {
  const V4 p = firsts(a, b), m = seconds(a, b);
  const V4 t = p + m;
  V4 h = p - m;
  h = FFT_PERM(h, -h, 0, 1, 3, 6);  // (h0, -i h1)
  const V4 s = firsts(t, h), d = seconds(t, h);
  a = s + d;
  b = s - d;
}

// c4h = (c, c, c, -c), c = cos(pi/4): h becomes (conj(e) h0, -i conj(e) h1), with
// conj(e) (x + i y) = ((x + y) c, (y - x) c) and -i conj(e) (x + i y) = ((y - x) c, -(x + y) c).
inline void dft4_shift_h(V4 &a, V4 &b, V4 c4h) {
  const V4 p = firsts(a, b), m = seconds(a, b);
  const V4 t = p + m, h = p - m;
  const V4 sw = swap_ri(h);
  const V4 u = h + sw, v = sw - h;  // (x + y, ..), (y - x, ..) per point
  const V4 g = FFT_PERM(u, v, 0, 4, 6, 2) * c4h;
  const V4 y = firsts(t, g), z = seconds(t, g);
  a = y + z;
  b = mul_minus_i(y - z);
}

// dft2_plain is its own conjugate transpose; that of dft2_shift gives (z0 + z1, -i (z0 - z1)).
inline V4 dft2_shift_h(V4 y) {
  const V4 r = reverse(y);
  return blend(y + r, mul_minus_i(r - y));
}

// ---- 16- and 8-point kernels ---------------------------------------------------------------

// The twiddles of the first stages of the small kernels and the constant cos(pi/4), formed once
// per transform.
struct LeafConsts {
  PlainTw p16[2];  // cft16p, points (0, 1) and (2, 3): W = exp(i pi/8)
  ShiftTw s16[2];  // cft16s: V = exp(i pi/16)
  PlainTw p8;      // cft8p, points (0, 1): W = e
  ShiftTw s8;      // cft8s: V = exp(i pi/8)
  V4 c4;
  // The same, conjugated, for the conjugate-transposed kernels, and c4h = (c, c, c, -c).
  PlainTw p16h[2];
  ShiftTw s16h[2];
  PlainTw p8h;
  ShiftTw s8h;
  V4 c4h;
};

inline ShiftSet shift_set(double vr, double vi, double v3r, double v3i, double er, double ei,
                          double fr, double fi) {
  return {vec(vr, vi, v3r, v3i), vec(er, ei, fr, fi)};
}

// c4 = cos(pi/4); (c8p, s8p) = cos, sin(pi/8) for cft16p; (c8, s8) the same for the shifted
// kernels; c16, s16, c316, s316 = cos, sin of pi/16 and 3 pi/16. Each argument is read only by
// the kernels named; the others may be 0 when those kernels are not used. Always inlined, so
// that constant arguments fold into constant vectors.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline LeafConsts leaf_consts(double c4, double c8p, double s8p, double c8, double s8, double c16,
                              double s16, double c316, double s316) {
  LeafConsts k;
  const V4 one = vec(1, 0, 1, 0);
  k.p16[0] = plain_tw(one, vec(c8p, s8p, s8p, c8p));                        // W^0, W^1
  k.p16[1] = plain_tw(vec(c4, c4, -c4, c4), vec(s8p, c8p, -c8p, -s8p));     // W^2, W^3
  const ShiftSet s0 = {one, vec(c4, c4, -c4, c4)};
  k.s16[0] = shift_tw(s0, shift_set(c16, s16, c316, s316, s316, c316, -c16, s16));
  k.s16[1] = shift_tw(shift_set(c8, s8, s8, c8, s8, c8, -c8, -s8),
                      shift_set(c316, s316, -s16, c16, s16, c16, -s316, -c316));
  k.p8 = plain_tw(one, vec(c4, c4, -c4, c4));
  k.s8 = shift_tw(s0, shift_set(c8, s8, s8, c8, s8, c8, -c8, -s8));
  k.c4 = splat(c4);
  for (int i = 0; i < 2; i++) {
    k.p16h[i] = conj_tw(k.p16[i]);
    k.s16h[i] = conj_tw(k.s16[i]);
  }
  k.p8h = conj_tw(k.p8);
  k.s8h = conj_tw(k.s8);
  k.c4h = vec(c4, c4, c4, -c4);
  return k;
}

// One radix-4 stage over the 16 points (quarters of 4 points, 2 vectors each), then the 4-point
// transforms of the quarters: plain, shifted, plain, plain after a plain stage and plain,
// shifted, plain, shifted after a shifted one.
inline void k16p(double *a, const LeafConsts &c) {
  V4 x[8];
  for (int i = 0; i < 8; i++) x[i] = load(a + 4 * i);
  bf_plain(x[0], x[2], x[4], x[6], c.p16[0]);
  bf_plain(x[1], x[3], x[5], x[7], c.p16[1]);
  dft4_plain(x[0], x[1]);
  dft4_shift(x[2], x[3], c.c4);
  dft4_plain(x[4], x[5]);
  dft4_plain(x[6], x[7]);
  for (int i = 0; i < 8; i++) store(a + 4 * i, x[i]);
}

inline void k16s(double *a, const LeafConsts &c) {
  V4 x[8];
  for (int i = 0; i < 8; i++) x[i] = load(a + 4 * i);
  bf_shift(x[0], x[2], x[4], x[6], c.s16[0]);
  bf_shift(x[1], x[3], x[5], x[7], c.s16[1]);
  dft4_plain(x[0], x[1]);
  dft4_shift(x[2], x[3], c.c4);
  dft4_plain(x[4], x[5]);
  dft4_shift(x[6], x[7], c.c4);
  for (int i = 0; i < 8; i++) store(a + 4 * i, x[i]);
}

// One radix-4 stage over the 8 points (quarters of one vector), then the 2-point transforms.
inline void k8p(double *a, const LeafConsts &c) {
  V4 x0 = load(a), x1 = load(a + 4), x2 = load(a + 8), x3 = load(a + 12);
  bf_plain(x0, x1, x2, x3, c.p8);
  store(a, dft2_plain(x0));
  store(a + 4, dft2_shift(x1));
  store(a + 8, dft2_plain(x2));
  store(a + 12, dft2_plain(x3));
}

inline void k8s(double *a, const LeafConsts &c) {
  V4 x0 = load(a), x1 = load(a + 4), x2 = load(a + 8), x3 = load(a + 12);
  bf_shift(x0, x1, x2, x3, c.s8);
  store(a, dft2_plain(x0));
  store(a + 4, dft2_shift(x1));
  store(a + 8, dft2_plain(x2));
  store(a + 12, dft2_shift(x3));
}

// The conjugate transposes of k16p, k16s, k8p, k8s: the small transforms undone first, then
// the stage.
inline void k16p_h(double *a, const LeafConsts &c) {
  V4 x[8];
  for (int i = 0; i < 8; i++) x[i] = load(a + 4 * i);
  dft4_plain_h(x[0], x[1]);
  dft4_shift_h(x[2], x[3], c.c4h);
  dft4_plain_h(x[4], x[5]);
  dft4_plain_h(x[6], x[7]);
  bf_plain_h(x[0], x[2], x[4], x[6], c.p16h[0]);
  bf_plain_h(x[1], x[3], x[5], x[7], c.p16h[1]);
  for (int i = 0; i < 8; i++) store(a + 4 * i, x[i]);
}

inline void k16s_h(double *a, const LeafConsts &c) {
  V4 x[8];
  for (int i = 0; i < 8; i++) x[i] = load(a + 4 * i);
  dft4_plain_h(x[0], x[1]);
  dft4_shift_h(x[2], x[3], c.c4h);
  dft4_plain_h(x[4], x[5]);
  dft4_shift_h(x[6], x[7], c.c4h);
  bf_shift_h(x[0], x[2], x[4], x[6], c.s16h[0]);
  bf_shift_h(x[1], x[3], x[5], x[7], c.s16h[1]);
  for (int i = 0; i < 8; i++) store(a + 4 * i, x[i]);
}

inline void k8p_h(double *a, const LeafConsts &c) {
  V4 x0 = dft2_plain(load(a)), x1 = dft2_shift_h(load(a + 4));
  V4 x2 = dft2_plain(load(a + 8)), x3 = dft2_plain(load(a + 12));
  bf_plain_h(x0, x1, x2, x3, c.p8h);
  store(a, x0);
  store(a + 4, x1);
  store(a + 8, x2);
  store(a + 12, x3);
}

inline void k8s_h(double *a, const LeafConsts &c) {
  V4 x0 = dft2_plain(load(a)), x1 = dft2_shift_h(load(a + 4));
  V4 x2 = dft2_plain(load(a + 8)), x3 = dft2_shift_h(load(a + 12));
  bf_shift_h(x0, x1, x2, x3, c.s8h);
  store(a, x0);
  store(a + 4, x1);
  store(a + 8, x2);
  store(a + 12, x3);
}

// ---- Block decomposition -------------------------------------------------------------------

// A package supplies plain_source(n) and shift_source(n), the twiddle sources of the radix-4
// stages of its plain and shifted blocks of n doubles, and leaf(), the constants of its small
// kernels. The quarters of a block are independent, so the order in which their stages
// and kernels run does not change any result; the stages of the quarters of one kind run
// together.
//
// Every routine below takes kH: false runs the forward decomposition, true its conjugate
// transpose, which takes a spectrum in bit-reversed order back to natural order: the same
// parts with each stage and kernel conjugate-transposed, in reverse order (the kernels of the
// quarters first, then the stages). A block's own stage is left to the caller either way.

using tuning::kIterativeMax;

// first() then then(), or for the conjugate transpose then() then first().
template <bool kH, class First, class Then>
inline void in_order(First first, Then then) {
  if constexpr (kH) {
    then();
    first();
  } else {
    first();
    then();
  }
}

// The stages of K blocks of one kind with the package's sources, in either direction.
template <bool kH, class Pkg, int K>
void plain_stages_of(const Pkg &pk, int n, double *const (&blocks)[K]) {
  if constexpr (kH) {
    stage_plain_h(n, blocks, pk.plain_source(n));
  } else {
    stage_plain<false>(n, blocks, pk.plain_source(n));
  }
}

template <bool kH, class Pkg, int K>
void shifted_stages_of(const Pkg &pk, int n, double *const (&blocks)[K]) {
  if constexpr (kH) {
    stage_shift_h(n, blocks, pk.shift_source(n));
  } else {
    stage_shift(n, blocks, pk.shift_source(n));
  }
}

// The 16- and 8-point kernels in either direction.
template <bool kH>
inline void leaf16(bool shifted, double *a, const LeafConsts &c) {
  if constexpr (kH) {
    shifted ? k16s_h(a, c) : k16p_h(a, c);
  } else {
    shifted ? k16s(a, c) : k16p(a, c);
  }
}

template <bool kH>
inline void leaf8(bool shifted, double *a, const LeafConsts &c) {
  if constexpr (kH) {
    shifted ? k8s_h(a, c) : k8p_h(a, c);
  } else {
    shifted ? k8s(a, c) : k8p(a, c);
  }
}

// The quarters of a plain (fx41) or shifted (fx42) block of 64 or 128 doubles after its stage:
// plain, shifted, plain, and plain or shifted as the block.
template <bool kH, class Pkg>
void fx4(const Pkg &pk, int n, double *a, bool shifted) {
  const LeafConsts &c = pk.leaf();
  const int l = n >> 2;
  for (int q = 0; q < 4; q++) {
    const bool s = q == 1 || (q == 3 && shifted);
    if (n == 128) {
      leaf16<kH>(s, a + q * l, c);
    } else {
      leaf8<kH>(s, a + q * l, c);
    }
  }
}

template <bool kH = false, class Pkg>
void fx41(const Pkg &pk, int n, double *a) {
  fx4<kH>(pk, n, a, false);
}

template <bool kH = false, class Pkg>
void fx42(const Pkg &pk, int n, double *a) {
  fx4<kH>(pk, n, a, true);
}

// The stages of the four quarters (l doubles each) of a plain or shifted block: plain, shifted,
// plain, plain, or plain, shifted, plain, shifted.
template <bool kH = false, class Pkg>
void quarter_stages_plain(const Pkg &pk, int l, double *a) {
  double *const plain[3] = {a, a + 2 * l, a + 3 * l};
  plain_stages_of<kH>(pk, l, plain);
  double *const shifted[1] = {a + l};
  shifted_stages_of<kH>(pk, l, shifted);
}

template <bool kH = false, class Pkg>
void quarter_stages_shifted(const Pkg &pk, int l, double *a) {
  double *const plain[2] = {a, a + 2 * l};
  plain_stages_of<kH>(pk, l, plain);
  double *const shifted[2] = {a + l, a + 3 * l};
  shifted_stages_of<kH>(pk, l, shifted);
}

template <bool kH, class Pkg>
void quarter_stages(const Pkg &pk, int l, double *a, bool shifted) {
  if (shifted) {
    quarter_stages_shifted<kH>(pk, l, a);
  } else {
    quarter_stages_plain<kH>(pk, l, a);
  }
}

// The quarters of a plain (itp) or shifted (its) block of 256 or 512 doubles after its stage.
template <bool kH, class Pkg>
void it_quarters(const Pkg &pk, int n, double *a, bool shifted) {
  const int l = n >> 2;
  in_order<kH>(
      [&] { quarter_stages<kH>(pk, l, a, shifted); },
      [&] {
        fx41<kH>(pk, l, a);
        fx42<kH>(pk, l, a + l);
        fx41<kH>(pk, l, a + 2 * l);
        fx4<kH>(pk, l, a + 3 * l, shifted);
      });
}

template <bool kH = false, class Pkg>
void itp(const Pkg &pk, int n, double *a) {
  it_quarters<kH>(pk, n, a, false);
}

template <bool kH = false, class Pkg>
void its(const Pkg &pk, int n, double *a) {
  it_quarters<kH>(pk, n, a, true);
}

template <bool kH = false, class Pkg>
void recp(const Pkg &pk, int n, double *a);
template <bool kH = false, class Pkg>
void recs(const Pkg &pk, int n, double *a);

// The quarters of a plain or shifted block of n > 512 doubles after its stage: each quarter
// recursively, or, when the quarters are small enough to be finished iteratively, their stages
// together and then each quarter's own quarters.
template <bool kH = false, class Pkg>
void rec_quarters(const Pkg &pk, int n, double *a, bool shifted) {
  const int l = n >> 2;
  if (l > kIterativeMax) {
    recp<kH>(pk, l, a);
    recs<kH>(pk, l, a + l);
    recp<kH>(pk, l, a + 2 * l);
    if (shifted) {
      recs<kH>(pk, l, a + 3 * l);
    } else {
      recp<kH>(pk, l, a + 3 * l);
    }
    return;
  }
  in_order<kH>(
      [&] { quarter_stages<kH>(pk, l, a, shifted); },
      [&] {
        itp<kH>(pk, l, a);
        its<kH>(pk, l, a + l);
        itp<kH>(pk, l, a + 2 * l);
        it_quarters<kH>(pk, l, a + 3 * l, shifted);
      });
}

// A plain (recp) or shifted (recs) block of n > 128 doubles: its stage, then its quarters.
template <bool kH, class Pkg>
void recp(const Pkg &pk, int n, double *a) {
  double *const block[1] = {a};
  in_order<kH>([&] { plain_stages_of<kH>(pk, n, block); },
               [&] {
                 if (n > kIterativeMax) {
                   rec_quarters<kH>(pk, n, a, false);
                 } else {
                   itp<kH>(pk, n, a);
                 }
               });
}

template <bool kH, class Pkg>
void recs(const Pkg &pk, int n, double *a) {
  double *const block[1] = {a};
  in_order<kH>([&] { shifted_stages_of<kH>(pk, n, block); },
               [&] {
                 if (n > kIterativeMax) {
                   rec_quarters<kH>(pk, n, a, true);
                 } else {
                   its<kH>(pk, n, a);
                 }
               });
}

// The quarters (plain, shifted, plain, plain) of a whole transform of n >= 64 doubles after its
// first stage; the conjugate transpose is followed by that of the first stage.
template <bool kH = false, class Pkg>
void after_first_stage(const Pkg &pk, int n, double *a) {
  if (n > kIterativeMax) {
    rec_quarters<kH>(pk, n, a, false);
  } else if ((n >> 2) > 32) {
    itp<kH>(pk, n, a);
  } else {
    fx41<kH>(pk, n, a);
  }
}

// A whole transform of n <= 32 doubles, which has no stage of its own: the package's 16- or
// 8-point kernel (k16, k8), or the 4- and 2-point ones, then the fixed reordering. For 32 and
// 16 doubles the backward transform runs the forward kernel and its reordering maps result k
// to position (N - k) mod N instead.
template <bool kBackward, class K16, class K8>
void short_transform(int n, double *a, K16 k16, K8 k8) {
  if (n == 32) {
    k16(a);
    if (kBackward) {
      cftbrev16n(a);
    } else {
      cftbrev16(a);
    }
  } else if (n == 16) {
    k8(a);
    if (kBackward) {
      cftbrev8n(a);
    } else {
      cftbrev8(a);
    }
  } else if (n == 8) {
    if (kBackward) {
      cft4b(a);
    } else {
      cft4f(a);
    }
  } else if (n == 4) {
    cft2(a);
  }
}

// ---- The decomposition on several threads --------------------------------------------------
//
// The convolution transforms of a long array share their work among the run's threads
// (par/parallel.h): the stages of the upper levels, whose blocks are too few or too large to
// hand out whole, are taken level by level, each thread doing a range of the pairs of every
// block of one kind; below them each thread transforms whole blocks with the decomposition
// above. Every butterfly takes the inputs and twiddles it takes in the depth-first order, so
// the results are the bits of one thread for every thread count.
//
// The package adds to what the decomposition asks: plain_source(n), shift_source(n) and
// first_source(n), the twiddle sources of its stages on blocks of n doubles and of the first
// stage of a whole transform of n doubles, each with seek (see the stage loop), formed on the
// calling thread and copied by every thread that uses them.

// The thresholds of the sharing (tuning/tuning.h).
using tuning::kBlocksPerThread;
using tuning::kSharedBlockMin;
using tuning::kSharedMin;
using tuning::kStageGrain;

// Whether the block b of a level, whose quarters from the top are the depth digits of b in
// base 4, is a shifted one: quarter 1 of every block is, and quarter 3 of a shifted block.
inline bool block_shifted(int b, int depth) {
  bool s = false;
  for (int d = depth - 1; d >= 0; d--) {
    const int q = (b >> (2 * d)) & 3;
    s = q == 1 || (q == 3 && s);
  }
  return s;
}

// The blocks of one level of the upper part: count blocks of nl doubles from base, and which
// of them are shifted. (No library containers here: what the kernel files instantiate must keep
// internal linkage.)
struct LevelBlocks {
  static constexpr int kMaxBlocks = tuning::kMaxSharedBlocks;
  double *base;
  int nl, count;
  uint64_t shifted[kMaxBlocks / 64];
  LevelBlocks(double *a, int n, int level) : base(a), nl(n >> (2 * (level - 1))), count(1 << (2 * (level - 1))) {
    for (int w = 0; w < (count + 63) / 64; w++) shifted[w] = 0;
    for (int b = 0; b < count; b++) {
      if (block_shifted(b, level - 1)) shifted[b / 64] |= uint64_t(1) << (b % 64);
    }
  }
  bool is_shifted(int b) const { return (shifted[b / 64] >> (b % 64)) & 1; }
};

// The stage of the blocks of one kind (kShifted) of a level, shared among the threads as a
// range of its pairs taken block after block; kH runs the conjugate transpose, kLower the first
// stage of a slice in the lower half (level 1).
template <bool kH, bool kLower, bool kShifted, class Src>
void shared_stage(const LevelBlocks &lv, const Src &src) {
  typedef typename std::conditional<kShifted, ShiftSet, V4>::type Set;
  const int n = lv.nl, l = n >> 2, pairs = n >> 5;
  int blocks = 0;
  for (int b = 0; b < lv.count; b++) blocks += lv.is_shifted(b) == kShifted;
  par::for_parts(int64_t(blocks) * pairs, kStageGrain, kStageGrain, [&](int64_t ub, int64_t ue) {
    int64_t u = 0;  // the first unit of block b
    for (int b = 0; b < lv.count && u < ue; b++) {
      if (lv.is_shifted(b) != kShifted) continue;
      const int kb = int(std::max<int64_t>(ub - u, 0)), ke = int(std::min<int64_t>(ue - u, pairs));
      u += pairs;
      if (kb >= ke) continue;
      double *a = lv.base + size_t(b) * n;
      stage_range<Set>(n, src, kb, ke, [&](int k, const auto &lo, const auto &hi) {
        if constexpr (kLower) {
          bf_plain_lower_pair(a, l, k, lo, hi);
        } else if constexpr (kH) {
          bf_h_at(a + 4 * k, l, conj_tw(lo));
          bf_h_at(a + l - 4 * k - 4, l, conj_tw(hi));
        } else {
          bf_at(a + 4 * k, l, lo);
          bf_at(a + l - 4 * k - 4, l, hi);
        }
      });
    }
  });
}

// Levels 2 .. depth of the upper part, or their conjugate transposes in reverse order.
template <bool kH, class Pkg>
void shared_levels(const Pkg &pk, int n, double *a, int depth) {
  for (int i = 2; i <= depth; i++) {
    const int level = kH ? depth + 2 - i : i;
    const LevelBlocks lv(a, n, level);
    shared_stage<kH, false, false>(lv, pk.plain_source(lv.nl));
    shared_stage<kH, false, true>(lv, pk.shift_source(lv.nl));
  }
}

// The blocks of the lower part, each whole on one thread with its own copy of the package. The
// threads take the next block as they get free: a block's results do not depend on which thread
// transforms it, and a thread slowed by the others' traffic takes fewer.
template <bool kH, class Pkg>
void shared_blocks(const Pkg &pk, int n, double *a, int depth) {
  const int count = 1 << (2 * depth), nb = n >> (2 * depth);
  std::atomic<int> next{0};
  par::run_parts(count, [&](int, int) {
    const Pkg own = pk;
    for (int b; (b = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      double *x = a + size_t(b) * nb;
      if (block_shifted(b, depth)) {
        recs<kH>(own, nb, x);
      } else {
        recp<kH>(own, nb, x);
      }
    }
  });
}

// The levels whose stages are shared for an array of n doubles, or 0 when it is done by one
// thread.
inline int shared_depth(int n) {
  const int threads = par::threads();
  if (threads <= 1 || n < kSharedMin) return 0;
  int depth = 1;
  while ((1 << (2 * depth)) < kBlocksPerThread * threads &&
         (n >> (2 * (depth + 1))) >= kSharedBlockMin && (1 << (2 * depth)) < LevelBlocks::kMaxBlocks) {
    depth++;
  }
  return depth;
}

// The forward transform of a slice in the lower half of n doubles (kLower; of a whole block
// otherwise), spectrum in bit-reversed order (the convolution entry), and its conjugate
// transpose; on one thread the first stage and after_first_stage.
template <bool kLower = true, class Pkg>
void convolution_forward(const Pkg &pk, int n, double *a) {
  const int depth = shared_depth(n);
  if (depth == 0) {
    if constexpr (kLower) {
      stage_plain_lower(n, a, pk.first_source(n));
    } else {
      stage_plain<false>(n, a, pk.first_source(n));
    }
    after_first_stage(pk, n, a);
    return;
  }
  shared_stage<false, kLower, false>(LevelBlocks(a, n, 1), pk.first_source(n));
  shared_levels<false>(pk, n, a, depth);
  shared_blocks<false>(pk, n, a, depth);
}

template <class Pkg>
void convolution_back(const Pkg &pk, int n, double *a) {
  const int depth = shared_depth(n);
  if (depth == 0) {
    after_first_stage<true>(pk, n, a);
    stage_plain_h(n, a, pk.first_source(n));
    return;
  }
  shared_blocks<true>(pk, n, a, depth);
  shared_levels<true>(pk, n, a, depth);
  shared_stage<true, false, false>(LevelBlocks(a, n, 1), pk.first_source(n));
}

// ---- Bit reversal --------------------------------------------------------------------------

// The bit reversal of N = n/2 points (n >= 64) splits a point index into s high bits, one or two
// middle bits and s low bits (m = 2^s >= 4). Row k is the set of points whose high bits are
// bitrev_s(k); its offset in doubles, rows(k), is the reversed k scaled to the top of the index.
// The point with low bits j in row k (plus a middle offset o1) trades places with the point with
// low bits k in row j (plus the reversed middle offset o2). Taking j and k four at a time, the
// exchanges become transpositions of 4x4 blocks of points, whose rows are whole cache lines of
// 64 bytes; each is done as four 2x2 blocks of two vectors. kConj conjugates every point,
// including those that stay.
//
// A row walker gives the offsets of the rows k and k + 1 of an even k (even(), odd()) and moves
// on to k + 2 (advance()).

template <bool kConj>
inline V4 maybe_conj(V4 x) {
  return kConj ? conj(x) : x;
}

// The 2x2 blocks with rows at x0, x1 and at y0, y1 (offsets in doubles) trade places, each
// transposed.
template <bool kConj>
inline void swap_blocks(double *a, int x0, int x1, int y0, int y1) {
  V4 p0 = load(a + x0), p1 = load(a + x1), q0 = load(a + y0), q1 = load(a + y1);
  store(a + x0, maybe_conj<kConj>(firsts(q0, q1)));
  store(a + x1, maybe_conj<kConj>(seconds(q0, q1)));
  store(a + y0, maybe_conj<kConj>(firsts(p0, p1)));
  store(a + y1, maybe_conj<kConj>(seconds(p0, p1)));
}

template <bool kConj>
inline void transpose_block(double *a, int x0, int x1) {
  V4 p0 = load(a + x0), p1 = load(a + x1);
  store(a + x0, maybe_conj<kConj>(firsts(p0, p1)));
  store(a + x1, maybe_conj<kConj>(seconds(p0, p1)));
}

// The 4x4 blocks with rows x[0..3] and y[0..3] (offsets in doubles, columns included) trade
// places, each transposed.
template <bool kConj>
inline void swap_tiles(double *a, const int *x, const int *y) {
  swap_blocks<kConj>(a, x[0], x[1], y[0], y[1]);
  swap_blocks<kConj>(a, x[0] + 4, x[1] + 4, y[2], y[3]);
  swap_blocks<kConj>(a, x[2], x[3], y[0] + 4, y[1] + 4);
  swap_blocks<kConj>(a, x[2] + 4, x[3] + 4, y[2] + 4, y[3] + 4);
}

// The 4x4 block with rows x[0..3], transposed in place.
template <bool kConj>
inline void transpose_tile(double *a, const int *x) {
  transpose_block<kConj>(a, x[0], x[1]);
  swap_blocks<kConj>(a, x[0] + 4, x[1] + 4, x[2], x[3]);
  transpose_block<kConj>(a, x[2] + 4, x[3] + 4);
}

template <class Rows>
inline void four_rows(Rows r, int *off) {
  off[0] = r.even();
  off[1] = r.odd();
  r.advance();
  off[2] = r.even();
  off[3] = r.odd();
}

// Row offsets plus a constant.
inline void shifted(const int *in, int d, int *out) {
  for (int i = 0; i < 4; i++) out[i] = in[i] + d;
}

template <bool kConj, class Rows>
void brev_blocks(int n, double *a, Rows rows) {
  int l = n, m = 1;
  while ((m << 3) < l) {
    l >>= 1;
    m <<= 1;
  }
  const int m2 = 2 * m;
  const bool two_middle_bits = (m << 3) == l;  // log2 n odd
  Rows rk = rows;
  for (int k = 0; k < m; k += 4, rk.advance(), rk.advance()) {
    int xk[4];
    four_rows(rk, xk);
    Rows rj = rows;
    for (int j = 0; j < k; j += 4, rj.advance(), rj.advance()) {
      int yj[4], x[4], y[4];
      four_rows(rj, yj);
      shifted(xk, 2 * j, x);
      shifted(yj, 2 * k, y);
      if (two_middle_bits) {
        int xo[4], yo[4];
        swap_tiles<kConj>(a, x, y);
        shifted(x, m2, xo);
        shifted(y, 2 * m2, yo);
        swap_tiles<kConj>(a, xo, yo);
        shifted(x, 2 * m2, xo);
        shifted(y, m2, yo);
        swap_tiles<kConj>(a, xo, yo);
        shifted(x, 3 * m2, xo);
        shifted(y, 3 * m2, yo);
        swap_tiles<kConj>(a, xo, yo);
      } else {
        int xo[4], yo[4];
        swap_tiles<kConj>(a, x, y);
        shifted(x, m2, xo);
        shifted(y, m2, yo);
        swap_tiles<kConj>(a, xo, yo);
      }
    }
    // The tile on the diagonal (j = k): transposed in place, except that with two middle bits
    // the tiles at the middle offsets m2 and 2 m2 trade places.
    int x[4], xo[4], yo[4];
    shifted(xk, 2 * k, x);
    transpose_tile<kConj>(a, x);
    if (two_middle_bits) {
      shifted(x, m2, xo);
      shifted(x, 2 * m2, yo);
      swap_tiles<kConj>(a, xo, yo);
      shifted(x, 3 * m2, xo);
      transpose_tile<kConj>(a, xo);
    } else {
      shifted(x, m2, xo);
      transpose_tile<kConj>(a, xo);
    }
  }
}

// ---- Split step of the real transform ------------------------------------------------------

// The pairs j, n - j and j + 2, n - j - 2 of a split step (j even), with the weights of the
// points j and j + 2 in w: re = wkr, im = wki after the forward transform, im = -wki before the
// backward one. With x = a[j] - a[k] + i (a[j+1] + a[k+1]) and y = x times the weight:
// a[j] -= yr, a[j+1] -= yi, a[k] += yr, a[k+1] -= yi.
inline void split_pairs(int n, double *a, int j, const Tw &w) {
  V4 x = load(a + j), y = reverse(load(a + n - j - 2));
  V4 t = cmul(addsub(x, y), w);
  store(a + j, x - t);
  store(a + n - j - 2, reverse(addsub(y, -t)));
}

// One pair j, k = n - j: the same, in scalars.
template <bool kPost>
inline void split_pair(int n, double *a, int j, double wkr, double wki) {
  const int k = n - j;
  double xr = a[j] - a[k], xi = a[j + 1] + a[k + 1];
  double yr, yi;
  if (kPost) {
    yr = wkr * xr - wki * xi;
    yi = wkr * xi + wki * xr;
  } else {
    yr = wkr * xr + wki * xi;
    yi = wkr * xi - wki * xr;
  }
  a[j] -= yr;
  a[j + 1] -= yi;
  a[k] += yr;
  a[k + 1] -= yi;
}

// The end steps of the real transforms around their complex DFT, the same in both packages.

// After the forward split, (a[0], a[1]) become the sums with weights 1 and (-1)^j; before the
// backward split they go back.
inline void pack_ends(double *a) {
  const double xi = a[0] - a[1];
  a[0] += a[1];
  a[1] = xi;
}
inline void unpack_ends(double *a) {
  a[1] = 0.5 * (a[0] - a[1]);
  a[0] -= a[1];
}

// The weights of two points for split_pairs: lo for the point at the lower address.
template <bool kPost>
inline Tw split_weights(double wkr_lo, double wki_lo, double wkr_hi, double wki_hi) {
  return {vec(wkr_lo, wkr_lo, wkr_hi, wkr_hi),
          kPost ? vec(wki_lo, wki_lo, wki_hi, wki_hi) : vec(-wki_lo, -wki_lo, -wki_hi, -wki_hi)};
}

}  // namespace
}  // namespace fft
