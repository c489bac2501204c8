// The convolution entries of both FFT packages at the lengths of the longest runs, 2^30, 3 2^28
// and 5 2^27 doubles, where indices, offsets and angles pass what shorter lengths reach: a few
// spectrum points of a slice held against direct sums in long double, and the way back to the
// slice at every element. The longest lengths take an array of 8 GiB (and 4 GiB of tables), so
// they run only with PI_TEST_LONGEST=1; the same checks run at 2^20, 3 2^18 and 5 2^17 always.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fft/fft.h"
#include "fft/fft_rev_pairs.h"
#include "fft/fft_tablefree.h"
#include "par/parallel.h"

namespace {

constexpr int kThreads = 12;

// Element i of the slice: a fixed pseudo-random value in [-1, 1), formed again where needed so
// that the longest arrays need no copy.
double slice_value(int64_t i) {
  uint64_t z = uint64_t(i) * 0x9e3779b97f4a7c15u + 0x243f6a8885a308d3u;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  z ^= z >> 31;
  return double(z >> 11) * 0x1p-52 - 1.0;
}

int log2_of(int64_t m) {
  int b = 0;
  while ((int64_t(1) << b) < m) b++;
  return b;
}

int64_t bitrev(int64_t x, int bits) {
  int64_t r = 0;
  for (int b = 0; b < bits; b++) r |= ((x >> b) & 1) << (bits - 1 - b);
  return r;
}

// The position of frequency k in a spectrum of N = R M points in bit-reversed order (fft/fft.h):
// R q + r at r M + bitrev(q) over log2 M bits.
int64_t position_of(int64_t k, int64_t points) {
  const int64_t r_factor = fft::odd_factor(int(points)), m = points / r_factor;
  return (k % r_factor) * m + bitrev(k / r_factor, log2_of(m));
}

// sum over j < count of v(j) exp(2 pi i j k / period), in long double on kThreads threads: the
// angle is formed exactly every 1024 terms and turned by the step between.
template <class Value>
void direct_sum(int64_t count, int64_t k, int64_t period, Value v, long double *re,
                long double *im) {
  const long double turn = 2 * 3.141592653589793238462643383279502884L / (long double)period;
  std::vector<long double> sr(kThreads), si(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      const int64_t b = count * t / kThreads, e = count * (t + 1) / kThreads;
      const long double cs = cosl(turn * (long double)(k % period)),
                        ss = sinl(turn * (long double)(k % period));
      long double r = 0, i = 0;
      for (int64_t j0 = b; j0 < e; j0 += 1024) {
        const int64_t idx = (__int128(j0) * k) % period;
        long double c = cosl(turn * (long double)idx), s = sinl(turn * (long double)idx);
        const int64_t j1 = j0 + 1024 < e ? j0 + 1024 : e;
        for (int64_t j = j0; j < j1; j++) {
          const long double x = v(j);
          r += x * c;
          i += x * s;
          const long double c2 = c * cs - s * ss;
          s = s * cs + c * ss;
          c = c2;
        }
      }
      sr[t] = r;
      si[t] = i;
    });
  }
  for (auto &th : threads) th.join();
  *re = *im = 0;
  for (int t = 0; t < kThreads; t++) {
    *re += sr[t];
    *im += si[t];
  }
}

// The frequencies compared: low, near a third, near the top, and odd ones in between, so that
// every block of an R 2^k spectrum and the high bits of the angle indices take part.
std::vector<int64_t> frequencies(int64_t points) {
  return {1, points / 3 + 1, points - 3, (points / 7) | 1, (points / 2 + 12345) | 1};
}

std::vector<int> lengths_to_check() {
  std::vector<int> n = {1 << 20, 3 << 18, 5 << 17};
  const char *longest = std::getenv("PI_TEST_LONGEST");
  if (longest && std::string(longest) == "1") n.insert(n.end(), {1 << 30, 3 << 28, 5 << 27});
  return n;
}

// Rounding of a transform of the slice: (1 + log2 n) 2^-53 ||x||_2 bounds the error norm of a
// spectrum (fft/fft.h); a few times that bounds each point and each element on the way back.
double tolerance(int n, int64_t count) {
  return 8.0 * (1 + log2_of(n)) * 0x1p-53 * std::sqrt(double(count) / 3.0);
}

