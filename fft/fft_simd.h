// fft/fft_simd.h: the vector of the pair kernels, four doubles holding two complex points
// (re0, im0, re1, im1), and its operations; and a vector of two doubles for code that is compiled
// only for the base instruction set (V2, at the end).
//
// Every operation is IEEE double arithmetic lane by lane (or an exact move, negation or
// shuffle), with no fused multiply-add, so the same source compiled for any instruction set
// gives bit-identical results. The kernel files are compiled once per instruction set (see
// fft/fft_isa.h); everything here has internal linkage so that each compilation keeps its own
// code. Where the compiler has AVX, the type is a compiler vector in ymm registers; elsewhere
// it is the plain struct below, which the compiler vectorises for the registers it has (a
// compiler vector of four doubles split over two-double registers spills them, and ran the
// transforms about three times slower).
#pragma once

#include <cstdint>

#if defined(__AVX__) && defined(__GNUC__) && !defined(FFT_PLAIN_VECTORS)
#include <immintrin.h>
#define FFT_AVX_OPS 1
#endif
#if defined(__SSE2__) && defined(__GNUC__) && !defined(FFT_PLAIN_VECTORS)
#include <emmintrin.h>
#define FFT_V2_SSE2 1
#endif

namespace fft {
namespace {

// Clears the upper halves of the vector registers after AVX code (vzeroupper), before code built
// for the base instruction set runs: left in use, they made every vector instruction of that
// code several times slower here (the store's carry pass seven times). A no-op without AVX.
inline void leave_avx() {
#if defined(FFT_AVX_OPS)
  _mm256_zeroupper();
#endif
}

// A kernel F that returns through leave_avx: the kernel tables of the files compiled per
// instruction set hold these, since every caller of a kernel is built for the base set.
template <auto F>
struct LeavingAvx;
template <class... A, void (*F)(A...)>
struct LeavingAvx<F> {
  static void call(A... a) {
    F(a...);
    leave_avx();
  }
};

#if defined(__GNUC__) && defined(__AVX__) && !defined(FFT_PLAIN_VECTORS)

// Vectors are passed by value only between functions of one file (internal linkage), so the
// note that their calling convention differs without AVX does not apply; the pragma holds for
// the rest of the including file.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#else
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

typedef double V4 __attribute__((vector_size(32)));
typedef long long V4i __attribute__((vector_size(32)));

#if defined(__clang__)
#define FFT_SHUFFLE(a, b, i0, i1, i2, i3) __builtin_shufflevector(a, b, i0, i1, i2, i3)
#else
#define FFT_SHUFFLE(a, b, i0, i1, i2, i3) __builtin_shuffle(a, b, V4i{i0, i1, i2, i3})
#endif

inline V4 load(const double *p) {
  V4 v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
inline void store(double *p, V4 v) { __builtin_memcpy(p, &v, sizeof v); }

// Lane i of the result is lane i0..i3 of the eight lanes a0..a3, b0..b3.
#define FFT_PERM(a, b, i0, i1, i2, i3) FFT_SHUFFLE(a, b, i0, i1, i2, i3)

// Sign flips by exclusive or: exact, and they never touch the rest of the bits.
constexpr long long kKeep = 0;
constexpr long long kSign = static_cast<long long>(0x8000000000000000ull);
inline V4 flip_signs(V4 x, V4i mask) { return (V4)((V4i)x ^ mask); }

#else  // plain C++

struct V4 {
  double v[4];
  double operator[](int i) const { return v[i]; }
};
inline V4 operator+(V4 a, V4 b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]}}; }
inline V4 operator-(V4 a, V4 b) { return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3]}}; }
inline V4 operator*(V4 a, V4 b) { return {{a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3]}}; }
inline V4 operator-(V4 a) { return {{-a.v[0], -a.v[1], -a.v[2], -a.v[3]}}; }

