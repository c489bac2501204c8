// tests/mp/test_products.cpp: products of whole numbers from slice products (mp/products.h) over
// both transform back-ends, against exact GMP values of what each product forms; beside them the
// cases of one back-end: the radix test's measure on the released coefficients, the kept
// transform in a named file, and a product whose swap file fails.
//
// Allowed truncation: a full product drops lower1 x lower2 (it starts at digit nfft + 2) and is
// otherwise within kProductUnits of its last digit (backends.h); mp_square doubles its rounded
// cross term (3 units), and a product from the kept upper slice rounds two terms and adds them
// (2 units). Products of upper slices fit in nfft + 2 digits and are exact there, and within one
// unit at a shorter n.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mp/number.h"
#include "mp/products.h"
#include "mp/products_more.h"
#include "mp/roundoff.h"
#include "par/parallel.h"
#include "swap/swap_file.h"
#include "swap/swap_transforms.h"
#include "tests/mp/backends.h"
#include "tests/support/mp_oracle.h"

namespace {

using backends::garbage;

// The arrays one product call needs at length nfft and n digits.
template <class B>
struct Work : backends::Call<B> {
  std::vector<typename B::Digit> tmp;
  Work(int nfft, int radix, int n = 0)
      : backends::Call<B>(nfft, radix, n), tmp(garbage<typename B::Digit>(this->n, radix)) {}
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

bool is_square(Kind k) {
  return k == Kind::kSquare || k == Kind::kSquareHalf || k == Kind::kSquareHalfKeep ||
         k == Kind::kSquareKept;
}

// The products whose result depends on the first operand only (mp_product_self_kept multiplies
// the kept upper slice of a by a itself).
bool first_only(Kind k) { return is_square(k) || k == Kind::kSelfKept; }

// The products that remove the back-end's files when they end; the others leave K's.
bool scoped(Kind k) { return k == Kind::kProduct || k == Kind::kSquare; }

// Which input the output array is: none (a separate array full of garbage), a, or b.
enum class Alias { kNone, kFirst, kSecond };

// Runs one product on copies of a and b in a fresh back-end. The kept transforms come from the
// product the program would run first (mp_product_keep, mp_square_half_keep) on the same
// operands. Checks the guards behind the output, tmp and the transform arrays, and the files
// the back-end leaves, which it then forgets.
template <class B>
std::vector<typename B::Digit> run(Kind kind, const std::vector<typename B::Digit> &a_in,
                                   const std::vector<typename B::Digit> &b_in, Alias alias,
                                   Work<B> &wk) {
  using Num = std::vector<typename B::Digit>;
  Num a = a_in, b = b_in;
  Num sep = garbage<typename B::Digit>(wk.n, wk.radix);
  Num junk = sep;
  const int n = wk.n, r = wk.radix, nfft = wk.nfft;
  auto *tmp = wk.tmp.data();
  // The products of one operand write over a when aliased, the kept ones over their operand.
  Num *out = alias == Alias::kNone ? &sep : alias == Alias::kSecond && !first_only(kind) ? &b : &a;
  if (kind == Kind::kProductKept || kind == Kind::kKeptAt) out = alias == Alias::kNone ? &sep : &b;
  auto t = wk.arrays.transforms();
  switch (kind) {
    case Kind::kProduct:
      mp_product(t, n, r, a.data(), b.data(), out->data(), tmp, nfft);
      break;
    case Kind::kProductKeep:
      mp_product_keep(t, n, r, a.data(), b.data(), out->data(), tmp, nfft);
      break;
    case Kind::kSelfKept:
      mp_product_keep(t, n, r, a.data(), b.data(), junk.data(), tmp, nfft);
      mp_product_self_kept(t, n, r, a.data(), out->data(), tmp, nfft);
      break;
    case Kind::kProductKept:
      mp_product_keep(t, n, r, a.data(), b.data(), junk.data(), tmp, nfft);
      mp_product_kept(t, n, r, b.data(), out->data(), tmp, nfft);
      break;
    case Kind::kProductHalf:
      mp_product_half(t, n, r, a.data(), b.data(), out->data(), nfft);
      break;
    case Kind::kKeptAt:
      mp_product_keep(t, n, r, a.data(), b.data(), junk.data(), tmp, nfft);
      mp_product_kept_at(t, n, r, nfft / 2 + 1, b.data(), out->data(), nfft);
      break;
    case Kind::kSquare:
      mp_square(t, n, r, a.data(), out->data(), tmp, nfft);
      break;
    case Kind::kSquareHalf:
      mp_square_half(t, n, r, a.data(), out->data(), nfft);
      break;
    case Kind::kSquareHalfKeep:
      mp_square_half_keep(t, n, r, a.data(), out->data(), nfft);
      break;
    case Kind::kSquareKept:
      mp_square_half_keep(t, n, r, a.data(), junk.data(), nfft);
      mp_square_kept(t, n, r, out->data(), nfft);
      break;
  }
  EXPECT_TRUE(oracle::guard_intact(*out)) << "wrote past the output";
  EXPECT_TRUE(oracle::guard_intact(wk.tmp)) << "wrote past tmp";
  EXPECT_TRUE(wk.arrays.intact()) << "wrote past a transform array";
  const std::vector<std::string> files = B::files();
  if (scoped(kind)) {
    EXPECT_TRUE(files.empty()) << "left " << files.size() << " files";
  } else {
    EXPECT_LE(files.size(), 1u);  // K's transform file, for a later product
  }
  B::forget_files();
  return Num(out->begin(), out->end() - 1);
}

// What each product forms exactly, and the units of its last digit it may be off by.
template <class B>
double expected(Kind kind, const std::vector<typename B::Digit> &a,
                const std::vector<typename B::Digit> &b, const Work<B> &wk, mpq_t want) {
  const int n = wk.n, r = wk.radix, half = wk.nfft / 2 + 1;
  oracle::Mpq ua, la, ub, lb, va, vb, t;
  oracle::digits_mpq(ua, n, r, a.data(), 0, half);
  oracle::digits_mpq(la, n, r, a.data(), half, n);
  oracle::digits_mpq(ub, n, r, b.data(), 0, half);
  oracle::digits_mpq(lb, n, r, b.data(), half, n);
  oracle::value_mpq(va, n, r, a.data());
  oracle::value_mpq(vb, n, r, b.data());
  // Exact when the product fits; otherwise rounded half up below the last digit, and a carry
  // into a new leading digit drops the last one.
  const double slices = n == wk.nfft + 2 ? 0 : 1;
  switch (kind) {
    case Kind::kProduct:  // in1 in2 - lower1 lower2
      mpq_mul(want, va, vb);
      mpq_mul(t, la, lb);
      mpq_sub(want, want, t);
      return B::kProductUnits;
    case Kind::kProductKeep:
    case Kind::kProductKept:
      mpq_mul(want, ua, vb);
      return 2;
    case Kind::kSelfKept:
      mpq_mul(want, ua, va);
      return 2;
    case Kind::kProductHalf:
      mpq_mul(want, ua, ub);
      return slices;
    case Kind::kKeptAt:
      mpq_mul(want, ua, lb);
      return slices;
    case Kind::kSquare:  // in^2 - lower^2
      mpq_mul(want, va, va);
      mpq_mul(t, la, la);
      mpq_sub(want, want, t);
      return 3;
    case Kind::kSquareHalf:
    case Kind::kSquareHalfKeep:
    case Kind::kSquareKept:
      mpq_mul(want, ua, ua);
      return slices;
  }
  return 0;
}

// Operand shapes that reach the different paths of the lower slice.
enum class Shape {
  kRandom,
  kTopDigits,   // all digits radix - 1: the largest convolutions, a carry out of the lead
  kLowerZeros,  // the lower slice starts with three zeros
  kLowerZero,   // the lower slice starts with one zero: i advances only where both have zeros
  kNoLower,     // i reaches n: no lower slice
  kShort        // a lower slice of zeros but for its last digit
};

template <class Digit>
void shape(Shape s, int n, int nfft, int radix, std::vector<Digit> &x) {
  const int half = nfft / 2 + 1;
  Digit *d = mp_digits(x.data());
  switch (s) {
    case Shape::kRandom:
      break;
    case Shape::kTopDigits:
      for (int i = 0; i < n; i++) d[i] = Digit(radix - 1);
      break;
    case Shape::kLowerZeros:
      for (int i = half; i < std::min(n, half + 3); i++) d[i] = 0;
      break;
    case Shape::kLowerZero:
      if (half < n) d[half] = 0;
      break;
    case Shape::kNoLower:
      for (int i = half; i < n; i++) d[i] = 0;
      break;
    case Shape::kShort:
      for (int i = half; i < n - 1; i++) d[i] = 0;
      break;
  }
}

struct ShapePair {
  Shape a, b;
};
const ShapePair kShapePairs[] = {
    {Shape::kRandom, Shape::kRandom},       {Shape::kTopDigits, Shape::kTopDigits},
    {Shape::kTopDigits, Shape::kRandom},    {Shape::kRandom, Shape::kNoLower},
    {Shape::kNoLower, Shape::kTopDigits},   {Shape::kLowerZeros, Shape::kLowerZero},
    {Shape::kLowerZeros, Shape::kLowerZeros}, {Shape::kNoLower, Shape::kNoLower},
    {Shape::kShort, Shape::kShort}};

struct Config {
  int nfft, radix, n;
};

// Powers of two and the lengths 3 2^k and 5 2^k, at 10, 10^4 and the driver's radix, at the
// driver's n = nfft + 2 and at shorter n.
template <class B>
std::vector<Config> configurations() {
  std::vector<Config> v;
  for (int nfft : {2, 4, 8, 16, 64, 96, 160, 256, 384, 640, 1024, 4096}) {
    const int top = B::driver_radix(nfft);
    std::vector<int> radices;
    for (int radix : {10, 10000})
      if (radix < top) radices.push_back(radix);
    radices.push_back(top);
    std::vector<int> ns = {nfft + 2};
    if (nfft / 2 + 3 < nfft + 2) ns.push_back(nfft / 2 + 3);
    if (3 < ns.back()) ns.push_back(3);
    for (int radix : radices)
      for (int n : ns) v.push_back({nfft, radix, n});
  }
  return v;
}

template <class B>
class SplitProducts : public backends::Suite<B> {};
TYPED_TEST_SUITE(SplitProducts, backends::Both, backends::Names);

// Every product against GMP at every configuration and shape of its operands, with out separate
// and aliased to either input (all three the same digits).
TYPED_TEST(SplitProducts, MatchGmpForEveryShapeAndAliasing) {
  using B = TypeParam;
  using Num = typename TestFixture::Num;
  std::mt19937_64 rng(21);
  double worst = 0;
  for (const Config &c : configurations<B>()) {
    Work<B> wk(c.nfft, c.radix, c.n);
    for (const ShapePair &s : kShapePairs) {
      for (int rep = 0; rep < oracle::repeat(); rep++) {
        Num a = oracle::random_number<typename B::Digit>(c.n, c.radix, rng);
        Num b = oracle::random_number<typename B::Digit>(c.n, c.radix, rng);
        shape(s.a, c.n, c.nfft, c.radix, a);
        shape(s.b, c.n, c.nfft, c.radix, b);
        for (Kind kind : kKinds) {
          SCOPED_TRACE(testing::Message() << kind_name(kind) << " nfft " << c.nfft << " radix "
                                          << c.radix << " n " << c.n << " shapes " << int(s.a)
                                          << int(s.b) << " rep " << rep);
          const Num &bb = first_only(kind) ? a : b;
          Num out = run(kind, a, bb, Alias::kNone, wk);
          oracle::Mpq want;
          const double bound = expected(kind, a, bb, wk, want);
          const double err = oracle::error_units_q(c.n, c.radix, out.data(), want);
          EXPECT_LE(err, bound);
          worst = std::max(worst, err);
          EXPECT_TRUE(oracle::well_formed(c.n, c.radix, out.data()))
              << oracle::dump(c.n, out.data());
          EXPECT_EQ(mp_sign(out.data()), mpq_sgn(want.v));
          EXPECT_EQ(run(kind, a, bb, Alias::kFirst, wk), out) << "out = first input";
          if (!first_only(kind)) {
            EXPECT_EQ(run(kind, a, bb, Alias::kSecond, wk), out) << "out = second input";
          }
        }
      }
    }
  }
  this->RecordProperty("worst_units", std::to_string(worst));
}

// At a long length, where the transforms have every stage: the product, the square and the
// product of a kept upper slice.
TYPED_TEST(SplitProducts, MatchGmpAtALongLength) {
  using B = TypeParam;
  using Num = typename TestFixture::Num;
  std::mt19937_64 rng(26);
  for (int nfft : {3 << 12, 1 << 14}) {
    const int radix = B::driver_radix(nfft);
    Work<B> wk(nfft, radix);
    for (Shape s : {Shape::kRandom, Shape::kTopDigits}) {
      Num a = oracle::random_number<typename B::Digit>(wk.n, radix, rng);
      Num b = oracle::random_number<typename B::Digit>(wk.n, radix, rng);
      shape(s, wk.n, nfft, radix, a);
      shape(s, wk.n, nfft, radix, b);
      for (Kind kind : {Kind::kProduct, Kind::kSquare, Kind::kProductKeep}) {
        SCOPED_TRACE(testing::Message() << kind_name(kind) << " nfft " << nfft << " shape "
                                        << int(s));
        const Num &bb = first_only(kind) ? a : b;
        oracle::Mpq want;
        const double bound = expected(kind, a, bb, wk, want);
        EXPECT_LE(oracle::error_units_q(wk.n, radix, run(kind, a, bb, Alias::kNone, wk).data(),
                                        want),
                  bound);
      }
    }
  }
}

// The full product's only truncation is lower1 x lower2, and it lies at or below the last digit.
TYPED_TEST(SplitProducts, FullProductTruncationIsTheLowerProduct) {
  using B = TypeParam;
  using Num = typename TestFixture::Num;
  std::mt19937_64 rng(22);
  for (const Config &c : configurations<B>()) {
    if (c.n != c.nfft + 2) continue;
    Work<B> wk(c.nfft, c.radix);
    for (int rep = 0; rep < 3 * oracle::repeat(); rep++) {
      SCOPED_TRACE(testing::Message() << "nfft " << c.nfft << " radix " << c.radix << " rep "
                                      << rep);
      Num a = oracle::random_number<typename B::Digit>(wk.n, c.radix, rng);
      Num b = oracle::random_number<typename B::Digit>(wk.n, c.radix, rng);
      if (rep == 0) {
        shape(Shape::kTopDigits, wk.n, c.nfft, c.radix, a);
        shape(Shape::kTopDigits, wk.n, c.nfft, c.radix, b);
      }
      Num out = run(Kind::kProduct, a, b, Alias::kNone, wk);
      oracle::Mpq full, la, lb, low, unit;
      oracle::value_mpq(full, wk.n, c.radix, a.data());
      oracle::value_mpq(la, wk.n, c.radix, b.data());
      mpq_mul(full, full, la);
      oracle::digits_mpq(la, wk.n, c.radix, a.data(), c.nfft / 2 + 1, wk.n);
      oracle::digits_mpq(lb, wk.n, c.radix, b.data(), c.nfft / 2 + 1, wk.n);
      mpq_mul(low, la, lb);
      mpq_abs(low, low);
      // lower1 x lower2 in units of out's last digit, radix^(exponent - n + 1)
      oracle::radix_pow(unit, c.radix, long(mp_exponent(out.data())) - (wk.n - 1));
      mpq_div(low, low, unit);
      const double low_units = mpq_get_d(low);
      EXPECT_LT(low_units, c.radix);
      EXPECT_LE(oracle::error_units_q(wk.n, c.radix, out.data(), full),
                low_units + B::kProductUnits);
    }
  }
}

// (1 + radix^-(nfft/2+1))^2: both cross terms in the full product and the square (digit
// nfft/2 + 1 is 2), one when the first factor is only its upper slice; the lower product (digit
// nfft + 2) is beyond the n digits.
TYPED_TEST(SplitProducts, CrossTermsOfOnePlusTheFirstLowerDigit) {
  using B = TypeParam;
  using Num = typename TestFixture::Num;
  for (int nfft : {2, 8, 96, 160, 1024}) {
    for (int radix : {10, B::driver_radix(nfft)}) {
      SCOPED_TRACE(testing::Message() << "nfft " << nfft << " radix " << radix);
      Work<B> wk(nfft, radix);
      Num x = oracle::make<typename B::Digit>(wk.n, 1, 0, {1});
      mp_digits(x.data())[nfft / 2 + 1] = 1;
      for (Kind kind : {Kind::kProduct, Kind::kSquare, Kind::kProductKeep}) {
        Num want = oracle::make<typename B::Digit>(wk.n, 1, 0, {1});
        want.pop_back();
        mp_digits(want.data())[nfft / 2 + 1] = kind == Kind::kProductKeep ? 1 : 2;
        EXPECT_EQ(run(kind, x, x, Alias::kNone, wk), want) << kind_name(kind);
      }
    }
  }
}

// A zero factor gives zero: sign 0, exponent 0 and every digit 0, whatever out and the scratch
// number held before.
TYPED_TEST(SplitProducts, ZeroFactorGivesZero) {
  using B = TypeParam;
  using Num = typename TestFixture::Num;
  std::mt19937_64 rng(23);
  for (int nfft : {2, 8, 64, 96, 1024}) {
    Work<B> wk(nfft, 100);
    const Num zero = oracle::make<typename B::Digit>(wk.n, 0, 0, {});
    const Num x = oracle::random_number<typename B::Digit>(wk.n, 100, rng);
    for (Kind kind : kKinds) {
      for (int which = 0; which < 3; which++) {
        if (first_only(kind) && which > 0) continue;
        SCOPED_TRACE(testing::Message()
                     << kind_name(kind) << " nfft " << nfft << " zero " << which);
        const Num &a = which == 1 ? x : zero;
        const Num &b = first_only(kind) ? a : which == 0 ? x : zero;
        EXPECT_EQ(run(kind, a, b, Alias::kNone, wk), Num(zero.begin(), zero.end() - 1));
      }
    }
  }
}

// Regression: with both lower slices empty the cross terms are a zero stored to h digits; the
// garbage beyond h in out must not enter the sum.
TYPED_TEST(SplitProducts, EmptyLowerSlicesWithGarbageInOut) {
  using B = TypeParam;
  using Num = typename TestFixture::Num;
  std::mt19937_64 rng(24);
  for (int nfft : {4, 16, 160, 256}) {
    Work<B> wk(nfft, 1000);
    Num a = oracle::random_number<typename B::Digit>(wk.n, 1000, rng);
    Num b = oracle::random_number<typename B::Digit>(wk.n, 1000, rng);
    shape(Shape::kNoLower, wk.n, nfft, 1000, a);
    shape(Shape::kNoLower, wk.n, nfft, 1000, b);
    for (Kind kind : {Kind::kProduct, Kind::kProductKeep, Kind::kSelfKept, Kind::kSquare}) {
      SCOPED_TRACE(testing::Message() << kind_name(kind) << " nfft " << nfft);
      const Num &bb = first_only(kind) ? a : b;
      oracle::Mpq want, vb;
      oracle::value_mpq(want, wk.n, 1000, a.data());
      oracle::value_mpq(vb, wk.n, 1000, bb.data());
      mpq_mul(want, want, vb);
      EXPECT_EQ(oracle::error_units_q(wk.n, 1000, run(kind, a, bb, Alias::kNone, wk).data(), want),
                0.0);
    }
  }
}

// Regression: with in2 without a lower slice the cross product P1 is a zero over h digits while
// tmp's later digits still hold those of P2; they must not be added again.
TYPED_TEST(SplitProducts, ZeroCrossProductAddsNothing) {
  using B = TypeParam;
  using Num = typename TestFixture::Num;
  std::mt19937_64 rng(5);
  Work<B> wk(16, 10);
  const Num a = oracle::random_number<typename B::Digit>(wk.n, 10, rng);
  const Num b = oracle::make<typename B::Digit>(wk.n, -1, 2, {3, 1, 4, 1, 5, 9, 2, 6, 5});
  for (bool swapped : {false, true}) {
    const Num &x = swapped ? b : a, &y = swapped ? a : b;
    oracle::Mpq want;
    const double bound = expected(Kind::kProduct, x, y, wk, want);
    EXPECT_LE(oracle::error_units_q(wk.n, 10, run(Kind::kProduct, x, y, Alias::kNone, wk).data(),
                                    want),
              bound)
        << (swapped ? "b a" : "a b");
  }
}

// The program's sequence: keep the upper slice of a, then multiply it by a itself. The result is
// upper(a) x a, not a^2.
TYPED_TEST(SplitProducts, SelfKeptAfterKeepIsUpperTimesWhole) {
  using B = TypeParam;
  using Num = typename TestFixture::Num;
  std::mt19937_64 rng(25);
  const int nfft = 64, radix = 10000;
  Work<B> wk(nfft, radix);
  const Num a = oracle::random_number<typename B::Digit>(wk.n, radix, rng);
  const Num s = oracle::random_number<typename B::Digit>(wk.n, radix, rng);
  Num out = run(Kind::kSelfKept, a, s, Alias::kNone, wk);
  oracle::Mpq ua, va, want;
  oracle::digits_mpq(ua, wk.n, radix, a.data(), 0, nfft / 2 + 1);
  oracle::value_mpq(va, wk.n, radix, a.data());
  mpq_mul(want, ua, va);
  EXPECT_LE(oracle::error_units_q(wk.n, radix, out.data(), want), 2.0);
  mpq_mul(want, va, va);
  EXPECT_GT(oracle::error_units_q(wk.n, radix, out.data(), want), 10.0)
      << "formed the full square";
}

// The radix test: tiny at radix 10, growing with the radix, and at every length, of every form,
// the worst-case square at the driver's radix rounds well inside what the guard of a run
// accepts; at nfft 1024 the driver's radix is the program's known one.
TYPED_TEST(SplitProducts, RadixErrorTest) {
  using B = TypeParam;
  {
    typename B::Arrays arrays(1024);
    auto t = arrays.transforms();
    const double e10 = t.radix_error_test(1026, 10, 1024);
    EXPECT_GE(e10, 0.0);
    EXPECT_LT(e10, 1e-9);
    const double e4 = t.radix_error_test(1026, 10000, 1024);
    EXPECT_GT(e4, e10);
    EXPECT_LT(e4, 0.5);
    EXPECT_LT(t.radix_error_test(4, 10, 2), 1e-12);
  }
  EXPECT_EQ(B::driver_radix(1024), B::kRadixAt1024);
  for (int base : {1, 3, 5}) {
    for (int nfft = base == 1 ? 2 : 2 * base; nfft <= 1 << 20; nfft *= 2) {
      typename B::Arrays arrays(nfft);
      auto t = arrays.transforms();
      const int radix = B::driver_radix(nfft);
      EXPECT_LE(radix, B::kTopRadix);
      EXPECT_LT(t.radix_error_test(nfft + 2, radix, nfft), kRoundoffGuard) << "nfft " << nfft;
    }
  }
}

// Products on several threads give the digits of one thread, at lengths where the transforms,
// the loads and stores and the swap files' passes are shared.
TYPED_TEST(SplitProducts, EveryThreadCountGivesTheDigitsOfOneThread) {
  using B = TypeParam;
  using Num = typename TestFixture::Num;
  for (int nfft : {3 << 16, 1 << 18}) {
    SCOPED_TRACE(testing::Message() << "nfft " << nfft);
    const int radix = B::driver_radix(nfft);
    std::mt19937_64 rng{uint64_t(nfft)};
    const Num a = oracle::random_number<typename B::Digit>(nfft + 2, radix, rng);
    const Num b = oracle::random_number<typename B::Digit>(nfft + 2, radix, rng);
    auto products = [&] {
      Work<B> wk(nfft, radix);
      std::vector<Num> out;
      for (Kind kind : {Kind::kProduct, Kind::kSquare, Kind::kSelfKept})
        out.push_back(run(kind, a, first_only(kind) ? a : b, Alias::kNone, wk));
      return out;
    };
    par::set_threads(1);
    const std::vector<Num> one = products();
    for (int t : {2, 3, 8}) {
      par::set_threads(t);
      EXPECT_TRUE(products() == one) << t << " threads";
    }
    par::set_threads(1);
  }
}

// ---- The swap back-end on its own.

class SwapProducts : public testing::Test {
 protected:
  backends::Swap::Place place_;
};
using Num16 = std::vector<int16_t>;

// The round-off measure on arrays whose scaled coefficients are known: integers (with carries
// to release, negative ones included) measure 0, a fraction f measures min(f, 1 - f). The
// wrapped top position (element nfft + 1) is recovered by the unfolding with the sign slot.
TEST_F(SwapProducts, FftErrorMeasuresDistanceFromIntegers) {
  const int nfft = 8;
  struct Row {
    double coeff;
    int at;
    double want;
  };
  const Row rows[] = {{12345, 4, 0}, {-987, 6, 0},        {7.25, 3, 0.25},        {-3.3, 5, 0.3},
                      {5.5, 2, 0.5}, {99, nfft + 1, 0}, {40.75, nfft + 1, 0.25}};
  for (const Row &row : rows) {
    SCOPED_TRACE(testing::Message() << "coeff=" << row.coeff << " at=" << row.at);
    std::vector<double> a(nfft + 2, 0.0);
    const double s = nfft / 2;  // the inverse transform's factor
    for (int k = 2; k <= nfft; k++) a[k] = 3 * s;
    double top = 3;
    if (row.at <= nfft) {
      a[row.at] = row.coeff * s;
    } else {
      top = row.coeff;
    }
    a[nfft + 1] = 2;         // sign slot: leading product 2
    a[1] = top * s + 2 * s;  // position 0 plus the wrapped top position
    EXPECT_NEAR(mp_roundoff_distance_released(10, nfft, a.data()), row.want, 1e-9);
  }
}

// A back-end given a transform file's name keeps K there, and only there, for the products of
// later calls, when its length needs the whole transform array; K of a length at most half the
// array stays in the array, with no file, and serves the same products bit for bit.
TEST_F(SwapProducts, KeptTransformLivesInTheNamedFileOrInTheArray) {
  std::mt19937_64 rng(7);
  const int nfft = 1024, n = nfft + 2, radix = 1000;
  std::vector<double> fft(2 * size_t(nfft) + 2, std::nan(""));
  const Num16 a = oracle::random_number<int16_t>(n, radix, rng);
  const Num16 b = oracle::random_number<int16_t>(n, radix, rng);
  Num16 out = garbage<int16_t>(n, radix), in_array = out, square = out;
  oracle::Mpq ua, ub, want;
  oracle::digits_mpq(ua, n, radix, a.data(), 0, nfft / 2 + 1);
  oracle::digits_mpq(ub, n, radix, b.data(), 0, nfft / 2 + 1);

  mpswap::SwapTransforms kept(fft.data(), nfft, "kept.swp");
  mp_square_half_keep(kept, n, radix, b.data(), out.data(), nfft);
  EXPECT_EQ(oracle::dir_entries(), std::vector<std::string>{"kept.swp"});
  mpswap::SwapTransforms later(fft.data(), nfft, "kept.swp");
  mp_product_kept_at(later, n, radix, 0, a.data(), out.data(), nfft);
  mpq_mul(want, ub, ua);
  EXPECT_EQ(oracle::error_units_q(n, radix, out.data(), want), 0.0) << "K read from the file";
  ASSERT_EQ(unlink("kept.swp"), 0);

  mpswap::SwapTransforms wide(fft.data(), 2 * nfft, "kept.swp");
  mp_square_half_keep(wide, n, radix, b.data(), square.data(), nfft);
  mp_product_kept_at(wide, n, radix, 0, a.data(), in_array.data(), nfft);
  EXPECT_TRUE(oracle::dir_entries().empty());
  EXPECT_EQ(in_array, out) << "K in the array";
  mp_square_kept(wide, n, radix, square.data(), nfft);
  mpq_mul(want, ub, ub);
  EXPECT_EQ(oracle::error_units_q(n, radix, square.data(), want), 0.0) << "K squared from the array";
}

// A park slot is empty once its number is back: its file goes at once (its pages in the page
// cache go unwritten), and the slot takes the next number as a new file. A brief stay leaves
// no file at all.
TEST_F(SwapProducts, UnparkedSlotLeavesNoFile) {
  std::mt19937_64 rng(9);
  const int nfft = 1024, n = nfft + 2, radix = 1000;
  std::vector<double> fft(size_t(nfft) + 2);
  mpswap::SwapTransforms t(fft.data(), nfft);
  const Num16 a = oracle::random_number<int16_t>(n, radix, rng);
  const Num16 b = oracle::random_number<int16_t>(n, radix, rng);
  for (const Num16 *x : {&a, &b}) {
    t.park(ParkSlot::first, n, x->data());
    t.park(ParkSlot::brief, n / 8, b.data());
    EXPECT_EQ(oracle::dir_entries(), std::vector<std::string>{"tmp1var.swp"});
    Num16 back = garbage<int16_t>(n, radix), brief = garbage<int16_t>(n, radix);
    t.unpark(ParkSlot::first, n, radix, back.data());
    EXPECT_TRUE(oracle::dir_entries().empty());
    EXPECT_EQ(back, *x);
    t.unpark(ParkSlot::brief, n, radix, brief.data());
    EXPECT_TRUE(std::equal(brief.begin(), brief.begin() + mp_elements<int16_t>(n / 8), b.begin()));
  }
}

// A product whose swap file cannot be made or written throws swap_error naming it, and leaves
// neither its files nor an open descriptor behind. A link planted at a swap name (to /dev/full)
// is refused and left alone: it is not the run's.
TEST_F(SwapProducts, FailedSwapFileStopsTheProduct) {
  std::mt19937_64 rng(8);
  const int nfft = 1024, n = nfft + 2, radix = 100;
  std::vector<double> fft(size_t(nfft) + 2, std::nan(""));
  const Num16 a = oracle::random_number<int16_t>(n, radix, rng);
  const Num16 b = oracle::random_number<int16_t>(n, radix, rng);
  Num16 out(a.size()), tmp(a.size());
  auto product = [&] {
    mpswap::SwapTransforms t(fft.data());
    mp_product(t, n, radix, a.data(), b.data(), out.data(), tmp.data(), nfft);
  };
  auto square = [&] {
    mpswap::SwapTransforms t(fft.data());
    mp_square(t, n, radix, a.data(), out.data(), tmp.data(), nfft);
  };
  backends::expect_planted_link_stops("tmp1fft.swp", product);
  backends::expect_planted_link_stops("tmp1var.swp", product);
  backends::expect_planted_link_stops("tmp1fft.swp", square);
  // A file-size limit below the transform file's size.
  EXPECT_EQ(backends::failure_under_a_small_file_size_limit(product),
            std::string("tmp1fft.swp: ") + std::strerror(EFBIG));
}

}  // namespace
