// mp/fft_store_avx2.h: the carry pass of mp_fft_store on four chains per AVX2 register.
//
// mp/fft_store_avx2.cpp is compiled with AVX2, once for each digit type (32-bit digits into mp,
// 16-bit ones into mp16); mp_fft_store calls it only when the transforms run their AVX2 kernels
// (fft/fft_isa.h). It does the IEEE operations of the carry pass of mp/fft_mul_impl.h on every
// chain, in the same order, so the digits and the round-off distance are the same bits.
#pragma once

#include <cstdint>

#include "tuning/tuning.h"

namespace mp_detail {

// Chains of the AVX2 carry pass: four registers of four.
constexpr int kWideChains = 16;

// Both carry passes: positions per chain and block of the rounding (tuning/tuning.h), and
// 1.5 * 2^52, whose addition and subtraction round any |x| < 2^51 to the nearest integer in the
// default rounding mode. (Constants, so each file has its own: nothing compiled for AVX2 is
// shared.)
using tuning::kStoreBlock;
constexpr double kRoundingConstant = 6755399441055744.0;

// The radix r, 1/r, the transform scale and the bias of the carry pass (StoreConstants).
struct WideConstants {
  double r, rinv, scale, bias;
};

// The carry pass over kWideChains chains of seg positions: chain c covers positions c * seg + 1
// .. (c + 1) * seg of src and d, enters with the carry cy[c] and leaves the carry out of its
// first position there; dist keeps the largest distance of a position to its integer.
// With check (3 values: at 1, -1 and h, modulo 2^32, as in mp/fft_check.h), the rounded
// positions join the check values, relative position t being coefficient position pos0 + t.
void carry_chains_avx2(const WideConstants &k, const double *src, int seg, double *cy, int32_t *d,
                       double &dist, uint32_t *check, int64_t pos0);
void carry_chains_avx2(const WideConstants &k, const double *src, int seg, double *cy, int16_t *d,
                       double &dist, uint32_t *check, int64_t pos0);

}  // namespace mp_detail
