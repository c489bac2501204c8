// fft/tablefree_real.cpp: the real transforms of the swap program, the complex transform of
// half length with the split steps of fft/tablefree_kernels.cpp, which compute their weights as
// they run; and the real DFT the cosine and sine transforms (fft/tablefree_trig.cpp) are built
// on.
#include "fft/fft_pairs.h"
#include "fft/fft_rev_pairs.h"
#include "fft/fft_tablefree.h"
#include "fft/fft_tablefree_internal.h"

namespace fft {
namespace tablefree {
namespace {

// real_forward of data in the lower half (a[n/2 + 1 .. n-1] count as zero).
void real_forward_lower(int n, double *a) {
  const Kernels<FreeArgs> &k = kernels<FreeArgs>();
  if (n >= 4) k.cftfwdz(n, a, FreeArgs{});
  if (n > 4) k.rftpost(n, a, FreeArgs{});
}

// The split of a pair in place: forward (kPost) or backward.
template <bool kPost, class Access>
inline void split_at(typename Access::T wkr, typename Access::T wki, double *a, int j, int k) {
  Pair<typename Access::T> p = Access::load(a, j, k);
  if (kPost) {
    split_point_pair(wkr, wki, p.jr, p.ji, p.kr, p.ki);
  } else {
    unsplit_point_pair(wkr, wki, p.jr, p.ji, p.kr, p.ki);
  }
  Access::store(a, j, k, p);
}

// The split step of a spectrum in bit-reversed order (fft/fft_rev_pairs.h), forward or
// backward, its rows shared among the run's threads.
template <bool kPost>
void rev_split(int n, double *a) {
  const int points = n / 2;
  rev_pair_walk_shared(
      points, FreeAngles{points},
      [&](double wkr, double wki, int j, int k) { split_at<kPost, OnePair>(wkr, wki, a, j, k); },
      [&](V2 wkr, V2 wki, int j, int k) { split_at<kPost, TwoPairs>(wkr, wki, a, j, k); },
      [](int, int, int) {});
}

}  // namespace

void rfttrans_lower_rev(int n, double *a) {
  cfttrans_lower_rev(n, a);
  rev_split<true>(n, a);
  pack_ends(a);
}

void rfttrans_rev_back(int n, double *a) {
  unpack_ends(a);
  rev_split<false>(n, a);
  cfttrans_rev_back(n, a);
}

namespace {

// The visitor of one part of the one-pass product: the pairs of a row are split, op gets the
// row's two stretches with the part's context, and the pairs are split back with the weights
// kept from the first split.
struct ConvolvePart {
  ConvolvePart(double *a, SpectrumOp op, void *ctx) : a(a), op(op), ctx(ctx) {}
  double *a;
  SpectrumOp op;
  void *ctx;
  struct Kept {
    double r, i;
    int j, k;
  } one_[kRevRow];
  struct KeptTwo {
    V2 r, i;
    int j, k;
  } two_[kRevRow / 2];
  int ones = 0, twos = 0;

  void one(double wkr, double wki, int j, int k) {
    split_at<true, OnePair>(wkr, wki, a, j, k);
    one_[ones++] = {wkr, wki, j, k};
  }
  void two(V2 wkr, V2 wki, int j, int k) {
    split_at<true, TwoPairs>(wkr, wki, a, j, k);
    two_[twos++] = {wkr, wki, j, k};
  }
  void row(int j, int k, int len) {
    op(ctx, a, j, len);
    op(ctx, a, k, len);
    for (int q = 0; q < ones; q++) split_at<false, OnePair>(one_[q].r, one_[q].i, a, one_[q].j, one_[q].k);
    for (int q = 0; q < twos; q++) split_at<false, TwoPairs>(two_[q].r, two_[q].i, a, two_[q].j, two_[q].k);
    ones = twos = 0;
  }
};

// rftconv_lower_rev with ctx(p) the context of part p of parts.
template <class Ctx>
void convolve_rev(int n, double *a, SpectrumOp op, Ctx ctx, bool shared) {
  const int points = n / 2;
  cfttrans_lower_rev(n, a);
  if (points % 2 == 0) op(ctx(0), a, 2, 2);  // frequency N/2 takes no part in the split
  rev_pair_walk_in(points, FreeAngles{points}, shared ? rev_walk_parts(points) : 1,
                   [&](int p) { return ConvolvePart(a, op, ctx(p)); });
  pack_ends(a);
  op(ctx(0), a, 0, 2);
  unpack_ends(a);
  cfttrans_rev_back(n, a);
}

}  // namespace

void rftconv_lower_rev(int n, double *a, SpectrumOp op, void *ctx) {
  convolve_rev(n, a, op, [ctx](int) { return ctx; }, false);
}

int rftconv_parts(int n) { return rev_walk_parts(n / 2); }

void rftconv_lower_rev_parts(int n, double *a, SpectrumOp op, void *const *ctx) {
  convolve_rev(n, a, op, [ctx](int p) { return ctx[p]; }, true);
}

void real_forward(int n, double *a) {
  const Kernels<FreeArgs> &k = kernels<FreeArgs>();
  if (n >= 4) k.cftfwd(n, a, FreeArgs{});
  if (n > 4) k.rftpost(n, a, FreeArgs{});
}

void real_backward(int n, double *a) {
  const Kernels<FreeArgs> &k = kernels<FreeArgs>();
  if (n > 4) k.rftpre(n, a, FreeArgs{});
  if (n >= 4) k.cftbwd(n, a, FreeArgs{});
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
  const Kernels<FreeArgs> &k = kernels<FreeArgs>();
  k.cftfwdz(n, a, FreeArgs{});
  k.rftconv(n, a, op, ctx, FreeArgs{});
  k.cftbwd(n, a, FreeArgs{});
}

}  // namespace tablefree
}  // namespace fft
