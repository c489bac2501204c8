// tests/swap/swap_support.h: what the tests of the out-of-core operations share.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "mp/roundoff.h"
#include "swap/swap_transforms.h"
#include "tests/support/mp_oracle.h"

namespace swap_support {

// The radix the swap driver would choose for this FFT length.
inline int driver_radix(int nfft) {
  std::vector<double> a(size_t(nfft) + 2);
  mpswap::SwapTransforms t(a.data());
  return mp_choose_radix(t.radix_error_test(nfft + 2, 10, nfft), nfft + 2, kSwapRadixPolicy).radix;
}

// A fresh back-end of the program's over a transform array of the test's, for one call.
inline mpswap::SwapTransforms &swap_transforms(double *fft) {
  static mpswap::SwapTransforms t(nullptr);
  t = mpswap::SwapTransforms(fft);
  return t;
}

// A number pre-filled with garbage digits, as scratch numbers and outputs are in the driver.
inline std::vector<int16_t> garbage(int n, std::mt19937_64 &rng) {
  std::vector<int16_t> x = oracle::random_number<int16_t>(n, 10, rng);
  mp_set_exponent(x.data(), 12345);
  return x;
}

}  // namespace swap_support
