// tests/mp/test_fft_mul.cpp: loading slices, the spectral products, storing products, and the
// round-off test, against exact GMP products.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "mp/fft_mul.h"
#include "mp/fft_mul_impl.h"  // the 16-bit conversions, for the cross-check
#include "mp/memory_transforms.h"
#include "mp/roundoff.h"
#include "tests/support/mp_oracle.h"

namespace {

using Num = std::vector<int32_t>;

// The radix the program would choose for this FFT length: the round-off of the worst-case
// square at radix 10, extrapolated by a factor 100 per further decimal digit.
int chosen_radix(int nfft, double *margin = nullptr) {
  oracle::FftWork fw(nfft);
  std::vector<double> t(nfft + 2);
  MemoryTransforms mt(t.data(), nullptr, nullptr, fw.iwork.data(), fw.w.data());
  const RadixChoice c =
      mp_choose_radix(mt.radix_error_test(nfft + 2, 10, nfft), nfft + 2, kMemoryRadixPolicy);
  if (margin) *margin = c.error_margin;
  return c.radix;
}

// 10, 100, 10^4 and the chosen radix, as far as the chosen radix allows.
std::vector<int> radices_for(int nfft) {
  const int top = chosen_radix(nfft);
  std::vector<int> r;
  for (int x : {10, 100, 10000})
    if (x < top) r.push_back(x);
  r.push_back(top);
  return r;
}

std::vector<int> fft_lengths(int max_nfft) {
  std::vector<int> v;
  for (int nfft = 2; nfft <= max_nfft; nfft *= 2) v.push_back(nfft);
  return v;
}

// A number whose n digits are all radix - 1: the largest convolution, the worst round-off.
template <class Digit = int32_t>
std::vector<Digit> all_top_digits(int n, int radix, int sign, int exponent) {
  std::vector<Digit> x = oracle::make<Digit>(n, sign, exponent, {});
  for (int i = 0; i < n; i++) mp_digits(x.data())[i] = Digit(radix - 1);
  return x;
}

bool normalised(int n, int radix, const Num &x) {
  const int32_t *d = mp_digits(x.data());
  for (int i = 0; i < n; i++)
    if (d[i] < 0 || d[i] >= radix) return false;
  if (mp_sign(x.data()) == 0) {
    for (int i = 0; i < n; i++)
      if (d[i] != 0) return false;
    return mp_exponent(x.data()) == 0;
  }
  return d[0] != 0;
}

enum class Path { kMul, kMulKept, kMulInto, kSquare, kSquareInto, kSquareKept, kKeptOfSquareInto };

const char *path_name(Path p) {
  switch (p) {
    case Path::kMul:
      return "mul";
    case Path::kMulKept:
      return "mul_kept";
    case Path::kMulInto:
      return "mul_into";
    case Path::kSquare:
      return "square";
    case Path::kSquareInto:
      return "square_into";
    case Path::kSquareKept:
      return "square_kept";
    case Path::kKeptOfSquareInto:
      return "mul_kept after square_into";
  }
  return "";
}

bool is_square(Path p) {
  return p == Path::kSquare || p == Path::kSquareInto || p == Path::kSquareKept;
}

// x * y (x * x for the squares) through one path; x and y are numbers of n digits loaded from
// shift 0 into arrays full of NaN. The kept spectra come from the product that made them, as in the program.
Num product_via(Path path, int n, int radix, int nfft, const Num &x, const Num &y, int count,
                oracle::FftWork &fw) {
  // The loads leave the upper halves as they are: NaN there must not reach the product.
  std::vector<double> a(nfft + 2, std::nan("")), b(nfft + 2, std::nan(""));
  int *iw = fw.iwork.data();
  double *w = fw.w.data();
  double *res = b.data();
  switch (path) {
    case Path::kMul:
      mp_fft_load(n, radix, nfft, 0, x.data(), a.data());
      mp_fft_load(n, radix, nfft, 0, y.data(), b.data());
      mp_spec_mul(nfft, a.data(), b.data(), iw, w);
      break;
    case Path::kMulKept:
      mp_fft_load(n, radix, nfft, 0, x.data(), a.data());
      mp_fft_load(n, radix, nfft, 0, x.data(), b.data());
      mp_spec_mul(nfft, a.data(), b.data(), iw, w);
      mp_fft_load(n, radix, nfft, 0, y.data(), b.data());
      mp_spec_mul_kept(nfft, a.data(), b.data(), iw, w);
      break;
    case Path::kMulInto:
      mp_fft_load(n, radix, nfft, 0, y.data(), b.data());
      mp_fft_load(n, radix, nfft, 0, y.data(), a.data());
      mp_spec_mul(nfft, b.data(), a.data(), iw, w);
      mp_fft_load(n, radix, nfft, 0, x.data(), a.data());
      mp_spec_mul_into(nfft, a.data(), b.data(), iw, w);
      break;
    case Path::kSquare:
      mp_fft_load(n, radix, nfft, 0, x.data(), a.data());
      mp_spec_square(nfft, a.data(), iw, w);
      res = a.data();
      break;
    case Path::kSquareInto:
      mp_fft_load(n, radix, nfft, 0, x.data(), a.data());
      std::fill(b.begin(), b.end(), 1e300);  // b's former contents must not matter
      mp_spec_square_into(nfft, a.data(), b.data(), iw, w);
      break;
    case Path::kSquareKept:
      mp_fft_load(n, radix, nfft, 0, x.data(), a.data());
      mp_fft_load(n, radix, nfft, 0, x.data(), b.data());
      mp_spec_mul(nfft, a.data(), b.data(), iw, w);
      mp_spec_square_kept(nfft, a.data(), iw, w);
      res = a.data();
      break;
    case Path::kKeptOfSquareInto:
      mp_fft_load(n, radix, nfft, 0, x.data(), a.data());
      mp_spec_square_into(nfft, a.data(), b.data(), iw, w);
      mp_fft_load(n, radix, nfft, 0, y.data(), b.data());
      mp_spec_mul_kept(nfft, a.data(), b.data(), iw, w);
      break;
  }
  Num out = oracle::make<int32_t>(count, 0, 0, {});
  mp_fft_store(count, radix, nfft, res, out.data());
  EXPECT_TRUE(oracle::guard_intact(out));
  return out;
}

void exact_product(mpq_t out, int n, int radix, const Num &x, const Num &y) {
  oracle::Mpq qy;
  oracle::value_mpq(out, n, radix, x.data());
  oracle::value_mpq(qy, n, radix, y.data());
  mpq_mul(out, out, qy);
}

const Path kAllPaths[] = {
    Path::kMul,        Path::kMulKept,    Path::kMulInto,         Path::kSquare,
    Path::kSquareInto, Path::kSquareKept, Path::kKeptOfSquareInto};

// ---------------------------------------------------------------------------------------------

struct LoadCase {
  int radix, nfft, n, shift, sign, exponent;
  std::initializer_list<long> digits;
  std::vector<double> expected;  // elements 0 .. nfft + 1
};

TEST(FftLoad, BalancedDigitsTable) {
  const LoadCase cases[] = {
      // 9.999 in balanced form: 9, 10, 0, -1.
      {10, 8, 4, 0, 1, 2, {9, 9, 9, 9}, {2, 9, 10, 0, -1, 0, 0, 0, 0, 9}},
      {10, 8, 4, 0, -1, 0, {9, 9, 9, 9}, {0, 9, 10, 0, -1, 0, 0, 0, 0, -9}},
      // From shift 2: 3, 4, 5 -> 3, 5, -5; the exponent is lowered by the shift.
      {10, 4, 6, 2, 1, 1, {1, 2, 3, 4, 5, 6}, {-1, 3, 5, -5, 0, 3}},
      // radix/2 itself is balanced; element 2 may reach the radix.
      {10000, 4, 3, 0, 1, 0, {1, 4999, 5000}, {0, 1, 5000, -5000, 0, 1}},
      // The slice ends at the number's last digit.
      {10, 8, 5, 3, 1, 0, {1, 2, 3, 7, 8}, {-3, 7, 8, 0, 0, 0, 0, 0, 0, 7}},
      {10, 8, 5, 4, 1, 0, {1, 2, 3, 7, 8}, {-4, 8, 0, 0, 0, 0, 0, 0, 0, 8}},
      // nfft = 2: two digits, element 2 unbalanced.
      {10, 2, 3, 0, 1, 0, {7, 9, 9}, {0, 7, 9, 7}},
      // A shift of n or more, and zero, give an all-zero slice with lead 0.
      {10, 4, 4, 4, 1, 0, {1, 2, 3, 4}, {-4, 0, 0, 0, 0, 0}},
      {10, 4, 4, 9, -1, 5, {1, 2, 3, 4}, {-4, 0, 0, 0, 0, 0}},
      {10, 4, 4, 0, 0, 0, {}, {0, 0, 0, 0, 0, 0}},
  };
  for (const LoadCase &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "radix " << c.radix << " nfft " << c.nfft << " shift " << c.shift);
    Num x = oracle::make<int32_t>(c.n, c.sign, c.exponent, c.digits);
    std::vector<double> dout(c.nfft + 3, 12345.0);
    mp_fft_load(c.n, c.radix, c.nfft, c.shift, x.data(), dout.data());
    // The lower half and the lead slot are written; the upper half is left to the transforms.
    std::vector<double> got = dout, want = c.expected;
    got.resize(c.nfft + 2);
    for (int p = c.nfft / 2 + 2; p <= c.nfft; p++) {
      EXPECT_EQ(dout[p], 12345.0) << "element " << p << " of the upper half written";
      got[p] = want[p] = 0.0;
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(dout.back(), 12345.0) << "wrote past the transform array";
  }
}

TEST(FftLoad, KeepsTheSliceValue) {
  std::mt19937_64 rng(11);
  for (int rep = 0; rep < 40 * oracle::repeat(); rep++) {
    const int radix = std::vector<int>{10, 100, 10000, 1000000000}[rep % 4];
    const int nfft = 2 << (rep % 10);
    const int n = nfft + 2;
    const int shift = int(rng() % n);
    SCOPED_TRACE(testing::Message() << "rep " << rep << " radix " << radix << " shift " << shift);
    Num x = oracle::random_number<int32_t>(n, radix, rng);
    if (rep % 3 == 0)  // runs of radix - 1 and 0 carry through the balancing
      for (int i = 1; i < n; i++) mp_digits(x.data())[i] = (i / 3) % 2 ? radix - 1 : 0;
    if (rep % 3 == 1)  // radix/2 - 1 passes a lent unit on: long runs of it below radix/2
      for (int i = 1; i < n; i++)
        mp_digits(x.data())[i] = i % 23 == 0 ? radix / 2 : radix / 2 - 1 + int(rng() % 50 == 0);
    std::vector<double> dout(nfft + 2);
    mp_fft_load(n, radix, nfft, shift, x.data(), dout.data());
    const int j = std::min(nfft / 2 + 1, n - shift);

    oracle::Mpq want, got, term;
    oracle::digits_mpq(want, n, radix, x.data(), shift, shift + j);
    // got = sign * sum dout[p] radix^(exponent - shift - (p - 1))
    mpz_t num, pw;
    mpz_init_set_ui(num, 0);
    mpz_init(pw);
    for (int p = 1; p <= j; p++) {
      mpz_mul_ui(num, num, radix);
      mpz_set_si(pw, long(dout[p]));
      mpz_add(num, num, pw);
    }
    if (mp_sign(x.data()) < 0) mpz_neg(num, num);
    mpq_set_z(got, num);
    const long e = long(dout[0]) - (j - 1);
    mpz_ui_pow_ui(pw, radix, e >= 0 ? e : -e);
    mpq_set_z(term, pw);
    if (e >= 0)
      mpq_mul(got, got, term);
    else
      mpq_div(got, got, term);
    mpz_clear(num);
    mpz_clear(pw);
    EXPECT_TRUE(mpq_equal(got, want));

    EXPECT_EQ(dout[0], double(mp_exponent(x.data()) - shift));
    EXPECT_EQ(dout[nfft + 1], mp_sign(x.data()) * dout[1]);
    if (j >= 2) {
      EXPECT_LE(dout[2], radix);
    }
    for (int p = 3; p <= nfft / 2 + 1; p++) {
      EXPECT_GE(dout[p], -(radix / 2)) << p;
      EXPECT_LT(dout[p], radix / 2) << p;
    }
    for (int p = j + 1; p <= nfft / 2 + 1; p++) EXPECT_EQ(dout[p], 0.0) << p;
  }
}

// Every product path, stored with room for every digit, gives the exact product: at every
// radix up to the one the program would choose, for random and all-(radix - 1) operands.
TEST(FftProducts, SliceProductsMatchGmpExactly) {
  std::mt19937_64 rng(12);
  for (int nfft : fft_lengths(1 << 14)) {
    const int n = nfft / 2 + 1;  // a whole slice
    const int count = nfft + 3;  // every product digit, an extra leading one included
    for (int radix : radices_for(nfft)) {
      oracle::FftWork fw(nfft);
      for (int rep = 0; rep < 3 * oracle::repeat(); rep++) {
        Num x = rep == 0 ? all_top_digits(n, radix, 1, 2)
                         : oracle::random_number<int32_t>(n, radix, rng);
        Num y = rep == 0 ? all_top_digits(n, radix, -1, -3)
                         : oracle::random_number<int32_t>(n, radix, rng);
        for (Path path : kAllPaths) {
          if (nfft > 1 << 12 && path != Path::kMul) continue;  // the exact oracle is quadratic
          SCOPED_TRACE(testing::Message() << "nfft " << nfft << " radix " << radix << " rep " << rep
                                          << " " << path_name(path));
          const Num &yy = is_square(path) ? x : y;
          Num out = product_via(path, n, radix, nfft, x, yy, count, fw);
          oracle::Mpq want, got;
          exact_product(want, n, radix, x, yy);
          oracle::value_mpq(got, count, radix, out.data());
          EXPECT_TRUE(mpq_equal(got, want))
              << "off by " << oracle::error_units_q(count, radix, out.data(), want) << " units";
          EXPECT_TRUE(normalised(count, radix, out));
        }
      }
    }
  }
}

// The open product with a second product added into it, in the order of the full product:
// open(x1, y2), mul_into(x2, kept x1) = x1 x2, then mul_add(kept x2, y1) = x1 y2 + x2 y1.
TEST(FftProducts, OpenProductPlusKeptProduct) {
  std::mt19937_64 rng(13);
  for (int nfft : fft_lengths(1 << 12)) {
    const int n = nfft / 2 + 1, count = nfft + 3;
    for (int radix : radices_for(nfft)) {
      for (int rep = 0; rep < 2 * oracle::repeat(); rep++) {
        SCOPED_TRACE(testing::Message() << "nfft " << nfft << " radix " << radix << " rep " << rep);
        oracle::FftWork fw(nfft);
        int *iw = fw.iwork.data();
        double *w = fw.w.data();
        Num x1 = oracle::random_number<int32_t>(n, radix, rng), x2 = x1, y1 = x1, y2 = x1;
        if (rep == 0) {
          x1 = all_top_digits(n, radix, 1, 0);
          x2 = y1 = y2 = x1;
        } else {
          x2 = oracle::random_number<int32_t>(n, radix, rng);
          y1 = oracle::random_number<int32_t>(n, radix, rng);
          y2 = oracle::random_number<int32_t>(n, radix, rng);
        }
        // Equal exponent sums and equal signs of the two terms, as for two cross terms.
        mp_set_exponent(x1.data(), 1), mp_set_exponent(y2.data(), -2);
        mp_set_exponent(x2.data(), 0), mp_set_exponent(y1.data(), -1);
        mp_set_sign(x1.data(), 1), mp_set_sign(x2.data(), -1);
        mp_set_sign(y1.data(), 1), mp_set_sign(y2.data(), -1);
        std::vector<double> a(nfft + 2), b(nfft + 2), c(nfft + 2);
        mp_fft_load(n, radix, nfft, 0, x1.data(), a.data());
        mp_fft_load(n, radix, nfft, 0, y2.data(), c.data());
        mp_spec_mul_open(nfft, a.data(), c.data(), iw, w);
        mp_fft_load(n, radix, nfft, 0, x2.data(), b.data());
        mp_spec_mul_into(nfft, b.data(), a.data(), iw, w);
        Num upper = oracle::make<int32_t>(count, 0, 0, {});
        mp_fft_store(count, radix, nfft, a.data(), upper.data());
        mp_fft_load(n, radix, nfft, 0, y1.data(), a.data());
        mp_spec_mul_add(nfft, b.data(), a.data(), c.data(), iw, w);
        Num cross = oracle::make<int32_t>(count, 0, 0, {});
        mp_fft_store(count, radix, nfft, c.data(), cross.data());

        oracle::Mpq want, t, got;
        exact_product(want, n, radix, x1, x2);
        oracle::value_mpq(got, count, radix, upper.data());
        EXPECT_TRUE(mpq_equal(got, want)) << "x1 x2";
        exact_product(want, n, radix, x1, y2);
        exact_product(t, n, radix, x2, y1);
        mpq_add(want, want, t);
        oracle::value_mpq(got, count, radix, cross.data());
        EXPECT_TRUE(mpq_equal(got, want)) << "x1 y2 + x2 y1";
        EXPECT_TRUE(normalised(count, radix, cross));
      }
    }
  }
}

// Stored to fewer digits, a product is rounded on its tail: within half a unit of the last
// digit, or one unit when the carries add a leading digit and the last one is dropped.
// Digit words beyond count keep their contents.
TEST(FftStore, RoundsToCountAndWritesNothingBeyond) {
  std::mt19937_64 rng(14);
  for (int nfft : {2, 4, 8, 32, 128, 2048}) {
    const int n = nfft / 2 + 1;
    for (int radix : radices_for(nfft)) {
      oracle::FftWork fw(nfft);
      for (int count : {1, 2, 3, nfft / 2, nfft, nfft + 1}) {
        if (count < 1) continue;
        for (int rep = 0; rep < 3 * oracle::repeat(); rep++) {
          SCOPED_TRACE(testing::Message() << "nfft " << nfft << " radix " << radix << " count "
                                          << count << " rep " << rep);
          Num x = oracle::random_number<int32_t>(n, radix, rng);
          Num y = rep == 0 ? all_top_digits(n, radix, 1, 0)
                           : oracle::random_number<int32_t>(n, radix, rng);
          std::vector<double> a(nfft + 2), b(nfft + 2);
          mp_fft_load(n, radix, nfft, 0, x.data(), a.data());
          mp_fft_load(n, radix, nfft, 0, y.data(), b.data());
          mp_spec_mul(nfft, a.data(), b.data(), fw.iwork.data(), fw.w.data());
          const int room = nfft + 4;
          Num out = oracle::make<int32_t>(room, 0, 0, {});
          for (int i = 0; i < room; i++) mp_digits(out.data())[i] = 7;
          mp_fft_store(count, radix, nfft, b.data(), out.data());
          for (int i = count; i < room; i++) ASSERT_EQ(mp_digits(out.data())[i], 7) << i;
          Num head(out.begin(), out.begin() + 2 + count);
          head.push_back(oracle::kGuard);
          oracle::Mpq want;
          exact_product(want, n, radix, x, y);
          EXPECT_TRUE(normalised(count, radix, head));
          EXPECT_LE(oracle::error_units_q(count, radix, head.data(), want), 1.0 + 1.0 / radix);
        }
      }
    }
  }
}

TEST(FftStore, LeadingDigitCases) {
  struct Case {
    int radix, nfft, count;
    std::initializer_list<long> x, y;
    int ex, ey;
    std::vector<int> digits;
    int exponent;
  };
  const Case cases[] = {
      // 9 x 9 needs a second leading digit and one exponent more; 1 x 1 does not.
      {10, 2, 3, {9}, {9}, 0, 0, {8, 1, 0}, 1},
      {10, 2, 3, {1}, {1}, 2, -5, {1, 0, 0}, -3},
      // 3.5 x 3.5 = 12.25: the lead product 9 stays one digit, the carries add one (step 8).
      {10, 4, 4, {3, 5}, {3, 5}, 0, 0, {1, 2, 2, 5}, 1},
      // 9.999 x 9.999 = 99.980001 rounded to three digits carries through the front: 100.
      {10, 8, 3, {9, 9, 9, 9}, {9, 9, 9, 9}, 0, 0, {1, 0, 0}, 2},
      {10000, 8, 2, {9999, 9999, 9999}, {9999, 9999, 9999}, -1, 0, {1, 0}, 1},
      // ... and with one digit more it is 99.98 (no carry to the front).
      {10, 8, 4, {9, 9, 9, 9}, {9, 9, 9, 9}, 0, 0, {9, 9, 9, 8}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "radix " << c.radix << " nfft " << c.nfft << " count " << c.count);
    const int n = c.nfft / 2 + 1;
    Num x = oracle::make<int32_t>(n, 1, c.ex, c.x), y = oracle::make<int32_t>(n, 1, c.ey, c.y);
    oracle::FftWork fw(c.nfft);
    Num out = product_via(Path::kMul, n, c.radix, c.nfft, x, y, c.count, fw);
    std::vector<int> got(mp_digits(out.data()), mp_digits(out.data()) + c.count);
    EXPECT_EQ(got, c.digits);
    EXPECT_EQ(mp_exponent(out.data()), c.exponent);
    EXPECT_EQ(mp_sign(out.data()), 1);
  }
}

// Balanced digits make negative carries that run the whole length: radix - 1 everywhere times 1
// loads as r - 1, r, 0, ..., 0, -1, and every 0 becomes r - 1 only through the carry from below.
TEST(FftStore, CarriesRunThroughTheWholeProduct) {
  for (int nfft : {64, 512, 4096}) {
    for (int radix : radices_for(nfft)) {
      SCOPED_TRACE(testing::Message() << "nfft " << nfft << " radix " << radix);
      const int n = nfft / 2 + 1;
      oracle::FftWork fw(nfft);
      Num x = all_top_digits(n, radix, 1, 0), one = oracle::make<int32_t>(n, -1, 3, {1});
      for (Num y : {one, x}) {
        Num out = product_via(Path::kMul, n, radix, nfft, x, y, nfft + 3, fw);
        oracle::Mpq want, got;
        exact_product(want, n, radix, x, y);
        oracle::value_mpq(got, nfft + 3, radix, out.data());
        EXPECT_TRUE(mpq_equal(got, want));
      }
    }
  }
}

TEST(FftStore, SurplusDigitsBecomeZero) {
  std::mt19937_64 rng(15);
  for (int nfft : {2, 8, 64}) {
    const int n = nfft / 2 + 1, count = nfft + 6;
    oracle::FftWork fw(nfft);
    Num x = oracle::random_number<int32_t>(n, 100, rng),
        y = oracle::random_number<int32_t>(n, 100, rng);
    std::vector<double> a(nfft + 2), b(nfft + 2);
    mp_fft_load(n, 100, nfft, 0, x.data(), a.data());
    mp_fft_load(n, 100, nfft, 0, y.data(), b.data());
    mp_spec_mul(nfft, a.data(), b.data(), fw.iwork.data(), fw.w.data());
    Num out = oracle::make<int32_t>(count, 0, 0, {});
    for (int i = 0; i < count; i++) mp_digits(out.data())[i] = 55;
    mp_fft_store(count, 100, nfft, b.data(), out.data());
    // nfft + 1 positions give at most nfft + 2 digits.
    for (int i = nfft + 2; i < count; i++) EXPECT_EQ(mp_digits(out.data())[i], 0) << i;
    oracle::Mpq want, got;
    exact_product(want, n, 100, x, y);
    oracle::value_mpq(got, count, 100, out.data());
    EXPECT_TRUE(mpq_equal(got, want));
    EXPECT_TRUE(oracle::guard_intact(out));
  }
}

TEST(FftStore, SignRules) {
  const int signs[][3] = {{1, 1, 1}, {-1, -1, 1}, {-1, 1, -1}, {1, -1, -1}};
  for (const auto &s : signs) {
    for (Path path : {Path::kMul, Path::kMulKept, Path::kMulInto}) {
      SCOPED_TRACE(testing::Message() << s[0] << " x " << s[1] << " " << path_name(path));
      oracle::FftWork fw(8);
      Num x = oracle::make<int32_t>(5, s[0], 0, {3, 1, 4}),
          y = oracle::make<int32_t>(5, s[1], 1, {2, 7});
      Num out = product_via(path, 5, 10, 8, x, y, 10, fw);
      EXPECT_EQ(mp_sign(out.data()), s[2]);
      std::vector<int> got(mp_digits(out.data()), mp_digits(out.data()) + 5);
      EXPECT_EQ(got, (std::vector<int>{8, 4, 7, 8, 0}));  // 3.14 x 27 = 84.78
      EXPECT_EQ(mp_exponent(out.data()), 1);
    }
  }
}

// A zero operand, or a slice loaded from beyond the last digit, gives a zero product.
TEST(FftStore, ZeroOperandGivesZero) {
  std::mt19937_64 rng(16);
  for (int nfft : {2, 4, 16, 128}) {
    const int n = nfft / 2 + 1;
    Num zero = oracle::make<int32_t>(n, 0, 0, {});
    Num x = oracle::random_number<int32_t>(n, 1000, rng);
    for (Path path : kAllPaths) {
      for (int beyond = 0; beyond < 2; beyond++) {
        if (beyond && path != Path::kMul) continue;
        SCOPED_TRACE(testing::Message()
                     << "nfft " << nfft << " " << path_name(path) << " beyond " << beyond);
        oracle::FftWork fw(nfft);
        std::vector<double> a(nfft + 2), b(nfft + 2);
        Num out;
        if (beyond) {
          // x times the slice of x that starts at digit n
          mp_fft_load(n, 1000, nfft, 0, x.data(), a.data());
          mp_fft_load(n, 1000, nfft, n, x.data(), b.data());
          EXPECT_EQ(b[nfft + 1], 0.0);
          for (int p = 1; p <= nfft; p++) EXPECT_EQ(b[p], 0.0);
          mp_spec_mul(nfft, a.data(), b.data(), fw.iwork.data(), fw.w.data());
          out = oracle::make<int32_t>(n, 0, 0, {});
          for (int i = 0; i < n; i++) mp_digits(out.data())[i] = 3;
          mp_fft_store(n, 1000, nfft, b.data(), out.data());
        } else {
          out = product_via(path, n, 1000, nfft, zero, is_square(path) ? zero : x, n, fw);
        }
        EXPECT_EQ(mp_sign(out.data()), 0);
        EXPECT_EQ(mp_exponent(out.data()), 0);
        for (int i = 0; i < n; i++) EXPECT_EQ(mp_digits(out.data())[i], 0) << i;
      }
    }
  }
}

// The swap program's 16-bit digits load and store through the same conversions: the same
// numbers give the same transform arrays and the same product digits.
TEST(FftConversions, SixteenBitDigitsAgreeWithThirtyTwo) {
  std::mt19937_64 rng(17);
  for (int nfft : {2, 8, 256, 4096}) {
    for (int radix : {10, 100, 10000}) {
      SCOPED_TRACE(testing::Message() << "nfft " << nfft << " radix " << radix);
      const int n = nfft + 2;
      oracle::FftWork fw(nfft);
      Num x = oracle::random_number<int32_t>(n, radix, rng),
          y = oracle::random_number<int32_t>(n, radix, rng);
      std::vector<int16_t> x16 =
          oracle::make<int16_t>(n, mp_sign(x.data()), mp_exponent(x.data()), {});
      std::vector<int16_t> y16 =
          oracle::make<int16_t>(n, mp_sign(y.data()), mp_exponent(y.data()), {});
      for (int i = 0; i < n; i++) {
        mp_digits(x16.data())[i] = int16_t(mp_digits(x.data())[i]);
        mp_digits(y16.data())[i] = int16_t(mp_digits(y.data())[i]);
      }
      for (int shift : {0, nfft / 2 + 1, n - 1, n}) {
        std::vector<double> a(nfft + 2, 9.0), a16(nfft + 2, 9.0);
        mp_fft_load(n, radix, nfft, shift, x.data(), a.data());
        mp_fft_load(n, radix, nfft, shift, x16.data(), a16.data());
        EXPECT_EQ(a, a16) << "shift " << shift;
      }
      std::vector<double> a(nfft + 2), b(nfft + 2);
      mp_fft_load(n, radix, nfft, 0, x.data(), a.data());
      mp_fft_load(n, radix, nfft, 0, y.data(), b.data());
      mp_spec_mul(nfft, a.data(), b.data(), fw.iwork.data(), fw.w.data());
      std::vector<double> b16 = b;
      Num out = oracle::make<int32_t>(n, 0, 0, {});
      std::vector<int16_t> out16 = oracle::make<int16_t>(n, 0, 0, {});
      mp_fft_store(n, radix, nfft, b.data(), out.data());
      mp_fft_store(n, radix, nfft, b16.data(), out16.data());
      EXPECT_EQ(mp_sign(out.data()), mp_sign(out16.data()));
      EXPECT_EQ(mp_exponent(out.data()), mp_exponent(out16.data()));
      for (int i = 0; i < n; i++)
        ASSERT_EQ(mp_digits(out.data())[i], mp_digits(out16.data())[i]) << i;
      EXPECT_TRUE(oracle::guard_intact(out16));
    }
  }
}

// The forms of the carry pass of mp_fft_store: the AVX2 one the program uses where the
// processor has it, the vector one of the base instruction set, and the scalar fallback that
// PI_SCALAR_STORE selects (a build without vectors has nothing else).
template <class Chains, class Digit>
int store_with(int count, int radix, int nfft, std::vector<double> din, std::vector<Digit> &out,
               double &watch) {
  out = oracle::make<Digit>(count, 0, 0, {});
  StoreReport report;
  const int lead =
      mp_detail::fft_store<Chains>(count, radix, nfft, din.data(), out.data(), &report);
  watch = report.distance;
  return lead;
}

// The scalar form and another (Chains) store one product array: the same digits, sign,
// exponent and round-off watch, bit for bit (NaN included), and nothing written past the digits.
template <class Chains, class Digit>
void expect_carry_form_agrees(int count, int radix, int nfft, const std::vector<double> &din) {
  std::vector<Digit> s, v;
  double watch_s, watch_v;
  const int lead_s = store_with<mp_detail::ScalarChains>(count, radix, nfft, din, s, watch_s);
  const int lead_v = store_with<Chains>(count, radix, nfft, din, v, watch_v);
  EXPECT_EQ(lead_s, lead_v);
  EXPECT_EQ(mp_sign(s.data()), mp_sign(v.data()));
  EXPECT_EQ(mp_exponent(s.data()), mp_exponent(v.data()));
  for (int i = 0; i < count; i++)
    ASSERT_EQ(int32_t(mp_digits(s.data())[i]), int32_t(mp_digits(v.data())[i])) << "digit " << i;
  EXPECT_TRUE(oracle::guard_intact(s) && oracle::guard_intact(v));
  uint64_t bits_s, bits_v;
  std::memcpy(&bits_s, &watch_s, sizeof bits_s);
  std::memcpy(&bits_v, &watch_v, sizeof bits_v);
  EXPECT_EQ(bits_s, bits_v) << "watch " << watch_s << " and " << watch_v;
}

// The vector form of the base instruction set splits the carries as the scalar one does and
// agrees with it on any array. The AVX2 form runs sixteen chains, not eight: its digits are the
// same where the positions are finite and their integers exact (exact), and a product that is
// not finite is seen by its watch too.
template <class Digit>
void expect_carry_forms_agree(int count, int radix, int nfft, const std::vector<double> &din,
                              bool exact) {
  expect_carry_form_agrees<mp_detail::VectorChains, Digit>(count, radix, nfft, din);
#if defined(MP_HAVE_AVX2_STORE)
  if (!fft::isa::avx2_available()) return;
  if (exact) {
    expect_carry_form_agrees<mp_detail::WideChains, Digit>(count, radix, nfft, din);
  } else {
    std::vector<Digit> s, w;
    double watch_s, watch_w;
    store_with<mp_detail::ScalarChains>(count, radix, nfft, din, s, watch_s);
    store_with<mp_detail::WideChains>(count, radix, nfft, din, w, watch_w);
    if (std::isnan(watch_s)) {
      EXPECT_TRUE(std::isnan(watch_w)) << "watch " << watch_w;
    }
    EXPECT_TRUE(oracle::guard_intact(w));
  }
#else
  (void)exact;
#endif
}

template <class Digit>
void check_carry_forms(std::mt19937_64 &rng, std::initializer_list<int> radices) {
  for (int nfft : {2, 64, 256, 512, 1024, 4096, 1 << 16}) {
    const int n = nfft / 2 + 1;
    oracle::FftWork fw(nfft);
    for (int radix : radices) {
      const std::vector<Digit> top = all_top_digits<Digit>(n, radix, 1, 0);
      const std::vector<Digit> one = oracle::make<Digit>(n, -1, 3, {1});
      for (int kind = 0; kind < 5; kind++) {
        // 0, 1: random operands; 2: all radix - 1 squared; 3: all radix - 1 times -1, whose
        // negative carries run the whole length; 4: random with the array disturbed.
        const std::vector<Digit> x =
            kind >= 2 && kind <= 3 ? top : oracle::random_number<Digit>(n, radix, rng);
        const std::vector<Digit> y = kind == 2   ? top
                                     : kind == 3 ? one
                                                 : oracle::random_number<Digit>(n, radix, rng);
        std::vector<double> a(nfft + 2), b(nfft + 2);
        mp_fft_load(n, radix, nfft, 0, x.data(), a.data());
        mp_fft_load(n, radix, nfft, 0, y.data(), b.data());
        mp_spec_mul(nfft, a.data(), b.data(), fw.iwork.data(), fw.w.data());
        if (kind == 4) {
          // Distances up to 0.6 (past the half that spoils digits), and at some lengths a
          // coefficient that is not finite.
          std::uniform_real_distribution<double> noise(-0.6 * (nfft / 2), 0.6 * (nfft / 2));
          for (int p = 2; p <= nfft; p++) b[p] += noise(rng);
          if (nfft >= 512) b[1 + int(rng() % nfft)] = nfft == 512 ? NAN : INFINITY;
        }
        // Every position an exact integer: no coefficient made infinite or NaN, and products
        // of nfft/2 digit pairs below 2^50.
        const bool exact = (kind != 4 || nfft < 512) && double(radix) * radix * (nfft / 2) < 0x1p50;
        // Counts of one plain chain (up to 512), of one short tile of chains of 64 (513) with a
        // plain chain ahead (514, 700), of whole tiles of 2048 positions with and without such a
        // rest (2049, 2100), of tiles that fetch ahead (6200), or of every digit.
        for (int count : {1, 3, 257, 389, 513, 514, 700, 2049, 2100, 6200, n, nfft, nfft + 3}) {
          if (count > nfft + 3) continue;
          SCOPED_TRACE(testing::Message() << "digit bytes " << sizeof(Digit) << " nfft " << nfft
                                          << " radix " << radix << " kind " << kind << " count "
                                          << count);
          expect_carry_forms_agree<Digit>(count, radix, nfft, b, exact);
        }
      }
    }
  }
}

TEST(FftStore, ScalarAndVectorCarriesAgree) {
  std::mt19937_64 rng(19);
  for (int rep = 0; rep < oracle::repeat(); rep++) {
    check_carry_forms<int32_t>(rng, {10, 100, 10000, 1000000, 1000000000});
    check_carry_forms<int16_t>(rng, {10, 100, 1000, 10000});
  }
}

TEST(RoundoffDistance, LargestDistanceFromAnInteger) {
  // nfft = 4, scale 2/4: element 1 is only unfolded, elements 2 .. 5 are examined.
  std::vector<double> a = {0, 7.9, 2 * 3.1, 2 * 5.0, 2 * -2.2, 1.0};
  // element 5 becomes 7.9 - |4 * 1 / 2| = 5.9, that is 2.95 after scaling: distance 0.05
  EXPECT_NEAR(mp_roundoff_distance(4, a.data()), 0.2, 1e-12);
  EXPECT_DOUBLE_EQ(a[5], 5.9);
  std::vector<double> b = {0, 100.4, 2 * 3.0, 2 * 5.0, 2 * 1.0, -50.0};
  // element 5: 100.4 - 100 = 0.4, scaled 0.2; element 1 itself is not examined
  EXPECT_NEAR(mp_roundoff_distance(4, b.data()), 0.2, 1e-12);
}

// The radix test squares the worst-case slice; its error is small and grows with nfft. The
// radix that the program derives from it keeps the worst-case products exact, and their
// round-off below what the guard of a run accepts.
TEST(RadixChoice, ChosenRadixKeepsWorstCaseProductsExact) {
  int previous = 1000000000;
  std::printf("  nfft       radix       error_margin\n");
  for (int nfft = 1 << 4; nfft <= 1 << 20; nfft *= 2) {
    double margin;
    const int radix = chosen_radix(nfft, &margin);
    std::printf("  %-9d  %-10d  %g", nfft, radix, margin);
    SCOPED_TRACE(testing::Message() << "nfft " << nfft << " radix " << radix);
    EXPECT_LE(radix, 1000000000);
    EXPECT_LE(radix, previous) << "a longer FFT must not allow a larger radix";
    EXPECT_LT(margin, 0.3);
    previous = radix;

    // The measured round-off at the chosen radix itself stays far from 0.5.
    oracle::FftWork fw(nfft);
    std::vector<double> t(nfft + 2);
    const double measured = MemoryTransforms(t.data(), nullptr, nullptr, fw.iwork.data(), fw.w.data())
                                .radix_error_test(nfft + 2, radix, nfft);
    std::printf("  (measured at that radix: %g)\n", measured);
    EXPECT_LT(measured, kRoundoffGuard);
    EXPECT_EQ(fw.iwork[0], nfft / 4) << "the first product builds the tables at full length";
    EXPECT_EQ(fw.iwork[1], nfft / 4);

    if (nfft <= 1 << 16) {
      const int n = nfft / 2 + 1;
      Num x = all_top_digits(n, radix, 1, 0);
      Num out = product_via(Path::kSquare, n, radix, nfft, x, x, nfft + 3, fw);
      oracle::Mpq want, got;
      exact_product(want, n, radix, x, x);
      oracle::value_mpq(got, nfft + 3, radix, out.data());
      EXPECT_TRUE(mpq_equal(got, want));
    }
  }
}

}  // namespace

