// fft/tablefree_real.cpp: the real transforms of the swap program, the complex transform of
// half length with the split steps of fft/tablefree_kernels.cpp, which compute their weights as
// they run; and the real DFT the cosine and sine transforms (fft/tablefree_trig.cpp) are built
// on.
#include "fft/fft_pairs.h"
#include "fft/fft_tablefree.h"
#include "fft/fft_tablefree_internal.h"

namespace fft {
namespace tablefree {
namespace {

// real_forward of data in the lower half (a[n/2 + 1 .. n-1] count as zero).
void real_forward_lower(int n, double *a) {
  if (n >= 4) cftfwdz(n, a);
  if (n > 4) rftpost(n, a);
}

}  // namespace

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

// The n values are the n/2 points of a complex transform; the split step turns its result
// into the spectrum of the real data, and (a[0], a[1]) into the sums with weights 1 and (-1)^j.
void rfttrans(int n, int sgn, double *a) {
  if (sgn >= 0) {
    real_forward(n, a);
    pack_ends(a);
  } else {
    unpack_ends(a);
    real_backward(n, a);
  }
}

void rfttrans_lower(int n, double *a) {
  real_forward_lower(n, a);
  pack_ends(a);
}

void rftconv_lower(int n, double *a, SpectrumOp op, void *ctx) {
  if (n <= 4) {
    rfttrans_lower(n, a);
    op(ctx, a, 0, n);
    rfttrans(n, -1, a);
    return;
  }
  cftfwdz(n, a);
  rftconv(n, a, op, ctx);
  cftbwd(n, a);
}

}  // namespace tablefree
}  // namespace fft
