// tests/swap/swap_support.h: what the tests of the out-of-core operations share.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "app/radix_choice.h"
#include "swap/fft_mul_swap.h"
#include "tests/support/mp_oracle.h"

namespace swap_support {

// The radix the swap driver would choose for this FFT length.
inline int driver_radix(int nfft) {
  std::vector<double> a(size_t(nfft) + 2);
  return app::choose_radix(mpswap::mp_radix_error_test(nfft + 2, 10, nfft, a.data()), nfft + 2,
                           app::kSwapErrorLimit, app::kSwapRadixCap)
      .radix;
}

// A number pre-filled with garbage digits, as scratch numbers and outputs are in the driver.
inline std::vector<int16_t> garbage(int n, std::mt19937_64 &rng) {
  std::vector<int16_t> x = oracle::random_number<int16_t>(n, 10, rng);
  mp_set_exponent(x.data(), 12345);
  return x;
}

}  // namespace swap_support
