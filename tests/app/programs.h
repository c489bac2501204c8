// tests/app/programs.h: the two programs as the driver tests see them.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace programs {

struct Program {
  std::string path;        // the program
  std::string fault_path;  // its test build (app/fault_hooks.h)
  std::string name, banner;
  int max_log10_radix;
  bool swap;
  int long_nfft;  // a length whose run lasts long enough to be interrupted in its iteration
  // Decimals a run at FFT length 1024 writes: -d with this count still runs at 1024, one more
  // needs 1280.
  long long digits_at_1024;
};

// How test names and failure messages show a program.
inline void PrintTo(const Program &p, std::ostream *os) { *os << p.name; }

inline const Program kMemory = {PI_AGM_PATH, PI_AGM_FAULT_PATH, "pi_agm", "ver. QV1.1.2-MP1.5.2a",
                                9, false, 1 << 18, 6138};
inline const Program kSwap = {PI_AGM_SWAP_PATH, PI_AGM_SWAP_FAULT_PATH, "pi_agm_swap",
                              "ver. QV1.1.2-MP1.5.2a.memswap", 4, true, 1 << 17, 4092};
inline const Program kPrograms[] = {kMemory, kSwap};

// The swap files of pi_agm_swap.
inline const char *const kSwapFiles[] = {"tmpavar.swp", "tmpcvar.swp", "tmp1var.swp",
                                         "tmp2var.swp", "tmp1fft.swp"};

// The banner and the prompt: what a run prints before it reads the length.
inline std::string prompt_lines(const Program &p) {
  return "Calculation of PI using FFT and AGM, " + p.banner + "\nlength of FFT =?\n";
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

}  // namespace programs
