// Text conversions over both digit types: tables of edge cases, pi against MPFR, and randomized
// round trips and literals checked against exact rational values.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mp/text.h"
#include "tests/support/mp_oracle.h"

namespace {

// Holds a whole number as consecutive words: a header with sign and exponent, the digits mp_digits
// points to, and one guard word at the end. Comparisons of two numbers therefore stop at end() -
// 1.
template <class Digit>
using Num = std::vector<Digit>;

using oracle::Lit;

// Digits of the numbers of the text tables.
constexpr int kTableDigits = 8;

// The largest l for which 10^l fits the digit type: 10^9 is below 2^31, while a 16-bit digit ends
// at 32767, so 10^4 fits and 10^5 does not. Table rows with a larger l are skipped for that type.
template <class Digit>
constexpr int kMaxLog10 = sizeof(Digit) == 4 ? 9 : 4;

// Gives 1 for l of zero or less. The int result holds up to l = 9, which is the largest kMaxLog10
// passes in; 10^10 would overflow.
int pow10(int l) {
  int r = 1;
  while (l-- > 0) r *= 10;
  return r;
}

// mp_to_text into a buffer of exactly mp_text_capacity chars followed by a guard run; checks
// that nothing beyond the terminating NUL is written.
template <class Digit>
std::string to_text(int n, int log10_radix, const Digit *x, int *ret = nullptr) {
  const size_t cap = mp_text_capacity(n, log10_radix);
  std::vector<char> buf(cap + 16, '#');
  const int r = mp_to_text(n, log10_radix, x, buf.data());
  if (ret) *ret = r;
  // The search is bounded by the buffer, so a text without its NUL gives a failed expectation
  // below instead of a read past the end.
  const size_t len = strnlen(buf.data(), buf.size());
  // The comparison is strict because the capacity has to include the terminating NUL.
  EXPECT_LT(len, cap) << "text does not fit its capacity";
  // Starts just past the NUL, not at cap, so stray writes inside the unused part of the capacity
  // are caught as well as those in the 16 guard chars.
  for (size_t i = len + 1; i < buf.size(); i++) {
    if (buf[i] != '#') {
      ADD_FAILURE() << "wrote past the terminating NUL at " << i;
      break;
    }
  }
  return std::string(buf.data(), len);
}

// mp_from_text into a garbage-filled number with a guard word.
template <class Digit>
Num<Digit> from_text(int n, int log10_radix, const char *text) {
  Num<Digit> x = oracle::make<Digit>(n, -1, 777, {});
  // Stale digits 3 to 7 are valid in every radix and never zero, so a digit that mp_from_text
  // leaves unwritten shows up as a wrong value where a zero is expected.
  for (int i = 0; i < n; i++) mp_digits(x.data())[i] = Digit(3 + i % 5);
  mp_from_text(n, log10_radix, text, x.data());
  EXPECT_TRUE(oracle::guard_intact(x)) << "guard word overwritten";
  return x;
}

// The exact value of a text written by mp_to_text, "[-]D.DDD...e<exp>", parsed independently.
bool parse_scientific(const std::string &t, mpq_t out) {
  size_t i = 0;
  const bool neg = i < t.size() && t[i] == '-';
  if (neg) i++;
  std::string digits;
  // Exactly one digit may stand before the point. The size check comes first, so a text too short
  // to hold a point is refused without reading past its end.
  if (i + 1 >= t.size() || t[i + 1] != '.') return false;
  digits += t[i];
  for (i += 2; i < t.size() && t[i] >= '0' && t[i] <= '9'; i++) digits += t[i];
  if (i >= t.size() || t[i] != 'e') return false;
  // Each digit after the point lowers the power of ten by one: "3.14e2" collects 314 and gets the
  // exponent 2 - 2 = 0. With "7.e0" nothing follows the point and the exponent stays 0.
  const long e = std::stol(t.substr(i + 1)) - long(digits.size() - 1);
  oracle::Rational p;
  mpz_set_str(mpq_numref(out), digits.c_str(), 10);
  // A denominator of 1 keeps the fraction canonical, which mpq_mul expects of its operands and
  // mpq_equal needs in the callers.
  mpz_set_ui(mpq_denref(out), 1);
  oracle::radix_pow(p, 10, e);
  mpq_mul(out, out, p);
  if (neg) mpq_neg(out, out);
  return true;
}

template <class Digit>
class Text : public ::testing::Test {};
using DigitTypes = ::testing::Types<int32_t, int16_t>;
TYPED_TEST_SUITE(Text, DigitTypes);

// One literal to read into n digits of radix 10^log10_radix. The wanted number is given as sign,
// exponent and leading digits, where the exponent counts powers of the radix, not of ten.
struct FromCase {
  const char *text;
  int log10_radix, n;
  Lit want;
};

// To derive a row, split the value at multiples of log10_radix decimals. "-12.5e3" is 12500 = 1 *
// 10^4 + 2500, hence exponent 1 and digits 1, 2500. "1e40" in radix 10^9 has 40 = 4 * 9 + 4, hence
// exponent 4 and first digit 10^4.
const FromCase kFromCases[] = {
    {"1", 4, 4, {1, 0, {1}}},
    {"1", 1, 3, {1, 0, {1}}},
    {"1", 9, 2, {1, 0, {1}}},
    {"0.625", 4, 4, {1, -1, {6250}}},
    {"0.625", 1, 4, {1, -1, {6, 2, 5}}},
    {"0.625", 2, 3, {1, -1, {62, 50}}},
    {"0.625", 9, 2, {1, -1, {625000000}}},
    {"0.375", 4, 4, {1, -1, {3750}}},
    {"-12.5e3", 4, 3, {-1, 1, {1, 2500}}},
    {"  +000.0042", 1, 4, {1, -3, {4, 2}}},
    {"0.05", 4, 2, {1, -1, {500}}},    // exponent rounded toward minus infinity
    {"1.5e-7", 4, 2, {1, -2, {15}}},
    {"1e40", 9, 2, {1, 4, {10000}}},
    {".5", 1, 2, {1, -1, {5}}},
    {"- 1 2 3", 1, 4, {-1, 2, {1, 2, 3}}},  // spaces between digits are skipped
    {"0 . 0 5", 1, 2, {1, -2, {5}}},
    {"5 e2", 1, 2, {1, 2, {5}}},
    {"1E+2", 2, 2, {1, 1, {1}}},
    {"25d-3", 1, 3, {1, -2, {2, 5}}},
    {"7D 5", 1, 2, {1, 5, {7}}},        // "%d" skips white space
    {"3e", 1, 2, {1, 0, {3}}},          // unreadable exponents count as 0
    {"3ex", 1, 2, {1, 0, {3}}},
    {"3e-", 1, 2, {1, 0, {3}}},
    {"4x e2", 1, 2, {1, 2, {4}}},       // the letter is searched in the whole rest
    {"123456789", 2, 2, {1, 4, {1, 23}}},  // digits beyond n dropped, not rounded
    {"999999", 1, 3, {1, 5, {9, 9, 9}}},
    {"1e99999999999", 1, 2, {1, INT_MAX, {1}}},  // the exponent saturates
    {"", 4, 3, {0, 0, {}}},
    {"-", 4, 3, {0, 0, {}}},
    {"abc", 4, 3, {0, 0, {}}},
    {"-0.000e5", 4, 3, {0, 0, {}}},
    {"  0 0 0", 1, 3, {0, 0, {}}},
    {".", 1, 3, {0, 0, {}}},
};

TYPED_TEST(Text, FromTextTable) {
  using Digit = TypeParam;
  for (const FromCase &c : kFromCases) {
    if (c.log10_radix > kMaxLog10<Digit>) continue;
    SCOPED_TRACE(std::string("\"") + c.text + "\" log10_radix " + std::to_string(c.log10_radix));
    const Num<Digit> got = from_text<Digit>(c.n, c.log10_radix, c.text);
    const Num<Digit> want = oracle::from_lit<Digit>(c.n, c.want);
    // The last word is left out because it is the guard, which from_text has already checked.
    EXPECT_TRUE(std::equal(want.begin(), want.end() - 1, got.begin()))
        << "got " << oracle::dump(c.n, got.data()) << ", want " << oracle::dump(c.n, want.data());
  }
}

// One number to write. Only its first count digits go into the text, though the operand has
// kTableDigits of them.
struct ToCase {
  int log10_radix, count;
  Lit in;
  const char *want;
};

// The decimal exponent is log10_radix times the number's exponent, plus the decimal digits of the
// first digit less one: first digit 12 at exponent 2 in radix 10^4 gives 2 * 4 + 1 = 9. Digits
// past count are cut, as 3589 is in the first row. The last row reaches 9 * 238609294 =
// 2147483646, one below INT_MAX.
const ToCase kToCases[] = {
    {4, 3, {1, 0, {3, 1415, 9265, 3589}}, "3.14159265e0"},
    {4, 3, {-1, 2, {12, 1415, 9265, 3589}}, "-1.214159265e9"},
    {4, 3, {1, 0, {42, 1, 2}}, "4.200010002e1"},
    {4, 3, {0, 0, {}}, "0.00000000e0"},
    {1, 3, {1, -3, {4, 2}}, "4.20e-3"},
    {1, 1, {1, 0, {7}}, "7.e0"},
    {4, 1, {1, 5, {1000}}, "1.000e23"},
    {4, 2, {-1, -3, {5}}, "-5.0000e-12"},
    {9, 2, {1, -1, {625000000, 1}}, "6.25000000000000001e-1"},
    {9, 1, {-1, 238609294, {1}}, "-1.e2147483646"},
};

TYPED_TEST(Text, ToTextTable) {
  using Digit = TypeParam;
  for (const ToCase &c : kToCases) {
    if (c.log10_radix > kMaxLog10<Digit>) continue;
    SCOPED_TRACE(c.want);
    const Num<Digit> x = oracle::from_lit<Digit>(kTableDigits, c.in);
    int ret = 0;
    EXPECT_EQ(to_text(c.count, c.log10_radix, x.data(), &ret), c.want);
    // The return value counts the chars after the 'e', sign included: 1 for "e9", 3 for "e-12".
    EXPECT_EQ(ret, int(std::strlen(std::strchr(c.want, 'e') + 1))) << "length of the exponent text";
  }
}

TYPED_TEST(Text, PiWithoutItsGuardDigit) {
  using Digit = TypeParam;
  for (int n : {3, 50, 1026}) {
    SCOPED_TRACE(n);
    mpfr_t pi;
    mpfr_init2(pi, oracle::bits_for(n, 10000));
    mpfr_const_pi(pi, MPFR_RNDN);
    const Num<Digit> x = oracle::from_mpfr<Digit>(n, 10000, pi);
    mpfr_clear(pi);
    // Writing n - 1 digits leaves out the last one, which carries the rounding of the conversion.
    // The leading 3 has no decimals and each of the other n - 2 digits gives four, so n = 3 yields
    // "3.1415e0".
    EXPECT_EQ(to_text(n - 1, 4, x.data()), oracle::pi_text(4 * size_t(n - 2)) + "e0");
  }
}

// Operands with every length of d0, runs of 9s and 0s, and zero.
template <class Digit>
Num<Digit> operand(int n, int radix, std::mt19937_64 &rng) {
  Num<Digit> x = oracle::random_number<Digit>(n, radix, rng, 40);
  Digit *d = mp_digits(x.data());
  // Two of the five outcomes fall to the default and keep the random number as drawn.
  switch (rng() % 5) {
    case 0: {  // d0 with a chosen number of decimal digits
      int lead = 1;
      // Ends with lead a power of ten below the radix, at most 1000 for radix 10^4. In radix 10 it
      // stays 1.
      for (int k = int(rng() % 9); k > 0 && lead * 10 < radix; k--) lead *= 10;
      // A value from lead up to 2 * lead - 1 has as many decimal digits as lead itself.
      d[0] = Digit(lead + int(rng() % lead));
      if (d[0] >= radix) d[0] = Digit(lead);
      break;
    }
    case 1:
      for (int i = 0; i < n; i++) d[i] = Digit(rng() % 2 ? radix - 1 : 0);
      // A nonzero number must have a nonzero first digit, so a run of zeros may not start at the
      // top.
      if (d[0] == 0) d[0] = 1;
      break;
    case 2:
      if (rng() % 2) x = oracle::make<Digit>(n, 0, 0, {});
      break;
    default:
      break;
  }
  return x;
}

TYPED_TEST(Text, RandomRoundTripsAreExact) {
  using Digit = TypeParam;
  const int reps = 200 * oracle::repeat();
  for (int l = 1; l <= kMaxLog10<Digit>; l++) {
    const int radix = pow10(l);
    for (int n : {1, 2, 3, 6, 11}) {
      // Each radix and length has its own fixed seed, so a failing combination draws the same
      // operands again whatever the other combinations do.
      const uint64_t seed = uint64_t(l) * 1000 + uint64_t(n);
      SCOPED_TRACE("log10_radix " + std::to_string(l) + " n " + std::to_string(n) + " seed " +
                   std::to_string(seed));
      std::mt19937_64 rng(seed);
      oracle::Rational exact, parsed, want;
      for (int rep = 0; rep < reps; rep++) {
        const Num<Digit> x = operand<Digit>(n, radix, rng);
        const std::string text = to_text(n, l, x.data());
        SCOPED_TRACE(oracle::dump(n, x.data()) + " as " + text);
        oracle::to_mpq(exact, n, radix, x.data());
        // The text holds the exact value, with a significant first digit and every digit.
        ASSERT_TRUE(parse_scientific(text, parsed)) << "malformed text";
        ASSERT_TRUE(mpq_equal(parsed, exact)) << "text value differs";
        const int lead_digits = int(std::to_string(int32_t(mp_digits(x.data())[0])).size());
        const size_t point = text.find('.'), e = text.find('e');
        // The first digit is written without leading zeros and each later one with all l decimals.
        // For n = 3, l = 4 and a first digit of 12, that makes 2 * 4 + 2 - 1 = 9 chars between
        // point and 'e'. Zero counts as one lead digit and obeys the same formula.
        ASSERT_EQ(e - point - 1, size_t((n - 1) * l + lead_digits - 1)) << "digit count";
        ASSERT_TRUE(mp_sign(x.data()) == 0 || text[point - 1] != '0');

        // Read back: the same words; into fewer digits, the value truncated; into more, the same.
        const Num<Digit> back = from_text<Digit>(n, l, text.c_str());
        ASSERT_TRUE(std::equal(x.begin(), x.end() - 1, back.begin())) << "read back as " << oracle::dump(n, back.data());
        // Ranges from 1 to n + 3, so the same text is read into shorter, equal and longer numbers.
        const int m = 1 + int(rng() % (n + 3));
        const Num<Digit> other = from_text<Digit>(m, l, text.c_str());
        oracle::truncate_digits(want, exact, m, radix);
        oracle::to_mpq(parsed, m, radix, other.data());
        // Equal values alone would not do, since an unnormalized number can have the right value;
        // the form is checked too.
        ASSERT_TRUE(oracle::well_formed(m, radix, other.data()) && mpq_equal(parsed, want))
            << "read into " << m << " digits as " << oracle::dump(m, other.data());
      }
    }
  }
}

// Literals in every form the grammar accepts, generated with a known value.
TYPED_TEST(Text, RandomLiteralsMatchTheirValue) {
  using Digit = TypeParam;
  const int reps = 200 * oracle::repeat();
  const char *letters[] = {"e", "E", "d", "D"};
  for (int l = 1; l <= kMaxLog10<Digit>; l++) {
    const int radix = pow10(l);
    for (int n : {1, 2, 4, 9}) {
      const uint64_t seed = uint64_t(l) * 7919 + uint64_t(n);
      SCOPED_TRACE("log10_radix " + std::to_string(l) + " n " + std::to_string(n) + " seed " +
                   std::to_string(seed));
      std::mt19937_64 rng(seed);
      oracle::Rational want, got, p;
      for (int rep = 0; rep < reps; rep++) {
        auto digits = [&](int count) {
          std::string s;
          // Zeros come up about four times in ten, which makes leading and trailing zeros and long
          // inner runs of them common. A count of 0 gives an empty string.
          for (int i = 0; i < count; i++) s += char('0' + (rng() % 3 == 0 ? 0 : rng() % 10));
          return s;
        };
        auto spaced = [&](const std::string &s) {  // spaces between digits are skipped
          std::string t;
          for (char c : s) {
            t += c;
            if (rng() % 8 == 0) t += ' ';
          }
          return t;
        };
        const std::string lead_zeros(rng() % 3, '0');
        // Both parts may be empty. The literal then has no digits apart from possible leading
        // zeros, and its value is zero whatever exponent follows.
        const std::string ip = digits(int(rng() % 13)), fp = digits(int(rng() % 13));
        const int sign = rng() % 3 == 0 ? -1 : 1;
        // A fraction needs its point; without one the point is optional, so both "12" and "12."
        // occur.
        const bool point = !fp.empty() || rng() % 2;
        const bool has_exp = rng() % 2;
        const long e = has_exp ? long(rng() % 81) - 40 : 0;

        std::string text(rng() % 3, ' ');
        if (sign < 0) text += '-';
        else if (rng() % 2) text += '+';
        text += spaced(lead_zeros + ip);
        if (point) text += "." + spaced(fp);
        if (has_exp) text += std::string(letters[rng() % 4]) + (e >= 0 && rng() % 2 ? "+" : "") + std::to_string(e);
        SCOPED_TRACE("\"" + text + "\"");

        const std::string all = ip + fp;
        // mpz_set_str refuses an empty string, so "0" stands for no digits. The explicit base 10
        // keeps leading zeros from being read as an octal prefix.
        mpz_set_str(mpq_numref(want.q), all.empty() ? "0" : all.c_str(), 10);
        mpz_set_ui(mpq_denref(want.q), 1);
        // The digits were joined without the point, so its place goes into the power: "12.5e3"
        // becomes 125 * 10^(3 - 1) = 12500.
        oracle::radix_pow(p, 10, e - long(fp.size()));
        mpq_mul(want, want, p);
        if (sign < 0) mpq_neg(want, want);
        // The reader drops what lies beyond n digits without rounding, so the exact value is cut
        // in the same way before the comparison.
        oracle::truncate_digits(want, want, n, radix);

        const Num<Digit> x = from_text<Digit>(n, l, text.c_str());
        oracle::to_mpq(got, n, radix, x.data());
        ASSERT_TRUE(oracle::well_formed(n, radix, x.data())) << oracle::dump(n, x.data());
        ASSERT_TRUE(mpq_equal(got, want)) << "got " << oracle::dump(n, x.data());
      }
    }
  }
}

}  // namespace
