// mp/fft_mul_impl.h: definitions of the conversions between mp numbers and transform arrays,
// over the digit type.
//
// Included by the two instantiation units only (mp/fft_mul.cpp, mp16/fft_mul16.cpp). Digits are
// widened to int32_t or double before any arithmetic; only a finished digit, in [0, radix), is
// narrowed back to Digit.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "mp/fft_mul.h"

namespace mp_detail {

// The tail sum below the last stored digit ends with the first term whose weight falls
// below the double epsilon.
constexpr double kTailEpsilon = 2.220446049250313e-16;

// 1.5 * 2^52: adding and subtracting it rounds any |x| < 2^51 to the nearest integer in the
// default rounding mode. This needs doubles evaluated as doubles (no extended registers).
constexpr double kRoundingConstant = 6755399441055744.0;
static_assert(FLT_EVAL_METHOD == 0, "the digit rounding needs plain double evaluation");

inline double round_to_integer(double x) { return (x + kRoundingConstant) - kRoundingConstant; }

// The larger of two distances, NaN (a coefficient that was not finite) once either is NaN.
inline double max_distance(double m, double d) { return (d > m || d != d) ? d : m; }

// Independent carry chains in mp_fft_store, and the shortest segment worth a chain of its own.
constexpr int kCarryChains = 4;
constexpr int kMinChainLength = 64;

// Positions per chain and block of the rounding pass of mp_fft_store.
constexpr int kStoreBlock = 32;

// Digits per block of the balanced-digit pass of mp_fft_load.
constexpr int kLoadBlock = 64;

// A computed digit as an int32_t, held in [0, radix) so that the conversion stays defined
// even for a product whose round-off has already ruined it.
// (Written as the two comparisons a max and a min instruction make, so that no branch is taken
// per digit; NaN becomes 0.)
inline int32_t digit_in_range(double v, double r) {
  const double top = r - 1.0;
  const double lo = v > 0.0 ? v : 0.0;
  return int32_t(lo < top ? lo : top);
}

}  // namespace mp_detail

template <class Digit>
void mp_fft_load(int n, int radix, int nfft, int shift, const Digit *in, double *dout) {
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
  std::fill(dout + j + 1, dout + nfft / 2 + 2, 0.0);
  if (j > 1) {
    // Balanced digits: a digit of radix/2 or more becomes digit - radix and lends one unit to
    // the next higher digit. This halves the largest magnitude and so the convolution's size.
    // The lent units run as the carries of an addition: each block first assumes the unit its
    // neighbour lends without one of its own, and a digit of radix/2 - 1 that would pass an
    // incoming unit on sends the block through the plain loop.
    const int32_t half = radix / 2;
    const Digit *src = d + shift - 1;  // src[p] is the digit for element p
    constexpr int B = mp_detail::kLoadBlock;
    int32_t carry = 0;
    int p = j;
    for (; p - B >= 2; p -= B) {
      const int lo = p - B + 1;  // the block is elements lo .. p
      int32_t x[B], g[B + 1], y[B];
      for (int i = 0; i < B; i++) x[i] = int32_t(src[lo + i]);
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
          dout[lo + i] = double(v - carry * radix);
        }
      } else {
        for (int i = 0; i < B; i++) dout[lo + i] = double(y[i] - g[i] * radix);
        carry = g[0];
      }
    }
    for (; p >= 3; p--) {
      const int32_t y = int32_t(src[p]) + carry;
      carry = y >= half ? 1 : 0;
      dout[p] = double(y - carry * radix);
    }
    dout[2] = double(int32_t(src[2]) + carry);
  }
  dout[1] = double(lead);
  dout[0] = double(int64_t(mp_exponent(in)) - shift);
}

