// The short-digit format: its byte image, 16-bit digit limits, and every elementary operation
// and text conversion giving the same sign, exponent and digits as the 32-bit build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mp/elementary.h"
#include "mp/text.h"
#include "tests/support/mp_oracle.h"

namespace {

using Num32 = std::vector<int32_t>;
using Num16 = std::vector<int16_t>;

// The same number in the 16-bit format (with a guard word).
Num16 to16(int n, const Num32 &x) {
  // make() supplies the header and the guard, and the loop fills in the digits. The narrowing
  // needs digits that fit in 16 bits: with a radix of at most 10000 the largest is 9999.
  Num16 y = oracle::make<int16_t>(n, mp_sign(x.data()), mp_exponent(x.data()), {});
  for (int i = 0; i < n; i++) mp_digits(y.data())[i] = int16_t(mp_digits(x.data())[i]);
  return y;
}

std::string dump(int n, const Num16 &x) {
  std::ostringstream s;
  s << "sign " << mp_sign(x.data()) << " exp " << mp_exponent(x.data()) << " [";
  for (int i = 0; i < n; i++) s << (i ? " " : "") << mp_digits(x.data())[i];
  s << "]";
  return s.str();
}

// The 16-bit result is byte for byte the 32-bit result in the 16-bit format, guard intact.
::testing::AssertionResult same_as_32(int n, const Num16 &got, const Num32 &ref) {
  const Num16 want = to16(n, ref);
  // The guard lies behind the mp_bytes that memcmp looks at, so a write one digit past the end
  // would go unseen without this test.
  if (!oracle::guard_intact(got)) return ::testing::AssertionFailure() << "guard word overwritten";
  if (std::memcmp(got.data(), want.data(), mp_bytes<int16_t>(n)) == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "16-bit " << dump(n, got) << ", 32-bit " << dump(n, want);
}

TEST(Mp16, ByteImageOfFiveEighths) {
  const int n = 8;
  Num16 x = oracle::make<int16_t>(n, 0, 0, {});
  mp_from_text(n, 4, "0.625", x.data());
  // Sign 1 and exponent -1 take four bytes each, low byte first. With four decimals per digit
  // 0.625 is 6250 / 10000, and 6250 is 0x186A, stored as 6A 18.
  std::vector<unsigned char> want = {0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x6A, 0x18};
  // The ten bytes listed cover the header and the first digit; the other seven digits are 0 and
  // fill up the 24 bytes of n = 8.
  want.resize(mp_bytes<int16_t>(n), 0x00);
  ASSERT_EQ(mp_bytes<int16_t>(n), 8u + 2u * n);
  EXPECT_EQ(std::vector<unsigned char>(reinterpret_cast<const unsigned char *>(x.data()),
                                       reinterpret_cast<const unsigned char *>(x.data()) + want.size()),
            want);
  EXPECT_TRUE(oracle::guard_intact(x));
}

TEST(Mp16, StartConstantsAndPiDigits) {
  const int n = 6;
  struct {
    const char *text;
    int sign, exp, d0;
  } const lits[] = {{"1", 1, 0, 1}, {"0.625", 1, -1, 6250}, {"0.375", 1, -1, 3750}};
  for (const auto &c : lits) {
    Num16 x = oracle::make<int16_t>(n, 0, 0, {});
    mp_from_text(n, 4, c.text, x.data());
    EXPECT_EQ(mp_sign(x.data()), c.sign) << c.text;
    EXPECT_EQ(mp_exponent(x.data()), c.exp) << c.text;
    EXPECT_EQ(mp_digits(x.data())[0], c.d0) << c.text;
    for (int i = 1; i < n; i++) EXPECT_EQ(mp_digits(x.data())[i], 0) << c.text;
  }
  char buf[mp_text_capacity(3, 4)];
  Num16 pi = oracle::make<int16_t>(4, 1, 0, {3, 1415, 9265, 3589});
  mp_to_text(3, 4, pi.data(), buf);
  EXPECT_STREQ(buf, "3.14159265e0");
  // The decimal exponent depends on the width of the first digit: 12 * 10000^2 is 1.2 * 10^9, so
  // the exponent printed is 2 * 4 + 1 = 9.
  Num16 neg = oracle::make<int16_t>(4, -1, 2, {12, 1415, 9265, 3589});
  mp_to_text(3, 4, neg.data(), buf);
  EXPECT_STREQ(buf, "-1.214159265e9");
}

TEST(Mp16, LargestDigitsWithoutSixteenBitOverflow) {
  // 9999 + 9999 + a carry is 19999: formed in 32 bits, stored as 9999 and a carry.
  const int n = 3;
  const Num32 a = oracle::make<int32_t>(n, 1, 0, {9999, 9999, 9999});
  const Num32 b = oracle::make<int32_t>(n, 1, -1, {9999, 9999, 9999});
  for (const Num32 *second : {&a, &b}) {  // the fast path, then a shift of one
    Num32 r32 = a;
    mp_plus(n, 10000, a.data(), second->data(), r32.data());
    Num16 r16 = to16(n, a);
    mp_plus(n, 10000, to16(n, a).data(), to16(n, *second).data(), r16.data());
    EXPECT_TRUE(same_as_32(n, r16, r32));
  }
  // The output is also the first operand here, so the sum must come out right in place. Twice 9999
  // 9999 9999 is 1 9999 9999 9998; the fourth digit is dropped without rounding and the exponent
  // rises to 1.
  Num16 r16 = to16(n, a);
  mp_plus(n, 10000, r16.data(), to16(n, a).data(), r16.data());
  EXPECT_EQ(dump(n, r16), "sign 1 exp 1 [1 9999 9999]");
  // b is moved down one place, so the columns are 9999, 9999 + 9999 and 9999 + 9999. The carry
  // runs out of the top digit and leaves 1 0 9999 9998, cut to three digits.
  mp_plus(n, 10000, to16(n, a).data(), to16(n, b).data(), r16.data());
  EXPECT_EQ(dump(n, r16), "sign 1 exp 1 [1 0 9999]");
  mp_times_int(n, 10000, to16(n, a).data(), 3, r16.data());  // 3 * 9999 + 2 = 29999
  EXPECT_EQ(dump(n, r16), "sign 1 exp 1 [2 9999 9999]");

  std::vector<int16_t> out(n + 1, int16_t(oracle::kGuard));
  // An input equal to the radix does not fit a first digit below 10000, so every digit is expected
  // to saturate at 9999.
  mp_unexp_d2mp(n, 10000, 10000.0, out.data());
  EXPECT_EQ(out, (std::vector<int16_t>{9999, 9999, 9999, int16_t(oracle::kGuard)}));
}

// A 32-bit operand with carry patterns (runs of radix-1 and of zeros, powers, zero).
Num32 operand(int n, int radix, std::mt19937_64 &rng) {
  Num32 x = oracle::random_number<int32_t>(n, radix, rng);
  int32_t *d = mp_digits(x.data());
  switch (rng() % 5) {
    case 0:
      // The run may start at digit 0, which keeps d0 non-zero because radix - 1 is at least 9
      // here. A carry into the last digit ripples through the whole run.
      for (int i = int(rng() % n); i < n; i++) d[i] = radix - 1;
      break;
    case 1:
      // Starting at 1 or later spares d0. A start of 1 leaves d0 times a power of the radix; a
      // start of n changes nothing.
      for (int i = 1 + int(rng() % n); i < n; i++) d[i] = 0;
      break;
    case 2:
      if (rng() % 2) x = oracle::make<int32_t>(n, 0, 0, {});
      break;
    default:
      break;
  }
  return x;
}

TEST(Mp16, EveryOperationMatchesThe32BitBuild) {
  const int reps = 200 * oracle::repeat();
  for (int l = 1; l <= 4; l++) {
    int radix = 1;
    for (int k = 0; k < l; k++) radix *= 10;
    for (int n : {1, 2, 3, 5, 8, 13}) {
      const uint64_t seed = uint64_t(radix) * 17 + uint64_t(n);
      SCOPED_TRACE("radix " + std::to_string(radix) + " n " + std::to_string(n) + " seed " +
                   std::to_string(seed));
      std::mt19937_64 rng(seed);
      for (int rep = 0; rep < reps; rep++) {
        const Num32 a = operand(n, radix, rng);
        Num32 b = operand(n, radix, rng);
        // Shared leading digits and exponents at most one apart make minus cancel and compare look
        // deep into the digits. Both signs must be non-zero: copying digits into or out of a zero
        // would leave a number that is not well formed.
        if (rng() % 3 == 0 && mp_sign(b.data()) != 0 && mp_sign(a.data()) != 0) {  // near a
          const int keep = 1 + int(rng() % n);
          for (int i = 0; i < keep; i++) mp_digits(b.data())[i] = mp_digits(a.data())[i];
          mp_set_exponent(b.data(), mp_exponent(a.data()) + int(rng() % 3) - 1);
        }
        const Num16 a16 = to16(n, a), b16 = to16(n, b);
        // m lies between -20 and 2000000 and can be 0, so over_int also meets a zero divisor,
        // where the return values must agree too.
        const int m = int(rng() % 3 == 0 ? rng() % 2000001 : rng() % 41) - int(rng() % 2 ? 20 : 0);
        // keep and shift reach from 0 to n + 1, which includes keeping no digit and moving an
        // operand wholly out of the n digits.
        const int keep = int(rng() % (n + 2));
        int shift = int(rng() % (n + 2));

        // Runs one operation in both builds, each into its own garbage-filled output.
        auto both = [&](const char *what, auto &&op) {
          // Both outputs start from the same garbage, so a field that one build writes and the
          // other leaves alone can show up as a difference.
          Num32 r32 = oracle::make<int32_t>(n, -1, 999, {5, 5, 5, 5, 5});
          Num16 r16 = to16(n, r32);
          const int ret32 = op(a, b, r32), ret16 = op(a16, b16, r16);
          EXPECT_EQ(ret32, ret16) << what;
          EXPECT_TRUE(same_as_32(n, r16, r32)) << what;
        };
        both("plus", [&](const auto &x, const auto &y, auto &o) { mp_plus(n, radix, x.data(), y.data(), o.data()); return 0; });
        both("minus", [&](const auto &x, const auto &y, auto &o) { mp_minus(n, radix, x.data(), y.data(), o.data()); return 0; });
        both("times_int", [&](const auto &x, const auto &, auto &o) { mp_times_int(n, radix, x.data(), m, o.data()); return 0; });
        both("over_int", [&](const auto &x, const auto &, auto &o) { return mp_over_int(n, radix, x.data(), m, o.data()); });
        both("halve", [&](const auto &x, const auto &, auto &o) { mp_halve(n, radix, x.data(), o.data()); return 0; });
        both("round_to", [&](const auto &x, const auto &, auto &o) { o = x; mp_round_to(n, radix, keep, o.data()); return 0; });
        // Comparing produces no number, so the output is given one that same_as_32 can check,
        // which tests mp_set_one as well.
        both("compare", [&](const auto &x, const auto &y, auto &o) { mp_set_one(n, radix, o.data()); return mp_compare(n, radix, x.data(), y.data()); });
        both("mag_compare", [&](const auto &x, const auto &y, auto &o) { mp_set_zero(n, radix, o.data()); return mp_mag_compare(n, mp_expview(x.data()), mp_expview(y.data())); });
        both("mag_plus", [&](const auto &x, const auto &y, auto &o) {
          o = x;
          return mp_mag_plus(n, radix, shift, mp_digits(x.data()), mp_digits(y.data()), mp_digits(o.data()));
        });
        // With no shift, lexicographic order of the digits is the order of magnitude. A normalised
        // a has a d0 of at least 1, while b moved down one place is below 1, so a shift of 1 is
        // enough.
        if (shift == 0 && std::lexicographical_compare(mp_digits(a.data()), mp_digits(a.data()) + n,
                                                       mp_digits(b.data()), mp_digits(b.data()) + n))
          shift = 1;  // the subtraction needs a >= b * radix^-shift
        both("mag_minus", [&](const auto &x, const auto &y, auto &o) {
          o = x;
          return mp_mag_minus(n, radix, shift, mp_digits(x.data()), mp_digits(y.data()), mp_digits(o.data()));
        });
        if (mp_sign(a.data()) != 0) {
          both("mag_times_int", [&](const auto &x, const auto &, auto &o) {
            o = x;
            mp_mag_times_int(n, double(radix), mp_expview(x.data()), double(m < 0 ? -m : m), mp_expview(o.data()));
            return 0;
          });
          both("mag_over_int", [&](const auto &x, const auto &, auto &o) {
            o = x;
            mp_mag_over_int(n, double(radix), mp_expview(x.data()), double(m == 0 ? 7 : m < 0 ? -m : m), mp_expview(o.data()));
            return 0;
          });
        }
        EXPECT_EQ(mp_unexp_mp2d(n, radix, mp_digits(a.data())), mp_unexp_mp2d(n, radix, mp_digits(a16.data())));
        // About one draw in eleven is at or above the radix and reaches the saturating case.
        const double din = std::uniform_real_distribution<double>(0, 1.1 * radix)(rng);
        both("unexp_d2mp", [&](const auto &, const auto &, auto &o) { mp_unexp_d2mp(n, radix, din, mp_digits(o.data())); return 0; });

        std::vector<char> t32(mp_text_capacity(n, l)), t16(mp_text_capacity(n, l));
        EXPECT_EQ(mp_to_text(n, l, a.data(), t32.data()), mp_to_text(n, l, a16.data(), t16.data()));
        EXPECT_STREQ(t32.data(), t16.data());
        both("from_text", [&](const auto &, const auto &, auto &o) { mp_from_text(n, l, t32.data(), o.data()); return 0; });
        // EXPECT failures do not end the test, so without this return one mismatch could be
        // reported for many later repetitions.
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

}  // namespace
