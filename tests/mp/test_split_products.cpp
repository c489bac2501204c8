// tests/mp/test_split_products.cpp: products of whole numbers from slice products, against exact
// GMP values of what each product forms.
//
// Allowed truncation: a full product drops lower1 x lower2 (it starts at digit nfft + 2) and is
// otherwise within 2 units of its last digit (the cross terms rounded to h digits, the sum
// truncated by the addition); mp_square doubles its rounded cross term (3 units). Products of
// upper slices fit in n digits and are exact.
#include <gtest/gtest.h>

#include <cfloat>
#include <random>
#include <vector>

#include "mp/fft_mul.h"
#include "mp/memory_transforms.h"
#include "tests/mp/mp_support.h"
#include "tests/support/mp_oracle.h"

namespace {

using Num = std::vector<int32_t>;

using mp_support::driver_radix;

// The arrays one product call needs, the tables built at full length as in the program.
struct Work {
  int n, radix, nfft;
  oracle::FftWork fw;
  std::vector<double> t1, t2, t3;
  Num tmp;
  Work(int nfft_, int radix_)
      : n(nfft_ + 2),
        radix(radix_),
        nfft(nfft_),
        fw(nfft_),
        t1(nfft_ + 2),
        t2(nfft_ + 2),
        t3(nfft_ + 2),
        tmp(garbage(nfft_ + 2, radix_)) {
    MemoryTransforms(t1.data(), nullptr, nullptr, fw.iwork.data(), fw.w.data())
        .radix_error_test(n, 10, nfft);
  }
  // A number filled with radix - 1 everywhere: what a stale scratch number may hold.
  static Num garbage(int n, int radix) {
    Num x = oracle::make<int32_t>(n, 1, 7, {});
    for (int i = 0; i < n; i++) mp_digits(x.data())[i] = radix - 1;
    return x;
  }
  int *iw() { return fw.iwork.data(); }
  double *w() { return fw.w.data(); }
};

enum class Kind {
  kProduct,
  kProductKeep,
  kSelfKept,
  kProductKept,
  kProductHalf,
  kKeptAt,
  kSquare,
  kSquareHalf,
  kSquareHalfKeep,
  kSquareKept
};
const Kind kKinds[] = {Kind::kProduct,     Kind::kProductKeep, Kind::kSelfKept,
                       Kind::kProductKept, Kind::kProductHalf, Kind::kKeptAt,
                       Kind::kSquare,      Kind::kSquareHalf,  Kind::kSquareHalfKeep,
                       Kind::kSquareKept};

const char *kind_name(Kind k) {
  switch (k) {
    case Kind::kProduct:
      return "mp_product";
    case Kind::kProductKeep:
      return "mp_product_keep";
    case Kind::kSelfKept:
      return "mp_product_self_kept";
    case Kind::kProductKept:
      return "mp_product_kept";
    case Kind::kProductHalf:
      return "mp_product_half";
    case Kind::kKeptAt:
      return "mp_product_kept_at";
    case Kind::kSquare:
      return "mp_square";
    case Kind::kSquareHalf:
      return "mp_square_half";
    case Kind::kSquareHalfKeep:
      return "mp_square_half_keep";
    case Kind::kSquareKept:
      return "mp_square_kept";
  }
  return "";
}

// Which input the output array is: none (a separate array full of garbage), a, or b.
enum class Alias { kNone, kFirst, kSecond };

// Runs one product on copies of a and b. The kept spectra come from the product the program
// would run first (mp_product_keep, mp_square_half_keep) on the same operands.
Num run(Kind kind, const Num &a_in, const Num &b_in, Alias alias, Work &wk) {
  Num a = a_in, b = b_in;
  Num sep = Work::garbage(wk.n, wk.radix);
  sep.push_back(oracle::kGuard);
  Num *out = alias == Alias::kFirst ? &a : alias == Alias::kSecond ? &b : &sep;
  Num junk = Work::garbage(wk.n, wk.radix);
  const int n = wk.n, r = wk.radix, nfft = wk.nfft;
  double *t1 = wk.t1.data(), *t2 = wk.t2.data(), *t3 = wk.t3.data();
  int32_t *tmp = wk.tmp.data();
  MemoryTransforms t(t1, t2, t3, wk.iw(), wk.w());
  switch (kind) {
    case Kind::kProduct:
      mp_product(t, n, r, a.data(), b.data(), out->data(), tmp, nfft);
      break;
    case Kind::kProductKeep:
      mp_product_keep(t, n, r, a.data(), b.data(), out->data(), tmp, nfft);
      break;
    case Kind::kSelfKept:
      mp_product_keep(t, n, r, a.data(), b.data(), junk.data(), tmp, nfft);
      mp_product_self_kept(t, n, r, a.data(), (alias == Alias::kNone ? sep : a).data(), tmp, nfft);
      out = alias == Alias::kNone ? &sep : &a;
      break;
    case Kind::kProductKept:
      mp_product_keep(t, n, r, a.data(), b.data(), junk.data(), tmp, nfft);
      mp_product_kept(t, n, r, b.data(), (alias == Alias::kNone ? sep : b).data(), tmp, nfft);
      out = alias == Alias::kNone ? &sep : &b;
      break;
    case Kind::kProductHalf:
      mp_product_half(t, n, r, a.data(), b.data(), out->data(), nfft);
      break;
    case Kind::kKeptAt:
      mp_product_keep(t, n, r, a.data(), b.data(), junk.data(), tmp, nfft);
      mp_product_kept_at(t, n, r, nfft / 2 + 1, b.data(), (alias == Alias::kNone ? sep : b).data(),
                         nfft);
      out = alias == Alias::kNone ? &sep : &b;
      break;
    case Kind::kSquare:
      mp_square(t, n, r, a.data(), (alias == Alias::kNone ? sep : a).data(), tmp, nfft);
      out = alias == Alias::kNone ? &sep : &a;
      break;
    case Kind::kSquareHalf:
      mp_square_half(t, n, r, a.data(), (alias == Alias::kNone ? sep : a).data(), nfft);
      out = alias == Alias::kNone ? &sep : &a;
      break;
    case Kind::kSquareHalfKeep:
      mp_square_half_keep(t, n, r, a.data(), (alias == Alias::kNone ? sep : a).data(), nfft);
      out = alias == Alias::kNone ? &sep : &a;
      break;
    case Kind::kSquareKept:
      mp_square_half_keep(t, n, r, a.data(), junk.data(), nfft);
      mp_square_kept(t, n, r, (alias == Alias::kNone ? sep : a).data(), nfft);
      out = alias == Alias::kNone ? &sep : &a;
      break;
  }
  if (out == &sep) {
    EXPECT_TRUE(oracle::guard_intact(sep)) << "wrote past the output";
  }
  EXPECT_TRUE(oracle::guard_intact(wk.tmp)) << "wrote past tmp";
  return Num(out->begin(), out->begin() + 2 + n);
}

// What each product forms exactly, and the units of its last digit it may be off by.
double expected(Kind kind, const Num &a, const Num &b, const Work &wk, mpq_t want) {
  const int n = wk.n, r = wk.radix, half = wk.nfft / 2 + 1;
  oracle::Mpq ua, la, ub, lb, va, vb, t;
  oracle::digits_mpq(ua, n, r, a.data(), 0, half);
  oracle::digits_mpq(la, n, r, a.data(), half, n);
  oracle::digits_mpq(ub, n, r, b.data(), 0, half);
  oracle::digits_mpq(lb, n, r, b.data(), half, n);
  oracle::value_mpq(va, n, r, a.data());
  oracle::value_mpq(vb, n, r, b.data());
  switch (kind) {
    case Kind::kProduct:  // in1 in2 - lower1 lower2
      mpq_mul(want, va, vb);
      mpq_mul(t, la, lb);
      mpq_sub(want, want, t);
      return 2;
    case Kind::kProductKeep:
    case Kind::kProductKept:
      mpq_mul(want, ua, vb);
      return 2;
    case Kind::kSelfKept:
      mpq_mul(want, ua, va);
      return 2;
    case Kind::kProductHalf:
      mpq_mul(want, ua, ub);
      return 0;
    case Kind::kKeptAt:
      mpq_mul(want, ua, lb);
      return 0;
    case Kind::kSquare:  // in^2 - lower^2
      mpq_mul(want, va, va);
      mpq_mul(t, la, la);
      mpq_sub(want, want, t);
      return 3;
    case Kind::kSquareHalf:
    case Kind::kSquareHalfKeep:
    case Kind::kSquareKept:
      mpq_mul(want, ua, ua);
      return 0;
  }
  return 0;
}

bool is_square(Kind k) {
  return k == Kind::kSquare || k == Kind::kSquareHalf || k == Kind::kSquareHalfKeep ||
         k == Kind::kSquareKept;
}

// The products whose result depends on the first operand only (mp_product_self_kept multiplies
// the kept upper slice of a by a itself).
bool first_only(Kind k) { return is_square(k) || k == Kind::kSelfKept; }

// Operand shapes that reach the different paths of the lower slice.
enum class Shape { kRandom, kTopDigits, kLowerZerosFirst, kLowerZerosBoth, kNoLower, kShort };
const Shape kShapes[] = {Shape::kRandom,         Shape::kTopDigits, Shape::kLowerZerosFirst,
                         Shape::kLowerZerosBoth, Shape::kNoLower,   Shape::kShort};

void shape(Shape s, int nfft, int radix, Num &a, Num &b) {
  const int n = nfft + 2, half = nfft / 2 + 1;
  int32_t *da = mp_digits(a.data()), *db = mp_digits(b.data());
  switch (s) {
    case Shape::kRandom:
      break;
    case Shape::kTopDigits:  // all digits radix - 1: the largest convolutions
      for (int i = 0; i < n; i++) da[i] = db[i] = radix - 1;
      break;
    case Shape::kLowerZerosFirst:  // i advances where both lower slices start with zeros
      for (int i = half; i < std::min(n, half + 3); i++) da[i] = 0;
      if (half < n) db[half] = 0;
      break;
    case Shape::kLowerZerosBoth:
      for (int i = half; i < std::min(n, half + 3); i++) da[i] = db[i] = 0;
      break;
    case Shape::kNoLower:  // i reaches n: both lower slices empty
      for (int i = half; i < n; i++) da[i] = db[i] = 0;
      break;
    case Shape::kShort:  // a mostly zero lower slice with a last non-zero digit
      for (int i = half; i < n - 1; i++) da[i] = db[i] = 0;
      break;
  }
}

std::vector<std::pair<int, int>> configurations() {
  std::vector<std::pair<int, int>> v;
  for (int nfft : {2, 4, 8, 16, 64, 256, 1024, 4096}) {
    const int top = driver_radix(nfft);
    for (int radix : {10, 100, 10000})
      if (radix < top) v.push_back({nfft, radix});
    v.push_back({nfft, top});
  }
  return v;
}

TEST(SplitProducts, MatchGmpForEveryShapeAndAliasing) {
  std::mt19937_64 rng(21);
  for (auto [nfft, radix] : configurations()) {
    Work wk(nfft, radix);
    for (Shape s : kShapes) {
      for (int rep = 0; rep < oracle::repeat(); rep++) {
        Num a = oracle::random_number<int32_t>(wk.n, radix, rng);
        Num b = oracle::random_number<int32_t>(wk.n, radix, rng);
        shape(s, nfft, radix, a, b);
        for (Kind kind : kKinds) {
          SCOPED_TRACE(testing::Message() << kind_name(kind) << " nfft " << nfft << " radix "
                                          << radix << " shape " << int(s) << " rep " << rep);
          const Num &bb = is_square(kind) ? a : b;
          Num out = run(kind, a, bb, Alias::kNone, wk);
          oracle::Mpq want;
          const double bound = expected(kind, a, bb, wk, want);
          EXPECT_LE(oracle::error_units_q(wk.n, radix, out.data(), want), bound);
          const int32_t *d = mp_digits(out.data());
          const int want_sign = mpq_sgn(want.v);
          EXPECT_EQ(mp_sign(out.data()), want_sign);
          if (want_sign != 0) {
            EXPECT_NE(d[0], 0) << "not normalised";
          } else {
            EXPECT_EQ(mp_exponent(out.data()), 0);
          }
          for (int i = 0; i < wk.n; i++) ASSERT_TRUE(d[i] >= 0 && d[i] < radix) << i;
          // The same digits with out aliased to either input.
          EXPECT_EQ(run(kind, a, bb, Alias::kFirst, wk), out) << "out = first input";
          if (!is_square(kind)) {
            EXPECT_EQ(run(kind, a, bb, Alias::kSecond, wk), out) << "out = second input";
          }
        }
      }
    }
  }
}

// The full product's only truncation is lower1 x lower2, and it lies at or below the last digit.
TEST(SplitProducts, FullProductTruncationIsTheLowerProduct) {
  std::mt19937_64 rng(22);
  for (auto [nfft, radix] : configurations()) {
    Work wk(nfft, radix);
    for (int rep = 0; rep < 3 * oracle::repeat(); rep++) {
      SCOPED_TRACE(testing::Message() << "nfft " << nfft << " radix " << radix << " rep " << rep);
      Num a = oracle::random_number<int32_t>(wk.n, radix, rng);
      Num b = oracle::random_number<int32_t>(wk.n, radix, rng);
      if (rep == 0) shape(Shape::kTopDigits, nfft, radix, a, b);
      Num out = run(Kind::kProduct, a, b, Alias::kNone, wk);
      oracle::Mpq full, la, lb, low, unit;
      oracle::value_mpq(full, wk.n, radix, a.data());
      oracle::value_mpq(la, wk.n, radix, b.data());
      mpq_mul(full, full, la);
      oracle::digits_mpq(la, wk.n, radix, a.data(), nfft / 2 + 1, wk.n);
      oracle::digits_mpq(lb, wk.n, radix, b.data(), nfft / 2 + 1, wk.n);
      mpq_mul(low, la, lb);
      mpq_abs(low, low);
      // lower1 x lower2 in units of out's last digit, radix^(exponent - n + 1)
      const long e = long(mp_exponent(out.data())) - (wk.n - 1);
      mpz_ui_pow_ui(mpq_numref(unit.v), radix, e >= 0 ? e : -e);
      mpz_set_ui(mpq_denref(unit.v), 1);
      if (e < 0) mpq_inv(unit, unit);
      mpq_div(low, low, unit);
      const double low_units = mpq_get_d(low);
      EXPECT_LT(low_units, radix);
      EXPECT_LE(oracle::error_units_q(wk.n, radix, out.data(), full), low_units + 2);
    }
  }
}

// (1 + radix^-(nfft/2+1))^2: both cross terms in the full product, one when the first factor is
// only its upper slice; the lower product (digit nfft + 2) is beyond the n digits.
TEST(SplitProducts, CrossTermsOfOnePlusTheFirstLowerDigit) {
  for (auto [nfft, radix] : configurations()) {
    SCOPED_TRACE(testing::Message() << "nfft " << nfft << " radix " << radix);
    Work wk(nfft, radix);
    Num x = oracle::make<int32_t>(wk.n, 1, 0, {1});
    mp_digits(x.data())[nfft / 2 + 1] = 1;
    for (Kind kind : {Kind::kProduct, Kind::kProductKeep}) {
      Num out = run(kind, x, x, Alias::kNone, wk);
      EXPECT_EQ(mp_sign(out.data()), 1);
      EXPECT_EQ(mp_exponent(out.data()), 0);
      for (int i = 0; i < wk.n; i++) {
        const int want = i == 0 ? 1 : i == nfft / 2 + 1 ? (kind == Kind::kProduct ? 2 : 1) : 0;
        EXPECT_EQ(mp_digits(out.data())[i], want) << kind_name(kind) << " digit " << i;
      }
    }
  }
}

// A zero factor gives zero: sign 0, exponent 0 and every digit 0, whatever out held before.
TEST(SplitProducts, ZeroFactorGivesZero) {
  std::mt19937_64 rng(23);
  for (int nfft : {2, 8, 64}) {
    Work wk(nfft, 100);
    Num zero = oracle::make<int32_t>(wk.n, 0, 0, {});
    Num x = oracle::random_number<int32_t>(wk.n, 100, rng);
    for (Kind kind : kKinds) {
      for (int which = 0; which < 3; which++) {
        if (first_only(kind) && which > 0) continue;
        SCOPED_TRACE(testing::Message()
                     << kind_name(kind) << " nfft " << nfft << " zero " << which);
        const Num &a = which == 1 ? x : zero;
        const Num &b = first_only(kind) ? a : which == 0 ? x : zero;
        Num out = run(kind, a, b, Alias::kNone, wk);
        EXPECT_EQ(mp_sign(out.data()), 0);
        EXPECT_EQ(mp_exponent(out.data()), 0);
        for (int i = 0; i < wk.n; i++) ASSERT_EQ(mp_digits(out.data())[i], 0) << "digit " << i;
      }
    }
  }
}

// Regression: with both lower slices empty the cross terms are a zero stored to h digits; the
// garbage beyond h in out must not enter the sum.
TEST(SplitProducts, EmptyLowerSlicesWithGarbageInOut) {
  std::mt19937_64 rng(24);
  for (int nfft : {4, 16, 256}) {
    Work wk(nfft, 1000);
    Num a = oracle::random_number<int32_t>(wk.n, 1000, rng);
    Num b = oracle::random_number<int32_t>(wk.n, 1000, rng);
    shape(Shape::kNoLower, nfft, 1000, a, b);
    for (Kind kind : {Kind::kProduct, Kind::kProductKeep, Kind::kSelfKept, Kind::kSquare}) {
      SCOPED_TRACE(testing::Message() << kind_name(kind) << " nfft " << nfft);
      const Num &bb = first_only(kind) ? a : b;
      Num out = run(kind, a, bb, Alias::kNone, wk);
      oracle::Mpq want, vb;
      oracle::value_mpq(want, wk.n, 1000, a.data());
      oracle::value_mpq(vb, wk.n, 1000, bb.data());
      mpq_mul(want, want, vb);
      EXPECT_EQ(oracle::error_units_q(wk.n, 1000, out.data(), want), 0.0);
    }
  }
}

// The program's sequence: keep the upper slice of a, then multiply it by a itself. The result is
// upper(a) x a, not a^2.
TEST(SplitProducts, SelfKeptAfterKeepIsUpperTimesWhole) {
  std::mt19937_64 rng(25);
  const int nfft = 64, radix = 10000;
  Work wk(nfft, radix);
  Num a = oracle::random_number<int32_t>(wk.n, radix, rng);
  Num s = oracle::random_number<int32_t>(wk.n, radix, rng);
  Num out1 = Work::garbage(wk.n, radix), out2 = Work::garbage(wk.n, radix);
  MemoryTransforms t(wk.t1.data(), wk.t2.data(), nullptr, wk.iw(), wk.w());
  mp_product_keep(t, wk.n, radix, a.data(), s.data(), out1.data(), wk.tmp.data(), nfft);
  mp_product_self_kept(t, wk.n, radix, a.data(), out2.data(), wk.tmp.data(), nfft);
  oracle::Mpq ua, va, vs, want;
  oracle::digits_mpq(ua, wk.n, radix, a.data(), 0, nfft / 2 + 1);
  oracle::value_mpq(va, wk.n, radix, a.data());
  oracle::value_mpq(vs, wk.n, radix, s.data());
  mpq_mul(want, ua, vs);
  EXPECT_LE(oracle::error_units_q(wk.n, radix, out1.data(), want), 2.0);
  mpq_mul(want, ua, va);
  EXPECT_LE(oracle::error_units_q(wk.n, radix, out2.data(), want), 2.0);
  mpq_mul(want, va, va);
  EXPECT_GT(oracle::error_units_q(wk.n, radix, out2.data(), want), 10.0)
      << "formed the full square";
}

}  // namespace
