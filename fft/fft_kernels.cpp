// Kernels of the table-driven FFT: the twiddle sources of its stages, the drivers, the bit
// reversal with the offset table and the split steps of the real transform. The arithmetic is
// the shared pair code of fft/fft_pairs.h.
//
// This file is compiled twice, into fft::portable and, with FFT_BUILD_AVX2 defined and AVX2
// enabled, into fft::avx2 (fft/fft_isa.h); nothing else may be defined here.
//
// Twiddle sets (fft/fft_pairs.h) from a sub-table of s entries: group p, w[4p .. 4p+3] =
// cos, sin of pi p/s and of 3 pi p/s, is the set of point p as it stands.
#include "fft/fft_internal.h"
#include "fft/fft_pairs.h"

#if defined(FFT_BUILD_AVX2)
#define FFT_KERNEL_PATH avx2
#else
#define FFT_KERNEL_PATH portable
#endif

namespace fft {
namespace FFT_KERNEL_PATH {
namespace {

// cftmdl1 on a block of n doubles: the sub-table of n/4 entries holds W^p for 0 < p < Q/2, and
// w[1] = cos(pi/4) gives W^(Q/2) = e and W^(3Q/2) = i e.
struct FullTable {
  const double *w;
  V4 start() const { return vec(1, 0, 1, 0); }
  void step(int k, V4 &odd, V4 &even) const {
    odd = load(w + 8 * k + 4);
    even = load(w + 8 * k + 8);
  }
  void finish(int k, V4 &odd, V4 &mid) const {
    const double c = w[1];
    odd = load(w + 8 * k + 4);
    mid = vec(c, c, -c, c);
  }
  V4 seek(int k) const { return k == 0 ? start() : load(w + 8 * k); }
};

// cftfst on a whole array of n doubles: the sub-table of n/8 entries holds only the even points
// 2q at w[4q]; an odd point is the midpoint of its neighbours scaled by w[2] = 0.5/cos(2 pi/M)
// (single angle) and w[3] = 0.5/cos(6 pi/M) (triple angle), which is exact since
// cos(t - d) + cos(t + d) = 2 cos d cos t. The table values read for one pair serve as the
// lower neighbours of the next.
struct HalfTable {
  const double *w;
  V4 scale, prev;
  explicit HalfTable(const double *w)
      : w(w), scale(vec(w[2], w[2], w[3], w[3])), prev(vec(1, 0, 1, 0)) {}
  V4 start() {
    prev = vec(1, 0, 1, 0);
    return prev;
  }
  void step(int k, V4 &odd, V4 &even) {
    even = load(w + 4 * k + 4);
    odd = scale * (prev + even);
    prev = even;
  }
  void finish(int, V4 &odd, V4 &mid) {
    const double c = w[1];
    mid = vec(c, c, -c, c);
    odd = scale * (prev + mid);
  }
  V4 seek(int k) {
    prev = k == 0 ? vec(1, 0, 1, 0) : load(w + 4 * k);
    return prev;
  }
};

// cftmdl2 on a block of n doubles: the sub-table of n/2 entries holds V^p for 0 < p < Q, and
// the rotated values of point p are those of Q - p: eV^p = i conj(V^(Q-p)) and
// ieV^3p = -i conj(V^3(Q-p)).
struct ShiftTable {
  const double *w;
  int q;
  ShiftSet at(int p) const {
    return {load(w + 4 * p), neg_second(swap_ri(load(w + 4 * (q - p))))};
  }
  ShiftSet start() const {
    const double c = w[1];
    return {vec(1, 0, 1, 0), vec(c, c, -c, c)};
  }
  void step(int k, ShiftSet &odd, ShiftSet &even) const {
    odd = at(2 * k + 1);
    even = at(2 * k + 2);
  }
  void finish(int k, ShiftSet &odd, ShiftSet &mid) const { step(k, odd, mid); }
  ShiftSet seek(int k) const { return k == 0 ? start() : at(2 * k); }
};

// The constants of the small kernels from their sub-tables, as far as the table has them:
// cft16p reads w[1] and w[2] = 0.5/cos(pi/8) of the sub-table of 4 entries and derives
// sin(pi/8) = w[1] w[2] and cos(pi/8) = w[2] + sin(pi/8); cft8s reads cos, sin(pi/8) from the
// sub-table of 8 entries, cft16s cos, sin of pi/16, 3 pi/16 and pi/8 from that of 16 (its
// pi/8 group is the one the sub-table of 8 copies).
LeafConsts leaf_from_table(int nw, const double *w) {
  const double c4 = w[1];
  double c8p = 0, s8p = 0, c8 = 0, s8 = 0, c16 = 0, s16 = 0, c316 = 0, s316 = 0;
  if (nw >= 8) {
    const double *w4 = w + nw - 8;
    s8p = c4 * w4[2];
    c8p = w4[2] + s8p;
  }
  if (nw >= 16) {
    const double *w8 = w + nw - 16;
    c8 = w8[4];
    s8 = w8[5];
  }
  if (nw >= 32) {
    const double *w16 = w + nw - 32;
    c16 = w16[4];
    s16 = w16[5];
    c316 = w16[6];
    s316 = w16[7];
  }
  return leaf_consts(c4, c8p, s8p, c8, s8, c16, s16, c316, s316);
}

// The table package for the decomposition: stages of a block of n doubles read the sub-tables
// of n/4 (plain) and n/2 (shifted) entries.
struct Pkg {
  int nw;
  const double *w;
  LeafConsts k;
  Pkg(int nw, const double *w) : nw(nw), w(w), k(leaf_from_table(nw, w)) {}
  template <int K>
  void plain_stages(int n, double *const (&blocks)[K]) const {
    stage_plain<false>(n, blocks, plain_source(n));
  }
  template <int K>
  void shifted_stages(int n, double *const (&blocks)[K]) const {
    stage_shift(n, blocks, shift_source(n));
  }
  template <int K>
  void plain_stages_h(int n, double *const (&blocks)[K]) const {
    stage_plain_h(n, blocks, plain_source(n));
  }
  template <int K>
  void shifted_stages_h(int n, double *const (&blocks)[K]) const {
    stage_shift_h(n, blocks, shift_source(n));
  }
  const LeafConsts &leaf() const { return k; }
  FullTable plain_source(int n) const { return FullTable{w + nw - (n >> 1)}; }
  ShiftTable shift_source(int n) const { return ShiftTable{w + nw - n, n >> 3}; }
  HalfTable first_source(int n) const { return HalfTable(w + nw - (n >> 2)); }
};

// ioff[k] = bitrev(k) scaled to the top bits of the index, in doubles, for k < m.
void brev_offsets(int n, int *ioff) {
  ioff[0] = 0;
  int l = n;
  int m = 1;
  while ((m << 3) < l) {
    l >>= 1;
    for (int j = 0; j < m; j++) ioff[m + j] = ioff[j] + l;
    m <<= 1;
  }
}

struct TableRows {
  const int *ioff;
  int k;
  int even() const { return ioff[k]; }
  int odd() const { return ioff[k + 1]; }
  void advance() { k += 2; }
};

template <bool kConj>
void brev(int n, int *ioff, double *a) {
  brev_offsets(n, ioff);
  brev_blocks<kConj>(n, a, TableRows{ioff, 0});
}

template <bool kConj>
void first_stage(int n, double *a, double *w) {
  HalfTable src(w);
  stage_plain<kConj>(n, a, src);
}

void cftfst(int n, double *a, double *w) { first_stage<false>(n, a, w); }

void cftfstc(int n, double *a, double *w) { first_stage<true>(n, a, w); }

void cftmdl1(int n, double *a, double *w) {
  FullTable src{w};
  stage_plain<false>(n, a, src);
}

void cftmdl2(int n, double *a, double *w) {
  ShiftTable src{w, n >> 3};
  stage_shift(n, a, src);
}

void cft16p(double *a, double *w) {
  const double s8 = w[1] * w[2];
  k16p(a, leaf_consts(w[1], w[2] + s8, s8, 0, 0, 0, 0, 0, 0));
}

void cft16s(double *a, double *w) {
  k16s(a, leaf_consts(w[1], 0, 0, w[8], w[9], w[4], w[5], w[6], w[7]));
}

void cft8p(double *a, double *w) { k8p(a, leaf_consts(w[1], 0, 0, 0, 0, 0, 0, 0, 0)); }

void cft8s(double *a, double *w) { k8s(a, leaf_consts(w[1], 0, 0, w[4], w[5], 0, 0, 0, 0)); }

void cftfx41(int n, double *a, int nw, double *w) { fx41(Pkg(nw, w), n, a); }

void cftfx42(int n, double *a, int nw, double *w) { fx42(Pkg(nw, w), n, a); }

void cftrecp(int n, double *a, int nw, double *w) { recp(Pkg(nw, w), n, a); }

void cftrecs(int n, double *a, int nw, double *w) { recs(Pkg(nw, w), n, a); }

void cftitp(int n, double *a, int nw, double *w) { itp(Pkg(nw, w), n, a); }

void cftits(int n, double *a, int nw, double *w) { its(Pkg(nw, w), n, a); }

void cftbrev(int n, int *ioff, double *a) { brev<false>(n, ioff, a); }

void cftbrevc(int n, int *ioff, double *a) { brev<true>(n, ioff, a); }

// The first stage reads the input conjugated and the bit reversal conjugates the result, which
// gives the backward transform conj(F+(conj x)).
template <bool kBackward>
void transform(int n, double *a, int *ioff, int nw, double *w) {
  if (n > 32) {
    Pkg pk(nw, w);
    first_stage<kBackward>(n, a, w + nw - (n >> 2));
    after_first_stage(pk, n, a);
    brev<kBackward>(n, ioff, a);
  } else {
    short_transform<kBackward>(
        n, a, [&](double *x) { cft16p(x, w + nw - 8); }, [&](double *x) { cft8p(x, w); });
  }
}

void cftfwd(int n, double *a, int *ioff, int nw, double *w) { transform<false>(n, a, ioff, nw, w); }

// The forward transform of a slice in the lower half: the first stage leaves the upper half
// unread; the short transforms, which have no such stage, get their zeros first.
void cftfwdz(int n, double *a, int *ioff, int nw, double *w) {
  if (n > 32) {
    Pkg pk(nw, w);
    stage_plain_lower(n, a, HalfTable(w + nw - (n >> 2)));
    after_first_stage(pk, n, a);
    brev<false>(n, ioff, a);
  } else {
    for (int j = n / 2 + 1; j < n; j++) a[j] = 0.0;
    transform<false>(n, a, ioff, nw, w);
  }
}

void cftbwd(int n, double *a, int *ioff, int nw, double *w) { transform<true>(n, a, ioff, nw, w); }

// The convolution pair (n > 32): cftfwdz without its bit reversal, and the conjugate transpose
// of those stages, which takes the bit-reversed spectrum back to natural order.
void cftfwdz_rev(int n, double *a, int nw, double *w) { convolution_forward(Pkg(nw, w), n, a); }

void cftbwd_rev(int n, double *a, int nw, double *w) { convolution_back(Pkg(nw, w), n, a); }

// The pairs (j, n - j) with the weights wkr = 0.5 - c[ncos - kk], wki = c[kk], kk = (j/2) ks:
// two at a time for j = 4, 8, ..., the pair j = 2 alone.
template <bool kPost>
void split(int n, double *a, int ncos, const double *c) {
  const int m = n >> 1;
  const int ks = 2 * ncos / m;
  const double *ci = c + 2 * ks, *cr = c + ncos - 2 * ks;  // at kk of the pair j
  if (ks == 1) {  // the tables of the length itself: the weights of a pair are neighbours
    for (int j = 4; j < m; j += 4, ci += 2, cr -= 2) {
      const V4 r = load_twice(cr - 1), i = load_twice(ci);
      const V4 wr = splat(0.5) - FFT_PERM(r, r, 1, 1, 2, 2);
      const V4 wi = FFT_PERM(i, i, 0, 0, 3, 3);
      split_pairs(n, a, j, Tw{wr, kPost ? wi : -wi});
    }
  } else {
    for (int j = 4; j < m; j += 4, ci += 2 * ks, cr -= 2 * ks) {
      const V4 wr = splat(0.5) - vec(cr[0], cr[0], cr[-ks], cr[-ks]);
      const V4 wi = vec(ci[0], ci[0], ci[ks], ci[ks]);
      split_pairs(n, a, j, Tw{wr, kPost ? wi : -wi});
    }
  }
  split_pair<kPost>(n, a, 2, 0.5 - c[ncos - ks], c[ks]);
}

void rftpost(int n, double *a, int ncos, double *c) { split<true>(n, a, ncos, c); }

void rftpre(int n, double *a, int ncos, double *c) { split<false>(n, a, ncos, c); }

// The table by name: FFT_KERNEL(x) gives member x the kernel x of this file and nothing else,
// so no entry can land in another member of the same signature. Evaluated while compiling:
// the table is constant-initialised, ready for a transform run by a static initialiser.
#define FFT_KERNEL(name) t.name = LeavingAvx<name>::call
constexpr TableKernels table_by_name() {
  TableKernels t{};
  FFT_KERNEL(cftfwd);
  FFT_KERNEL(cftbwd);
  FFT_KERNEL(cftbrev);
  FFT_KERNEL(cftbrevc);
  FFT_KERNEL(cftrecp);
  FFT_KERNEL(cftrecs);
  FFT_KERNEL(cftitp);
  FFT_KERNEL(cftits);
  FFT_KERNEL(cftfst);
  FFT_KERNEL(cftfstc);
  FFT_KERNEL(cftmdl1);
  FFT_KERNEL(cftmdl2);
  FFT_KERNEL(cftfx41);
  FFT_KERNEL(cftfx42);
  FFT_KERNEL(cft16p);
  FFT_KERNEL(cft16s);
  FFT_KERNEL(cft8p);
  FFT_KERNEL(cft8s);
  FFT_KERNEL(rftpost);
  FFT_KERNEL(rftpre);
  FFT_KERNEL(cftfwdz);
  FFT_KERNEL(cftfwdz_rev);
  FFT_KERNEL(cftbwd_rev);
  return t;
}
#undef FFT_KERNEL

constexpr TableKernels kByName = table_by_name();

}  // namespace

extern const TableKernels kTableKernels = kByName;

}  // namespace FFT_KERNEL_PATH
}  // namespace fft
