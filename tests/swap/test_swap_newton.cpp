// Out-of-core Newton iterations against MPFR, against the in-memory (32-bit) iterations on the
// same digits, their invalid inputs, the reuse of the kept transform, and their swap files.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mp/memory_transforms.h"
#include "mp/newton.h"
#include "mp/number.h"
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
class SwapNewton : public ::testing::Test {
 protected:
  ~SwapNewton() override { mpswap::f_swap_remove_all(); }
  oracle::scoped_work_dir dir_;
};

struct Ref {
  explicit Ref(int n, int radix) { mpfr_init2(v, oracle::bits_for(n + 4, radix)); }
  ~Ref() { mpfr_clear(v); }
  mpfr_t v;
};

// Lengths and radices: every start length of the schedule (radix 10: 16, 100: 8, 10^4: 4),
// schedules that begin at the full length (nfft = 2, 4), and long ones.
struct Config { int nfft, radix; };
const Config kConfigs[] = {{2, 10},    {2, 10000},  {4, 10000},  {8, 100},    {16, 10},
                           {64, 1000}, {256, 10000}, {1024, 10}, {1024, 10000}, {4096, 1000}};

// The residual of the last step (1 - x in, in - x^2, 1 - in x^2) is formed to n digits at the
// magnitude of its leading term, so the last digit of a result is a guard digit with up to about
// radix/2 units of error; the first n - 1 digits are right to within kBound units of their last.
// The reciprocal root of mp_sqrt comes from the step before and is right to about nfft/2 digits.
constexpr double kBound = 3.0;

double guarded_error(int n, int radix, const Num &x, const mpfr_t ref) {
  return oracle::error_units(n - 1, radix, x.data(), ref);
}

}  // namespace

TEST_F(SwapNewton, ReciprocalMatchesMpfr) {
  for (const Config &c : kConfigs) {
    if (c.radix > driver_radix(c.nfft)) continue;
    const int n = c.nfft + 2, seed = c.nfft + c.radix;
    std::mt19937_64 rng(seed);
    std::vector<double> fft(size_t(c.nfft) + 2, std::nan(""));
    for (int rep = 0; rep < 3 * oracle::repeat(); rep++) {
      SCOPED_TRACE(::testing::Message() << "nfft=" << c.nfft << " radix=" << c.radix << " seed=" << seed
                                        << " rep=" << rep);
      Num in = oracle::random_number<int16_t>(n, c.radix, rng), out = garbage(n, rng),
          tmp = garbage(n, rng);
      if (rep == 0) std::fill(mp_digits(in.data()) + 1, mp_digits(in.data()) + n, int16_t(c.radix - 1));
      ASSERT_EQ(mp_inv(swap_transforms(fft.data()), n, c.radix, in.data(), out.data(), tmp.data(), c.nfft), 0);
      Ref ref(n, c.radix);
      oracle::to_mpfr(ref.v, n, c.radix, in.data());
      mpfr_ui_div(ref.v, 1, ref.v, MPFR_RNDN);
      EXPECT_LE(guarded_error(n, c.radix, out, ref.v), kBound);
      EXPECT_EQ(mp_sign(out.data()), mp_sign(in.data()));
      EXPECT_TRUE(oracle::guard_intact(out));
      EXPECT_TRUE(oracle::guard_intact(tmp));
      EXPECT_TRUE(oracle::dir_entries().empty());
    }
  }
}

