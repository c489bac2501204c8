// mp/elementary_impl.h: definitions of the elementary operations over the digit type.
//
// Included by the two instantiation units only (mp/elementary.cpp, mp16/elementary16.cpp).
// Digits are read widened to int32_t (or double) before any arithmetic; only a finished digit,
// always in [0, radix), is narrowed back to Digit. Every loop that may run with out aliased to
// an input reads each input element before it writes the element at that address.
#pragma once

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

#include "par/parallel.h"
#include "mp/elementary.h"
#include "tuning/tuning.h"

namespace mp_detail {

// Exponents are formed in 64 bits and stored back in 32 (modular for values outside int32_t,
// which no meaningful number reaches).
inline int32_t exponent32(int64_t e) { return int32_t(uint32_t(uint64_t(e))); }

// A digit shift between two exponents, with every shift of n or more counted as n.
inline int clamp_shift(int64_t d, int n) { return d > n ? n : int(d); }

// A double in [0, radix) that holds an integer, as a digit.
template <class Digit>
inline Digit digit_of(double v) {
  return Digit(int32_t(v));
}

// Carries and borrows are released block by block. Within a block every digit first takes the
// carry its less significant neighbour would give without an incoming one; only a digit that
// sits exactly on the edge (radix - 1 plus a carry, 0 less a borrow) lets an incoming carry
// through, and such a block is redone in order. The straight blocks have no chain from digit
// to digit, so they run as vector code. Every block reads all its inputs before it writes, and
// writes only positions at or above the ones it reads, as the plain loop would.
using tuning::kCarryBlock;  // digits per block (tuning/tuning.h)

// out[k] = a[k] + b[k] + carry (kSub: a[k] - b[k] - borrow) for k = len-1 down to 0, carries
// and borrows moving to lower k; returns the carry or borrow out of position 0. Digits of a and
// b lie in [0, radix), the incoming carry or borrow is 0 or 1.
template <bool kSub, class Digit>
int32_t sum_run(int len, int32_t radix, const Digit *a, const Digit *b, Digit *out, int32_t carry) {
  constexpr int B = kCarryBlock;
  // A position's sum s gives out v = s + carry in: carry out when v >= radix (borrow when
  // v < 0), and the digit v - radix * carry (v + radix * borrow).
  const int32_t dir = kSub ? -1 : 1;
  auto out_of = [radix](int32_t v) -> int32_t { return kSub ? (v < 0 ? 1 : 0) : (v >= radix ? 1 : 0); };
  int k = len;
  while (k >= B) {
    k -= B;
    int32_t s[B], g[B + 1], t[B];
    for (int i = 0; i < B; i++) s[i] = int32_t(a[k + i]) + dir * int32_t(b[k + i]);
    for (int i = 0; i < B; i++) g[i] = out_of(s[i]);
    g[B] = carry;
    int32_t edge = 0;
    for (int i = 0; i < B; i++) {
      t[i] = s[i] - dir * (radix * g[i] - g[i + 1]);
      edge |= kSub ? (t[i] < 0 ? 1 : 0) : (t[i] == radix ? 1 : 0);
    }
    if (edge) {
      for (int i = B - 1; i >= 0; i--) {
        const int32_t v = s[i] + dir * carry;
        carry = out_of(v);
        out[k + i] = Digit(v - dir * radix * carry);
      }
    } else {
      for (int i = 0; i < B; i++) out[k + i] = Digit(t[i]);
      carry = g[0];
    }
  }
  for (int i = k - 1; i >= 0; i--) {
    const int32_t v = int32_t(a[i]) + dir * (int32_t(b[i]) + carry);
    carry = out_of(v);
    out[i] = Digit(v - dir * radix * carry);
  }
  return carry;
}

// Digits per part below which a loop over digits is cut no further (tuning/tuning.h).
using tuning::kMinSharedDigits;

// Whether the len digits from out and from x are the same or disjoint, so that parts of a
// loop over them may run at once (a shifted overlap must run in order).
template <class Digit>
bool same_or_apart(const Digit *out, const Digit *x, int len) {
  const std::less<const Digit *> before;
  return out == x || !before(out, x + len) || !before(x, out + len);
}

// The parts of a loop over len digits (par::shared_parts), one when out overlaps an input
// shifted.
template <class Digit>
int digit_parts(int len, const Digit *out, const Digit *a, const Digit *b) {
  if (!same_or_apart(out, a, len) || !same_or_apart(out, b, len)) return 1;
  return std::max(1, std::min(par::shared_parts(), len / kMinSharedDigits));
}

// The carry (kSub: borrow) that positions from .. len - 1 of sum_run pass to position from - 1,
// with carry entering at len - 1: a position whose sum is at least radix gives one and one at
// most radix - 2 none (a difference below 0 gives a borrow, above 0 none), whatever enters it;
// radix - 1 (0) passes on what it receives.
template <bool kSub, class Digit>
int32_t carry_into(int from, int len, int32_t radix, const Digit *a, const Digit *b, int32_t carry) {
  for (int k = from; k < len; k++) {
    const int32_t s = kSub ? int32_t(a[k]) - int32_t(b[k]) : int32_t(a[k]) + int32_t(b[k]);
    const int32_t edge = kSub ? 0 : radix - 1;
    if (s != edge) return kSub ? (s < 0 ? 1 : 0) : (s > edge ? 1 : 0);
  }
  return carry;
}

// sum_run over parts of the digits on the run's threads: the carry entering each part is
// found from the digits first, before any part writes.
template <bool kSub, class Digit>
int32_t shared_sum_run(int len, int32_t radix, const Digit *a, const Digit *b, Digit *out,
                       int32_t carry) {
  const int parts = digit_parts(len, out, a, b);
  if (parts <= 1) return sum_run<kSub>(len, radix, a, b, out, carry);
  int32_t in[par::kMaxThreads], result = 0;
  par::for_each_part(len, parts, [&](int t, int64_t, int64_t hi) {
    in[t] = carry_into<kSub>(int(hi), len, radix, a, b, carry);
  });
  par::for_each_part(len, parts, [&](int t, int64_t lo, int64_t hi) {
    const int32_t c = sum_run<kSub>(int(hi - lo), radix, a + lo, b + lo, out + lo, in[t]);
    if (t == 0) result = c;
  });
  return result;
}

// The halves o[t] = x[t] / 2 + h (x[t - 1] odd) for t = lo .. hi - 1 (hi > lo) of mp_halve with an
// even radix, 2h: odd is x[lo - 1] odd, last the value of x[hi - 1], read before any part
// wrote (o may be x shifted one place down). Returns x[hi - 1] odd.
template <class Digit>
int32_t halve_run(const Digit *x, Digit *o, int lo, int hi, int32_t odd, int32_t h, int32_t last) {
  constexpr int B = kCarryBlock;
  int t = lo;
  for (; t + B < hi; t += B) {
    int32_t v[B], y[B];
    for (int i = 0; i < B; i++) v[i] = int32_t(x[t + i]);
    y[0] = (v[0] >> 1) + h * odd;
    for (int i = 1; i < B; i++) y[i] = (v[i] >> 1) + h * (v[i - 1] & 1);
    odd = v[B - 1] & 1;
    for (int i = 0; i < B; i++) o[t + i] = Digit(y[i]);
  }
  for (; t < hi; t++) {
    const int32_t v = t == hi - 1 ? last : int32_t(x[t]);
    o[t] = Digit((v >> 1) + h * odd);
    odd = v & 1;
  }
  return odd;
}

// out[0 .. len) = a[0 .. len) + carry at position len-1 (a carry of 0 or 1); returns the carry
// out of position 0. The carry stops at the first digit below radix - 1, and the rest is a copy.
template <class Digit>
int32_t carry_run(int len, int32_t radix, const Digit *a, Digit *out, int32_t carry) {
  int j = len - 1;
  for (; j >= 0 && carry; j--) {
    const int32_t v = int32_t(a[j]) + 1;
    carry = v >= radix ? 1 : 0;
    out[j] = Digit(v - radix * carry);
  }
  if (out != a && j >= 0) par::move_bytes(out, a, int64_t(j + 1) * int64_t(sizeof(Digit)));
  return carry;
}

// out[0 .. len) = a[0 .. len) - borrow at position len-1; returns the borrow out of position 0.
template <class Digit>
int32_t borrow_run(int len, int32_t radix, const Digit *a, Digit *out, int32_t borrow) {
  int j = len - 1;
  for (; j >= 0 && borrow; j--) {
    const int32_t v = int32_t(a[j]) - 1;
    borrow = v < 0 ? 1 : 0;
    out[j] = Digit(v + radix * borrow);
  }
  if (out != a && j >= 0) par::move_bytes(out, a, int64_t(j + 1) * int64_t(sizeof(Digit)));
  return borrow;
}

// Digits lo .. hi - 1 of mp_mag_times_int, lowest place first, with carry entering at hi - 1;
// out may be nullptr (the carry only). Returns the carry out of position lo. A carry entering
// at most m leaves at most m, and the carry out never falls when the carry in grows.
template <class Digit>
double times_int_run(int lo, int hi, double r, double m, const Digit *a, Digit *out, double carry) {
  const double rinv = 1 / r;
  for (int j = hi - 1; j >= lo; j--) {
    const double v = m * double(a[j]) + carry + 0.5;
    carry = std::trunc(v * rinv);
    if (out) out[j] = digit_of<Digit>(v - r * carry);
  }
  return carry;
}

// The carry of mp_mag_times_int entering position from - 1, from the digits from .. n - 1: the
// places just below from, run with the least and the most carry that can enter them, give the
// same carry once enough of them are taken (each place narrows the span about radix times), and
// that carry is then the one the whole run gives. For a whole m with m radix < 2^51 the most is
// m - 1 (a carry of at most m - 1 leaves at most (m radix - 1/2) / radix, rounded below m), and
// then a run of digits radix - 1, which sends m - 1 on for any carry up to it, settles at once.
template <class Digit>
double times_int_carry(int from, int n, double r, double m, const Digit *a) {
  const double most = m >= 1 && m == std::trunc(m) && m * r < 2251799813685248.0 ? m - 1 : m;
  for (int w = 8;; w *= 2) {
    const int top = std::min(n, from + w);
    const double least = times_int_run<Digit>(from, top, r, m, a, nullptr, 0.0);
    if (top == n) return least;  // nothing enters below the last digit
    if (times_int_run<Digit>(from, top, r, m, a, nullptr, most) == least) return least;
  }
}

// Quotient digits from .. to - 1 of mp_mag_over_int with the remainder rem entering: digit j
// takes dividend digit s + j, or, for the last s of them when saved is given, saved[0 .. s)
// (the dividend digits past the range, read before another part overwrote them). Returns the
// remainder left.
template <class Digit>
double over_int_run(int from, int to, int s, double r, double q, const Digit *a, const Digit *saved,
                    Digit *out, double rem) {
  const double qinv = 1 / q;
  const auto step = [&](int j, Digit d) {
    const double v = r * rem + double(d) + 0.5;
    const double o = std::trunc(v * qinv);
    out[j] = digit_of<Digit>(o);
    rem = std::trunc(v - q * o);
  };
  const int own = saved ? to - s : to;  // the digits read from a
  int j = from;
  for (; j < own; j++) step(j, a[s + j]);
  for (; j < to; j++) step(j, saved[j - own]);
  return rem;
}

// The most dividend digits a shared division may bring down before its first quotient digit.
constexpr int kOverIntMaxShift = 4;

// The threads taking part in the quotient digits 1 .. body of mp_mag_over_int. Shared only for
// a whole divisor q < 2^32 (so that products of remainders fit 64 bits) with radix * q <= 2^48:
// then every step of the loop is exact, v = radix rem + digit + 1/2 lies 1/2 off a multiple of
// q, and v / q is rounded by less than radix 2^-52 < 1/(2q), so each quotient digit and
// remainder are those of exact division.
template <class Digit>
int over_int_parts(int body, int s, double r, double q, const Digit *out, const Digit *a) {
  if (body < 2 || s > kOverIntMaxShift || q < 2 || q > 4294967295.0 || q != std::trunc(q) ||
      r != std::trunc(r) || r * q > 281474976710656.0)
    return 1;
  if (!same_or_apart(out, a, body + s + 1)) return 1;
  return std::max(1, std::min(par::shared_parts(), body / kMinSharedDigits));
}

// The first j < n with a[j] != b[j], or n; b == nullptr compares with zero. Blocks of digits go
// without a branch per digit, so that the long equal leading parts of converging numbers, and
// the zeros their difference starts with, pass in vector registers.
template <class Digit>
int first_difference(int n, const Digit *a, const Digit *b) {
  constexpr int kBlock = 64;
  int j = 0;
  for (; j + kBlock <= n; j += kBlock) {
    uint32_t d = 0;
    if (b) {
      for (int i = 0; i < kBlock; i++) d |= uint32_t(a[j + i] ^ b[j + i]);
    } else {
      for (int i = 0; i < kBlock; i++) d |= uint32_t(a[j + i]);
    }
    if (d != 0) break;
  }
  while (j < n && a[j] == (b ? b[j] : Digit(0))) j++;
  return j;
}

// first_difference over long strings on the run's threads: the first kPrefix digits on the
// caller (most numbers differ early), the rest in pieces taken in order, each skipped once a
// difference lies before it. The least difference found is the first, as one thread finds it.
template <class Digit>
int shared_first_difference(int n, const Digit *a, const Digit *b) {
  constexpr int kPrefix = tuning::kDifferencePrefix;
  constexpr int64_t kGrain = tuning::kDifferenceGrain;
  const int head = first_difference(std::min(n, kPrefix), a, b);
  if (head < kPrefix || n <= kPrefix) return head;
  std::atomic<int> first{n};
  par::for_parts(n - kPrefix, kGrain, kMinSharedDigits, [&](int64_t lo, int64_t hi) {
    const int from = kPrefix + int(lo);
    if (from >= first.load(std::memory_order_relaxed)) return;
    const int len = int(hi - lo);
    const int k = first_difference(len, a + from, b ? b + from : nullptr);
    if (k == len) return;
    int seen = first.load(std::memory_order_relaxed);
    while (from + k < seen &&
           !first.compare_exchange_weak(seen, from + k, std::memory_order_relaxed)) {
    }
  });
  return first.load();
}

// in1 + s2 * |in2| with in1's own sign: the signed addition shared by mp_plus and mp_minus.
template <class Digit>
void signed_sum(int n, int radix, const Digit *in1, const Digit *in2, int32_t s2, Digit *out) {
  const int32_t s1 = mp_sign(in1);
  const int32_t e1 = mp_exponent(in1), e2 = mp_exponent(in2);
  const int64_t d = int64_t(e1) - e2;
  int64_t ex = e1 > e2 ? e1 : e2;
  int32_t sign;
  if (s1 * s2 < 0) {
    // The magnitude with the larger exponent-and-digits view is the minuend; equal views
    // cancel to zero (z = n).
    const int c = mp_mag_compare(n, mp_expview(in1), mp_expview(in2));
    int z;
    if (c >= 0)
      z = mp_mag_minus(n, radix, clamp_shift(d, n), mp_digits(in1), mp_digits(in2), mp_digits(out));
    else
      z = mp_mag_minus(n, radix, clamp_shift(-d, n), mp_digits(in2), mp_digits(in1), mp_digits(out));
    ex -= z;
    sign = c * s1;
    if (z == n) sign = 0;
  } else {
    int64_t shift = d;
    if (s1 * s2 == 0) {
      // By the zero invariant this copies the non-zero operand, or gives zero.
      sign = s1 + s2;
      ex = int64_t(e1) + e2;
      shift = 0;
    } else {
      sign = s1;
    }
    int carry;
    if (shift >= 0)
      carry = mp_mag_plus(n, radix, clamp_shift(shift, n), mp_digits(in1), mp_digits(in2), mp_digits(out));
    else
      carry = mp_mag_plus(n, radix, clamp_shift(-shift, n), mp_digits(in2), mp_digits(in1), mp_digits(out));
    ex += carry;
  }
  mp_set_sign(out, sign);
  mp_set_exponent(out, sign != 0 ? exponent32(ex) : 0);
}

}  // namespace mp_detail