// The elements of a that are not factor times the slice (nor 0 past it), within tol factor.
int64_t off_the_slice(const double *a, int n, double factor, double tol) {
  int64_t wrong = 0;
  par::for_parts(n, 1 << 16, 1 << 16, [&](int64_t b, int64_t e) {
    int64_t bad = 0;
    for (int64_t i = b; i < e; i++) {
      const double want = i < n / 2 ? factor * slice_value(i) : 0.0;
      if (!(std::fabs(a[i] - want) <= tol * factor)) bad++;
    }
    __atomic_add_fetch(&wrong, bad, __ATOMIC_RELAXED);
  });
  return wrong;
}

// Fills a with the slice in its lower half and zeros above.
void fill_slice(double *a, int n) {
  par::for_parts(n, 1 << 16, 1 << 16, [&](int64_t b, int64_t e) {
    for (int64_t i = b; i < e; i++) a[i] = i < n / 2 ? slice_value(i) : 0.0;
  });
}

class Longest : public testing::Test {
 protected:
  void SetUp() override { par::set_threads(kThreads); }
  void TearDown() override { par::set_threads(1); }
};

// The table package's complex entries (the memory program's products): N = n/2 points, the
// slice filling points 0 .. N/2 - 1.
TEST_F(Longest, TableEntriesAtTheLongestLengths) {
  for (const int n : lengths_to_check()) {
    SCOPED_TRACE("n " + std::to_string(n));
    const int64_t points = n / 2, half = n / 2;
    std::unique_ptr<double[]> a(new double[size_t(n)]);
    std::unique_ptr<double[]> w(new double[size_t(n) / 2]);
    std::vector<int> iwork(size_t(std::sqrt(n * 0.5)) + 3);
    iwork[0] = 0;  // the entries build their tables (fft/fft.h)
    fill_slice(a.get(), n);
    fft::cfttrans_lower_rev(n, a.get(), iwork.data(), w.get());
    const double tol = tolerance(n, half);
    for (const int64_t k : frequencies(points)) {
      long double re, im;
      direct_sum(
          half / 2, k, points,
          [&](int64_t j) { return (long double)slice_value(2 * j); }, &re, &im);
      long double re2, im2;  // the imaginary parts: i x_j exp(...)
      direct_sum(
          half / 2, k, points,
          [&](int64_t j) { return (long double)slice_value(2 * j + 1); }, &re2, &im2);
      const int64_t at = position_of(k, points);
      EXPECT_NEAR(a[2 * at], double(re - im2), tol) << "frequency " << k;
      EXPECT_NEAR(a[2 * at + 1], double(im + re2), tol) << "frequency " << k;
    }
    fft::cfttrans_rev_back(n, a.get(), iwork.data(), w.get());
    EXPECT_EQ(off_the_slice(a.get(), n, double(points), tol), 0)
        << "elements not N times the slice after the way back";
  }
}

// The table-free package's real entries (the swap program's products): n values, the slice in
// a[0 .. n/2 - 1], the spectrum point k at the position of frequency k of N = n/2 points; and
// the threaded convolution pass that the swap program runs, here with nothing between.
TEST_F(Longest, TableFreeEntriesAtTheLongestLengths) {
  for (const int n : lengths_to_check()) {
    SCOPED_TRACE("n " + std::to_string(n));
    const int64_t points = n / 2, half = n / 2;
    std::unique_ptr<double[]> a(new double[size_t(n)]);
    const double tol = tolerance(n, half);
    fill_slice(a.get(), n);
    fft::tablefree::rfttrans_lower_rev(n, a.get());
    for (const int64_t k : frequencies(points)) {
      if (k == points / 2) continue;  // the frequency of position 1 at even N
      long double re, im;
      direct_sum(
          half, k, n, [&](int64_t j) { return (long double)slice_value(j); }, &re, &im);
      const int64_t at = position_of(k, points);
      EXPECT_NEAR(a[2 * at], double(re), tol) << "frequency " << k;
      EXPECT_NEAR(a[2 * at + 1], double(im), tol) << "frequency " << k;
    }
    fft::tablefree::rfttrans_rev_back(n, a.get());
    EXPECT_EQ(off_the_slice(a.get(), n, double(n / 2), tol), 0)
        << "elements not n/2 times the slice after rfttrans_rev_back";

    fill_slice(a.get(), n);
    const int parts = fft::tablefree::rftconv_parts(n);
    std::vector<void *> ctx(size_t(parts), nullptr);
    fft::tablefree::rftconv_lower_rev_parts(
        n, a.get(), [](void *, double *, int, int) {}, ctx.data());
    EXPECT_EQ(off_the_slice(a.get(), n, double(n / 2), tol), 0)
        << "elements not n/2 times the slice after rftconv_lower_rev_parts";
  }
}

}  // namespace
