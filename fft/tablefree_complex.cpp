// fft/tablefree_complex.cpp: the complex transform of the swap program: entry, drivers,
// block decomposition, and the bit reversal with a reversed-bit counter instead of a table.
#include "fft/fft_shared.h"
#include "fft/fft_tablefree.h"
#include "fft/fft_tablefree_internal.h"

namespace fft {
namespace tablefree {
namespace {

// Blocks above this many doubles are split recursively; 256 and 512 are finished iteratively.
constexpr int kIterativeMax = 512;

// Exchanges the points at a[j] and a[k]; the conjugating variant stores both conjugated.
template <bool kConj>
inline void swap_points(double *a, int j, int k) {
  double xr = a[j], xi = a[j + 1];
  a[j] = a[k];
  a[j + 1] = kConj ? -a[k + 1] : a[k + 1];
  a[k] = xr;
  a[k + 1] = kConj ? -xi : xi;
}

// The quarters of a block of n doubles (256 or 512) after its stage: l = 64 or 128 doubles.
void quarter_plain(int l, double *a) {
  cftmdl1(l, a);
  cftfx41(l, a);
}

void quarter_shifted(int l, double *a) {
  cftmdl2(l, a);
  cftfx42(l, a);
}

// The bit reversal visits the pairs in nested order: the point index is split into a low part
// j and a high part k of equal width s, so that the inner swaps stay within two short strides.
// m = 2^s; jr and kr are the reversed low and high parts (in doubles), advanced by revstep.
// With log2 n even one middle bit (m points, m2 doubles) stays in place; with log2 n odd two
// middle bits are exchanged. Conj selects the conjugating variant, which must also conjugate
// the fixed points.
template <bool kConj>
void brev(int n, double *a) {
  int l = n, m = 1;
  while (8 * m < l) {
    l >>= 1;
    m <<= 1;
  }
  const int m2 = 2 * m;
  if (8 * m == l) {  // log2 n odd
    int kr = 0;
    for (int k = 0; k < m; k++) {
      int jr = 0;
      for (int j = 0; j < k; j++) {
        int j1 = 2 * j + kr, k1 = 2 * k + jr;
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
        jr = revstep(jr, n);
      }
      int j1 = 2 * k + m2 + kr;
      swap_points<kConj>(a, j1, j1 + m2);
      if (kConj) {
        a[2 * k + kr + 1] = -a[2 * k + kr + 1];
        a[2 * k + kr + 3 * m2 + 1] = -a[2 * k + kr + 3 * m2 + 1];
      }
      kr = revstep(kr, n);
    }
  } else {  // log2 n even
    int kr = 0;
    for (int k = 0; k < m; k++) {
      int jr = 0;
      for (int j = 0; j < k; j++) {
        int j1 = 2 * j + kr, k1 = 2 * k + jr;
        swap_points<kConj>(a, j1, k1);
        swap_points<kConj>(a, j1 + m2, k1 + m2);
        jr = revstep(jr, n);
      }
      if (kConj) {
        a[2 * k + kr + 1] = -a[2 * k + kr + 1];
        a[2 * k + kr + m2 + 1] = -a[2 * k + kr + m2 + 1];
      }
      kr = revstep(kr, n);
    }
  }
}

// The quarters of a transform of more than kIterativeMax doubles after its first stage.
void quarters_of_whole(int n, double *a) {
  cftrecp(n / 4, a);
  cftrecs(n / 4, a + n / 4);
  cftrecp(n / 4, a + n / 2);
  cftrecp(n / 4, a + 3 * n / 4);
}

}  // namespace

void cfttrans(int n, int sgn, double *a) {
  if (sgn >= 0) {
    cftfwd(n, a);
  } else {
    cftbwd(n, a);
  }
}

void cftfwd(int n, double *a) {
  if (n > 32) {
    cftmdl1(n, a);
    if (n > kIterativeMax) {
      quarters_of_whole(n, a);
    } else if (n / 4 > 32) {
      cftitp(n, a);
    } else {
      cftfx41(n, a);
    }
    cftbrev(n, a);
  } else if (n == 32) {
    cft16p(a);
    cftbrev16(a);
  } else if (n == 16) {
    cft8p(a);
    cftbrev8(a);
  } else if (n == 8) {
    cft4f(a);
  } else if (n == 4) {
    cft2(a);
  }
}

// The first stage reads the conjugate input and the reordering conjugates the result, so the
// whole is conj(F+(conj x)) = F-(x). For 32 and 16 doubles the forward kernel runs and the
// reordering maps result k to position (N - k) mod N instead.
void cftbwd(int n, double *a) {
  if (n > 32) {
    cftmdl1c(n, a);
    if (n > kIterativeMax) {
      quarters_of_whole(n, a);
    } else if (n / 4 > 32) {
      cftitp(n, a);
    } else {
      cftfx41(n, a);
    }
    cftbrevc(n, a);
  } else if (n == 32) {
    cft16p(a);
    cftbrev16n(a);
  } else if (n == 16) {
    cft8p(a);
    cftbrev8n(a);
  } else if (n == 8) {
    cft4b(a);
  } else if (n == 4) {
    cft2(a);
  }
}

void cftrecp(int n, double *a) {
  cftmdl1(n, a);
  if (n > kIterativeMax) {
    cftrecp(n / 4, a);
    cftrecs(n / 4, a + n / 4);
    cftrecp(n / 4, a + n / 2);
    cftrecp(n / 4, a + 3 * n / 4);
  } else {
    cftitp(n, a);
  }
}

void cftrecs(int n, double *a) {
  cftmdl2(n, a);
  if (n > kIterativeMax) {
    cftrecp(n / 4, a);
    cftrecs(n / 4, a + n / 4);
    cftrecp(n / 4, a + n / 2);
    cftrecs(n / 4, a + 3 * n / 4);
  } else {
    cftits(n, a);
  }
}

void cftitp(int n, double *a) {
  const int l = n / 4;
  quarter_plain(l, a);
  quarter_shifted(l, a + l);
  quarter_plain(l, a + 2 * l);
  quarter_plain(l, a + 3 * l);
}

void cftits(int n, double *a) {
  const int l = n / 4;
  quarter_plain(l, a);
  quarter_plain(l, a + 2 * l);
  quarter_shifted(l, a + l);
  quarter_shifted(l, a + 3 * l);
}

void cftbrev(int n, double *a) { brev<false>(n, a); }

void cftbrevc(int n, double *a) { brev<true>(n, a); }

}  // namespace tablefree
}  // namespace fft
