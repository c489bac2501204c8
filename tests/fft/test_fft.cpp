// Tests of the table-driven FFT package: tables, kernels, the complex transform and the real and
// trigonometric transforms. The oracle is the direct O(n^2) sum of each definition, summed
// exactly in 128-bit integers (and, beyond 2^14 doubles, a long-double radix-2 FFT).
// Errors are measured as the largest absolute error over the rms of the exact result and
// bounded by C * (1 + log2 n) * DBL_EPSILON.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fft/fft.h"
#include "fft/fft_internal.h"
#include "fft/fft_isa.h"
#include "fft/fft_shared.h"
#include "tests/support/run_program.h"

namespace {

using LD = long double;
using CLD = std::complex<LD>;
constexpr LD kPi = 3.141592653589793238462643383279502884L;
constexpr double kEps = DBL_EPSILON;
constexpr double kGuardValue = -7.25e300;
constexpr int kGuardInt = 0x7eadbeef;
constexpr int kGuards = 8;

int log2i(int n) {
  int k = 0;
  while ((1 << k) < n) k++;
  return k;
}

int bitrev(int x, int bits) {
  int r = 0;
  for (int b = 0; b < bits; b++) r |= ((x >> b) & 1) << (bits - 1 - b);
  return r;
}

// The direct sums are exact: data are k / 2^53 with integers |k| <= 2^53 (random_data makes
// them so), twiddles are round(v 2^58), and the products are summed in 128-bit integers
// (|sum| < 2^126 for up to 2^14 terms). The only oracle error is the rounding of the twiddles,
// 2^-59, three orders below the double epsilon.
using i128 = __int128;
constexpr int kDataBits = 53;
constexpr int kTwiddleBits = 58;

std::int64_t to_fixed_data(double x) { return std::int64_t(std::ldexp(x, kDataBits)); }

LD from_fixed(i128 acc) { return std::ldexp(LD(acc), -(kDataBits + kTwiddleBits)); }

// cos and sin of 2 pi r / P, r = 0..P-1, in fixed point: cs[2r] = cos, cs[2r+1] = sin.
struct TrigTable {
  std::vector<std::int64_t> cs;
  std::uint64_t mask;
  explicit TrigTable(int P) : cs(2 * P), mask(std::uint64_t(P) - 1) {
    for (int r = 0; r < P; r++) {
      LD t = 2 * kPi * r / P;
      cs[2 * r] = std::llround(std::ldexp(std::cos(t), kTwiddleBits));
      cs[2 * r + 1] = std::llround(std::ldexp(std::sin(t), kTwiddleBits));
    }
  }
};

std::vector<std::int64_t> to_fixed(const double *x, int n) {
  std::vector<std::int64_t> k(n);
  for (int i = 0; i < n; i++) k[i] = to_fixed_data(x[i]);
  return k;
}

struct CosSin {
  LD c, s;
};

// sum_{j<count} x[j] (cos, sin)(2 pi (u0 + du j) v / P), P a power of two.
CosSin dot(const std::vector<std::int64_t> &x, const TrigTable &t, std::uint64_t u0,
           std::uint64_t du, std::uint64_t v) {
  i128 c = 0, s = 0;
  std::uint64_t u = u0 * v, step = du * v;
  for (std::size_t j = 0; j < x.size(); j++, u += step) {
    std::uint64_t r = 2 * (u & t.mask);
    c += i128(x[j]) * t.cs[r];
    s += i128(x[j]) * t.cs[r + 1];
  }
  return {from_fixed(c), from_fixed(s)};
}

// sum_{j<count} xc[j] cos(2 pi j v / P) + xs[j] sin(2 pi j v / P).
LD dot_cos_sin(const std::vector<std::int64_t> &xc, const std::vector<std::int64_t> &xs,
               const TrigTable &t, std::uint64_t v) {
  i128 acc = 0;
  std::uint64_t u = 0;
  for (std::size_t j = 0; j < xc.size(); j++, u += v) {
    std::uint64_t r = 2 * (u & t.mask);
    acc += i128(xc[j]) * t.cs[r] + i128(xs[j]) * t.cs[r + 1];
  }
  return from_fixed(acc);
}

// body(k) for k = 0..count-1, spread over a few threads (the outputs of a direct sum are
// independent).
void parallel_for(int count, const std::function<void(int)> &body) {
  int threads = int(std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
  if (count < 256) threads = 1;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; t++)
    pool.emplace_back([&, t] {
      for (int k = t; k < count; k += threads) body(k);
    });
  for (auto &th : pool) th.join();
}

// max |got - ref| over the rms of ref: a normwise error that still sees a single wrong value.
double rel_error(const double *got, const std::vector<LD> &ref) {
  LD worst = 0, sq = 0;
  for (std::size_t i = 0; i < ref.size(); i++) {
    LD d = got[i] - ref[i];
    worst = std::max(worst, d < 0 ? -d : d);
    sq += ref[i] * ref[i];
  }
  LD rms = std::sqrt(sq / ref.size());
  return double(rms > 0 ? worst / rms : worst);
}

// Randomized tests run repeat() times with fixed seeds; PI_TEST_REPEAT scales the count.
int repeat() {
  const char *s = std::getenv("PI_TEST_REPEAT");
  int r = s ? std::atoi(s) : 1;
  return r > 0 ? r : 1;
}

struct Sample {
  int n;
  unsigned seed;
};

// Every power of two from lo to hi, repeat() times each, with distinct seeds.
std::vector<Sample> runs(int lo, int hi, unsigned base) {
  std::vector<Sample> out;
  for (int r = 0; r < repeat(); r++)
    for (int n = lo; n <= hi; n *= 2) out.push_back({n, base + unsigned(n) + 1000003u * r});
  return out;
}

std::string trace(const std::string &what, const Sample &r) {
  return what + " n=" + std::to_string(r.n) + " seed=" + std::to_string(r.seed);
}

// Uniform in [-1, 1], multiples of 2^-53.
std::vector<double> random_data(int n, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::uniform_int_distribution<std::int64_t> dist(-(std::int64_t(1) << kDataBits),
                                                   std::int64_t(1) << kDataBits);
  std::vector<double> x(n);
  for (auto &v : x) v = std::ldexp(double(dist(gen)), -kDataBits);
  return x;
}

// ---- Oracles: direct sums of the definitions ----

// A transform pair on the same data: the two directions, or the cosine and sine variants.
struct Refs {
  std::vector<LD> first, second;
};

// Complex DFT of n/2 points, interleaved re, im: first with exponent +1, second with -1.
Refs dft_complex(const std::vector<double> &x) {
  int N = int(x.size()) / 2;
  TrigTable t(N);
  std::vector<std::int64_t> xr(N), xi(N);
  for (int j = 0; j < N; j++) {
    xr[j] = to_fixed_data(x[2 * j]);
    xi[j] = to_fixed_data(x[2 * j + 1]);
  }
  Refs out{std::vector<LD>(2 * N), std::vector<LD>(2 * N)};
  parallel_for(N, [&](int k) {
    CosSin r = dot(xr, t, 0, 1, k), i = dot(xi, t, 0, 1, k);
    out.first[2 * k] = r.c - i.s;
    out.first[2 * k + 1] = i.c + r.s;
    out.second[2 * k] = r.c + i.s;
    out.second[2 * k + 1] = i.c - r.s;
  });
  return out;
}

std::vector<LD> rdft_forward(const std::vector<double> &x) {
  int n = int(x.size());
  TrigTable t(n);
  std::vector<std::int64_t> xl = to_fixed(x.data(), n);
  std::vector<LD> out(n);
  out[0] = dot(xl, t, 0, 1, 0).c;
  out[1] = dot(xl, t, 0, 1, n / 2).c;
  parallel_for(n / 2, [&](int k) {
    if (k == 0) return;
    CosSin d = dot(xl, t, 0, 1, k);
    out[2 * k] = d.c;
    out[2 * k + 1] = d.s;
  });
  return out;
}

std::vector<LD> rdft_backward(const std::vector<double> &a) {
  int n = int(a.size());
  TrigTable t(n);
  std::vector<std::int64_t> ce(n / 2, 0), se(n / 2, 0);
  for (int k = 1; k < n / 2; k++) {
    ce[k] = to_fixed_data(a[2 * k]);
    se[k] = to_fixed_data(a[2 * k + 1]);
  }
  std::vector<LD> out(n);
  parallel_for(n, [&](int j) {
    LD ends = (LD(a[0]) + (j % 2 ? -LD(a[1]) : LD(a[1]))) / 2;
    out[j] = ends + dot_cos_sin(ce, se, t, j);
  });
  return out;
}

// Type II cosine (first) and sine (second) transforms, the sgn < 0 directions; the sine
// transform keeps its term of index n in element 0.
Refs type2(const std::vector<double> &x) {
  int n = int(x.size());
  TrigTable t(4 * n);
  std::vector<std::int64_t> xl = to_fixed(x.data(), n);
  Refs out{std::vector<LD>(n), std::vector<LD>(n)};
  parallel_for(n + 1, [&](int k) {
    CosSin d = dot(xl, t, 1, 2, k);  // angles pi (2j+1) k / (2n)
    if (k < n) out.first[k] = d.c;
    if (k > 0) out.second[k % n] = d.s;
  });
  return out;
}

// Type III cosine and sine transforms, the sgn >= 0 directions; the sine transform reads its
// term of index n from element 0, whose sine weight is sin(pi (2j+1)/2) = (-1)^j.
Refs type3(const std::vector<double> &a) {
  int n = int(a.size());
  TrigTable t(4 * n);
  std::vector<std::int64_t> xl = to_fixed(a.data(), n);
  Refs out{std::vector<LD>(n), std::vector<LD>(n)};
  parallel_for(n, [&](int j) {
    CosSin d = dot(xl, t, 0, 1, 2 * j + 1);  // the k = 0 term has sine weight 0
    out.first[j] = d.c;
    out.second[j] = d.s + (j % 2 ? -LD(a[0]) : LD(a[0]));
  });
  return out;
}

// Type I cosine and sine transforms of x[0..n]. The end values have sine weights sin 0 and
// sin(pi k), both 0, so the sine sums need no special case; element 0 of the sine result is 0.
Refs type1(const std::vector<double> &x) {
  int n = int(x.size()) - 1;
  TrigTable t(2 * n);
  std::vector<std::int64_t> xl = to_fixed(x.data(), n + 1);
  Refs out{std::vector<LD>(n + 1), std::vector<LD>(n, 0)};
  parallel_for(n + 1, [&](int k) {
    CosSin d = dot(xl, t, 0, 1, k);
    out.first[k] = d.c;
    if (k > 0 && k < n) out.second[k] = d.s;
  });
  return out;
}

// Long-double radix-2 FFT with exponent sign s, for lengths beyond the direct sums.
std::vector<LD> fft_reference(const std::vector<double> &x, int s) {
  int N = int(x.size()) / 2, bits = log2i(N);
  std::vector<CLD> z(N);
  for (int j = 0; j < N; j++) z[bitrev(j, bits)] = CLD(x[2 * j], x[2 * j + 1]);
  std::vector<CLD> e(N / 2);
  for (int r = 0; r < N / 2; r++) e[r] = std::polar(LD(1), s * 2 * kPi * r / N);
  for (int len = 2; len <= N; len <<= 1) {
    int stride = N / len;
    for (int b = 0; b < N; b += len) {
      for (int j = 0; j < len / 2; j++) {
        CLD tw = e[j * stride];
        CLD u = z[b + j], v = z[b + j + len / 2] * tw;
        z[b + j] = u + v;
        z[b + j + len / 2] = u - v;
      }
    }
  }
  std::vector<LD> out(2 * N);
  for (int k = 0; k < N; k++) {
    out[2 * k] = z[k].real();
    out[2 * k + 1] = z[k].imag();
  }
  return out;
}

// ---- Work areas with guard words ----

// Offsets of the bit reversal for a complex transform of n doubles.
int brev_entries(int n) {
  int m = 1;
  while (8 * m * m < n) m *= 2;
  return m;
}

// iwork and w sized exactly by the documented contract, followed by guard words.
struct Work {
  std::vector<int> iwork;
  std::vector<double> w;
  int iwork_size, w_size;
  // ncplx: the longest complex transform in doubles; wlen: doubles of tables needed.
  Work(int ncplx, int wlen)
      : iwork(2 + brev_entries(ncplx) + kGuards, kGuardInt),
        w(wlen + kGuards, kGuardValue),
        iwork_size(2 + brev_entries(ncplx)),
        w_size(wlen) {
    iwork[0] = 0;
  }
  bool guards_intact() const {
    for (int i = iwork_size; i < iwork_size + kGuards; i++)
      if (iwork[i] != kGuardInt) return false;
    for (int i = w_size; i < w_size + kGuards; i++)
      if (w[i] != kGuardValue) return false;
    return true;
  }
};

std::vector<double> with_guard(const std::vector<double> &x) {
  std::vector<double> a(x);
  a.insert(a.end(), kGuards, kGuardValue);
  return a;
}

bool guard_intact(const std::vector<double> &a, std::size_t n) {
  for (std::size_t i = n; i < a.size(); i++)
    if (a[i] != kGuardValue) return false;
  return true;
}

// Error bound C (1 + log2 n) eps. On random data the errors of every transform stay below
// 0.6 (1 + log2 n) eps at all lengths; C = 1 (1.5 for round trips) leaves room for other seeds
// while a single wrong twiddle or point exceeds it by orders of magnitude.
double bound(double c, int n) { return c * (1 + log2i(n)) * kEps; }
constexpr double kOne = 1.0;        // one transform
constexpr double kRoundTrip = 1.5;  // forward then backward

constexpr int kMaxDirect = 1 << 14;  // longest transform compared with the direct sums

// ---- Shared reorderings and small kernels ----

TEST(FftShared, FourAndTwoPointKernels) {
  double f[8] = {0, 0, 1, 0, 0, 0, 0, 0}, b[8] = {0, 0, 1, 0, 0, 0, 0, 0};
  fft::cft4f(f);
  fft::cft4b(b);
  const double ef[8] = {1, 0, 0, 1, -1, 0, 0, -1}, eb[8] = {1, 0, 0, -1, -1, 0, 0, 1};
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(f[i], ef[i]) << i;
    EXPECT_EQ(b[i], eb[i]) << i;
  }
  double two[4] = {1.5, -2, 0.25, 3};
  fft::cft2(two);
  EXPECT_EQ(two[0], 1.75);
  EXPECT_EQ(two[1], 1);
  EXPECT_EQ(two[2], 1.25);
  EXPECT_EQ(two[3], -5);
  std::vector<double> x = random_data(8, 11), y = x;
  Refs ref = dft_complex(x);
  fft::cft4f(x.data());
  fft::cft4b(y.data());
  EXPECT_LT(rel_error(x.data(), ref.first), 2 * kEps);
  EXPECT_LT(rel_error(y.data(), ref.second), 2 * kEps);
}

