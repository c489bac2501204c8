// Tests of the table-free transforms: every transform against the direct sums of its
// definition (long double) at every power of two up to 2^14 doubles, against a long-double
// reference FFT from 2^13 to 2^16, and against the table-driven package on the same data; the
// twiddles of the radix-4 stages and the weights of the split steps and rotations read out at
// every length up to 2^20 (the restarts); the block kernels, the bit reversals and the small
// examples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fft/fft.h"
#include "fft/fft_internal.h"
#include "fft/fft_isa.h"
#include "fft/fft_tablefree.h"
#include "fft/fft_radix.h"
#include "fft/fft_tablefree_internal.h"
#include "tests/support/mp_oracle.h"

namespace tf = fft::tablefree;

// The table-free kernels of the active path.
const fft::Kernels<fft::FreeArgs> &FK() { return fft::kernels<fft::FreeArgs>(); }

namespace {

using Ld = long double;
using Cld = std::complex<Ld>;
using Vec = std::vector<double>;
using LdVec = std::vector<Ld>;

const Ld kTwoPi = 6.283185307179586476925286766559005768L;
const double kEps = 0x1p-53;
constexpr double kGuardValue = 1234.5678;

int log2i(int n) {
  int b = 0;
  while ((1 << b) < n) b++;
  return b;
}

int bitrev(int k, int bits) {
  int r = 0;
  for (int b = 0; b < bits; b++) r |= ((k >> b) & 1) << (bits - 1 - b);
  return r;
}

Vec random_data(int count, std::mt19937_64 &rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Vec x(count);
  for (double &v : x) v = u(rng);
  return x;
}

double norm2(const Vec &x) {
  long double s = 0;
  for (double v : x) s += (long double)v * v;
  return double(std::sqrt(s));
}

// |y - ref| at its largest, in units of eps * log2(n) * ||x||_2: the scale of the rounding
// error of a fast transform of n doubles. Entries of ref that are NaN were not computed.
double scaled_error(const Vec &y, const LdVec &ref, const Vec &x, int n) {
  long double e = 0;
  for (size_t i = 0; i < y.size(); i++) {
    if (!std::isnan(ref[i])) e = std::max(e, std::fabs((long double)y[i] - ref[i]));
  }
  return double(e) / (kEps * std::max(1, log2i(n)) * std::max(norm2(x), 1e-300));
}

// ---- Direct sums of the definitions -------------------------------------------------------

// Which of count outputs a direct sum computes: all of them, or (sparse) the first and last
// four and a scattered one in 64; the others are left NaN.
bool pick(int i, int count, bool sparse) {
  return !sparse || i < 4 || i >= count - 4 || ((uint32_t(i) * 2654435761u) >> 26) == 0;
}

const Ld kNaN = std::numeric_limits<Ld>::quiet_NaN();

// cos and sin of 2 pi r / period for r in [0, period), period a power of two.
struct Circle {
  LdVec c, s;
  int mask;
  explicit Circle(int period) : c(period), s(period), mask(period - 1) {
    for (int r = 0; r < period; r++) {
      c[r] = std::cos(kTwoPi * r / period);
      s[r] = std::sin(kTwoPi * r / period);
    }
  }
};

LdVec direct_cdft(int n, int sgn, const Vec &x, bool sparse) {
  const int np = n / 2;
  Circle t(np);
  const Ld sg = sgn >= 0 ? 1 : -1;
  LdVec y(n, kNaN);
  for (int k = 0; k < np; k++) {
    if (!pick(k, np, sparse)) continue;
    Ld re = 0, im = 0;
    for (int j = 0, r = 0; j < np; j++, r = (r + k) & t.mask) {
      re += x[2 * j] * t.c[r] - sg * x[2 * j + 1] * t.s[r];
      im += x[2 * j + 1] * t.c[r] + sg * x[2 * j] * t.s[r];
    }
    y[2 * k] = re;
    y[2 * k + 1] = im;
  }
  return y;
}

LdVec direct_rdft(int n, int sgn, const Vec &x, bool sparse) {
  Circle t(n);
  LdVec y(n, kNaN);
  if (sgn >= 0) {
    Ld s0 = 0, s1 = 0;
    for (int j = 0; j < n; j++) {
      s0 += x[j];
      s1 += (j % 2 ? -1 : 1) * (Ld)x[j];
    }
    y[0] = s0;
    y[1] = s1;
    for (int k = 1; k < n / 2; k++) {
      if (!pick(k, n / 2, sparse)) continue;
      Ld re = 0, im = 0;
      for (int j = 0, r = 0; j < n; j++, r = (r + k) & t.mask) {
        re += x[j] * t.c[r];
        im += x[j] * t.s[r];
      }
      y[2 * k] = re;
      y[2 * k + 1] = im;
    }
  } else {
    for (int j = 0; j < n; j++) {
      if (!pick(j, n, sparse)) continue;
      Ld v = 0.5L * (x[0] + (j % 2 ? -1 : 1) * (Ld)x[1]);
      for (int k = 1, r = j; k < n / 2; k++, r = (r + j) & t.mask) {
        v += x[2 * k] * t.c[r] + x[2 * k + 1] * t.s[r];
      }
      y[j] = v;
    }
  }
  return y;
}

// Types II (sgn < 0) and III (sgn >= 0); angles pi (2j+1) k / (2n) = 2 pi (2j+1) k / (4n).
LdVec direct_dct(int n, int sgn, const Vec &x, bool sparse) {
  Circle t(4 * n);
  LdVec y(n, kNaN);
  for (int i = 0; i < n; i++) {
    if (!pick(i, n, sparse)) continue;
    Ld v = 0;
    for (int q = 0; q < n; q++) {
      const int r = ((2 * (sgn < 0 ? q : i) + 1) * (sgn < 0 ? i : q)) & t.mask;
      v += x[q] * t.c[r];
    }
    y[i] = v;
  }
  return y;
}

LdVec direct_dst(int n, int sgn, const Vec &x, bool sparse) {
  Circle t(4 * n);
  LdVec y(n, kNaN);
  if (sgn < 0) {
    for (int k = 1; k <= n; k++) {
      if (!pick(k % n, n, sparse)) continue;
      Ld v = 0;
      for (int j = 0; j < n; j++) v += x[j] * t.s[((2 * j + 1) * k) & t.mask];
      y[k % n] = v;
    }
  } else {
    for (int j = 0; j < n; j++) {
      if (!pick(j, n, sparse)) continue;
      Ld v = 0;
      for (int k = 1; k <= n; k++) v += x[k % n] * t.s[((2 * j + 1) * k) & t.mask];
      y[j] = v;
    }
  }
  return y;
}

// Type I on n + 1 values; the sine transform sets a[0] = 0 and leaves a[n].
LdVec direct_dct1(int n, int, const Vec &x, bool sparse) {
  Circle t(2 * n);
  LdVec y(n + 1, kNaN);
  for (int k = 0; k <= n; k++) {
    if (!pick(k, n + 1, sparse)) continue;
    Ld v = 0;
    for (int j = 0; j <= n; j++) v += x[j] * t.c[(j * k) & t.mask];
    y[k] = v;
  }
  return y;
}

LdVec direct_dst1(int n, int, const Vec &x, bool sparse) {
  Circle t(2 * n);
  LdVec y(n + 1, kNaN);
  for (int k = 1; k < n; k++) {
    if (!pick(k, n, sparse)) continue;
    Ld v = 0;
    for (int j = 1; j < n; j++) v += x[j] * t.s[(j * k) & t.mask];
    y[k] = v;
  }
  y[0] = 0;
  y[n] = x[n];
  return y;
}

// ---- Long-double reference FFT and the transforms through it -----------------------------

// In-place positive-exponent DFT of a power-of-two number of points, radix 2, with every
// twiddle evaluated directly.
void ref_fft(std::vector<Cld> &z) {
  const int np = int(z.size());
  for (int i = 1, r = 0; i < np; i++) {
    int b = np >> 1;
    for (; r & b; b >>= 1) r ^= b;
    r ^= b;
    if (i < r) std::swap(z[i], z[r]);
  }
  std::vector<Cld> w(np / 2);
  for (int k = 0; k < np / 2; k++) w[k] = Cld(std::cos(kTwoPi * k / np), std::sin(kTwoPi * k / np));
  for (int len = 2; len <= np; len *= 2) {
    const int step = np / len;
    for (int b = 0; b < np; b += len) {
      for (int k = 0; k < len / 2; k++) {
        Cld u = z[b + k], v = z[b + k + len / 2] * w[k * step];
        z[b + k] = u + v;
        z[b + k + len / 2] = u - v;
      }
    }
  }
}

LdVec ref_cdft(int n, int sgn, const Vec &x) {
  std::vector<Cld> z(n / 2);
  const Ld sg = sgn >= 0 ? 1 : -1;
  for (int j = 0; j < n / 2; j++) z[j] = Cld(x[2 * j], sg * x[2 * j + 1]);
  ref_fft(z);
  LdVec y(n);
  for (int k = 0; k < n / 2; k++) {
    y[2 * k] = z[k].real();
    y[2 * k + 1] = sg * z[k].imag();
  }
  return y;
}

LdVec ref_rdft(int n, int sgn, const Vec &x) {
  std::vector<Cld> z(n);
  LdVec y(n);
  if (sgn >= 0) {
    for (int j = 0; j < n; j++) z[j] = x[j];
    ref_fft(z);
    y[0] = z[0].real();
    y[1] = z[n / 2].real();
    for (int k = 1; k < n / 2; k++) {
      y[2 * k] = z[k].real();
      y[2 * k + 1] = z[k].imag();
    }
  } else {
    // a[2k] cos + a[2k+1] sin = Re((a[2k] - i a[2k+1]) exp(i angle)).
    z[0] = 0.5L * x[0];
    z[n / 2] = 0.5L * x[1];
    for (int k = 1; k < n / 2; k++) z[k] = Cld(x[2 * k], -(Ld)x[2 * k + 1]);
    ref_fft(z);
    for (int j = 0; j < n; j++) y[j] = z[j].real();
  }
  return y;
}

// The trigonometric sums as real or imaginary parts of a DFT of 4n (types II/III) or 2n
// (type I) points: type II puts x[j] at point 2j+1 and reads bin k, type III puts x[k] at
// point k and reads bin 2j+1.
LdVec ref_trig(int n, int sgn, const Vec &x, bool cosine) {
  std::vector<Cld> z(4 * n);
  LdVec y(n);
  if (sgn < 0) {
    for (int j = 0; j < n; j++) z[2 * j + 1] = x[j];
    ref_fft(z);
    for (int k = 0; k < n; k++) y[k] = cosine ? z[k].real() : z[k == 0 ? n : k].imag();
  } else {
    for (int k = 0; k < n; k++) z[k] = x[k];
    if (!cosine) {
      z[0] = 0;
      z[n] = x[0];
    }
    ref_fft(z);
    for (int j = 0; j < n; j++) y[j] = cosine ? z[2 * j + 1].real() : z[2 * j + 1].imag();
  }
  return y;
}

LdVec ref_dct(int n, int sgn, const Vec &x) { return ref_trig(n, sgn, x, true); }
LdVec ref_dst(int n, int sgn, const Vec &x) { return ref_trig(n, sgn, x, false); }

LdVec ref_dct1(int n, int, const Vec &x) {
  std::vector<Cld> z(2 * n);
  for (int j = 0; j <= n; j++) z[j] = x[j];
  ref_fft(z);
  LdVec y(n + 1);
  for (int k = 0; k <= n; k++) y[k] = z[k].real();
  return y;
}

LdVec ref_dst1(int n, int, const Vec &x) {
  std::vector<Cld> z(2 * n);
  for (int j = 1; j < n; j++) z[j] = x[j];
  ref_fft(z);
  LdVec y(n + 1);
  for (int k = 1; k < n; k++) y[k] = z[k].imag();
  y[0] = 0;
  y[n] = x[n];
  return y;
}

// ---- The transforms under test -----------------------------------------------------------

// Work area and tables of the table-driven package, sized for every transform up to n.
struct Tables {
  std::vector<int> iwork;
  Vec w;
  Vec t;  // work array of the type I transforms
  explicit Tables(int n) : iwork(8 + int(std::sqrt(double(n))), 0), w(2 * n + 16), t(n / 2 + 2) {}
};

struct Transform {
  const char *name;
  int sgn;
  int extra;  // values beyond n: 1 for the type I transforms on a[0..n]
  void (*run)(int n, double *a);
  void (*table)(int n, double *a, Tables &tb);
  double bound;  // rounding, in units of eps * log2(n) * ||x||_2
  LdVec (*direct)(int n, int sgn, const Vec &x, bool sparse);
  LdVec (*reference)(int n, int sgn, const Vec &x);
};

const Transform kTransforms[] = {
    {"cfttrans+", 1, 0, [](int n, double *a) { tf::cfttrans(n, 1, a); },
     [](int n, double *a, Tables &tb) { fft::cfttrans(n, 1, a, tb.iwork.data(), tb.w.data()); },
     2.0, direct_cdft, ref_cdft},
    {"cfttrans-", -1, 0, [](int n, double *a) { tf::cfttrans(n, -1, a); },
     [](int n, double *a, Tables &tb) { fft::cfttrans(n, -1, a, tb.iwork.data(), tb.w.data()); },
     2.0, direct_cdft, ref_cdft},
    {"rfttrans+", 1, 0, [](int n, double *a) { tf::rfttrans(n, 1, a); },
     [](int n, double *a, Tables &tb) { fft::rfttrans(n, 1, a, tb.iwork.data(), tb.w.data()); },
     2.0, direct_rdft, ref_rdft},
    {"rfttrans-", -1, 0, [](int n, double *a) { tf::rfttrans(n, -1, a); },
     [](int n, double *a, Tables &tb) { fft::rfttrans(n, -1, a, tb.iwork.data(), tb.w.data()); },
     2.0, direct_rdft, ref_rdft},
    {"dcttrans-", -1, 0, [](int n, double *a) { tf::dcttrans(n, -1, a); },
     [](int n, double *a, Tables &tb) { fft::dcttrans(n, -1, a, tb.iwork.data(), tb.w.data()); },
     3.0, direct_dct, ref_dct},
    {"dcttrans+", 1, 0, [](int n, double *a) { tf::dcttrans(n, 1, a); },
     [](int n, double *a, Tables &tb) { fft::dcttrans(n, 1, a, tb.iwork.data(), tb.w.data()); },
     3.0, direct_dct, ref_dct},
    {"dsttrans-", -1, 0, [](int n, double *a) { tf::dsttrans(n, -1, a); },
     [](int n, double *a, Tables &tb) { fft::dsttrans(n, -1, a, tb.iwork.data(), tb.w.data()); },
     3.0, direct_dst, ref_dst},
    {"dsttrans+", 1, 0, [](int n, double *a) { tf::dsttrans(n, 1, a); },
     [](int n, double *a, Tables &tb) { fft::dsttrans(n, 1, a, tb.iwork.data(), tb.w.data()); },
     3.0, direct_dst, ref_dst},
    {"dct1trans", 0, 1, [](int n, double *a) { tf::dct1trans(n, a); },
     [](int n, double *a, Tables &tb) {
       fft::dct1trans(n, a, tb.t.data(), tb.iwork.data(), tb.w.data());
     },
     3.0, direct_dct1, ref_dct1},
    {"dst1trans", 0, 1, [](int n, double *a) { tf::dst1trans(n, a); },
     [](int n, double *a, Tables &tb) {
       fft::dst1trans(n, a, tb.t.data(), tb.iwork.data(), tb.w.data());
     },
     3.0, direct_dst1, ref_dst1},
};

// Runs a transform on a copy of x between two guard values; fails if a guard was written.
Vec run_guarded(const Transform &t, int n, const Vec &x) {
  Vec buf(x.size() + 2, kGuardValue);
  std::copy(x.begin(), x.end(), buf.begin() + 1);
  t.run(n, buf.data() + 1);
  EXPECT_EQ(buf.front(), kGuardValue) << t.name << " n=" << n << ": wrote below the array";
  EXPECT_EQ(buf.back(), kGuardValue) << t.name << " n=" << n << ": wrote past the array";
  return Vec(buf.begin() + 1, buf.end() - 1);
}

// Every output against its direct sum: all outputs up to 2^12 doubles, a sparse set at 2^13
// and 2^14 (the long-double FFT below compares every output there). The bound is fixed in
// units of eps * log2(n) * ||x||_2, so it is as tight at 2^14 as at 256.
constexpr int kFullDirectMaxLog = 12;
constexpr int kDirectMaxLog = 14;

TEST(TableFreeTransforms, MatchDirectSumsAtEveryLength) {
  std::mt19937_64 rng(20240601);
  for (const Transform &t : kTransforms) {
    for (int lg = 1; lg <= kDirectMaxLog; lg++) {
      const int n = 1 << lg;
      Vec x = random_data(n + t.extra, rng);
      Vec y = run_guarded(t, n, x);
      double e = scaled_error(y, t.direct(n, t.sgn, x, lg > kFullDirectMaxLog), x, n);
      EXPECT_LE(e, t.bound) << t.name << " n=" << n;
    }
  }
}

// A slice in the lower half (a[0 .. n/2]): the forward real transform that leaves the upper
// half unread gives the bits of rfttrans on the array with that half +0, whatever it held.
TEST(TableFreeTransforms, LowerHalfRealTransformGivesTheBitsOfTheFullOne) {
  std::mt19937_64 rng(77);
  for (int n = 2; n <= (1 << 16); n *= 2) {
    for (int kind = 0; kind < 2; kind++) {
      SCOPED_TRACE(::testing::Message() << "n=" << n << " kind=" << kind);
      Vec x = random_data(n, rng);
      for (int i = 0; i <= n / 2; i++) {
        if (kind == 0) x[i] = std::round(x[i] * 5000);  // digits as loaded, with +0s
        if (x[i] == 0) x[i] = 0.0;
      }
      for (int i = n / 2 + 1; i < n; i++) x[i] = 0.0;
      Vec full = x, lower = x;
      for (int i = n / 2 + 1; i < n; i++) lower[i] = std::nan("");
      fft::tablefree::rfttrans(n, 1, full.data());
      fft::tablefree::rfttrans_lower(n, lower.data());
      EXPECT_EQ(std::memcmp(full.data(), lower.data(), n * sizeof(double)), 0);
    }
  }
}

// The one-pass product: rftconv_lower with a pointwise product gives the bits of the forward
// transform, the product and the backward transform done one after the other, and hands op
// each element once, the lower half downward and the upper half upward.
struct ProductOp {
  const double *b;  // the other spectrum
  int n;
  std::vector<int> seen;
  int lo_next, hi_next;  // the next stretch must end at lo_next or start at hi_next
  bool in_order = true;

