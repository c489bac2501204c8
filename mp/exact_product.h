// mp/exact_product.h: slice products that are exact whatever their operands (tier mp_exact_),
// the route of a checked run for an operation one of whose products failed its check.
//
// A slice (mp/fft_mul.h) is the polynomial of its positions: the lead, the next digit with the
// unit lent to it, then balanced digits. Here a slice is held compact, one integer per
// position (Slice). Its product with another slice is formed from sub-products that round
// correctly for any values: every value is cut into parts, balanced digits of a base S
// (v = p_0 + p_1 S + ... + p_{m-1} S^{m-1}, |p_k| <= S/2 below the top), and every slice into
// blocks of L/2 + 1 positions; the product of a part of a block with a part of a block of the
// other operand is a real FFT convolution of length L (fft/fft_tablefree.h), whose error stays
// below bound_error() of the sub-product's values. Parts and L are chosen so that this bound
// is below kExactBound whatever the values (exact_split). The sub-products that land on one
// range of positions are summed exactly in 64-bit integers and then added into the product's
// value, held as digits of the radix, each in [0, radix), carried as they are added
// (Accumulator). Slices of few positions are multiplied directly in integers.
//
// Each sub-product is checked as the stores check theirs (mp/fft_check.h), and its distance
// must stay within the round-off guard; a sub-product that fails either is counted
// (Sums::failures): the route is then not exact, and the caller stops the run.
//
// store() turns the value into a number of count digits exactly as mp_fft_store turns the
// product array of the same product when all its coefficients round correctly: the same
// leading-digit layout, the same rounding of what lies below the last digit, the same sign
// and exponent. So an operation that runs on this route gives the numbers of a checked run
// whose products all passed.
//
// Coefficients of a product, the sums of their sub-products, must stay below 2^62 in
// magnitude: count * (radix/2)^2 < 2^62 for slices of count positions (the plans keep the
// radix within this). Nothing here allocates or prints; the callers own every array.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "fft/fft_tablefree.h"
#include "mp/fft_check.h"
#include "mp/number.h"
#include "par/parallel.h"
#include "tuning/tuning.h"