template <class Digit>
void mp_set_zero(int n, int, Digit *out) {
  for (size_t j = 0; j < mp_elements<Digit>(n); j++) out[j] = 0;
}

template <class Digit>
void mp_set_one(int n, int, Digit *out) {
  mp_set_sign(out, 1);
  mp_set_exponent(out, 0);
  Digit *d = mp_digits(out);
  d[0] = 1;
  for (int j = 1; j < n; j++) d[j] = 0;
}

template <class Digit>
void mp_round_to(int n, int radix, int m, Digit *inout) {
  if (m >= n) return;
  if (m < 0) m = 0;
  Digit *d = mp_digits(inout);
  par::zero_bytes(d + m + 1, int64_t(n - m - 1) * int64_t(sizeof(Digit)));
  const int32_t v = 2 * int32_t(d[m]);
  d[m] = 0;
  if (v >= radix) {
    int j = m - 1;
    for (; j >= 0; j--) {
      const int32_t t = int32_t(d[j]) + 1;
      if (t < radix) {
        d[j] = Digit(t);
        break;
      }
      d[j] = 0;
    }
    if (j < 0) {  // the unit passed d0: every kept digit was radix - 1 (or none was kept)
      d[0] = 1;
      mp_set_exponent(inout, mp_detail::exponent32(int64_t(mp_exponent(inout)) + 1));
    }
  }
  if (d[0] == 0) {  // m = 0 and rounded down: nothing is left
    mp_set_sign(inout, 0);
    mp_set_exponent(inout, 0);
  }
}

