// mp/fft_mul.cpp: the spectral products of the in-memory program, the round-off test, and the
// 32-bit instantiation of the conversions.
//
// A slice of nfft real values is transformed as nfft/2 complex points. The split step turns that
// complex spectrum into the real DFT of the slice, pair (j, nfft - j) at a time; the inverse
// split step undoes it before the inverse transform. Every product runs the split steps of its
// operands, the pointwise product and the inverse split as one pass over the array.
#include <algorithm>
#include <cassert>
#include <cmath>

#include "fft/fft.h"
#include "mp/fft_mul_impl.h"

MP_INSTANTIATE_FFT_CONVERSIONS(int32_t)

namespace {

// How an operand enters the pass: already split (kept), or fresh from the forward transform
// and split here (stored back for later use, or used once).
enum class Operand { kKept, kSplitStore, kSplit, kNone };

inline void split_pair(double wkr, double wki, double &jr, double &ji, double &kr, double &ki) {
  const double xr = jr - kr, xi = ji + ki;
  const double yr = wkr * xr - wki * xi, yi = wkr * xi + wki * xr;
  jr -= yr;
  ji -= yi;
  kr += yr;
  ki -= yi;
}

inline void unsplit_pair(double wkr, double wki, double &jr, double &ji, double &kr, double &ki) {
  const double xr = jr - kr, xi = ji + ki;
  const double yr = wkr * xr + wki * xi, yi = wkr * xi - wki * xr;
  jr -= yr;
  ji -= yi;
  kr += yr;
  ki -= yi;
}

inline void cmul(double ar, double ai, double br, double bi, double &pr, double &pi) {
  pr = ar * br - ai * bi;
  pi = ar * bi + ai * br;
}

// One pass over the data parts (X[0] = element 1): dst = [inverse split of] ([dst +] A x B),
// B = A for a square (kB == kNone). With kAcc, dst holds an open product that is added to.
// a and b may be the same array as dst; each pair is read completely before it is written.
// A kept operand is only read (the const_casts of the callers rely on it).
template <Operand kA, Operand kB, bool kAcc, bool kInverse>
void spectral_pass(int nfft, double *a, double *b, double *dst, const int *iwork, const double *w) {
  const int m = nfft / 2;
  auto product = [](double ar, double ai, double br, double bi, double &pr, double &pi) {
    if (kB == Operand::kNone) {
      pr = ar * ar - ai * ai;
      pi = 2.0 * ar * ai;
    } else {
      cmul(ar, ai, br, bi, pr, pi);
    }
  };

  if (nfft > 2) {
    const int ncos = iwork[1];
    const double *c = w + iwork[0];
    const int ks = 4 * ncos / nfft;
    assert(ks > 0 && "cosine table too short: run a product that builds it first");
    for (int j = 2, kk = ks; j < m; j += 2, kk += ks) {
      const int k = nfft - j;
      const double wkr = 0.5 - c[ncos - kk], wki = c[kk];
      double ajr = a[j], aji = a[j + 1], akr = a[k], aki = a[k + 1];
      if (kA == Operand::kSplitStore || kA == Operand::kSplit) {
        split_pair(wkr, wki, ajr, aji, akr, aki);
        if (kA == Operand::kSplitStore) {
          a[j] = ajr;
          a[j + 1] = aji;
          a[k] = akr;
          a[k + 1] = aki;
        }
      }
      double bjr = 0, bji = 0, bkr = 0, bki = 0;
      if (kB != Operand::kNone) {
        bjr = b[j];
        bji = b[j + 1];
        bkr = b[k];
        bki = b[k + 1];
        if (kB == Operand::kSplitStore || kB == Operand::kSplit) {
          split_pair(wkr, wki, bjr, bji, bkr, bki);
          if (kB == Operand::kSplitStore) {
            b[j] = bjr;
            b[j + 1] = bji;
            b[k] = bkr;
            b[k + 1] = bki;
          }
        }
      }
      double pjr, pji, pkr, pki;
      product(ajr, aji, bjr, bji, pjr, pji);
      product(akr, aki, bkr, bki, pkr, pki);
      if (kAcc) {
        pjr += dst[j];
        pji += dst[j + 1];
        pkr += dst[k];
        pki += dst[k + 1];
      }
      if (kInverse) unsplit_pair(wkr, wki, pjr, pji, pkr, pki);
      dst[j] = pjr;
      dst[j + 1] = pji;
      dst[k] = pkr;
      dst[k + 1] = pki;
    }
    // The middle point is its own partner: the split leaves it unchanged.
    double pr, pi;
    product(a[m], a[m + 1], kB == Operand::kNone ? 0.0 : b[m],
            kB == Operand::kNone ? 0.0 : b[m + 1], pr, pi);
    if (kAcc) {
      pr += dst[m];
      pi += dst[m + 1];
    }
    dst[m] = pr;
    dst[m + 1] = pi;
  }

  // Point 0 packs the sums of the even and of the odd values (the real DFT's frequencies 0 and
  // nfft/2); their products recombine without a twiddle.
  const double a0 = a[0], a1 = a[1];
  double r0, r1;
  if (kB == Operand::kNone) {
    r0 = a0 * a0 + a1 * a1;
    r1 = 2.0 * a0 * a1;
  } else {
    const double b0 = b[0], b1 = b[1];
    r0 = a0 * b0 + a1 * b1;
    r1 = a0 * b1 + a1 * b0;
  }
  if (kAcc) {
    r0 += dst[0];
    r1 += dst[1];
  }
  dst[0] = r0;
  dst[1] = r1;
}

// The cosine table serves every transform up to four times its length; the twiddle rebuild of
// a longer forward transform voids it (iwork[1] = 1).
inline void ensure_cosine_table(int nfft, int *iwork, double *w) {
  if (4 * iwork[1] < nfft) fft::ctabinit(nfft / 4, iwork, w + iwork[0]);
}

inline void forward(int nfft, double *x, int *iwork, double *w) {
  fft::cfttrans(nfft, 1, x + 1, iwork, w);
}

inline void inverse(int nfft, double *x, int *iwork, double *w) {
  fft::cfttrans(nfft, -1, x + 1, iwork, w);
}

}  // namespace

