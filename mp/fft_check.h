// mp/fft_check.h: the exact check of an FFT product (tier mp_fft_).
//
// A loaded slice is the polynomial A(x) = sum a_p x^p of its elements (position p at element
// p + 1: the lead, then the balanced digits), and the product of two slices the polynomial
// C = A B of nfft + 1 positions, whose coefficients the store rounds to integers. C = A B holds
// as polynomials, so it holds at every point: the check compares C with A B at x = 1 and x = -1
// in integer arithmetic modulo 2^64, and at x = g modulo 2^32 for a fixed odd g, with every
// coefficient as the store rounded it. A single wrong coefficient changes C(1) for certain; a set
// of wrong coefficients escapes all three only if it cancels at each point, which for a set of
// small errors at positions less than 2^31 apart happens at x = g for a share of the odd points of
// at most 2^-29 or so. The values are sums over positions, so the parts of a slice or a product
// that threads take give the same values in any order.
//
// Everything here is internal to the loads and stores of mp/fft_mul_impl.h and to the back-ends
// that compare the values (mp/memory_transforms.h, swap/swap_transforms.h).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// The values of a polynomial that the check compares.
struct CheckValues {
  uint64_t at_one = 0, at_minus_one = 0;  // the polynomial at 1 and at -1, modulo 2^64
  uint32_t at_point = 0;                  // the polynomial at g, modulo 2^32
  bool operator==(const CheckValues &o) const {
    return at_one == o.at_one && at_minus_one == o.at_minus_one && at_point == o.at_point;
  }
  bool operator!=(const CheckValues &o) const { return !(*this == o); }
};

// The odd point g of the check.
constexpr uint32_t kCheckPoint = 0x9e3779b1u;

namespace mp_detail {

inline uint32_t check_power(uint32_t g, int64_t e) {
  uint32_t r = 1;
  while (e > 0) {
    if (e & 1) r *= g;
    g *= g;
    e >>= 1;
  }
  return r;
}

}  // namespace mp_detail

// The values of the product of two polynomials.
inline CheckValues check_product(const CheckValues &a, const CheckValues &b) {
  CheckValues c;
  c.at_one = a.at_one * b.at_one;
  c.at_minus_one = a.at_minus_one * b.at_minus_one;
  c.at_point = a.at_point * b.at_point;
  return c;
}

// The values of the sum of two polynomials.
inline CheckValues check_sum(const CheckValues &a, const CheckValues &b) {
  CheckValues c;
  c.at_one = a.at_one + b.at_one;
  c.at_minus_one = a.at_minus_one + b.at_minus_one;
  c.at_point = a.at_point + b.at_point;
  return c;
}

namespace mp_detail {

// What a pass over coefficients adds to the values, and whether every coefficient was small
// enough for an exact check (its magnitude below 2^50, so that its rounding and its integer
// are exact in a double: a larger or a non-finite one cannot be checked).
struct CheckSum {
  CheckValues values;
  bool exact = true;
  void add(const CheckSum &o) {
    values = check_sum(values, o.values);
    exact = exact && o.exact;
  }
};

constexpr double kCheckLimit = 1125899906842624.0;  // 2^50
constexpr double kCheckRounding = 6755399441055744.0;  // 1.5 * 2^52: its addition rounds

// Adds el[i] * scale, rounded to the nearest integer, as the coefficient of position p0 + i, for
// i = 0 .. count - 1. Eight lanes, each a fixed parity and its own power of g, so that the loop
// runs as vector code.
inline void check_positions(const double *el, int64_t p0, int64_t count, double scale,
                            CheckSum &sum) {
  if (count <= 0) return;
  constexpr int L = 8;
  uint64_t lane[L] = {};
  uint32_t at[L] = {}, w[L];
  w[0] = check_power(kCheckPoint, p0);
  for (int j = 1; j < L; j++) w[j] = w[j - 1] * kCheckPoint;
  const uint32_t step = check_power(kCheckPoint, L);
  int64_t magic;
  std::memcpy(&magic, &kCheckRounding, sizeof magic);
  bool exact = true;
  // Coefficient el[i] * scale, rounded, joins lane j.
  const auto take = [&](int64_t i, int j) {
    const double v = el[i] * scale;
    exact = exact && std::fabs(v) < kCheckLimit;
    const double y = v + kCheckRounding;
    int64_t bits;
    std::memcpy(&bits, &y, sizeof bits);
    const uint64_t x = uint64_t(bits - magic);
    lane[j] += x;
    at[j] += uint32_t(x) * w[j];
  };
  int64_t i = 0;
  for (; i + L <= count; i += L) {
    for (int j = 0; j < L; j++) {
      take(i + j, j);
      w[j] *= step;
    }
  }
  for (int j = 0; i + j < count; j++) take(i + j, j);  // fewer than L left
  CheckSum part;
  for (int j = 0; j < L; j++) {
    part.values.at_one += lane[j];
    part.values.at_minus_one += (p0 + j) % 2 == 0 ? lane[j] : 0 - lane[j];
    part.values.at_point += at[j];
  }
  part.exact = exact;
  sum.add(part);
}

// Adds the integer coefficient x at position p.
inline void check_position(int64_t x, int64_t p, CheckSum &sum) {
  sum.values.at_one += uint64_t(x);
  sum.values.at_minus_one += p % 2 == 0 ? uint64_t(x) : 0 - uint64_t(x);
  sum.values.at_point += uint32_t(uint64_t(x)) * check_power(kCheckPoint, p);
}

}  // namespace mp_detail