// Position q receives the point found at from(q); no point is conjugated.
void expect_reordering(void (*f)(double *), int N, const std::function<int(int)> &from,
                       const char *name) {
  std::vector<double> a(2 * N);
  for (int p = 0; p < N; p++) {
    a[2 * p] = p;
    a[2 * p + 1] = p + 0.5;
  }
  f(a.data());
  for (int q = 0; q < N; q++) {
    EXPECT_EQ(a[2 * q], from(q)) << name << " position " << q;
    EXPECT_EQ(a[2 * q + 1], from(q) + 0.5) << name << " position " << q;
  }
}

TEST(FftShared, FixedReorderings) {
  expect_reordering(fft::cftbrev16, 16, [](int q) { return bitrev(q, 4); }, "cftbrev16");
  expect_reordering(fft::cftbrev16n, 16, [](int q) { return bitrev((16 - q) % 16, 4); },
                    "cftbrev16n");
  expect_reordering(fft::cftbrev8, 8, [](int q) { return bitrev(q, 3); }, "cftbrev8");
  expect_reordering(fft::cftbrev8n, 8, [](int q) { return bitrev((8 - q) % 8, 3); }, "cftbrev8n");
}

// ---- Tables ----

// Every entry of every sub-table against its definition; unwritten entries keep their guard.
void expect_twiddle_layout(int nw, const std::vector<double> &w) {
  for (int s = nw / 2; s >= 2; s /= 2) {
    const double *t = w.data() + nw - 2 * s;
    std::string where = "nw " + std::to_string(nw) + " sub-table " + std::to_string(s);
    EXPECT_EQ(t[0], 1.0) << where;
    EXPECT_NEAR(t[1], std::cos(kPi / 4), kEps) << where;
    if (s >= 4) {
      EXPECT_NEAR(t[2], 0.5 / std::cos(kPi / (2 * s)), 2 * kEps) << where;
      EXPECT_NEAR(t[3], 0.5 / std::cos(3 * kPi / (2 * s)), 4 * kEps) << where;
    }
    for (int q = 1; q < s / 4; q++) {
      LD a = kPi * q / s;
      EXPECT_NEAR(t[4 * q], std::cos(a), kEps) << where << " q " << q;
      EXPECT_NEAR(t[4 * q + 1], std::sin(a), kEps) << where << " q " << q;
      EXPECT_NEAR(t[4 * q + 2], std::cos(3 * a), 2 * kEps) << where << " q " << q;
      EXPECT_NEAR(t[4 * q + 3], std::sin(3 * a), 2 * kEps) << where << " q " << q;
    }
  }
  if (nw >= 2) {
    EXPECT_EQ(w[nw - 2], kGuardValue) << "nw " << nw;
    EXPECT_EQ(w[nw - 1], kGuardValue) << "nw " << nw;
  }
  EXPECT_EQ(w[nw], kGuardValue) << "nw " << nw;
}