void mp_spec_mul(int nfft, double *a, double *b, int *iwork, double *w) {
  forward(nfft, a, iwork, w);
  forward(nfft, b, iwork, w);
  ensure_cosine_table(nfft, iwork, w);
  spectral_pass<Operand::kSplitStore, Operand::kSplit, false, true>(nfft, a + 1, b + 1, b + 1,
                                                                    iwork, w);
  b[0] += a[0];
  b[nfft + 1] *= a[nfft + 1];
  inverse(nfft, b, iwork, w);
}

void mp_spec_mul_kept(int nfft, const double *a, double *b, int *iwork, double *w) {
  forward(nfft, b, iwork, w);
  spectral_pass<Operand::kKept, Operand::kSplit, false, true>(nfft, const_cast<double *>(a + 1),
                                                              b + 1, b + 1, iwork, w);
  b[0] += a[0];
  b[nfft + 1] *= a[nfft + 1];
  inverse(nfft, b, iwork, w);
}

void mp_spec_mul_into(int nfft, double *a, double *b, int *iwork, double *w) {
  forward(nfft, a, iwork, w);
  spectral_pass<Operand::kSplitStore, Operand::kKept, false, true>(nfft, a + 1, b + 1, b + 1, iwork,
                                                                   w);
  b[0] += a[0];
  b[nfft + 1] *= a[nfft + 1];
  inverse(nfft, b, iwork, w);
}

void mp_spec_mul_open(int nfft, double *a, double *b, int *iwork, double *w) {
  forward(nfft, a, iwork, w);
  forward(nfft, b, iwork, w);
  ensure_cosine_table(nfft, iwork, w);
  spectral_pass<Operand::kSplitStore, Operand::kSplit, false, false>(nfft, a + 1, b + 1, b + 1,
                                                                     iwork, w);
  b[0] += a[0];
  b[nfft + 1] *= a[nfft + 1];
}

void mp_spec_mul_add(int nfft, const double *a, double *b, double *c, int *iwork, double *w) {
  forward(nfft, b, iwork, w);
  spectral_pass<Operand::kKept, Operand::kSplit, true, true>(nfft, const_cast<double *>(a + 1),
                                                             b + 1, c + 1, iwork, w);
  c[nfft + 1] += a[nfft + 1] * b[nfft + 1];
  inverse(nfft, c, iwork, w);
}

void mp_spec_square(int nfft, double *a, int *iwork, double *w) {
  forward(nfft, a, iwork, w);
  ensure_cosine_table(nfft, iwork, w);
  spectral_pass<Operand::kSplit, Operand::kNone, false, true>(nfft, a + 1, nullptr, a + 1, iwork,
                                                              w);
  a[0] = 2.0 * a[0];
  a[nfft + 1] = a[nfft + 1] * a[nfft + 1];
  inverse(nfft, a, iwork, w);
}

void mp_spec_square_into(int nfft, double *a, double *b, int *iwork, double *w) {
  forward(nfft, a, iwork, w);
  ensure_cosine_table(nfft, iwork, w);
  spectral_pass<Operand::kSplitStore, Operand::kNone, false, true>(nfft, a + 1, nullptr, b + 1,
                                                                   iwork, w);
  b[0] = 2.0 * a[0];
  b[nfft + 1] = a[nfft + 1] * a[nfft + 1];
  inverse(nfft, b, iwork, w);
}

void mp_spec_square_kept(int nfft, double *a, int *iwork, double *w) {
  spectral_pass<Operand::kKept, Operand::kNone, false, true>(nfft, a + 1, nullptr, a + 1, iwork, w);
  a[0] = 2.0 * a[0];
  a[nfft + 1] = a[nfft + 1] * a[nfft + 1];
  inverse(nfft, a, iwork, w);
}

double mp_fft_error(int radix, int nfft, double *a) {
  (void)radix;
  const double scale = 2.0 / nfft;
  a[nfft + 1] = a[1] - std::fabs(nfft * a[nfft + 1] / 2);
  double err = 0.0;
  for (int k = nfft + 1; k >= 2; k--) {
    const double v = a[k] * scale;
    const double dist = std::fabs(v - std::floor(v + 0.5));
    if (dist > err) err = dist;
  }
  return err;
}

double mp_radix_error_test(int n, int radix, int nfft, double *tmpfft, int *iwork, double *w) {
  // The worst case of the balanced loader: a lead of radix - 1, then radix, then digits of
  // magnitude (radix + 1)/2 throughout.
  const int j = std::min(nfft / 2 + 1, n);
  tmpfft[nfft + 1] = radix - 1;
  std::fill(tmpfft + j + 1, tmpfft + nfft + 1, 0.0);
  std::fill(tmpfft + 3, tmpfft + j + 1, double((radix + 1) / 2));
  tmpfft[2] = radix;
  tmpfft[1] = radix - 1;
  tmpfft[0] = 0;
  mp_spec_square(nfft, tmpfft, iwork, w);
  return 2.0 * mp_fft_error(radix, nfft, tmpfft);
}