  static void apply(const double *b, double *a, int j, int len) {
    int k = j;
    if (k == 0) {  // the real terms of frequencies 0 and n/2
      a[0] *= b[0];
      a[1] *= b[1];
      k = 2;
    }
    for (; k < j + len; k += 2) {
      double xr = a[k] * b[k] - a[k + 1] * b[k + 1];
      double xi = a[k] * b[k + 1] + a[k + 1] * b[k];
      a[k] = xr;
      a[k + 1] = xi;
    }
  }
  static void op(void *ctx, double *a, int j, int len) {
    ProductOp &p = *static_cast<ProductOp *>(ctx);
    if (j % 2 != 0 || len % 2 != 0 || len <= 0 || j < 0 || j + len > p.n) {
      p.in_order = false;
      return;
    }
    if (j + len == p.lo_next && j < p.n / 2) {
      p.lo_next = j;
    } else if (j == p.hi_next) {
      p.hi_next = j + len;
    } else {
      p.in_order = false;
    }
    for (int k = j; k < j + len; k++) p.seen[k]++;
    apply(p.b, a, j, len);
  }
};

TEST(TableFreeTransforms, OnePassProductGivesTheBitsOfThreeSteps) {
  std::mt19937_64 rng(91);
  for (int n = 2; n <= (1 << 16); n *= 2) {
    SCOPED_TRACE(::testing::Message() << "n=" << n);
    Vec x = random_data(n, rng), y = random_data(n, rng);
    for (int i = 0; i <= n / 2; i++) {
      x[i] = std::round(x[i] * 5000) + 0.0;  // digits as loaded, with +0s
      y[i] = std::round(y[i] * 5000) + 0.0;
    }
    for (int i = n / 2 + 1; i < n; i++) x[i] = y[i] = 0.0;
    fft::tablefree::rfttrans(n, 1, y.data());
    Vec steps = x;
    fft::tablefree::rfttrans(n, 1, steps.data());
    ProductOp::apply(y.data(), steps.data(), 0, n);
    fft::tablefree::rfttrans(n, -1, steps.data());

    Vec fused = x;
    for (int i = n / 2 + 1; i < n; i++) fused[i] = std::nan("");
    ProductOp p{y.data(), n, std::vector<int>(n, 0), n / 2, n / 2};
    if (n <= 4) p.lo_next = n;  // one stretch of everything
    fft::tablefree::rftconv_lower(n, fused.data(), ProductOp::op, &p);
    EXPECT_EQ(std::memcmp(steps.data(), fused.data(), n * sizeof(double)), 0);
    EXPECT_TRUE(p.in_order);
    EXPECT_EQ(p.seen, std::vector<int>(n, 1));
  }
}

// The real transforms in bit-reversed order: the forward one gives rfttrans_lower's spectrum
// with point k at position bitrev(k) (points 0 and n/4, which no split weight touches, bit for
// bit), the backward one takes such a spectrum back as rfttrans(-1) takes the natural one, and
// the one-pass product gives the bits of the three steps, handing op every element once, in
// each block the lower half upward and the upper half downward.
struct RevProductOp {
  const double *b;
  int n;
  std::vector<int> seen;
  std::map<int, std::pair<int, int>> next;  // per block: where its next lower / upper stretch goes
  bool in_order = true;