template <class Digit>
int mp_mag_compare(int n, const Digit *a, const Digit *b) {
  const int32_t ea = mp_view_exponent(a), eb = mp_view_exponent(b);
  if (ea != eb) return ea > eb ? 1 : -1;
  const Digit *da = mp_view_digits(a), *db = mp_view_digits(b);
  const int j = mp_detail::shared_first_difference(n, da, db);
  if (j == n) return 0;
  return int32_t(da[j]) > int32_t(db[j]) ? 1 : -1;
}

template <class Digit>
int mp_compare(int n, int, const Digit *in1, const Digit *in2) {
  const int32_t s1 = mp_sign(in1), s2 = mp_sign(in2);
  if (s1 > s2) return 1;
  if (s1 < s2) return -1;
  return mp_mag_compare(n, mp_expview(in1), mp_expview(in2)) * s1;
}

template <class Digit>
int mp_mag_plus(int n, int radix, int shift, const Digit *a, const Digit *b, Digit *out) {
  assert(shift >= 0);
  if (shift > n) shift = n;
  if (shift == 0 && int32_t(a[0]) + int32_t(b[0]) >= radix) {
    // A new leading digit is certain: add digit pairs one place to the right, so the lowest
    // pair contributes only its carry.
    const int32_t low = int32_t(a[n - 1]) + int32_t(b[n - 1]) >= radix ? 1 : 0;
    mp_detail::sum_run<false>(n - 1, radix, a, b, out + 1, low);
    out[0] = 1;
    return 1;
  }
  int32_t carry = mp_detail::shared_sum_run<false>(n - shift, radix, a + shift, b, out + shift, 0);
  carry = mp_detail::carry_run(shift, radix, a, out, carry);
  if (carry) {  // truncate: the lowest digit is dropped, not rounded
    par::move_bytes(out + 1, out, int64_t(n - 1) * int64_t(sizeof(Digit)));
    out[0] = 1;
  }
  return carry;
}

