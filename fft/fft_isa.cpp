// The choice of kernels, made once per process and read-only afterwards (fft/fft_isa.h).
#include "fft/fft_isa.h"

#include <cstdlib>

namespace fft {
namespace isa {

bool avx2_available() {
#if defined(FFT_HAVE_AVX2)
  // The feature bits include the operating system's support for the ymm state. Initialising
  // them first makes the test valid even before main (a transform in a static initialiser).
  static const bool kAvailable = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return kAvailable;
#else
  return false;
#endif
}

Path active() {
  static const Path kPath = [] {
    const char *s = std::getenv("PI_AGM_PORTABLE_FFT");
    bool portable = s != nullptr && !(s[0] == '0' && s[1] == '\0');
    return avx2_available() && !portable ? Path::kAvx2 : Path::kPortable;
  }();
  return kPath;
}

}  // namespace isa
}  // namespace fft
