// mp/fft_store_avx2.cpp: the carry pass of mp_fft_store on four chains per AVX2 register
// (mp/fft_store_avx2.h), for the digit type MP_STORE_DIGIT (int32_t or int16_t). Compiled with
// AVX2 only; everything but the entry has internal linkage, and nothing here calls code of
// another file, so no function built for AVX2 can stand in for one built for the base set.
//
// The steps are those of round_block and carry_block in mp/fft_mul_impl.h, lane for lane:
//   x = (v * scale + R) - R, R = kRoundingConstant, v a position's value;
//   the distance |v * scale - x| joins the column's largest (a NaN does not);
//   with the carry cy: s = (x + bias) + cy, q = (s / radix + R) - R (as s * (1/radix)),
//   the digit (s - bias) - q * radix held in [0, radix - 1] and truncated, and q carried on.
// With a check, the low 32 bits of the pattern of v * scale + R (each position rounded, modulo
// 2^32) join the check values of mp/fft_check.h, by Horner's rule in four lanes of every fourth
// position of a chain's block (a multiplier of 17 = h^-4), each block weighted by the power of h
// of its first position.
#include <immintrin.h>

#include <cstdint>

#include "mp/fft_store_avx2.h"

#ifndef MP_STORE_DIGIT
#define MP_STORE_DIGIT int32_t
#endif

namespace mp_detail {
namespace {

typedef MP_STORE_DIGIT Digit;

constexpr int kGroups = kWideChains / 4;

// The point of the check and its inverse (mp/fft_check.h, which this file does not include: its
// inline functions must not be built for AVX2 here).
constexpr uint32_t kPoint = 0xfd910e25u, kPointInverse = 0xd89e5dadu;

uint32_t power(uint32_t g, int64_t e) {
  uint32_t r = 1;
  while (e > 0) {
    if (e & 1) r *= g;
    g *= g;
    e >>= 1;
  }
  return r;
}

// The check's values (at 1, -1 and h) and the powers of h of each chain's current block.
struct Check {
  uint32_t *values;
  int64_t pos0;
  uint32_t w[kWideChains];
  // Adds the integer x (modulo 2^32) at coefficient position p.
  void position(uint32_t x, int64_t p) {
    values[0] += x;
    values[1] += p % 2 == 0 ? x : 0u - x;
    values[2] += x * power(kPoint, p);
  }
};

// Positions at .. at + cnt - 1 of each chain rounded into xb[c][i] = x + bias; near[i] keeps
// the largest distance met in column i.
void round_block(const WideConstants &k, const double *src, int seg, int at, int cnt,
                 double (&xb)[kWideChains][kStoreBlock], double (&near)[kStoreBlock],
                 Check *check) {
  const __m256d scale = _mm256_set1_pd(k.scale), bias = _mm256_set1_pd(k.bias);
  const __m256d rc = _mm256_set1_pd(kRoundingConstant);
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
  const __m256i low_halves = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  const int whole = cnt / 4 * 4;
  const uint32_t last = power(kPoint, whole - 4);  // from a round's start to the last's
  for (int c = 0; c < kWideChains; c++) {
    const double *p = src + (c * seg + at);
    __m128i acc = _mm_setzero_si128(), one = _mm_setzero_si128();
    for (int i = 0; i < whole; i += 4) {
      const __m256d v = _mm256_mul_pd(_mm256_loadu_pd(p + i), scale);
      const __m256d y = _mm256_add_pd(v, rc);
      const __m256d x = _mm256_sub_pd(y, rc);
      const __m256d e = _mm256_and_pd(_mm256_sub_pd(v, x), magnitude);
      _mm256_storeu_pd(near + i, _mm256_max_pd(e, _mm256_loadu_pd(near + i)));
      _mm256_storeu_pd(&xb[c][i], _mm256_add_pd(x, bias));
      if (check) {
        const __m128i r = _mm256_castsi256_si128(
            _mm256_permutevar8x32_epi32(_mm256_castpd_si256(y), low_halves));
        one = _mm_add_epi32(one, r);
        acc = _mm_add_epi32(_mm_add_epi32(acc, _mm_slli_epi32(acc, 4)), r);
      }
    }
    const int64_t first = check ? check->pos0 + int64_t(c) * seg + at : 0;
    if (check && whole > 0) {
      alignas(16) uint32_t a[4], o[4];
      _mm_store_si128(reinterpret_cast<__m128i *>(a), acc);
      _mm_store_si128(reinterpret_cast<__m128i *>(o), one);
      uint32_t w = check->w[c] * last;
      for (int j = 0; j < 4; j++) {
        check->values[0] += o[j];
        check->values[1] += (first + j) % 2 == 0 ? o[j] : 0u - o[j];
        check->values[2] += w * a[j];
        w *= kPoint;
      }
    }
    for (int i = whole; i < cnt; i++) {
      const double v = p[i] * k.scale;
      const double y = v + kRoundingConstant;
      const double x = y - kRoundingConstant;
      const double d = v - x, e = d < 0 ? -d : d;
      near[i] = e > near[i] ? e : near[i];
      xb[c][i] = x + k.bias;
      if (check) {
        uint64_t bits;
        __builtin_memcpy(&bits, &y, sizeof bits);
        check->position(uint32_t(bits), first + i);
      }
    }
  }
}

// The carries of one block, from its last column to its first, four chains to a register; the
// digits go to dig[c][i], to be copied out chain by chain.
void carry_block(const WideConstants &k, const double (&xb)[kWideChains][kStoreBlock], int cnt,
                 double *cy, int32_t (&dig)[kWideChains][kStoreBlock]) {
  const __m256d r = _mm256_set1_pd(k.r), rinv = _mm256_set1_pd(k.rinv);
  const __m256d bias = _mm256_set1_pd(k.bias), rc = _mm256_set1_pd(kRoundingConstant);
  const __m256d zero = _mm256_setzero_pd(), top = _mm256_set1_pd(k.r - 1.0);
  __m256d carry[kGroups];
  for (int g = 0; g < kGroups; g++) carry[g] = _mm256_loadu_pd(cy + 4 * g);
  for (int i = cnt - 1; i >= 0; i--) {
    for (int g = 0; g < kGroups; g++) {
      const int c = 4 * g;
      const __m256d x = _mm256_set_pd(xb[c + 3][i], xb[c + 2][i], xb[c + 1][i], xb[c][i]);
      const __m256d s = _mm256_add_pd(x, carry[g]);
      const __m256d q = _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(s, rinv), rc), rc);
      const __m256d v = _mm256_sub_pd(_mm256_sub_pd(s, bias), _mm256_mul_pd(q, r));
      carry[g] = q;
      // max(v, 0) then min(., radix - 1), each as the comparison written: NaN becomes 0.
      const __m128i t = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(v, zero), top));
      dig[c][i] = _mm_cvtsi128_si32(t);
      dig[c + 1][i] = _mm_extract_epi32(t, 1);
      dig[c + 2][i] = _mm_extract_epi32(t, 2);
      dig[c + 3][i] = _mm_extract_epi32(t, 3);
    }
  }
  for (int g = 0; g < kGroups; g++) _mm256_storeu_pd(cy + 4 * g, carry[g]);
}

