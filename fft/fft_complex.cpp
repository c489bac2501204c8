// Complex FFT with tables: the entries of fft/fft.h and the choice of the kernel table of the
// active path (fft/fft_kernels.cpp, compiled once per path, through fft/fft_kernel_list.h).
//
// The transform is a radix-4 decomposition in which every stage writes its four quarters so that
// their results, taken in order, are the block's results 4k, 4k+2, 4k+1, 4k+3; each quarter
// finishing in its own bit-reversed order thus leaves the whole block in bit-reversed order,
// and one permutation at the end restores natural order. The backward transform conjugates the
// input in its first stage and the output in its permutation: conj(F+(conj x)) = F-(x).
#include "fft/fft.h"
#include "fft/fft_internal.h"
#include "fft/fft_rev_pairs.h"

namespace fft {

template <>
const Kernels<TableArgs> &kernels_on<TableArgs>(isa::Path path) {
  return path_table(path, portable::kTableKernels, FFT_AVX2_TABLE(avx2::kTableKernels));
}

namespace {

// The arguments of a complex transform of n doubles, the twiddle table rebuilt for n/4 when the
// one in place is too short. At n = R 2^k (R = 3, 5) the twiddle table serves the blocks of
// n/R doubles and the radix stage reads the cosine table, rebuilt for n/4 unless it serves the
// length (the lengths of up to 4R doubles take fixed values instead).
TableArgs twiddle_args(int n, int *iwork, double *w) {
  const int r = odd_factor(n), nb = n / r;
  if (nb > 4 * int64_t(iwork[0])) wtabinit(nb >> 2, iwork, w);
  if (r > 1 && n > 4 * r && !cosine_table_serves(iwork[1], n / 2)) {
    ctabinit(n / 4, iwork, w + iwork[0]);
  }
  return table_args(iwork, w);
}

}  // namespace

void cfttrans(int n, int sgn, double *a, int *iwork, double *w) {
  const TableArgs g = twiddle_args(n, iwork, w);
  if (sgn >= 0) {
    kernels<TableArgs>().cftfwd(n, a, g);
  } else {
    kernels<TableArgs>().cftbwd(n, a, g);
  }
}

void cfttrans_lower(int n, double *a, int *iwork, double *w) {
  kernels<TableArgs>().cftfwdz(n, a, twiddle_args(n, iwork, w));
}

void cfttrans_lower_rev(int n, double *a, int *iwork, double *w) {
  kernels<TableArgs>().cftfwdz_rev(n, a, twiddle_args(n, iwork, w));
}

void cfttrans_rev_back(int n, double *a, int *iwork, double *w) {
  kernels<TableArgs>().cftbwd_rev(n, a, twiddle_args(n, iwork, w));
}

}  // namespace fft
