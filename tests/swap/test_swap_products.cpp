// Out-of-core products against exact GMP products, the in-memory helpers of the swap driver,
// the round-off measure, and the swap-file life cycle of a product (also when it fails).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mp/number.h"
#include "mp/roundoff.h"
#include "swap/swap_file.h"
#include "swap/swap_transforms.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/mp_oracle.h"
#include "tests/swap/swap_support.h"

namespace {

using swap_support::driver_radix;
using swap_support::garbage;
using swap_support::swap_transforms;

using Num = std::vector<int16_t>;

// The swap-file registry lives as long as the process: each test forgets its files.
class SwapProducts : public ::testing::Test {
 protected:
  ~SwapProducts() override { mpswap::f_swap_remove_all(); }
  oracle::scoped_work_dir dir_;
};

// An exact value z * radix^e; integers keep the oracle fast at 16k digits.
struct Exact {
  mpz_t z;
  long e = 0;
  Exact() { mpz_init(z); }
  ~Exact() { mpz_clear(z); }
  Exact(const Exact &) = delete;
  Exact &operator=(const Exact &) = delete;
};

// The value of digits from .. n-1 of x (the whole number for from = 0, the lower slice for
// from = nfft/2 + 1, the upper slice for to = nfft/2 + 1).
void value(Exact &v, int n, int radix, const Num &x, int from = 0, int to = 1 << 30) {
  Num y = x;
  for (int i = 0; i < n; i++)
    if (i < from || i >= to) mp_digits(y.data())[i] = 0;
  v.e = oracle::to_mpz(v.z, n, radix, y.data());
}

void multiply(Exact &out, const Exact &a, const Exact &b) {
  mpz_mul(out.z, a.z, b.z);
  out.e = a.e + b.e;
}

// What a product forms: in1 x in2 less lower(in1) x lower(in2), which lies below its last digit.
void formed_product(Exact &f, int n, int radix, int nfft, const Num &a, const Num &b) {
  Exact x, y, lx, ly;
  value(x, n, radix, a);
  value(y, n, radix, b);
  value(lx, n, radix, a, nfft / 2 + 1);
  value(ly, n, radix, b, nfft / 2 + 1);
  multiply(f, x, y);
  multiply(lx, lx, ly);
  mpz_sub(f.z, f.z, lx.z);
}

// |x - v| in units of the last of x's n digits (for a zero x, the unit radix^-(n-1)).
double units(int n, int radix, const Num &x, const Exact &v) {
  Exact d, p;
  d.e = oracle::to_mpz(d.z, n, radix, x.data());
  mpz_ui_pow_ui(p.z, (unsigned long)radix, (unsigned long)std::labs(d.e - v.e));
  if (d.e >= v.e) {
    mpz_mul(d.z, d.z, p.z);
    mpz_sub(d.z, d.z, v.z);
  } else {
    mpz_submul(d.z, v.z, p.z);
    mpz_set_ui(p.z, 1);
  }
  mpz_abs(d.z, d.z);
  mpfr_t q;
  mpfr_init2(q, 64);
  mpfr_set_z(q, d.z, MPFR_RNDN);
  mpfr_div_z(q, q, p.z, MPFR_RNDN);
  double r = mpfr_get_d(q, MPFR_RNDN);
  mpfr_clear(q);
  return r;
}

bool is_zero(int n, const Num &x) {
  return mp_sign(x.data()) == 0 && mp_exponent(x.data()) == 0 &&
         std::all_of(mp_digits(x.data()), mp_digits(x.data()) + n, [](int16_t d) { return d == 0; });
}

// Runs the product with out separate, out = in1 and out = in2; all three must agree bit for bit
// and leave no swap file. Returns the result. The transform arrays of these tests start full of
// NaN: a loaded slice leaves the upper half of its array alone, and nothing may read it.
Num product(int n, int radix, int nfft, const Num &a, const Num &b, std::mt19937_64 &rng) {
  std::vector<double> fft(size_t(nfft) + 2, std::nan(""));
  Num out = garbage(n, rng), tmp = garbage(n, rng);
  mp_product(swap_transforms(fft.data()), n, radix, a.data(), b.data(), out.data(), tmp.data(), nfft);
  EXPECT_TRUE(oracle::guard_intact(out));
  EXPECT_TRUE(oracle::guard_intact(tmp));
  Num a1 = a, b1 = b;
  tmp = garbage(n, rng);
  mp_product(swap_transforms(fft.data()), n, radix, a1.data(), b.data(), a1.data(), tmp.data(), nfft);
  EXPECT_EQ(a1, out) << "out = in1";
  tmp = garbage(n, rng);
  mp_product(swap_transforms(fft.data()), n, radix, a.data(), b1.data(), b1.data(), tmp.data(), nfft);
  EXPECT_EQ(b1, out) << "out = in2";
  EXPECT_TRUE(oracle::dir_entries().empty());
  return out;
}

Num square(int n, int radix, int nfft, const Num &a, std::mt19937_64 &rng) {
  std::vector<double> fft(size_t(nfft) + 2, std::nan(""));
  Num out = garbage(n, rng), tmp = garbage(n, rng);
  mp_square(swap_transforms(fft.data()), n, radix, a.data(), out.data(), tmp.data(), nfft);
  EXPECT_TRUE(oracle::guard_intact(out));
  Num a1 = a;
  tmp = garbage(n, rng);
  mp_square(swap_transforms(fft.data()), n, radix, a1.data(), a1.data(), tmp.data(), nfft);
  EXPECT_EQ(a1, out) << "out = in";
  EXPECT_TRUE(oracle::dir_entries().empty());
  return out;
}

// Operands that find faults: random, all digits radix - 1 (largest convolution, carry out of
// the leading digit), and no lower slice at all (i = n).
enum Kind { kRandom, kAllMax, kNoLower };
Num operand(Kind kind, int n, int radix, int nfft, std::mt19937_64 &rng) {
  Num x = oracle::random_number<int16_t>(n, radix, rng);
  if (kind == kAllMax) std::fill(mp_digits(x.data()), mp_digits(x.data()) + n, int16_t(radix - 1));
  if (kind == kNoLower)
    for (int i = nfft / 2 + 1; i < n; i++) mp_digits(x.data())[i] = 0;
  return x;
}

const int kLengths[] = {2, 4, 8, 32, 256, 1024, 4096, 16384};

// Bound in units of the last digit: the three stored partial products are each rounded (half a
// unit each, none finer than the result's last digit since n <= nfft + 2), and each of the two
// truncating additions drops less than one unit.
constexpr double kBound = 3.5;
const int kRadices[] = {10, 100, 1000, 10000};

}  // namespace