template <class Digit>
int mp_mag_minus(int n, int radix, int shift, const Digit *a, const Digit *b, Digit *out) {
  assert(shift >= 0);
  if (shift > n) shift = n;
  const int32_t borrow =
      mp_detail::shared_sum_run<true>(n - shift, radix, a + shift, b, out + shift, 0);
  mp_detail::borrow_run(shift, radix, a, out, borrow);
  const int z = mp_detail::shared_first_difference<Digit>(n, out, nullptr);
  if (z > 0 && z < n) {
    par::move_bytes(out, out + z, int64_t(n - z) * int64_t(sizeof(Digit)));
    par::zero_bytes(out + (n - z), int64_t(z) * int64_t(sizeof(Digit)));
  }
  return z;
}

template <class Digit>
void mp_plus(int n, int radix, const Digit *in1, const Digit *in2, Digit *out) {
  mp_detail::signed_sum(n, radix, in1, in2, mp_sign(in2), out);
}

template <class Digit>
void mp_minus(int n, int radix, const Digit *in1, const Digit *in2, Digit *out) {
  mp_detail::signed_sum(n, radix, in1, in2, -mp_sign(in2), out);
}

template <class Digit>
void mp_mag_times_int(int n, double radix, const Digit *a, double m, Digit *out) {
  const double r = radix, rinv = 1 / r;
  const int32_t aexp = mp_view_exponent(a);
  const Digit *ad = mp_view_digits(a);
  Digit *od = mp_view_digits(out);
  double carry = 0;
  const int parts = mp_detail::digit_parts(n, od, ad, ad);
  if (parts <= 1) {
    carry = mp_detail::times_int_run(0, n, r, m, ad, od, 0.0);
  } else {
    double in[par::kMaxThreads];
    par::for_each_part(n, parts, [&](int t, int64_t, int64_t hi) {
      in[t] = mp_detail::times_int_carry(int(hi), n, r, m, ad);
    });
    par::for_each_part(n, parts, [&](int t, int64_t lo, int64_t hi) {
      const double c = mp_detail::times_int_run(int(lo), int(hi), r, m, ad, od, in[t]);
      if (t == 0) carry = c;
    });
  }
  // k: the number of base-radix digits of the final carry.
  double t = carry + 0.5;
  int k = 0;
  while (t > 1) {
    t *= rinv;
    k++;
  }
  mp_view_set_exponent(out, mp_detail::exponent32(int64_t(aexp) + k));
  if (k > 0) {
    // Only for m > radix^n: the carry's lowest digits fall off the end (truncated, as every
    // digit below position n).
    while (k > n) {
      carry = std::trunc((carry + 0.5) * rinv);
      k--;
    }
    for (int j = n - 1; j >= k; j--) od[j] = od[j - k];
    for (int j = k - 1; j >= 0; j--) {
      const double v = carry + 0.5;
      const double q = std::trunc(v * rinv);
      od[j] = mp_detail::digit_of<Digit>(v - r * q);
      carry = q;
    }
  }
}

