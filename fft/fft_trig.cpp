// The cosine and sine transforms of the table package, of types II/III and I, built on its
// real DFT (fft/fft_real.cpp).
//
// The type II/III transforms add a rotation of the pairs (j, n - j) and a reordering of sums and
// differences of neighbours to the real DFT; the type I transforms are reduced to type III ones
// of halving length.
#include "fft/fft.h"
#include "fft/fft_internal.h"
#include "fft/fft_shared_trig.h"

namespace fft {
namespace {

// Type III cosine transform of n values (the forward dcttrans) on prepared tables;
// ncos >= n, nw >= n/4. n = 1 is the identity.
void dct3(int n, double *a, const TableArgs &g) {
  if (n < 2) return;
  dctrot(n, a, g.ncos, g.c);
  rft_forward_body(n, a, g);
  trig3_neighbours<true>(n, a);
}

// Type III sine transform of n values (the forward dsttrans), X[n] in a[0]; as dct3.
void dst3(int n, double *a, const TableArgs &g) {
  if (n < 2) return;
  dstrot(n, a, g.ncos, g.c);
  rft_forward_body(n, a, g);
  trig3_neighbours<false>(n, a);
}

// wkr = 0.5 (cos t - sin t), wki = 0.5 (cos t + sin t) with t = pi j / (2n), read from the
// cosine table as c[kk] -+ c[ncos - kk].
template <bool kCos>
void rot(int n, double *a, int ncos, const double *c) {
  int m = n >> 1;
  int ks = ncos / n;
  int kk = 0;
  for (int j = 1; j < m; j++) {
    kk += ks;
    rot_pair<kCos>(n, a, j, c[kk] - c[ncos - kk], c[kk] + c[ncos - kk]);
  }
  a[m] *= c[0];
}

}  // namespace

void dctrot(int n, double *a, int ncos, const double *c) { rot<true>(n, a, ncos, c); }

void dstrot(int n, double *a, int ncos, const double *c) { rot<false>(n, a, ncos, c); }

void dcttrans(int n, int sgn, double *a, int *iwork, double *w) {
  const TableArgs g = tables_for(n, 4, 1, iwork, w);
  if (sgn < 0) {
    trig2_neighbours<true>(n, a);
    rft_backward_body(n, a, g);
    dctrot(n, a, g.ncos, g.c);
  } else {
    dct3(n, a, g);
  }
}

void dsttrans(int n, int sgn, double *a, int *iwork, double *w) {
  const TableArgs g = tables_for(n, 4, 1, iwork, w);
  if (sgn < 0) {
    trig2_neighbours<false>(n, a);
    rft_backward_body(n, a, g);
    dstrot(n, a, g.ncos, g.c);
  } else {
    dst3(n, a, g);
  }
}

// With m = n/2, the odd outputs are a type III transform of length m:
//   C[2l+1] = sum_{j<m} (x[j] - x[n-j]) cos(pi (2l+1) j / (2m))       (x[m] drops out),
// and the even outputs a type I transform of length m of the mirrored sums:
//   C[2l] = sum_{j<=m} s[j] cos(pi j l / m),  s[j] = x[j] + x[n-j] (j < m), s[m] = x[m].
// The sums are halved again in t, level after level; the results of the level with stride s
// (s = 1, 2, 4, ...) go to a[s (2l+1)], and the last level (two values) gives C[0] and C[n].
void dct1trans(int n, double *a, double *t, int *iwork, double *w) {
  const TableArgs g = tables_for(n, 8, 2, iwork, w);
  int m = n >> 1;
  for (int j = 0; j < m; j++) {
    int k = n - j;
    t[j] = a[j] + a[k];
    a[j] -= a[k];
  }
  t[m] = a[m];
  dct3(m, a, g);
  for (int l = m - 1; l >= 0; l--) a[2 * l + 1] = a[l];  // upward moves: no source is overwritten
  int s = 2;
  for (int len = m; len > 1; len >>= 1, s <<= 1) {
    int h = len >> 1;
    for (int j = 0; j < h; j++) {
      int k = len - j;
      double x = t[j];
      t[j] = x - t[k];
      t[k] += x;
    }
    dct3(h, t, g);
    for (int l = 0; l < h; l++) a[s * (2 * l + 1)] = t[l];
    for (int j = 0; j < h; j++) t[j] = t[len - j];  // the sums, back in natural order; t[h] stays
  }
  a[0] = t[0] + t[1];
  a[n] = t[0] - t[1];
}

// With m = n/2, the odd outputs are a type III sine transform of length m:
//   S[2l+1] = sum_{j=1}^{m} X[j] sin(pi (2l+1) j / (2m)),  X[j] = x[j] + x[n-j] (j < m), X[m] = x[m],
// and the even outputs a type I sine transform of length m of d[j] = x[j] - x[n-j].
void dst1trans(int n, double *a, double *t, int *iwork, double *w) {
  const TableArgs g = tables_for(n, 8, 2, iwork, w);
  int m = n >> 1;
  for (int j = 1; j < m; j++) {
    int k = n - j;
    t[j] = a[j] - a[k];
    a[j] += a[k];
  }
  a[0] = a[m];  // X[m], in the place the type III transform reads it from
  dst3(m, a, g);
  for (int l = m - 1; l >= 0; l--) a[2 * l + 1] = a[l];
  int s = 2;
  for (int len = m; len > 1; len >>= 1, s <<= 1) {
    int h = len >> 1;
    for (int j = 1; j < h; j++) {
      int k = len - j;
      double x = t[j];
      t[j] = x + t[k];
      t[k] = x - t[k];
    }
    t[0] = t[h];
    dst3(h, t, g);
    for (int l = 0; l < h; l++) a[s * (2 * l + 1)] = t[l];
    for (int j = 1; j < h; j++) t[j] = t[len - j];
  }
  a[0] = 0;
}

}  // namespace fft