TEST_F(SwapNewton, SquareRootAndItsReciprocalMatchMpfr) {
  for (const Config &c : kConfigs) {
    if (c.radix > driver_radix(c.nfft)) continue;
    const int n = c.nfft + 2, seed = 3 * c.nfft + c.radix;
    const int h = std::max(n / 2 + 1, n - (c.nfft / 2 + 1));
    std::mt19937_64 rng(seed);
    std::vector<double> fft(size_t(c.nfft) + 2, std::nan(""));
    for (int rep = 0; rep < 3 * oracle::repeat(); rep++) {
      SCOPED_TRACE(::testing::Message() << "nfft=" << c.nfft << " radix=" << c.radix << " seed=" << seed
                                        << " rep=" << rep);
      Num in = oracle::random_number<int16_t>(n, c.radix, rng), out = garbage(n, rng),
          rev = garbage(n, rng);
      mp_set_sign(in.data(), 1);
      mp_set_exponent(in.data(), rep - 1);  // odd and even exponents
      ASSERT_EQ(mp_sqrt(swap_transforms(fft.data()), n, c.radix, in.data(), out.data(), rev.data(), c.nfft), 0);
      Ref ref(n, c.radix);
      oracle::to_mpfr(ref.v, n, c.radix, in.data());
      mpfr_sqrt(ref.v, ref.v, MPFR_RNDN);
      EXPECT_LE(guarded_error(n, c.radix, out, ref.v), kBound);
      // The reciprocal root carries h digits; the digits after them are zero.
      mpfr_ui_div(ref.v, 1, ref.v, MPFR_RNDN);
      EXPECT_LE(oracle::error_units(c.nfft / 2, c.radix, rev.data(), ref.v), kBound);
      EXPECT_TRUE(std::all_of(mp_digits(rev.data()) + h, mp_digits(rev.data()) + n,
                              [](int16_t d) { return d == 0; }));
      EXPECT_TRUE(oracle::guard_intact(out));
      EXPECT_TRUE(oracle::guard_intact(rev));
      EXPECT_TRUE(oracle::dir_entries().empty());
    }
  }
}

TEST_F(SwapNewton, ReciprocalSquareRootOfIntegersMatchesMpfr) {
  for (const Config &c : kConfigs) {
    if (c.radix > driver_radix(c.nfft)) continue;
    const int n = c.nfft + 2;
    std::mt19937_64 rng(c.nfft);
    std::vector<double> fft(size_t(c.nfft) + 2, std::nan(""));
    for (int in : {2, 3, 8, 10, 9999, 123457}) {
      SCOPED_TRACE(::testing::Message() << "nfft=" << c.nfft << " radix=" << c.radix << " in=" << in);
      Num out = garbage(n, rng), tmp1 = garbage(n, rng), tmp2 = garbage(n, rng);
      ASSERT_EQ(mp_invisqrt(swap_transforms(fft.data()), n, c.radix, in, out.data(), tmp1.data(), tmp2.data(), c.nfft), 0);
      Ref ref(n, c.radix);
      mpfr_set_ui(ref.v, (unsigned long)in, MPFR_RNDN);
      mpfr_rec_sqrt(ref.v, ref.v, MPFR_RNDN);
      EXPECT_LE(guarded_error(n, c.radix, out, ref.v), kBound);
      EXPECT_TRUE(oracle::dir_entries().empty());
    }
  }
}

// 1/sqrt(8) with radix 10^4 begins at nfft_w = 4 on 6 digits: 0.3535 5339 0593 2737 6220 ...
TEST_F(SwapNewton, InverseRootOfEight) {
  const int nfft = 64, n = nfft + 2;
  std::vector<double> fft(nfft + 2);
  std::mt19937_64 rng(9);
  Num out = garbage(n, rng), tmp1 = garbage(n, rng), tmp2 = garbage(n, rng);
  ASSERT_EQ(mp_invisqrt(swap_transforms(fft.data()), n, 10000, 8, out.data(), tmp1.data(), tmp2.data(), nfft), 0);
  EXPECT_EQ(mp_sign(out.data()), 1);
  EXPECT_EQ(mp_exponent(out.data()), -1);
  const int16_t want[] = {3535, 5339, 593, 2737, 6220};
  for (int i = 0; i < 5; i++) EXPECT_EQ(mp_digits(out.data())[i], want[i]) << i;
}