template <class Digit>
void mp_times_int(int n, int radix, const Digit *in, int m, Digit *out) {
  const int32_t s = mp_sign(in);
  double dm = m;  // negated as a double: -INT_MIN does not overflow
  int32_t sign = 0;
  if (m > 0) {
    sign = s;
  } else if (m < 0) {
    sign = -s;
    dm = -dm;
  }
  mp_mag_times_int(n, double(radix), mp_expview(in), dm, mp_expview(out));
  mp_set_sign(out, sign);
  if (sign == 0) mp_set_exponent(out, 0);
}

template <class Digit>
void mp_mag_over_int(int n, double radix, const Digit *a, double m, Digit *out) {
  const double r = radix, q = m, qinv = 1 / q;
  const int32_t aexp = mp_view_exponent(a);
  const Digit *ad = mp_view_digits(a);
  Digit *od = mp_view_digits(out);
  // Bring down leading digits until the partial dividend reaches m (an all-zero string stops
  // after its n digits instead of looping for ever).
  double acc = 0;
  int i = 0;
  do {
    i++;
    acc = acc * r + (i - 1 < n ? double(ad[i - 1]) : 0.0);
  } while (acc < q - 0.5 && (acc > 0 || i < n));
  double v = acc + 0.5;
  double o = std::trunc(v * qinv);
  od[0] = mp_detail::digit_of<Digit>(o);
  double rem = std::trunc(v - q * o);
  mp_view_set_exponent(out, mp_detail::exponent32(int64_t(aexp) - (i - 1)));
  const int s = i - 1 < n - 1 ? i - 1 : n - 1;
  const int body = n - 1 - s;  // quotient digits 1 .. body take dividend digits s + 1 .. n - 1
  const int parts = mp_detail::over_int_parts(body, s, r, q, od, ad);
  if (parts <= 1) {
    rem = mp_detail::over_int_run<Digit>(1, body + 1, s, r, q, ad, nullptr, od, rem);
  } else {
    // The remainder entering each part is the dividend so far modulo m, which each part's
    // digits modulo m and radix^(its length) modulo m give in exact integer arithmetic: the
    // loop's remainders are those of exact division (over_int_parts). Each part also keeps the
    // s dividend digits past its end, which the next part overwrites when out is a.
    uint64_t res[par::kMaxThreads], pw[par::kMaxThreads];
    Digit tail[par::kMaxThreads * mp_detail::kOverIntMaxShift];
    const uint64_t ur = uint64_t(r), uq = uint64_t(q);
    par::for_each_part(body, parts, [&](int t, int64_t lo, int64_t hi) {
      uint64_t x = 0, p = 1, b = ur % uq;
      for (int64_t j = lo + 1; j <= hi; j++) x = (x * ur + uint64_t(ad[s + j])) % uq;
      for (int64_t e = hi - lo; e > 0; e >>= 1, b = b * b % uq) {
        if (e & 1) p = p * b % uq;
      }
      res[t] = x;
      pw[t] = p;
      for (int k = 0; k < s && t + 1 < parts; k++)
        tail[t * mp_detail::kOverIntMaxShift + k] = ad[hi + 1 + k];
    });
    double in[par::kMaxThreads];
    uint64_t x = uint64_t(rem);
    for (int t = 0; t < parts; t++) {
      in[t] = double(x);
      x = (x * pw[t] + res[t]) % uq;
    }
    par::for_each_part(body, parts, [&](int t, int64_t lo, int64_t hi) {
      const Digit *saved = t + 1 < parts ? tail + t * mp_detail::kOverIntMaxShift : nullptr;
      const double c =
          mp_detail::over_int_run(int(lo) + 1, int(hi) + 1, s, r, q, ad, saved, od, in[t]);
      if (t + 1 == parts) rem = c;
    });
  }
  for (int j = n - s; j <= n - 1; j++) {  // the dividend's digits are used up
    v = r * rem + 0.5;
    o = std::trunc(v * qinv);
    od[j] = mp_detail::digit_of<Digit>(o);
    rem = std::trunc(v - q * o);
  }
}

