// mp/text_impl.h: definitions of the text conversions over the digit type.
//
// Included by the two instantiation units only (mp/text.cpp, mp16/text16.cpp). Every mp digit
// is widened to int32_t before it is split into decimal digits, and gathered in an int32_t
// accumulator (at most log10_radix <= 9 decimal digits) before it is stored.
#pragma once

#include <cassert>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "par/parallel.h"
#include "mp/text.h"
#include "tuning/tuning.h"

namespace mp_text_detail {

inline bool is_decimal(char c) { return c >= '0' && c <= '9'; }

inline const char *skip_spaces(const char *p) {
  while (*p == ' ') p++;
  return p;
}

// Writes the len decimal digits of v (leading zeros included) to out.
inline void put_digits(int32_t v, int len, char *out) {
  for (int j = len - 1; j >= 0; j--) {
    out[j] = char('0' + v % 10);
    v /= 10;
  }
}

// The integer after an exponent letter, read as "%d" reads it (leading white space, a sign,
// decimal digits); 0 if there is none. Out-of-range values saturate instead of overflowing.
inline int read_exponent(const char *p) {
  char *end;
  const long v = std::strtol(p, &end, 10);
  if (end == p) return 0;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return int(v);
}

}  // namespace mp_text_detail

template <class Digit>
int mp_to_text(int n, int log10_radix, const Digit *in, char *out) {
  using namespace mp_text_detail;
  assert(n >= 1 && log10_radix >= 1 && log10_radix <= 9);
  const int len = log10_radix;
  const Digit *d = mp_digits(in);
  if (mp_sign(in) < 0) *out++ = '-';
  // d0 with its leading zeros; pos (1-based) is its first significant decimal place.
  char lead[9] = {};
  put_digits(int32_t(d[0]), len, lead);
  int pos = 1;
  while (pos < len && lead[pos - 1] == '0') pos++;
  *out++ = lead[pos - 1];
  *out++ = '.';
  for (int j = pos; j < len; j++) *out++ = lead[j];
  // Each digit has its own place in the text: long texts are formed by the run's threads, in
  // ranges of digits.
  constexpr int64_t kGrain = tuning::kTextGrain, kMinPart = tuning::kTextPartMin;
  par::for_parts(int64_t(n) - 1, kGrain, kMinPart, [d, len, out](int64_t b, int64_t e) {
    for (int64_t i = b; i < e; i++) put_digits(int32_t(d[i + 1]), len, out + i * len);
  });
  out += int64_t(n - 1) * len;
  *out++ = 'e';
  // Formed in 64 bits; stored modulo 2^32 (exponents beyond 2^31 / log10_radix are not
  // meaningful), so the text never outgrows the eleven characters of "%d".
  const int64_t e10 = int64_t(len) * mp_exponent(in) + (len - pos);
  const int exp_text = int(int32_t(uint32_t(uint64_t(e10))));
  return std::sprintf(out, "%d", exp_text);
}

template <class Digit>
void mp_from_text(int n, int log10_radix, const char *text, Digit *out) {
  using namespace mp_text_detail;
  assert(n >= 1 && log10_radix >= 1 && log10_radix <= 9);
  const int len = log10_radix;
  const char *p = skip_spaces(text);
  int32_t sign = 1;
  if (*p == '-') {
    sign = -1;
    p++;
  } else if (*p == '+') {
    p++;
  }
  while (*p == ' ' || *p == '0') p++;

  // e10: the decimal exponent of the first significant digit.
  int64_t e10 = 0;
  for (const char *q = p; *q != '\0'; q++) {
    if (*q == 'e' || *q == 'E' || *q == 'd' || *q == 'D') {
      e10 = read_exponent(q + 1);
      break;
    }
  }
  if (*p == '.') {
    do {
      e10--;
      p = skip_spaces(p + 1);
    } while (*p == '0');
  } else if (*p != '\0') {
    int count = 0;
    for (const char *q = skip_spaces(p + 1); is_decimal(*q); q = skip_spaces(q + 1)) count++;
    e10 += count;
  }

  // exponent = floor(e10 / len); d0 takes the rem + 1 leading decimal digits.
  int64_t exponent = e10 / len;
  if (exponent * len > e10) exponent--;
  const int rem = int(e10 - exponent * len);
  if (exponent > INT32_MAX) exponent = INT32_MAX;
  if (exponent < INT32_MIN) exponent = INT32_MIN;

  Digit *d = mp_digits(out);
  int32_t acc = 0;
  int k = rem;
  int i = 0;
  for (;; p++) {
    const char c = *p;
    if (c == '.' || c == ' ') continue;
    if (!is_decimal(c)) break;
    acc = 10 * acc + (c - '0');
    k--;
    if (k < 0) {
      if (i == n) break;  // beyond the capacity: dropped without rounding
      d[i++] = Digit(acc);
      acc = 0;
      k = len - 1;
    }
  }
  for (; k >= 0; k--) acc *= 10;  // complete a partial digit
  if (i < n) {
    d[i++] = Digit(acc);
    for (; i < n; i++) d[i] = 0;
  }
  if (d[0] == 0) {
    mp_set_sign(out, 0);
    mp_set_exponent(out, 0);
  } else {
    mp_set_sign(out, sign);
    mp_set_exponent(out, int32_t(exponent));
  }
}

// Explicit instantiation of both text conversions for one digit type.
#define MP_INSTANTIATE_TEXT(Digit)                                  \
  template int mp_to_text<Digit>(int, int, const Digit *, char *); \
  template void mp_from_text<Digit>(int, int, const char *, Digit *);