template <class Digit>
int mp_fft_store(int count, int radix, int nfft, double *din, Digit *out) {
  const double r = radix;
  const double r2 = r * r;
  const double rinv = 1.0 / r;
  const double scale = 2.0 / nfft;

  // The exact leading product tells whether it has two digits and separates position 0 from
  // the top position that wrapped onto it.
  const double c = din[nfft + 1];
  const double c_abs = std::fabs(c);
  int ofs = c_abs + 0.5 >= r ? 1 : 0;
  const double e = c_abs * (nfft / 2);
  din[nfft + 1] = din[1] - e;
  din[1] = e;

  Digit *d = mp_digits(out);
  const int mc = std::min(count, nfft + ofs + 1);
  for (int t = mc; t < count; t++) d[t] = Digit(0);

  // Everything below the last digit, in units of the position just below it, rounded into the
  // carry: carry = floor((tail + 0.5)/radix + 0.5), formed as radix * hi + lo.
  double tail = 0.0, weight = 1.0;
  for (int k = mc - ofs + 1; k <= nfft + 1; k++) {
    tail += din[k] * weight;
    weight /= r;
    if (weight < mp_detail::kTailEpsilon) break;
  }
  tail *= scale;
  const double q0 = (tail + 0.5) / r2;
  const double hi = std::trunc(q0) - 1.0;
  const double lo = std::trunc(r * (q0 - hi) + 0.5);
  double carry = r * hi + lo;

  // Position t holds the integer v = round(x) + carry, x its convolution value: digit t is
  // v mod radix and floor(v/radix) is carried on. With m = v + 1/2 - radix/2, a half-integer
  // whose quotient by the radix keeps 1/(2 radix) away from every half-integer, that floor is
  // m/radix rounded to nearest, which the rounding constant gives without a library call.
  const double bias = 0.5 - 0.5 * r;
  const double *src = din + 1 - ofs;  // src[t] is position t
  // Each chain also keeps the largest distance of its positions from their integers. A
  // position that is not finite turns its chain's carry, and so the final carry, into NaN.
  constexpr int kChains = mp_detail::kCarryChains;
  double dist[kChains] = {};
  auto step = [&](int t, double cy, double &m) {
    const double v = src[t] * scale;
    const double x = mp_detail::round_to_integer(v);
    const double e = std::fabs(v - x);
    m = e > m ? e : m;
    const double q = mp_detail::round_to_integer((x + bias + cy) * rinv);
    d[t] = Digit(mp_detail::digit_in_range(x + cy - q * r, r));
    return q;
  };
  const int last = mc - 1;  // positions last .. 1 release their carries here
  if (last < kChains * mp_detail::kMinChainLength) {
    for (int t = last; t >= 1; t--) carry = step(t, carry, dist[0]);
  } else {
    // The carry is a chain of four dependent operations per position. Independent chains over
    // consecutive segments run side by side; afterwards each segment's outgoing carry is
    // added into the next more significant segment, where it dies out within a few digits
    // (integer carries add in any order, so the digits are those of a single chain).
    const int seg = last / kChains;  // chain s covers positions s*seg + 1 .. (s+1)*seg
    double cy[kChains] = {};
    cy[kChains - 1] = carry;
    for (int t = last; t > kChains * seg; t--)
      cy[kChains - 1] = step(t, cy[kChains - 1], dist[kChains - 1]);
    // Block by block, the rounding of each chain's next positions and their distances come
    // first, as vector code with no chain between positions; the carries then run through the
    // rounded values x + bias, which leaves four dependent operations per position.
    constexpr int B = mp_detail::kStoreBlock;
    double near[B] = {};  // per lane the largest distance met in the blocks
    for (int k0 = 0; k0 < seg; k0 += B) {
      const int cnt = std::min(B, seg - k0);
      double xb[kChains][B];
      for (int c = 0; c < kChains; c++) {
        const double *p = src + ((c + 1) * seg - k0 - cnt + 1);  // p[i]: position lo + i
        for (int i = 0; i < cnt; i++) {
          const double v = p[i] * scale;
          const double x = mp_detail::round_to_integer(v);
          const double e = std::fabs(v - x);
          near[i] = e > near[i] ? e : near[i];
          xb[c][i] = x + bias;
        }
      }
#if defined(__SSE2__)
      // The chains side by side in the lanes of two vectors, with the scalar operations lane
      // for lane (the same bits).
      static_assert(kChains == 4, "two chains per vector, two vectors");
      const __m128d vr = _mm_set1_pd(r), vrinv = _mm_set1_pd(rinv), vbias = _mm_set1_pd(bias);
      const __m128d vround = _mm_set1_pd(mp_detail::kRoundingConstant);
      const __m128d vzero = _mm_setzero_pd(), vtop = _mm_set1_pd(r - 1.0);
      __m128d cy01 = _mm_set_pd(cy[1], cy[0]), cy23 = _mm_set_pd(cy[3], cy[2]);
      auto release = [&](__m128d x, __m128d &c) {
        const __m128d sum = _mm_add_pd(x, c);
        const __m128d q = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(sum, vrinv), vround), vround);
        const __m128d v = _mm_sub_pd(_mm_sub_pd(sum, vbias), _mm_mul_pd(q, vr));
        c = q;
        return _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(v, vzero), vtop));
      };
      for (int i = cnt - 1; i >= 0; i--) {
        const int at = seg - k0 - cnt + 1 + i;  // position of chain c: (c * seg) + at
        const __m128i d01 = release(_mm_set_pd(xb[1][i], xb[0][i]), cy01);
        const __m128i d23 = release(_mm_set_pd(xb[3][i], xb[2][i]), cy23);
        d[at] = Digit(_mm_cvtsi128_si32(d01));
        d[seg + at] = Digit(_mm_cvtsi128_si32(_mm_shuffle_epi32(d01, 1)));
        d[2 * seg + at] = Digit(_mm_cvtsi128_si32(d23));
        d[3 * seg + at] = Digit(_mm_cvtsi128_si32(_mm_shuffle_epi32(d23, 1)));
      }
      cy[0] = _mm_cvtsd_f64(cy01);
      cy[1] = _mm_cvtsd_f64(_mm_unpackhi_pd(cy01, cy01));
      cy[2] = _mm_cvtsd_f64(cy23);
      cy[3] = _mm_cvtsd_f64(_mm_unpackhi_pd(cy23, cy23));
