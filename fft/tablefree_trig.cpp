// fft/tablefree_trig.cpp: the cosine and sine transforms of the table-free package, of types
// II/III and I, built on its real DFT (fft/tablefree_real.cpp), with rotations that compute
// their weights as they run.
#include <algorithm>
#include <cmath>
#include <utility>

#include "fft/fft_shared_trig.h"
#include "tuning/tuning.h"
#include "fft/fft_tablefree.h"
#include "fft/fft_tablefree_internal.h"

namespace fft {
namespace tablefree {
namespace {

constexpr double kPi2 = 1.5707963267948966;  // pi/2
constexpr double kC4 = 0.7071067811865476;   // cos(pi/4)
// 0.5 (cos(pi/8) -+ sin(pi/8)): the rotation weights of a 4-value cosine or sine transform.
constexpr double kRot4r = 0.2705980500730985;
constexpr double kRot4i = 0.6532814824381883;

// Indices between two exact evaluations of the rotation weights.
using tuning::kRotRun;

// The weights u(j) = wkr(j) + i wki(j) = 0.5 (1 + i) exp(i j t), t = pi/(2n), satisfy
// u(j+1) = u(j-1) + 2i sin(t) u(j). They run upward in pairs (j odd, j + 1); (r0, i0) is the
// even and (r1, i1) the odd value. Every kRotRun indices the pair at b, b + 1 is evaluated
// afresh from cos(t b) and sin(t b).
template <bool kCos>
void rot(int n, double *a) {
  const int m = n / 2;
  const double theta = kPi2 / n;
  const double c = std::cos(theta), s = std::sin(theta), ss = 2 * s;
  double r0 = 0.5, i0 = 0.5;
  double r1 = 0.5 * (c - s), i1 = 0.5 * (c + s);
  int j = 1;
  for (int b = 0;;) {
    const int end = std::min(b + kRotRun, m - 2);
    for (; j < end; j += 2) {
      rot_pair<kCos>(n, a, j, r1, i1);
      r0 -= ss * i1;
      i0 += ss * r1;
      rot_pair<kCos>(n, a, j + 1, r0, i0);
      r1 -= ss * i0;
      i1 += ss * r0;
    }
    if (end == m - 2) break;
    b = end;
    const double cb = std::cos(theta * b), sb = std::sin(theta * b);
    r0 = 0.5 * (cb - sb);
    i0 = 0.5 * (cb + sb);
    r1 = c * r0 - s * i0;
    i1 = c * i0 + s * r0;
  }
  rot_pair<kCos>(n, a, m - 1, r1, i1);
  i0 += ss * r1;  // wki(m) = cos(pi/4)
  a[m] *= i0;
}

}  // namespace

void dctrot(int n, double *a) { rot<true>(n, a); }

void dstrot(int n, double *a) { rot<false>(n, a); }

void dctrot4(int n, double *a) {
  const int m = n / 2;
  if (m == 2) {
    double xr = kRot4i * a[1] - kRot4r * a[3];
    a[1] = kRot4r * a[1] + kRot4i * a[3];
    a[3] = xr;
  }
  a[m] *= kC4;
}

void dstrot4(int n, double *a) {
  const int m = n / 2;
  if (m == 2) {
    double xr = kRot4i * a[3] - kRot4r * a[1];
    a[3] = kRot4r * a[3] + kRot4i * a[1];
    a[1] = xr;
  }
  a[m] *= kC4;
}

void rbrev(int n, double *a) {
  int r = 0;
  for (int i = 0; i < n - 1; i++) {
    if (i < r) std::swap(a[i], a[r]);
    r = revstep(r, n);
  }
}

// Type II (sgn < 0): the differences of neighbours form the real data whose backward real
// transform, rotated, gives the cosine sums. Type III reverses the steps.
void dcttrans(int n, int sgn, double *a) {
  auto rotate = n > 4 ? dctrot : dctrot4;
  if (sgn < 0) {
    trig2_neighbours<true>(n, a);
    real_backward(n, a);
    rotate(n, a);
  } else {
    rotate(n, a);
    real_forward(n, a);
    trig3_neighbours<true>(n, a);
  }
}

void dsttrans(int n, int sgn, double *a) {
  auto rotate = n > 4 ? dstrot : dstrot4;
  if (sgn < 0) {
    trig2_neighbours<false>(n, a);
    real_backward(n, a);
    rotate(n, a);
  } else {
    rotate(n, a);
    real_forward(n, a);
    trig3_neighbours<false>(n, a);
  }
}

// Type I in place: the sums a[j] + a[n-j] of the mirrored values form a type I transform of
// half the length, the differences a type III cosine transform of half the length. The
// differences are transformed in a[0..m-1] while the sums wait in a[m..2m]; each level leaves
// its results, bit-reversed, interleaved with the next level's input, and one final bit
// reversal of a[0..n-1] puts every result in place.
void dct1trans(int n, double *a) {
  int m = n / 2;
  for (int j = 0; j < m; j++) {
    int k = n - j;
    double xr = a[j] - a[k];
    a[k] = a[j] + a[k];
    a[j] = xr;
  }
  double an = a[n];
  while (m > 1) {
    dcttrans(m, 1, a);
    rbrev(m, a);
    const int h = m / 2;
    double xi = a[m];
    a[m] = a[0];
    a[0] = an - xi;
    an += xi;
    for (int j = 1; j < h; j++) {
      int k = m - j;
      double xr = a[m + k];
      xi = a[m + j];
      a[m + j] = a[j];
      a[m + k] = a[k];
      a[j] = xr - xi;
      a[k] = xr + xi;
    }
    std::swap(a[h], a[m + h]);
    m = h;
  }
  double xi = a[1];
  a[1] = a[0];
  a[0] = an + xi;
  a[n] = an - xi;
  rbrev(n, a);
}

// The sine counterpart of dct1trans: the sums a[j] + a[n-j] feed a type III sine transform of
// half the length, the differences a type I sine transform of half the length.
void dst1trans(int n, double *a) {
  int m = n / 2;
  for (int j = 1; j < m; j++) {
    int k = n - j;
    double xr = a[j] + a[k];
    a[k] = a[j] - a[k];
    a[j] = xr;
  }
  a[0] = a[m];
  while (m > 1) {
    dsttrans(m, 1, a);
    rbrev(m, a);
    const int h = m / 2;
    for (int j = 1; j < h; j++) {
      int k = m - j;
      double xr = a[m + k], xi = a[m + j];
      a[m + j] = a[j];
      a[m + k] = a[k];
      a[j] = xr + xi;
      a[k] = xr - xi;
    }
    a[m] = a[0];
    a[0] = a[m + h];
    a[m + h] = a[h];
    m = h;
  }
  a[1] = a[0];
  a[0] = 0;
  rbrev(n, a);
}

}  // namespace tablefree
}  // namespace fft
