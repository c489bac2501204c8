// fft/fft_rev_pairs.h: the pairs of the real split step in a spectrum of bit-reversed order,
// the walk over them that the convolution passes of both packages take, and its weights.
//
// A real slice of n = 2N doubles is transformed as N complex points; the split step turns the
// complex spectrum Z into the real one by pairs of frequencies (K, N - K), each with the
// weights wkr = 0.5 - 0.5 sin(pi K / N), wki = 0.5 cos(pi K / N) of its first member. After the
// forward transforms of the convolution entries, position p holds frequency K = bitrev(p) over
// log2 N bits. Positions 0 and 1 hold K = 0 and N/2, each its own partner (point 0 packs the
// real spectrum's two ends, point N/2 needs no split). The other positions come in blocks
// 2^b .. 2^(b+1) - 1 (b = 1 .. log2 N - 1), whose frequencies are the odd multiples of
// N / 2^(b+1); there the partner of position 2^b + i is 2^(b+1) - 1 - i, so each block is one
// run upward from its start and one downward from its end.
//
// A pair takes the weights of its lower position's K. For K > N/2 those are the weights of
// N - K with wki negated, and the split formulas then give the bits of the pair taken the other
// way round (every sign change is exact). In a long block, with i = h R + l (R = kRevRow), the
// angle pi K / N is pi bitrev(l) / R + pi (2 bitrev(h) + 1) / 2^(b+1): one of R row angles
// plus one angle per row, and the weights come from the halves of their cosines and sines by
// the addition theorems, within a few units in the last place of the directly evaluated ones.
//
// Internal linkage, as the pair code: every file that walks keeps its own copy.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "fft/fft_simd.h"
#include "fft/fft_tuning.h"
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

// The angles 0 and pi/2 (t = 0 and t = N/2), exactly: whether t is one of them.
inline bool axis_angle(int t, int half, double &hc, double &hs) {
  if (t != 0 && t != half) return false;
  hc = t == 0 ? 0.5 : 0.0;
  hs = t == 0 ? 0.0 : 0.5;
  return true;
}

// From the cosine table of fft/fft.h, c[j] = 0.5 cos(pi j / (2 ncos)) with ncos >= N/2
// (ks = 2 ncos / N entries a point).
struct TableAngles {
  const double *c;
  int ncos, ks, points;
  TableAngles(const double *c, int ncos, int points)
      : c(c), ncos(ncos), ks(2 * ncos / points), points(points) {}
  void at(int t, double &hc, double &hs) const {
    const int half = points / 2;
    if (axis_angle(t, half, hc, hs)) return;
    const int u = t < half ? t : points - t;  // pi - the angle above pi/2: the cosine turns
    hc = t < half ? c[u * ks] : -c[u * ks];
    hs = c[ncos - u * ks];
  }
};

// Evaluated as the walk runs (the table-free package): one pair of library calls per row.
struct FreeAngles {
  int points;
  void at(int t, double &hc, double &hs) const {
    if (!axis_angle(t, points / 2, hc, hs)) {
      const double x = 3.14159265358979323846 * double(t) / double(points);
      hc = 0.5 * std::cos(x);
      hs = 0.5 * std::sin(x);
    }
  }
};

// Pairs per row of a long block, and its log2; rows per thread below which a shared walk runs
// on fewer threads (fft/fft_tuning.h).
using tuning::kRevRowBits;
using tuning::kSharedRows;
constexpr int kRevRow = 1 << kRevRowBits;

// Visits every pair of blocks 1 .. log2 N - 1 of a spectrum of N = points points (N >= 4;
// smaller spectra have no such pair), block after block:
//   one(wkr, wki, j, k)  a single pair, the lower point at doubles j, j + 1 and its partner at
//                        k, k + 1;
//   two(wkr, wki, j, k)  two pairs in the lanes of fft::V2: lane 0 the pair (j, k), lane 1 the
//                        pair (j + 2, k - 2);
//   row(j, k, len)       after the pairs of a row: the lower points at doubles j .. j + len - 1
//                        and their partners at k .. k + len - 1 are done (in a block,
//                        the rows' lower stretches ascend and their partners' descend).
//
// rev_pair_walk_shared visits the same pairs, the rows of the long blocks shared among the
// run's threads (par/parallel.h); one, two and row must then touch only their own pairs.
// rev_pair_walk_in takes them in parts parts (rev_walk_parts(N) to share them as
// rev_pair_walk_shared does, 1 for one thread), part p on its own thread with its own visitor,
// visitor(p): an object with the members one, two and row, built on that thread; part 0, on the
// caller's thread, also takes the short blocks before them.

// The rows of the long blocks (those of kRevRow pairs or more) of a spectrum of N points.
inline int64_t rev_long_rows(int points) {
  int64_t rows = 0;
  for (int first = 2; first < points; first *= 2) {
    if (first / 2 >= kRevRow) rows += first / 2 / kRevRow;
  }
  return rows;
}

// The parts a shared walk of N points runs in: the run's threads, but kSharedRows rows a part
// at least.
inline int rev_walk_parts(int points) {
  const int64_t most = std::max<int64_t>(1, rev_long_rows(points) / kSharedRows);
  return int(std::min<int64_t>(par::threads(), most));
}

template <class Angles, class Visitor>
void rev_pair_walk_in(int points, const Angles &angles, int parts, Visitor visitor) {
  int bits = 0;  // log2 N
  while ((1 << bits) < points) bits++;
  double row_c[kRevRow], row_s[kRevRow];  // the row angles pi bitrev(l) / R
  if (points >= 4 * kRevRow) {
    for (int l = 0; l < kRevRow; l++)
      angles.at(reverse_bits(l, kRevRowBits) * (points / kRevRow), row_c[l], row_s[l]);
  }
  const int64_t long_rows = rev_long_rows(points);
  // The rows rb .. re - 1 of the long blocks, counted block after block, and before them, for
  // part 0, the short blocks pair by pair.
  auto part = [&](int p, int64_t rb, int64_t re) {
    auto v = visitor(p);
    if (p == 0) {
      for (int blk = 1; blk < bits; blk++) {
        const int first = 1 << blk, pairs = first / 2, shift = bits - blk - 1;
        if (pairs >= kRevRow) continue;
        for (int i = 0; i < pairs; i++) {
          double hc, hs;
          angles.at((2 * reverse_bits(i, blk) + 1) << shift, hc, hs);
          v.one(0.5 - hs, hc, 2 * (first + i), 2 * (2 * first - 1 - i));
        }
        v.row(2 * first, 2 * (first + pairs), 2 * pairs);
      }
    }
    const V2 half = splat2(0.5), two_ = splat2(2.0);
    int64_t at = 0;  // the first row of block blk
    for (int blk = 1; blk < bits && at < re; blk++) {
      const int first = 1 << blk, pairs = first / 2, shift = bits - blk - 1;
      if (pairs < kRevRow) continue;
      const int count = pairs / kRevRow;
      const int hb = int(std::max<int64_t>(rb - at, 0)), he = int(std::min<int64_t>(re - at, count));
      at += count;
      for (int h = hb; h < he; h++) {
        double bc, bs;
        angles.at((2 * reverse_bits(h, blk - kRevRowBits) + 1) << shift, bc, bs);
        const V2 vc = splat2(bc), vs = splat2(bs);
        const int lo = first + h * kRevRow, hi = 2 * first - 1 - h * kRevRow;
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