  static void op(void *ctx, double *a, int j, int len) {
    RevProductOp &p = *static_cast<RevProductOp *>(ctx);
    if (j % 2 != 0 || len % 2 != 0 || len <= 0 || j < 0 || j + len > p.n) {
      p.in_order = false;
      return;
    }
    const int pos = j / 2, last = (j + len) / 2 - 1;
    if (pos >= 2) {
      int first = 1;
      while (2 * first <= pos) first *= 2;
      auto it = p.next.emplace(first, std::make_pair(first, 2 * first)).first;
      if (last >= 2 * first) p.in_order = false;  // a stretch stays inside its block
      if (pos < first + first / 2) {
        if (pos != it->second.first) p.in_order = false;
        it->second.first = last + 1;
      } else {
        if (last + 1 != it->second.second) p.in_order = false;
        it->second.second = pos;
      }
    }
    for (int k = j; k < j + len; k++) p.seen[k]++;
    ProductOp::apply(p.b, a, j, len);
  }
};

TEST(TableFreeTransforms, BitReversedRealTransformsAndTheirOnePassProduct) {
  std::mt19937_64 rng(92);
  for (int n = 2; n <= (1 << 16); n *= 2) {
    SCOPED_TRACE(::testing::Message() << "n=" << n);
    const int points = n / 2, bits = log2i(points);
    auto to_rev = [&](const Vec &v) {
      Vec r(v.size());
      for (int k = 0; k < points; k++) {
        r[2 * bitrev(k, bits)] = v[2 * k];
        r[2 * bitrev(k, bits) + 1] = v[2 * k + 1];
      }
      return r;
    };
    Vec x = random_data(n, rng);
    for (int i = 0; i <= n / 2; i++) x[i] = std::round(x[i] * 5000) + 0.0;
    for (int i = n / 2 + 1; i < n; i++) x[i] = 0.0;
    Vec natural = x, rev = x;
    for (int i = n / 2 + 1; i < n; i++) rev[i] = std::nan("");
    fft::tablefree::rfttrans(n, 1, natural.data());
    fft::tablefree::rfttrans_lower_rev(n, rev.data());
    const Vec want = to_rev(natural);
    EXPECT_LE(scaled_error(rev, LdVec(want.begin(), want.end()), x, n), 2.0);
    for (int e = 0; e < std::min(n, 4); e++) EXPECT_EQ(rev[e], want[e]) << e;

    Vec y = random_data(n, rng), back_nat = y, back_rev = to_rev(y);
    fft::tablefree::rfttrans(n, -1, back_nat.data());
    fft::tablefree::rfttrans_rev_back(n, back_rev.data());
    EXPECT_LE(scaled_error(back_rev, LdVec(back_nat.begin(), back_nat.end()), y, n), 4.0);

    Vec z = x;
    fft::tablefree::rfttrans_lower_rev(n, z.data());  // the other operand, a kept spectrum
    Vec steps = x;
    fft::tablefree::rfttrans_lower_rev(n, steps.data());
    ProductOp::apply(z.data(), steps.data(), 0, n);
    fft::tablefree::rfttrans_rev_back(n, steps.data());
    Vec fused = x;
    for (int i = n / 2 + 1; i < n; i++) fused[i] = std::nan("");
    RevProductOp p{z.data(), n, std::vector<int>(n, 0), {}};
    fft::tablefree::rftconv_lower_rev(n, fused.data(), RevProductOp::op, &p);
    EXPECT_EQ(std::memcmp(steps.data(), fused.data(), n * sizeof(double)), 0);
    EXPECT_TRUE(p.in_order);
    EXPECT_EQ(p.seen, std::vector<int>(n, 1));
  }
}

// From 2^13 to 2^16 doubles a long-double FFT stands in for the direct sums on every output
// (checked against them first). These lengths run many twiddle and weight restarts.
TEST(TableFreeTransforms, MatchReferenceFftAtLongLengths) {
  std::mt19937_64 rng(77);
  for (const Transform &t : kTransforms) {
    Vec x = random_data(512 + t.extra, rng);
    LdVec d = t.direct(512, t.sgn, x, false), r = t.reference(512, t.sgn, x);
    for (size_t i = 0; i < d.size(); i++) ASSERT_NEAR(double(d[i]), double(r[i]), 1e-14) << t.name;
  }
  for (int rep = 0; rep < oracle::repeat(); rep++) {
    for (const Transform &t : kTransforms) {
      for (int lg = 13; lg <= 16; lg++) {
        const int n = 1 << lg;
        Vec x = random_data(n + t.extra, rng);
        Vec y = run_guarded(t, n, x);
        double e = scaled_error(y, t.reference(n, t.sgn, x), x, n);
        EXPECT_LE(e, t.bound) << t.name << " n=" << n;
      }
    }
  }
}

TEST(TableFreeTransforms, InverseRestoresScaledInput) {
  std::mt19937_64 rng(5);
  for (int lg = 1; lg <= 16; lg++) {
    const int n = 1 << lg;
    Vec x = random_data(n, rng);
    Vec c = x, r = x, d = x;
    tf::cfttrans(n, 1, c.data());
    tf::cfttrans(n, -1, c.data());
    tf::rfttrans(n, 1, r.data());
    tf::rfttrans(n, -1, r.data());
    tf::dcttrans(n, -1, d.data());
    d[0] *= 0.5;
    tf::dcttrans(n, 1, d.data());
    const double tol = 8 * kEps * lg * norm2(x) * n;
    for (int i = 0; i < n; i++) {
      ASSERT_NEAR(c[i], x[i] * (n / 2), tol) << "cfttrans n=" << n << " i=" << i;
      ASSERT_NEAR(r[i], x[i] * (n / 2), tol) << "rfttrans n=" << n << " i=" << i;
      ASSERT_NEAR(d[i], x[i] * (n / 2), tol) << "dcttrans n=" << n << " i=" << i;
    }
  }
}

// Small cases whose results are known exactly.
TEST(TableFreeTransforms, SmallExamples) {
  {  // one point: identity either way
    Vec a = {0.25, -3.0};
    tf::cfttrans(2, 1, a.data());
    EXPECT_EQ(a, (Vec{0.25, -3.0}));
    tf::cfttrans(2, -1, a.data());
    EXPECT_EQ(a, (Vec{0.25, -3.0}));
  }
  for (int sgn : {0, 1, -1}) {  // two points, any direction (sgn = 0 is forward)
    Vec a = {1, 2, 5, -7};
    tf::cfttrans(4, sgn, a.data());
    EXPECT_EQ(a, (Vec{6, -5, -4, 9})) << "sgn=" << sgn;
  }
  for (int sgn : {0, 1, -1}) {  // impulse at point 1 of 4: A[k] = i^(sgn k)
    Vec a(8, 0.0);
    a[2] = 1;
    tf::cfttrans(8, sgn, a.data());
    const double s = sgn >= 0 ? 1 : -1;
    EXPECT_EQ(a, (Vec{1, 0, 0, s, -1, 0, 0, -s})) << "sgn=" << sgn;
  }
  {  // real transform of two values
    Vec a = {3, 5};
    tf::rfttrans(2, 1, a.data());
    EXPECT_EQ(a, (Vec{8, -2}));
    tf::rfttrans(2, -1, a.data());
    EXPECT_EQ(a, (Vec{3, 5}));
  }
  {  // impulse at x[1] of 16 values
    Vec a(16, 0.0);
    a[1] = 1;
    tf::rfttrans(16, 1, a.data());
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[1], -1);
    for (int k = 1; k < 8; k++) {
      EXPECT_NEAR(a[2 * k], double(std::cos(kTwoPi * k / 16)), 4 * kEps) << k;
      EXPECT_NEAR(a[2 * k + 1], double(std::sin(kTwoPi * k / 16)), 4 * kEps) << k;
    }
  }
  for (int lg = 2; lg <= 12; lg++) {  // impulse at point 0: all ones, through every driver path
    const int n = 1 << lg;
    for (int sgn : {1, -1}) {
      Vec a(n, 0.0);
      a[0] = 1;
      tf::cfttrans(n, sgn, a.data());
      for (int i = 0; i < n; i++) ASSERT_EQ(a[i], i % 2 ? 0.0 : 1.0) << "n=" << n << " i=" << i;
    }
  }
}

