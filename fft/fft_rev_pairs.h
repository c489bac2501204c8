// fft/fft_rev_pairs.h: the pairs of the real split step in a spectrum of bit-reversed order,
// the walk over them that the convolution passes of both packages take, and its weights.
//
// A real slice of n = 2N doubles is transformed as N complex points; the split step turns the
// complex spectrum Z into the real one by pairs of frequencies (K, N - K), each with the
// weights wkr = 0.5 - 0.5 sin(pi K / N), wki = 0.5 cos(pi K / N) of its first member.
//
// Layout. N = R M with R = 1, 3 or 5 and M a power of two. After the forward transforms of the
// convolution entries the spectrum lies in R blocks of M positions: position r M + p holds
// frequency K = R bitrev(p) + r, bitrev over log2 M bits (for R = 1 the whole spectrum is one
// block, position p holding K = bitrev(p)). Position 0 holds K = 0 and, when N is even,
// position 1 holds K = N/2, each its own partner (point 0 packs the real spectrum's two ends,
// point N/2 needs no split); they are left to the callers.
//   Block 0 holds the multiples of R and pairs within itself like a spectrum of M points: its
//   positions 2^b .. 2^(b+1) - 1 (b = 1 .. log2 M - 1) hold R times the odd multiples of
//   M / 2^(b+1), and the partner of position 2^b + i is 2^(b+1) - 1 - i, so each such run is
//   one stretch upward from its start and one downward from its end.
//   Block r (0 < r < R/2) pairs with block R - r: N - (R q + r) = R (M - 1 - q) + (R - r) and
//   bitrev(M - 1 - q) = M - 1 - bitrev(q), so position r M + p pairs with (R - r) M + M - 1 - p,
//   block r upward and block R - r downward.
//
// A pair takes the weights of its lower position's K. For K > N/2 those are the weights of
// N - K with wki negated, and the split formulas then give the bits of the pair taken the other
// way round (every sign change is exact). In a long run, with p = h L + l (L = kRevRow), the
// angle pi K / N is pi bitrev(l) / L plus one angle per row (pi (2 bitrev(h) + 1) / 2^(b+1) in
// block 0, pi (R bitrev(h) + r) / N in block r): one of L row angles plus one angle per row,
// and the weights come from the halves of their cosines and sines by the addition theorems,
// within a few units in the last place of the directly evaluated ones.
//
// Internal linkage, as the pair code: every file that walks keeps its own copy.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "fft/fft_simd.h"
#include "tuning/tuning.h"
#include "par/parallel.h"

