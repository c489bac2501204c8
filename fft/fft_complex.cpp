// Complex FFT: the entry, the forward and backward drivers, the recursive and iterative
// decomposition into blocks, and the bit reversal with an offset table.
//
// Every stage writes its four quarters so that their results, taken in order, are the block's
// results 4k, 4k+2, 4k+1, 4k+3; each quarter finishing in its own bit-reversed order thus
// leaves the whole block in bit-reversed order. The backward transform conjugates the input in
// its first stage and the output in its permutation: conj(F+(conj x)) = F-(x).
#include <utility>

#include "fft/fft.h"
#include "fft/fft_internal.h"

namespace fft {
namespace {

// Blocks above this size (doubles) are split recursively; at most this size, iteratively.
constexpr int kIterativeMax = 512;

// Exchange the points at j1 and k1 (offsets in doubles); kConj conjugates both.
template <bool kConj>
inline void swap_points(double *a, int j1, int k1) {
  if (kConj) {
    double xr = a[j1], xi = -a[j1 + 1];
    a[j1] = a[k1];
    a[j1 + 1] = -a[k1 + 1];
    a[k1] = xr;
    a[k1 + 1] = xi;
  } else {
    std::swap(a[j1], a[k1]);
    std::swap(a[j1 + 1], a[k1 + 1]);
  }
}

// ioff[k] = bitrev(k) scaled to the top bits of the index, in doubles; returns m, the number of
// offsets. 8m == l afterwards exactly when log2 n is odd.
int brev_offsets(int n, int *ioff, int *lout) {
  ioff[0] = 0;
  int l = n;
  int m = 1;
  while ((m << 3) < l) {
    l >>= 1;
    for (int j = 0; j < m; j++) ioff[m + j] = ioff[j] + l;
    m <<= 1;
  }
  *lout = l;
  return m;
}

// The index of a point splits into high bits (ioff), middle bits and low bits (k or j); the
// permutation swaps bitrev of the low bits into the high ones and reverses the middle.
template <bool kConj>
void brev(int n, int *ioff, double *a) {
  int l;
  int m = brev_offsets(n, ioff, &l);
  int m2 = 2 * m;
  if ((m << 3) == l) {
    for (int k = 0; k < m; k++) {
      for (int j = 0; j < k; j++) {
        int j1 = 2 * j + ioff[k];
        int k1 = 2 * k + ioff[j];
        swap_points<kConj>(a, j1, k1);
        j1 += m2;
        k1 += 2 * m2;
        swap_points<kConj>(a, j1, k1);
        j1 += m2;
        k1 -= m2;
        swap_points<kConj>(a, j1, k1);
        j1 += m2;
        k1 += 2 * m2;
        swap_points<kConj>(a, j1, k1);
      }
      int j1 = 2 * k + m2 + ioff[k];
      swap_points<kConj>(a, j1, j1 + m2);
      if (kConj) {
        int f = 2 * k + ioff[k];
        a[f + 1] = -a[f + 1];
        a[f + 3 * m2 + 1] = -a[f + 3 * m2 + 1];
      }
    }
  } else {
    for (int k = 0; k < m; k++) {
      for (int j = 0; j < k; j++) {
        int j1 = 2 * j + ioff[k];
        int k1 = 2 * k + ioff[j];
        swap_points<kConj>(a, j1, k1);
        j1 += m2;
        k1 += m2;
        swap_points<kConj>(a, j1, k1);
      }
      if (kConj) {
        int f = 2 * k + ioff[k];
        a[f + 1] = -a[f + 1];
        a[f + m2 + 1] = -a[f + m2 + 1];
      }
    }
  }
}

// Quarters of a block after the first stage of a whole transform (plain, shifted, plain, plain).
void quarters_after_first_stage(int n, double *a, int nw, double *w) {
  if (n > kIterativeMax) {
    int l = n >> 2;
    cftrecp(l, a, nw, w);
    cftrecs(l, a + l, nw, w);
    cftrecp(l, a + 2 * l, nw, w);
    cftrecp(l, a + 3 * l, nw, w);
  } else if ((n >> 2) > 32) {
    cftitp(n, a, nw, w);
  } else {
    cftfx41(n, a, nw, w);
  }
}

void plain_quarter(int l, double *a, int nw, double *w) {
  cftmdl1(l, a, &w[nw - (l >> 1)]);
  cftfx41(l, a, nw, w);
}

void shifted_quarter(int l, double *a, int nw, double *w) {
  cftmdl2(l, a, &w[nw - l]);
  cftfx42(l, a, nw, w);
}

}  // namespace

void cfttrans(int n, int sgn, double *a, int *iwork, double *w) {
  int nw = iwork[0];
  if (n > 4 * nw) {
    nw = n >> 2;
    wtabinit(nw, iwork, w);
  }
  if (sgn >= 0) {
    cftfwd(n, a, iwork + 2, nw, w);
  } else {
    cftbwd(n, a, iwork + 2, nw, w);
  }
}

void cftfwd(int n, double *a, int *ioff, int nw, double *w) {
  if (n > 32) {
    cftfst(n, a, &w[nw - (n >> 2)]);
    quarters_after_first_stage(n, a, nw, w);
    cftbrev(n, ioff, a);
  } else if (n == 32) {
    cft16p(a, &w[nw - 8]);
    cftbrev16(a);
  } else if (n > 8) {
    cft8p(a, w);
    cftbrev8(a);
  } else if (n == 8) {
    cft4f(a);
  } else if (n == 4) {
    cft2(a);
  }
}

void cftbwd(int n, double *a, int *ioff, int nw, double *w) {
  if (n > 32) {
    cftfstc(n, a, &w[nw - (n >> 2)]);
    quarters_after_first_stage(n, a, nw, w);
    cftbrevc(n, ioff, a);
  } else if (n == 32) {
    cft16p(a, &w[nw - 8]);
    cftbrev16n(a);
  } else if (n > 8) {
    cft8p(a, w);
    cftbrev8n(a);
  } else if (n == 8) {
    cft4b(a);
  } else if (n == 4) {
    cft2(a);
  }
}

void cftrecp(int n, double *a, int nw, double *w) {
  cftmdl1(n, a, &w[nw - (n >> 1)]);
  if (n > kIterativeMax) {
    int l = n >> 2;
    cftrecp(l, a, nw, w);
    cftrecs(l, a + l, nw, w);
    cftrecp(l, a + 2 * l, nw, w);
    cftrecp(l, a + 3 * l, nw, w);
  } else {
    cftitp(n, a, nw, w);
  }
}

void cftrecs(int n, double *a, int nw, double *w) {
  cftmdl2(n, a, &w[nw - n]);
  if (n > kIterativeMax) {
    int l = n >> 2;
    cftrecp(l, a, nw, w);
    cftrecs(l, a + l, nw, w);
    cftrecp(l, a + 2 * l, nw, w);
    cftrecs(l, a + 3 * l, nw, w);
  } else {
    cftits(n, a, nw, w);
  }
}

void cftitp(int n, double *a, int nw, double *w) {
  int l = n >> 2;
  plain_quarter(l, a, nw, w);
  shifted_quarter(l, a + l, nw, w);
  plain_quarter(l, a + 2 * l, nw, w);
  plain_quarter(l, a + 3 * l, nw, w);
}

void cftits(int n, double *a, int nw, double *w) {
  int l = n >> 2;
  plain_quarter(l, a, nw, w);
  plain_quarter(l, a + 2 * l, nw, w);
  shifted_quarter(l, a + l, nw, w);
  shifted_quarter(l, a + 3 * l, nw, w);
}

void cftbrev(int n, int *ioff, double *a) { brev<false>(n, ioff, a); }

void cftbrevc(int n, int *ioff, double *a) { brev<true>(n, ioff, a); }

}  // namespace fft