// The sine transform of type I ignores a[0] (sets it to 0) and never touches a[n].
TEST(TableFreeTransforms, Dst1ClearsFirstValueAndLeavesLast) {
  std::mt19937_64 rng(9);
  for (int lg = 1; lg <= 12; lg++) {
    const int n = 1 << lg;
    Vec a = random_data(n + 1, rng);
    Vec b = a;
    a[0] = 1e300;  // must not leak into any result
    b[0] = -7.0;
    tf::dst1trans(n, a.data());
    tf::dst1trans(n, b.data());
    EXPECT_EQ(a[0], 0.0) << n;
    for (int k = 1; k <= n; k++) ASSERT_EQ(a[k], b[k]) << "n=" << n << " k=" << k;
  }
}

// ---- Stages, twiddle and weight schedules, block kernels, permutations -------------------

Cld point(const Vec &a, int p) { return Cld(a[2 * p], a[2 * p + 1]); }
Cld cis(Ld angle) { return Cld(std::cos(angle), std::sin(angle)); }

// The radix-4 stage of a block of n doubles, from its definition: plain (W = exp(2 pi i/M)),
// its conjugate-input variant, and shifted (V = exp(pi i/M)).
enum class Stage { kPlain, kPlainConj, kShifted };

LdVec stage_definition(Stage kind, int n, const Vec &a) {
  const int m = n / 2, q = m / 4;
  const Cld I(0, 1), e = cis(kTwoPi / 8);
  LdVec y(n);
  for (int p = 0; p < q; p++) {
    Cld x[4];
    for (int t = 0; t < 4; t++) {
      x[t] = point(a, p + t * q);
      if (kind == Stage::kPlainConj) x[t] = std::conj(x[t]);
    }
    Cld out[4];
    if (kind == Stage::kShifted) {
      Cld v = cis(kTwoPi / 2 * p / m), v3 = cis(kTwoPi / 2 * 3 * p / m);
      out[0] = (x[0] + e * x[1] + I * x[2] + I * e * x[3]) * v;
      out[1] = (x[0] - e * x[1] + I * x[2] - I * e * x[3]) * v;
      out[2] = (x[0] + I * e * x[1] - I * x[2] + e * x[3]) * v3;
      out[3] = (x[0] - I * e * x[1] - I * x[2] - e * x[3]) * v3;
    } else {
      Cld w = cis(kTwoPi * p / m), w3 = cis(kTwoPi * 3 * p / m);
      out[0] = x[0] + x[1] + x[2] + x[3];
      out[1] = (x[0] + x[2]) - (x[1] + x[3]);
      out[2] = ((x[0] - x[2]) + I * (x[1] - x[3])) * w;
      out[3] = ((x[0] - x[2]) - I * (x[1] - x[3])) * w3;
    }
    for (int t = 0; t < 4; t++) {
      y[2 * (p + t * q)] = out[t].real();
      y[2 * (p + t * q) + 1] = out[t].imag();
    }
  }
  return y;
}

struct StageRow {
  const char *name;
  Stage kind;
  void (*run)(int, double *);
};
const StageRow kStages[] = {
    {"cftmdl1", Stage::kPlain, [](int n, double *a) { FK().cftmdl1(n, a, {}); }},
    {"cftfstc", Stage::kPlainConj, [](int n, double *a) { FK().cftfstc(n, a, {}); }},
    {"cftmdl2", Stage::kShifted, [](int n, double *a) { FK().cftmdl2(n, a, {}); }}};

// The butterflies of every point class (0, the main loop and its mirrors, Q/2 - 1, Q/2,
// Q/2 + 1) on random data; each output sums four inputs of magnitude below 1.5.
TEST(TableFreeStages, MatchDefinition) {
  std::mt19937_64 rng(31);
  for (const StageRow &r : kStages) {
    for (int lg = 5; lg <= 13; lg++) {
      const int n = 1 << lg;
      Vec x = random_data(n, rng);
      LdVec ref = stage_definition(r.kind, n, x);
      Vec y = x;
      r.run(n, y.data());
      for (int i = 0; i < n; i++) {
        ASSERT_NEAR(y[i], double(ref[i]), 32 * kEps) << r.name << " n=" << n << " point " << i / 2;
      }
    }
  }
}

