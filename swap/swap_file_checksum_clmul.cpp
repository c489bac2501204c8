// swap/swap_file_checksum_clmul.cpp: the folding paths of the swap block checksum
// (swap/swap_file_checksum.h), one source compiled once per register width: SWAP_CLMUL_BITS =
// 128 (PCLMULQDQ), 256 (AVX2 and VPCLMULQDQ) or 512 (AVX-512F and VPCLMULQDQ). Everything here
// has internal linkage but the one entry, so that no code compiled for a wider instruction set
// can stand in for code of the portable build.
//
// A 16-byte piece loaded as it lies in memory holds a polynomial of degree < 128 reflected
// (byte 0 bit 0 the coefficient of x^127, bits 0 .. 63 its upper half h, bits 64 .. 127 its
// lower half l). For reflected operands the carry-less product of two halves is the product
// times x, so with k1 = x^(d+63) and k2 = x^(d-1) mod P, h k1 + l k2 is congruent to the piece
// times x^d and again of degree < 128: the piece moved d bits on, and the next piece that far on
// is added to it. kRegs registers of kLanes pieces fold side by side, each piece d = 8 kStep bits
// on; at the end the registers fold into one, its lanes into one piece, the 16-byte pieces
// of the tail into that, two more products reduce it to the checksum, and the tables take the
// last bytes.
#include <immintrin.h>

#include "swap/swap_file_checksum.h"