TEST(FftTables, TwiddleLayoutAtEveryLength) {
  for (int nw = 1; nw <= 8192; nw *= 2) {
    std::vector<double> w(nw + kGuards, kGuardValue);
    int iwork[2] = {-5, 77};
    fft::wtabinit(nw, iwork, w.data());
    EXPECT_EQ(iwork[0], nw);
    EXPECT_EQ(iwork[1], 1);
    expect_twiddle_layout(nw, w);
  }
}

TEST(FftTables, TwiddleEdgeCases) {
  std::vector<double> w(64 + kGuards, kGuardValue);
  int iwork[2] = {0, 0};
  fft::wtabinit(2, iwork, w.data());
  EXPECT_EQ(w[0], kGuardValue);  // nw <= 2 writes no element
  EXPECT_EQ(iwork[0], 2);
  EXPECT_EQ(iwork[1], 1);

  fft::wtabinit(4, iwork, w.data());
  EXPECT_EQ(w[0], 1.0);
  EXPECT_EQ(w[1], std::cos(std::atan(1.0)));
  EXPECT_EQ(w[2], kGuardValue);

  std::fill(w.begin(), w.end(), kGuardValue);
  fft::wtabinit(8, iwork, w.data());
  EXPECT_EQ(w[4], 1.0);
  EXPECT_EQ(w[5], w[1]);
  EXPECT_NEAR(w[2], 0.5 / std::cos(kPi / 8), kEps);
  EXPECT_NEAR(w[3], 0.5 / std::cos(3 * kPi / 8), 2 * kEps);
  EXPECT_EQ(w[6], kGuardValue);
  EXPECT_EQ(w[7], kGuardValue);

  std::fill(w.begin(), w.end(), kGuardValue);
  fft::wtabinit(64, iwork, w.data());
  EXPECT_NEAR(w[4], std::cos(kPi / 32), kEps);
  EXPECT_NEAR(w[7], std::sin(3 * kPi / 32), kEps);
  EXPECT_NEAR(w[34], 0.5 / std::cos(kPi / 32), kEps);
  for (int i = 0; i < 4; i++) EXPECT_EQ(w[36 + i], w[8 + i]) << i;  // copied, not recomputed
  EXPECT_NEAR(w[58], 0.541196100146197, 1e-15);
  EXPECT_NEAR(w[59], 1.306562964876377, 1e-15);
  EXPECT_EQ(w[60], 1.0);
  EXPECT_EQ(w[61], w[1]);
}

TEST(FftTables, CosineTable) {
  for (int ncos : {1, 2, 8, 64, 4096}) {
    std::vector<double> c(ncos + kGuards, kGuardValue);
    int iwork[2] = {16, 1};
    fft::ctabinit(ncos, iwork, c.data());
    EXPECT_EQ(iwork[0], 16);
    EXPECT_EQ(iwork[1], ncos);
    if (ncos == 1) {
      EXPECT_EQ(c[0], kGuardValue);
      continue;
    }
    EXPECT_NEAR(c[0], std::cos(kPi / 4), kEps);
    for (int j = 1; j < ncos; j++)
      EXPECT_NEAR(c[j], 0.5 * std::cos(kPi * j / (2 * ncos)), kEps) << ncos << " " << j;
    EXPECT_EQ(c[ncos], kGuardValue);
  }
  double c8[8];
  int iwork[2] = {0, 0};
  fft::ctabinit(8, iwork, c8);
  EXPECT_NEAR(c8[3], 0.5 * std::cos(3 * kPi / 16), kEps);
  EXPECT_NEAR(c8[5], 0.5 * std::sin(3 * kPi / 16), kEps);
  EXPECT_EQ(c8[4], 0.5 * c8[0]);
}

// ---- Kernels: block transforms against the definitions, results in bit-reversed order ----

// Plain or shifted block transform of M = n/2 points, natural order.
std::vector<LD> block_oracle(const std::vector<double> &y, bool shifted) {
  int M = int(y.size()) / 2;
  TrigTable t(2 * M);
  std::vector<std::int64_t> yr(M), yi(M);
  std::vector<LD> out(2 * M);
  for (int p = 0; p < M; p++) {
    yr[p] = to_fixed_data(y[2 * p]);
    yi[p] = to_fixed_data(y[2 * p + 1]);
  }
  parallel_for(M, [&](int k) {
    std::uint64_t v = shifted ? 2 * k + 1 : 2 * k;
    CosSin r = dot(yr, t, 0, 1, v), i = dot(yi, t, 0, 1, v);
    out[2 * k] = r.c - i.s;
    out[2 * k + 1] = i.c + r.s;
  });
  return out;
}

