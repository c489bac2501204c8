// mp/fft_mul_impl.h: definitions of the conversions between mp numbers and transform arrays,
// over the digit type.
//
// Included by the two instantiation units (mp/fft_mul.cpp, mp16/fft_mul16.cpp) and by the tests,
// which reach the steps of mp_fft_store in mp_detail. Digits are widened to int32_t or double
// before any arithmetic; only a finished digit, in [0, radix), is narrowed back to Digit.
#pragma once

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "fft/fft_isa.h"
#include "fft/fft_simd.h"
#include "par/parallel.h"
#include "mp/fft_check.h"
#include "mp/fft_mul.h"
#include "mp/fft_store_avx2.h"
#include "tuning/tuning.h"

namespace mp_detail {

// The tail sum below the last stored digit ends with the first term whose weight falls
// below the double epsilon.
constexpr double kTailEpsilon = 2.220446049250313e-16;

// kRoundingConstant (mp/fft_store_avx2.h) rounds by its addition and subtraction. This needs
// doubles evaluated as doubles (no extended registers).
static_assert(FLT_EVAL_METHOD == 0, "the digit rounding needs plain double evaluation");

inline double round_to_integer(double x) { return (x + kRoundingConstant) - kRoundingConstant; }

// The larger of two distances, NaN (a coefficient that was not finite) once either is NaN.
inline double max_distance(double m, double d) { return (d > m || d != d) ? d : m; }

// The blocks, tiles, chains and sharing thresholds of the load and store (tuning/tuning.h).
using tuning::kCarryChains;
using tuning::kLoadBlock;
using tuning::kMinChainLength;
using tuning::kMinSharedChain;
using tuning::kMinSharedLoad;
using tuning::kTilePositions;
constexpr int kLineDoubles = 8;  // doubles per 64-byte cache line

// A computed digit as an int32_t, held in [0, radix) so that the conversion stays defined
// even for a product whose round-off has already ruined it.
// (Written as the two comparisons a max and a min instruction make, so that no branch is taken
// per digit; NaN becomes 0.)
inline int32_t digit_in_range(double v, double r) {
  const double top = r - 1.0;
  const double lo = v > 0.0 ? v : 0.0;
  return int32_t(lo < top ? lo : top);
}

// The balanced digits of elements hi, hi - 1, .. lo (lo >= 3) of mp_fft_load, src[p] the digit
// of element p, with the unit lent to element hi from above; returns the unit element lo lends
// to lo - 1. Each block first assumes the unit its neighbour lends without one of its own, and
// a digit of radix/2 - 1 that would pass an incoming unit on sends the block through the plain
// loop. With check, each block's digits join the check values as integers before they become
// doubles (element p is position p - 1).
template <class Digit>
int32_t balance_range(const Digit *src, double *dout, int hi, int lo, int32_t half, int radix,
                      int32_t carry, CheckSum *sum = nullptr) {
  constexpr int B = kLoadBlock;
  // The values gather on this thread's stack, and join *sum once at the end: the sums of the
  // threads' parts lie side by side.
  CheckSum local;
  CheckSum *check = sum ? &local : nullptr;
  static_assert(B % kCheckLanes == 0, "whole rounds of the check in a block");
  // h^(first - 1 + B - 4) for the block from element first, moving by h^-B from block to block.
  constexpr uint32_t kDown = check_power(kCheckPointInverse, B);
  uint32_t last = check ? check_power(kCheckPoint, int64_t(hi) - B + B - kCheckLanes) : 0;
  int p = hi;
  for (; p - B >= lo - 1; p -= B) {
    const int first = p - B + 1;  // the block is elements first .. p
    int32_t x[B], g[B + 1], y[B], b[B];
    for (int i = 0; i < B; i++) x[i] = int32_t(src[first + i]);
    for (int i = 0; i < B; i++) g[i] = x[i] >= half ? 1 : 0;
    g[B] = carry;
    int32_t edge = 0;
    for (int i = 0; i < B; i++) {
      y[i] = x[i] + g[i + 1];
      edge |= (y[i] >= half ? 1 : 0) ^ g[i];
    }
    if (edge) {
      for (int i = B - 1; i >= 0; i--) {
        const int32_t v = x[i] + carry;
        carry = v >= half ? 1 : 0;
        b[i] = v - carry * radix;
      }
    } else {
      for (int i = 0; i < B; i++) b[i] = y[i] - g[i] * radix;
      carry = g[0];
    }
    for (int i = 0; i < B; i++) dout[first + i] = double(b[i]);
    if (check) {
      check_integers(b, first - 1, B, last, *check);
      last *= kDown;
    }
  }
  for (; p >= lo; p--) {
    const int32_t y = int32_t(src[p]) + carry;
    carry = y >= half ? 1 : 0;
    dout[p] = double(y - carry * radix);
    if (check) check_position(y - carry * radix, p - 1, *check);
  }
  if (sum) sum->add(local);
  return carry;
}

// The unit lent to element hi by the elements hi + 1 .. top above it: a digit of radix/2 or
// more lends one, a smaller one none, except radix/2 - 1, which passes on what it receives.
template <class Digit>
int32_t unit_lent_to(const Digit *src, int hi, int top, int32_t half) {
  for (int q = hi + 1; q <= top; q++) {
    const int32_t x = int32_t(src[q]);
    if (x != half - 1) return x >= half ? 1 : 0;
  }
  return 0;
}

}  // namespace mp_detail

