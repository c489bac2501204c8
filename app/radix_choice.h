// app/radix_choice.h: the radix choice of both programs.
//
// One worst-case square at radix 10 is measured; its error grows about a hundredfold per extra
// decimal digit of the radix, so the radix grows tenfold while the extrapolated error stays
// below a limit, and only while the radix is at most a cap (which keeps it within what a digit
// can hold).
#pragma once

#include <cfloat>
#include <cstdint>

namespace app {

struct RadixChoice {
  int radix = 10;
  int log10_radix = 1;
  double error_margin = 0.0;  // predicted worst round-off of one product at the chosen radix
};

// The in-memory program: 32-bit digits, radix at most 10^9.
constexpr double kMemoryErrorLimit = 0.3;
constexpr int kMemoryRadixCap = 107374182;
// The swap program: 16-bit digits, radix at most 10^4.
constexpr double kSwapErrorLimit = 0.4;
constexpr int kSwapRadixCap = 1638;

// measured: the round-off test's result at radix 10 for numbers of n digits.
inline RadixChoice choose_radix(double measured, int n, double limit, int cap) {
  RadixChoice c;
  double err = measured + DBL_EPSILON * double(int64_t(n) * 100 / 4);
  while (err * 100 < limit && c.radix <= cap) {
    err *= 100;
    c.log10_radix++;
    c.radix *= 10;
  }
  c.error_margin = err;
  return c;
}

}  // namespace app
