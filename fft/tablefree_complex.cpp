// fft/tablefree_complex.cpp: the complex transforms of the swap program (fft/fft_tablefree.h)
// and the choice of the kernel table of the active path (fft/tablefree_kernels.cpp, compiled
// once per path, through fft/fft_kernel_list.h).
#include "fft/fft_tablefree.h"
#include "fft/fft_tablefree_internal.h"

namespace fft {

template <>
const Kernels<FreeArgs> &kernels_on<FreeArgs>(isa::Path path) {
  return path_table(path, tablefree::portable::kTableFreeKernels,
                    FFT_AVX2_TABLE(tablefree::avx2::kTableFreeKernels));
}

namespace tablefree {

void cfttrans(int n, int sgn, double *a) {
  const Kernels<FreeArgs> &k = kernels<FreeArgs>();
  (sgn >= 0 ? k.cftfwd : k.cftbwd)(n, a, FreeArgs{});
}

void cfttrans_lower_rev(int n, double *a) { kernels<FreeArgs>().cftfwdz_rev(n, a, FreeArgs{}); }

void cfttrans_rev_back(int n, double *a) { kernels<FreeArgs>().cftbwd_rev(n, a, FreeArgs{}); }

}  // namespace tablefree
}  // namespace fft
