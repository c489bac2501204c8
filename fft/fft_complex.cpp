// Complex FFT: the entry, and the routines of fft/fft_internal.h, which run the kernels of the
// active path (fft/fft_kernels.cpp, compiled once per path).
//
// The transform is a radix-4 decomposition in which every stage writes its four quarters so that
// their results, taken in order, are the block's results 4k, 4k+2, 4k+1, 4k+3; each quarter
// finishing in its own bit-reversed order thus leaves the whole block in bit-reversed order,
// and one permutation at the end restores natural order. The backward transform conjugates the
// input in its first stage and the output in its permutation: conj(F+(conj x)) = F-(x).
#include "fft/fft.h"
#include "fft/fft_internal.h"

namespace fft {

const TableKernels &table_kernels(isa::Path path) {
#if defined(FFT_HAVE_AVX2)
  if (path == isa::Path::kAvx2) return avx2::kTableKernels;
#endif
  (void)path;
  return portable::kTableKernels;
}

namespace {

const TableKernels &kernels() {
  static const TableKernels &k = table_kernels(isa::active());
  return k;
}

// The twiddle table a complex transform of n doubles reads, rebuilt for n/4 when the one in
// place is too short; returns its length nw.
int twiddle_table(int n, int *iwork, double *w) {
  if (n > 4 * iwork[0]) wtabinit(n >> 2, iwork, w);
  return iwork[0];
}

}  // namespace

void cfttrans(int n, int sgn, double *a, int *iwork, double *w) {
  const int nw = twiddle_table(n, iwork, w);
  if (sgn >= 0) {
    cftfwd(n, a, iwork + 2, nw, w);
  } else {
    cftbwd(n, a, iwork + 2, nw, w);
  }
}

void cfttrans_lower(int n, double *a, int *iwork, double *w) {
  const int nw = twiddle_table(n, iwork, w);
  kernels().cftfwdz(n, a, iwork + 2, nw, w);
}

void cfttrans_lower_rev(int n, double *a, int *iwork, double *w) {
  if (n > 32) {
    const int nw = twiddle_table(n, iwork, w);
    kernels().cftfwdz_rev(n, a, nw, w);
  } else {
    cfttrans_lower(n, a, iwork, w);
    bitrev_points(n, a);
  }
}

void cfttrans_rev_back(int n, double *a, int *iwork, double *w) {
  if (n > 32) {
    const int nw = twiddle_table(n, iwork, w);
    kernels().cftbwd_rev(n, a, nw, w);
  } else {
    bitrev_points(n, a);
    cfttrans(n, -1, a, iwork, w);
  }
}

void cftfwd(int n, double *a, int *ioff, int nw, double *w) { kernels().cftfwd(n, a, ioff, nw, w); }
void cftbwd(int n, double *a, int *ioff, int nw, double *w) { kernels().cftbwd(n, a, ioff, nw, w); }
void cftbrev(int n, int *ioff, double *a) { kernels().cftbrev(n, ioff, a); }
void cftbrevc(int n, int *ioff, double *a) { kernels().cftbrevc(n, ioff, a); }
void cftrecp(int n, double *a, int nw, double *w) { kernels().cftrecp(n, a, nw, w); }
void cftrecs(int n, double *a, int nw, double *w) { kernels().cftrecs(n, a, nw, w); }
void cftitp(int n, double *a, int nw, double *w) { kernels().cftitp(n, a, nw, w); }
void cftits(int n, double *a, int nw, double *w) { kernels().cftits(n, a, nw, w); }
void cftfst(int n, double *a, double *w) { kernels().cftfst(n, a, w); }
void cftfstc(int n, double *a, double *w) { kernels().cftfstc(n, a, w); }
void cftmdl1(int n, double *a, double *w) { kernels().cftmdl1(n, a, w); }
void cftmdl2(int n, double *a, double *w) { kernels().cftmdl2(n, a, w); }
void cftfx41(int n, double *a, int nw, double *w) { kernels().cftfx41(n, a, nw, w); }
void cftfx42(int n, double *a, int nw, double *w) { kernels().cftfx42(n, a, nw, w); }
void cft16p(double *a, double *w) { kernels().cft16p(a, w); }
void cft16s(double *a, double *w) { kernels().cft16s(a, w); }
void cft8p(double *a, double *w) { kernels().cft8p(a, w); }
void cft8s(double *a, double *w) { kernels().cft8s(a, w); }
void rftpost(int n, double *a, int ncos, double *c) { kernels().rftpost(n, a, ncos, c); }
void rftpre(int n, double *a, int ncos, double *c) { kernels().rftpre(n, a, ncos, c); }

}  // namespace fft
