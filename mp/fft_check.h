// mp/fft_check.h: the exact check of an FFT product (tier mp_fft_).
//
// A loaded slice is the polynomial A(x) = sum a_p x^p of its elements (position p at element
// p + 1: the lead, then the balanced digits), and the product of two slices the polynomial
// C = A B of nfft + 1 positions, whose coefficients the store rounds to integers. C = A B holds
// as polynomials, so it holds at every point: the check compares C with A B at x = 1, x = -1 and
// x = h, in integer arithmetic modulo 2^32, with every coefficient as the store rounded it. h is
// a unit of multiplicative order 2^30 whose fourth power is 1/17, so that a pass evaluates the
// polynomial in four lanes of every fourth position by Horner's rule with a multiplier of 17, a
// shift and two additions per coefficient, which runs as vector code. A wrong
// coefficient (off by less than 2^32) changes C(1) for certain; a set of wrong coefficients
// escapes all three only if it cancels at each point, which at x = h takes a coincidence of about
// one in 2^30 for errors at positions less than 2^30 apart. The values are sums over positions,
// so the parts of a slice or a product that threads take give the same values in any order.
//
// Everything here is internal to the loads and stores of mp/fft_mul_impl.h and to the back-ends
// that compare the values (mp/memory_transforms.h, swap/swap_transforms.h).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// The values of a polynomial that the check compares, modulo 2^32.
struct CheckValues {
  uint32_t at_one = 0, at_minus_one = 0, at_point = 0;  // at 1, -1 and h
  bool operator==(const CheckValues &o) const {
    return at_one == o.at_one && at_minus_one == o.at_minus_one && at_point == o.at_point;
  }
  bool operator!=(const CheckValues &o) const { return !(*this == o); }
};

// The point h and its inverse; 17 = h^-4 is the multiplier of Horner's rule in each of four
// lanes (17 x = x + (x << 4)).
constexpr uint32_t kCheckPoint = 0xfd910e25u, kCheckPointInverse = 0xd89e5dadu;
constexpr int kCheckLanes = 4;
constexpr int kLaneShift = 4;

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

constexpr uint32_t check_power(uint32_t g, int64_t e) {
  uint32_t r = 1;
  while (e > 0) {
    if (e & 1) r *= g;
    g *= g;
    e >>= 1;
  }
  return r;
}

static_assert(check_power(kCheckPoint, 4) * 17u == 1u, "h^4 is 1/17");
static_assert(kCheckPoint * kCheckPointInverse == 1u, "the inverse of h");
static_assert(check_power(kCheckPoint, int64_t(1) << 29) != 1u, "h has order 2^30");

// What passes over coefficients add to the values.
struct CheckSum {
  CheckValues values;
  void add(const CheckSum &o) { values = check_sum(values, o.values); }
};

// 1.5 * 2^52: the low 32 bits of the pattern of v + kCheckRounding are v rounded to the nearest
// integer, modulo 2^32, for any |v| < 2^51. A coefficient beyond (or not finite) gives other
// bits, and so fails the check but for a coincidence of about 2^-96.
constexpr double kCheckRounding = 6755399441055744.0;

inline uint32_t check_bits(double v) {
  const double y = v + kCheckRounding;
  uint64_t bits;
  std::memcpy(&bits, &y, sizeof bits);
  return uint32_t(bits);
}

// Adds the integer coefficient x at position p.
inline void check_position(int64_t x, int64_t p, CheckSum &sum) {
  const uint32_t v = uint32_t(uint64_t(x));
  sum.values.at_one += v;
  sum.values.at_minus_one += p % 2 == 0 ? v : 0u - v;
  sum.values.at_point += v * check_power(kCheckPoint, p);
}

// Horner's rule in four lanes: after m rounds of x[4 i + j], lane j holds the sum of
// x[4 i + j] 17^(m - 1 - i), which is h^-(4 (m - 1)) times the lane's part of the value at h less
// the factor h^(p0 + j); one[j] holds the lane's plain sum.
struct CheckLanes {
  uint32_t acc[kCheckLanes] = {}, one[kCheckLanes] = {};
  void round(const uint32_t *x) {
    for (int j = 0; j < kCheckLanes; j++) {
      one[j] += x[j];
      acc[j] = acc[j] + (acc[j] << kLaneShift) + x[j];
    }
  }
  // Adds the lanes' values for a run from position p0 whose last round began at position
  // p0 + 4 (m - 1), with last = h^(p0 + 4 (m - 1)).
  void add_to(int64_t p0, uint32_t last, CheckSum &sum) const {
    uint32_t w = last;
    for (int j = 0; j < kCheckLanes; j++) {
      sum.values.at_one += one[j];
      sum.values.at_minus_one += (p0 + j) % 2 == 0 ? one[j] : 0u - one[j];
      sum.values.at_point += w * acc[j];
      w *= kCheckPoint;
    }
  }
};

// Adds the integers x[0 .. count - 1] as the coefficients of positions p0 .. p0 + count - 1;
// last is h^(p0 + 4 (count / 4 - 1)) when count >= 4 (the caller keeps it as its runs move).
inline void check_integers(const int32_t *x, int64_t p0, int count, uint32_t last,
                           CheckSum &sum) {
  const int whole = count / kCheckLanes * kCheckLanes;
  CheckLanes lanes;
  for (int i = 0; i < whole; i += kCheckLanes) {
    uint32_t v[kCheckLanes];
    for (int j = 0; j < kCheckLanes; j++) v[j] = uint32_t(x[i + j]);
    lanes.round(v);
  }
  if (whole > 0) lanes.add_to(p0, last, sum);
  for (int i = whole; i < count; i++) check_position(x[i], p0 + i, sum);
}

// Adds el[i] * scale, rounded to the nearest integer, as the coefficient of position p0 + i, for
// i = 0 .. count - 1.
inline void check_positions(const double *el, int64_t p0, int64_t count, double scale,
                            CheckSum &sum) {
  if (count <= 0) return;
  const int64_t whole = count / kCheckLanes * kCheckLanes;
  CheckLanes lanes;
  for (int64_t i = 0; i < whole; i += kCheckLanes) {
    uint32_t v[kCheckLanes];
    for (int j = 0; j < kCheckLanes; j++) v[j] = check_bits(el[i + j] * scale);
    lanes.round(v);
  }
  if (whole > 0) lanes.add_to(p0, check_power(kCheckPoint, p0 + whole - kCheckLanes), sum);
  for (int64_t i = whole; i < count; i++)
    check_position(int64_t(int32_t(check_bits(el[i] * scale))), p0 + i, sum);
}

}  // namespace mp_detail