// Every length, every radix the driver allows there, operands of every kind in both roles,
// at the driver's n = nfft + 2 and at a shorter n.
TEST_F(SwapProducts, ProductAndSquareMatchExactProducts) {
  double worst = 0;
  for (int nfft : kLengths) {
    const int rmax = driver_radix(nfft);
    for (int radix : kRadices) {
      if (radix > rmax) continue;
      for (int n : {nfft + 2, nfft / 2 + 3, 3}) {
        if (n > nfft + 2) continue;
        const int seed = nfft * 7 + radix + n;
        std::mt19937_64 rng(seed);
        const int reps = nfft >= 4096 ? 1 : 2 * oracle::repeat();
        for (int rep = 0; rep < reps; rep++)
          for (Kind ka : {kRandom, kAllMax, kNoLower})
            for (Kind kb : {kRandom, kAllMax, kNoLower}) {
              SCOPED_TRACE(::testing::Message() << "nfft=" << nfft << " radix=" << radix << " n=" << n
                                                << " kinds=" << ka << kb << " seed=" << seed);
              Num a = operand(ka, n, radix, nfft, rng), b = operand(kb, n, radix, nfft, rng);
              Exact want;
              formed_product(want, n, radix, nfft, a, b);
              double e = units(n, radix, product(n, radix, nfft, a, b, rng), want);
              EXPECT_LE(e, kBound);
              worst = std::max(worst, e);
              if (ka == kb) {
                formed_product(want, n, radix, nfft, a, a);
                e = units(n, radix, square(n, radix, nfft, a, rng), want);
                EXPECT_LE(e, kBound) << "square";
                worst = std::max(worst, e);
              }
            }
      }
    }
  }
  RecordProperty("worst_units", std::to_string(worst));
}