// Natural order from bit-reversed order.
std::vector<double> unscramble(const std::vector<double> &a) {
  int M = int(a.size()) / 2, bits = log2i(M);
  std::vector<double> out(a.size());
  for (int k = 0; k < M; k++) {
    out[2 * k] = a[2 * bitrev(k, bits)];
    out[2 * k + 1] = a[2 * bitrev(k, bits) + 1];
  }
  return out;
}

struct TableFixture : ::testing::Test {
  static constexpr int kNw = 4096;  // serves blocks up to 16384 doubles
  std::vector<double> w;
  TableFixture() : w(kNw + kGuards, kGuardValue) {
    int iwork[2];
    fft::wtabinit(kNw, iwork, w.data());
  }
  // The kernels read their sub-tables from the whole table.
  fft::TableArgs args() const { return fft::TableArgs{nullptr, kNw, w.data(), 0, nullptr}; }
};

const fft::Kernels<fft::TableArgs> &K() { return fft::kernels<fft::TableArgs>(); }

using FftKernels = TableFixture;

TEST_F(FftKernels, BlockTransformsInBitReversedOrder) {
  struct Row {
    const char *name;
    int n;
    bool shifted;
    std::function<void(double *)> run;
  };
  const fft::TableArgs g = args();
  const std::vector<Row> rows = {
      {"cft8p", 16, false, [&](double *a) { K().cft8p(a, g); }},
      {"cft8s", 16, true, [&](double *a) { K().cft8s(a, g); }},
      {"cft16p", 32, false, [&](double *a) { K().cft16p(a, g); }},
      {"cft16s", 32, true, [&](double *a) { K().cft16s(a, g); }},
      {"cftmdl1+cftfx41", 64, false,
       [&](double *a) { K().cftmdl1(64, a, g); K().cftfx41(64, a, g); }},
      {"cftmdl1+cftfx41", 128, false,
       [&](double *a) { K().cftmdl1(128, a, g); K().cftfx41(128, a, g); }},
      {"cftmdl2+cftfx42", 64, true,
       [&](double *a) { K().cftmdl2(64, a, g); K().cftfx42(64, a, g); }},
      {"cftmdl2+cftfx42", 128, true,
       [&](double *a) { K().cftmdl2(128, a, g); K().cftfx42(128, a, g); }},
      {"cftfst+cftfx41", 64, false,
       [&](double *a) { K().cftfst(64, a, g); K().cftfx41(64, a, g); }},
      {"cftfst+cftfx41", 128, false,
       [&](double *a) { K().cftfst(128, a, g); K().cftfx41(128, a, g); }},
      {"cftmdl1+cftitp", 256, false,
       [&](double *a) { K().cftmdl1(256, a, g); K().cftitp(256, a, g); }},
      {"cftmdl1+cftitp", 512, false,
       [&](double *a) { K().cftmdl1(512, a, g); K().cftitp(512, a, g); }},
      {"cftmdl2+cftits", 256, true,
       [&](double *a) { K().cftmdl2(256, a, g); K().cftits(256, a, g); }},
      {"cftmdl2+cftits", 512, true,
       [&](double *a) { K().cftmdl2(512, a, g); K().cftits(512, a, g); }},
      {"cftrecp", 1024, false, [&](double *a) { K().cftrecp(1024, a, g); }},
      {"cftrecp", 8192, false, [&](double *a) { K().cftrecp(8192, a, g); }},
      {"cftrecs", 1024, true, [&](double *a) { K().cftrecs(1024, a, g); }},
      {"cftrecs", 4096, true, [&](double *a) { K().cftrecs(4096, a, g); }},
  };
  for (int rp = 0; rp < repeat(); rp++) {
    for (const Row &r : rows) {
      unsigned seed = 100 + r.n + 1000003u * rp;
      SCOPED_TRACE(trace(r.name, {r.n, seed}));
      std::vector<double> y = random_data(r.n, seed);
      std::vector<LD> ref = block_oracle(y, r.shifted);
      std::vector<double> a = with_guard(y);
      r.run(a.data());
      EXPECT_TRUE(guard_intact(a, r.n));
      a.resize(r.n);
      EXPECT_LT(rel_error(unscramble(a).data(), ref), bound(kOne, r.n));
    }
  }
  EXPECT_EQ(w[kNw], kGuardValue);
}

TEST_F(FftKernels, RadixFourStageOnImpulse) {
  // Point 0 alone feeds point 0 of every quarter, untwiddled.
  std::vector<double> a(32, 0.0);
  a[0] = 1;
  K().cftmdl1(32, a.data(), args());
  for (int i = 0; i < 32; i++) EXPECT_EQ(a[i], i % 8 == 0 ? 1.0 : 0.0) << i;
}

TEST_F(FftKernels, ShiftedSixteenOnImpulse) {
  std::vector<double> a(32, 0.0);
  a[2] = 1;  // point 1
  K().cft16s(a.data(), args());
  for (int k = 0; k < 16; k++) {
    LD t = kPi * (k + 0.5L) / 8;
    int q = bitrev(k, 4);
    EXPECT_NEAR(a[2 * q], std::cos(t), 2 * kEps) << k;
    EXPECT_NEAR(a[2 * q + 1], std::sin(t), 2 * kEps) << k;
  }
}

TEST_F(FftKernels, FirstStageMatchesFullResolutionStage) {
  for (int n : {64, 128, 256, 2048, 8192}) {
    std::vector<double> x = random_data(n, 7 + n);
    std::vector<double> a = with_guard(x), b = x;
    K().cftfst(n, a.data(), args());
    K().cftmdl1(n, b.data(), args());
    EXPECT_TRUE(guard_intact(a, n)) << n;
    std::vector<LD> ref(b.begin(), b.end());
    EXPECT_LT(rel_error(a.data(), ref), 4 * kEps) << n;

    // The conjugating variant reads the input conjugated and does not conjugate the output.
    std::vector<double> c = x, d = x;
    for (int j = 1; j < n; j += 2) d[j] = -d[j];
    K().cftfstc(n, c.data(), args());
    K().cftfst(n, d.data(), args());
    EXPECT_EQ(c, d) << n;
  }
}

// ---- Bit reversal ----

TEST(FftBitReversal, PermutesAndConjugates) {
  for (int n = 64; n <= kMaxDirect; n *= 2) {
    int N = n / 2, bits = log2i(N);
    std::vector<int> ioff(brev_entries(n) + kGuards, kGuardInt);
    std::vector<double> a(n), b(n);
    for (int p = 0; p < N; p++) {
      a[2 * p] = b[2 * p] = p;
      a[2 * p + 1] = b[2 * p + 1] = p + 0.5;
    }
    const fft::TableArgs g{ioff.data(), 0, nullptr, 0, nullptr};
    K().cftbrev(n, a.data(), g);
    K().cftbrevc(n, b.data(), g);
    bool ok = true;
    for (int q = 0; q < N && ok; q++) {
      int p = bitrev(q, bits);
      ok = a[2 * q] == p && a[2 * q + 1] == p + 0.5 && b[2 * q] == p && b[2 * q + 1] == -(p + 0.5);
      EXPECT_TRUE(ok) << "n " << n << " position " << q;
    }
    for (int i = brev_entries(n); i < int(ioff.size()); i++) EXPECT_EQ(ioff[i], kGuardInt) << n;
  }
}