// Reading the twiddles out: with quarter 0 all ones and the rest zero, a plain stage writes
// W^p to quarter 2 and W^(3p) to quarter 3, exactly (one factor is 1, the other 0); a shifted
// stage writes V^p to quarter 0 and V^(3p) to quarter 2, and with quarter 1 all ones e V^p and
// i e V^(3p). The error stays below a fixed bound at every length (measured up to 2^20:
// 10.4 eps; without the restarts 147 eps), and at the first point of every run of 64, one
// product away from an exact evaluation, the single-angle values are within a rounding error
// or two (the triple-angle form amplifies the rounding of its inputs several times, so it is
// held to the overall bound only). 2048 doubles is the first length with a restart
// (Q/2 - 2 = 126 points in the main loop, a new run at point 64).
TEST(TableFreeStages, TwiddlesStayExactAcrossRestarts) {
  const Cld e = cis(kTwoPi / 8), ie = Cld(0, 1) * e;
  for (int lg = 5; lg <= 20; lg++) {
    const int n = 1 << lg, m = n / 2, q = m / 4;
    Vec plain(n, 0.0), shifted(n, 0.0), rotated(n, 0.0);
    for (int p = 0; p < q; p++) plain[2 * p] = shifted[2 * p] = rotated[2 * (p + q)] = 1;
    FK().cftmdl1(n, plain.data(), {});
    FK().cftmdl2(n, shifted.data(), {});
    FK().cftmdl2(n, rotated.data(), {});
    long double worst = 0, worst_start = 0;
    const char *worst_what = "";
    int worst_p = 0;
    auto check = [&](const char *what, bool single, int p, Cld got, Cld want) {
      long double d =
          std::max(std::fabs(got.real() - want.real()), std::fabs(got.imag() - want.imag()));
      if (d > worst) worst = d, worst_what = what, worst_p = p;
      if (single && p % 64 == 1 && p < q / 2 - 1) worst_start = std::max(worst_start, d);
    };
    for (int p = 0; p < q; p++) {
      check("W^p", true, p, point(plain, p + 2 * q), cis(kTwoPi * p / m));
      check("W^3p", false, p, point(plain, p + 3 * q), cis(kTwoPi * 3 * p / m));
      check("V^p", true, p, point(shifted, p), cis(kTwoPi / 2 * p / m));
      check("V^3p", false, p, point(shifted, p + 2 * q), cis(kTwoPi / 2 * 3 * p / m));
      check("eV^p", true, p, point(rotated, p), e * cis(kTwoPi / 2 * p / m));
      check("ieV^3p", false, p, point(rotated, p + 2 * q), ie * cis(kTwoPi / 2 * 3 * p / m));
    }
    EXPECT_LE(double(worst), 16 * kEps) << "n=" << n << " " << worst_what << " at p=" << worst_p;
    EXPECT_LE(double(worst_start), 3 * kEps) << "n=" << n << ": first points of the runs";
  }
}

// The same read-out for the weights of the split steps and of the rotations: with a[j] = 1
// for 2 <= j < n/2 (even j), rftpost leaves a[n-j] = wkr(j), a[n-j+1] = -wki(j) and rftpre
// a[n-j] = wkr(j), a[n-j+1] = wki(j); with a[j] = 1 for 0 < j <= n/2, dctrot leaves
// a[j] = wkr(j), a[n-j] = wki(j) and a[n/2] = cos(pi/4). As in the stages, the weights are
// close to exact where a run starts: the split steps at m - 2 and then 256 doubles lower,
// the rotations at 1 and then every 128 indices.
TEST(TableFreeWeights, StayExactAcrossRestarts) {
  const Ld kPi = kTwoPi / 2;
  for (int lg = 3; lg <= 20; lg++) {
    const int n = 1 << lg, m = n / 2;
    Vec post(n, 0.0), pre(n, 0.0), rc(n, 0.0), rs(n, 0.0);
    for (int j = 2; j < m; j += 2) post[j] = pre[j] = 1;
    for (int j = 1; j <= m; j++) rc[j] = rs[n - j] = 1;
    FK().rftpost(n, post.data(), {});
    FK().rftpre(n, pre.data(), {});
    tf::dctrot(n, rc.data());
    tf::dstrot(n, rs.data());
    long double split = 0, rot = 0, split_start = 0, rot_start = 0;
    for (int j = 2; j < m; j += 2) {
      const int k = n - j;
      Ld wkr = 0.5L - 0.5L * std::sin(kPi * j / n), wki = 0.5L * std::cos(kPi * j / n);
      long double d = std::max({std::fabs(post[k] - wkr), std::fabs(-post[k + 1] - wki),
                                std::fabs(pre[k] - wkr), std::fabs(pre[k + 1] - wki)});
      split = std::max(split, d);
      if ((m - 2 - j) % 256 == 0) split_start = std::max(split_start, d);
    }
    for (int j = 1; j <= m; j++) {
      const int k = n - j;
      Ld t = kPi * j / (2 * n);
      Ld wkr = 0.5L * (std::cos(t) - std::sin(t)), wki = 0.5L * (std::cos(t) + std::sin(t));
      if (j == m) wkr = wki = std::sqrt(0.5L);
      long double d = std::max({std::fabs(rc[j] - wkr), std::fabs(rc[k] - wki),
                                std::fabs(rs[k] - wkr), std::fabs(rs[j] - wki)});
      rot = std::max(rot, d);
      if (j % 128 == 1 && j < m - 2) rot_start = std::max(rot_start, d);
    }
    // measured up to 2^20: 5.5 and 18 eps; without restarts 85 and 385 eps
    EXPECT_LE(double(split), 10 * kEps) << "split steps n=" << n;
    EXPECT_LE(double(rot), 32 * kEps) << "rotations n=" << n;
    EXPECT_LE(double(split_start), 3 * kEps)
        << "split steps n=" << n << ": first pairs of the runs";
    EXPECT_LE(double(rot_start), 3 * kEps) << "rotations n=" << n << ": first pairs of the runs";
  }
}

// The convolution entries, as in the table package: the forward one gives the bits of the
// complex part of rfttrans_lower (the real transform's complex transform before its split
// step, here cfttrans of the array with the upper half +0) in bit-reversed order; the backward
// one takes a spectrum in that order to the negative-exponent transform in natural order.
TEST(TableFreeTransforms, ConvolutionEntriesWorkInBitReversedOrder) {
  std::mt19937_64 rng(8300);
  for (int lg = 1; lg <= 18; lg++) {
    const int n = 1 << lg, points = n / 2, bits = lg - 1;
    SCOPED_TRACE(::testing::Message() << "n=" << n);
    Vec x = random_data(n, rng);
    for (int i = n / 2 + 1; i < n; i++) x[i] = 0.0;
    Vec natural = x, rev = x;
    for (int i = n / 2 + 1; i < n; i++) rev[i] = std::nan("");
    rev.push_back(kGuardValue);
    fft::tablefree::cfttrans(n, 1, natural.data());
    fft::tablefree::cfttrans_lower_rev(n, rev.data());
    int moved = 0;
    for (int k = 0; k < points; k++) {
      const int p = bitrev(k, bits);
      if (rev[2 * p] != natural[2 * k] || rev[2 * p + 1] != natural[2 * k + 1]) moved++;
    }
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(rev[n], kGuardValue);

    Vec y = random_data(n, rng);
    const LdVec ref = lg <= kDirectMaxLog ? direct_cdft(n, -1, y, lg > kFullDirectMaxLog)
                                          : ref_cdft(n, -1, y);
    Vec a(n + 1, kGuardValue);
    for (int k = 0; k < points; k++) {
      a[2 * bitrev(k, bits)] = y[2 * k];
      a[2 * bitrev(k, bits) + 1] = y[2 * k + 1];
    }
    fft::tablefree::cfttrans_rev_back(n, a.data());
    EXPECT_EQ(a[n], kGuardValue);
    a.pop_back();
    EXPECT_LE(scaled_error(a, ref, y, n), 2.0);  // the bound of cfttrans
  }
}

// Plain or shifted transform of a block, bit-reversed: result k at position bitrev(k).
LdVec block_definition(bool shifted, int n, const Vec &a) {
  const int m = n / 2, bits = log2i(m);
  Circle t(2 * m);  // angle pi r / m
  LdVec y(n);
  for (int k = 0; k < m; k++) {
    Ld re = 0, im = 0;
    for (int p = 0, r = 0; p < m; p++, r = (r + 2 * k + (shifted ? 1 : 0)) & t.mask) {
      re += a[2 * p] * t.c[r] - a[2 * p + 1] * t.s[r];
      im += a[2 * p + 1] * t.c[r] + a[2 * p] * t.s[r];
    }
    y[2 * bitrev(k, bits)] = re;
    y[2 * bitrev(k, bits) + 1] = im;
  }
  return y;
}

// The first stage and the routines that finish a block after it.
void mdl1_fx41(int n, double *a) {
  FK().cftmdl1(n, a, {});
  FK().cftfx41(n, a, {});
}
void mdl2_fx42(int n, double *a) {
  FK().cftmdl2(n, a, {});
  FK().cftfx42(n, a, {});
}
void mdl1_itp(int n, double *a) {
  FK().cftmdl1(n, a, {});
  FK().cftitp(n, a, {});
}
void mdl2_its(int n, double *a) {
  FK().cftmdl2(n, a, {});
  FK().cftits(n, a, {});
}