// The digits of one chain out of the block, eight at a time (narrowed to 16 bits for short
// digits, which lie in [0, radix), radix at most 32768): a copy the compiler would make a
// string move, whose start-up costs more than these few bytes.
void copy_digits(const int32_t *from, int cnt, Digit *to) {
  int i = 0;
  for (; i + 8 <= cnt; i += 8) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i + 4));
    if constexpr (sizeof(Digit) == 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i), lo);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i + 4), hi);
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i), _mm_packs_epi32(lo, hi));
    }
  }
  for (; i < cnt; i++) to[i] = Digit(from[i]);
}

}  // namespace

void carry_chains_avx2(const WideConstants &k, const double *src, int seg, double *cy, Digit *d,
                       double &dist, uint32_t *check_values, int64_t pos0) {
  double near[kStoreBlock] = {};
  Check check{check_values, pos0, {}};
  for (int k0 = 0; k0 < seg; k0 += kStoreBlock) {
    const int cnt = seg - k0 < kStoreBlock ? seg - k0 : kStoreBlock;
    const int at = seg - k0 - cnt + 1;
    double xb[kWideChains][kStoreBlock];
    int32_t dig[kWideChains][kStoreBlock];
    if (check_values) {
      if (k0 == 0) {  // h^(pos0 + c seg + at) for chain c
        const uint32_t step = power(kPoint, seg);
        check.w[0] = power(kPoint, pos0 + at);
        for (int c = 1; c < kWideChains; c++) check.w[c] = check.w[c - 1] * step;
      } else {
        const uint32_t f = power(kPointInverse, cnt);
        for (int c = 0; c < kWideChains; c++) check.w[c] *= f;
      }
    }
    round_block(k, src, seg, at, cnt, xb, near, check_values ? &check : nullptr);
    carry_block(k, xb, cnt, cy, dig);
    for (int c = 0; c < kWideChains; c++) copy_digits(dig[c], cnt, d + (c * seg + at));
  }
  for (double m : near) dist = dist < m ? m : dist;
  _mm256_zeroupper();  // the caller is built for the base instruction set
}

}  // namespace mp_detail