// ---- Complex transform ----

TEST(FftComplex, DirectSumsAtEveryLength) {
  for (const Sample &run : runs(2, kMaxDirect, 1000)) {
    int n = run.n;
    std::vector<double> x = random_data(n, run.seed);
    Refs ref = dft_complex(x);
    for (int sgn : {1, -1}) {
      SCOPED_TRACE(trace("sgn=" + std::to_string(sgn), run));
      Work wk(n, std::max(n / 4, 1));
      std::vector<double> a = with_guard(x);
      fft::cfttrans(n, sgn, a.data(), wk.iwork.data(), wk.w.data());
      EXPECT_TRUE(guard_intact(a, n));
      EXPECT_TRUE(wk.guards_intact());
      EXPECT_LT(rel_error(a.data(), sgn > 0 ? ref.first : ref.second), bound(kOne, n));
    }
  }
}

TEST(FftComplex, LongTransformsAgainstReferenceFft) {
  int nmax = 1 << 20;
  Work wk(nmax, nmax / 4);
  for (const Sample &run : runs(2 * kMaxDirect, nmax, 2000)) {
    int n = run.n;
    if (log2i(n) % 2 == 0) continue;  // 2^15, 2^17, 2^19: both parities of log2 n are below
    for (int sgn : {1, -1}) {
      SCOPED_TRACE(trace("sgn=" + std::to_string(sgn), run));
      std::vector<double> x = random_data(n, run.seed + sgn);
      std::vector<LD> ref = fft_reference(x, sgn);
      std::vector<double> a = x;
      fft::cfttrans(n, sgn, a.data(), wk.iwork.data(), wk.w.data());
      EXPECT_LT(rel_error(a.data(), ref), bound(kOne, n));
    }
  }
  EXPECT_TRUE(wk.guards_intact());
}

TEST(FftComplex, EdgeCases) {
  Work wk(64, 16);
  double two[2] = {0.75, -3};
  fft::cfttrans(2, -1, two, wk.iwork.data(), wk.w.data());
  EXPECT_EQ(two[0], 0.75);
  EXPECT_EQ(two[1], -3);

  double four[4] = {1, 2, 3, -5};
  fft::cfttrans(4, 1, four, wk.iwork.data(), wk.w.data());
  EXPECT_EQ(four[0], 4);
  EXPECT_EQ(four[1], -3);
  EXPECT_EQ(four[2], -2);
  EXPECT_EQ(four[3], 7);

  double eight[8] = {0, 0, 1, 0, 0, 0, 0, 0};  // A[k] = i^k
  fft::cfttrans(8, 1, eight, wk.iwork.data(), wk.w.data());
  const double e8[8] = {1, 0, 0, 1, -1, 0, 0, -1};
  for (int i = 0; i < 8; i++) EXPECT_EQ(eight[i], e8[i]) << i;

  // The first transform builds the table for n/4 and voids the cosine table.
  Work fresh(64, 16);
  fresh.iwork[1] = 12345;
  std::vector<double> a(64, 0.0);
  a[0] = 1;
  fft::cfttrans(64, 1, a.data(), fresh.iwork.data(), fresh.w.data());
  EXPECT_EQ(fresh.iwork[0], 16);
  EXPECT_EQ(fresh.iwork[1], 1);
  EXPECT_TRUE(fresh.guards_intact());
  for (int k = 0; k < 32; k++) {
    EXPECT_NEAR(a[2 * k], 1.0, kEps) << k;
    EXPECT_NEAR(a[2 * k + 1], 0.0, kEps) << k;
  }

  // sgn = 0 is the forward transform.
  std::vector<double> x = random_data(64, 5), y = x;
  fft::cfttrans(64, 0, x.data(), wk.iwork.data(), wk.w.data());
  fft::cfttrans(64, 1, y.data(), wk.iwork.data(), wk.w.data());
  EXPECT_EQ(x, y);
  EXPECT_TRUE(wk.guards_intact());
}

TEST(FftComplex, RoundTripScalesByPointCount) {
  Work wk(1 << 16, 1 << 14);
  for (const Sample &run : runs(4, 1 << 16, 3000)) {
    int n = run.n;
    std::vector<double> x = random_data(n, run.seed), a = x;
    fft::cfttrans(n, 1, a.data(), wk.iwork.data(), wk.w.data());
    fft::cfttrans(n, -1, a.data(), wk.iwork.data(), wk.w.data());
    std::vector<LD> ref(n);
    for (int i = 0; i < n; i++) ref[i] = LD(x[i]) * (n / 2);
    EXPECT_LT(rel_error(a.data(), ref), bound(kRoundTrip, n)) << trace("", run);
  }
}

// A slice in the lower half (a[0 .. n/2], with a[n/2] the one value of the upper half): the
// forward transform that leaves the upper half unread gives the bits of the full transform of
// the array with that half +0, whatever the upper half held; a NaN there would show.
TEST(FftComplex, LowerHalfTransformGivesTheBitsOfTheFullOne) {
  Work wk(1 << 16, 1 << 14);
  for (int n = 2; n <= (1 << 16); n *= 2) {
    for (int kind = 0; kind < 2; kind++) {
      SCOPED_TRACE(::testing::Message() << "n=" << n << " kind=" << kind);
      std::vector<double> x = random_data(n, 7000 + n + kind);
      for (int i = 0; i <= n / 2; i++) {
        if (kind == 0) x[i] = std::round(x[i] * 5000);  // digits as loaded, with +0s
        if (x[i] == 0) x[i] = 0.0;
      }
      for (int i = n / 2 + 1; i < n; i++) x[i] = 0.0;
      std::vector<double> full = with_guard(x), lower = with_guard(x);
      for (int i = n / 2 + 1; i < n; i++) lower[i] = std::nan("");
      fft::cfttrans(n, 1, full.data(), wk.iwork.data(), wk.w.data());
      fft::cfttrans_lower(n, lower.data(), wk.iwork.data(), wk.w.data());
      EXPECT_EQ(std::memcmp(full.data(), lower.data(), n * sizeof(double)), 0);
      EXPECT_TRUE(guard_intact(lower, n));
    }
  }
}

// The convolution entries. Forward: the bits of cfttrans_lower, point k at position bitrev(k).
// Backward: a spectrum given in that order comes back as the negative-exponent transform of its
// natural order, in natural order, against the direct sums (to 2^14) and the reference FFT
// beyond; both parities of log2 n and the short lengths that permute point by point.
TEST(FftComplex, ConvolutionEntriesWorkInBitReversedOrder) {
  const int nmax = 1 << 18;
  Work wk(nmax, nmax / 4);
  for (int n = 2; n <= nmax; n *= 2) {
    SCOPED_TRACE(::testing::Message() << "n=" << n);
    const int points = n / 2, bits = log2i(points);
    std::vector<double> x = random_data(n, 8100 + n);
    for (int i = n / 2 + 1; i < n; i++) x[i] = 0.0;
    std::vector<double> natural = x, rev = with_guard(x);
    for (int i = n / 2 + 1; i < n; i++) rev[i] = std::nan("");
    fft::cfttrans_lower(n, natural.data(), wk.iwork.data(), wk.w.data());
    fft::cfttrans_lower_rev(n, rev.data(), wk.iwork.data(), wk.w.data());
    int moved = 0;
    for (int k = 0; k < points; k++) {
      const int p = bitrev(k, bits);
      if (rev[2 * p] != natural[2 * k] || rev[2 * p + 1] != natural[2 * k + 1]) moved++;
    }
    EXPECT_EQ(moved, 0);
    EXPECT_TRUE(guard_intact(rev, n));

    std::vector<double> y = random_data(n, 8200 + n);
    std::vector<LD> ref = n <= kMaxDirect ? dft_complex(y).second : fft_reference(y, -1);
    std::vector<double> a = with_guard(y);
    for (int k = 0; k < points; k++) {
      a[2 * bitrev(k, bits)] = y[2 * k];
      a[2 * bitrev(k, bits) + 1] = y[2 * k + 1];
    }
    fft::cfttrans_rev_back(n, a.data(), wk.iwork.data(), wk.w.data());
    EXPECT_LT(rel_error(a.data(), ref), bound(kOne, n));
    EXPECT_TRUE(guard_intact(a, n));
  }
  EXPECT_TRUE(wk.guards_intact());
}