// Every block routine of the decomposition, plain and shifted, at its sizes.
TEST(TableFreeBlocks, PlainAndShiftedBlocksInBitReversedOrder) {
  std::mt19937_64 rng(12);
  struct Row {
    const char *name;
    int n;
    bool shifted;
    void (*run)(int n, double *a);
  } rows[] = {
      {"cft8p", 16, false, [](int, double *a) { FK().cft8p(a, {}); }},
      {"cft8s", 16, true, [](int, double *a) { FK().cft8s(a, {}); }},
      {"cft16p", 32, false, [](int, double *a) { FK().cft16p(a, {}); }},
      {"cft16s", 32, true, [](int, double *a) { FK().cft16s(a, {}); }},
      {"cftmdl1+cftfx41", 64, false, mdl1_fx41},
      {"cftmdl1+cftfx41", 128, false, mdl1_fx41},
      {"cftmdl2+cftfx42", 64, true, mdl2_fx42},
      {"cftmdl2+cftfx42", 128, true, mdl2_fx42},
      {"cftmdl1+cftitp", 256, false, mdl1_itp},
      {"cftmdl1+cftitp", 512, false, mdl1_itp},
      {"cftmdl2+cftits", 256, true, mdl2_its},
      {"cftmdl2+cftits", 512, true, mdl2_its},
      {"cftrecp", 1024, false, [](int n, double *a) { FK().cftrecp(n, a, {}); }},
      {"cftrecs", 1024, true, [](int n, double *a) { FK().cftrecs(n, a, {}); }},
      {"cftrecp", 8192, false, [](int n, double *a) { FK().cftrecp(n, a, {}); }},
      {"cftrecs", 8192, true, [](int n, double *a) { FK().cftrecs(n, a, {}); }},
  };
  for (const Row &r : rows) {
    Vec x = random_data(r.n, rng);
    Vec y = x;
    r.run(r.n, y.data());
    double e = scaled_error(y, block_definition(r.shifted, r.n, x), x, r.n);
    EXPECT_LE(e, 2.0) << r.name << " n=" << r.n;
  }
}

TEST(TableFreeBitReversal, MatchesIndexReversal) {
  for (int lg = 6; lg <= 15; lg++) {  // both parities of log2 n
    const int n = 1 << lg, np = n / 2, bits = lg - 1;
    Vec a(n);
    for (int i = 0; i < n; i++) a[i] = i;
    Vec b = a;
    FK().cftbrev(n, a.data(), {});
    FK().cftbrevc(n, b.data(), {});
    for (int q = 0; q < np; q++) {
      const int from = bitrev(q, bits);
      ASSERT_EQ(a[2 * q], 2 * from) << "n=" << n << " q=" << q;
      ASSERT_EQ(a[2 * q + 1], 2 * from + 1) << "n=" << n << " q=" << q;
      ASSERT_EQ(b[2 * q], 2 * from) << "n=" << n << " q=" << q;
      ASSERT_EQ(b[2 * q + 1], -(2 * from + 1)) << "n=" << n << " q=" << q;
    }
  }
  for (int lg = 0; lg <= 12; lg++) {
    const int n = 1 << lg;
    Vec a(n);
    for (int i = 0; i < n; i++) a[i] = i;
    tf::rbrev(n, a.data());
    for (int i = 0; i < n; i++) ASSERT_EQ(a[i], bitrev(i, lg)) << "n=" << n << " i=" << i;
  }
  Vec a = {0, 1, 2, 3, 4, 5, 6, 7};
  tf::rbrev(8, a.data());
  EXPECT_EQ(a, (Vec{0, 4, 2, 6, 1, 5, 3, 7}));
}

// ---- Agreement with the table-driven package ---------------------------------------------

// Both packages compute the same sums with the same decomposition; only the twiddles differ,
// so the results agree to rounding at every length. One table set serves all lengths of a
// transform, growing as the package rebuilds it.
TEST(TableFreeVsTablePackage, AgreeToRoundingAtEveryLength) {
  std::mt19937_64 rng(2718);
  for (const Transform &t : kTransforms) {
    Tables tb(1 << 16);
    for (int lg = 1; lg <= 16; lg++) {
      const int n = 1 << lg;
      Vec x = random_data(n + t.extra, rng);
      Vec y = run_guarded(t, n, x);
      Vec z = x;
      t.table(n, z.data(), tb);
      double e = scaled_error(y, LdVec(z.begin(), z.end()), x, n);
      EXPECT_LE(e, t.bound) << t.name << " n=" << n;
    }
  }
}

// The kernel tables entry by entry, on every path of this machine: the two packages compute the
// same sums under the same kernel names (the first stages cftfst and cftfstc read the
// half-resolution table in one package and are computed as cftmdl1 of the input or of its
// conjugate in the other), so every entry agrees to rounding with the entry of its name in the
// other package, whereas an entry that holds another kernel of its signature is off by the size
// of the data. rftconv, with an op that doubles the spectrum, stands against the table package's
// split steps around the doubling.
TEST(TableFreeVsTablePackage, KernelTablesAgreeEntryByEntryOnEveryPath) {
  constexpr int kNw = 1 << 12;  // serves every table kernel below
  Vec w(2 * kNw);
  std::vector<int> iwork(2 + 64);  // the bit-reversal offsets of up to 2^15 doubles
  fft::wtabinit(kNw, iwork.data(), w.data());
  fft::ctabinit(kNw, iwork.data(), w.data() + kNw);
  const fft::TableArgs tg{iwork.data() + 2, kNw, w.data(), kNw, w.data() + kNw};
  const fft::FreeArgs fg;
  const tf::SpectrumOp twice = [](void *, double *s, int j, int len) {
    for (int k = j; k < j + len; k++) s[k] *= 2;
  };

  using TableKernels = fft::Kernels<fft::TableArgs>;
  using FreeKernels = fft::Kernels<fft::FreeArgs>;
  struct Row {
    const char *name;
    int n;
    std::function<void(const TableKernels &, double *)> table;
    std::function<void(const FreeKernels &, double *)> free;
  };
  // The entry of one name in both packages, each with its own arguments.
  auto both = [&](const char *name, int n, auto run) {
    return Row{name, n, [=](const TableKernels &k, double *a) { run(k, a, tg); },
               [=](const FreeKernels &k, double *a) { run(k, a, fg); }};
  };
  const int n = 1024;
  const std::vector<Row> rows = {
      both("cftfwd", n, [=](auto &k, double *a, auto &g) { k.cftfwd(n, a, g); }),
      both("cftbwd", n, [=](auto &k, double *a, auto &g) { k.cftbwd(n, a, g); }),
      both("cftfwdz", n, [=](auto &k, double *a, auto &g) { k.cftfwdz(n, a, g); }),
      both("cftfwdz_rev", n, [=](auto &k, double *a, auto &g) { k.cftfwdz_rev(n, a, g); }),
      both("cftbwd_rev", n, [=](auto &k, double *a, auto &g) { k.cftbwd_rev(n, a, g); }),
      both("cftbrev", n, [=](auto &k, double *a, auto &g) { k.cftbrev(n, a, g); }),
      both("cftbrevc", n, [=](auto &k, double *a, auto &g) { k.cftbrevc(n, a, g); }),
      both("cftrecp", n, [=](auto &k, double *a, auto &g) { k.cftrecp(n, a, g); }),
      both("cftrecs", n, [=](auto &k, double *a, auto &g) { k.cftrecs(n, a, g); }),
      both("cftitp", 256, [=](auto &k, double *a, auto &g) { k.cftitp(256, a, g); }),
      both("cftits", 256, [=](auto &k, double *a, auto &g) { k.cftits(256, a, g); }),
      both("cftmdl1", n, [=](auto &k, double *a, auto &g) { k.cftmdl1(n, a, g); }),
      both("cftmdl2", n, [=](auto &k, double *a, auto &g) { k.cftmdl2(n, a, g); }),
      both("cftfst", n, [=](auto &k, double *a, auto &g) { k.cftfst(n, a, g); }),
      both("cftfstc", n, [=](auto &k, double *a, auto &g) { k.cftfstc(n, a, g); }),
      both("cftfx41", 64, [=](auto &k, double *a, auto &g) { k.cftfx41(64, a, g); }),
      both("cftfx42", 64, [=](auto &k, double *a, auto &g) { k.cftfx42(64, a, g); }),
      both("cft16p", 32, [=](auto &k, double *a, auto &g) { k.cft16p(a, g); }),
      both("cft16s", 32, [=](auto &k, double *a, auto &g) { k.cft16s(a, g); }),
      both("cft8p", 16, [=](auto &k, double *a, auto &g) { k.cft8p(a, g); }),
      both("cft8s", 16, [=](auto &k, double *a, auto &g) { k.cft8s(a, g); }),
      both("rftpost", n, [=](auto &k, double *a, auto &g) { k.rftpost(n, a, g); }),
      both("rftpre", n, [=](auto &k, double *a, auto &g) { k.rftpre(n, a, g); }),
      {"rftconv", n,
       [=](const TableKernels &k, double *a) {
         k.rftpost(n, a, tg);
         twice(nullptr, a, 0, n);
         k.rftpre(n, a, tg);
       },
       [=](const FreeKernels &k, double *a) { k.rftconv(n, a, twice, nullptr, fg); }},
  };
  std::vector<fft::isa::Path> paths = {fft::isa::Path::kPortable};
  if (fft::isa::avx2_available()) paths.push_back(fft::isa::Path::kAvx2);
  std::mt19937_64 rng(5150);
  for (fft::isa::Path path : paths) {
    const TableKernels &kt = fft::kernels_on<fft::TableArgs>(path);
    const FreeKernels &kf = fft::kernels_on<fft::FreeArgs>(path);
    const char *path_name = path == fft::isa::Path::kAvx2 ? "avx2" : "portable";
    for (const Row &r : rows) {
      Vec x = random_data(r.n, rng), on_table = x, on_free = x;
      r.table(kt, on_table.data());
      r.free(kf, on_free.data());
      double e = scaled_error(on_table, LdVec(on_free.begin(), on_free.end()), x, r.n);
      EXPECT_LE(e, 4.0) << r.name << " on the " << path_name << " path";
    }
  }
}

