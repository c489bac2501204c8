#include "app/programs.h"

#include <sys/types.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "app/checkpoint.h"
#include "mp/number.h"
#include "swap/swap_file.h"

namespace app {
namespace {

// The decimals of a run at the largest length, 2^30, whose radix test gives radix 10^3.
constexpr long long kMaxDigits = 3221225457;

// At kMaxLength a transform array takes 2^33 bytes, in memory and in the swap program's files.
static_assert(sizeof(size_t) >= 8 && sizeof(off_t) >= 8, "runs up to kMaxLength need 64-bit sizes");
// The check values of a product (mp/fft_check.h) tell apart wrong coefficients at positions
// less than 2^30 apart. A product at kMaxLength has positions 0 .. 2^30, and the two that are
// 2^30 apart include position 0, the exact product of the leads, which is never wrong.
static_assert(kMaxLength <= 1 << 30, "the check values see every product up to kMaxLength");

std::vector<ArrayShape> memory_arrays(int nfft) {
  const size_t f = size_t(nfft), words = mp_elements<int32_t>(nfft + 2);
  return {{"iwork", size_t(std::sqrt(nfft * 0.5)) + 3, sizeof(int)},
          {"tables", f / 2 > 0 ? f / 2 : 1, sizeof(double)},
          {"a", words, sizeof(int32_t)},
          {"b", words, sizeof(int32_t)},
          {"diff", words, sizeof(int32_t)},
          {"sum", words, sizeof(int32_t)},
          {"half", words, sizeof(int32_t)},
          {"spare", words, sizeof(int32_t)},
          {"transform 1", f + 2, sizeof(double)},
          {"transform 2", f + 2, sizeof(double)},
          {"transform 3", f + 2, sizeof(double)}};
}

std::vector<ArrayShape> swap_arrays(int nfft) {
  const size_t f = size_t(nfft), digits = mp_elements<int16_t>(nfft + 2);
  return {{"a", digits, sizeof(int16_t)},
          {"b", digits, sizeof(int16_t)},
          {"diff", digits, sizeof(int16_t)},
          {"transform", f + 2, sizeof(double)}};
}

long long swap_number_bytes(int nfft) { return (long long)mp_bytes<int16_t>(nfft + 2); }

long long transform_bytes(int nfft) { return 8 * ((long long)nfft + 2); }

// Two parked numbers, the transform file and the two numbers of a Newton step.
long long swap_peak(int nfft) { return 4 * swap_number_bytes(nfft) + transform_bytes(nfft); }

// The two parked numbers.
long long swap_between_steps(int nfft) { return 2 * swap_number_bytes(nfft); }

}  // namespace

SwapFileSize swap_file_size(const char *name, int nfft) {
  if (std::strcmp(name, "tmp1fft.swp") == 0) return {transform_bytes(nfft), 0};
  const bool slot = std::strcmp(name, kSwapSlotSum) == 0 || std::strcmp(name, kSwapSlotHalf) == 0;
  return {swap_number_bytes(nfft), slot ? swap_number_bytes(nfft) : 0};
}

const ProgramTraits kMemoryProgram = {
    {"pi_agm", "ver. QV1.1.2-MP1.5.2a",
     "Computes decimal digits of pi by the arithmetic-geometric mean, with every number in memory\n"
     "(about 52 bytes per FFT element: 4 million digits need about 53 MiB).\n",
     "", kMaxDigits, 0},
    kProgramMemory,
    kMemoryRadixPolicy,
    memory_arrays,
    nullptr,
    nullptr,
    &kSwapProgram,
    0,
    0.0};

const ProgramTraits kSwapProgram = {
    {"pi_agm_swap", "ver. QV1.1.2-MP1.5.2a.memswap",
     "Computes decimal digits of pi by the arithmetic-geometric mean for machines with little\n"
     "memory: three numbers and one transform array in memory (about 14 bytes per FFT element),\n"
     "every other value in swap files in the current directory or those of --swap-dir (about\n"
     "20 bytes per element of disk at their peak).\n",
     "  tmpavar.swp, tmpcvar.swp, tmp1var.swp, tmp2var.swp, tmp1fft.swp\n"
     "              swap files, removed before pi.dat is written and on any failure\n",
     kMaxDigits, int(std::size(kSwapFiles))},
    kProgramSwap,
    kSwapRadixPolicy,
    swap_arrays,
    swap_peak,
    swap_between_steps,
    nullptr,
    mpswap::kSwapBytesPerThread,
    mpswap::kSwapChecksumBytesPerByte};

}  // namespace app