// Exact results: the residual is zero at some step (measure nfft + 1), the correction is a zero
// over garbage scratch digits, and must add nothing.
TEST_F(SwapNewton, ExactResultsOverGarbageScratch) {
  const int nfft = 256, n = nfft + 2, radix = 1000;
  std::vector<double> fft(nfft + 2);
  std::mt19937_64 rng(10);
  auto exact = [&](std::initializer_list<long> digits, int exponent) {
    return oracle::make<int16_t>(n, 1, exponent, digits);
  };
  Num out = garbage(n, rng), tmp = garbage(n, rng);
  Num eight = exact({8}, 0);
  ASSERT_EQ(mp_inv(swap_transforms(fft.data()), n, radix, eight.data(), out.data(), tmp.data(), nfft), 0);
  EXPECT_EQ(out, exact({125}, -1));
  Num one = exact({1}, 0);
  out = garbage(n, rng);
  ASSERT_EQ(mp_inv(swap_transforms(fft.data()), n, radix, one.data(), out.data(), tmp.data(), nfft), 0);
  EXPECT_EQ(out, one);

  Num four = exact({4}, 0), rev = garbage(n, rng);
  out = garbage(n, rng);
  ASSERT_EQ(mp_sqrt(swap_transforms(fft.data()), n, radix, four.data(), out.data(), rev.data(), nfft), 0);
  EXPECT_EQ(out, exact({2}, 0));
  EXPECT_EQ(rev, exact({500}, -1));

  Num tmp2 = garbage(n, rng);
  out = garbage(n, rng);
  ASSERT_EQ(mp_invisqrt(swap_transforms(fft.data()), n, radix, 4, out.data(), tmp.data(), tmp2.data(), nfft), 0);
  EXPECT_EQ(out, exact({500}, -1));
  EXPECT_TRUE(oracle::dir_entries().empty());
}

// Invalid inputs return -1, change nothing and create no file; the root of zero is zero.
TEST_F(SwapNewton, InvalidInputsAndZero) {
  const int nfft = 64, n = nfft + 2, radix = 100;
  std::vector<double> fft(nfft + 2);
  std::mt19937_64 rng(11);
  Num zero = oracle::make<int16_t>(n, 0, 0, {});
  Num neg = oracle::random_number<int16_t>(n, radix, rng);
  mp_set_sign(neg.data(), -1);
  const Num out0 = garbage(n, rng), rev0 = garbage(n, rng);
  Num out = out0, rev = rev0, tmp = garbage(n, rng), tmp2 = garbage(n, rng);

  EXPECT_EQ(mp_inv(swap_transforms(fft.data()), n, radix, zero.data(), out.data(), tmp.data(), nfft), -1);
  EXPECT_EQ(out, out0);
  EXPECT_EQ(mp_sqrt(swap_transforms(fft.data()), n, radix, neg.data(), out.data(), rev.data(), nfft), -1);
  EXPECT_EQ(out, out0);
  EXPECT_EQ(rev, rev0);
  for (int in : {0, -3}) {
    EXPECT_EQ(mp_invisqrt(swap_transforms(fft.data()), n, radix, in, out.data(), tmp.data(), tmp2.data(), nfft), -1);
    EXPECT_EQ(out, out0);
  }
  EXPECT_TRUE(oracle::dir_entries().empty());

  EXPECT_EQ(mp_sqrt(swap_transforms(fft.data()), n, radix, zero.data(), out.data(), rev.data(), nfft), 0);
  EXPECT_EQ(out, zero);
  EXPECT_EQ(rev, rev0);
  EXPECT_TRUE(oracle::dir_entries().empty());

  // A negative number has a negative reciprocal.
  ASSERT_EQ(mp_inv(swap_transforms(fft.data()), n, radix, neg.data(), out.data(), tmp.data(), nfft), 0);
  Ref ref(n, radix);
  oracle::to_mpfr(ref.v, n, radix, neg.data());
  mpfr_ui_div(ref.v, 1, ref.v, MPFR_RNDN);
  EXPECT_EQ(mp_sign(out.data()), -1);
  EXPECT_LE(guarded_error(n, radix, out, ref.v), kBound);
}