inline V4 load(const double *p) { return {{p[0], p[1], p[2], p[3]}}; }
inline void store(double *p, V4 x) {
  for (int i = 0; i < 4; i++) p[i] = x.v[i];
}

inline V4 perm(V4 a, V4 b, int i0, int i1, int i2, int i3) {
  const double *s[2] = {a.v, b.v};
  return {{s[i0 >> 2][i0 & 3], s[i1 >> 2][i1 & 3], s[i2 >> 2][i2 & 3], s[i3 >> 2][i3 & 3]}};
}
#define FFT_PERM(a, b, i0, i1, i2, i3) perm(a, b, i0, i1, i2, i3)

struct V4i {
  bool neg[4];
};
constexpr bool kKeep = false;
constexpr bool kSign = true;
inline V4 flip_signs(V4 x, V4i mask) {
  for (int i = 0; i < 4; i++)
    if (mask.neg[i]) x.v[i] = -x.v[i];
  return x;
}

#endif

inline V4 vec(double a, double b, double c, double d) { return V4{a, b, c, d}; }
inline V4 splat(double x) { return V4{x, x, x, x}; }

// (re, im) of both points exchanged: (x1, x0, x3, x2).
inline V4 swap_ri(V4 x) { return FFT_PERM(x, x, 1, 0, 3, 2); }
// The real parts, and the imaginary parts, of both points duplicated.
inline V4 dup_re(V4 x) { return FFT_PERM(x, x, 0, 0, 2, 2); }
inline V4 dup_im(V4 x) { return FFT_PERM(x, x, 1, 1, 3, 3); }
// The first points of a and b, and the second points of a and b.
inline V4 firsts(V4 a, V4 b) { return FFT_PERM(a, b, 0, 1, 4, 5); }
inline V4 seconds(V4 a, V4 b) { return FFT_PERM(a, b, 2, 3, 6, 7); }
// The two points in the other order.
#if defined(FFT_AVX_OPS)
inline V4 reverse(V4 x) { return _mm256_permute2f128_pd(x, x, 1); }
#else
inline V4 reverse(V4 x) { return FFT_PERM(x, x, 2, 3, 0, 1); }
#endif
// The first point of a and the second point of b.
inline V4 blend(V4 a, V4 b) { return FFT_PERM(a, b, 0, 1, 6, 7); }

// (a0 - b0, a1 + b1, a2 - b2, a3 + b3). The instruction set's own forms where it has them: the
// compiler would otherwise merge addsub(a, b) and addsub(a, -b) into shuffles of a + b and a - b.
#if defined(FFT_AVX_OPS)
inline V4 addsub(V4 a, V4 b) { return _mm256_addsub_pd(a, b); }
#else
inline V4 addsub(V4 a, V4 b) { return FFT_PERM(a - b, a + b, 0, 5, 2, 7); }
#endif

// (p0, p1, p0, p1): two doubles read once, in both halves.
inline V4 load_twice(const double *p) {
#if defined(FFT_AVX_OPS)
  const __m128d x = _mm_loadu_pd(p);
  return _mm256_set_m128d(x, x);
#else
  return vec(p[0], p[1], p[0], p[1]);
#endif
}

// Both points conjugated; the second point negated.
inline V4 conj(V4 x) { return flip_signs(x, V4i{kKeep, kSign, kKeep, kSign}); }
inline V4 neg_second(V4 x) { return flip_signs(x, V4i{kKeep, kKeep, kSign, kSign}); }

// Multipliers of the two points of a vector, as (wr0, wr0, wr1, wr1) and (wi0, wi0, wi1, wi1).
struct Tw {
  V4 re, im;
};
// The multipliers w = (wr0, wi0, wr1, wi1), and the multipliers wi0 + i wr0, wi1 + i wr1 with
// the parts of w exchanged.
inline Tw twiddles(V4 w) { return {dup_re(w), dup_im(w)}; }
inline Tw twiddles_swapped(V4 w) { return {dup_im(w), dup_re(w)}; }