// (1 + radix^-(nfft/2+1))^2: both cross terms are formed (digit nfft/2+1 is 2); the product of
// the lower slices, at digit nfft + 2, is beyond the n digits.
TEST_F(SwapProducts, BothCrossTermsOfOnePlusUlp) {
  std::mt19937_64 rng(3);
  for (int nfft : {2, 8, 1024}) {
    for (int radix : {10, 10000}) {
      SCOPED_TRACE(::testing::Message() << "nfft=" << nfft << " radix=" << radix);
      const int n = nfft + 2;
      Num x = oracle::make<int16_t>(n, 1, 0, {1});
      mp_digits(x.data())[nfft / 2 + 1] = 1;
      Num want = oracle::make<int16_t>(n, 1, 0, {1});
      mp_digits(want.data())[nfft / 2 + 1] = 2;
      EXPECT_EQ(product(n, radix, nfft, x, x, rng), want);
      EXPECT_EQ(square(n, radix, nfft, x, rng), want);
    }
  }
}

// A zero operand makes every partial product zero; the outputs and scratch start as garbage,
// which a zero partial product must not carry into the sum.
TEST_F(SwapProducts, ZeroOperandsGiveZero) {
  std::mt19937_64 rng(4);
  for (int nfft : {2, 64, 1024}) {
    SCOPED_TRACE(::testing::Message() << "nfft=" << nfft);
    const int n = nfft + 2;
    Num z = oracle::make<int16_t>(n, 0, 0, {}), x = oracle::random_number<int16_t>(n, 1000, rng);
    EXPECT_TRUE(is_zero(n, product(n, 1000, nfft, z, x, rng)));
    EXPECT_TRUE(is_zero(n, product(n, 1000, nfft, x, z, rng)));
    EXPECT_TRUE(is_zero(n, product(n, 1000, nfft, z, z, rng)));
    EXPECT_TRUE(is_zero(n, square(n, 1000, nfft, z, rng)));
  }
}

// Regression: with in2 having no lower slice, the cross product P1 comes back from its file as
// a zero over h digits while tmp's later digits still hold P2's; they must not be added again.
TEST_F(SwapProducts, ZeroCrossProductAddsNothing) {
  std::mt19937_64 rng(5);
  const int nfft = 16, n = 18, radix = 10;
  Num a = oracle::random_number<int16_t>(n, radix, rng);
  Num b = oracle::make<int16_t>(n, -1, 2, {3, 1, 4, 1, 5, 9, 2, 6, 5});  // digits 9.. zero
  Exact want;
  formed_product(want, n, radix, nfft, a, b);
  EXPECT_LE(units(n, radix, product(n, radix, nfft, a, b, rng), want), kBound);
  formed_product(want, n, radix, nfft, b, a);
  EXPECT_LE(units(n, radix, product(n, radix, nfft, b, a, rng), want), kBound);
}

// The driver's half square: (upper slice of in)^2 to n digits, in place or not.
TEST_F(SwapProducts, SquareHalfSquaresTheUpperSlice) {
  std::mt19937_64 rng(6);
  for (int nfft : {2, 16, 2048}) {
    for (int radix : {10, 10000}) {
      SCOPED_TRACE(::testing::Message() << "nfft=" << nfft << " radix=" << radix);
      const int n = nfft + 2;
      std::vector<double> fft(size_t(nfft) + 2, std::nan(""));
      Num x = oracle::random_number<int16_t>(n, radix, rng), out = garbage(n, rng);
      Exact upper, want;
      value(upper, n, radix, x, 0, nfft / 2 + 1);
      multiply(want, upper, upper);
      mp_square_half(swap_transforms(fft.data()), n, radix, x.data(), out.data(), nfft);
      EXPECT_LE(units(n, radix, out, want), 0.5);
      mp_square_half(swap_transforms(fft.data()), n, radix, x.data(), x.data(), nfft);
      EXPECT_EQ(x, out);
    }
  }
}