// ---- Kernel paths ------------------------------------------------------------------------

// The AVX2 kernels run the very operations of the portable ones on wider registers, so every
// routine must give the same bits on both paths, at lengths with and without twiddle restarts,
// and with the data one double past a vector boundary as in the program (tmpfft + 1).
TEST(TableFreePaths, EveryKernelGivesTheSameBitsOnBothPaths) {
  if (!fft::isa::avx2_available()) GTEST_SKIP() << "no AVX2 kernels on this machine";
  const fft::Kernels<fft::FreeArgs> &kp = fft::kernels_on<fft::FreeArgs>(fft::isa::Path::kPortable);
  const fft::Kernels<fft::FreeArgs> &kv = fft::kernels_on<fft::FreeArgs>(fft::isa::Path::kAvx2);
  using Run = std::function<void(const fft::Kernels<fft::FreeArgs> &, double *)>;
  struct Row {
    std::string name;
    int n;
    Run run;
  };
  std::vector<Row> rows;
  for (int n = 4; n <= (1 << 17); n *= 2) {
    rows.push_back({"cftfwd", n, [=](const fft::Kernels<fft::FreeArgs> &k, double *a) { k.cftfwd(n, a, {}); }});
    rows.push_back({"cftbwd", n, [=](const fft::Kernels<fft::FreeArgs> &k, double *a) { k.cftbwd(n, a, {}); }});
  }
  for (int n = 8; n <= (1 << 18); n *= 2) {
    rows.push_back({"rftpost", n, [=](const fft::Kernels<fft::FreeArgs> &k, double *a) { k.rftpost(n, a, {}); }});
    rows.push_back({"rftpre", n, [=](const fft::Kernels<fft::FreeArgs> &k, double *a) { k.rftpre(n, a, {}); }});
  }
  for (int n = 32; n <= (1 << 15); n *= 2) {
    rows.push_back({"cftmdl1", n, [=](const fft::Kernels<fft::FreeArgs> &k, double *a) { k.cftmdl1(n, a, {}); }});
    rows.push_back({"cftfstc", n, [=](const fft::Kernels<fft::FreeArgs> &k, double *a) { k.cftfstc(n, a, {}); }});
    rows.push_back({"cftmdl2", n, [=](const fft::Kernels<fft::FreeArgs> &k, double *a) { k.cftmdl2(n, a, {}); }});
  }
  for (int n = 64; n <= (1 << 15); n *= 2) {
    rows.push_back({"cftbrev", n, [=](const fft::Kernels<fft::FreeArgs> &k, double *a) { k.cftbrev(n, a, {}); }});
    rows.push_back({"cftbrevc", n, [=](const fft::Kernels<fft::FreeArgs> &k, double *a) { k.cftbrevc(n, a, {}); }});
    rows.push_back({"cftfwdz_rev", n, [=](const fft::Kernels<fft::FreeArgs> &k, double *a) { k.cftfwdz_rev(n, a, {}); }});
    rows.push_back({"cftbwd_rev", n, [=](const fft::Kernels<fft::FreeArgs> &k, double *a) { k.cftbwd_rev(n, a, {}); }});
  }
  for (int r : {3, 5}) {  // the radix stage and its blocks, short and long
    for (int n = 2 * r; n <= (r << 16); n *= 4) {
      rows.push_back({"cftfwdz_rev", n, [=](const fft::Kernels<fft::FreeArgs> &k, double *a) { k.cftfwdz_rev(n, a, {}); }});
      rows.push_back({"cftbwd_rev", n, [=](const fft::Kernels<fft::FreeArgs> &k, double *a) { k.cftbwd_rev(n, a, {}); }});
    }
  }
  for (int n : {64, 128}) {
    rows.push_back({"cftfx41", n, [=](const fft::Kernels<fft::FreeArgs> &k, double *a) { k.cftfx41(n, a, {}); }});
    rows.push_back({"cftfx42", n, [=](const fft::Kernels<fft::FreeArgs> &k, double *a) { k.cftfx42(n, a, {}); }});
  }
  for (int n : {256, 512}) {
    rows.push_back({"cftitp", n, [=](const fft::Kernels<fft::FreeArgs> &k, double *a) { k.cftitp(n, a, {}); }});
    rows.push_back({"cftits", n, [=](const fft::Kernels<fft::FreeArgs> &k, double *a) { k.cftits(n, a, {}); }});
  }
  for (int n = 256; n <= (1 << 15); n *= 2) {
    rows.push_back({"cftrecp", n, [=](const fft::Kernels<fft::FreeArgs> &k, double *a) { k.cftrecp(n, a, {}); }});
    rows.push_back({"cftrecs", n, [=](const fft::Kernels<fft::FreeArgs> &k, double *a) { k.cftrecs(n, a, {}); }});
  }
  for (int n = 8; n <= (1 << 18); n *= 2) {
    rows.push_back({"rftconv", n, [=](const fft::Kernels<fft::FreeArgs> &k, double *a) {
                      Vec b(a, a + n);  // a spectrum of its own, so that the product is nonlinear
                      auto square = [](void *ctx, double *s, int j, int len) {
                        ProductOp::apply(static_cast<const double *>(ctx), s, j, len);
                      };
                      k.rftconv(n, a, square, b.data(), {});
                    }});
  }
  rows.push_back({"cft16p", 32, [](const fft::Kernels<fft::FreeArgs> &k, double *a) { k.cft16p(a, {}); }});
  rows.push_back({"cft16s", 32, [](const fft::Kernels<fft::FreeArgs> &k, double *a) { k.cft16s(a, {}); }});
  rows.push_back({"cft8p", 16, [](const fft::Kernels<fft::FreeArgs> &k, double *a) { k.cft8p(a, {}); }});
  rows.push_back({"cft8s", 16, [](const fft::Kernels<fft::FreeArgs> &k, double *a) { k.cft8s(a, {}); }});
  std::mt19937_64 rng(404);
  for (const Row &r : rows) {
    Vec x = random_data(r.n + 1, rng), on_p = x, on_v = x;
    r.run(kp, on_p.data() + 1);
    r.run(kv, on_v.data() + 1);
    EXPECT_EQ(std::memcmp(on_p.data(), on_v.data(), x.size() * sizeof(double)), 0)
        << r.name << " n=" << r.n;
    EXPECT_NE(on_p, x) << r.name << " n=" << r.n << " did nothing";
  }
}

// ---- Lengths 3 2^k and 5 2^k -----------------------------------------------------------
//
// The convolution entries of both packages (this file links both) at n = R 2^k doubles, from
// n = 2R up to R 2^18: the forward transform of a lower-half slice leaves frequency R q + r at
// position r M + bitrev(q) (M = n/(2R)), the way back takes that layout to the negative-exponent
// transform in natural order. The oracle is the direct sum in long double over a table of the
// N-th roots of unity (at every frequency up to N = 3072 points, at a sample of 132 beyond).

struct MixedLength {
  int n, r, m, bits;
  explicit MixedLength(int n) : n(n), r(n / (n & -n)), m(n / 2 / r), bits(log2i(n / 2 / r)) {}
  int position(int k) const { return (k % r) * m + bitrev(k / r, bits); }
};

// The frequencies a check looks at: all of N, or the first and last 4 and 124 spread between.
std::vector<int> checked_frequencies(int points) {
  std::vector<int> ks;
  for (int k = 0; k < points; k++) {
    if (points <= 3072 || k < 4 || k >= points - 4 || (int64_t(k) * 124) % points < 124) ks.push_back(k);
  }
  return ks;
}

// sum_j z[j] exp(sgn 2 pi i j k / N) for the frequencies ks; z interleaved, N = z.size() / 2.
std::vector<Cld> direct_at(const Vec &z, int sgn, const std::vector<int> &ks) {
  const int points = int(z.size() / 2);
  LdVec c(points), s(points);
  for (int t = 0; t < points; t++) {
    c[t] = std::cos(kTwoPi * t / points);
    s[t] = sgn * std::sin(kTwoPi * t / points);
  }
  std::vector<Cld> out(ks.size());
  const int threads = int(std::min<size_t>(8, std::max<size_t>(1, ks.size() / 16)));
  std::vector<std::thread> pool;
  for (int th = 0; th < threads; th++) {
    pool.emplace_back([&, th] {
      for (size_t i = size_t(th); i < ks.size(); i += size_t(threads)) {
        Ld re = 0, im = 0;
        for (int j = 0, t = 0; j < points; j++) {
          re += z[2 * j] * c[t] - z[2 * j + 1] * s[t];
          im += z[2 * j + 1] * c[t] + z[2 * j] * s[t];
          t += ks[i];
          if (t >= points) t -= points;
        }
        out[i] = Cld(re, im);
      }
    });
  }
  for (std::thread &t : pool) t.join();
  return out;
}

