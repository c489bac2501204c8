// tests/mp/mp_support.h: what the tests of the in-memory products and iterations share.
#pragma once

#include <vector>

#include "mp/memory_transforms.h"
#include "mp/roundoff.h"
#include "tests/support/mp_oracle.h"

namespace mp_support {

// The radix the in-memory driver would choose for this FFT length.
inline int driver_radix(int nfft) {
  oracle::FftWork fw(nfft);
  std::vector<double> t(size_t(nfft) + 2);
  MemoryTransforms mt(t.data(), nullptr, nullptr, fw.iwork.data(), fw.w.data());
  return mp_choose_radix(mt.radix_error_test(nfft + 2, 10, nfft), nfft + 2, kMemoryRadixPolicy)
      .radix;
}

}  // namespace mp_support