namespace mp_exact {

// The largest error the bound may leave in a sub-product's coefficients: with it every
// coefficient lies within a quarter of its integer, and the check's guard of 0.35 is not
// approached.
constexpr double kExactBound = 0.25;

// Slices of at most this many positions are multiplied directly in integers (tuning/tuning.h).
using tuning::kDirectPositions;

// A bound on the error of a convolution of length L of data whose Euclidean norms are nx and
// ny: 2 log2(L) 2^-53 of each transform's input norm times the other's spectrum norm for the
// two forward transforms, as much again for the inverse and the rounding of the pointwise
// products, with a factor of 4 for twiddles that follow recurrences (fft/fft_tablefree.h):
// (30 log2(L) + 60) 2^-53 nx ny.
inline double bound_error(int length, double nx, double ny) {
  return (30.0 * std::log2(double(length)) + 60.0) * 0x1p-53 * nx * ny;
}

// How values are cut into parts.
struct Split {
  int parts = 1;
  int64_t base = 1;  // S, even; unused with one part
};

// The part k of v: balanced digits of the base, the top part taking what is left.
inline int64_t part_of(int64_t v, const Split &s, int k) {
  for (int i = 0; i < k; i++) {
    int64_t r = v % s.base;
    if (r < 0) r += s.base;
    if (r >= s.base / 2) r -= s.base;
    v = (v - r) / s.base;
  }
  if (k == s.parts - 1) return v;
  int64_t r = v % s.base;
  if (r < 0) r += s.base;
  if (r >= s.base / 2) r -= s.base;
  return r;
}

// The fewest parts whose sub-products of blocks of `positions` positions at length L stay
// within kExactBound for any values of magnitude at most radix (the lead and the next
// position) and radix/2 (the rest).
inline Split exact_split(int radix, int positions, int length) {
  for (int m = 1;; m++) {
    Split s;
    s.parts = m;
    if (m > 1) {
      s.base = int64_t(std::ceil(std::pow(double(radix), 1.0 / m)));
      s.base += s.base % 2;
      while (true) {  // the smallest even base whose m-th power reaches the radix
        int64_t p = 1;
        for (int i = 0; i < m; i++) p *= s.base;
        if (p >= radix) break;
        s.base += 2;
      }
    }
    // Lower parts are at most S/2, the top part at most radix/S^(m-1) + 1 (the lead).
    double top = double(radix);
    for (int i = 1; i < m; i++) top = top / double(s.base) + 1.0;
    const double low = m > 1 ? double(s.base) / 2 : 0.0;
    const double most = std::max(low, top);
    const double norm = std::sqrt(double(positions) + 8.0) * most;
    if (bound_error(length, norm, norm) <= kExactBound || m >= 8) return s;
  }
}

// What a slice product on this route saw.
struct Sums {
  long products = 0;  // slice products formed
  long failures = 0;  // sub-products that failed their check or passed the guard
};

// A compact slice: positions 0 .. count - 1 as integers (as the loader forms them), with the
// loaded slice's exponent, its sign times its lead (element nfft + 1 of the loaded array) and
// its check values.
template <class V>
struct Slice {
  const V *values = nullptr;
  int count = 0;
  int64_t exponent = 0;
  int64_t signed_lead = 0;
  CheckValues check;
};

// The head of a compact slice, what Slice holds besides the values.
struct SliceHead {
  int count = 0;
  int64_t exponent = 0;
  int64_t signed_lead = 0;
  CheckValues check;
  template <class V>
  Slice<V> with(const V *values) const {
    return Slice<V>{values, count, exponent, signed_lead, check};
  }
};

// The positions of a slice loaded by mp_fft_load into dout (nfft + 2 doubles) for numbers of
// n digits from digit shift: min(nfft/2 + 1, n - shift), 0 for shift >= n.
inline int loaded_positions(int n, int nfft, int shift) {
  return shift < n ? std::min(nfft / 2 + 1, n - shift) : 0;
}

// Moves the positions of a loaded slice (elements 1 .. count of dout) into values, which may
// lie at the start of dout itself, and returns its head.
template <class V>
SliceHead compact(const double *dout, int nfft, int count, const CheckValues &check, V *values) {
  SliceHead h;
  h.count = count;
  h.exponent = int64_t(dout[0]);
  h.signed_lead = int64_t(dout[nfft + 1]);
  h.check = check;
  for (int p = 0; p < count; p++) values[p] = V(int64_t(dout[p + 1]));  // reads stay ahead
  return h;
}

// The value of a product: digits d[0 .. positions - 1] of the radix, each in [0, radix),
// position p worth radix^-p, and top, the part worth radix and more (any sign).
template <class D>
struct Accumulator {
  D *d = nullptr;
  int positions = 0;
  int64_t top = 0;
};

template <class D>
void clear(Accumulator<D> &acc, D *digits, int positions) {
  acc.d = digits;
  acc.positions = positions;
  acc.top = 0;
  std::memset(digits, 0, size_t(positions) * sizeof(D));
}

namespace detail {

inline int64_t floor_div(int64_t v, int64_t r, int64_t *rem) {
  int64_t q = v / r, m = v % r;
  if (m < 0) {
    m += r;
    q -= 1;
  }
  *rem = m;
  return q;
}

// Adds e(t) for t = count - 1 .. 0 at positions first + t of acc and carries. Coefficients
// beyond the accumulator's last position must be zero; returns whether they were.
template <class D, class Coefficient>
bool add_range(Accumulator<D> &acc, int radix, int64_t first, int64_t count, Coefficient e) {
  int64_t carry = 0;
  bool ok = true;
  for (int64_t t = count - 1; t >= 0; t--) {
    const int64_t p = first + t;
    if (p >= acc.positions) {
      ok = ok && e(t) == 0;
      continue;
    }
    int64_t rem;
    carry = floor_div(int64_t(acc.d[p]) + e(t) + carry, radix, &rem);
    acc.d[p] = D(rem);
  }
  for (int64_t p = first - 1; carry != 0 && p >= 0; p--) {
    int64_t rem;
    carry = floor_div(int64_t(acc.d[p]) + carry, radix, &rem);
    acc.d[p] = D(rem);
  }
  acc.top += carry;
  return ok;
}

// z rounded to the nearest integer (|z| < 2^50, else 0 and a distance of 1); dist keeps the
// largest distance.
inline int64_t rounded(double z, double &dist) {
  constexpr double kRounding = 6755399441055744.0;  // 1.5 * 2^52: its addition rounds
  if (!(std::fabs(z) < 0x1p50)) {
    dist = 1.0;
    return 0;
  }
  const double r = (z + kRounding) - kRounding;
  dist = std::max(dist, std::fabs(z - r));
  return int64_t(r);
}

// Pointwise product of two spectra in the layout of the real transforms (a[0], a[1] real, then
// complex pairs): y = x y.
inline void pointwise(int length, const double *x, double *y) {
  y[0] *= x[0];
  y[1] *= x[1];
  constexpr int64_t kGrain = tuning::kPointwiseGrain, kMinPart = tuning::kPointwisePartMin;
  par::for_parts(length / 2 - 1, kGrain, kMinPart, [x, y](int64_t begin, int64_t end) {
    for (int64_t k = begin; k < end; k++) {
      const int64_t i = 2 + 2 * k;
      const double re = x[i] * y[i] - x[i + 1] * y[i + 1];
      const double im = x[i] * y[i + 1] + x[i + 1] * y[i];
      y[i] = re;
      y[i + 1] = im;
    }
  });
}

// Fills x[0 .. L/2] with part k of positions first .. first + L/2 of s (zero past its end),
// gives their check values (positions from 0) and returns their Euclidean norm.
template <class V>
double fill_part(const Slice<V> &s, int64_t first, int length, const Split &split, int k,
                 double *x, CheckValues *check) {
  const int64_t block = length / 2 + 1;
  double sq = 0.0;
  for (int64_t t = 0; t < block; t++) {
    const int64_t p = first + t;
    const double v = p < s.count ? double(part_of(int64_t(s.values[p]), split, k)) : 0.0;
    x[t] = v;
    sq += v * v;
  }
  mp_detail::CheckSum sum;
  mp_detail::check_positions(x, 0, block, 1.0, sum);
  *check = sum.values;
  return std::sqrt(sq);
}

}  // namespace detail

// Workspace of the transform route: two arrays of L + 2 doubles and L + 1 int64 coefficients.
struct Workspace {
  double *x = nullptr, *y = nullptr;
  int64_t *sum = nullptr;
  int length = 0;  // L: a length of the convolution entries, at least 8
};

// The length of the sub-products for slices of a product at nfft whose workspace takes
// `doubles` doubles in all (2 (L + 2) + L + 1 of them): the largest of nfft/2^j (j >= 2) that
// fits and is at least 8, or 0 when the slices are multiplied directly.
inline int exact_length(int nfft, int64_t doubles) {
  if (nfft / 2 + 1 <= kDirectPositions) return 0;
  for (int length = nfft / 4; length >= 8 && length % 2 == 0; length /= 2)
    if (3 * int64_t(length) + 5 <= doubles) return length;
  return 0;
}

// acc += a x b, exact. `sums` counts the product and any sub-product that failed. With a
// workspace length of 0 the product is formed directly (both slices must then be short).
template <class V, class D>
void add_product(const Slice<V> &a, const Slice<V> &b, int radix, Accumulator<D> &acc,
                 const Workspace &w, Sums &sums, double guard) {
  sums.products++;
  if (a.count == 0 || b.count == 0) return;
  if (w.length == 0) {
    // Every coefficient in integers, as it is added.
    const auto coefficient = [&](int64_t t) {
      int64_t c = 0;
      for (int64_t i = std::max<int64_t>(0, t - (b.count - 1)); i <= std::min<int64_t>(t, a.count - 1);
           i++)
        c += int64_t(a.values[i]) * int64_t(b.values[t - i]);
      return c;
    };
    if (!detail::add_range(acc, radix, 0, int64_t(a.count) + b.count - 1, coefficient))
      sums.failures++;
    return;
  }
  const int L = w.length;
  const int64_t block = L / 2 + 1;
  const Split split = exact_split(radix, int(block), L);
  const int64_t na = (a.count + block - 1) / block, nb = (b.count + block - 1) / block;
  const double scale = 2.0 / L;
  // One range of output per sum of block indices g = u + v: positions g block .. g block + L.
  for (int64_t g = 0; g <= na + nb - 2; g++) {
    for (int64_t t = 0; t <= L; t++) w.sum[t] = 0;
    for (int64_t u = std::max<int64_t>(0, g - (nb - 1)); u <= std::min(g, na - 1); u++) {
      const int64_t v = g - u;
      for (int i = 0; i < split.parts; i++) {
        CheckValues xc;
        const double nx = detail::fill_part(a, u * block, L, split, i, w.x, &xc);
        if (nx == 0.0) continue;
        const int64_t x0 = int64_t(w.x[0]);
        fft::tablefree::rfttrans_lower_rev(L, w.x);
        for (int j = 0; j < split.parts; j++) {
          CheckValues yc;
          const double ny = detail::fill_part(b, v * block, L, split, j, w.y, &yc);
          if (ny == 0.0) continue;
          const int64_t c0 = x0 * int64_t(w.y[0]);  // position 0; position L wraps onto it
          fft::tablefree::rfttrans_lower_rev(L, w.y);
          detail::pointwise(L, w.x, w.y);
          fft::tablefree::rfttrans_rev_back(L, w.y);
          // Round, check and add, weighted by S^(i + j).
          int64_t weight = 1;
          for (int k = 0; k < i + j; k++) weight *= split.base;
          mp_detail::CheckSum check;
          mp_detail::check_positions(w.y + 1, 1, L - 1, scale, check);
          double dist = 0.0;
          const int64_t cl = detail::rounded(w.y[0] * scale, dist) - c0;
          mp_detail::check_position(c0, 0, check);
          mp_detail::check_position(cl, L, check);
          w.sum[0] += weight * c0;
          w.sum[L] += weight * cl;
          for (int64_t t = 1; t < L; t++) w.sum[t] += weight * detail::rounded(w.y[t] * scale, dist);
          if (!(dist <= guard) || check.values != check_product(xc, yc))
            sums.failures++;
        }
      }
    }
    if (!detail::add_range(acc, radix, g * block, L + 1, [&](int64_t t) { return w.sum[t]; }))
      sums.failures++;
  }
}

// The number of count digits that mp_fft_store makes of the product whose value acc holds
// (all its sub-products added), at FFT length nfft: lead_product is the product of the
// operands' signed leads (for a sum of two products, the sum of the two), exponent the sum of
// their slice exponents. Digits of out from count on are left as they are. Returns digit 0.
template <class D, class Digit>
int store(int count, int radix, int nfft, const Accumulator<D> &acc, int64_t exponent,
          int64_t lead_product, Digit *out) {
  const int64_t r = radix;
  const int64_t c0 = lead_product < 0 ? -lead_product : lead_product;
  const int ofs = c0 >= r ? 1 : 0;  // a two-digit leading product
  Digit *d = mp_digits(out);
  const int mc = std::min(count, nfft + ofs + 1);
  for (int t = mc; t < count; t++) d[t] = 0;
  // Position q is the first below the last digit. What lies there and below enters the last
  // digit as floor((T + 1/2)/radix + 1/2), T its value in units of position q; with T's digit
  // at q and the fraction F below it, that is one exactly when 2 T + 1 >= radix.
  const int q = mc - ofs;
  const auto digit = [&](int64_t p) { return p < acc.positions ? int64_t(acc.d[p]) : 0; };
  int64_t up = 0;
  if (q <= nfft) {
    const int64_t dq = digit(q);
    const bool half_below = 2 * digit(q + 1) >= r;  // F >= 1/2 (an even radix)
    up = 2 * dq + 1 >= r || (2 * dq + 2 == r && half_below) ? 1 : 0;
  }
  // Digits t = mc - 1 .. 1 from positions t - ofs, with the rounding carried in.
  int64_t carry = up;
  for (int t = mc - 1; t >= 1; t--) {
    int64_t rem;
    carry = detail::floor_div(digit(t - ofs) + carry, r, &rem);
    d[t] = Digit(rem);
  }
  // The integer part: position 0 and everything above it, or (two leading digits) what is
  // above position 0 alone.
  int64_t z;
  if (ofs == 0) {
    z = carry + digit(0) + acc.top * r;
  } else {
    z = carry + acc.top;
  }
  const int64_t high = z / r;
  const auto clamp = [r](int64_t v) { return v < 0 ? 0 : (v > r - 1 ? r - 1 : v); };
  d[0] = Digit(clamp(z - r * high));
  int shift = ofs;
  if (high > 0) {
    par::move_bytes(d + 1, d, int64_t(count - 1) * int64_t(sizeof(Digit)));
    d[0] = Digit(clamp(high));
    shift++;
  }
  const int32_t lead = int32_t(d[0]);
  if (lead == 0) {
    mp_set_sign(out, 0);
    mp_set_exponent(out, 0);
  } else {
    mp_set_sign(out, lead_product > 0 ? 1 : -1);
    mp_set_exponent(out, int32_t(exponent + shift));
  }
  return lead;
}

}  // namespace mp_exact