// The four variants the program does not call, against exact products; the named file keeps
// the transform of the first operand's upper slice.
TEST_F(SwapProducts, UncalledVariants) {
  std::mt19937_64 rng(7);
  const int nfft = 1024, n = nfft + 2, radix = 1000;
  std::vector<double> fft(size_t(nfft) + 2, std::nan(""));
  Num a = oracle::random_number<int16_t>(n, radix, rng), b = oracle::random_number<int16_t>(n, radix, rng);
  for (int i = nfft / 2 + 1; i < nfft / 2 + 5; i++) mp_digits(b.data())[i] = 0;  // skipped
  Num out = garbage(n, rng);
  Exact ua, ub, lb, want;
  value(ua, n, radix, a, 0, nfft / 2 + 1);
  value(ub, n, radix, b, 0, nfft / 2 + 1);
  value(lb, n, radix, b, nfft / 2 + 1);

  mpswap::SwapTransforms kept(fft.data(), "kept.swp");
  mp_product_half(kept, n, radix, a.data(), b.data(), out.data(), nfft);
  multiply(want, ua, ub);
  EXPECT_LE(units(n, radix, out, want), 0.5) << "half";
  EXPECT_EQ(oracle::dir_entries(), std::vector<std::string>{"kept.swp"});

  mp_product_kept_at(kept, n, radix, nfft / 2 + 1, b.data(), out.data(), nfft);
  multiply(want, ua, lb);
  EXPECT_LE(units(n, radix, out, want), 0.5) << "kept_at";

  mp_square_half_keep(kept, n, radix, b.data(), out.data(), nfft);
  multiply(want, ub, ub);
  EXPECT_LE(units(n, radix, out, want), 0.5) << "square_half";
  mp_product_kept_at(kept, n, radix, 0, a.data(), out.data(), nfft);
  multiply(want, ub, ua);
  EXPECT_LE(units(n, radix, out, want), 0.5) << "kept_at from the square's file";

  mpswap::f_swap_in(8 * (size_t(nfft) + 2), "kept.swp", fft.data());
  mpswap::SwapTransforms in_memory(fft.data(), "kept.swp", true);
  mp_square_kept(in_memory, n, radix, out.data(), nfft);
  multiply(want, ub, ub);
  EXPECT_LE(units(n, radix, out, want), 0.5) << "square_kept";
}

// The round-off measure on arrays whose scaled coefficients are known: integers (with carries
// to release, negative ones included) measure 0, a fraction f measures min(f, 1 - f). The
// wrapped top position (element nfft + 1) is recovered by the unfolding with the sign slot.
TEST_F(SwapProducts, FftErrorMeasuresDistanceFromIntegers) {
  const int nfft = 8;
  struct Row { double coeff; int at; double want; };
  const Row rows[] = {{12345, 4, 0}, {-987, 6, 0}, {7.25, 3, 0.25}, {-3.3, 5, 0.3},
                      {5.5, 2, 0.5}, {99, nfft + 1, 0}, {40.75, nfft + 1, 0.25}};
  for (const Row &row : rows) {
    SCOPED_TRACE(::testing::Message() << "coeff=" << row.coeff << " at=" << row.at);
    std::vector<double> a(nfft + 2, 0.0);
    const double s = nfft / 2;  // the inverse transform's factor
    for (int k = 2; k <= nfft; k++) a[k] = 3 * s;
    double top = 3;
    if (row.at <= nfft) a[row.at] = row.coeff * s;
    else top = row.coeff;
    a[nfft + 1] = 2;              // sign slot: leading product 2
    a[1] = top * s + 2 * s;       // position 0 plus the wrapped top position
    EXPECT_NEAR(mp_roundoff_distance_released(10, nfft, a.data()), row.want, 1e-9);
  }
}

