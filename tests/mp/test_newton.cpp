// tests/mp/test_newton.cpp: the Newton start values, steps and drivers, against MPFR.
#include <gtest/gtest.h>

#include <algorithm>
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

Num filled(int n, int digit, int sign = 1, int exponent = 5) {
  Num x = oracle::make<int32_t>(n, sign, exponent, {});
  for (int i = 0; i < n; i++) mp_digits(x.data())[i] = digit;
  return x;
}

// The arrays of one driver call, as the program passes them: the three transform arrays and
// tmp2 as the back-end's, tmp1 (and tmp2 for the reciprocal root) as scratch. Scratch numbers
// start full of radix - 1 digits, the result full of another pattern, as stale arrays of the
// program would be.
struct Work {
  int n, radix, nfft;
  oracle::FftWork fw;
  std::vector<double> t1, t2, t3;
  Num tmp1, tmp2, out;
  Work(int nfft_, int radix_, int n_ = 0)
      : n(n_ ? n_ : nfft_ + 2),
        radix(radix_),
        nfft(nfft_),
        fw(nfft_),
        t1(nfft_ + 2),
        t2(nfft_ + 2),
        t3(nfft_ + 2),
        tmp1(filled(n, radix_ - 1)),
        tmp2(filled(n, radix_ - 1)),
        out(filled(n, radix_ / 2)) {
    t1.push_back(1.0);  // guards after the transform arrays
    t2.push_back(2.0);
    t3.push_back(3.0);
  }
  MemoryTransforms transforms() {
    return MemoryTransforms(t1.data(), t2.data(), t3.data(), fw.iwork.data(), fw.w.data(),
                            tmp2.data());
  }
  void check_guards() {
    EXPECT_TRUE(oracle::guard_intact(tmp1) && oracle::guard_intact(tmp2) &&
                oracle::guard_intact(out))
        << "wrote past a number";
    EXPECT_EQ(t1.back(), 1.0) << "wrote past tmp1fft";
    EXPECT_EQ(t2.back(), 2.0) << "wrote past tmp2fft";
    EXPECT_EQ(t3.back(), 3.0) << "wrote past tmp3fft";
  }
  int inv(const Num &in) {
    MemoryTransforms t = transforms();
    return mp_inv(t, n, radix, in.data(), out.data(), tmp1.data(), nfft);
  }
  int sqrt(const Num &in) {
    MemoryTransforms t = transforms();
    return mp_sqrt(t, n, radix, in.data(), out.data(), tmp1.data(), nfft);
  }
  int invisqrt(int in) {
    MemoryTransforms t = transforms();
    return mp_invisqrt(t, n, radix, in, out.data(), tmp1.data(), tmp2.data(), nfft);
  }
};

std::vector<std::pair<int, int>> configurations() {
  std::vector<std::pair<int, int>> v;
  for (int nfft : {2, 4, 8, 16, 32, 64, 256, 1024, 8192}) {
    const int top = driver_radix(nfft);
    for (int radix : {10, 100, 10000})
      if (radix < top) v.push_back({nfft, radix});
    v.push_back({nfft, top});
  }
  return v;
}

enum class Op { kInv, kSqrt, kInvisqrt };

const char *op_name(Op op) {
  return op == Op::kInv ? "mp_inv" : op == Op::kSqrt ? "mp_sqrt" : "mp_invisqrt";
}

// The error a driver may have, in units of its last digit. Each step rounds its approximation to
// one slice of nfft/2 + 1 digits, so the result is good to about n - 1 digits: the last digit is
// a guard digit, within two radix units. The square root carries its reciprocal at half
// precision. With radix 10^6 or more and slices of a few digits (nfft <= 32), a step's measure
// counts whole digits of a large radix and overstates what a double start gave; the schedule
// then ends one step early for the roots (one digit more).
double allowed_units(Op op, int nfft, int radix) {
  if (op != Op::kInv && radix >= 1000000 && nfft <= 32) return 2.0 * radix * double(radix);
  return 2.0 * radix;
}

