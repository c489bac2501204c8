// swap/swap_file_checksum.cpp: the checksum of swap blocks through tables, the powers of x the
// folding paths need, and the choice of path (swap/swap_file_checksum.h).
#include "swap/swap_file_checksum.h"

#include <array>

namespace mpswap {
namespace detail {
namespace {

// Slicing by eight: t[0][b] is the checksum of the byte b, t[k][b] that of b followed by k zero
// bytes, so that eight bytes at once cost eight lookups that do not wait for one another.
struct Tables {
  std::array<std::array<uint64_t, 256>, 8> t;
  Tables() {
    const uint64_t reflected = reverse(kChecksumPoly);
    for (unsigned b = 0; b < 256; b++) {
      uint64_t c = b;
      for (int i = 0; i < 8; i++) c = (c >> 1) ^ ((c & 1) != 0 ? reflected : 0);
      t[0][b] = c;
    }
    for (int k = 1; k < 8; k++)
      for (unsigned b = 0; b < 256; b++) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xff];
  }
  static uint64_t reverse(uint64_t v) {
    uint64_t r = 0;
    for (int i = 0; i < 64; i++, v >>= 1) r = (r << 1) | (v & 1);
    return r;
  }
};

const Tables &tables() {
  static const Tables kTables;
  return kTables;
}

// Eight bytes as a little-endian word, whatever the machine's order: byte 0 in bits 0 .. 7.
uint64_t load_le(const unsigned char *p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; i--) v = (v << 8) | p[i];
  return v;
}

ChecksumPath choose() {
#if defined(SWAP_HAVE_CLMUL)
  for (ChecksumPath p : {ChecksumPath::kClmul512, ChecksumPath::kClmul256, ChecksumPath::kClmul128})
    if (checksum_path_available(p)) return p;
#endif
  return ChecksumPath::kPortable;
}

// Shorter runs than this go bytewise on every path: the folding paths start with 256 bytes.
constexpr size_t kFoldMin = 256;

}  // namespace

uint64_t checksum_bytes(uint64_t crc, const unsigned char *p, size_t nbytes) {
  const auto &t = tables().t;
  for (; nbytes >= 8; p += 8, nbytes -= 8) {
    const uint64_t c = crc ^ load_le(p);
    crc = t[7][c & 0xff] ^ t[6][(c >> 8) & 0xff] ^ t[5][(c >> 16) & 0xff] ^ t[4][(c >> 24) & 0xff] ^
          t[3][(c >> 32) & 0xff] ^ t[2][(c >> 40) & 0xff] ^ t[1][(c >> 48) & 0xff] ^ t[0][c >> 56];
  }
  for (; nbytes > 0; p++, nbytes--) crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xff];
  return crc;
}

// x^e by e steps of one multiplication by x, coefficient x^k in bit k, then reflected.
uint64_t checksum_power(unsigned e) {
  uint64_t r = 1;
  for (unsigned i = 0; i < e; i++) r = (r << 1) ^ ((r >> 63) != 0 ? kChecksumPoly : 0);
  return Tables::reverse(r);
}

// Long division of x^128 by the polynomial, from the quotient's term x^64 down to x^0: where the
// remainder's coefficient x^(64 + k) is 1 the quotient takes x^k and the remainder loses the
// polynomial times x^k. Only the coefficients from x^64 up decide the quotient: bit k of hi
// holds x^(64 + k), top x^128.
uint64_t checksum_quotient() {
  uint64_t hi = 0, q = 0;
  bool top = true;
  for (int k = 64; k >= 0; k--) {
    if (!(k == 64 ? top : ((hi >> k) & 1) != 0)) continue;
    if (k == 64) {
      top = false;
      hi ^= kChecksumPoly;
    } else {
      q |= uint64_t(1) << k;
      hi ^= uint64_t(1) << k;
      if (k > 0) hi ^= kChecksumPoly >> (64 - k);
    }
  }
  return Tables::reverse(q >> 1);
}

bool checksum_path_available(ChecksumPath path) {
  if (path == ChecksumPath::kPortable) return true;
#if defined(SWAP_HAVE_CLMUL)
  // The feature bits include the operating system's support for the ymm and zmm state.
  __builtin_cpu_init();
  switch (path) {
    case ChecksumPath::kClmul128:
      return __builtin_cpu_supports("pclmul") != 0;
    case ChecksumPath::kClmul256:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq") &&
             __builtin_cpu_supports("pclmul");
    case ChecksumPath::kClmul512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq") &&
             __builtin_cpu_supports("pclmul");
    case ChecksumPath::kPortable:
      break;
  }
#endif
  return false;
}

ChecksumPath checksum_path() {
  static const ChecksumPath kPath = choose();
  return kPath;
}

uint64_t checksum_on(ChecksumPath path, uint64_t crc, const void *p, size_t nbytes) {
  const unsigned char *b = static_cast<const unsigned char *>(p);
  if (nbytes < kFoldMin) return checksum_bytes(crc, b, nbytes);
  switch (path) {
#if defined(SWAP_HAVE_CLMUL)
    case ChecksumPath::kClmul128:
      return checksum_clmul128(crc, b, nbytes);
    case ChecksumPath::kClmul256:
      return checksum_clmul256(crc, b, nbytes);
    case ChecksumPath::kClmul512:
      return checksum_clmul512(crc, b, nbytes);
#endif
    default:
      return checksum_bytes(crc, b, nbytes);
  }
}

uint64_t checksum(uint64_t crc, const void *p, size_t nbytes) {
  return checksum_on(checksum_path(), crc, p, nbytes);
}

}  // namespace detail
}  // namespace mpswap
