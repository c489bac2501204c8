#include "fft/fft_shared.h"

#include <utility>

namespace fft {
namespace {

void swap_points(double *a, int p, int q) {
  std::swap(a[2 * p], a[2 * q]);
  std::swap(a[2 * p + 1], a[2 * q + 1]);
}

// Position q receives the point found at position from[q].
template <int N>
void gather_points(double *a, const int (&from)[N]) {
  double t[2 * N];
  for (int q = 0; q < 2 * N; q++) t[q] = a[q];
  for (int q = 0; q < N; q++) {
    a[2 * q] = t[2 * from[q]];
    a[2 * q + 1] = t[2 * from[q] + 1];
  }
}

}  // namespace

void bitrev_points(int n, double *a) {
  const int points = n / 2;
  for (int p = 0, q = 0; p < points; p++) {
    if (p < q) {
      std::swap(a[2 * p], a[2 * q]);
      std::swap(a[2 * p + 1], a[2 * q + 1]);
    }
    int bit = points >> 1;  // q = bitrev(p + 1): add one from the top bit down
    while (bit > 0 && (q & bit)) {
      q ^= bit;
      bit >>= 1;
    }
    q |= bit;
  }
}

void cftbrev16(double *a) {
  swap_points(a, 1, 8);
  swap_points(a, 2, 4);
  swap_points(a, 3, 12);
  swap_points(a, 5, 10);
  swap_points(a, 7, 14);
  swap_points(a, 11, 13);
}

void cftbrev16n(double *a) {
  static const int from[16] = {0, 15, 7, 11, 3, 13, 5, 9, 1, 14, 6, 10, 2, 12, 4, 8};
  gather_points(a, from);
}

void cftbrev8(double *a) {
  swap_points(a, 1, 4);
  swap_points(a, 3, 6);
}

void cftbrev8n(double *a) {
  static const int from[8] = {0, 7, 3, 5, 1, 6, 2, 4};
  gather_points(a, from);
}

void cft4f(double *a) {
  double x0r = a[0] + a[4], x0i = a[1] + a[5];  // x0 + x2
  double x1r = a[0] - a[4], x1i = a[1] - a[5];  // x0 - x2
  double x2r = a[2] + a[6], x2i = a[3] + a[7];  // x1 + x3
  double x3r = a[2] - a[6], x3i = a[3] - a[7];  // x1 - x3
  a[0] = x0r + x2r;
  a[1] = x0i + x2i;
  a[2] = x1r - x3i;  // (x0 - x2) + i (x1 - x3)
  a[3] = x1i + x3r;
  a[4] = x0r - x2r;
  a[5] = x0i - x2i;
  a[6] = x1r + x3i;  // (x0 - x2) - i (x1 - x3)
  a[7] = x1i - x3r;
}

void cft4b(double *a) {
  double x0r = a[0] + a[4], x0i = a[1] + a[5];
  double x1r = a[0] - a[4], x1i = a[1] - a[5];
  double x2r = a[2] + a[6], x2i = a[3] + a[7];
  double x3r = a[2] - a[6], x3i = a[3] - a[7];
  a[0] = x0r + x2r;
  a[1] = x0i + x2i;
  a[2] = x1r + x3i;  // (x0 - x2) - i (x1 - x3)
  a[3] = x1i - x3r;
  a[4] = x0r - x2r;
  a[5] = x0i - x2i;
  a[6] = x1r - x3i;  // (x0 - x2) + i (x1 - x3)
  a[7] = x1i + x3r;
}

void cft2(double *a) {
  double x0r = a[0] - a[2], x0i = a[1] - a[3];
  a[0] += a[2];
  a[1] += a[3];
  a[2] = x0r;
  a[3] = x0i;
}

}  // namespace fft
