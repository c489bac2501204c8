// fft/fft_shared_trig.h: the steps of the cosine and sine transforms around their real DFT,
// the same in both packages: the rotation of a pair and the sums and differences of neighbours.
// Scalar code on a[0..n-1], in place.
//
// Included by the cosine and sine files of the two packages (fft/fft_trig.cpp,
// fft/tablefree_trig.cpp), which are compiled for the base instruction set only; everything has
// internal linkage, as in fft/fft_pairs.h.
#pragma once

namespace fft {
namespace {

// One pair of the rotation of a cosine (kCos) or sine transform: j and k = n - j with the
// weights wkr, wki.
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

// Type II cosine (kCos) or sine transform of n values: the sums and differences of neighbours
// that form the data of the backward real DFT.
template <bool kCos>
inline void trig2_neighbours(int n, double *a) {
  const double xr = a[n - 1];
  for (int j = n - 2; j >= 2; j -= 2) {
    if (kCos) {
      a[j + 1] = a[j] - a[j - 1];
      a[j] += a[j - 1];
    } else {
      a[j + 1] = -a[j] - a[j - 1];
      a[j] -= a[j - 1];
    }
  }
  if (kCos) {
    a[1] = a[0] - xr;
    a[0] += xr;
  } else {
    a[1] = a[0] + xr;
    a[0] -= xr;
  }
}

// Type III: the forward real DFT's outputs, taken apart into the transform's outputs.
template <bool kCos>
inline void trig3_neighbours(int n, double *a) {
  const double xr = a[0] - a[1];
  a[0] += a[1];
  for (int j = 2; j < n; j += 2) {
    if (kCos) {
      a[j - 1] = a[j] - a[j + 1];
      a[j] += a[j + 1];
    } else {
      a[j - 1] = -a[j] - a[j + 1];
      a[j] -= a[j + 1];
    }
  }
  a[n - 1] = kCos ? xr : -xr;
}

}  // namespace
}  // namespace fft
