// Real DFT, built on the complex transform of half length, and the steps the cosine and sine
// transforms (fft/fft_trig.cpp) share with it.
//
// The real DFT of n values is the complex DFT of the n/2 points x[2j] + i x[2j+1], followed
// (forward) or preceded (backward) by a split step that pairs the points j and n/2 - j with the
// weights wkr = 0.5 - 0.5 sin(pi j/n), wki = 0.5 cos(pi j/n) read from the cosine table.
#include "fft/fft.h"
#include "fft/fft_internal.h"
#include "fft/fft_pairs.h"

namespace fft {

Tables tables_for(int n, int kw, int kc, int *iwork, double *w) {
  int nw = iwork[0];
  if (n > kw * nw) {
    nw = n / kw;
    wtabinit(nw, iwork, w);
  }
  int ncos = iwork[1];
  if (n > kc * ncos) {
    ncos = n / kc;
    ctabinit(ncos, iwork, w + nw);
  }
  return {nw, ncos, w + nw};
}

void rft_forward_body(int n, double *a, int *ioff, int nw, double *w, int ncos, double *c) {
  if (n > 4) {
    cftfwd(n, a, ioff, nw, w);
    rftpost(n, a, ncos, c);
  } else if (n == 4) {
    cftfwd(n, a, ioff, nw, w);
  }
}

void rft_backward_body(int n, double *a, int *ioff, int nw, double *w, int ncos, double *c) {
  if (n > 4) {
    rftpre(n, a, ncos, c);
    cftbwd(n, a, ioff, nw, w);
  } else if (n == 4) {
    cftbwd(n, a, ioff, nw, w);
  }
}

void rfttrans(int n, int sgn, double *a, int *iwork, double *w) {
  Tables t = tables_for(n, 4, 4, iwork, w);
  if (sgn >= 0) {
    rft_forward_body(n, a, iwork + 2, t.nw, w, t.ncos, t.c);
    pack_ends(a);
  } else {
    unpack_ends(a);
    rft_backward_body(n, a, iwork + 2, t.nw, w, t.ncos, t.c);
  }
}

}  // namespace fft