template <class Digit>
void mp_fft_load(int n, int radix, int nfft, int shift, const Digit *in, double *dout,
                 CheckValues *values) {
  const Digit *d = mp_digits(in);
  int32_t lead = 0;
  int j = 0;
  if (shift < n) {
    lead = d[shift];
    j = std::min(nfft / 2 + 1, n - shift);
  }
  dout[nfft + 1] = double(mp_sign(in)) * double(lead);
  // The upper half of the data part (elements nfft/2 + 2 .. nfft) is left to the transforms,
  // which take it as zero without reading it.
  par::zero_bytes(dout + j + 1, int64_t(nfft / 2 + 1 - j) * int64_t(sizeof(double)));  // +0.0
  mp_detail::CheckSum check;
  mp_detail::CheckSum *cs = values ? &check : nullptr;
  if (j > 1) {
    // Balanced digits: a digit of radix/2 or more becomes digit - radix and lends one unit to
    // the next higher digit. This halves the largest magnitude and so the convolution's size.
    // The lent units run as the carries of an addition, from element j down to element 2; the
    // threads take ranges of elements, each entering with the unit its upper neighbour lends.
    const int32_t half = radix / 2;
    const Digit *src = d + shift - 1;  // src[p] is the digit for element p
    int32_t carry = 0;
    if (j >= 3) {
      const int64_t count = j - 2;  // elements 3 .. j, in ranges from the top
      const int parts =
          int(std::min<int64_t>(par::shared_parts(), count / mp_detail::kMinSharedLoad));
      if (parts <= 1) {
        carry = mp_detail::balance_range(src, dout, j, 3, half, radix, 0, cs);
      } else {
        int32_t lowest = 0;
        mp_detail::CheckSum sums[par::kMaxThreads];
        par::for_each_part(count, parts, [&](int t, int64_t b, int64_t e) {
          const int hi = int(j - b), lo = int(j - e + 1);
          const int32_t c =
              mp_detail::balance_range(src, dout, hi, lo, half, radix,
                                       mp_detail::unit_lent_to(src, hi, j, half), cs ? &sums[t] : nullptr);
          if (t == parts - 1) lowest = c;
        });
        carry = lowest;
        if (cs)
          for (int t = 0; t < parts; t++) check.add(sums[t]);
      }
    }
    dout[2] = double(int32_t(src[2]) + carry);
  }
  dout[1] = double(lead);
  dout[0] = double(int64_t(mp_exponent(in)) - shift);
  if (cs) {
    mp_detail::check_positions(dout + 1, 0, std::min(j, 2), 1.0, check);  // elements 1 and 2
    *values = check.values;
  }
}