namespace {

// The round-off watch of mp_fft_store: it keeps the largest distance of a stored coefficient
// from an integer until reset, NaN for a coefficient that is not finite, and an exact product
// leaves it at 0.
TEST(FftStore, RoundoffWatchKeepsTheLargestDistanceUntilReset) {
  const int nfft = 64, n = nfft + 2, radix = 10;
  oracle::FftWork work(nfft);
  Num x = oracle::make<int32_t>(n, 1, 0, {3, 1, 4, 1, 5, 9, 2, 6});
  Num out = oracle::make<int32_t>(n, 0, 0, {});
  std::vector<double> a(nfft + 2);
  ProductWatch watch;
  auto square_with = [&](double offset) {
    mp_fft_load(n, radix, nfft, 0, x.data(), a.data());
    mp_spec_square(nfft, a.data(), work.iwork.data(), work.w.data());
    a[5] += offset * (nfft / 2);  // position 4, scaled back by 2/nfft in the store
    StoreReport report;
    mp_fft_store(n, radix, nfft, a.data(), out.data(), &report);
    watch.saw(report);
  };
  square_with(0.0);
  EXPECT_LT(watch.largest(), 1e-9);
  square_with(0.3);
  EXPECT_NEAR(watch.largest(), 0.3, 1e-9);
  square_with(0.1);  // a smaller distance later does not lower the mark
  EXPECT_NEAR(watch.largest(), 0.3, 1e-9);
  square_with(-0.45);
  EXPECT_NEAR(watch.largest(), 0.45, 1e-9);
  square_with(NAN);
  EXPECT_TRUE(std::isnan(watch.largest()));
  square_with(0.0);  // not finite stays reported
  EXPECT_TRUE(std::isnan(watch.largest()));
  watch.restore(0.0);
  EXPECT_EQ(watch.largest(), 0.0);
}

// A coefficient that is not finite below the last stored digit reaches the watch through the
// rounded tail and the carries, in a short product and in one long enough for the chains.
TEST(FftStore, RoundoffWatchSeesANonFiniteTail) {
  const int nfft = 1024, radix = 10;
  oracle::FftWork work(nfft);
  Num x = oracle::make<int32_t>(nfft / 2 + 1, 1, 0, {2, 7, 1, 8, 2, 8});
  std::vector<double> a(nfft + 2);
  for (int count : {3, 600}) {
    for (double bad : {double(NAN), double(INFINITY), -double(INFINITY)}) {
      SCOPED_TRACE(testing::Message() << "count " << count << " coefficient " << bad);
      mp_fft_load(nfft / 2 + 1, radix, nfft, 0, x.data(), a.data());
      mp_spec_square(nfft, a.data(), work.iwork.data(), work.w.data());
      a[count + 3] = bad;  // two positions below the last digit
      Num out = oracle::make<int32_t>(count, 0, 0, {});
      StoreReport report;
      mp_fft_store(count, radix, nfft, a.data(), out.data(), &report);
      EXPECT_TRUE(std::isnan(report.distance));
      EXPECT_TRUE(oracle::guard_intact(out));
    }
  }
}

}  // namespace