template <class Digit>
int mp_over_int(int n, int radix, const Digit *in, int m, Digit *out) {
  if (m == 0) return -1;
  int32_t sign = mp_sign(in);
  double dm = m;
  if (m < 0) {
    sign = -sign;
    dm = -dm;
  }
  if (sign == 0) {
    mp_set_zero(n, radix, out);
    return 0;
  }
  mp_mag_over_int(n, double(radix), mp_expview(in), dm, mp_expview(out));
  mp_set_sign(out, sign);
  return 0;
}

template <class Digit>
void mp_halve(int n, int radix, const Digit *in, Digit *out) {
  const int32_t sign = mp_sign(in), ex = mp_exponent(in);
  const Digit *d = mp_digits(in);
  Digit *o = mp_digits(out);
  // A leading 1 halves into the next place: the exponent drops and a digit is gained at the end.
  const int s = int32_t(d[0]) == 1 ? 1 : 0;
  const int len = n - s;  // output digits taken from d[s ..]
  if (radix % 2 == 0) {
    // With an even radix the unit a digit cannot halve becomes radix/2 in the next place and
    // leaves no remainder there: every output digit depends on two input digits only, so the
    // threads take parts of the digits, each with the two inputs at its edges read first.
    const int32_t h = radix / 2;
    const Digit *x = d + s;  // o[t] = x[t] / 2 + h (x[t - 1] odd), x[-1] = s
    const int parts = len < 2 ? 1 : mp_detail::digit_parts(len, o, x, x);
    int32_t odd_in[par::kMaxThreads], last_in[par::kMaxThreads], odd_out = 0;
    for (int t = 0; t < parts; t++) {
      int64_t lo, hi;
      par::part_of(len, 1, parts, t, &lo, &hi);
      odd_in[t] = lo == 0 ? s : int32_t(x[lo - 1]) & 1;
      last_in[t] = hi > lo ? int32_t(x[hi - 1]) : 0;
    }
    par::for_each_part(len, parts, [&](int t, int64_t lo, int64_t hi) {
      const int32_t odd = mp_detail::halve_run(x, o, int(lo), int(hi), odd_in[t], h, last_in[t]);
      if (t == parts - 1) odd_out = odd;
    });
    if (s == 1) o[n - 1] = Digit(odd_out ? h : 0);
  } else {
    int32_t rem = s;
    for (int t = 0; t < len; t++) {
      const int32_t v = rem * radix + int32_t(d[t + s]);
      o[t] = Digit(v / 2);
      rem = v % 2;
    }
    if (s == 1) o[n - 1] = Digit(rem ? radix / 2 : 0);
  }
  mp_set_sign(out, sign);
  mp_set_exponent(out, mp_detail::exponent32(int64_t(ex) - s));
}