// When the length doubles, the square-root step reads y's transform back from the file instead
// of transforming y again, with the same result bit for bit; with another state it does not
// touch the file before writing it.
TEST_F(SwapNewton, SquareRootStepReusesTheKeptTransform) {
  const int nfft = 64, n = nfft + 2, radix = 100;
  std::vector<double> fft(nfft + 2);
  std::mt19937_64 rng(12);
  Num in = oracle::random_number<int16_t>(n, radix, rng);
  mp_set_sign(in.data(), 1);
  Num x = garbage(n, rng), y = garbage(n, rng);
  mpswap::SwapTransforms kept(fft.data());
  const int w0 = mp_newton_start(radix, nfft);  // 8
  mp_sqrt_init(w0 + 2, radix, in.data(), x.data(), y.data());
  int state = 0;
  mp_sqrt_newton(kept, w0 + 2, radix, in.data(), x.data(), y.data(), w0, &state);
  ASSERT_EQ(state, w0);

  const int w1 = 2 * w0;
  Num x_reuse = x, y_reuse = y, x_fresh = x, y_fresh = y;
  int prc_reuse = mp_sqrt_newton(kept, w1 + 2, radix, in.data(), x_reuse.data(), y_reuse.data(), w1, &state);
  EXPECT_EQ(state, w1);
  mpswap::f_swap_remove("tmp1fft.swp");
  int fresh_state = 0;
  int prc_fresh = mp_sqrt_newton(kept, w1 + 2, radix, in.data(), x_fresh.data(), y_fresh.data(), w1, &fresh_state);
  EXPECT_EQ(x_reuse, x_fresh);
  EXPECT_EQ(y_reuse, y_fresh);
  EXPECT_EQ(prc_reuse, prc_fresh);

  // With the state at the half length the file is read: a missing one stops the step.
  mpswap::f_swap_remove("tmp1fft.swp");
  state = w0;
  try {
    mp_sqrt_newton(kept, w1 + 2, radix, in.data(), x.data(), y.data(), w1, &state);
    ADD_FAILURE() << "the kept transform was not read";
  } catch (const mpswap::swap_error &e) {
    EXPECT_EQ(e.file, "tmp1fft.swp");
  }
}

// The 16-bit out-of-core iterations and the 32-bit in-memory ones run the same arithmetic on
// the same digits; only the transforms differ, and their round-off stays far below one half.
TEST_F(SwapNewton, SameDigitsAsTheInMemoryBuild) {
  for (const Config &c : kConfigs) {
    if (c.radix > driver_radix(c.nfft) || c.nfft < 4) continue;
    SCOPED_TRACE(::testing::Message() << "nfft=" << c.nfft << " radix=" << c.radix);
    const int n = c.nfft + 2;
    std::mt19937_64 rng(c.nfft * 3 + 1);
    std::vector<double> fft(size_t(c.nfft) + 2), fft2(size_t(c.nfft) + 2),
        fft3(size_t(c.nfft) + 2), w(size_t(c.nfft) / 2 + 8);
    std::vector<int> iwork(size_t(std::sqrt(c.nfft / 2.0)) + 8, 0);
    Num in16 = oracle::random_number<int16_t>(n, c.radix, rng);
    mp_set_sign(in16.data(), 1);
    std::vector<int32_t> in32 = oracle::make<int32_t>(n, 1, mp_exponent(in16.data()), {});
    std::copy(mp_digits(in16.data()), mp_digits(in16.data()) + n, mp_digits(in32.data()));
    auto same = [&](const Num &a, const std::vector<int32_t> &b, int digits) {
      EXPECT_EQ(mp_sign(a.data()), mp_sign(b.data()));
      EXPECT_EQ(mp_exponent(a.data()), mp_exponent(b.data()));
      int differ = 0;
      for (int i = 0; i < digits; i++) differ += mp_digits(a.data())[i] != mp_digits(b.data())[i];
      EXPECT_EQ(differ, 0);
    };
    Num o16 = garbage(n, rng), t16 = garbage(n, rng), u16 = garbage(n, rng);
    std::vector<int32_t> o32(mp_elements<int32_t>(n) + 1), t32(o32.size()), u32(o32.size());

    ASSERT_EQ(mp_inv(swap_transforms(fft.data()), n, c.radix, in16.data(), o16.data(), t16.data(), c.nfft), 0);
    MemoryTransforms mt(fft.data(), fft2.data(), fft3.data(), iwork.data(), w.data(), u32.data());
    ASSERT_EQ(mp_inv(mt, n, c.radix, in32.data(), o32.data(), t32.data(), c.nfft), 0);
    same(o16, o32, n);
    ASSERT_EQ(mp_sqrt(swap_transforms(fft.data()), n, c.radix, in16.data(), o16.data(), t16.data(), c.nfft), 0);
    ASSERT_EQ(mp_sqrt(mt, n, c.radix, in32.data(), o32.data(), t32.data(), c.nfft), 0);
    same(o16, o32, n);
    ASSERT_EQ(mp_invisqrt(swap_transforms(fft.data()), n, c.radix, 8, o16.data(), t16.data(), u16.data(), c.nfft), 0);
    ASSERT_EQ(mp_invisqrt(mt, n, c.radix, 8, o32.data(), t32.data(), u32.data(), c.nfft), 0);
    same(o16, o32, n);
  }
}