// ref = 1/x, sqrt x or 1/sqrt x at the precision ref was made with.
void reference(Op op, const mpq_t x, mpfr_t ref) {
  mpfr_set_q(ref, x, MPFR_RNDN);
  if (op == Op::kInv) mpfr_ui_div(ref, 1, ref, MPFR_RNDN);
  if (op == Op::kSqrt) mpfr_sqrt(ref, ref, MPFR_RNDN);
  if (op == Op::kInvisqrt) mpfr_rec_sqrt(ref, ref, MPFR_RNDN);
}

TEST(NewtonStart, FirstWorkingLength) {
  const int cases[][3] = {
      {10, 1 << 20, 16},     {100, 1 << 20, 8}, {10000, 1 << 20, 4}, {100000000, 1024, 2},
      {1000000000, 1024, 2}, {10, 8, 8},        {10, 4, 4},          {10, 2, 2},
      {100, 4, 4},           {10000, 2, 2},     {1000, 1 << 10, 8}};
  for (const auto &c : cases)
    EXPECT_EQ(mp_newton_start(c[0], c[1]), c[2]) << "radix " << c[0] << " nfft " << c[1];
}

struct InitCase {
  int radix, n;
  int sign, exponent;
  std::initializer_list<long> in;  // the input number (mp_invisqrt_init: in = d0)
  std::vector<int> digits;         // leading digits of the start value
  int out_exponent, out_sign;
};

void expect_start(const InitCase &c, const Num &out) {
  std::vector<int> got(mp_digits(out.data()), mp_digits(out.data()) + c.digits.size());
  EXPECT_EQ(got, c.digits);
  EXPECT_EQ(mp_exponent(out.data()), c.out_exponent);
  EXPECT_EQ(mp_sign(out.data()), c.out_sign);
  EXPECT_TRUE(oracle::guard_intact(out));
}

TEST(NewtonInit, ReciprocalStart) {
  const InitCase cases[] = {
      {10, 8, 1, 0, {4}, {2, 5, 0, 0}, -1, 1},
      {10, 8, -1, 0, {3, 2}, {3, 1, 2, 5}, -1, -1},  // the sign is kept
      {10000, 6, 1, 0, {8}, {1250, 0}, -1, 1},
      {10, 8, 1, -3, {2}, {5, 0, 0}, 2, 1},  // 1/0.002 = 500
  };
  for (const InitCase &c : cases) {
    Num in = oracle::make<int32_t>(c.n, c.sign, c.exponent, c.in), out = filled(c.n, 3);
    mp_inv_init(c.n, c.radix, in.data(), out.data());
    expect_start(c, out);
  }
}

TEST(NewtonInit, SquareRootStart) {
  // Each row gives sqrt(in) and then 1/sqrt(in). An odd exponent, also a negative one, moves
  // one radix digit into the mantissa before the double square root.
  const InitCase cases[] = {
      {10, 8, 1, 3, {1, 2, 3, 4}, {3, 5, 1, 2, 8}, 1, 1},   // sqrt 1234 = 35.128...
      {10, 8, 1, 3, {1, 2, 3, 4}, {2, 8, 4, 6, 7}, -2, 1},  // 0.028467...
      {10, 8, 1, -1, {5}, {7, 0, 7, 1}, -1, 1},             // sqrt 0.5
      {10, 8, 1, -1, {5}, {1, 4, 1, 4, 2}, 0, 1},
      {100, 6, 1, 0, {2}, {1, 41, 42, 13}, 0, 1},  // sqrt 2, radix 100
      {100, 6, 1, 0, {2}, {70, 71, 6, 78}, -1, 1},
      {10, 4, 1, 0, {1}, {1, 0, 0, 0}, 0, 1},
      {10, 4, 1, 0, {1}, {1, 0, 0, 0}, 0, 1},
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    const InitCase &c = cases[i];
    SCOPED_TRACE(testing::Message() << "row " << i);
    Num in = oracle::make<int32_t>(c.n, c.sign, c.exponent, c.in);
    Num out = filled(c.n, 3), rev = filled(c.n, 3);
    mp_sqrt_init(c.n, c.radix, in.data(), out.data(), rev.data());
    expect_start(c, i % 2 == 0 ? out : rev);
  }
}

