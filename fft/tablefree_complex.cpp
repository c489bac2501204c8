// fft/tablefree_complex.cpp: the complex transform of the swap program, and the routines of
// fft/fft_tablefree_internal.h, which run the kernels of the active path
// (fft/tablefree_kernels.cpp, compiled once per path).
#include "fft/fft_tablefree.h"
#include "fft/fft_shared.h"
#include "fft/fft_tablefree_internal.h"

namespace fft {
namespace tablefree {

// Routes each transform call through one table of function pointers, chosen on first use and kept
// for the rest of the run. Most entry points forward their arguments unchanged. The two that work
// in bit-reversed order switch on length: above 32 doubles they use a dedicated kernel, otherwise
// a natural-order transform plus a separate permutation.
const TableFreeKernels &tablefree_kernels(isa::Path path) {
#if defined(FFT_HAVE_AVX2)
  if (path == isa::Path::kAvx2) return avx2::kTableFreeKernels;
#endif
  (void)path;
  // Without FFT_HAVE_AVX2 even a kAvx2 request ends here.
  return portable::kTableFreeKernels;
}

namespace {

const TableFreeKernels &kernels() {
  // Initialised once, even under concurrent first calls; a later change of isa::active() has no
  // effect here.
  static const TableFreeKernels &k = tablefree_kernels(isa::active());
  return k;
}

}  // namespace

void cfttrans(int n, int sgn, double *a) {
  // A sgn of zero counts as forward.
  if (sgn >= 0) {
    cftfwd(n, a);
  } else {
    cftbwd(n, a);
  }
}

void cfttrans_lower_rev(int n, double *a) {
  if (n > 32) {
    kernels().cftfwdz_rev(n, a);
  } else {
    cftfwdz(n, a);
    // For n = 32 (16 points, 4 bits) result 1 moves to point 8, a[16] and a[17].
    bitrev_points(n, a);
  }
}

void cfttrans_rev_back(int n, double *a) {
  if (n > 32) {
    kernels().cftbwd_rev(n, a);
  } else {
    // Bit reversal is its own inverse, so the same call restores the natural order cftbwd needs;
    // it must run first.
    bitrev_points(n, a);
    cftbwd(n, a);
  }
}

// The forwarders check no lengths, so n must already lie in the range its kernel takes.
void cftfwd(int n, double *a) { kernels().cftfwd(n, a); }
void cftbwd(int n, double *a) { kernels().cftbwd(n, a); }
void cftfwdz(int n, double *a) { kernels().cftfwdz(n, a); }
void cftrecp(int n, double *a) { kernels().cftrecp(n, a); }
void cftrecs(int n, double *a) { kernels().cftrecs(n, a); }
void cftitp(int n, double *a) { kernels().cftitp(n, a); }
void cftits(int n, double *a) { kernels().cftits(n, a); }
void cftbrev(int n, double *a) { kernels().cftbrev(n, a); }
void cftbrevc(int n, double *a) { kernels().cftbrevc(n, a); }
void cftmdl1(int n, double *a) { kernels().cftmdl1(n, a); }
void cftmdl1c(int n, double *a) { kernels().cftmdl1c(n, a); }
void cftmdl2(int n, double *a) { kernels().cftmdl2(n, a); }
void cftfx41(int n, double *a) { kernels().cftfx41(n, a); }
void cftfx42(int n, double *a) { kernels().cftfx42(n, a); }
void cft16p(double *a) { kernels().cft16p(a); }
void cft16s(double *a) { kernels().cft16s(a); }
void cft8p(double *a) { kernels().cft8p(a); }
void cft8s(double *a) { kernels().cft8s(a); }
void rftpost(int n, double *a) { kernels().rftpost(n, a); }
void rftpre(int n, double *a) { kernels().rftpre(n, a); }
void rftconv(int n, double *a, SpectrumOp op, void *ctx) { kernels().rftconv(n, a, op, ctx); }

}  // namespace tablefree
}  // namespace fft
