// tests/mp/mp_support.h: what the tests of the in-memory products and iterations share.
#pragma once

#include <vector>

#include "app/radix_choice.h"
#include "mp/fft_mul.h"
#include "tests/support/mp_oracle.h"

namespace mp_support {

// The radix the in-memory driver would choose for this FFT length.
inline int driver_radix(int nfft) {
  oracle::FftWork fw(nfft);
  std::vector<double> t(size_t(nfft) + 2);
  return app::choose_radix(mp_radix_error_test(nfft + 2, 10, nfft, t.data(), fw.iwork.data(), fw.w.data()),
                           nfft + 2, app::kMemoryErrorLimit, app::kMemoryRadixCap)
      .radix;
}

}  // namespace mp_support
