// Elementary operations over both digit types: tables of edge cases (each row also run with the
// output aliased to an input, a guard word after every output) and randomized comparisons with
// exact rational arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mp/elementary.h"
#include "tests/support/mp_oracle.h"

namespace {

// Sign and exponent sit in header words ahead of the digits, and how many elements they take
// depends on Digit. The tests therefore go through mp_sign, mp_exponent and mp_digits, not fixed
// indexes. Numbers built by the oracle helpers also carry a guard element behind the digits.
template <class Digit>
using Num = std::vector<Digit>;

// A literal number: sign, exponent and leading digits (the rest are 0).
using oracle::Lit;

// Zero has one accepted form here: sign 0, exponent 0 and zero digits. Since is() compares the
// exponent as well, a result with sign 0 and a leftover exponent fails.
const Lit kZero{0, 0, {}};

// The largest power of ten that fits the digit type: 10^9 is below 2^31 and 10^4 below 2^15, while
// the next power of ten fits neither.
template <class Digit>
constexpr int kMaxRadix = sizeof(Digit) == 4 ? 1000000000 : 10000;

// Every radix of the digit type: 10, 100, .., kMaxRadix.
template <class Digit>
std::vector<int> radices() {
  std::vector<int> r;
  // The loop ends on the value ten times kMaxRadix, which for 32-bit digits is 10^10 and too large
  // for an int. So v is a long and is narrowed only after the comparison.
  for (long v = 10; v <= kMaxRadix<Digit>; v *= 10) r.push_back(int(v));
  return r;
}

// An output buffer full of garbage (valid-looking words that every operation must overwrite).
template <class Digit>
Num<Digit> garbage(int n) {
  Num<Digit> v = oracle::make<Digit>(n, -1, 12345, {});
  // The digits cycle through 7, 8, 9, which are valid even at radix 10. A digit the operation
  // forgets to write then shows up as a wrong digit, unless 7, 8 or 9 happens to be expected
  // there.
  for (int i = 0; i < n; i++) mp_digits(v.data())[i] = Digit(7 + i % 3);
  return v;
}

template <class Digit>
::testing::AssertionResult is(int n, const Num<Digit> &got, const Lit &want) {
  // Checked first, because a write past the digits is an error even when the number itself is
  // right.
  if (!oracle::guard_intact(got)) return ::testing::AssertionFailure() << "guard word overwritten";
  Num<Digit> w = oracle::from_lit<Digit>(n, want);
  // Sign, exponent and digits are compared word for word, not by value, so an unnormalised result
  // such as 0.50 in place of 5.0 at one exponent lower is rejected.
  bool same = mp_sign(got.data()) == want.sign && mp_exponent(got.data()) == want.exp;
  for (int i = 0; i < n; i++) same = same && mp_digits(got.data())[i] == mp_digits(w.data())[i];
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << oracle::dump(n, got.data()) << ", want "
                                       << oracle::dump(n, w.data());
}

template <class Digit>
bool same_number(int n, const Num<Digit> &x, const Num<Digit> &y) {
  // Compares raw elements over the length mp_elements gives for n digits, so y must be at least
  // that long.
  return std::equal(x.begin(), x.begin() + mp_elements<Digit>(n), y.begin());
}

// An empty fixture that exists only to give the typed suite its name. Each TYPED_TEST below is
// instantiated once for int32_t and once for int16_t, with the digit type as TypeParam.
template <class Digit>
class Elementary : public ::testing::Test {};
using DigitTypes = ::testing::Types<int32_t, int16_t>;
TYPED_TEST_SUITE(Elementary, DigitTypes);

// ---------------------------------------------------------------------------------------------
// Tables of edge cases.

struct BinaryCase {
  const char *name;
  int radix, n;
  char op;  // '+' or '-'
  // A literal stands for d0.d1d2... times radix^exp, so {1, 1, {1, 1, 0}} at radix 10 is 11.0.
  Lit a, b, want;
};

// The expected digits follow the truncating rule, not the exact difference. In the shifted
// subtrahend row, 1.000 - 0.9999 first cuts the second operand to 0.999 and so gives 0.001, where
// exact arithmetic gives 0.0001. In the fast path row, 9.99 + 1.01 is 11.00 only because the carry
// of the lowest pair, 9 + 1, is kept.
const BinaryCase kBinaryCases[] = {
    {"number plus zero copies it", 10, 4, '+', {1, 2, {3, 1, 4, 1}}, kZero, {1, 2, {3, 1, 4, 1}}},
    {"zero plus number copies it", 10, 4, '+', kZero, {-1, -3, {9, 0, 0, 9}}, {-1, -3, {9, 0, 0, 9}}},
    {"zero plus zero", 10, 4, '+', kZero, kZero, kZero},
    {"zero minus zero", 10000, 3, '-', kZero, kZero, kZero},
    {"number minus zero copies it", 10000, 3, '-', {-1, 5, {1, 2}}, kZero, {-1, 5, {1, 2}}},
    {"zero minus number reverses its sign", 10, 3, '-', kZero, {1, -2, {7, 5}}, {-1, -2, {7, 5}}},
    {"x minus x is zero with exponent 0", 10, 4, '-', {1, 3, {4, 5, 6, 7}}, {1, 3, {4, 5, 6, 7}}, kZero},
    {"x plus -x is zero", 10000, 4, '+', {-1, -3, {4, 5, 6, 7}}, {1, -3, {4, 5, 6, 7}}, kZero},
    {"0.5 + 0.5 takes the fast path to 1", 10, 4, '+', {1, -1, {5}}, {1, -1, {5}}, {1, 0, {1}}},
    {"fast path keeps the lowest pair's carry", 10, 3, '+', {1, 0, {9, 9, 9}}, {1, 0, {1, 0, 1}}, {1, 1, {1, 1, 0}}},
    {"fast path drops the lowest pair", 10, 3, '+', {1, 0, {5, 0, 3}}, {1, 0, {5, 0, 3}}, {1, 1, {1, 0, 0}}},
    {"shift of n leaves the larger unchanged", 10, 3, '+', {1, 5, {1, 2, 3}}, {1, 2, {9, 9, 9}}, {1, 5, {1, 2, 3}}},
    {"shift above n, larger second", 10, 3, '+', {1, -7, {9, 9, 9}}, {-1, 6, {4}}, {-1, 6, {4}}},
    {"difference with shift n leaves the larger unchanged", 10, 3, '-', {1, 5, {1}}, {1, 2, {9, 9, 9}}, {1, 5, {1}}},
    {"carry through a run of radix-1", 10000, 4, '+', {1, 0, {9999, 9999, 9999, 9999}}, {1, -3, {1}}, {1, 1, {1}}},
    {"final carry truncates, does not round", 10, 3, '+', {1, 0, {9, 9, 9}}, {1, -1, {9, 9, 9}}, {1, 1, {1, 0, 9}}},
    {"shifted subtrahend is truncated before subtracting", 10, 4, '-', {1, 0, {1}}, {1, -1, {9, 9, 9, 9}}, {1, -3, {1}}},
    {"borrow through zeros leaves a zero leading digit", 10000, 4, '-', {1, 1, {1}}, {1, 0, {1}}, {1, 0, {9999}}},
    {"opposite signs, second larger", 10, 2, '+', {1, 0, {2}}, {-1, 0, {5}}, {-1, 0, {3}}},
    {"minus of negatives, second larger", 10, 2, '-', {-1, 0, {2}}, {-1, 0, {5}}, {1, 0, {3}}},
    {"minus of opposite signs adds", 100, 2, '-', {-1, 0, {99, 50}}, {1, 0, {1}}, {-1, 1, {1, 0}}},
    {"radix 10^9 fast path", 1000000000, 2, '+', {1, 0, {999999999, 999999999}}, {1, 0, {999999999, 999999999}}, {1, 1, {1, 999999999}}},
    {"radix 10^9 borrow", 1000000000, 3, '-', {1, 0, {1, 0, 0}}, {1, -1, {1}}, {1, -1, {999999999}}},
};

template <class Digit>
void apply_binary(const BinaryCase &c, const Digit *a, const Digit *b, Digit *out) {
  if (c.op == '+')
    mp_plus(c.n, c.radix, a, b, out);
  else
    mp_minus(c.n, c.radix, a, b, out);
}

TYPED_TEST(Elementary, PlusMinusTable) {
  using Digit = TypeParam;
  for (const BinaryCase &c : kBinaryCases) {
    // Rows whose radix does not fit the digit type are skipped, so the radix 10^9 rows run for
    // int32_t only.
    if (c.radix > kMaxRadix<Digit>) continue;
    SCOPED_TRACE(c.name);
    // The operands stay const, and each aliased run below works on a fresh copy, so one run cannot
    // spoil the input of the next.
    const Num<Digit> a = oracle::from_lit<Digit>(c.n, c.a), b = oracle::from_lit<Digit>(c.n, c.b);
    Num<Digit> out = garbage<Digit>(c.n);
    apply_binary(c, a.data(), b.data(), out.data());
    EXPECT_TRUE(is(c.n, out, c.want)) << "separate output";
    Num<Digit> x = a;
    apply_binary(c, x.data(), b.data(), x.data());
    EXPECT_TRUE(is(c.n, x, c.want)) << "output is in1";
    Num<Digit> y = b;
    apply_binary(c, a.data(), y.data(), y.data());
    EXPECT_TRUE(is(c.n, y, c.want)) << "output is in2";
    // One array can serve as both inputs only when the row's operands are equal, as in 0.5 + 0.5
    // or x minus x. For other rows c.want would not be the result.
    if (same_number(c.n, a, b)) {
      Num<Digit> z = a;
      apply_binary(c, z.data(), z.data(), z.data());
      EXPECT_TRUE(is(c.n, z, c.want)) << "all three the same array";
    }
  }
}

struct IntCase {
  const char *name;
  int radix, n;
  char op;  // '*' or '/'
  Lit a;
  int m;
  Lit want;
};

// Results are truncated to n digits. With one digit, 9 * 111 = 999 keeps only the 9 and gets
// exponent 2. The rows over 98 hit an exact quotient digit: 147 / 98 leaves remainder 49, and 49 *
// 100 = 4900 is exactly 50 * 98, so a quotient estimated slightly low would store 49 in place of
// 50.
const IntCase kIntCases[] = {
    {"times 3 gains a leading digit", 10, 3, '*', {1, 0, {7, 5}}, 3, {1, 1, {2, 2, 5}}},
    {"times 3 drops the lowest digit", 10, 2, '*', {1, 0, {9, 9}}, 3, {1, 1, {2, 9}}},
    {"times 0 is zero with exponent 0", 10, 3, '*', {1, 4, {7, 5}}, 0, kZero},
    {"times -3 reverses the sign", 10, 3, '*', {1, 0, {2, 5}}, -3, {-1, 0, {7, 5}}},
    {"zero times 5", 10000, 3, '*', kZero, 5, kZero},
    {"carry of several digits", 10, 4, '*', {-1, 2, {9, 9, 9, 9}}, 999, {-1, 5, {9, 9, 8, 9}}},
    {"multiplier above radix^n truncates the carry", 10, 1, '*', {1, 0, {9}}, 111, {1, 2, {9}}},
    {"multiplier above radix^n, two digits", 10, 2, '*', {1, 0, {9, 9}}, 10101, {1, 4, {9, 9}}},
    {"times INT_MIN", 10, 10, '*', {1, 0, {1}}, INT_MIN, {-1, 9, {2, 1, 4, 7, 4, 8, 3, 6, 4, 8}}},
    {"radix 10^9 times 7", 1000000000, 2, '*', {1, 0, {999999999, 999999999}}, 7, {1, 1, {6, 999999999}}},
    {"one over 8", 10, 4, '/', {1, 0, {1}}, 8, {1, -1, {1, 2, 5}}},
    {"one over 8, radix 10^4", 10000, 8, '/', {1, 0, {1}}, 8, {1, -1, {1250}}},
    {"one third truncates", 10, 4, '/', {1, 0, {1}}, 3, {1, -1, {3, 3, 3, 3}}},
    {"negative divisor reverses the sign", 10, 3, '/', {1, 0, {3}}, -4, {-1, -1, {7, 5}}},
    {"zero over 7", 10000, 3, '/', kZero, 7, kZero},
    {"divisor above the digits", 10, 3, '/', {1, 0, {1}}, 100000, {1, -5, {1}}},
    {"leading digit larger than the divisor", 100, 3, '/', {-1, 2, {99, 1}}, 7, {-1, 2, {14, 14, 42}}},
    {"over INT_MIN", 10, 3, '/', {1, 0, {1}}, INT_MIN, {-1, -10, {4, 6, 5}}},
    {"remainder times radix a multiple of the divisor", 100, 3, '/', {1, 1, {1, 47}}, 98, {1, 0, {1, 50}}},
    {"the same for the leading quotient digit", 100, 2, '/', {1, 0, {49}}, 98, {1, -1, {50}}},
    {"the same after the dividend's digits", 100, 2, '/', {1, 1, {1, 47}}, 98, {1, 0, {1, 50}}},
    {"radix 10^9 two thirds", 1000000000, 2, '/', {1, 0, {2}}, 3, {1, -1, {666666666, 666666666}}},
};

TYPED_TEST(Elementary, TimesOverIntTable) {
  using Digit = TypeParam;
  for (const IntCase &c : kIntCases) {
    if (c.radix > kMaxRadix<Digit>) continue;
    SCOPED_TRACE(c.name);
    const Num<Digit> a = oracle::from_lit<Digit>(c.n, c.a);
    for (bool alias : {false, true}) {
      // In the aliased run the output starts as a copy of the operand and the input pointer on the
      // next line points into it, so out has to be built first.
      Num<Digit> out = alias ? a : garbage<Digit>(c.n);
      const Digit *in = alias ? out.data() : a.data();
      if (c.op == '*')
        mp_times_int(c.n, c.radix, in, c.m, out.data());
      else
        EXPECT_EQ(mp_over_int(c.n, c.radix, in, c.m, out.data()), 0);
      EXPECT_TRUE(is(c.n, out, c.want)) << (alias ? "aliased" : "separate output");
    }
  }
}

TYPED_TEST(Elementary, OverZeroFailsAndLeavesOutUntouched) {
  using Digit = TypeParam;
  const int n = 5;
  const Num<Digit> a = oracle::from_lit<Digit>(n, {1, 0, {3, 1, 4}});
  Num<Digit> out = garbage<Digit>(n);
  // The whole vector is saved, so the comparison after the call covers sign, exponent, digits and
  // guard element alike.
  const Num<Digit> before = out;
  EXPECT_EQ(mp_over_int(n, 10, a.data(), 0, out.data()), -1);
  EXPECT_EQ(out, before);
  // The in-place call must also leave its operand as it was, so a caller that sees -1 still has
  // the dividend.
  Num<Digit> x = a;
  EXPECT_EQ(mp_over_int(n, 10, x.data(), 0, x.data()), -1);
  EXPECT_EQ(x, a);
}

struct UnaryCase {
  const char *name;
  int radix, n;
  char op;  // 'h' halve, 'r' round_to m
  // Read only by the 'r' rows; the 'h' rows put 0 here.
  int m;
  Lit a, want;
};

// Halving truncates: 3.7 / 2 = 1.85 is stored as 1.8 in two digits. But 1.9 / 2 = 0.95 loses its
// leading digit, which makes room for the 5, and is exact. Rounding to no digits compares the
// number with half of the next power of the radix: 5 becomes 10, while 4.99 * 10^3 becomes zero,
// with exponent 0.
const UnaryCase kUnaryCases[] = {
    {"half of 1", 10, 4, 'h', 0, {1, 0, {1}}, {1, -1, {5}}},
    {"half of 1, one digit", 10, 1, 'h', 0, {1, 0, {1}}, {1, -1, {5}}},
    {"half of 3", 10, 4, 'h', 0, {1, 0, {3}}, {1, 0, {1, 5}}},
    {"half of 1.9 gains a digit", 10, 2, 'h', 0, {1, 0, {1, 9}}, {1, -1, {9, 5}}},
    {"half of 3.7 drops the half unit", 10, 2, 'h', 0, {1, 0, {3, 7}}, {1, 0, {1, 8}}},
    {"half of a negative", 10, 3, 'h', 0, {-1, 2, {7}}, {-1, 2, {3, 5}}},
    {"half of zero", 10000, 3, 'h', 0, kZero, kZero},
    {"half of 1, radix 10^9", 1000000000, 2, 'h', 0, {1, 0, {1, 999999999}}, {1, -1, {999999999, 500000000}}},
    {"round up through radix-1 digits", 10, 4, 'r', 2, {1, 0, {9, 9, 5, 0}}, {1, 1, {1}}},
    {"round down below half", 10, 4, 'r', 2, {1, 0, {9, 9, 4, 9}}, {1, 0, {9, 9}}},
    {"round half up", 10, 4, 'r', 2, {1, 0, {1, 2, 5}}, {1, 0, {1, 3}}},
    {"round a negative in magnitude", 10, 4, 'r', 2, {-1, -2, {1, 2, 5}}, {-1, -2, {1, 3}}},
    {"round to n or more digits changes nothing", 10, 4, 'r', 4, {1, 0, {1, 2, 3, 9}}, {1, 0, {1, 2, 3, 9}}},
    {"round up through radix-1 digits, radix 10^4", 10000, 3, 'r', 2, {1, 0, {9999, 9999, 5000}}, {1, 1, {1}}},
    {"round to one digit", 10000, 3, 'r', 1, {1, 0, {1, 4999, 9999}}, {1, 0, {1}}},
    {"round to no digits rounds up to a power", 10, 3, 'r', 0, {-1, 0, {5}}, {-1, 1, {1}}},
    {"round to no digits rounds down to zero", 10, 3, 'r', 0, {1, 3, {4, 9, 9}}, kZero},
};

TYPED_TEST(Elementary, HalveRoundTable) {
  using Digit = TypeParam;
  for (const UnaryCase &c : kUnaryCases) {
    if (c.radix > kMaxRadix<Digit>) continue;
    SCOPED_TRACE(c.name);
    const Num<Digit> a = oracle::from_lit<Digit>(c.n, c.a);
    // Only halving takes a separate output. mp_round_to works on its one array, so its rows get
    // just the in-place run further down.
    if (c.op == 'h') {
      Num<Digit> out = garbage<Digit>(c.n);
      mp_halve(c.n, c.radix, a.data(), out.data());
      EXPECT_TRUE(is(c.n, out, c.want)) << "separate output";
    }
    Num<Digit> x = a;
    if (c.op == 'h')
      mp_halve(c.n, c.radix, x.data(), x.data());
    else
      mp_round_to(c.n, c.radix, c.m, x.data());
    EXPECT_TRUE(is(c.n, x, c.want)) << "in place";
  }
}

TYPED_TEST(Elementary, SetCompareAndMagnitudeResults) {
  using Digit = TypeParam;
  const int n = 4;
  // Refilled before each setter, so that neither can pass on words left by the other.
  Num<Digit> x = garbage<Digit>(n);
  mp_set_zero(n, 10, x.data());
  EXPECT_TRUE(is(n, x, kZero));
  x = garbage<Digit>(n);
  mp_set_one(n, 10, x.data());
  EXPECT_TRUE(is(n, x, {1, 0, {1}}));

  struct {
    Lit a, b;
    int want;
  } const cmp[] = {
      {{1, 1, {1}}, {1, 0, {9, 9, 9, 9}}, 1},   // the exponent decides first
      {{1, -1, {5}}, {1, 0, {1}}, -1},           // negative exponents as 32-bit words
      {{1, 0, {1, 2, 3, 4}}, {1, 0, {1, 2, 3, 5}}, -1},
      {{1, 0, {1, 2, 3, 4}}, {1, 0, {1, 2, 3, 4}}, 0},
      {{-1, 0, {1, 2}}, {-1, 0, {1, 3}}, 1},     // larger magnitude, smaller value
      {{-1, 5, {9}}, kZero, -1},
      {kZero, {1, -5, {1}}, -1},
      {kZero, kZero, 0},
  };
  for (const auto &c : cmp) {
    const Num<Digit> a = oracle::from_lit<Digit>(n, c.a), b = oracle::from_lit<Digit>(n, c.b);
    EXPECT_EQ(mp_compare(n, 10, a.data(), b.data()), c.want)
        << oracle::dump(n, a.data()) << " vs " << oracle::dump(n, b.data());
    // Swapping the operands must negate the result, which covers the mirrored case of each row
    // without listing it.
    EXPECT_EQ(mp_compare(n, 10, b.data(), a.data()), -c.want);
  }
  // The view starts at the exponent and leaves the sign out, so 0.5 ranks above -0.09 by magnitude
  // alone. The temporary vectors live until the end of the full expression, which keeps the
  // pointers valid during the call.
  EXPECT_EQ(mp_mag_compare(n, mp_expview(oracle::from_lit<Digit>(n, {1, -1, {5}}).data()),
                           mp_expview(oracle::from_lit<Digit>(n, {-1, -2, {9}}).data())),
            1);

  // Digit strings: the carry and the count of removed zeros are the results.
  std::vector<Digit> a = {9, 9, 9}, b = {0, 0, 1}, out(4, Digit(oracle::kGuard));
  // 999 + 001 = 1000 needs four places. The returned 1 tells the caller to raise the exponent; the
  // digits move down one place and the last one is dropped.
  EXPECT_EQ(mp_mag_plus(3, 10, 0, a.data(), b.data(), out.data()), 1);
  EXPECT_EQ(out, (std::vector<Digit>{1, 0, 0, Digit(oracle::kGuard)}));
  a = {1, 2, 3};
  b = {9, 9, 9};
  out.assign(4, Digit(oracle::kGuard));
  EXPECT_EQ(mp_mag_plus(3, 10, 5, a.data(), b.data(), out.data()), 0);  // shift above n: b is dropped
  EXPECT_EQ(out, (std::vector<Digit>{1, 2, 3, Digit(oracle::kGuard)}));
  EXPECT_EQ(mp_mag_minus(3, 10, 7, a.data(), b.data(), out.data()), 0);
  EXPECT_EQ(out, (std::vector<Digit>{1, 2, 3, Digit(oracle::kGuard)}));
  a = {1, 0, 0, 0};
  b = {9, 9, 9, 9};
  out.assign(5, Digit(oracle::kGuard));
  // With shift 1 the subtrahend 9999 counts as 0999, and 1000 - 0999 = 0001. The three leading
  // zeros are removed and returned as the count by which the exponent has to drop.
  EXPECT_EQ(mp_mag_minus(4, 10, 1, a.data(), b.data(), out.data()), 3);
  EXPECT_EQ(out, (std::vector<Digit>{1, 0, 0, 0, Digit(oracle::kGuard)}));
  // Equal operands, here also the same array as the output, leave no nonzero digit, so the count
  // is n itself. That is how a zero difference can be recognised.
  EXPECT_EQ(mp_mag_minus(4, 10, 0, a.data(), a.data(), a.data()), 4);
  EXPECT_EQ(a, (std::vector<Digit>{0, 0, 0, 0}));
}

// Long magnitudes equal up to a place j, on either side of the blocks the scans take: the
// comparison finds j's digits, and the difference starts with exactly j zeros, removed.
TYPED_TEST(Elementary, LongComparisonsFindTheFirstDifference) {
  using Digit = TypeParam;
  constexpr int n = 300;
  std::mt19937_64 rng(5);
  std::vector<Digit> b(n);
  // Digits stay at 7 or below, so adding 2 at place j gives at most 9, still a valid radix 10
  // digit, and needs no carry.
  for (Digit &d : b) d = Digit(rng() % 8);
  b[0] = 1;
  // The places lie on both sides of 64 and 128, at the first digits, and at the last two of the
  // 300.
  for (int j : {0, 1, 63, 64, 65, 127, 128, 200, 298, 299}) {
    SCOPED_TRACE(j);
    std::vector<Digit> a = b;
    a[size_t(j)] = Digit(a[size_t(j)] + 2);
    // The magnitude comparison reads an exponent ahead of the digits, so the copies leave room for
    // that word. Being zero in both arrays, it leaves the decision to the digits.
    constexpr size_t w = kMpWordDigits<Digit>;  // exponent 0, then the digits
    std::vector<Digit> va(n + w, 0), vb(n + w, 0);
    std::copy(a.begin(), a.end(), va.begin() + w);
    std::copy(b.begin(), b.end(), vb.begin() + w);
    EXPECT_EQ(mp_mag_compare(n, va.data(), vb.data()), 1);
    EXPECT_EQ(mp_mag_compare(n, vb.data(), va.data()), -1);
    EXPECT_EQ(mp_mag_compare(n, va.data(), va.data()), 0);
    std::vector<Digit> out(size_t(n) + 1, Digit(oracle::kGuard)), want(size_t(n) + 1, 0);
    // The arrays differ by 2 at place j only. Once the j leading zeros are removed the 2 stands
    // first and zeros follow, so the same expected array serves for each j.
    want[0] = 2;
    want[size_t(n)] = Digit(oracle::kGuard);
    EXPECT_EQ(mp_mag_minus(n, 10, 0, a.data(), b.data(), out.data()), j);
    EXPECT_EQ(out, want);
  }
}

TYPED_TEST(Elementary, DoubleConversions) {
  using Digit = TypeParam;
  struct {
    int radix;
    double din;
    // The double is split into an integer part and successive radix places: at radix 100, 12.375
    // gives 12, then 37, then 50. A value of radix or more has no valid leading digit and is
    // clamped; negative values and NaN give zeros.
    long want[4];
  } const cases[] = {
      {10, 3.5, {3, 5, 0, 0}},
      {10, 10.0, {9, 9, 9, 9}},  // clamped: radix - 1 everywhere
      {10000, 10000.0, {9999, 9999, 9999, 9999}},
      {10000, 1e300, {9999, 9999, 9999, 9999}},
      {10000, 0.0, {0, 0, 0, 0}},
      {10, -2.5, {0, 0, 0, 0}},
      {10, std::numeric_limits<double>::quiet_NaN(), {0, 0, 0, 0}},
      {100, 12.375, {12, 37, 50, 0}},
      {1000000000, 123456789.5, {123456789, 500000000, 0, 0}},
  };
  for (const auto &c : cases) {
    if (c.radix > kMaxRadix<Digit>) continue;
    SCOPED_TRACE(c.din);
    std::vector<Digit> out(5, Digit(oracle::kGuard));
    mp_unexp_d2mp(4, c.radix, c.din, out.data());
    for (int i = 0; i < 4; i++) EXPECT_EQ(int32_t(out[i]), c.want[i]) << "digit " << i;
    EXPECT_EQ(out[4], Digit(oracle::kGuard));
  }

  // mp_unexp_mp2d is within a few rounding errors of the exact value of the digit string.
  std::mt19937_64 rng(7);
  for (int radix : radices<Digit>()) {
    for (int n : {1, 2, 5, 12}) {
      for (int rep = 0; rep < 20; rep++) {
        Num<Digit> x = oracle::random_number<Digit>(n, radix, rng);
        // The conversion below reads only the digits. Exponent 0 and sign 1 make the rational
        // value of x equal to that digit string, so the two can be compared.
        mp_set_exponent(x.data(), 0);
        mp_set_sign(x.data(), 1);
        oracle::Rational exact, err, bound;
        oracle::to_mpq(exact, n, radix, x.data());
        // A double converts to a rational exactly, so the error computed here is that of
        // mp_unexp_mp2d alone.
        mpq_set_d(err, mp_unexp_mp2d(n, radix, mp_digits(x.data())));
        mpq_sub(err, err, exact);
        mpq_abs(err, err);
        mpq_set_d(bound, std::ldexp(4.0, -53));  // four rounding errors of the result
        // The bound is relative: 4 * 2^-53 times the exact value.
        mpq_mul(bound, bound, exact);
        ASSERT_LE(mpq_cmp(err, bound), 0) << oracle::dump(n, x.data());
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Randomized comparison with exact arithmetic, every radix 10 .. the digit type's largest.

// Operands that find carry and borrow bugs: random digits, all radix-1, runs of radix-1 and of
// zeros, powers of the radix, and zero.
template <class Digit>
Num<Digit> operand(int n, int radix, std::mt19937_64 &rng) {
  Num<Digit> x = oracle::random_number<Digit>(n, radix, rng);
  Digit *d = mp_digits(x.data());
  // Kinds 0 and 6 fall to the default and keep the random digits.
  const int kind = int(rng() % 7);
  // The run covers places from up to but not including to. It may be empty and may reach the last
  // digit.
  const int from = int(rng() % n), to = from + int(rng() % (n - from + 1));
  switch (kind) {
    case 1:
      for (int i = 0; i < n; i++) d[i] = Digit(radix - 1);
      break;
    case 2:
      for (int i = from; i < to; i++) d[i] = Digit(radix - 1);
      break;
    case 3:
      // Zeros start at place 1 at the earliest, because a nonzero number must keep a nonzero
      // leading digit.
      for (int i = std::max(from, 1); i < to; i++) d[i] = 0;
      break;
    case 4:
      d[0] = 1;
      for (int i = 1; i < n; i++) d[i] = 0;
      // With n = 1 this is the leading digit, which becomes radix - 1 and so stays nonzero.
      if (rng() % 2) d[n - 1] = Digit(radix - 1);
      break;
    case 5:
      // Zero is rebuilt as a whole, since clearing the digits alone would leave a sign and
      // exponent that do not belong to it.
      if (rng() % 3 == 0) x = oracle::make<Digit>(n, 0, 0, {});
      break;
    default:
      break;
  }
  return x;
}

// A second operand near the first: the same exponent and leading digits (a zero leading digit
// after subtraction), or an exponent a few places off (every shift, also beyond n).
template <class Digit>
Num<Digit> partner(int n, int radix, const Num<Digit> &a, std::mt19937_64 &rng) {
  Num<Digit> b = operand<Digit>(n, radix, rng);
  // A zero must keep exponent 0, and a zero first operand has no digits or exponent worth copying,
  // so such pairs are returned before the changes below.
  if (mp_sign(a.data()) == 0 || mp_sign(b.data()) == 0) return b;
  switch (rng() % 3) {
    case 0: {
      // From 1 to n digits are copied. With n copied the magnitudes are equal, which makes a sum
      // or difference cancel to zero or double, depending on the signs.
      const int keep = 1 + int(rng() % n);
      for (int i = 0; i < keep; i++) mp_digits(b.data())[i] = mp_digits(a.data())[i];
      mp_set_exponent(b.data(), mp_exponent(a.data()));
      break;
    }
    case 1:
      // The offset runs from -(n + 2) to n + 2, so for n = 3 from -5 to 5. Either operand can be
      // the larger, and shifts of n and more occur.
      mp_set_exponent(b.data(), mp_exponent(a.data()) + int(rng() % (2 * n + 5)) - (n + 2));
      break;
    default:
      break;
  }
  return b;
}

// The exact result each operation must give (what is asserted, given exact values A, B):
//   plus/minus:  B' = B (negated for minus); with E the exponent of the larger magnitude and
//                u = radix^(E-n+1), the smaller is truncated toward zero to a multiple of u,
//                added exactly, and the sum truncated toward zero to n digits.
//   times_int:   A * m truncated to n digits;  over_int: A / m truncated to n digits;
//   halve:       A / 2 truncated to n digits (exact when d0 = 1);
//   round_to(m): |A| rounded half up to m digits, sign kept (m >= n: A; m = 0: a power or 0).
void expected_sum(mpq_t out, const mpq_t a, const mpq_t b, int n, int radix) {
  // With a zero operand the result is the other number, which already fits n digits. Returning
  // here also avoids asking for the radix exponent of zero.
  if (mpq_sgn(a) == 0 || mpq_sgn(b) == 0) {
    mpq_add(out, a, b);
    return;
  }
  oracle::Rational aa, ab, unit, small;
  mpq_abs(aa, a);
  mpq_abs(ab, b);
  const bool a_big = mpq_cmp(aa, ab) >= 0;
  mpq_srcptr big = a_big ? a : b, sm = a_big ? b : a;
  // The unit is the place of the larger operand's last digit. For 1 - 0.9999 with n = 4 at radix
  // 10 it is 0.001.
  oracle::radix_pow(unit, radix, oracle::radix_exponent(big, radix) - (n - 1));
  mpq_div(small, sm, unit);
  // tdiv truncates toward zero for both signs, as the digit shift does to a magnitude: -999.9
  // units become -999. The quotient replaces the numerator while the old denominator is still
  // being read, so the denominator may be set to 1 only afterwards.
  mpz_tdiv_q(mpq_numref(small.q), mpq_numref(small.q), mpq_denref(small.q));
  mpz_set_ui(mpq_denref(small.q), 1);
  mpq_mul(small, small, unit);
  mpq_add(out, big, small);
  // The larger operand is a multiple of the unit too, so digits are lost here only when the sum
  // carries into a new leading place.
  oracle::truncate_digits(out, out, n, radix);
}

void expected_round(mpq_t out, const mpq_t a, int n, int radix, int m) {
  if (m >= n || mpq_sgn(a) == 0) {
    mpq_set(out, a);
    return;
  }
  oracle::Rational t, unit, half;
  // The unit is the place of the last digit kept. With m = 0 it is one place above the leading
  // digit, so 5 becomes 0.5 units, rounds to 1 unit and gives 10.
  oracle::radix_pow(unit, radix, oracle::radix_exponent(a, radix) - m + 1);
  mpq_abs(t, a);
  mpq_div(t, t, unit);
  mpq_set_ui(half, 1, 2);
  // Adding one half and taking the floor rounds halves up. Because t holds the magnitude, negative
  // numbers round away from zero at a half, once the sign is put back at the end.
  mpq_add(t, t, half);
  mpz_fdiv_q(mpq_numref(t.q), mpq_numref(t.q), mpq_denref(t.q));
  mpz_set_ui(mpq_denref(t.q), 1);
  mpq_mul(out, t, unit);
  if (mpq_sgn(a) < 0) mpq_neg(out, out);
}

// A multiplier or divisor: mostly small, sometimes up to the exactness bound |m| * radix < 2^51.
int random_int(int radix, std::mt19937_64 &rng) {
  // Up to radix 10^6 the limit is INT_MAX. At radix 10^9 it is about 2.25 million, because 2^51 /
  // 10^9 is about 2251799.8.
  const double bound = std::min(double(INT_MAX), std::ldexp(1.0, 51) / radix - 1);
  int m;
  switch (rng() % 4) {
    case 0: m = int(rng() % 21) - 10; break;
    case 1: m = int(rng() % 100000) + 1; break;
    // Takes one of the three largest multipliers allowed, right at the edge of the bound.
    case 2: m = int(bound) - int(rng() % 3); break;
    default: m = int(std::uniform_real_distribution<double>(1, bound)(rng)); break;
  }
  if (rng() % 2) m = -m;
  // INT_MIN is reached only from INT_MAX, so only at radices up to 10^6, where 2^31 * 10^6 is
  // still below 2^51.
  if (m == INT_MAX && rng() % 2) m = INT_MIN;  // the one negative value without a positive twin
  return m;
}

template <class Digit>
::testing::AssertionResult matches(int n, int radix, const Num<Digit> &got, const mpq_t want) {
  if (!oracle::guard_intact(got)) return ::testing::AssertionFailure() << "guard word overwritten";
  // Equal rational values do not show that the digits are in range or normalised, so the form is
  // checked separately and before the value is computed.
  if (!oracle::well_formed(n, radix, got.data()))
    return ::testing::AssertionFailure() << "not a valid number: " << oracle::dump(n, got.data());
  oracle::Rational q;
  oracle::to_mpq(q, n, radix, got.data());
  if (mpq_equal(q, want)) return ::testing::AssertionSuccess();
  // GMP asks for the digits of both parts plus room for a sign, a slash and the terminating null.
  // The size can come out too large, so the text is printed through c_str() and ends at the null.
  std::string text(mpz_sizeinbase(mpq_numref(want), 10) + mpz_sizeinbase(mpq_denref(want), 10) + 3, '\0');
  mpq_get_str(&text[0], 10, want);
  return ::testing::AssertionFailure() << "got " << oracle::dump(n, got.data()) << ", want "
                                       << text.c_str();
}

TYPED_TEST(Elementary, RandomOperationsMatchExactArithmetic) {
  using Digit = TypeParam;
  const int reps = 200 * oracle::repeat();
  for (int radix : radices<Digit>()) {
    for (int n : {1, 2, 3, 5, 8, 17, 40, 100}) {
      // Each pair of radix and length has its own generator, so a failing pair can be rerun alone
      // with the same operands.
      const uint64_t seed = uint64_t(radix) * 131 + uint64_t(n);
      SCOPED_TRACE("radix " + std::to_string(radix) + " n " + std::to_string(n) + " seed " +
                   std::to_string(seed));
      std::mt19937_64 rng(seed);
      oracle::Rational qa, qb, want, t;
      for (int rep = 0; rep < reps; rep++) {
        const Num<Digit> a = operand<Digit>(n, radix, rng);
        const Num<Digit> b = partner<Digit>(n, radix, a, rng);
        const std::string ops = oracle::dump(n, a.data()) + " and " + oracle::dump(n, b.data());
        oracle::to_mpq(qa, n, radix, a.data());
        oracle::to_mpq(qb, n, radix, b.data());

        // Each operation runs into a garbage-filled output and again in place; both must match.
        auto check = [&](const char *what, auto &&op, const mpq_t expect) {
          // Both outputs are set up before op runs. The separate one is judged against the exact
          // value, and the in-place one need only have the same words.
          Num<Digit> out = garbage<Digit>(n), self = a;
          op(a.data(), out.data());
          op(self.data(), self.data());
          EXPECT_TRUE(matches(n, radix, out, expect)) << what << " of " << ops;
          EXPECT_TRUE(same_number(n, out, self)) << what << " in place of " << ops;
          // HasFailure covers the whole test so far, so a false return also reports failures
          // recorded outside this lambda, such as that of the minus into in2 below, which has no
          // return of its own.
          return !::testing::Test::HasFailure();
        };

        expected_sum(want, qa, qb, n, radix);
        if (!check("plus", [&](const Digit *x, Digit *o) { mp_plus(n, radix, x, b.data(), o); }, want)) return;
        mpq_neg(t, qb);
        // Subtraction is stated as the sum with the negated operand, so one reference function
        // serves both.
        expected_sum(want, qa, t, n, radix);
        if (!check("minus", [&](const Digit *x, Digit *o) { mp_minus(n, radix, x, b.data(), o); }, want)) return;
        {  // the second operand aliased to the output
          // Uses the minus result still held in want, so this block has to stay ahead of the
          // multiplication, which overwrites it.
          Num<Digit> y = b;
          mp_minus(n, radix, a.data(), y.data(), y.data());
          EXPECT_TRUE(matches(n, radix, y, want)) << "minus into in2 of " << ops;
        }

        const int m = random_int(radix, rng);
        // t keeps m for the division below as well and must not be reused in between.
        mpq_set_si(t, m, 1);
        mpq_mul(want, qa, t);
        oracle::truncate_digits(want, want, n, radix);
        if (!check("times_int", [&](const Digit *x, Digit *o) { mp_times_int(n, radix, x, m, o); }, want)) return;
        // The multiplier may be 0, by which neither GMP nor mp_over_int can divide; the zero
        // divisor has its own test above.
        if (m != 0) {
          mpq_div(want, qa, t);
          oracle::truncate_digits(want, want, n, radix);
          if (!check("over_int", [&](const Digit *x, Digit *o) { EXPECT_EQ(mp_over_int(n, radix, x, m, o), 0); }, want)) return;
        }

        mpq_set_ui(t, 1, 2);
        mpq_mul(want, qa, t);
        oracle::truncate_digits(want, want, n, radix);
        if (!check("halve", [&](const Digit *x, Digit *o) { mp_halve(n, radix, x, o); }, want)) return;

        // Ranges from 0 to n + 1, so rounding to no digits and to more digits than the number has
        // both occur.
        const int keep = int(rng() % (n + 2));
        expected_round(want, qa, n, radix, keep);
        Num<Digit> r = a;
        mp_round_to(n, radix, keep, r.data());
        // mp_round_to has no separate output, so it bypasses check(), and the first mismatch ends
        // the test here.
        if (!matches(n, radix, r, want)) {
          ADD_FAILURE() << "round_to " << keep << " of " << ops << ": "
                        << matches(n, radix, r, want).message();
          return;
        }
      }
    }
  }
}

}  // namespace
