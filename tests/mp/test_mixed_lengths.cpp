// tests/mp/test_mixed_lengths.cpp: products of slices at the FFT lengths 3 2^k and 5 2^k,
// through the in-memory spectral products (table package) and through the table-free entries of
// the swap program, against exact GMP products; the tables of the in-memory driver's sizes; and
// the bits of one thread for every thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "fft/fft.h"
#include "fft/fft_tablefree.h"
#include "mp/fft_mul.h"
#include "par/parallel.h"
#include "tests/mp/mp_support.h"
#include "tests/support/mp_oracle.h"

namespace {

using Num = std::vector<int32_t>;

// 6, 12, 24, ... and 10, 20, 40, ... up to R 2^top_bits.
std::vector<int> mixed_lengths(int top_bits) {
  std::vector<int> v;
  for (int r : {3, 5})
    for (int k = 1; k <= top_bits; k++) v.push_back(r << k);
  return v;
}

// The work area and tables of the in-memory driver for nfft (3 + trunc(sqrt(nfft/2)) ints,
// nfft/2 doubles), with guard words behind both.
struct DriverWork {
  static constexpr int kGuards = 4;
  static constexpr double kGuard = -7.5e300;
  std::vector<int> iwork;
  std::vector<double> w;
  explicit DriverWork(int nfft)
      : iwork(size_t(3 + int(std::sqrt(nfft / 2.0)) + kGuards), 0),
        w(size_t(nfft / 2 + kGuards), kGuard) {
    for (int g = 0; g < kGuards; g++) iwork[iwork.size() - 1 - g] = 0x5eed;
  }
  bool intact() const {
    for (int g = 0; g < kGuards; g++) {
      if (w[w.size() - 1 - g] != kGuard || iwork[iwork.size() - 1 - g] != 0x5eed) return false;
    }
    return true;
  }
};

Num all_top_digits(int n, int radix, int sign, int exponent) {
  Num x = oracle::make<int32_t>(n, sign, exponent, {});
  for (int i = 0; i < n; i++) mp_digits(x.data())[i] = radix - 1;
  return x;
}

void exact_product(mpq_t out, int n, int radix, const Num &x, const Num &y) {
  oracle::Mpq qy;
  oracle::value_mpq(out, n, radix, x.data());
  oracle::value_mpq(qy, n, radix, y.data());
  mpq_mul(out, out, qy);
}

// The pointwise product of two spectra in the layout of the real transforms: the two real ends
// in point 0, complex points after it.
void multiply_spectrum(const double *b, double *a, int j, int len) {
  int k = j;
  if (k == 0) {
    a[0] *= b[0];
    a[1] *= b[1];
    k = 2;
  }
  for (; k < j + len; k += 2) {
    const double re = a[k] * b[k] - a[k + 1] * b[k + 1], im = a[k] * b[k + 1] + a[k + 1] * b[k];
    a[k] = re;
    a[k + 1] = im;
  }
}

// How a product x y is formed; every way leaves the inverse-transformed product in the array
// it returns, ready for mp_fft_store.
enum class Way {
  kSpectralMul,
  kSpectralSquare,
  kSpectralKept,
  kSpectralOpenAdd,
  kFreeSteps,
  kFreeOnePass
};

const char *way_name(Way w) {
  switch (w) {
    case Way::kSpectralMul:
      return "mp_spec_mul";
    case Way::kSpectralSquare:
      return "mp_spec_square";
    case Way::kSpectralKept:
      return "mp_spec_mul_kept";
    case Way::kSpectralOpenAdd:
      return "mp_spec_mul_open + mp_spec_mul_add";
    case Way::kFreeSteps:
      return "tablefree rfttrans_lower_rev, product, rfttrans_rev_back";
    case Way::kFreeOnePass:
      return "tablefree rftconv_lower_rev";
  }
  return "";
}

// The loaded slices' arrays start full of NaN: the transforms must not read the upper halves.
std::vector<double> loaded(int n, int radix, int nfft, const Num &x) {
  std::vector<double> a(size_t(nfft) + 2, std::nan(""));
  mp_fft_load(n, radix, nfft, 0, x.data(), a.data());
  return a;
}

// x y (or x x for the square; for the open product plus kept product, x y + x y as the two
// cross terms of a split product) stored to count digits.
Num product(Way way, int n, int radix, int nfft, const Num &x, const Num &y, int count,
            DriverWork &dw) {
  int *iw = dw.iwork.data();
  double *w = dw.w.data();
  std::vector<double> a = loaded(n, radix, nfft, x), b = loaded(n, radix, nfft, y);
  std::vector<double> *res = &b;
  switch (way) {
    case Way::kSpectralMul:
      mp_spec_mul(nfft, a.data(), b.data(), iw, w);
      break;
    case Way::kSpectralSquare:
      mp_spec_square(nfft, a.data(), iw, w);
      res = &a;
      break;
    case Way::kSpectralKept: {  // x kept from a first product, then times y
      std::vector<double> t = loaded(n, radix, nfft, y);
      mp_spec_mul(nfft, a.data(), t.data(), iw, w);
      mp_spec_mul_kept(nfft, a.data(), b.data(), iw, w);
      break;
    }
    case Way::kSpectralOpenAdd: {  // the open x y, then + x y with x kept
      std::vector<double> c = loaded(n, radix, nfft, y);
      mp_spec_mul_open(nfft, a.data(), c.data(), iw, w);
      mp_spec_mul_add(nfft, a.data(), b.data(), c.data(), iw, w);
      b = c;
      break;
    }
    case Way::kFreeSteps:
    case Way::kFreeOnePass:
      fft::tablefree::rfttrans_lower_rev(nfft, a.data() + 1);
      if (way == Way::kFreeSteps) {
        fft::tablefree::rfttrans_lower_rev(nfft, b.data() + 1);
        multiply_spectrum(a.data() + 1, b.data() + 1, 0, nfft);
        fft::tablefree::rfttrans_rev_back(nfft, b.data() + 1);
      } else {
        fft::tablefree::rftconv_lower_rev(
            nfft, b.data() + 1,
            [](void *ctx, double *s, int j, int len) {
              multiply_spectrum(static_cast<const double *>(ctx), s, j, len);
            },
            a.data() + 1);
      }
      b[0] += a[0];
      b[nfft + 1] *= a[nfft + 1];
      break;
  }
  Num out = oracle::make<int32_t>(count, 0, 0, {});
  mp_fft_store(count, radix, nfft, res->data(), out.data());
  EXPECT_TRUE(oracle::guard_intact(out));
  return out;
}

const Way kWays[] = {Way::kSpectralMul,     Way::kSpectralSquare, Way::kSpectralKept,
                     Way::kSpectralOpenAdd, Way::kFreeSteps,  Way::kFreeOnePass};

// Whole slices (nfft/2 + 1 digits) at every length 6 .. R 2^15, at the radix the driver would
// choose and at 10 with all digits 9 (the largest convolution), every product exact.
TEST(MixedLengths, SliceProductsMatchGmpExactly) {
  std::mt19937_64 rng(2357);
  for (int nfft : mixed_lengths(15)) {
    const int n = nfft / 2 + 1, count = nfft + 3;
    const int radix = mp_support::driver_radix(nfft);
    for (int rep = 0; rep < 2 * oracle::repeat(); rep++) {
      const int rx = rep == 0 ? 10 : radix;
      Num x = rep == 0 ? all_top_digits(n, rx, 1, 2) : oracle::random_number<int32_t>(n, rx, rng);
      Num y = rep == 0 ? all_top_digits(n, rx, -1, -3) : oracle::random_number<int32_t>(n, rx, rng);
      oracle::Mpq xy, xx, twice;
      exact_product(xy, n, rx, x, y);
      exact_product(xx, n, rx, x, x);
      mpq_add(twice, xy, xy);
      for (Way way : kWays) {
        SCOPED_TRACE(testing::Message() << "nfft " << nfft << " radix " << rx << " rep " << rep
                                        << " " << way_name(way));
        DriverWork dw(nfft);
        const bool square = way == Way::kSpectralSquare;
        Num out = product(way, n, rx, nfft, x, square ? x : y, count, dw);
        EXPECT_TRUE(dw.intact()) << "the tables outgrew the driver's sizes";
        mpq_srcptr want = square ? xx : way == Way::kSpectralOpenAdd ? twice : xy;
        oracle::Mpq got;
        oracle::value_mpq(got, count, rx, out.data());
        EXPECT_TRUE(mpq_equal(got, want))
            << "off by " << oracle::error_units_q(count, rx, out.data(), want) << " units";
      }
    }
  }
}

// One work area through a run's change of lengths: the tables built for the longest length
// serve the shorter ones of its factor; a length of another factor, or a power of two its
// cosine table does not divide, rebuilds the cosine table (within the same nfft/2 doubles).
TEST(MixedLengths, TablesFollowTheLengthsOfARun) {
  std::mt19937_64 rng(1113);
  const int top = 3 << 12;
  DriverWork dw(top);
  const int radix = mp_support::driver_radix(top);
  for (int nfft : {top, 3 << 10, 3 << 3, 12, 6, 5 << 11, 5 << 4, 10, 1 << 13, 3 << 11, 1 << 12,
                   20, 1 << 10, 5 << 9}) {
    SCOPED_TRACE(testing::Message() << "nfft " << nfft);
    const int n = nfft / 2 + 1;
    Num x = oracle::random_number<int32_t>(n, radix, rng), y = oracle::random_number<int32_t>(n, radix, rng);
    Num out = product(Way::kSpectralMul, n, radix, nfft, x, y, nfft + 3, dw);
    EXPECT_TRUE(dw.intact());
    oracle::Mpq want, got;
    exact_product(want, n, radix, x, y);
    oracle::value_mpq(got, nfft + 3, radix, out.data());
    EXPECT_TRUE(mpq_equal(got, want));
  }
}

// The work shared among threads gives the bits of one thread at the new lengths: the
// convolution entries of both packages (the radix stage shared from 2^15 doubles, the blocks
// behind it with the levels and blocks of the power-of-two transforms), the spectral product and
// the table-free one-pass product in parts.
TEST(MixedLengths, EveryThreadCountGivesTheBitsOfOneThread) {
  auto bits_of = [](const std::vector<double> &v) {
    std::vector<uint64_t> b(v.size());
    std::memcpy(b.data(), v.data(), v.size() * sizeof(double));
    return b;
  };
  for (int nfft : {3 << 14, 5 << 14, 3 << 17, 5 << 16}) {
    SCOPED_TRACE(testing::Message() << "nfft " << nfft);
    std::mt19937_64 rng{uint64_t(nfft)};
    std::vector<double> slice(size_t(nfft) + 2, std::nan(""));
    for (int i = 0; i <= nfft / 2 + 1; i++) slice[i] = double(int(rng() % 10000) - 5000);
    slice[0] = 0;
    slice[nfft + 1] = slice[1];
    auto run = [&] {
      DriverWork dw(nfft);
      std::vector<double> a = slice, b = slice, c = slice, d = slice, out;
      fft::cfttrans_lower_rev(nfft, a.data() + 1, dw.iwork.data(), dw.w.data());
      fft::tablefree::cfttrans_lower_rev(nfft, b.data() + 1);
      out.insert(out.end(), a.begin(), a.end());
      out.insert(out.end(), b.begin(), b.end());
      fft::cfttrans_rev_back(nfft, a.data() + 1, dw.iwork.data(), dw.w.data());
      fft::tablefree::cfttrans_rev_back(nfft, b.data() + 1);
      out.insert(out.end(), a.begin(), a.end());
      out.insert(out.end(), b.begin(), b.end());
      std::vector<double> e = slice;
      mp_spec_mul(nfft, c.data(), e.data(), dw.iwork.data(), dw.w.data());
      out.insert(out.end(), e.begin(), e.end());
      // The one-pass product in parts, each part with a context of its own.
      std::vector<double> k = slice;
      fft::tablefree::rfttrans_lower_rev(nfft, k.data() + 1);
      const int parts = fft::tablefree::rftconv_parts(nfft);
      std::vector<void *> ctx(size_t(parts), static_cast<void *>(k.data() + 1));
      fft::tablefree::rftconv_lower_rev_parts(
          nfft, d.data() + 1,
          [](void *cx, double *s, int j, int len) {
            multiply_spectrum(static_cast<const double *>(cx), s, j, len);
          },
          ctx.data());
      out.insert(out.end(), d.begin(), d.end());
      return bits_of(out);
    };
    par::set_threads(1);
    const auto one = run();
    for (int t : {2, 3, 8}) {
      SCOPED_TRACE(testing::Message() << t << " threads");
      par::set_threads(t);
      EXPECT_TRUE(run() == one);
    }
    par::set_threads(1);
  }
}

}  // namespace