template <class Digit>
double mp_unexp_mp2d(int n, int radix, const Digit *in) {
  const double d1_radix = 1.0 / radix;
  double dout = 0;
  for (int j = n - 1; j >= 0; j--) dout = d1_radix * dout + double(in[j]);
  return dout;
}

template <class Digit>
void mp_unexp_d2mp(int n, int radix, double din, Digit *out) {
  for (int j = 0; j < n; j++) {
    double t = std::trunc(din);
    if (t >= radix) {
      t = radix - 1;
      din = radix;
    } else if (!(t >= 0)) {  // negative or NaN: no digit to take
      t = 0;
    }
    out[j] = mp_detail::digit_of<Digit>(t);
    din = (din - t) * radix;
  }
}

// Explicit instantiation of every elementary operation for one digit type.
#define MP_INSTANTIATE_ELEMENTARY(Digit)                                                        \
  template void mp_set_zero<Digit>(int, int, Digit *);                                          \
  template void mp_set_one<Digit>(int, int, Digit *);                                           \
  template void mp_round_to<Digit>(int, int, int, Digit *);                                     \
  template int mp_compare<Digit>(int, int, const Digit *, const Digit *);                       \
  template void mp_plus<Digit>(int, int, const Digit *, const Digit *, Digit *);                \
  template void mp_minus<Digit>(int, int, const Digit *, const Digit *, Digit *);               \
  template void mp_times_int<Digit>(int, int, const Digit *, int, Digit *);                     \
  template int mp_over_int<Digit>(int, int, const Digit *, int, Digit *);                       \
  template void mp_halve<Digit>(int, int, const Digit *, Digit *);                              \
  template int mp_mag_compare<Digit>(int, const Digit *, const Digit *);                        \
  template int mp_mag_plus<Digit>(int, int, int, const Digit *, const Digit *, Digit *);        \
  template int mp_mag_minus<Digit>(int, int, int, const Digit *, const Digit *, Digit *);       \
  template void mp_mag_times_int<Digit>(int, double, const Digit *, double, Digit *);           \
  template void mp_mag_over_int<Digit>(int, double, const Digit *, double, Digit *);            \
  template double mp_unexp_mp2d<Digit>(int, int, const Digit *);                                \
  template void mp_unexp_d2mp<Digit>(int, int, double, Digit *);
