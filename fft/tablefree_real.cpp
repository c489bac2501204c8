// fft/tablefree_real.cpp: the real transform and the cosine and sine transforms of the swap
// program, with their split steps and rotations computing the weights as they run.
#include <algorithm>
#include <cmath>
#include <utility>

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

// Doubles between two exact evaluations of the split-step weights, and indices between two
// exact evaluations of the rotation weights.
constexpr int kSplitRun = 256;
constexpr int kRotRun = 128;

// One pair of a split step: j and k = n - j with the weights wkr = 0.5 - 0.5 sin(pi j/n) and
// wki = 0.5 cos(pi j/n).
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

// The weights are produced downward from j = m - 2, m = n/2, by the exact step
//   wkr(j-2) = wkr(j+2) + 2 sin(2t) wki(j),  wki(j-2) = wki(j+2) + 2 sin(2t) (0.5 - wkr(j)),
// t = pi/n, starting from the values at m (0, 0) and m - 2 (sin^2 t, cos t sin t), and are
// evaluated afresh at the bottom b of every kSplitRun doubles: the values at b and b - 2 then
// come from sin(t b) and cos(t b). Each pass takes two pairs; (r0, i0) are the weights two
// doubles above (r1, i1).
template <bool kPost>
void split(int n, double *a) {
  const int m = n / 2;
  const double theta = kPi2 / m;
  const double c = std::cos(theta), s = std::sin(theta);
  const double cos2 = 1 - 2 * s * s, sin2 = 2 * c * s, d = 2 * sin2;
  double r0 = 0, i0 = 0, r1 = s * s, i1 = c * s;
  int j = m - 2;
  for (int b0 = m;;) {
    const int b1 = std::max(b0 - kSplitRun, 4);
    for (; j >= b1 + 2; j -= 4) {
      split_pair<kPost>(n, a, j, r1, i1);
      r0 += d * i1;
      i0 += d * (0.5 - r1);
      split_pair<kPost>(n, a, j - 2, r0, i0);
      r1 += d * i0;
      i1 += d * (0.5 - r0);
    }
    if (b1 == 4) break;
    const double h = 0.5 * std::sin(theta * b1), g = std::cos(theta * b1);
    r0 = 0.5 - h;
    i0 = 0.5 * g;
    r1 = 0.5 - (cos2 * h - 0.5 * g * sin2);
    i1 = 0.5 * g * cos2 + sin2 * h;
    b0 = b1;
  }
  split_pair<kPost>(n, a, 2, r1, i1);
}

// One pair of a rotation: j and k = n - j.
template <bool kCos>
inline void rot_pair(int n, double *a, int j, double wkr, double wki) {
  const int k = n - j;
  if (kCos) {
    double xr = wki * a[j] - wkr * a[k];
    a[j] = wkr * a[j] + wki * a[k];
    a[k] = xr;
  } else {
    double xr = wki * a[k] - wkr * a[j];
    a[k] = wkr * a[k] + wki * a[j];
    a[j] = xr;
  }
}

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

// The complex stages of the cosine and sine transforms: positive exponent after the rotation,
// negative exponent before it.
void real_forward(int n, double *a) {
  if (n > 4) {
    cftfwd(n, a);
    rftpost(n, a);
  } else if (n == 4) {
    cftfwd(n, a);
  }
}

void real_backward(int n, double *a) {
  if (n > 4) {
    rftpre(n, a);
    cftbwd(n, a);
  } else if (n == 4) {
    cftbwd(n, a);
  }
}

}  // namespace

void rftpost(int n, double *a) { split<true>(n, a); }

void rftpre(int n, double *a) { split<false>(n, a); }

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

// The n values are the n/2 points of a complex transform; the split step turns its result
// into the spectrum of the real data, and (a[0], a[1]) into the sums with weights 1 and (-1)^j.
void rfttrans(int n, int sgn, double *a) {
  if (sgn >= 0) {
    real_forward(n, a);
    double xi = a[0] - a[1];
    a[0] += a[1];
    a[1] = xi;
  } else {
    a[1] = 0.5 * (a[0] - a[1]);
    a[0] -= a[1];
    real_backward(n, a);
  }
}

// Type II (sgn < 0): the differences of neighbours form the real data whose backward real
// transform, rotated, gives the cosine sums. Type III reverses the steps.
void dcttrans(int n, int sgn, double *a) {
  auto rotate = n > 4 ? dctrot : dctrot4;
  if (sgn < 0) {
    double xr = a[n - 1];
    for (int j = n - 2; j >= 2; j -= 2) {
      a[j + 1] = a[j] - a[j - 1];
      a[j] += a[j - 1];
    }
    a[1] = a[0] - xr;
    a[0] += xr;
    real_backward(n, a);
    rotate(n, a);
  } else {
    rotate(n, a);
    real_forward(n, a);
    double xr = a[0] - a[1];
    a[0] += a[1];
    for (int j = 2; j < n; j += 2) {
      a[j - 1] = a[j] - a[j + 1];
      a[j] += a[j + 1];
    }
    a[n - 1] = xr;
  }
}

void dsttrans(int n, int sgn, double *a) {
  auto rotate = n > 4 ? dstrot : dstrot4;
  if (sgn < 0) {
    double xr = a[n - 1];
    for (int j = n - 2; j >= 2; j -= 2) {
      a[j + 1] = -a[j] - a[j - 1];
      a[j] -= a[j - 1];
    }
    a[1] = a[0] + xr;
    a[0] -= xr;
    real_backward(n, a);
    rotate(n, a);
  } else {
    rotate(n, a);
    real_forward(n, a);
    double xr = a[0] - a[1];
    a[0] += a[1];
    for (int j = 2; j < n; j += 2) {
      a[j - 1] = -a[j] - a[j + 1];
      a[j] -= a[j + 1];
    }
    a[n - 1] = -xr;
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