TEST(NewtonInit, ReciprocalSquareRootStart) {
  const InitCase cases[] = {
      {10000, 6, 0, 0, {8}, {3535, 5339, 593}, -1, 1},
      {10, 4, 0, 0, {1}, {1, 0, 0, 0}, 0, 1},
      {10, 6, 0, 0, {200}, {7, 0, 7, 1, 0}, -2, 1},
  };
  for (const InitCase &c : cases) {
    Num out = filled(c.n, 3);
    mp_invisqrt_init(c.n, c.radix, int(*c.in.begin()), out.data());
    expect_start(c, out);
  }
}

// Every driver against MPFR, at every radix up to the program's, with scratch arrays full of
// stale digits.
TEST(NewtonDrivers, MatchMpfr) {
  std::mt19937_64 rng(31);
  double worst[3] = {0, 0, 0};
  for (auto [nfft, radix] : configurations()) {
    for (Op op : {Op::kInv, Op::kSqrt, Op::kInvisqrt}) {
      for (int rep = 0; rep < 3 * oracle::repeat(); rep++) {
        Work wk(nfft, radix);
        SCOPED_TRACE(testing::Message()
                     << op_name(op) << " nfft " << nfft << " radix " << radix << " rep " << rep);
        const mpfr_prec_t prec = oracle::bits_for(wk.n, radix);
        mpfr_t ref;
        mpfr_init2(ref, prec);
        oracle::Mpq x;
        int rc;
        if (op == Op::kInvisqrt) {
          // Small integers: in x^2 is then formed to n digits without losing more than one.
          const int ints[] = {8, 2, 3, 99, 7, 1, 10};
          const int in = ints[(rep + nfft) % 7];
          SCOPED_TRACE(testing::Message() << "in " << in);
          mpq_set_ui(x, in, 1);
          rc = wk.invisqrt(in);
        } else {
          Num in = oracle::random_number<int32_t>(wk.n, radix, rng);
          if (op == Op::kSqrt) mp_set_sign(in.data(), 1);
          if (rep == 1)  // all digits radix - 1
            for (int i = 0; i < wk.n; i++) mp_digits(in.data())[i] = radix - 1;
          if (rep == 2) {  // a power of the radix, odd exponent: an exact residual early on
            in = oracle::make<int32_t>(wk.n, op == Op::kInv ? -1 : 1, -3, {1});
          }
          oracle::value_mpq(x, wk.n, radix, in.data());
          rc = op == Op::kInv ? wk.inv(in) : wk.sqrt(in);
        }
        EXPECT_EQ(rc, 0);
        wk.check_guards();
        reference(op, x, ref);
        const double err = oracle::error_units(wk.n, radix, wk.out.data(), ref);
        worst[int(op)] = std::max(worst[int(op)], err / radix);
        EXPECT_LE(err, allowed_units(op, nfft, radix));
        const int32_t *d = mp_digits(wk.out.data());
        EXPECT_NE(d[0], 0);
        for (int i = 0; i < wk.n; i++) ASSERT_TRUE(d[i] >= 0 && d[i] < radix) << i;
        mpfr_clear(ref);
      }
    }
  }
  std::printf("  worst error in radix units of the last digit: inv %g, sqrt %g, invisqrt %g\n",
              worst[0], worst[1], worst[2]);
}