// mp_fft_store as steps, called in order by fft_store at the end. Digit t of the result is
// released from position t, the array element src[t] = din[t + 1 - ofs] times 2/nfft (ofs from
// step 1: with a two-digit leading product, digit 0 is made of carries alone). The carries run
// from the last digit toward the front.
namespace mp_detail {

// The radix and the transform scale of one store, as doubles.
struct StoreConstants {
  double r, rinv, scale;
  // Position t holds the integer v = round(x) + carry, x its convolution value: digit t is
  // v mod radix and floor(v/radix) is carried on. With m = v + 1/2 - radix/2, a half-integer
  // whose quotient by the radix keeps 1/(2 radix) away from every half-integer, that floor is
  // m/radix rounded to nearest, which the rounding constant gives without a library call.
  double bias;
  StoreConstants(int radix, int nfft)
      : r(radix), rinv(1.0 / r), scale(2.0 / nfft), bias(0.5 - 0.5 * r) {}
};

// Step 1. The exact leading product din[nfft + 1] tells whether it has two digits (returns 1
// if so, the offset of the positions against the digits, else 0) and separates position 0 from
// the top position that wrapped onto it: afterwards din[1] is the leading product alone and
// din[nfft + 1] the top position, both in the array's units (nfft/2 times the value).
inline int unfold_top(const StoreConstants &k, int nfft, double *din) {
  const double c_abs = std::fabs(din[nfft + 1]);
  const int ofs = c_abs + 0.5 >= k.r ? 1 : 0;
  const double e = c_abs * (nfft / 2);
  din[nfft + 1] = din[1] - e;
  din[1] = e;
  return ofs;
}

// Step 2. Everything below the last digit (array elements from, from + 1, .. nfft + 1), in units
// of the position just below it, rounded into the carry that enters the last digit:
// floor((tail + 0.5)/radix + 0.5), formed as radix * hi + lo. A tail that is not finite gives a
// NaN carry, which every later carry inherits.
inline double round_tail(const StoreConstants &k, int nfft, int from, const double *din) {
  const double r2 = k.r * k.r;
  double tail = 0.0, weight = 1.0;
  for (int t = from; t <= nfft + 1; t++) {
    tail += din[t] * weight;
    weight /= k.r;
    if (weight < kTailEpsilon) break;
  }
  tail *= k.scale;
  const double q0 = (tail + 0.5) / r2;
  const double hi = std::trunc(q0) - 1.0;
  const double lo = std::trunc(k.r * (q0 - hi) + 0.5);
  return k.r * hi + lo;
}

// A position's convolution value rounded to the nearest integer; dist keeps the largest distance
// between the two (a value that is not finite leaves dist alone and spoils the carries instead).
inline double round_position(const StoreConstants &k, double value, double &dist) {
  const double v = value * k.scale;
  const double x = round_to_integer(v);
  const double e = std::fabs(v - x);
  dist = e > dist ? e : dist;
  return x;
}

// Step 3a. One carry chain over positions hi, hi - 1, .. lo: each position rounded, the carry cy
// added, the digit written and the new carry passed on. Returns the carry out of position lo.
template <class Digit>
inline double carry_run(const StoreConstants &k, const double *src, int hi, int lo, double cy,
                        Digit *d, double &dist) {
  for (int t = hi; t >= lo; t--) {
    const double x = round_position(k, src[t], dist);
    const double q = round_to_integer((x + k.bias + cy) * k.rinv);
    d[t] = Digit(digit_in_range(x + cy - q * k.r, k.r));
    cy = q;
  }
  return cy;
}

// How the carry pass of step 3b holds the chains: one chain per double (the fallback), or two
// chains in the lanes of an fft::V2. Both do the same IEEE operations per chain, so they give the
// same digits; mp_fft_store takes the vectors where the base instruction set has them, unless
// the build defines PI_SCALAR_STORE (CMake option of that name).
struct ScalarChains {
  typedef double T;
  static constexpr int kWidth = 1, kChains = kCarryChains;
  static T splat(double x) { return x; }
  static T load(const double *p) { return p[0]; }
  static void store(double *p, T x) { p[0] = x; }
  static T lanes(const double (*xb)[kStoreBlock], int c, int i) { return xb[c][i]; }
  // max(v, 0) then min(., top), as digit_in_range writes them; digits[0] = the truncation.
  static void clamp_to_digits(T v, T zero, T top, int32_t *digits) {
    const T lo = v > zero ? v : zero;
    digits[0] = int32_t(lo < top ? lo : top);
  }
};

struct VectorChains {
  typedef fft::V2 T;
  static constexpr int kWidth = 2, kChains = kCarryChains;
  static T splat(double x) { return fft::splat2(x); }
  static T load(const double *p) { return fft::load2(p); }
  static void store(double *p, T x) { fft::store2(p, x); }
  // Lane l: chain c + l.
  static T lanes(const double (*xb)[kStoreBlock], int c, int i) {
    return fft::vec2(xb[c][i], xb[c + 1][i]);
  }
  static void clamp_to_digits(T v, T zero, T top, int32_t *digits) {
    fft::trunc_int32(fft::min2(fft::max2(v, zero), top), digits[0], digits[1]);
  }
};

#if defined(FFT_V2_SSE2) && !defined(PI_SCALAR_STORE)
typedef VectorChains StoreChains;
#else
typedef ScalarChains StoreChains;
#endif

// The AVX2 pass (mp/fft_store_avx2.h), which mp_fft_store takes when the transforms run their
// AVX2 kernels.
struct WideChains {
  static constexpr int kChains = kWideChains;
};

// Rounds the cnt positions at, at + 1, .. of each chain c (positions c * seg + at + i) into
// xb[c][i] = round(value) + bias, the carry pass's form; near[i] keeps the largest distance met
// in column i. No position depends on another here, so this runs as vector code.
inline void round_block(const StoreConstants &k, const double *src, int seg, int at, int cnt,
                        double (&xb)[kCarryChains][kStoreBlock], double (&near)[kStoreBlock]) {
  for (int c = 0; c < kCarryChains; c++) {
    const double *p = src + (c * seg + at);  // p[i]: position c * seg + at + i
    for (int i = 0; i < cnt; i++) xb[c][i] = round_position(k, p[i], near[i]) + k.bias;
  }
}

// The check of the positions a carry pass releases, chain by chain and block by block while
// they are in cache: pos0 is the coefficient position of relative position 0, w[c] the power
// h^p of the first position p of chain c's current block (mp/fft_check.h).
template <int C>
struct ChainCheck {
  CheckSum *sum;
  int64_t pos0;
  uint32_t w[C];
  // The first block of chains of seg positions, from relative position at of each chain.
  void start(int seg, int at) {
    const uint32_t step = check_power(kCheckPoint, seg);
    w[0] = check_power(kCheckPoint, pos0 + at);
    for (int c = 1; c < C; c++) w[c] = w[c - 1] * step;
  }
  // The next block starts cnt positions lower.
  static constexpr uint32_t kBlockDown = check_power(kCheckPointInverse, kStoreBlock);
  static constexpr uint32_t kBlockLast = check_power(kCheckPoint, kStoreBlock - kCheckLanes);
  void down(int cnt) {
    const uint32_t f = cnt == kStoreBlock ? kBlockDown : check_power(kCheckPointInverse, cnt);
    for (int c = 0; c < C; c++) w[c] *= f;
  }
  // The block's cnt positions of chain c, p[0 .. cnt - 1], scaled as the store scales them.
  void take(int c, int seg, int at, const double *p, int cnt, double scale) {
    const int whole = cnt / kCheckLanes * kCheckLanes;
    CheckLanes lanes;
    for (int i = 0; i < whole; i += kCheckLanes) {
      uint32_t v[kCheckLanes];
      for (int j = 0; j < kCheckLanes; j++) v[j] = check_bits(p[i + j] * scale);
      lanes.round(v);
    }
    const int64_t first = pos0 + int64_t(c) * seg + at;
    if (whole > 0)
      lanes.add_to(first, w[c] * (whole == kStoreBlock ? kBlockLast
                                                       : check_power(kCheckPoint, whole - kCheckLanes)),
                   *sum);
    for (int i = whole; i < cnt; i++)
      check_position(int64_t(int32_t(check_bits(p[i] * scale))), first + i, *sum);
  }
};

// Releases the carries of one block of round_block, from its last column to its first: chain c
// enters with carry cy[c], writes digits c * seg + at + i and leaves with the carry out of
// digit c * seg + at in cy[c]. The carries run through the rounded values x + bias, which leaves
// four dependent operations per position.
template <class Chains, class Digit>
inline void carry_block(const StoreConstants &k, const double (&xb)[kCarryChains][kStoreBlock],
                        int seg, int at, int cnt, double (&cy)[kCarryChains], Digit *d) {
  typedef typename Chains::T T;
  constexpr int W = Chains::kWidth, G = kCarryChains / W;
  static_assert(kCarryChains % W == 0, "whole groups of chains");
  const T r = Chains::splat(k.r), rinv = Chains::splat(k.rinv), bias = Chains::splat(k.bias);
  const T rounding = Chains::splat(kRoundingConstant);
  const T zero = Chains::splat(0.0), top = Chains::splat(k.r - 1.0);
  T carry[G];
  for (int g = 0; g < G; g++) carry[g] = Chains::load(cy + g * W);
  for (int i = cnt - 1; i >= 0; i--) {
    for (int g = 0; g < G; g++) {  // chains g * W .. g * W + W - 1
      const T sum = Chains::lanes(xb, g * W, i) + carry[g];
      const T q = (sum * rinv + rounding) - rounding;
      const T v = (sum - bias) - q * r;
      carry[g] = q;
      int32_t digits[W];
      Chains::clamp_to_digits(v, zero, top, digits);
      for (int l = 0; l < W; l++) d[(g * W + l) * seg + at + i] = Digit(digits[l]);
    }
  }
  for (int g = 0; g < G; g++) Chains::store(cy + g * W, carry[g]);
}

// Step 3b. The carry is a chain of four dependent operations per position, so kCarryChains
// independent chains run side by side over consecutive segments: chain c covers positions
// c * seg + 1 .. (c + 1) * seg and enters with cy[c]; on return cy[c] is the carry out of
// position c * seg + 1. Block by block, the rounding of every chain's next positions comes first,
// then their carries.
template <class Chains, class Digit>
inline void carry_chains(const StoreConstants &k, const double *src, int seg,
                         double (&cy)[kCarryChains], Digit *d, double &dist,
                         ChainCheck<kCarryChains> *check) {
  constexpr int B = kStoreBlock;
  double near[B] = {};  // per column the largest distance met in the blocks
  for (int k0 = 0; k0 < seg; k0 += B) {
    const int cnt = std::min(B, seg - k0);
    const int at = seg - k0 - cnt + 1;  // the block is positions at .. at + cnt - 1 of a chain
    double xb[kCarryChains][B];
    round_block(k, src, seg, at, cnt, xb, near);
    if (check) {
      if (k0 == 0) {
        check->start(seg, at);
      } else {
        check->down(cnt);
      }
      for (int c = 0; c < kCarryChains; c++)
        check->take(c, seg, at, src + (c * seg + at), cnt, k.scale);
    }
    carry_block<Chains>(k, xb, seg, at, cnt, cy, d);
  }
  for (double m : near) dist = std::max(dist, m);
}

// Step 4. A carry in that enters digit hi, after the digits hi, hi - 1, .. lo were released
// without it: added in from digit hi toward the front, where it dies out within a few digits.
// Integer carries add in any order, so the digits are those of a single chain. Returns what
// is carried out of digit lo.
template <class Digit>
inline double merge_carry(const StoreConstants &k, double in, int hi, int lo, Digit *d) {
  for (int t = hi; t >= lo && in != 0.0; t--) {
    const double v = double(int32_t(d[t])) + in;
    in = round_to_integer((v + k.bias) * k.rinv);
    d[t] = Digit(digit_in_range(v - in * k.r, k.r));
  }
  return in;
}

// Step 3b by Chains: its own pass, or the AVX2 one. With check, the positions join the check
// values, relative position t being coefficient position pos0 + t.
template <class Chains, class Digit>
inline void chains_pass(const StoreConstants &k, const double *src, int seg,
                        double (&cy)[Chains::kChains], Digit *d, double &dist, CheckSum *check,
                        int64_t pos0) {
  if constexpr (std::is_same<Chains, WideChains>::value) {
    const WideConstants w{k.r, k.rinv, k.scale, k.bias};
    uint32_t values[3] = {0, 0, 0};
    carry_chains_avx2(w, src, seg, cy, d, dist, check ? values : nullptr, pos0);
    if (check) {
      check->values.at_one += values[0];
      check->values.at_minus_one += values[1];
      check->values.at_point += values[2];
    }
  } else if (check) {
    ChainCheck<kCarryChains> chain_check{check, pos0, {}};
    carry_chains<Chains>(k, src, seg, cy, d, dist, &chain_check);
  } else {
    carry_chains<Chains>(k, src, seg, cy, d, dist, nullptr);
  }
}

// Chains::kChains chains of seg positions each over positions at, at + 1, .. at +
// Chains::kChains * seg - 1, the carry from beyond entering the last chain; the other chains
// start with none and their outgoing carries are merged into the chain before. Returns the
// carry out of digit at.
template <class Chains, class Digit>
inline double carry_tile(const StoreConstants &k, const double *src, int at, int seg,
                         double carry, Digit *d, double &dist, CheckSum *check, int ofs) {
  constexpr int C = Chains::kChains;
  double cy[C] = {};
  cy[C - 1] = carry;
  chains_pass<Chains>(k, src + (at - 1), seg, cy, d + (at - 1), dist, check,
                      int64_t(at) - 1 - ofs);
  for (int c = C - 2; c >= 0; c--)
    cy[c] += merge_carry(k, cy[c + 1], at + (c + 1) * seg - 1, at + c * seg, d);
  return cy[0];
}

// Positions hi, hi - 1, .. lo with the carry from beyond entering at hi, in tiles of
// kTilePositions from the back, so that the chains read and write one short stretch of the
// arrays at a time. What is left over at the back goes first, as a plain chain and one shorter
// tile. Returns the carry out of digit lo.
// With check, the positions join the check values as the chains round them; src[t] is
// coefficient t - ofs of the product.
template <class Chains, class Digit>
double release_range(const StoreConstants &k, const double *src, int lo, int hi, double carry,
                     Digit *d, double &dist, CheckSum *sum = nullptr, int ofs = 0) {
  constexpr int C = Chains::kChains, kTile = kTilePositions, kSegment = kTile / C;
  static_assert(kTile % C == 0, "whole segments in a tile");
  CheckSum local;  // on this thread's stack, as in balance_range
  CheckSum *check = sum ? &local : nullptr;
  const int len = hi - lo + 1, rest = len % kTile;
  const int short_seg = rest / C, plain = rest % C;
  int top = hi;
  if (plain > 0) {
    if (check) check_positions(src + top - plain + 1, top - plain + 1 - ofs, plain, k.scale, *check);
    carry = carry_run(k, src, top, top - plain + 1, carry, d, dist);
    top -= plain;
  }
  if (short_seg > 0) {
    top -= C * short_seg;
    carry = carry_tile<Chains>(k, src, top + 1, short_seg, carry, d, dist, check, ofs);
  }
  for (; top >= lo + kTile - 1; top -= kTile) {
    // The tile after next is fetched ahead: a tile's short stretches are too short for the
    // processor to find them itself.
    const int ahead = top - 2 * kTile;
    if (ahead - kTile + 1 >= lo)
      for (int t = ahead; t > ahead - kTile; t -= kLineDoubles) __builtin_prefetch(src + t);
    carry = carry_tile<Chains>(k, src, top - kTile + 1, kSegment, carry, d, dist, check, ofs);
  }
  if (sum) sum->add(local);
  return carry;
}

// Steps 3 and 4 for positions last .. 1, the carry from beyond entering at last: the threads
// take consecutive ranges, each released from a zero carry but the last, and then the carry
// out of each range is merged into the range before. Returns the carry out of digit 1.
template <class Chains, class Digit>
double release_carries(const StoreConstants &k, const double *src, int last, double carry,
                       Digit *d, double &dist, CheckSum *check = nullptr, int ofs = 0) {
  if (last < Chains::kChains * kMinChainLength) {
    if (check) check_positions(src + 1, 1 - ofs, last, k.scale, *check);
    return carry_run(k, src, last, 1, carry, d, dist);
  }
  const int ranges =
      std::max(1, std::min(par::shared_parts(), last / (kCarryChains * kMinSharedChain)));
  const auto bound = [&](int g) { return int(int64_t(last) * g / ranges); };
  double out[par::kMaxThreads];
  double near[par::kMaxThreads] = {};
  CheckSum sums[par::kMaxThreads];
  par::for_each_part(ranges, ranges, [&](int g, int64_t, int64_t) {
    out[g] = release_range<Chains>(k, src, bound(g) + 1, bound(g + 1),
                                   g == ranges - 1 ? carry : 0.0, d, near[g],
                                   check ? &sums[g] : nullptr, ofs);
  });
  for (int g = ranges - 2; g >= 0; g--)
    out[g] += merge_carry(k, out[g + 1], bound(g + 1), bound(g) + 1, d);
  for (int g = 0; g < ranges; g++) dist = std::max(dist, near[g]);
  if (check)
    for (int g = 0; g < ranges; g++) check->add(sums[g]);
  return out[0];
}

// Step 5. The report: the largest distance of this product's positions, NaN in place of it when
// the final carry is not finite (a coefficient, or the tail, was not).
inline void report_roundoff(double dist, double carry, StoreReport *report) {
  if (report) report->distance = std::isfinite(carry) ? dist : NAN;
}

// Step 6. The carry out of digit 1 completes digit 0 (with the leading product when that has a
// single digit, ofs == 0); a carry that reaches past it makes one more leading digit and drops
// the last. Then the sign (from the leading product) and the exponent. Returns digit 0.
template <class Digit>
inline int normalise(const StoreConstants &k, int count, int ofs, double lead_product,
                     double carry, const double *din, Digit *out) {
  Digit *d = mp_digits(out);
  double z = carry + 0.5;
  if (ofs == 0) z += din[1] * k.scale;
  const double top = std::trunc(z / k.r);
  d[0] = Digit(digit_in_range(std::trunc(z - k.r * top), k.r));
  if (top > 0) {
    par::move_bytes(d + 1, d, int64_t(count - 1) * int64_t(sizeof(Digit)));
    d[0] = Digit(digit_in_range(top, k.r));
    ofs++;
  }
  const int32_t lead = int32_t(d[0]);
  if (lead == 0) {
    mp_set_sign(out, 0);
    mp_set_exponent(out, 0);
  } else {
    mp_set_sign(out, lead_product > 0.5 ? 1 : -1);
    mp_set_exponent(out, int32_t(std::floor(din[0] + ofs + 0.5)));
  }
  return lead;
}

// check_positions over a long run on the run's threads (the positions below a product's last
// digit, up to half the array): each part sums on its own and joins the whole at its end, and
// sums modulo 2^32 in any order are the same.
inline void check_positions_shared(const double *el, int64_t p0, int64_t count, double scale,
                                   CheckSum &sum) {
  if (count < 2 * int64_t(kMinSharedLoad) || par::threads() <= 1) {
    check_positions(el, p0, count, scale, sum);
    return;
  }
  std::atomic<uint32_t> at_one{0}, at_minus_one{0}, at_point{0};
  par::for_parts(count, kLoadBlock, kMinSharedLoad, [&](int64_t begin, int64_t end) {
    CheckSum part;
    check_positions(el + begin, p0 + begin, end - begin, scale, part);
    at_one.fetch_add(part.values.at_one, std::memory_order_relaxed);
    at_minus_one.fetch_add(part.values.at_minus_one, std::memory_order_relaxed);
    at_point.fetch_add(part.values.at_point, std::memory_order_relaxed);
  });
  CheckSum whole;
  whole.values.at_one = at_one.load();
  whole.values.at_minus_one = at_minus_one.load();
  whole.values.at_point = at_point.load();
  sum.add(whole);
}

// mp_fft_store with the carry pass of Chains: the steps in order.
template <class Chains, class Digit>
int fft_store(int count, int radix, int nfft, double *din, Digit *out, StoreReport *report) {
  const StoreConstants k(radix, nfft);
  const double lead_product = din[nfft + 1];
  const int ofs = unfold_top(k, nfft, din);

  // Digits mc .. count - 1 lie beyond the product.
  Digit *d = mp_digits(out);
  const int mc = std::min(count, nfft + ofs + 1);
  par::zero_bytes(d + mc, int64_t(count - mc) * int64_t(sizeof(Digit)));

  double carry = round_tail(k, nfft, mc - ofs + 1, din);
  const double *src = din + 1 - ofs;  // src[t] is position t
  const int last = mc - 1;            // positions last .. 1 release their carries
  double dist = 0.0;
  // The check takes every coefficient: those released below, the leading product (position 0,
  // unless it is released as position 1 of two leading digits) and those below the last digit.
  CheckSum check;
  CheckSum *cs = report && report->check ? &check : nullptr;
  if (cs) {
    if (ofs == 0) check_positions(din + 1, 0, 1, k.scale, check);
    check_positions_shared(din + mc - ofs + 1, mc - ofs, int64_t(nfft) + 1 - mc + ofs, k.scale,
                           check);
  }
  carry = release_carries<Chains>(k, src, last, carry, d, dist, cs, ofs);
  report_roundoff(dist, carry, report);
  if (cs) {
    report->values = check.values;
  }
  return normalise(k, count, ofs, lead_product, carry, din, out);
}

}  // namespace mp_detail

template <class Digit>
int mp_fft_store(int count, int radix, int nfft, double *din, Digit *out, StoreReport *report) {
#if defined(MP_HAVE_AVX2_STORE) && !defined(PI_SCALAR_STORE)
  if (fft::isa::active() == fft::isa::Path::kAvx2)
    return mp_detail::fft_store<mp_detail::WideChains>(count, radix, nfft, din, out, report);
#endif
  return mp_detail::fft_store<mp_detail::StoreChains>(count, radix, nfft, din, out, report);
}

// Explicit instantiation of the conversions for one digit type.
#define MP_INSTANTIATE_FFT_CONVERSIONS(Digit)                                    \
  template void mp_fft_load<Digit>(int, int, int, int, const Digit *, double *, CheckValues *); \
  template int mp_fft_store<Digit>(int, int, int, double *, Digit *, StoreReport *);
