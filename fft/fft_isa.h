// fft/fft_isa.h: the choice between the portable kernels and the AVX2 kernels of both transform
// packages.
//
// The kernel files of each package are compiled twice: once for the base instruction set and,
// on x86-64 with GCC or Clang, once more with AVX2 enabled. Both compilations run the same source
// on the same vector type (fft/fft_simd.h) and give bit-identical results; the AVX2 one is only
// faster. The choice is made once per process, on first use, and never changes: it is the only
// process-wide value of the package, and it is read-only.
#pragma once

namespace fft {
namespace isa {

enum class Path { kPortable, kAvx2 };

// Whether the AVX2 kernels are built into this program and the processor can run them.
bool avx2_available();

// The kernels every transform uses: AVX2 when available, unless the environment variable
// PI_AGM_PORTABLE_FFT is set to anything but "0" at the first call (the test suite runs once that
// way to cover the portable kernels).
Path active();

}  // namespace isa
}  // namespace fft