// The program's first operation: 1/sqrt 8 with radix 10^4 starts at nfft_w = 4 with 6 digits.
TEST(NewtonDrivers, InvisqrtOfEightRadix10000) {
  for (int nfft : {4, 16, 1024, 1 << 13}) {
    SCOPED_TRACE(testing::Message() << "nfft " << nfft);
    EXPECT_EQ(mp_newton_start(10000, nfft), 4);
    Work wk(nfft, 10000);
    ASSERT_EQ(wk.invisqrt(8), 0);
    const std::vector<int> head = {3535, 5339, 593, 2737, 6220};  // 0.35355339059327376220...
    std::vector<int> got(mp_digits(wk.out.data()),
                         mp_digits(wk.out.data()) + std::min<int>(5, wk.n));
    EXPECT_EQ(got, std::vector<int>(head.begin(), head.begin() + got.size()));
    EXPECT_EQ(mp_exponent(wk.out.data()), -1);
    mpfr_t ref;
    mpfr_init2(ref, oracle::bits_for(wk.n, 10000));
    mpfr_set_ui(ref, 8, MPFR_RNDN);
    mpfr_rec_sqrt(ref, ref, MPFR_RNDN);
    EXPECT_LE(oracle::error_units(wk.n, 10000, wk.out.data(), ref),
              allowed_units(Op::kInvisqrt, nfft, 10000));
    mpfr_clear(ref);
  }
}

// Short numbers: the first working length is nfft itself, and the schedule still converges.
TEST(NewtonDrivers, StartAtTheFullLength) {
  std::mt19937_64 rng(32);
  for (auto [radix, nfft] : {std::pair{10, 16}, {10, 8}, {100, 8}, {10000, 4}, {1000000, 2}}) {
    ASSERT_EQ(mp_newton_start(radix, nfft), nfft);
    for (int n : {nfft + 2, nfft}) {
      SCOPED_TRACE(testing::Message() << "radix " << radix << " nfft " << nfft << " n " << n);
      Work wk(nfft, radix, n);
      Num in = oracle::random_number<int32_t>(n, radix, rng);
      mp_set_sign(in.data(), 1);
      oracle::Mpq x;
      oracle::value_mpq(x, n, radix, in.data());
      mpfr_t ref;
      mpfr_init2(ref, oracle::bits_for(n, radix));
      ASSERT_EQ(wk.sqrt(in), 0);
      reference(Op::kSqrt, x, ref);
      EXPECT_LE(oracle::error_units(n, radix, wk.out.data(), ref),
                allowed_units(Op::kSqrt, nfft, radix))
          << "sqrt";
      ASSERT_EQ(wk.inv(in), 0);
      reference(Op::kInv, x, ref);
      EXPECT_LE(oracle::error_units(n, radix, wk.out.data(), ref),
                allowed_units(Op::kInv, nfft, radix))
          << "inv";
      mpfr_clear(ref);
    }
  }
}

TEST(NewtonDrivers, InvalidInputsReturnMinusOneAndLeaveOutUntouched) {
  Work wk(16, 100);
  const Num before = wk.out;
  Num zero = oracle::make<int32_t>(wk.n, 0, 0, {});
  Num negative = oracle::make<int32_t>(wk.n, -1, 0, {4});
  EXPECT_EQ(wk.inv(zero), -1);
  EXPECT_EQ(wk.sqrt(negative), -1);
  EXPECT_EQ(wk.invisqrt(0), -1);
  EXPECT_EQ(wk.invisqrt(-3), -1);
  EXPECT_EQ(wk.out, before);
}

TEST(NewtonDrivers, SquareRootOfZeroIsAllZero) {
  Work wk(16, 100);
  Num zero = oracle::make<int32_t>(wk.n, 0, 0, {});
  EXPECT_EQ(wk.sqrt(zero), 0);
  EXPECT_EQ(Num(wk.out.begin(), wk.out.end() - 1), Num(wk.n + 2, 0));
  EXPECT_TRUE(oracle::guard_intact(wk.out));
}

TEST(NewtonDrivers, ReciprocalOfANegativeNumberIsNegative) {
  Work wk(64, 10000);
  Num in = oracle::make<int32_t>(wk.n, -1, 2, {3, 1415, 9265});
  ASSERT_EQ(wk.inv(in), 0);
  EXPECT_EQ(mp_sign(wk.out.data()), -1);
  oracle::Mpq x;
  oracle::value_mpq(x, wk.n, 10000, in.data());
  mpfr_t ref;
  mpfr_init2(ref, oracle::bits_for(wk.n, 10000));
  reference(Op::kInv, x, ref);
  EXPECT_LE(oracle::error_units(wk.n, 10000, wk.out.data(), ref),
            allowed_units(Op::kInv, 64, 10000));
  mpfr_clear(ref);
}

