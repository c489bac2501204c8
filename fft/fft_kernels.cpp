// Butterfly kernels of the table-driven FFT: the radix-4 stages of plain and shifted blocks,
// the first stage of a whole transform, the leaf routines of 64 and 128 doubles and the
// straight-line kernels of 16 and 8 points.
//
// A twiddle group is held as wk1r, wk1i, wk3r, wk3i: W^p = wk1r + i wk1i and
// W^3p = wk3r - i wk3i (wk3i is the negated sine of the triple angle). With W = exp(2 pi i/M)
// and Q = M/4 the mirrored point Q - p needs W^(Q-p) = i conj(W^p) and W^(3(Q-p)) =
// -i conj(W^3p), which are the same four numbers in another order; every group read from a
// table therefore serves two points.
#include "fft/fft_internal.h"

namespace fft {
namespace {

// Point j (offset in doubles) of a plain radix-4 stage whose quarters are l doubles apart:
//   q0 = x0 + x1 + x2 + x3,   q1 = (x0 + x2) - (x1 + x3),
//   q2 = ((x0 - x2) + i (x1 - x3)) W^p,   q3 = ((x0 - x2) - i (x1 - x3)) W^3p.
// kConj reads the input conjugated.
template <bool kConj>
inline void bfly_plain(double *a, int j, int l, double wk1r, double wk1i, double wk3r,
                       double wk3i) {
  int j1 = j + l, j2 = j1 + l, j3 = j2 + l;
  double x0r = a[j], x0i = kConj ? -a[j + 1] : a[j + 1];
  double x1r = a[j1], x1i = kConj ? -a[j1 + 1] : a[j1 + 1];
  double x2r = a[j2], x2i = kConj ? -a[j2 + 1] : a[j2 + 1];
  double x3r = a[j3], x3i = kConj ? -a[j3 + 1] : a[j3 + 1];
  double s02r = x0r + x2r, s02i = x0i + x2i;
  double d02r = x0r - x2r, d02i = x0i - x2i;
  double s13r = x1r + x3r, s13i = x1i + x3i;
  double d13r = x1r - x3r, d13i = x1i - x3i;
  a[j] = s02r + s13r;
  a[j + 1] = s02i + s13i;
  a[j1] = s02r - s13r;
  a[j1 + 1] = s02i - s13i;
  double ur = d02r - d13i, ui = d02i + d13r;  // (x0 - x2) + i (x1 - x3)
  a[j2] = wk1r * ur - wk1i * ui;
  a[j2 + 1] = wk1r * ui + wk1i * ur;
  double vr = d02r + d13i, vi = d02i - d13r;  // (x0 - x2) - i (x1 - x3)
  a[j3] = wk3r * vr + wk3i * vi;
  a[j3 + 1] = wk3r * vi - wk3i * vr;
}

// The same at point 0, where every twiddle is 1; with l = 2 it is a plain 4-point transform
// with its results in bit-reversed order (A0, A2, A1, A3).
template <bool kConj>
inline void bfly_plain0(double *a, int j, int l) {
  int j1 = j + l, j2 = j1 + l, j3 = j2 + l;
  double x0r = a[j], x0i = kConj ? -a[j + 1] : a[j + 1];
  double x1r = a[j1], x1i = kConj ? -a[j1 + 1] : a[j1 + 1];
  double x2r = a[j2], x2i = kConj ? -a[j2 + 1] : a[j2 + 1];
  double x3r = a[j3], x3i = kConj ? -a[j3 + 1] : a[j3 + 1];
  double s02r = x0r + x2r, s02i = x0i + x2i;
  double d02r = x0r - x2r, d02i = x0i - x2i;
  double s13r = x1r + x3r, s13i = x1i + x3i;
  double d13r = x1r - x3r, d13i = x1i - x3i;
  a[j] = s02r + s13r;
  a[j + 1] = s02i + s13i;
  a[j1] = s02r - s13r;
  a[j1 + 1] = s02i - s13i;
  a[j2] = d02r - d13i;
  a[j2 + 1] = d02i + d13r;
  a[j3] = d02r + d13i;
  a[j3 + 1] = d02i - d13r;
}

// Point j of a shifted radix-4 stage (V = exp(i pi/M), e = exp(i pi/4)). With
// y0 = x0 + i x2, y1 = x1 + i x3, z0 = x0 - i x2, z1 = x1 - i x3:
//   q0 = y0 A + y1 B,  q1 = y0 A - y1 B,  q2 = z0 C + z1 D,  q3 = z0 C - z1 D,
// where A = V^p, B = e V^p, C = V^3p, D = i e V^3p, all given as (re, im).
// At p = 0 with l = 2 it is the shifted 4-point transform, results bit-reversed.
inline void bfly_shift(double *a, int j, int l, double ar, double ai, double br, double bi,
                       double cr, double ci, double dr, double di) {
  int j1 = j + l, j2 = j1 + l, j3 = j2 + l;
  double y0r = a[j] - a[j2 + 1], y0i = a[j + 1] + a[j2];
  double z0r = a[j] + a[j2 + 1], z0i = a[j + 1] - a[j2];
  double y1r = a[j1] - a[j3 + 1], y1i = a[j1 + 1] + a[j3];
  double z1r = a[j1] + a[j3 + 1], z1i = a[j1 + 1] - a[j3];
  double tar = ar * y0r - ai * y0i, tai = ar * y0i + ai * y0r;
  double tbr = br * y1r - bi * y1i, tbi = br * y1i + bi * y1r;
  double tcr = cr * z0r - ci * z0i, tci = cr * z0i + ci * z0r;
  double tdr = dr * z1r - di * z1i, tdi = dr * z1i + di * z1r;
  a[j] = tar + tbr;
  a[j + 1] = tai + tbi;
  a[j1] = tar - tbr;
  a[j1 + 1] = tai - tbi;
  a[j2] = tcr + tdr;
  a[j2 + 1] = tci + tdi;
  a[j3] = tcr - tdr;
  a[j3 + 1] = tci - tdi;
}

// Plain (y0 + y1, y0 - y1) and shifted (y0 + i y1, y0 - i y1) 2-point transforms at a[j].
inline void leaf2_plain(double *a, int j) {
  double x0r = a[j], x0i = a[j + 1], x1r = a[j + 2], x1i = a[j + 3];
  a[j] = x0r + x1r;
  a[j + 1] = x0i + x1i;
  a[j + 2] = x0r - x1r;
  a[j + 3] = x0i - x1i;
}

inline void leaf2_shift(double *a, int j) {
  double x0r = a[j], x0i = a[j + 1], x1r = a[j + 2], x1i = a[j + 3];
  a[j] = x0r - x1i;
  a[j + 1] = x0i + x1r;
  a[j + 2] = x0r + x1i;
  a[j + 3] = x0i - x1r;
}

// First stage of a whole array with the half-resolution table (n/8 entries). The table holds
// the even powers W^2q at w[4q..4q+3]; an odd power is the normalised midpoint of its
// neighbours, W^p = w[2] (W^(p-1) + W^(p+1)) with w[2] = 0.5/cos(2 pi/M), and likewise
// W^3p with w[3] = 0.5/cos(6 pi/M); this is exact since cos(t-d) + cos(t+d) = 2 cos d cos t.
template <bool kConj>
void fst_stage(int n, double *a, double *w) {
  int l = n >> 2;
  int q = n >> 3;
  int qh = q >> 1;
  double wn4r = w[1], csc1 = w[2], csc3 = w[3];
  bfly_plain0<kConj>(a, 0, l);
  // The lower neighbours of the next odd point; W^0 = 1 for p = 1.
  double wd1r = 1, wd1i = 0, wd3r = 1, wd3i = 0;
  for (int p = 2; p <= qh - 2; p += 2) {
    double we1r = w[2 * p], we1i = w[2 * p + 1];
    double we3r = w[2 * p + 2], we3i = -w[2 * p + 3];
    double wk1r = csc1 * (wd1r + we1r), wk1i = csc1 * (wd1i + we1i);
    double wk3r = csc3 * (wd3r + we3r), wk3i = csc3 * (wd3i + we3i);
    bfly_plain<kConj>(a, 2 * (p - 1), l, wk1r, wk1i, wk3r, wk3i);
    bfly_plain<kConj>(a, 2 * (q - p + 1), l, wk1i, wk1r, wk3i, wk3r);
    bfly_plain<kConj>(a, 2 * p, l, we1r, we1i, we3r, we3i);
    bfly_plain<kConj>(a, 2 * (q - p), l, we1i, we1r, we3i, we3r);
    wd1r = we1r;
    wd1i = we1i;
    wd3r = we3r;
    wd3i = we3i;
  }
  // Point Q/2 - 1: its upper neighbours are W^(Q/2) = (1 + i) wn4r and W^(3Q/2) = (-1 + i) wn4r.
  double wk1r = csc1 * (wd1r + wn4r), wk1i = csc1 * (wd1i + wn4r);
  double wk3r = csc3 * (wd3r - wn4r), wk3i = csc3 * (wd3i - wn4r);
  bfly_plain<kConj>(a, 2 * (qh - 1), l, wk1r, wk1i, wk3r, wk3i);
  bfly_plain<kConj>(a, 2 * (qh + 1), l, wk1i, wk1r, wk3i, wk3r);
  bfly_plain<kConj>(a, q, l, wn4r, wn4r, -wn4r, -wn4r);
}

// A straight-line kernel works on a local copy, so that the block is read once and written once.
template <int N>
struct Local {
  double x[N];
  explicit Local(const double *a) {
    for (int i = 0; i < N; i++) x[i] = a[i];
  }
  void store(double *a) const {
    for (int i = 0; i < N; i++) a[i] = x[i];
  }
};

}  // namespace

void cftfst(int n, double *a, double *w) { fst_stage<false>(n, a, w); }

void cftfstc(int n, double *a, double *w) { fst_stage<true>(n, a, w); }

void cftmdl1(int n, double *a, double *w) {
  int l = n >> 2;
  int q = n >> 3;
  bfly_plain0<false>(a, 0, l);
  for (int p = 1; p < (q >> 1); p++) {
    double wk1r = w[4 * p], wk1i = w[4 * p + 1];
    double wk3r = w[4 * p + 2], wk3i = -w[4 * p + 3];
    bfly_plain<false>(a, 2 * p, l, wk1r, wk1i, wk3r, wk3i);
    bfly_plain<false>(a, 2 * (q - p), l, wk1i, wk1r, wk3i, wk3r);
  }
  double wn4r = w[1];  // W^(Q/2) = e
  bfly_plain<false>(a, q, l, wn4r, wn4r, -wn4r, -wn4r);
}

// With V = exp(i pi/M): e V^p = i conj(V^(Q-p)) and i e V^3p = -i conj(V^(3(Q-p))), so the
// groups p and Q - p supply all eight multipliers of the two points.
void cftmdl2(int n, double *a, double *w) {
  int l = n >> 2;
  int q = n >> 3;
  double wn4r = w[1];
  bfly_shift(a, 0, l, 1, 0, wn4r, wn4r, 1, 0, -wn4r, wn4r);
  for (int p = 1; p < (q >> 1); p++) {
    int r = q - p;
    double wk1r = w[4 * p], wk1i = w[4 * p + 1];
    double wk3r = w[4 * p + 2], wk3i = -w[4 * p + 3];
    double wd1r = w[4 * r], wd1i = w[4 * r + 1];
    double wd3r = w[4 * r + 2], wd3i = -w[4 * r + 3];
    bfly_shift(a, 2 * p, l, wk1r, wk1i, wd1i, wd1r, wk3r, -wk3i, wd3i, -wd3r);
    bfly_shift(a, 2 * r, l, wd1r, wd1i, wk1i, wk1r, wd3r, -wd3i, wk3i, -wk3r);
  }
  // Point Q/2: V^(Q/2) = exp(i pi/8) is its own mirror.
  double wk1r = w[2 * q], wk1i = w[2 * q + 1];
  double wk3r = w[2 * q + 2], wk3i = -w[2 * q + 3];
  bfly_shift(a, q, l, wk1r, wk1i, wk1i, wk1r, wk3r, -wk3i, wk3i, -wk3r);
}

void cftfx41(int n, double *a, int nw, double *w) {
  if (n == 128) {
    cft16p(a, &w[nw - 8]);
    cft16s(a + 32, &w[nw - 32]);
    cft16p(a + 64, &w[nw - 8]);
    cft16p(a + 96, &w[nw - 8]);
  } else {
    cft8p(a, &w[nw - 16]);
    cft8s(a + 16, &w[nw - 16]);
    cft8p(a + 32, &w[nw - 16]);
    cft8p(a + 48, &w[nw - 16]);
  }
}

void cftfx42(int n, double *a, int nw, double *w) {
  if (n == 128) {
    cft16p(a, &w[nw - 8]);
    cft16s(a + 32, &w[nw - 32]);
    cft16p(a + 64, &w[nw - 8]);
    cft16s(a + 96, &w[nw - 32]);
  } else {
    cft8p(a, &w[nw - 16]);
    cft8s(a + 16, &w[nw - 16]);
    cft8p(a + 32, &w[nw - 16]);
    cft8s(a + 48, &w[nw - 16]);
  }
}

// One plain radix-4 stage over the 16 points with W = exp(i pi/8), then 4-point transforms of
// the quarters (plain, shifted, plain, plain). cos and sin of pi/8 follow from w[1] = cos(pi/4)
// and w[2] = 0.5/cos(pi/8): sin(pi/8) = sin(pi/4)/(2 cos(pi/8)), cos(pi/8) = (1 + cos(pi/4))/(2 cos(pi/8)).
void cft16p(double *a, double *w) {
  double wn4r = w[1];
  double s8 = wn4r * w[2];
  double c8 = w[2] + s8;
  Local<32> b(a);
  double *x = b.x;
  bfly_plain0<false>(x, 0, 8);
  bfly_plain<false>(x, 2, 8, c8, s8, s8, -c8);             // W, W^3
  bfly_plain<false>(x, 4, 8, wn4r, wn4r, -wn4r, -wn4r);    // W^2, W^6
  bfly_plain<false>(x, 6, 8, s8, c8, -c8, s8);             // W^3, W^9
  bfly_plain0<false>(x, 0, 2);
  bfly_shift(x, 8, 2, 1, 0, wn4r, wn4r, 1, 0, -wn4r, wn4r);
  bfly_plain0<false>(x, 16, 2);
  bfly_plain0<false>(x, 24, 2);
  b.store(a);
}

// One shifted radix-4 stage with V = exp(i pi/16), then 4-point transforms of the quarters
// (plain, shifted, plain, shifted). w[4..9] = cos, sin of pi/16, 3pi/16 and pi/8.
void cft16s(double *a, double *w) {
  double wn4r = w[1];
  double c16 = w[4], s16 = w[5], c316 = w[6], s316 = w[7], c8 = w[8], s8 = w[9];
  Local<32> b(a);
  double *x = b.x;
  bfly_shift(x, 0, 8, 1, 0, wn4r, wn4r, 1, 0, -wn4r, wn4r);
  bfly_shift(x, 2, 8, c16, s16, s316, c316, c316, s316, -c16, s16);    // V, V^5, V^3, V^15
  bfly_shift(x, 4, 8, c8, s8, s8, c8, s8, c8, -c8, -s8);               // V^2, V^6, V^6, V^18
  bfly_shift(x, 6, 8, c316, s316, s16, c16, -s16, c16, -s316, -c316);  // V^3, V^7, V^9, V^21
  bfly_plain0<false>(x, 0, 2);
  bfly_shift(x, 8, 2, 1, 0, wn4r, wn4r, 1, 0, -wn4r, wn4r);
  bfly_plain0<false>(x, 16, 2);
  bfly_shift(x, 24, 2, 1, 0, wn4r, wn4r, 1, 0, -wn4r, wn4r);
  b.store(a);
}

void cft8p(double *a, double *w) {
  double wn4r = w[1];
  Local<16> b(a);
  double *x = b.x;
  bfly_plain0<false>(x, 0, 4);
  bfly_plain<false>(x, 2, 4, wn4r, wn4r, -wn4r, -wn4r);  // W = e, W^3 = i e
  leaf2_plain(x, 0);
  leaf2_shift(x, 4);
  leaf2_plain(x, 8);
  leaf2_plain(x, 12);
  b.store(a);
}

void cft8s(double *a, double *w) {
  double wn4r = w[1], c8 = w[4], s8 = w[5];
  Local<16> b(a);
  double *x = b.x;
  bfly_shift(x, 0, 4, 1, 0, wn4r, wn4r, 1, 0, -wn4r, wn4r);
  bfly_shift(x, 2, 4, c8, s8, s8, c8, s8, c8, -c8, -s8);  // V, V^3, V^3, V^9 (e = V^2)
  leaf2_plain(x, 0);
  leaf2_shift(x, 4);
  leaf2_plain(x, 8);
  leaf2_shift(x, 12);
  b.store(a);
}

}  // namespace fft
