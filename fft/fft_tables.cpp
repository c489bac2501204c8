// Twiddle and cosine tables. Only the largest twiddle sub-table and the cosine table evaluate
// sines and cosines, each entry directly from its angle; the smaller sub-tables copy every
// second group of their parent.
#include <cmath>

#include "fft/fft.h"

namespace fft {

void wtabinit(int nw, int *iwork, double *w) {
  iwork[0] = nw;
  iwork[1] = 1;  // the cosine table behind the twiddle table has moved
  if (nw <= 2) return;
  int nwh = nw >> 1;
  double delta = std::atan(1.0) / nwh;  // pi / (2 nw)
  double wn4r = std::cos(delta * nwh);
  w[0] = 1;
  w[1] = wn4r;
  if (nwh >= 4) {
    w[2] = 0.5 / std::cos(delta * 2);
    w[3] = 0.5 / std::cos(delta * 6);
  }
  double delta3 = 3 * delta;
  for (int j = 4; j < nwh; j += 4) {
    w[j] = std::cos(delta * j);
    w[j + 1] = std::sin(delta * j);
    w[j + 2] = std::cos(delta3 * j);
    w[j + 3] = std::sin(delta3 * j);
  }
  // Sub-table of half the size: group q of the child is group 2q of the parent, and its
  // scale factors are 0.5 / cos of the parent's first angle and of its triple.
  int nw0 = 0;
  while (nwh > 2) {
    int nw1 = nw0 + nwh;
    nwh >>= 1;
    w[nw1] = 1;
    w[nw1 + 1] = wn4r;
    if (nwh >= 4) {
      w[nw1 + 2] = 0.5 / w[nw0 + 4];
      w[nw1 + 3] = 0.5 / w[nw0 + 6];
    }
    for (int j = 4; j < nwh; j += 4) {
      w[nw1 + j] = w[nw0 + 2 * j];
      w[nw1 + j + 1] = w[nw0 + 2 * j + 1];
      w[nw1 + j + 2] = w[nw0 + 2 * j + 2];
      w[nw1 + j + 3] = w[nw0 + 2 * j + 3];
    }
    nw0 = nw1;
  }
}

void ctabinit(int ncos, int *iwork, double *c) {
  iwork[1] = ncos;
  if (ncos <= 1) return;
  int nch = ncos >> 1;
  double delta = std::atan(1.0) / nch;  // pi / (2 ncos)
  c[0] = std::cos(delta * nch);
  c[nch] = 0.5 * c[0];
  for (int j = 1; j < nch; j++) {
    c[j] = 0.5 * std::cos(delta * j);
    c[ncos - j] = 0.5 * std::sin(delta * j);
  }
}

}  // namespace fft
