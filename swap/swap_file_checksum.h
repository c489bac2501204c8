// swap/swap_file_checksum.h: the blocks of a swap image and their checksums (internal to the
// swap tier: swap/swap_file.cpp, swap/swap_file_more.cpp and the tests).
//
// An image of nbytes is cut into blocks: block 0 is bytes 0 .. 23 (the exponent and the two real
// terms of a transform, the header and first eight digits of a number), block k >= 1 the
// kBlockBytes from byte 24 + (k - 1) kBlockBytes, the last one cut at the end of the image. So
// every block of a transform past block 0 starts at a complex pair (element 3 + 4096 (k - 1))
// and holds whole pairs, but the last, which ends with the sign slot, and no digit of a number
// straddles two blocks.
//
// The checksum of a block is the CRC of its bytes over the polynomial kChecksumPoly of degree
// 64 = (x + 1) q(x) with q primitive of degree 63: bit j of byte i is the coefficient of
// x^(8 (nbytes - i) - 1 - j) of the block's polynomial m(x), and the checksum is m(x) x^64 mod
// kChecksumPoly with coefficient x^(63 - j) in bit j. So a change of an odd number of bits
// (the factor x + 1), of two bits less than 2^63 - 1 apart (q primitive) or of a run of at most
// 64 bits is always caught, and any other change is missed with probability 2^-64.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tuning/tuning.h"

namespace mpswap {
namespace detail {

constexpr size_t kHeadBytes = 24;
constexpr size_t kBlockBytes = tuning::kSwapBlockBytes;  // tuning/tuning.h

// Blocks of an image of nbytes, the first byte of block k, and the block that holds byte b.
constexpr size_t block_count(size_t nbytes) {
  return nbytes <= kHeadBytes ? (nbytes > 0 ? 1 : 0)
                              : 1 + (nbytes - kHeadBytes + kBlockBytes - 1) / kBlockBytes;
}
constexpr size_t block_begin(size_t k) { return k == 0 ? 0 : kHeadBytes + (k - 1) * kBlockBytes; }
constexpr size_t block_of(size_t b) { return b < kHeadBytes ? 0 : 1 + (b - kHeadBytes) / kBlockBytes; }

// The polynomial without its x^64 term, coefficient x^k in bit k.
constexpr uint64_t kChecksumPoly = 0xa0834571fc290611ull;

// The checksum of the nbytes at p appended to a run of bytes whose checksum is crc (0 for
// none): checksum(checksum(0, a, na), b, nb) is the checksum of a followed by b.
uint64_t checksum(uint64_t crc, const void *p, size_t nbytes);

// The ways of computing it: every one gives the same bits. checksum() takes the fastest this
// processor has, chosen once per process. kPortable works a byte at a time through tables; the
// others fold 16-byte pieces with carry-less products, one, two or four pieces per
// instruction (PCLMULQDQ on 128-bit registers, VPCLMULQDQ on 256 or 512 bits).
enum class ChecksumPath { kPortable, kClmul128, kClmul256, kClmul512 };
bool checksum_path_available(ChecksumPath path);
ChecksumPath checksum_path();
uint64_t checksum_on(ChecksumPath path, uint64_t crc, const void *p, size_t nbytes);

// The portable path's byte step, for the tails of the folding paths.
uint64_t checksum_bytes(uint64_t crc, const unsigned char *p, size_t nbytes);

// What the folding paths take from the portable code, each with coefficient x^(63 - j) in bit j:
// x^e mod kChecksumPoly, and floor(u(x) / x) for floor(x^128 / kChecksumPoly) = x^64 + u(x),
// the factor of the reduction of a 128-bit piece.
uint64_t checksum_power(unsigned e);
uint64_t checksum_quotient();

// A folding path on registers of 128, 256 or 512 bits, for nbytes >= 256 (its caller takes
// shorter runs bytewise). Each is compiled for its instruction set from the one source
// swap/swap_file_checksum_clmul.cpp.
uint64_t checksum_clmul128(uint64_t crc, const unsigned char *p, size_t nbytes);
uint64_t checksum_clmul256(uint64_t crc, const unsigned char *p, size_t nbytes);
uint64_t checksum_clmul512(uint64_t crc, const unsigned char *p, size_t nbytes);

}  // namespace detail
}  // namespace mpswap
