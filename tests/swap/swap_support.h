// tests/swap/swap_support.h: what the tests of the out-of-core operations share.
#pragma once

#include <vector>

#include "app/radix_choice.h"
#include "swap/fft_mul_swap.h"

namespace swap_support {

// The radix the swap driver would choose for this FFT length.
inline int driver_radix(int nfft) {
  std::vector<double> a(size_t(nfft) + 2);
  return app::choose_radix(mpswap::mp_radix_error_test(nfft + 2, 10, nfft, a.data()), nfft + 2,
                           app::kSwapErrorLimit, app::kSwapRadixCap)
      .radix;
}

}  // namespace swap_support