TEST(FftComplex, TableServesShorterTransformsUnchanged) {
  Work wk(4096, 1024);
  wk.iwork[1] = -99;
  std::vector<double> a = random_data(4096, 9);
  fft::cfttrans(4096, 1, a.data(), wk.iwork.data(), wk.w.data());
  EXPECT_EQ(wk.iwork[0], 1024);
  EXPECT_EQ(wk.iwork[1], 1);
  const std::vector<double> table = wk.w;
  for (int n : {1024, 256, 64, 32, 16}) {
    std::vector<double> x = random_data(n, 40 + n);
    Refs ref = dft_complex(x);
    for (int sgn : {1, -1}) {
      std::vector<double> b = x;
      fft::cfttrans(n, sgn, b.data(), wk.iwork.data(), wk.w.data());
      EXPECT_LT(rel_error(b.data(), sgn > 0 ? ref.first : ref.second), bound(kOne, n))
          << n << " " << sgn;
      EXPECT_EQ(wk.iwork[0], 1024);
      EXPECT_TRUE(wk.w == table) << n;
    }
  }
}

TEST(FftComplex, TwiddleRebuildVoidsCosineTable) {
  Work wk(4096, 1024 + 1024);
  std::vector<double> a = random_data(1024, 1);
  fft::cfttrans(1024, 1, a.data(), wk.iwork.data(), wk.w.data());
  fft::ctabinit(256, wk.iwork.data(), wk.w.data() + wk.iwork[0]);
  EXPECT_EQ(wk.iwork[1], 256);
  fft::cfttrans(1024, -1, a.data(), wk.iwork.data(), wk.w.data());
  EXPECT_EQ(wk.iwork[1], 256);  // no rebuild, cosine table still valid
  a = random_data(4096, 2);
  fft::cfttrans(4096, 1, a.data(), wk.iwork.data(), wk.w.data());
  EXPECT_EQ(wk.iwork[0], 1024);
  EXPECT_EQ(wk.iwork[1], 1);
  EXPECT_TRUE(wk.guards_intact());
}

// ---- Real and trigonometric transforms ----

using RealRun = void (*)(int, int, double *, int *, double *);

TEST(FftReal, DirectSumsAtEveryLength) {
  for (const Sample &run : runs(2, kMaxDirect, 4000)) {
    int n = run.n;
    std::vector<double> x = random_data(n, run.seed);
    Refs rft{rdft_forward(x), rdft_backward(x)}, t2 = type2(x), t3 = type3(x);
    int rft_tables = 2 * std::max(n / 4, 1), trig_tables = std::max(n / 4, 1) + n;  // nw + ncos
    const struct {
      const char *name;
      RealRun run;
      int sgn;
      const std::vector<LD> &ref;
      int tables;
    } cases[] = {
        {"rfttrans", fft::rfttrans, 1, rft.first, rft_tables},
        {"rfttrans", fft::rfttrans, -1, rft.second, rft_tables},
        {"dcttrans", fft::dcttrans, -1, t2.first, trig_tables},
        {"dsttrans", fft::dsttrans, -1, t2.second, trig_tables},
        {"dcttrans", fft::dcttrans, 1, t3.first, trig_tables},
        {"dsttrans", fft::dsttrans, 1, t3.second, trig_tables},
    };
    for (const auto &c : cases) {
      SCOPED_TRACE(trace(std::string(c.name) + " sgn=" + std::to_string(c.sgn), run));
      Work wk(n, c.tables);
      std::vector<double> a = with_guard(x);
      c.run(n, c.sgn, a.data(), wk.iwork.data(), wk.w.data());
      EXPECT_TRUE(guard_intact(a, n));
      EXPECT_TRUE(wk.guards_intact());
      EXPECT_LT(rel_error(a.data(), c.ref), bound(kOne, n));
    }
  }
}

TEST(FftReal, TypeOneDirectSumsAtEveryLength) {
  for (const Sample &run : runs(2, kMaxDirect, 5000)) {
    int n = run.n;
    std::vector<double> x = random_data(n + 1, run.seed);
    Refs ref = type1(x);
    for (bool sine : {false, true}) {
      SCOPED_TRACE(trace(sine ? "dst1trans" : "dct1trans", run));
      Work wk(std::max(n / 2, 2), std::max(n / 8, 1) + std::max(n / 2, 1));
      std::vector<double> a = with_guard(x), t(n / 2 + 1 + kGuards, kGuardValue);
      if (sine) a[0] = std::numeric_limits<double>::quiet_NaN();  // ignored on input
      (sine ? fft::dst1trans : fft::dct1trans)(n, a.data(), t.data(), wk.iwork.data(),
                                                wk.w.data());
      EXPECT_TRUE(guard_intact(a, n + 1));
      EXPECT_TRUE(guard_intact(t, n / 2 + 1));
      EXPECT_TRUE(wk.guards_intact());
      if (sine) {
        EXPECT_EQ(a[0], 0.0);
      }
      // a[n] is not part of the sine transform: ref.second has n values.
      EXPECT_LT(rel_error(a.data(), sine ? ref.second : ref.first), bound(kOne, n));
    }
  }
}

TEST(FftReal, RealTransformEdgeCases) {
  Work wk(16, 8);
  std::vector<double> a(16, 0.0);
  a[1] = 1;
  fft::rfttrans(16, 1, a.data(), wk.iwork.data(), wk.w.data());
  EXPECT_NEAR(a[0], 1, kEps);
  EXPECT_NEAR(a[1], -1, kEps);
  for (int k = 1; k < 8; k++) {
    EXPECT_NEAR(a[2 * k], std::cos(2 * kPi * k / 16), 2 * kEps) << k;
    EXPECT_NEAR(a[2 * k + 1], std::sin(2 * kPi * k / 16), 2 * kEps) << k;
  }
  double two[2] = {0.5, 2};
  fft::rfttrans(2, 1, two, wk.iwork.data(), wk.w.data());
  EXPECT_EQ(two[0], 2.5);
  EXPECT_EQ(two[1], -1.5);
  EXPECT_TRUE(wk.guards_intact());
}

