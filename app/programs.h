// app/programs.h: what each of the two programs is, for its plans: its texts, its radix policy,
// its arrays and its swap files.
#pragma once

#include "app/plan.h"

namespace app {

// pi_agm: every number and transform array in memory. Its arrays, in this order:
enum MemoryArray : size_t {
  kIwork,       // the FFT package's work area (fft/fft.h): trunc(sqrt(nfft / 2)) + 3 ints
  kTables,      // its twiddle and cosine tables: nfft / 2 doubles
  kNumberA,     // six numbers of 32-bit digits, n + 2 words each: the three the schedule works
  kNumberB,     //   on, the two slots a value waits in, and the third number of the square
  kNumberDiff,  //   roots (the back-end's spare)
  kSlotSum,
  kSlotHalf,
  kSpare,
  kTransform1,  // three transform arrays of nfft + 2 doubles
  kTransform2,
  kTransform3,
};
extern const ProgramTraits kMemoryProgram;

// pi_agm_swap: three numbers of 16-bit digits and one transform array in memory, every other
// value in swap files. Its arrays, in this order:
enum SwapArray : size_t {
  kSwapNumberA,     // three numbers of 16-bit digits, 8 + 2n bytes each
  kSwapNumberB,
  kSwapNumberDiff,
  kSwapTransform,   // the transform array, nfft + 2 doubles
};
extern const ProgramTraits kSwapProgram;

// The swap files of pi_agm_swap: the two the schedule parks its values in, and those of its
// operations (swap/swap_transforms.h).
constexpr const char *kSwapSlotSum = "tmpcvar.swp";
constexpr const char *kSwapSlotHalf = "tmpavar.swp";
constexpr const char *kSwapFiles[] = {"tmpavar.swp", "tmpcvar.swp", "tmp1var.swp", "tmp2var.swp",
                                      "tmp1fft.swp"};

// The same files in the order they are spread over the swap directories (app/swap_dirs.h): the
// transform file, then the park files of the operations, then the slots of the schedule.
constexpr const char *kSwapSpread[] = {"tmp1fft.swp", "tmp1var.swp", "tmp2var.swp", "tmpcvar.swp",
                                       "tmpavar.swp"};

// What one swap file of pi_agm_swap takes at its peak and between the AGM steps (0 for a file
// that does not stand then), at FFT length nfft: summed over kSwapFiles they are the program's
// swap_peak and swap_between_steps.
struct SwapFileSize {
  long long peak, between_steps;
};
SwapFileSize swap_file_size(const char *name, int nfft);

}  // namespace app