namespace fft {
namespace {

// x reversed over its low bits bits (0 <= bits <= 31).
inline int reverse_bits(int x, int bits) {
  uint32_t v = uint32_t(x);
  v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
  v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
  v = ((v >> 4) & 0x0f0f0f0fu) | ((v & 0x0f0f0f0fu) << 4);
  v = ((v >> 8) & 0x00ff00ffu) | ((v & 0x00ff00ffu) << 8);
  v = (v >> 16) | (v << 16);
  return bits == 0 ? 0 : int(v >> (32 - bits));
}

// The split formulas on a pair, the lower point (jr, ji) and its partner (kr, ki), over scalars
// or over two pairs at once in the lanes of a V2: lane for lane the same IEEE operations, so
// both give the same bits. With x = (jr - kr) + i (ji + ki) and y = x times the weights (the
// forward split) or times their conjugate (the backward one): j -= y, and k += conj(y) - 2i Im y
// (kr += yr, ki -= yi).
template <class T>
inline void split_point_pair(T wkr, T wki, T &jr, T &ji, T &kr, T &ki) {
  const T xr = jr - kr, xi = ji + ki;
  const T yr = wkr * xr - wki * xi, yi = wkr * xi + wki * xr;
  jr -= yr;
  ji -= yi;
  kr += yr;
  ki -= yi;
}

template <class T>
inline void unsplit_point_pair(T wkr, T wki, T &jr, T &ji, T &kr, T &ki) {
  const T xr = jr - kr, xi = ji + ki;
  const T yr = wkr * xr + wki * xi, yi = wkr * xi - wki * xr;
  jr -= yr;
  ji -= yi;
  kr += yr;
  ki -= yi;
}

// The points of a pair: the lower one (jr, ji) at doubles j, j + 1 and its partner (kr, ki) at
// k, k + 1.
template <class T>
struct Pair {
  T jr, ji, kr, ki;
};

// Scalar access: one pair j, k.
struct OnePair {
  typedef double T;
  static T splat(double x) { return x; }
  static Pair<T> load(const double *x, int j, int k) { return {x[j], x[j + 1], x[k], x[k + 1]}; }
  static void store(double *x, int j, int k, const Pair<T> &p) {
    x[j] = p.jr;
    x[j + 1] = p.ji;
    x[k] = p.kr;
    x[k + 1] = p.ki;
  }
};

// Vector access: lane 0 the pair j, k, lane 1 the pair j + 2, k - 2.
struct TwoPairs {
  typedef V2 T;
  static T splat(double x) { return splat2(x); }
  static Pair<T> load(const double *x, int j, int k) {
    const T j0 = load2(x + j), j1 = load2(x + j + 2);
    const T k0 = load2(x + k), k1 = load2(x + k - 2);
    return {evens(j0, j1), odds(j0, j1), evens(k0, k1), odds(k0, k1)};
  }
  static void store(double *x, int j, int k, const Pair<T> &p) {
    store2(x + j, evens(p.jr, p.ji));
    store2(x + j + 2, odds(p.jr, p.ji));
    store2(x + k, evens(p.kr, p.ki));
    store2(x + k - 2, odds(p.kr, p.ki));
  }
};

// Angle sources: at(t, hc, hs) gives hc = 0.5 cos(pi t / N) and hs = 0.5 sin(pi t / N) for the
// N points of the spectrum, 0 <= t < N.

// The angles 0 and pi/2 (t = 0 and, for N even, t = N/2), exactly: whether t is one of them.
inline bool axis_angle(int t, int points, double &hc, double &hs) {
  if (t != 0 && 2 * t != points) return false;
  hc = t == 0 ? 0.5 : 0.0;
  hs = t == 0 ? 0.0 : 0.5;
  return true;
}

// From a cosine table of fft/fft.h, c[j] = 0.5 cos(pi j / (2 ncos)) for 0 < j < ncos, with
// ks = 2 ncos / N a whole number (at least 1) of entries a point.
struct TableAngles {
  static constexpr bool kEvaluates = false;  // a read of the table each
  const double *c;
  int ncos, ks, points;
  TableAngles(const double *c, int ncos, int points)
      : c(c), ncos(ncos), ks(int(2 * int64_t(ncos) / points)), points(points) {}
  void at(int t, double &hc, double &hs) const {
    if (axis_angle(t, points, hc, hs)) return;
    const bool low = 2 * t < points;
    const int u = low ? t : points - t;  // pi - the angle above pi/2: the cosine turns
    hc = low ? c[u * ks] : -c[u * ks];
    hs = c[ncos - u * ks];
  }
};

// The cosine tables of ncos = 3 and 5 entries in the layout of fft/fft.h (c[0] is never read
// here): the angles of the spectra of N = R and 2R points, which are too short for a table of
// the caller's (ncos = N/2 would not be a whole even number).
constexpr double kCos3[3] = {0.7071067811865476, 0.4330127018922193, 0.25};
constexpr double kCos5[5] = {0.7071067811865476, 0.47552825814757677, 0.4045084971874737,
                             0.29389262614623657, 0.15450849718747373};

// The odd factor R of a length of R 2^k (1, 3 or 5 for the lengths the packages take).
inline int odd_factor(int n) { return n / (n & -n); }

// Whether a cosine table of ncos entries serves the spectra of N = points points: the split
// and the radix stage read its every (2 ncos / N)-th entry. (2 ncos in 64 bits: the cosine and
// sine transforms build tables of up to 2^30 entries.)
inline bool cosine_table_serves(int ncos, int points) {
  const int64_t twice = 2 * int64_t(ncos);
  return twice >= points && twice % points == 0;
}

// The angles of N points from the cosine table c of ncos entries, or from the fixed tables for
// N = R and 2R (R = 3, 5).
inline TableAngles table_angles(const double *c, int ncos, int points) {
  const int r = odd_factor(points);
  if (r > 1 && points <= 2 * r) return TableAngles(r == 3 ? kCos3 : kCos5, r, points);
  return TableAngles(c, ncos, points);
}

// Evaluated as the walk runs (the table-free package): one pair of library calls per row.
struct FreeAngles {
  static constexpr bool kEvaluates = true;  // a pair of library calls each
  int points;
  void at(int t, double &hc, double &hs) const {
    if (!axis_angle(t, points, hc, hs)) {
      const double x = 3.14159265358979323846 * double(t) / double(points);
      hc = 0.5 * std::cos(x);
      hs = 0.5 * std::sin(x);
    }
  }
};

// Pairs per row of a long block, and its log2; rows per thread below which a shared walk runs
// on fewer threads (tuning/tuning.h).
using tuning::kRevRowBits;
using tuning::kSharedRows;
constexpr int kRevRow = 1 << kRevRowBits;

// The runs of pairs of a spectrum of N points in the layout above, in the order of the walk:
// block 0's runs b = 1 .. log2 M - 1, then the pairs of blocks r and R - r for r = 1 .. (R-1)/2.
// Run x has pairs(x) pairs; pair i has its lower point at position lo + i and its partner at
// hi - i, and the angle index K = R base(i) + r (pi K / N).
struct RevRuns {
  struct Run {
    int lo, hi, pairs;
    int r;      // 0: a run of block 0; else the lower block of the pairs
    int bits;   // the bits of i reversed: b for the run 2^b .. 2^(b+1) - 1 of block 0, log2 M else
    int shift;  // block 0: base(i) = (2 bitrev(i) + 1) << shift
  };
  int odd, m, count = 0;  // R, M
  Run run[34];
  explicit RevRuns(int points) : odd(odd_factor(points)), m(points / odd_factor(points)) {
    int bits = 0;  // log2 M
    while ((1 << bits) < m) bits++;
    for (int b = 1; b < bits; b++) run[count++] = {1 << b, (2 << b) - 1, 1 << (b - 1), 0, b, bits - b - 1};
    for (int r = 1; 2 * r < odd; r++) run[count++] = {r * m, (odd - r + 1) * m - 1, m, r, bits, 0};
  }
  // base(i) of a pair, and of the first pair of row h of a long run (i = h kRevRow, whose
  // row angles then add pi bitrev(l) / kRevRow for its pair l).
  static int base(const Run &x, int i) {
    return x.r == 0 ? (2 * reverse_bits(i, x.bits) + 1) << x.shift : reverse_bits(i, x.bits);
  }
  static int row_base(const Run &x, int h) {
    const int b = x.bits - kRevRowBits;
    return x.r == 0 ? (2 * reverse_bits(h, b) + 1) << x.shift : reverse_bits(h, b);
  }
  int64_t long_rows() const {
    int64_t rows = 0;
    for (int x = 0; x < count; x++) {
      if (run[x].pairs >= kRevRow) rows += run[x].pairs / kRevRow;
    }
    return rows;
  }
};

// Visits every pair of the runs of a spectrum of N = points points (fewer than 3 points, or 4
// in a spectrum of a power of two, have none), run after run:
//   one(wkr, wki, j, k)  a single pair, the lower point at doubles j, j + 1 and its partner at
//                        k, k + 1;
//   two(wkr, wki, j, k)  two pairs in the lanes of fft::V2: lane 0 the pair (j, k), lane 1 the
//                        pair (j + 2, k - 2);
//   row(j, k, len)       after the pairs of a row (or of a short run): the lower points at
//                        doubles j .. j + len - 1 and their partners at k .. k + len - 1 are
//                        done (in a run, the rows' lower stretches ascend and their partners'
//                        descend).
//
// rev_pair_walk_shared visits the same pairs, the rows of the long runs (those of kRevRow pairs
// or more) shared among the run's threads (par/parallel.h); one, two and row must then touch
// only their own pairs. rev_pair_walk_in takes them in parts parts (rev_walk_parts(N) to share
// them as rev_pair_walk_shared does, 1 for one thread), part p on its own thread with its own
// visitor, visitor(p): an object with the members one, two and row, built on that thread; part
// 0, on the caller's thread, also takes the short runs before them.

// The rows of the long runs of a spectrum of N points.
inline int64_t rev_long_rows(int points) { return RevRuns(points).long_rows(); }

// The parts a shared walk of N points runs in: the run's threads, but kSharedRows rows a part
// at least.
inline int rev_walk_parts(int points) {
  const int64_t most = std::max<int64_t>(1, rev_long_rows(points) / kSharedRows);
  return int(std::min<int64_t>(par::threads(), most));
}

template <class Angles, class Visitor>
void rev_pair_walk_in(int points, const Angles &angles, int parts, Visitor visitor) {
  const RevRuns runs(points);
  const int odd = runs.odd;
  double row_c[kRevRow], row_s[kRevRow];  // the row angles pi bitrev(l) / kRevRow
  const int64_t long_rows = runs.long_rows();
  if (long_rows > 0) {
    for (int l = 0; l < kRevRow; l++)
      angles.at(reverse_bits(l, kRevRowBits) * (points / kRevRow), row_c[l], row_s[l]);
  }
  // The rows rb .. re - 1 of the long runs, counted run after run, and before them, for part 0,
  // the short runs pair by pair.
  auto part = [&](int p, int64_t rb, int64_t re) {
    auto v = visitor(p);
    if (p == 0) {
      for (int x = 0; x < runs.count; x++) {
        const RevRuns::Run &u = runs.run[x];
        if (u.pairs >= kRevRow) continue;
        for (int i = 0; i < u.pairs; i++) {
          double hc, hs;
          angles.at(odd * RevRuns::base(u, i) + u.r, hc, hs);
          v.one(0.5 - hs, hc, 2 * (u.lo + i), 2 * (u.hi - i));
        }
        v.row(2 * u.lo, 2 * (u.hi - u.pairs + 1), 2 * u.pairs);
      }
    }
    const V2 half = splat2(0.5), two_ = splat2(2.0);
    int64_t at = 0;  // the first row of run x
    for (int x = 0; x < runs.count && at < re; x++) {
      const RevRuns::Run &u = runs.run[x];
      if (u.pairs < kRevRow) continue;
      const int count = u.pairs / kRevRow;
      const int hb = int(std::max<int64_t>(rb - at, 0)), he = int(std::min<int64_t>(re - at, count));
      at += count;
      for (int h = hb; h < he; h++) {
        double bc, bs;
        angles.at(odd * RevRuns::row_base(u, h) + u.r, bc, bs);
        const V2 vc = splat2(bc), vs = splat2(bs);
        const int lo = u.lo + h * kRevRow, hi = u.hi - h * kRevRow;
        for (int l = 0; l < kRevRow; l += 2) {
          const V2 uc = load2(row_c + l), us = load2(row_s + l);
          const V2 hc = two_ * (uc * vc - us * vs), hs = two_ * (us * vc + uc * vs);
          v.two(half - hs, hc, 2 * (lo + l), 2 * (hi - l));
        }
        v.row(2 * lo, 2 * (hi - kRevRow + 1), 2 * kRevRow);
      }
    }
  };
  if (parts <= 1) {
    part(0, 0, long_rows);
  } else {
    par::run_parts(parts, [&](int p, int np) {
      int64_t rb, re;
      par::part_of(long_rows, 1, np, p, &rb, &re);
      part(p, rb, re);
    });
  }
}

// One visitor made of three functions, the same for every part.
template <class One, class Two, class Row>
struct PairVisitor {
  One one;
  Two two;
  Row row;
};

template <class Angles, class One, class Two, class Row>
void rev_pair_walk_on(int points, const Angles &angles, One one, Two two, Row row, bool shared) {
  const PairVisitor<One &, Two &, Row &> v{one, two, row};
  rev_pair_walk_in(points, angles, shared ? rev_walk_parts(points) : 1, [&](int) { return v; });
}

template <class Angles, class One, class Two, class Row>
void rev_pair_walk(int points, const Angles &angles, One one, Two two, Row row) {
  rev_pair_walk_on(points, angles, one, two, row, false);
}

template <class Angles, class One, class Two, class Row>
void rev_pair_walk_shared(int points, const Angles &angles, One one, Two two, Row row) {
  rev_pair_walk_on(points, angles, one, two, row, true);
}

}  // namespace
}  // namespace fft
