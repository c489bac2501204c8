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

TableArgs tables_for(int n, int kw, int kc, int *iwork, double *w) {
  // In 64 bits: a table built for a transform of 2^30 doubles may hold 2^28 (twiddle) or 2^30
  // (cosine) entries.
  if (n > int64_t(kw) * iwork[0]) wtabinit(n / kw, iwork, w);
  if (n > int64_t(kc) * iwork[1]) ctabinit(n / kc, iwork, w + iwork[0]);
  return table_args(iwork, w);
}

void rft_forward_body(int n, double *a, const TableArgs &g) {
  const Kernels<TableArgs> &k = kernels<TableArgs>();
  if (n >= 4) k.cftfwd(n, a, g);
  if (n > 4) k.rftpost(n, a, g);
}

void rft_backward_body(int n, double *a, const TableArgs &g) {
  const Kernels<TableArgs> &k = kernels<TableArgs>();
  if (n > 4) k.rftpre(n, a, g);
  if (n >= 4) k.cftbwd(n, a, g);
}

void rfttrans(int n, int sgn, double *a, int *iwork, double *w) {
  const TableArgs g = tables_for(n, 4, 4, iwork, w);
  if (sgn >= 0) {
    rft_forward_body(n, a, g);
    pack_ends(a);
  } else {
    unpack_ends(a);
    rft_backward_body(n, a, g);
  }
}

}  // namespace fft