// The schedule's lengths for steps that report how many of their n_w - 2 digits their start had
// right: the length doubles once a step started from a third or more, the strict test applies
// once at the first length of an eighth of the full one (repeat unless more than half), and no
// length takes more than kMaxStepsAtOneLength steps.
TEST(NewtonSchedule, RepeatsAndDoublings) {
  enum Report { kAll, kHalf, kThird, kNone };
  auto digits = [](Report r, int m) {  // m = n_w - 2
    return r == kAll ? m : r == kHalf ? m / 2 : r == kThird ? (m + 2) / 3 : 0;
  };
  const struct {
    const char *what;
    Report usual, first_at_128;  // the first step at 128 is the strict test's
    std::vector<int> lengths;
  } cases[] = {
      {"good steps", kAll, kAll, {16, 32, 64, 128, 256, 512, 1024}},
      {"half fails the strict test once", kAll, kHalf, {16, 32, 64, 128, 128, 256, 512, 1024}},
      {"a third passes the usual test", kThird, kAll, {16, 32, 64, 128, 256, 512, 1024}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> lengths;
    mp_newton_schedule(1026, 1024, 16, [&](int n_w, int len) {
      lengths.push_back(len);
      const bool strict = len == 128 && std::count(lengths.begin(), lengths.end(), 128) == 1;
      return digits(strict ? c.first_at_128 : c.usual, n_w - 2);
    });
    EXPECT_EQ(lengths, c.lengths);
  }
  std::vector<int> lengths;
  mp_newton_schedule(1026, 1024, 512, [&](int, int len) {
    lengths.push_back(len);
    return 0;  // a step that never gains
  });
  EXPECT_EQ(std::count(lengths.begin(), lengths.end(), 512), kMaxStepsAtOneLength);
  EXPECT_EQ(std::count(lengths.begin(), lengths.end(), 1024), kMaxStepsAtOneLength);
  EXPECT_EQ(lengths.size(), size_t(2 * kMaxStepsAtOneLength));
}

// A step whose approximation is exact has a zero residual, returns nfft + 1 and keeps it.
TEST(NewtonSteps, ExactApproximationReturnsLengthPlusOne) {
  const int nfft = 16, n = nfft + 2, radix = 10;
  Work wk(nfft, radix);
  MemoryTransforms t = wk.transforms();
  {
    Num in = oracle::make<int32_t>(n, 1, 0, {2}), x = oracle::make<int32_t>(n, 1, -1, {5});
    EXPECT_EQ(mp_inv_newton(t, n, radix, in.data(), x.data(), wk.tmp1.data(), nfft), nfft + 1);
    EXPECT_EQ(x, oracle::make<int32_t>(n, 1, -1, {5})) << "1/2";
  }
  {
    Num x = oracle::make<int32_t>(n, 1, -1, {5});
    EXPECT_EQ(mp_invisqrt_newton(t, n, radix, 4, x.data(), wk.tmp1.data(), wk.tmp2.data(), nfft),
              nfft + 1);
    EXPECT_EQ(x, oracle::make<int32_t>(n, 1, -1, {5})) << "1/sqrt 4";
  }
  {
    Num in = oracle::make<int32_t>(n, 1, 0, {4}), x = oracle::make<int32_t>(n, 1, 0, {2});
    Num y = oracle::make<int32_t>(n, 1, -1, {5});
    int state = 0;
    EXPECT_EQ(mp_sqrt_newton(t, n, radix, in.data(), x.data(), y.data(), nfft, &state), nfft + 1);
    EXPECT_EQ(x, oracle::make<int32_t>(n, 1, 0, {2})) << "sqrt 4";
    EXPECT_EQ(state, nfft);
  }
}

// One step roughly doubles the correct digits and reports how many it started from; what the
// scratch numbers held before does not enter the result.
TEST(NewtonSteps, StepDoublesPrecisionAndReportsItsStart) {
  std::mt19937_64 rng(33);
  const int nfft = 256, n = nfft + 2, radix = 100;
  for (int correct : {20, 60, 127}) {
    SCOPED_TRACE(testing::Message() << "start with " << correct << " correct digits");
    Num in = oracle::random_number<int32_t>(n, radix, rng);
    mp_set_sign(in.data(), 1);
    oracle::Mpq q;
    oracle::value_mpq(q, n, radix, in.data());
    mpfr_t ref;
    mpfr_init2(ref, oracle::bits_for(n, radix));
    reference(Op::kInv, q, ref);
    Num start = oracle::from_mpfr<int32_t>(correct, radix, ref);
    Num x0 = oracle::make<int32_t>(n, mp_sign(start.data()), mp_exponent(start.data()), {});
    std::copy(mp_digits(start.data()), mp_digits(start.data()) + correct, mp_digits(x0.data()));

    Num results[2];
    int measures[2];
    for (int v = 0; v < 2; v++) {
      Work wk(nfft, radix);
      wk.tmp1 = filled(n, v ? radix - 1 : 0);
      wk.tmp2 = filled(n, v ? radix - 1 : 17);
      results[v] = x0;
      MemoryTransforms t = wk.transforms();
      measures[v] = mp_inv_newton(t, n, radix, in.data(), results[v].data(), wk.tmp1.data(), nfft);
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_GE(measures[0], correct - 1);
    EXPECT_LE(measures[0], correct + 2);
    const double err = oracle::error_units(n, radix, results[0].data(), ref);
    // 2 x correct digits, or all but the last two when that is more than n
    const double allowed = 2 * correct >= n ? 4.0 : std::pow(double(radix), n - 2 * correct + 1);
    EXPECT_LE(err, allowed);
    mpfr_clear(ref);
  }
}

// The square root reuses the spectrum of its reciprocal-root approximation after a doubling and
// recomputes it after a repeated length; both give the same step.
TEST(NewtonSteps, SquareRootReusesTheKeptSpectrumOnlyAtTheHalfLength) {
  std::mt19937_64 rng(34);
  const int radix = 1000, nfft_full = 128, n = nfft_full + 2;
  Num in = oracle::random_number<int32_t>(n, radix, rng);
  mp_set_sign(in.data(), 1);
  // Two steps at 64 and 128, once with the kept spectrum, once with state reset before the
  // second step (so that y is transformed afresh).
  Num x_out[2], y_out[2];
  for (int v = 0; v < 2; v++) {
    Work wk(nfft_full, radix);
    MemoryTransforms t = wk.transforms();
    Num x = filled(n, 0), y = filled(n, 0);
    mp_sqrt_init(4, radix, in.data(), x.data(), y.data());
    int state = 0;
    for (int f = 2; f <= 32; f *= 2)
      mp_sqrt_newton(t, std::min(f + 2, n), radix, in.data(), x.data(), y.data(), f, &state);
    for (int f = 64; f <= 128; f *= 2) {
      if (v == 0) {
        EXPECT_EQ(state, f / 2) << "kept at the half length";
      } else {
        state = 0;
      }
      mp_sqrt_newton(t, std::min(f + 2, n), radix, in.data(), x.data(), y.data(), f, &state);
    }
    x_out[v] = x;
    y_out[v] = y;
  }
  EXPECT_EQ(x_out[0], x_out[1]);
  oracle::Mpq q;
  oracle::value_mpq(q, n, radix, in.data());
  mpfr_t ref;
  mpfr_init2(ref, oracle::bits_for(n, radix));
  reference(Op::kSqrt, q, ref);
  EXPECT_LE(oracle::error_units(n, radix, x_out[0].data(), ref),
            allowed_units(Op::kSqrt, nfft_full, radix));
  mpfr_clear(ref);
}

}  // namespace