// A swap file that cannot be made or written stops the iteration with swap_error naming it;
// the operation removes the files it created and leaves no file open. A link planted at a swap
// name (to /dev/full) is refused and left alone: it is not the run's.
TEST_F(SwapNewton, FailedSwapFileStopsTheIteration) {
  const int nfft = 1024, n = nfft + 2, radix = 1000;
  std::vector<double> fft(nfft + 2);
  std::mt19937_64 rng(13);
  Num in = oracle::random_number<int16_t>(n, radix, rng), out(in.size()), rev(in.size()),
      tmp(in.size());
  mp_set_sign(in.data(), 1);
  const int fds = oracle::open_fd_count();
  struct Row { const char *file; int op; };  // op 0: mp_sqrt, 1: mp_inv, 2: mp_invisqrt
  const Row rows[] = {{"tmp2var.swp", 0}, {"tmp1var.swp", 0}, {"tmp1fft.swp", 0},
                      {"tmp1var.swp", 1}, {"tmp1fft.swp", 1}, {"tmp1fft.swp", 2}};
  for (const Row &row : rows) {
    SCOPED_TRACE(::testing::Message() << row.file << " op=" << row.op);
    ASSERT_EQ(symlink("/dev/full", row.file), 0);
    try {
      if (row.op == 0) mp_sqrt(swap_transforms(fft.data()), n, radix, in.data(), out.data(), rev.data(), nfft);
      if (row.op == 1) mp_inv(swap_transforms(fft.data()), n, radix, in.data(), out.data(), tmp.data(), nfft);
      if (row.op == 2)
        mp_invisqrt(swap_transforms(fft.data()), n, radix, 8, out.data(), tmp.data(), rev.data(), nfft);
      ADD_FAILURE() << "no swap_error";
    } catch (const mpswap::swap_error &e) {
      EXPECT_EQ(e.file, row.file);
      EXPECT_EQ(e.err, EEXIST);
    }
    EXPECT_EQ(oracle::dir_entries(), std::vector<std::string>{row.file});
    EXPECT_EQ(oracle::open_fd_count(), fds);
    ASSERT_EQ(unlink(row.file), 0);
  }

  // A file-size limit that the transform file crosses once the working length reaches 512.
  std::string what;
  {
    testing_support::ScopedFileSizeLimit limit(4096);
    ASSERT_TRUE(limit.ok());
    try {
      mp_inv(swap_transforms(fft.data()), n, radix, in.data(), out.data(), tmp.data(), nfft);
    } catch (const mpswap::swap_error &e) {
      what = e.what();
    }
  }
  EXPECT_EQ(what, std::string("tmp1fft.swp: ") + std::strerror(EFBIG));
  EXPECT_TRUE(oracle::dir_entries().empty());
}