#else
      for (int i = cnt - 1; i >= 0; i--) {
        for (int c = 0; c < kChains; c++) {
          const double sum = xb[c][i] + cy[c];
          const double q = mp_detail::round_to_integer(sum * rinv);
          d[(c + 1) * seg - k0 - cnt + 1 + i] =
              Digit(mp_detail::digit_in_range(sum - bias - q * r, r));
          cy[c] = q;
        }
      }
#endif
    }
    for (double m : near) dist[0] = std::max(dist[0], m);
    for (int c = kChains - 2; c >= 0; c--) {
      double in = cy[c + 1];
      for (int t = (c + 1) * seg; t > c * seg && in != 0.0; t--) {
        const double v = double(int32_t(d[t])) + in;
        in = mp_detail::round_to_integer((v + bias) * rinv);
        d[t] = Digit(mp_detail::digit_in_range(v - in * r, r));
      }
      cy[c] += in;
    }
    carry = cy[0];
  }
  double roundoff = 0.0;
  for (double m : dist) roundoff = std::max(roundoff, m);
  if (!std::isfinite(carry) || !std::isfinite(tail)) roundoff = NAN;

  double z = carry + 0.5;
  if (ofs == 0) z += din[1] * scale;
  const double top = std::trunc(z / r);
  d[0] = Digit(mp_detail::digit_in_range(std::trunc(z - r * top), r));

  if (top > 0) {  // the carry reached the front: one more leading digit, the last one dropped
    for (int t = count - 1; t >= 1; t--) d[t] = d[t - 1];
    d[0] = Digit(mp_detail::digit_in_range(top, r));
    ofs++;
  }

  const int32_t lead = int32_t(d[0]);
  if (lead == 0) {
    mp_set_sign(out, 0);
    mp_set_exponent(out, 0);
  } else {
    mp_set_sign(out, c > 0.5 ? 1 : -1);
    mp_set_exponent(out, int32_t(std::floor(din[0] + ofs + 0.5)));
  }
  if (!(mp_detail::g_fft_roundoff != mp_detail::g_fft_roundoff))
    mp_detail::g_fft_roundoff = mp_detail::max_distance(mp_detail::g_fft_roundoff, roundoff);
  return lead;
}

// Explicit instantiation of the conversions for one digit type.
#define MP_INSTANTIATE_FFT_CONVERSIONS(Digit)                                    \
  template void mp_fft_load<Digit>(int, int, int, int, const Digit *, double *); \
  template int mp_fft_store<Digit>(int, int, int, double *, Digit *);