TEST(FftReal, RoundTrips) {
  for (const Sample &run : runs(2, 4096, 6000)) {
    int n = run.n;
    SCOPED_TRACE(trace("", run));
    Work wk(n, n / 4 + n + 1);
    std::vector<double> x = random_data(n, run.seed), a = x, b = x;
    fft::rfttrans(n, 1, a.data(), wk.iwork.data(), wk.w.data());
    fft::rfttrans(n, -1, a.data(), wk.iwork.data(), wk.w.data());
    fft::dcttrans(n, -1, b.data(), wk.iwork.data(), wk.w.data());
    b[0] *= 0.5;
    fft::dcttrans(n, 1, b.data(), wk.iwork.data(), wk.w.data());
    std::vector<LD> ref(n);
    for (int i = 0; i < n; i++) ref[i] = LD(x[i]) * (n / 2);
    EXPECT_LT(rel_error(a.data(), ref), bound(kRoundTrip, n)) << "rfttrans " << n;
    EXPECT_LT(rel_error(b.data(), ref), bound(kRoundTrip, n)) << "dcttrans " << n;
    EXPECT_TRUE(wk.guards_intact());
  }
}

TEST(FftReal, TableRulesGrowOnly) {
  Work wk(4096, 1024 + 4096);
  std::vector<double> a = random_data(1024, 3);
  fft::rfttrans(1024, 1, a.data(), wk.iwork.data(), wk.w.data());
  EXPECT_EQ(wk.iwork[0], 256);
  EXPECT_EQ(wk.iwork[1], 256);
  std::vector<double> c(256);
  int iw[2];
  fft::ctabinit(256, iw, c.data());
  EXPECT_TRUE(std::equal(c.begin(), c.end(), wk.w.begin() + 256));

  fft::dcttrans(1024, -1, a.data(), wk.iwork.data(), wk.w.data());  // cosine table to n
  EXPECT_EQ(wk.iwork[0], 256);
  EXPECT_EQ(wk.iwork[1], 1024);
  const std::vector<double> table = wk.w;
  fft::rfttrans(1024, -1, a.data(), wk.iwork.data(), wk.w.data());
  std::vector<double> t(2048 + 1);
  std::vector<double> b = random_data(4097, 4);
  fft::dct1trans(2048, b.data(), t.data(), wk.iwork.data(), wk.w.data());
  EXPECT_EQ(wk.iwork[0], 256);  // 2048 <= 8 * 256
  EXPECT_EQ(wk.iwork[1], 1024);
  EXPECT_TRUE(wk.w == table);

  // A twiddle rebuild moves the cosine table and makes the next user rebuild it.
  a = random_data(4096, 5);
  fft::rfttrans(4096, 1, a.data(), wk.iwork.data(), wk.w.data());
  EXPECT_EQ(wk.iwork[0], 1024);
  EXPECT_EQ(wk.iwork[1], 1024);
  std::vector<double> c2(1024);
  fft::ctabinit(1024, iw, c2.data());
  EXPECT_TRUE(std::equal(c2.begin(), c2.end(), wk.w.begin() + 1024));
  EXPECT_TRUE(wk.guards_intact());
}

// ---- Kernel paths and data alignment ----

bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Under PI_TEST_FFT_PATH, which EnvironmentChoosesThePathOfTheTransforms sets for the runs of
// this program it starts, the kernels in use must be that path's ("avx2" or "portable").
class ExpectedPath : public testing::Environment {
 public:
  void SetUp() override {
    const char *want = std::getenv("PI_TEST_FFT_PATH");
    if (want == nullptr) return;
    const char *got = fft::isa::active() == fft::isa::Path::kAvx2 ? "avx2" : "portable";
    EXPECT_STREQ(got, want) << "the path chosen";
  }
};
testing::Environment *const kExpectedPath = testing::AddGlobalTestEnvironment(new ExpectedPath);

// PI_AGM_PORTABLE_FFT chooses the kernels once per process: unset or "0" the AVX2 ones where the
// processor has them, anything else the portable ones. This program runs again under each
// setting, and the transforms of that process must match their direct sums.
TEST(FftPaths, EnvironmentChoosesThePathOfTheTransforms) {
  if (std::getenv("PI_AGM_PORTABLE_FFT") != nullptr && std::getenv("PI_TEST_FFT_PATH") == nullptr)
    GTEST_SKIP() << "the run without PI_AGM_PORTABLE_FFT tries every setting";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const char *const saved = std::getenv("PI_AGM_PORTABLE_FFT");
  const std::string before = saved ? saved : "";
  const struct {
    const char *value;  // nullptr: unset
    bool portable;
  } rows[] = {{nullptr, false}, {"0", false}, {"1", true}, {"00", true}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.value ? std::string("PI_AGM_PORTABLE_FFT=\"") + row.value + "\"" : "unset");
    if (row.value) {
      setenv("PI_AGM_PORTABLE_FFT", row.value, 1);
    } else {
      unsetenv("PI_AGM_PORTABLE_FFT");
    }
    setenv("PI_TEST_FFT_PATH", !row.portable && fft::isa::avx2_available() ? "avx2" : "portable", 1);
    testing_support::ScratchDir dir;
    testing_support::RunOptions options;
    options.args = {"--gtest_filter=FftComplex.DirectSumsAtEveryLength:"
                    "FftComplex.ConvolutionEntriesWorkInBitReversedOrder"};
    const auto run = testing_support::run_program(self, "", dir.path(), options);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("[  PASSED  ] 2 tests."), std::string::npos) << run.out;
  }
  unsetenv("PI_TEST_FFT_PATH");
  if (saved) {
    setenv("PI_AGM_PORTABLE_FFT", before.c_str(), 1);
  } else {
    unsetenv("PI_AGM_PORTABLE_FFT");
  }
}