// The checked values of y against ref at the given elements, in the units of scaled_error.
double error_at(const Vec &y, const std::vector<int> &elements, const std::vector<Cld> &ref,
                const Vec &x, int n) {
  LdVec want(y.size(), kNaN);
  for (size_t i = 0; i < elements.size(); i++) {
    want[2 * elements[i]] = ref[i].real();
    want[2 * elements[i] + 1] = ref[i].imag();
  }
  return scaled_error(y, want, x, n);
}

std::vector<int> mixed_lengths(int top_bits) {
  std::vector<int> v;
  for (int r : {3, 5})
    for (int k = 1; k <= top_bits; k++) v.push_back(r << k);
  return v;
}

// Both packages, the table one in a work area of exactly the driver's sizes for nfft = n
// (3 + trunc(sqrt(n/2)) ints, n/2 doubles) with guards behind it; the slice's upper half is NaN.
TEST(MixedLengths, ConvolutionEntriesOfBothPackagesAgainstDirectSums) {
  std::mt19937_64 rng(3535);
  for (int n : mixed_lengths(18)) {
    const MixedLength L(n);
    const int points = n / 2;
    SCOPED_TRACE(testing::Message() << "n " << n);
    Vec x = random_data(n, rng), slice = x;
    for (int j = n / 2 + 1; j < n; j++) {
      x[j] = 0;
      slice[j] = std::nan("");
    }
    const std::vector<int> ks = checked_frequencies(points);
    std::vector<int> at(ks.size());
    for (size_t i = 0; i < ks.size(); i++) at[i] = L.position(ks[i]);
    const std::vector<Cld> want = direct_at(x, 1, ks);

    // A spectrum in the layout, and the natural order it stands for, for the way back.
    const Vec spectrum = random_data(n, rng);
    Vec natural(n);
    for (int k = 0; k < points; k++) {
      natural[2 * k] = spectrum[2 * L.position(k)];
      natural[2 * k + 1] = spectrum[2 * L.position(k) + 1];
    }
    const std::vector<Cld> back_want = direct_at(natural, -1, ks);

    std::vector<int> iwork(3 + int(std::sqrt(n / 2.0)) + 4, 0);
    Vec w(n / 2 + 4, kGuardValue);
    for (int pkg = 0; pkg < 2; pkg++) {
      SCOPED_TRACE(pkg == 0 ? "table package" : "table-free package");
      Vec a = slice, b = spectrum;
      a.push_back(kGuardValue);
      b.push_back(kGuardValue);
      if (pkg == 0) {
        fft::cfttrans_lower_rev(n, a.data(), iwork.data(), w.data());
        fft::cfttrans_rev_back(n, b.data(), iwork.data(), w.data());
      } else {
        tf::cfttrans_lower_rev(n, a.data());
        tf::cfttrans_rev_back(n, b.data());
      }
      EXPECT_EQ(a.back(), kGuardValue);
      EXPECT_EQ(b.back(), kGuardValue);
      a.pop_back();
      b.pop_back();
      EXPECT_LE(error_at(a, at, want, x, n), 1.0);
      EXPECT_LE(error_at(b, ks, back_want, spectrum, n), 1.0);
    }
    for (int g = n / 2; g < n / 2 + 4; g++) EXPECT_EQ(w[g], kGuardValue) << "past the tables";
    for (size_t g = iwork.size() - 4; g < iwork.size(); g++) EXPECT_EQ(iwork[g], 0);
  }
}

// The real entries of the table-free package (those of the swap program) at the new lengths:
// rfttrans_lower_rev against the direct real DFT, point k of the spectrum at position(k) and the
// two real ends packed in point 0; the way back returns n/2 times the slice; and the one-pass
// product, on one thread and shared, gives the bits of the three steps.
TEST(MixedLengths, RealEntriesOfTheTableFreePackage) {
  std::mt19937_64 rng(5353);
  for (int n : mixed_lengths(17)) {
    const MixedLength L(n);
    SCOPED_TRACE(testing::Message() << "n " << n);
    Vec x = random_data(n, rng);
    for (int j = n / 2 + 1; j < n; j++) x[j] = 0;
    // The real DFT's point k (0 < k < n/2) is the complex DFT of x (as n reals) at k.
    Vec z(2 * size_t(n), 0.0);
    for (int j = 0; j < n; j++) z[2 * j] = x[j];
    std::vector<int> ks = checked_frequencies(n / 2), at(ks.size());
    const std::vector<Cld> full = direct_at(z, 1, ks);
    std::vector<Cld> want(ks.size());
    Ld s0 = 0, s1 = 0;
    for (int j = 0; j < n; j++) {
      s0 += x[j];
      s1 += (j % 2 ? -1 : 1) * Ld(x[j]);
    }
    for (size_t i = 0; i < ks.size(); i++) {
      at[i] = ks[i] == 0 ? 0 : L.position(ks[i]);
      want[i] = ks[i] == 0 ? Cld(s0, s1) : full[i];
    }
    Vec a = x;
    for (int j = n / 2 + 1; j < n; j++) a[j] = std::nan("");
    tf::rfttrans_lower_rev(n, a.data());
    EXPECT_LE(error_at(a, at, want, x, n), 1.0);

    Vec spectrum = a;
    tf::rfttrans_rev_back(n, a.data());
    double e = 0;
    for (int j = 0; j < n; j++) e = std::max(e, std::fabs(a[j] / (n / 2) - x[j]));
    EXPECT_LE(e, 8 * kEps * log2i(n) * norm2(x));

    // op multiplies by the spectrum of another slice, as the swap program's product does.
    Vec y = random_data(n, rng);
    for (int j = n / 2 + 1; j < n; j++) y[j] = 0;
    tf::rfttrans_lower_rev(n, y.data());
    Vec steps = x;
    tf::rfttrans_lower_rev(n, steps.data());
    ProductOp::apply(y.data(), steps.data(), 0, n);
    tf::rfttrans_rev_back(n, steps.data());
    auto times_y = [](void *ctx, double *s, int j, int len) {
      ProductOp::apply(static_cast<const double *>(ctx), s, j, len);
    };
    Vec one = x;
    tf::rftconv_lower_rev(n, one.data(), times_y, y.data());
    EXPECT_EQ(std::memcmp(one.data(), steps.data(), n * sizeof(double)), 0);
  }
}

// The twiddles of the radix stage, W^(r p) = exp(2 pi i r p / N), as the stage forms them from
// its angle source, against long double: from the library (the table-free package) and from a
// cosine table of the driver's length (the table package), at every point of short stages and
// at a sample of the long ones, both lanes of every pair.
template <int R, class Angles>
double radix_twiddle_error(const Angles &an, int points) {
  const fft::RadixTwiddles<R> tw(an, points);
  fft::RadixStarts<R, Angles> starts{tw, an, {}, {}};
  const int m = points / R, pairs = std::max(1, m / 2);
  const int step = pairs > (1 << 14) ? 97 : 1;  // a sample that meets every place of a run
  double worst = 0;
  for (int k = 0; k < pairs; k += step) {
    const int l = k % fft::RadixTwiddles<R>::kPairs;
    fft::Tw b[R - 1];
    starts.at(2 * (k - l), b);
    for (int r = 1; r < R; r++) {
      const fft::Tw w = fft::times(tw.place[r - 1][l], b[r - 1]);
      for (int lane = 0; lane < 2 && 2 * k + lane < m; lane++) {
        const Ld t = kTwoPi * Ld(int64_t(r) * (2 * k + lane) % points) / points;
        worst = std::max(worst, double(std::fabs(w.re[2 * lane] - std::cos(t))));
        worst = std::max(worst, double(std::fabs(w.im[2 * lane] - std::sin(t))));
      }
    }
  }
  return worst / kEps;
}

TEST(MixedLengths, RadixTwiddlesFromBothSources) {
  for (int k = 0; k <= 21; k++) {
    for (int r : {3, 5}) {
      const int points = r << k;
      SCOPED_TRACE(testing::Message() << "N " << points);
      const fft::OctantAngles library{points};
      double e = r == 3 ? radix_twiddle_error<3>(library, points) : radix_twiddle_error<5>(library, points);
      EXPECT_LE(e, 4.0) << "library";
      std::vector<int> iw(2);
      std::vector<double> c(points >= 4 * r ? points / 2 : 1);
      if (points >= 4 * r) fft::ctabinit(points / 2, iw.data(), c.data());
      const fft::TableAngles table = fft::table_angles(c.data(), points / 2, points);
      e = r == 3 ? radix_twiddle_error<3>(table, points) : radix_twiddle_error<5>(table, points);
      EXPECT_LE(e, 3.5) << "cosine table";
    }
  }
}

}  // namespace
