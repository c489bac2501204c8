// Kernels of the table-driven FFT: the twiddle sources of its stages, the bit reversal with the
// offset table and the split steps of the real transform, from which fft/fft_kernel_list.h
// builds its kernels. The arithmetic is the shared pair code of fft/fft_pairs.h.
//
// This file is compiled twice, into fft::portable and, with FFT_BUILD_AVX2 defined and AVX2
// enabled, into fft::avx2 (fft/fft_isa.h); nothing else may be defined here.
//
// Twiddle sets (fft/fft_pairs.h) from a sub-table of s entries: group p, w[4p .. 4p+3] =
// cos, sin of pi p/s and of 3 pi p/s, is the set of point p as it stands.
#include "fft/fft_kernel_list.h"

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
// pi/8 group is the one the sub-table of 8 copies). w[1] = cos(pi/4) is the same in every
// sub-table.
LeafConsts leaf_from_table(int nw, const double *w) {
  const double c4 = nw >= 4 ? w[1] : 0;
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

// The table package (fft/fft_kernel_list.h): stages of a block of n doubles read the sub-tables
// of n/4 (plain) and n/2 (shifted) entries, the first stage of a whole transform that of n/8.
struct Pkg {
  typedef TableArgs Args;
  TableArgs g;
  LeafConsts k;
  explicit Pkg(const TableArgs &g) : g(g), k(leaf_from_table(g.nw, g.w)) {}
  const LeafConsts &leaf() const { return k; }
  FullTable plain_source(int n) const { return FullTable{g.w + g.nw - (n >> 1)}; }
  ShiftTable shift_source(int n) const { return ShiftTable{g.w + g.nw - n, n >> 3}; }
  HalfTable first_source(int n) const { return HalfTable(g.w + g.nw - (n >> 2)); }
  TableAngles radix_angles(int points) const { return table_angles(g.c, g.ncos, points); }

  template <bool kConj>
  void brev(int n, double *a) const {
    brev_offsets(n, g.ioff);
    brev_blocks<kConj>(n, a, TableRows{g.ioff, 0});
  }

  // The pairs (j, n - j) with the weights wkr = 0.5 - c[ncos - kk], wki = c[kk],
  // kk = (j/2) ks: two at a time for j = 4, 8, ..., the pair j = 2 alone.
  template <bool kPost>
  void split(int n, double *a) const {
    const int ncos = g.ncos;
    const double *c = g.c;
    const int m = n >> 1;
    const int ks = int(2 * int64_t(ncos) / m);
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
};

constexpr Kernels<TableArgs> kByName = kernels_by_name<Pkg>();
}  // namespace

extern const Kernels<TableArgs> kTableKernels = kByName;

}  // namespace FFT_KERNEL_PATH
}  // namespace fft
