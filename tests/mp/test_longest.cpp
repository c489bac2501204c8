// A checked square at the lengths of the longest runs, 2^30, 3 2^28 and 5 2^27 doubles: a slice
// of nfft/2 + 1 random digits of radix 10^3 (the radix of a run at 2^30) loaded, squared on the
// table transforms of pi_agm (32-bit digits) and on the table-free convolution pass of
// pi_agm_swap (16-bit digits), and
// stored with the check values (mp/fft_check.h), which must be those of the slice squared: every
// one of the nfft + 1 coefficients, positions 0 .. 2^30 at the longest, is then right but for
// a coincidence of about 2^-30. And the checked products of the swap back-end through its
// transform file, whose offsets pass 2^32 bytes at the longest. The longest take an array of
// 8 GiB beside 4 GiB of tables and 2 GiB of digits (or a file of 8 GiB), so they run only with
// PI_TEST_LONGEST=1; 2^20, 3 2^18 and 5 2^17 always.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "fft/fft_tablefree.h"
#include "mp/fft_check.h"
#include "mp/fft_mul.h"
#include "mp/number.h"
#include "mp/roundoff.h"
#include "par/parallel.h"
#include "swap/swap_transforms.h"
#include "tests/support/run_program.h"

namespace {

constexpr int kThreads = 12;
constexpr int kRadix = 1000;

std::vector<int> lengths_to_check() {
  std::vector<int> n = {1 << 20, 3 << 18, 5 << 17};
  const char *longest = std::getenv("PI_TEST_LONGEST");
  if (longest && std::string(longest) == "1") n.insert(n.end(), {1 << 30, 3 << 28, 5 << 27});
  return n;
}

// A number of n digits of radix 10^3, a fixed pseudo-random one with a non-zero lead.
template <class Digit = int16_t>
std::unique_ptr<Digit[]> random_number(int n) {
  std::unique_ptr<Digit[]> x(new Digit[mp_elements<Digit>(n)]);
  mp_set_sign(x.get(), 1);
  mp_set_exponent(x.get(), 0);
  Digit *d = mp_digits(x.get());
  par::for_parts(n, 1 << 16, 1 << 16, [d](int64_t b, int64_t e) {
    for (int64_t i = b; i < e; i++) {
      uint64_t z = uint64_t(i) * 0x9e3779b97f4a7c15u;
      z = (z ^ (z >> 31)) * 0xbf58476d1ce4e5b9u;
      d[i] = Digit((z >> 33) % kRadix);
    }
  });
  if (d[0] == 0) d[0] = 1;
  return x;
}

// The square of the spectrum in the layout of fft/fft_tablefree.h: the real terms of
// frequencies 0 and nfft/2 at elements 0 and 1, complex points after them.
void square_spectrum(void *, double *a, int j, int len) {
  int i = j;
  if (j == 0) {
    a[0] *= a[0];
    a[1] *= a[1];
    i = 2;
  }
  for (; i < j + len; i += 2) {
    const double re = a[i], im = a[i + 1];
    a[i] = re * re - im * im;
    a[i + 1] = 2 * re * im;
  }
}

class Longest : public testing::Test {
 protected:
  void SetUp() override { par::set_threads(kThreads); }
  void TearDown() override { par::set_threads(1); }

  // Loads a slice of nfft/2 + 1 digits, squares it with square(a) on the transform array a of
  // nfft + 2 doubles and stores it with its check values.
  template <class Digit, class Square>
  void expect_checked_square(int nfft, Square square) {
    SCOPED_TRACE("nfft " + std::to_string(nfft));
    const int n = nfft / 2 + 1;
    std::unique_ptr<Digit[]> x = random_number<Digit>(n);
    std::unique_ptr<double[]> a(new double[size_t(nfft) + 2]);
    CheckValues values;
    mp_fft_load(n, kRadix, nfft, 0, x.get(), a.get(), &values);
    square(a.get());
    StoreReport report;
    report.check = true;
    mp_fft_store(n, kRadix, nfft, a.get(), x.get(), &report);
    EXPECT_TRUE(report.values == check_product(values, values))
        << "the store's check values are not the square's";
    EXPECT_LT(report.distance, kRoundoffGuard);
  }
};

TEST_F(Longest, CheckedSquareOnTheTableTransforms) {
  for (const int nfft : lengths_to_check()) {
    std::unique_ptr<double[]> w(new double[size_t(nfft) / 2]);
    std::vector<int> iwork(size_t(std::sqrt(nfft * 0.5)) + 3);
    iwork[0] = 0;  // the transforms build their tables (fft/fft.h)
    expect_checked_square<int32_t>(
        nfft, [&](double *a) { mp_spec_square(nfft, a, iwork.data(), w.get()); });
  }
}

TEST_F(Longest, CheckedSquareOnTheTableFreeConvolution) {
  for (const int nfft : lengths_to_check()) {
    expect_checked_square<int16_t>(nfft, [nfft](double *a) {
      a[0] += a[0];                  // the exponents add
      a[nfft + 1] *= a[nfft + 1];    // the product of the leads
      std::vector<void *> ctx(size_t(fft::tablefree::rftconv_parts(nfft)), nullptr);
      fft::tablefree::rftconv_lower_rev_parts(nfft, a + 1, square_spectrum, ctx.data());
    });
  }
}

// The swap back-end's products on the transform file: keep writes a slice's transform, the
// product with it streams the file against the array (f_swap_convolve), the exchange reads it
// and writes the new transform at the same offsets (f_swap_cmul_xchg); every store is checked.
// Then a whole number through a park file.
TEST_F(Longest, CheckedProductsThroughTheTransformFile) {
  for (const int nfft : lengths_to_check()) {
    SCOPED_TRACE("nfft " + std::to_string(nfft));
    testing_support::ScratchDir dir;
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const int n = nfft / 2 + 1;
    std::unique_ptr<int16_t[]> x = random_number(n), out(new int16_t[mp_elements<int16_t>(n)]);
    std::unique_ptr<double[]> a(new double[size_t(nfft) + 2]);
    ProductWatch watch;
    watch.check_products(true);
    {
      mpswap::SwapTransforms t(a.get(), nfft, "tmp1fft.swp", &watch);
      const mpswap::swap_file_cleanup files = t.scope();
      try {
        t.keep(kRadix, nfft, n, 0, x.get());
        t.kept_times(kRadix, nfft, n, 0, x.get(), n, out.get());
        t.kept_times_exchange(kRadix, nfft, n, 0, x.get(), n, out.get());
      } catch (const ProductCheckFailed &) {
        ADD_FAILURE() << "a product through the file failed its check";
      }
    }
    EXPECT_EQ(watch.checked(), 2);
    EXPECT_EQ(watch.failures(), 0);
    EXPECT_LT(watch.largest(), kRoundoffGuard);
    // A number of the run's nfft + 2 digits (past 2^31 bytes at the longest) parked in a file
    // and read back.
    a.reset();
    x.reset();
    out.reset();
    const int full = nfft + 2;
    std::unique_ptr<int16_t[]> number = random_number(full);
    std::unique_ptr<int16_t[]> back(new int16_t[mp_elements<int16_t>(full)]);
    {
      mpswap::SwapTransforms t(nullptr);
      const mpswap::swap_file_cleanup files = t.scope();
      t.park(ParkSlot::first, full, number.get());
      t.unpark(ParkSlot::first, full, kRadix, back.get());
    }
    EXPECT_EQ(std::memcmp(number.get(), back.get(), mp_bytes<int16_t>(full)), 0);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});
    ASSERT_EQ(chdir(here), 0);
  }
}

}  // namespace