// Each point times its multiplier: (xr wr - xi wi, xi wr + xr wi).
inline V4 cmul(V4 x, const Tw &w) { return addsub(x * w.re, swap_ri(x) * w.im); }

// V2: two doubles (lane 0, lane 1) for code compiled once, for the base instruction set (the
// products and the carries of mp/). The rules of V4 hold: lane-by-lane IEEE arithmetic (+, -, *)
// and exact moves, so that V2 code gives the bits of the same operations on scalars. With SSE2
// (every x86-64) V2 is the register type and FFT_V2_SSE2 is defined; elsewhere it is the plain
// struct, which the compiler maps onto the registers it has.
#if defined(FFT_V2_SSE2)

// The compiler's vector type, which the SSE2 operations take as their __m128d (that type's own
// attributes would be dropped where V2 is a template argument).
typedef double V2 __attribute__((vector_size(16)));

inline V2 vec2(double x0, double x1) { return _mm_set_pd(x1, x0); }
inline V2 splat2(double x) { return _mm_set1_pd(x); }
inline V2 load2(const double *p) { return _mm_loadu_pd(p); }
inline void store2(double *p, V2 x) { _mm_storeu_pd(p, x); }
// Lanes 0 of a and b, and lanes 1 of a and b.
inline V2 evens(V2 a, V2 b) { return _mm_unpacklo_pd(a, b); }
inline V2 odds(V2 a, V2 b) { return _mm_unpackhi_pd(a, b); }
// Lane by lane a > b ? a : b and a < b ? a : b, exactly as written: b where either is NaN.
inline V2 max2(V2 a, V2 b) { return _mm_max_pd(a, b); }
inline V2 min2(V2 a, V2 b) { return _mm_min_pd(a, b); }
// Both lanes truncated toward zero; they must lie within the int32_t range.
inline void trunc_int32(V2 x, int32_t &x0, int32_t &x1) {
  const __m128i i = _mm_cvttpd_epi32(x);
  x0 = _mm_cvtsi128_si32(i);
  x1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(i, 1));
}

#else  // plain C++

struct V2 {
  double v[2];
};
inline V2 operator+(V2 a, V2 b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1]}}; }
inline V2 operator-(V2 a, V2 b) { return {{a.v[0] - b.v[0], a.v[1] - b.v[1]}}; }
inline V2 operator*(V2 a, V2 b) { return {{a.v[0] * b.v[0], a.v[1] * b.v[1]}}; }
inline V2 &operator+=(V2 &a, V2 b) { return a = a + b; }
inline V2 &operator-=(V2 &a, V2 b) { return a = a - b; }

inline V2 vec2(double x0, double x1) { return {{x0, x1}}; }
inline V2 splat2(double x) { return {{x, x}}; }
inline V2 load2(const double *p) { return {{p[0], p[1]}}; }
inline void store2(double *p, V2 x) {
  p[0] = x.v[0];
  p[1] = x.v[1];
}
inline V2 evens(V2 a, V2 b) { return {{a.v[0], b.v[0]}}; }
inline V2 odds(V2 a, V2 b) { return {{a.v[1], b.v[1]}}; }
inline V2 max2(V2 a, V2 b) {
  return {{a.v[0] > b.v[0] ? a.v[0] : b.v[0], a.v[1] > b.v[1] ? a.v[1] : b.v[1]}};
}
inline V2 min2(V2 a, V2 b) {
  return {{a.v[0] < b.v[0] ? a.v[0] : b.v[0], a.v[1] < b.v[1] ? a.v[1] : b.v[1]}};
}
inline void trunc_int32(V2 x, int32_t &x0, int32_t &x1) {
  x0 = int32_t(x.v[0]);
  x1 = int32_t(x.v[1]);
}

#endif

}  // namespace
}  // namespace fft