namespace mpswap {
namespace detail {
namespace {

#if SWAP_CLMUL_BITS == 128
#define SWAP_CLMUL_ENTRY checksum_clmul128
typedef __m128i V;
constexpr int kLanes = 1, kRegs = 8;
V vload(const unsigned char *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
V vclmul_lo(V a, V k) { return _mm_clmulepi64_si128(a, k, 0x00); }
V vclmul_hi(V a, V k) { return _mm_clmulepi64_si128(a, k, 0x11); }
V vxor(V a, V b) { return _mm_xor_si128(a, b); }
V vxor3(V a, V b, V c) { return _mm_xor_si128(_mm_xor_si128(a, b), c); }
V vsplat(__m128i k) { return k; }
V vfirst(__m128i x) { return x; }
__m128i vlane(V v, int) { return v; }
#elif SWAP_CLMUL_BITS == 256
#define SWAP_CLMUL_ENTRY checksum_clmul256
typedef __m256i V;
constexpr int kLanes = 2, kRegs = 8;
V vload(const unsigned char *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
V vclmul_lo(V a, V k) { return _mm256_clmulepi64_epi128(a, k, 0x00); }
V vclmul_hi(V a, V k) { return _mm256_clmulepi64_epi128(a, k, 0x11); }
V vxor(V a, V b) { return _mm256_xor_si256(a, b); }
V vxor3(V a, V b, V c) { return _mm256_xor_si256(_mm256_xor_si256(a, b), c); }
V vsplat(__m128i k) { return _mm256_broadcastsi128_si256(k); }
V vfirst(__m128i x) { return _mm256_inserti128_si256(_mm256_setzero_si256(), x, 0); }
__m128i vlane(V v, int i) { return i == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1); }
#elif SWAP_CLMUL_BITS == 512
#define SWAP_CLMUL_ENTRY checksum_clmul512
typedef __m512i V;
constexpr int kLanes = 4, kRegs = 4;
V vload(const unsigned char *p) { return _mm512_loadu_si512(p); }
V vclmul_lo(V a, V k) { return _mm512_clmulepi64_epi128(a, k, 0x00); }
V vclmul_hi(V a, V k) { return _mm512_clmulepi64_epi128(a, k, 0x11); }
V vxor(V a, V b) { return _mm512_xor_si512(a, b); }
V vxor3(V a, V b, V c) { return _mm512_ternarylogic_epi64(a, b, c, 0x96); }
// Lanes are set and read through inserts into zero and memory: the broadcast and extract
// intrinsics leave lanes "undefined" first, which some compilers warn about.
V vfirst(__m128i x) { return _mm512_inserti32x4(_mm512_setzero_si512(), x, 0); }
V vsplat(__m128i k) {
  V v = _mm512_inserti32x4(vfirst(k), k, 1);
  v = _mm512_inserti32x4(v, k, 2);
  return _mm512_inserti32x4(v, k, 3);
}
__m128i vlane(V v, int i) {
  alignas(64) __m128i lanes[4];
  _mm512_store_si512(lanes, v);
  return lanes[i];
}
#else
#error "SWAP_CLMUL_BITS must be 128, 256 or 512"
#endif

constexpr size_t kPiece = 16, kReg = kPiece * kLanes, kStep = kReg * kRegs;

// The two factors that move a piece d bits on, h's in the low half and l's in the high half.
__m128i factors(unsigned d) {
  return _mm_set_epi64x(static_cast<long long>(checksum_power(d - 1)),
                        static_cast<long long>(checksum_power(d + 63)));
}

uint64_t reflect(uint64_t v) {
  uint64_t r = 0;
  for (int i = 0; i < 64; i++, v >>= 1) r = (r << 1) | (v & 1);
  return r;
}

struct Factors {
  V step, reg;     // 8 kStep bits, one register
  __m128i piece;   // 128 bits
  __m128i reduce;  // x^127 in the low half, for the last step
  __m128i quotient, poly;  // the reduction's quotient and the polynomial, in the low halves
};

const Factors &factors_of_path() {
  static const Factors kF = {
      vsplat(factors(8 * kStep)), vsplat(factors(8 * kReg)), factors(128),
      _mm_set_epi64x(0, static_cast<long long>(checksum_power(127))),
      _mm_set_epi64x(0, static_cast<long long>(checksum_quotient())),
      _mm_set_epi64x(0, static_cast<long long>(reflect(kChecksumPoly)))};
  return kF;
}

uint64_t low(__m128i x) { return static_cast<uint64_t>(_mm_cvtsi128_si64(x)); }
uint64_t high(__m128i x) { return low(_mm_srli_si128(x, 8)); }

// The checksum of the bytes a piece stands for, s x^64 mod P. The upper half moves 128 bits on
// onto the lower: t, congruent to s x^64, of degree < 128, with t_lo its upper half. Then
// Barrett's reduction: the quotient of t by P is t_lo + floor(t_lo u / x^64), whose product with
// P, less the x^64 term, gives the lower half t_hi its remainder's 64 bits. (The product of two
// reflected halves has its coefficient x^m of the true product in bit 126 - m: of the quotient's
// product with floor(u / x) the upper 64 coefficients are its low half, of the product with P the
// lower 64 coefficients are bits 63 .. 126.)
uint64_t reduce(__m128i s, const Factors &k) {
  const __m128i t = _mm_xor_si128(_mm_clmulepi64_si128(s, k.reduce, 0x00), _mm_srli_si128(s, 8));
  const uint64_t q = low(t) ^ low(_mm_clmulepi64_si128(t, k.quotient, 0x00));
  const __m128i qp = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(q)), k.poly, 0x00);
  return high(t) ^ (high(qp) << 1) ^ (low(qp) >> 63);
}

V fold(V a, V k, V next) { return vxor3(vclmul_lo(a, k), vclmul_hi(a, k), next); }
__m128i fold_piece(__m128i a, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11)),
                       next);
}

}  // namespace

uint64_t SWAP_CLMUL_ENTRY(uint64_t crc, const unsigned char *p, size_t nbytes) {
  const Factors &k = factors_of_path();
  V a[kRegs];
  for (int r = 0; r < kRegs; r++) a[r] = vload(p + kReg * size_t(r));
  // The checksum so far stands in front of the bytes as their first 64 coefficients.
  a[0] = vxor(a[0], vfirst(_mm_cvtsi64_si128(static_cast<long long>(crc))));
  size_t i = kStep;
  for (; i + kStep <= nbytes; i += kStep)
    for (int r = 0; r < kRegs; r++) a[r] = fold(a[r], k.step, vload(p + i + kReg * size_t(r)));
  V all = a[0];
  for (int r = 1; r < kRegs; r++) all = fold(all, k.reg, a[r]);
  __m128i s = vlane(all, 0);
  for (int l = 1; l < kLanes; l++) s = fold_piece(s, k.piece, vlane(all, l));
  for (; i + kPiece <= nbytes; i += kPiece)
    s = fold_piece(s, k.piece, _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)));
  return checksum_bytes(reduce(s, k), p + i, nbytes - i);
}

}  // namespace detail
}  // namespace mpswap