// The AVX2 kernels run the very operations of the portable ones on wider registers, so every
// routine must give the same bits on both paths. The data start one double past a vector
// boundary, as in the programs (which transform x + 1).
TEST(FftPaths, EveryKernelGivesTheSameBitsOnBothPaths) {
  if (!fft::isa::avx2_available()) GTEST_SKIP() << "no AVX2 kernels on this machine";
  using Kernels = fft::Kernels<fft::TableArgs>;
  const Kernels &kp = fft::kernels_on<fft::TableArgs>(fft::isa::Path::kPortable);
  const Kernels &kv = fft::kernels_on<fft::TableArgs>(fft::isa::Path::kAvx2);
  constexpr int kNw = 1 << 14, kMax = 4 * kNw;
  std::vector<double> w(2 * kNw + kGuards, kGuardValue);
  std::vector<int> iwork(2 + brev_entries(kMax) + kGuards, kGuardInt);
  fft::wtabinit(kNw, iwork.data(), w.data());
  double *tw = w.data(), *c = w.data() + kNw;
  int *ioff = iwork.data() + 2;
  const fft::TableArgs g{ioff, kNw, tw, 0, nullptr};

  using Run = std::function<void(const Kernels &, double *)>;
  struct Row {
    std::string name;
    int n;
    Run run;
  };
  std::vector<Row> rows;
  for (int n = 4; n <= kMax; n *= 2) {  // n = 2 is the identity
    rows.push_back({"cftfwd", n, [=](const Kernels &k, double *a) { k.cftfwd(n, a, g); }});
    rows.push_back({"cftbwd", n, [=](const Kernels &k, double *a) { k.cftbwd(n, a, g); }});
  }
  for (int n = 64; n <= kMax; n *= 2) {
    rows.push_back({"cftbrev", n, [=](const Kernels &k, double *a) { k.cftbrev(n, a, g); }});
    rows.push_back({"cftbrevc", n, [=](const Kernels &k, double *a) { k.cftbrevc(n, a, g); }});
    rows.push_back({"cftfst", n, [=](const Kernels &k, double *a) { k.cftfst(n, a, g); }});
    rows.push_back({"cftfstc", n, [=](const Kernels &k, double *a) { k.cftfstc(n, a, g); }});
    rows.push_back({"cftfwdz_rev", n, [=](const Kernels &k, double *a) { k.cftfwdz_rev(n, a, g); }});
    rows.push_back({"cftbwd_rev", n, [=](const Kernels &k, double *a) { k.cftbwd_rev(n, a, g); }});
  }
  // The radix stage and its blocks, short and long: the cosine table of the longest serves
  // every shorter length of its factor.
  for (int r : {3, 5}) {
    const int top = r << 14;
    std::shared_ptr<std::vector<double>> ct = std::make_shared<std::vector<double>>(top / 4);
    int iw[2];
    fft::ctabinit(top / 4, iw, ct->data());
    for (int n = 2 * r; n <= top; n *= 4) {
      const fft::TableArgs gr{ioff, kNw, tw, top / 4, ct->data()};
      rows.push_back({"cftfwdz_rev", n, [=](const Kernels &k, double *a) { (void)ct, k.cftfwdz_rev(n, a, gr); }});
      rows.push_back({"cftbwd_rev", n, [=](const Kernels &k, double *a) { (void)ct, k.cftbwd_rev(n, a, gr); }});
    }
  }
  for (int n = 32; n <= kNw; n *= 2) {  // cftmdl2 needs the sub-table of n/2 <= kNw/2 entries
    rows.push_back({"cftmdl1", n, [=](const Kernels &k, double *a) { k.cftmdl1(n, a, g); }});
    rows.push_back({"cftmdl2", n, [=](const Kernels &k, double *a) { k.cftmdl2(n, a, g); }});
  }
  for (int n : {64, 128}) {
    rows.push_back({"cftfx41", n, [=](const Kernels &k, double *a) { k.cftfx41(n, a, g); }});
    rows.push_back({"cftfx42", n, [=](const Kernels &k, double *a) { k.cftfx42(n, a, g); }});
  }
  for (int n : {256, 512}) {
    rows.push_back({"cftitp", n, [=](const Kernels &k, double *a) { k.cftitp(n, a, g); }});
    rows.push_back({"cftits", n, [=](const Kernels &k, double *a) { k.cftits(n, a, g); }});
  }
  for (int n = 256; n <= kNw; n *= 4) {  // both parities of log2 n, iterative and recursive quarters
    rows.push_back({"cftrecp", n, [=](const Kernels &k, double *a) { k.cftrecp(n, a, g); }});
    rows.push_back({"cftrecs", n, [=](const Kernels &k, double *a) { k.cftrecs(n, a, g); }});
    rows.push_back({"cftrecp", 2 * n, [=](const Kernels &k, double *a) { k.cftrecp(2 * n, a, g); }});
  }
  rows.push_back({"cft16p", 32, [=](const Kernels &k, double *a) { k.cft16p(a, g); }});
  rows.push_back({"cft16s", 32, [=](const Kernels &k, double *a) { k.cft16s(a, g); }});
  rows.push_back({"cft8p", 16, [=](const Kernels &k, double *a) { k.cft8p(a, g); }});
  rows.push_back({"cft8s", 16, [=](const Kernels &k, double *a) { k.cft8s(a, g); }});
  // Split steps with the cosine table of the length itself (neighbouring weights) and of four
  // times the length (every fourth entry).
  for (int n = 8; n <= kMax; n *= 2) {
    for (int ncos : {n / 4, n}) {
      if (ncos > kNw) continue;
      rows.push_back({"rftpost ncos=" + std::to_string(ncos), n, [=](const Kernels &k, double *a) {
                        int iw[2];
                        fft::ctabinit(ncos, iw, c);
                        k.rftpost(n, a, {ioff, kNw, tw, ncos, c});
                      }});
      rows.push_back({"rftpre ncos=" + std::to_string(ncos), n, [=](const Kernels &k, double *a) {
                        int iw[2];
                        fft::ctabinit(ncos, iw, c);
                        k.rftpre(n, a, {ioff, kNw, tw, ncos, c});
                      }});
    }
  }
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name + " n=" + std::to_string(r.n));
    std::vector<double> x = random_data(r.n + 1, 77 + r.n), on_p = x, on_v = x;
    r.run(kp, on_p.data() + 1);
    r.run(kv, on_v.data() + 1);
    EXPECT_TRUE(same_bits(on_p, on_v));
    EXPECT_FALSE(same_bits(on_p, x));  // the routine did something
  }
  EXPECT_EQ(w[2 * kNw], kGuardValue);
}

// Neither path may depend on where the data start: the same bits at every offset from a
// 32-byte boundary.
TEST(FftPaths, TransformsDoNotDependOnAlignment) {
  for (int n = 2; n <= (1 << 16); n *= 2) {
    std::vector<double> x = random_data(n, 500 + n);
    Work wk(n, n / 4 + n / 4 + 1);
    std::vector<double> ref_c, ref_r;
    for (int offset = 0; offset < 4; offset++) {
      SCOPED_TRACE("n=" + std::to_string(n) + " offset=" + std::to_string(offset));
      std::vector<double> buf(n + 8);
      double *a = buf.data();
      while (reinterpret_cast<std::uintptr_t>(a) % 32 != 0) a++;
      a += offset;
      std::copy(x.begin(), x.end(), a);
      fft::cfttrans(n, 1, a, wk.iwork.data(), wk.w.data());
      fft::cfttrans(n, -1, a, wk.iwork.data(), wk.w.data());
      std::vector<double> c(a, a + n);
      std::copy(x.begin(), x.end(), a);
      fft::rfttrans(n, 1, a, wk.iwork.data(), wk.w.data());
      fft::rfttrans(n, -1, a, wk.iwork.data(), wk.w.data());
      std::vector<double> r(a, a + n);
      if (offset == 0) {
        ref_c = c;
        ref_r = r;
      } else {
        EXPECT_TRUE(same_bits(c, ref_c));
        EXPECT_TRUE(same_bits(r, ref_r));
      }
    }
    EXPECT_TRUE(wk.guards_intact());
  }
}

// The split steps read every ks-th cosine entry when the cosine table is longer than the
// transform needs (after a longer transform of the run): the real DFT must not change.
TEST(FftReal, LongerTablesGiveTheSameSpectrum) {
  for (int n = 8; n <= 4096; n *= 2) {
    std::vector<double> x = random_data(n, 900 + n);
    std::vector<LD> ref = rdft_forward(x);
    Work wk(4 * n, 4 * n + 4 * n);
    std::vector<double> big(4 * n, 0.0);
    fft::dcttrans(4 * n, -1, big.data(), wk.iwork.data(), wk.w.data());  // ncos = 4n, nw = n
    ASSERT_EQ(wk.iwork[1], 4 * n);
    std::vector<double> a = with_guard(x);
    fft::rfttrans(n, 1, a.data(), wk.iwork.data(), wk.w.data());
    EXPECT_EQ(wk.iwork[1], 4 * n) << n;  // used, not rebuilt
    EXPECT_TRUE(guard_intact(a, n));
    EXPECT_LT(rel_error(a.data(), ref), bound(kOne, n)) << n;
    fft::rfttrans(n, -1, a.data(), wk.iwork.data(), wk.w.data());
    std::vector<LD> back(n);
    for (int i = 0; i < n; i++) back[i] = LD(x[i]) * (n / 2);
    EXPECT_LT(rel_error(a.data(), back), bound(kRoundTrip, n)) << n;
    EXPECT_TRUE(wk.guards_intact());
  }
}

}  // namespace