// The radix test: tiny at radix 10, growing with the radix; the driver's rule reaches 10^4 at
// nfft = 1024 and stays at 10 when the measure is large. At every length the worst-case square
// at the chosen radix rounds well inside what the guard of a run accepts.
TEST_F(SwapProducts, RadixErrorTest) {
  std::vector<double> a(size_t(1 << 20) + 2);
  mpswap::SwapTransforms t(a.data());
  double e10 = t.radix_error_test(1026, 10, 1024);
  EXPECT_LT(e10, 1e-9);
  EXPECT_GE(e10, 0.0);
  double e4 = t.radix_error_test(1026, 10000, 1024);
  EXPECT_GT(e4, e10);
  EXPECT_LT(e4, 0.5);
  EXPECT_EQ(driver_radix(1024), 10000);
  EXPECT_LT(t.radix_error_test(4, 10, 2), 1e-12);
  for (int nfft = 2; nfft <= 1 << 20; nfft *= 2) {
    const int radix = driver_radix(nfft);
    EXPECT_LT(t.radix_error_test(nfft + 2, radix, nfft), kRoundoffGuard) << "nfft " << nfft;
  }
}

// A product whose swap file cannot be made or written throws swap_error naming it, and leaves
// neither its files nor an open descriptor behind. A link planted at a swap name (to
// /dev/full) is refused and left alone: it is not the run's.
TEST_F(SwapProducts, FailedSwapFileStopsTheProduct) {
  std::mt19937_64 rng(8);
  const int nfft = 1024, n = nfft + 2, radix = 100;
  std::vector<double> fft(size_t(nfft) + 2, std::nan(""));
  Num a = oracle::random_number<int16_t>(n, radix, rng), b = oracle::random_number<int16_t>(n, radix, rng);
  Num out(a.size()), tmp(a.size());
  for (const char *file : {"tmp1fft.swp", "tmp1var.swp"}) {
    SCOPED_TRACE(file);
    int fds = oracle::open_fd_count();
    ASSERT_EQ(symlink("/dev/full", file), 0);
    try {
      mp_product(swap_transforms(fft.data()), n, radix, a.data(), b.data(), out.data(), tmp.data(), nfft);
      ADD_FAILURE() << "no swap_error";
    } catch (const mpswap::swap_error &e) {
      EXPECT_EQ(e.file, file);
      EXPECT_EQ(e.err, EEXIST);
    }
    EXPECT_EQ(oracle::dir_entries(), std::vector<std::string>{file});
    EXPECT_EQ(oracle::open_fd_count(), fds);
    ASSERT_EQ(unlink(file), 0);
  }
  ASSERT_EQ(symlink("/dev/full", "tmp1fft.swp"), 0);
  EXPECT_THROW(mp_square(swap_transforms(fft.data()), n, radix, a.data(), out.data(), tmp.data(), nfft),
               mpswap::swap_error);
  EXPECT_EQ(oracle::dir_entries(), std::vector<std::string>{"tmp1fft.swp"});
  ASSERT_EQ(unlink("tmp1fft.swp"), 0);

  // A file-size limit below the transform file's size.
  std::string what;
  {
    testing_support::ScopedFileSizeLimit limit(4096);
    ASSERT_TRUE(limit.ok());
    try {
      mp_product(swap_transforms(fft.data()), n, radix, a.data(), b.data(), out.data(), tmp.data(), nfft);
    } catch (const mpswap::swap_error &e) {
      what = e.what();
    }
  }
  EXPECT_EQ(what, std::string("tmp1fft.swp: ") + std::strerror(EFBIG));
  EXPECT_TRUE(oracle::dir_entries().empty());
}
