// fft/tablefree_kernels.cpp: the radix-4 stages with twiddles computed as they run, the leaf
// routines for blocks of 64 and 128 doubles, and the straight-line 16- and 8-point kernels
// with fixed constants.
//
// Stage notation: a block of M points, Q = M/4, quarters l = n/4 doubles apart; x0..x3 are the
// points p, p+Q, p+2Q, p+3Q. A triple-angle twiddle is carried as (cos 3f, -sin 3f), the
// conjugate of W^(3p).
#include <algorithm>
#include <cmath>

#include "fft/fft_tablefree_internal.h"

namespace fft {
namespace tablefree {
namespace {

constexpr double kPi2 = 1.5707963267948966;   // pi/2
constexpr double kC4 = 0.7071067811865476;    // cos(pi/4)
constexpr double kC8 = 0.9238795325112867;    // cos(pi/8)
constexpr double kS8 = 0.3826834323650898;    // sin(pi/8)
constexpr double kC16 = 0.9807852804032304;   // cos(pi/16)
constexpr double kS16 = 0.19509032201612828;  // sin(pi/16)
constexpr double kC316 = 0.8314696123025452;  // cos(3pi/16)
constexpr double kS316 = 0.5555702330196022;  // sin(3pi/16)

// Points between two exact twiddle evaluations in a stage; bounds the drift of the recurrence.
constexpr int kTwiddleRun = 64;

// Imaginary part of the input point at in[j], negated when the stage reads the conjugate.
template <bool kConj>
inline double im(const double *in, int j) {
  return kConj ? -in[j + 1] : in[j + 1];
}

// The triple-angle form (cos 3f, -sin 3f) of (cos f, sin f): cos 3f = c (1 - 4 s^2),
// -sin 3f = s (1 - 4 c^2).
inline void triple(double wr, double wi, double &w3r, double &w3i) {
  double t = 4 * wr * wi;
  w3r = wr - t * wi;
  w3i = wi - t * wr;
}

// The rotated values of a shifted stage: e V and -e conj(V^3), e = exp(i pi/4), from
// V = (wr, wi) and conj(V^3) = (w3r, w3i).
inline void rotate(double wr, double wi, double w3r, double w3i, double &er, double &ei, double &fr,
                   double &fi) {
  er = (wr - wi) * kC4;
  ei = (wr + wi) * kC4;
  fr = (w3r - w3i) * (-kC4);
  fi = (w3r + w3i) * (-kC4);
}

// Plain stage at one point, reading the points at in[j + t*l] and writing the quarter values
// to the same places of out (which may be in): quarter 0 x0+x1+x2+x3, quarter 1
// (x0+x2)-(x1+x3), quarter 2 ((x0-x2) + i(x1-x3)) W^p, quarter 3 ((x0-x2) - i(x1-x3)) W^(3p),
// with W^p = (wr, wi) and conj(W^(3p)) = (w3r, w3i).
template <bool kConj>
inline void bfly_p(const double *in, double *out, int j, int l, double wr, double wi, double w3r,
                   double w3i) {
  const int j1 = j + l, j2 = j1 + l, j3 = j2 + l;
  double x0r = in[j] + in[j2], x0i = im<kConj>(in, j) + im<kConj>(in, j2);
  double x1r = in[j] - in[j2], x1i = im<kConj>(in, j) - im<kConj>(in, j2);
  double x2r = in[j1] + in[j3], x2i = im<kConj>(in, j1) + im<kConj>(in, j3);
  double x3r = in[j1] - in[j3], x3i = im<kConj>(in, j1) - im<kConj>(in, j3);
  out[j] = x0r + x2r;
  out[j + 1] = x0i + x2i;
  out[j1] = x0r - x2r;
  out[j1 + 1] = x0i - x2i;
  double yr = x1r - x3i, yi = x1i + x3r;
  out[j2] = wr * yr - wi * yi;
  out[j2 + 1] = wr * yi + wi * yr;
  yr = x1r + x3i;
  yi = x1i - x3r;
  out[j3] = w3r * yr + w3i * yi;
  out[j3 + 1] = w3r * yi - w3i * yr;
}

// Plain stage at point 0 (no twiddle).
template <bool kConj>
inline void bfly_p0(const double *in, double *out, int j, int l) {
  const int j1 = j + l, j2 = j1 + l, j3 = j2 + l;
  double x0r = in[j] + in[j2], x0i = im<kConj>(in, j) + im<kConj>(in, j2);
  double x1r = in[j] - in[j2], x1i = im<kConj>(in, j) - im<kConj>(in, j2);
  double x2r = in[j1] + in[j3], x2i = im<kConj>(in, j1) + im<kConj>(in, j3);
  double x3r = in[j1] - in[j3], x3i = im<kConj>(in, j1) - im<kConj>(in, j3);
  out[j] = x0r + x2r;
  out[j + 1] = x0i + x2i;
  out[j1] = x0r - x2r;
  out[j1 + 1] = x0i - x2i;
  out[j2] = x1r - x3i;
  out[j2 + 1] = x1i + x3r;
  out[j3] = x1r + x3i;
  out[j3 + 1] = x1i - x3r;
}

// Plain stage at the middle point Q/2: W^p = (1 + i) wn4r, W^(3p) = (-1 + i) wn4r.
template <bool kConj>
inline void bfly_pe(const double *in, double *out, int j, int l, double wn4r) {
  const int j1 = j + l, j2 = j1 + l, j3 = j2 + l;
  double x0r = in[j] + in[j2], x0i = im<kConj>(in, j) + im<kConj>(in, j2);
  double x1r = in[j] - in[j2], x1i = im<kConj>(in, j) - im<kConj>(in, j2);
  double x2r = in[j1] + in[j3], x2i = im<kConj>(in, j1) + im<kConj>(in, j3);
  double x3r = in[j1] - in[j3], x3i = im<kConj>(in, j1) - im<kConj>(in, j3);
  out[j] = x0r + x2r;
  out[j + 1] = x0i + x2i;
  out[j1] = x0r - x2r;
  out[j1 + 1] = x0i - x2i;
  double yr = x1r - x3i, yi = x1i + x3r;
  out[j2] = wn4r * (yr - yi);
  out[j2 + 1] = wn4r * (yi + yr);
  yr = x1r + x3i;
  yi = x1i - x3r;
  out[j3] = -wn4r * (yr + yi);
  out[j3 + 1] = wn4r * (yr - yi);
}

// Shifted stage at one point. With A = x0 + i x2, B = x0 - i x2, C = x1 + i x3, D = x1 - i x3:
// quarter 0 A V + C eV, quarter 1 A V - C eV, quarter 2 B V3 + D ieV3, quarter 3 B V3 - D ieV3,
// where V = V^p = (wr, wi), eV = e V^p = (er, ei), V3 = V^(3p) = conj(w3r, w3i) and
// ieV3 = i e V^(3p) = conj(fr, fi); (fr, fi) = -e conj(V^(3p)).
inline void bfly_s(const double *in, double *out, int j, int l, double wr, double wi, double er,
                   double ei, double w3r, double w3i, double fr, double fi) {
  const int j1 = j + l, j2 = j1 + l, j3 = j2 + l;
  double ar = in[j] - in[j2 + 1], ai = in[j + 1] + in[j2];
  double br = in[j] + in[j2 + 1], bi = in[j + 1] - in[j2];
  double cr = in[j1] - in[j3 + 1], ci = in[j1 + 1] + in[j3];
  double dr = in[j1] + in[j3 + 1], di = in[j1 + 1] - in[j3];
  double yr = ar * wr - ai * wi, yi = ar * wi + ai * wr;
  double zr = cr * er - ci * ei, zi = cr * ei + ci * er;
  out[j] = yr + zr;
  out[j + 1] = yi + zi;
  out[j1] = yr - zr;
  out[j1 + 1] = yi - zi;
  yr = br * w3r + bi * w3i;
  yi = bi * w3r - br * w3i;
  zr = dr * fr + di * fi;
  zi = di * fr - dr * fi;
  out[j2] = yr + zr;
  out[j2 + 1] = yi + zi;
  out[j3] = yr - zr;
  out[j3 + 1] = yi - zi;
}

// Shifted stage at point 0: V = 1, so only the constant e = (1 + i) cos(pi/4) enters.
inline void bfly_s0(const double *in, double *out, int j, int l) {
  const int j1 = j + l, j2 = j1 + l, j3 = j2 + l;
  double ar = in[j] - in[j2 + 1], ai = in[j + 1] + in[j2];
  double br = in[j] + in[j2 + 1], bi = in[j + 1] - in[j2];
  double cr = in[j1] - in[j3 + 1], ci = in[j1 + 1] + in[j3];
  double dr = in[j1] + in[j3 + 1], di = in[j1 + 1] - in[j3];
  double zr = (cr - ci) * kC4, zi = (cr + ci) * kC4;  // e C
  out[j] = ar + zr;
  out[j + 1] = ai + zi;
  out[j1] = ar - zr;
  out[j1 + 1] = ai - zi;
  zr = -(dr + di) * kC4;  // i e D
  zi = (dr - di) * kC4;
  out[j2] = br + zr;
  out[j2 + 1] = bi + zi;
  out[j3] = br - zr;
  out[j3 + 1] = bi - zi;
}

// Plain and shifted 2-point transforms of the points at in[j], in[j + 2] (bit reversal over
// one bit is the identity): (y0 + y1, y0 - y1) and (y0 + i y1, y0 - i y1).
inline void dft2p(const double *in, double *out, int j) {
  double y0r = in[j], y0i = in[j + 1], y1r = in[j + 2], y1i = in[j + 3];
  out[j] = y0r + y1r;
  out[j + 1] = y0i + y1i;
  out[j + 2] = y0r - y1r;
  out[j + 3] = y0i - y1i;
}

inline void dft2s(const double *in, double *out, int j) {
  double y0r = in[j], y0i = in[j + 1], y1r = in[j + 2], y1i = in[j + 3];
  out[j] = y0r - y1i;
  out[j + 1] = y0i + y1r;
  out[j + 2] = y0r + y1i;
  out[j + 3] = y0i - y1r;
}

// The radix-4 stage of a plain block; the twiddle schedule is shared by cftmdl1 and cftmdl1c.
// The main loop takes the points 1 .. Q/2-2 two at a time (p odd and p+1) with their mirrors
// Q-p and Q-p-1, whose twiddles are the swapped values: W^(Q-p) = i conj(W^p), so
// (wr, wi) -> (wi, wr) and likewise for the triple form. The odd set (u) holds W^p, the even
// set (w) W^(p+1); each advances two points by w(q+1) = w(q-1) + 2i sin(d) w(q), d = f for
// W and d = -3f for the triple form, and both are evaluated afresh every kTwiddleRun points.
template <bool kConj>
void mdl1(int n, double *a) {
  const int l = n / 4;     // doubles per quarter, 2Q
  const int mid = n / 16;  // middle point Q/2
  const int last = mid - 2;
  const double ew = kPi2 / (n / 4);  // angle per double index; point p is at ew * 2p
  const double c1 = std::cos(2 * ew), s1 = std::sin(2 * ew);
  double c3, s3;
  triple(c1, s1, c3, s3);
  const double ss1 = 2 * s1, ss3 = 2 * s3;

  bfly_p0<kConj>(a, a, 0, l);
  double wr = 1, wi = 0, w3r = 1, w3i = 0;
  double ur = c1, ui = s1, u3r = c3, u3i = s3;
  for (int k = 0;;) {
    const int end = std::min(k + kTwiddleRun, last);
    for (int p = k + 1; p < end; p += 2) {
      wr -= ss1 * ui;
      wi += ss1 * ur;
      w3r -= ss3 * u3i;
      w3i += ss3 * u3r;
      const int j = 2 * p;
      bfly_p<kConj>(a, a, j, l, ur, ui, u3r, u3i);
      bfly_p<kConj>(a, a, j + 2, l, wr, wi, w3r, w3i);
      bfly_p<kConj>(a, a, l - j, l, ui, ur, u3i, u3r);
      bfly_p<kConj>(a, a, l - j - 2, l, wi, wr, w3i, w3r);
      ur -= ss1 * wi;
      ui += ss1 * wr;
      u3r -= ss3 * w3i;
      u3i += ss3 * w3r;
    }
    if (end >= last) break;
    k = end;
    const double t = ew * (2 * k);
    wr = std::cos(t);
    wi = std::sin(t);
    triple(wr, wi, w3r, w3i);
    ur = wr * c1 - wi * s1;
    ui = wr * s1 + wi * c1;
    triple(ur, ui, u3r, u3i);
  }
  const double wn4r = wr - ss1 * ui;  // Re W^(Q/2) = cos(pi/4)
  bfly_p<kConj>(a, a, 2 * (mid - 1), l, ur, ui, u3r, u3i);
  bfly_pe<kConj>(a, a, 2 * mid, l, wn4r);
  bfly_p<kConj>(a, a, 2 * (mid + 1), l, ui, ur, u3i, u3r);
}

}  // namespace

void cftmdl1(int n, double *a) { mdl1<false>(n, a); }

void cftmdl1c(int n, double *a) { mdl1<true>(n, a); }

// The schedule of mdl1 with V = exp(i pi / M) and, in each set, the rotated values e V^p and
// -e conj(V^(3p)) besides V^p and conj(V^(3p)); they advance by the same recurrences. For the
// mirror Q-p: V^(Q-p) = e conj(V^p), so the roles of (V, eV) and of (V3, -e conj V3) swap,
// each with its parts exchanged.
void cftmdl2(int n, double *a) {
  const int l = n / 4;
  const int mid = n / 16;
  const int last = mid - 2;
  const double ew = kPi2 / (n / 2);
  const double c1 = std::cos(2 * ew), s1 = std::sin(2 * ew);
  double c3, s3;
  triple(c1, s1, c3, s3);
  const double ss1 = 2 * s1, ss3 = 2 * s3;

  bfly_s0(a, a, 0, l);
  double wr = 1, wi = 0, w3r = 1, w3i = 0, er = kC4, ei = kC4, fr = -kC4, fi = -kC4;
  double ur = c1, ui = s1, u3r = c3, u3i = s3, gr, gi, hr, hi;
  rotate(ur, ui, u3r, u3i, gr, gi, hr, hi);
  for (int k = 0;;) {
    const int end = std::min(k + kTwiddleRun, last);
    for (int p = k + 1; p < end; p += 2) {
      wr -= ss1 * ui;
      wi += ss1 * ur;
      er -= ss1 * gi;
      ei += ss1 * gr;
      w3r -= ss3 * u3i;
      w3i += ss3 * u3r;
      fr -= ss3 * hi;
      fi += ss3 * hr;
      const int j = 2 * p;
      bfly_s(a, a, j, l, ur, ui, gr, gi, u3r, u3i, hr, hi);
      bfly_s(a, a, j + 2, l, wr, wi, er, ei, w3r, w3i, fr, fi);
      bfly_s(a, a, l - j, l, gi, gr, ui, ur, hi, hr, u3i, u3r);
      bfly_s(a, a, l - j - 2, l, ei, er, wi, wr, fi, fr, w3i, w3r);
      ur -= ss1 * wi;
      ui += ss1 * wr;
      gr -= ss1 * ei;
      gi += ss1 * er;
      u3r -= ss3 * w3i;
      u3i += ss3 * w3r;
      hr -= ss3 * fi;
      hi += ss3 * fr;
    }
    if (end >= last) break;
    k = end;
    const double t = ew * (2 * k);
    wr = std::cos(t);
    wi = std::sin(t);
    triple(wr, wi, w3r, w3i);
    rotate(wr, wi, w3r, w3i, er, ei, fr, fi);
    ur = wr * c1 - wi * s1;
    ui = wr * s1 + wi * c1;
    triple(ur, ui, u3r, u3i);
    rotate(ur, ui, u3r, u3i, gr, gi, hr, hi);
  }
  // V^(Q/2) = exp(i pi/8) = (wr, wi); then e V = (wi, wr), conj(V^3) = (wi, -wr) and
  // -e conj(V^3) = (-wr, wi).
  const double vr = wr - ss1 * ui, vi = wi + ss1 * ur;
  bfly_s(a, a, 2 * (mid - 1), l, ur, ui, gr, gi, u3r, u3i, hr, hi);
  bfly_s(a, a, 2 * mid, l, vr, vi, vi, vr, vi, -vr, -vr, vi);
  bfly_s(a, a, 2 * (mid + 1), l, gi, gr, ui, ur, hi, hr, u3i, u3r);
}

void cftfx41(int n, double *a) {
  if (n == 128) {
    cft16p(a);
    cft16s(a + 32);
    cft16p(a + 64);
    cft16p(a + 96);
  } else {
    cft8p(a);
    cft8s(a + 16);
    cft8p(a + 32);
    cft8p(a + 48);
  }
}

void cftfx42(int n, double *a) {
  if (n == 128) {
    cft16p(a);
    cft16s(a + 32);
    cft16p(a + 64);
    cft16s(a + 96);
  } else {
    cft8p(a);
    cft8s(a + 16);
    cft8p(a + 32);
    cft8s(a + 48);
  }
}

// The 16- and 8-point kernels: one radix-4 stage from the block into registers, then the
// quarter transforms back into the block, each value read and written once. W = exp(i pi/8)
// for 16 plain points, V = exp(i pi/16) for 16 shifted points; mirrored points take the
// swapped twiddles as in the stages.

void cft16p(double *a) {
  double y[32];
  bfly_p0<false>(a, y, 0, 8);
  bfly_p<false>(a, y, 2, 8, kC8, kS8, kS8, -kC8);
  bfly_pe<false>(a, y, 4, 8, kC4);
  bfly_p<false>(a, y, 6, 8, kS8, kC8, -kC8, kS8);
  bfly_p0<false>(y, a, 0, 2);
  bfly_s0(y, a, 8, 2);
  bfly_p0<false>(y, a, 16, 2);
  bfly_p0<false>(y, a, 24, 2);
}

void cft16s(double *a) {
  double y[32];
  bfly_s0(a, y, 0, 8);
  bfly_s(a, y, 2, 8, kC16, kS16, kS316, kC316, kC316, -kS316, -kC16, -kS16);
  bfly_s(a, y, 4, 8, kC8, kS8, kS8, kC8, kS8, -kC8, -kC8, kS8);
  bfly_s(a, y, 6, 8, kC316, kS316, kS16, kC16, -kS16, -kC16, -kS316, kC316);
  bfly_p0<false>(y, a, 0, 2);
  bfly_s0(y, a, 8, 2);
  bfly_p0<false>(y, a, 16, 2);
  bfly_s0(y, a, 24, 2);
}

void cft8p(double *a) {
  double y[16];
  bfly_p0<false>(a, y, 0, 4);
  bfly_pe<false>(a, y, 2, 4, kC4);
  dft2p(y, a, 0);
  dft2s(y, a, 4);
  dft2p(y, a, 8);
  dft2p(y, a, 12);
}

void cft8s(double *a) {
  double y[16];
  bfly_s0(a, y, 0, 4);
  bfly_s(a, y, 2, 4, kC8, kS8, kS8, kC8, kS8, -kC8, -kC8, kS8);
  dft2p(y, a, 0);
  dft2s(y, a, 4);
  dft2p(y, a, 8);
  dft2s(y, a, 12);
}

}  // namespace tablefree
}  // namespace fft
