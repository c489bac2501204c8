// swap/newton_swap.cpp: reciprocal, square root and reciprocal square root by Newton steps
// whose working length doubles, with the rounded approximation's transform on disk.
#include "swap/newton_swap.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "fft/fft_tablefree.h"
#include "mp/elementary.h"
#include "mp/fft_mul.h"
#include "mp/newton.h"
#include "mp/number.h"
#include "swap/fft_mul_swap.h"
#include "swap/swap_file.h"

namespace mpswap {
namespace {

const char kTmp1[] = "tmp1var.swp";
const char kTmp2[] = "tmp2var.swp";
const char kTmp1fft[] = "tmp1fft.swp";

size_t transform_bytes(int nfft) { return sizeof(double) * (size_t(nfft) + 2); }

// Every array transformed forward here is a loaded slice: its upper half counts as zero.
void forward(int nfft, double *tmpfft) { fft::tablefree::rfttrans_lower(nfft, tmpfft + 1); }
void inverse(int nfft, double *tmpfft) { fft::tablefree::rfttrans(nfft, -1, tmpfft + 1); }

// Writes the sign, the exponent and the first m digits of x (never more than its n digits).
void park_prefix(int m, int n, const char *f_name, const int16_t *x) {
  f_swap_out(mp_bytes<int16_t>(std::min(m, n)), f_name, x);
}
void unpark_prefix(int m, int n, int radix, const char *f_name, int16_t *x) {
  f_swap_in_number(mp_bytes<int16_t>(std::min(m, n)), radix, f_name, x);
}

// Loads count digits of in from shift, transforms, multiplies by the transform in the file and
// transforms back; the caller stores.
void multiply_by_file(int count, int radix, int nfft, int shift, const int16_t *in,
                      const char *f_name_tmp1fft, double *tmpfft) {
  mp_fft_load(count, radix, nfft, shift, in, tmpfft);
  f_swap_convolve(nfft, f_name_tmp1fft, tmpfft);
}

// Stores a correction to h digits and clears its digits h .. n-1 before it is added over n
// digits. With a non-zero correction they would fall past the last digit of the sum once the
// approximation is half right; a zero correction (zero residual) would otherwise add them.
void store_correction(int h, int n, int radix, int nfft, double *tmpfft, int16_t *out) {
  mp_fft_store(h, radix, nfft, tmpfft, out);
  mp_clear_digits_from(h, n, out);
}

}  // namespace

int mp_inv(int n, int radix, const int16_t *in, int16_t *out, int16_t *tmp, int nfft,
           double *tmpfft) {
  if (mp_sign(in) == 0) return -1;
  const int nfft_w = mp_newton_start(radix, nfft);
  mp_inv_init(std::min(n, nfft_w + 2), radix, in, out);
  swap_file_cleanup cleanup{kTmp1fft, kTmp1};
  mp_newton_schedule(n, nfft, nfft_w, [&](int n_w, int len) {
    return mp_inv_newton(n_w, radix, in, out, tmp, kTmp1, len, tmpfft, kTmp1fft);
  });
  return 0;
}

int mp_sqrt(int n, int radix, const int16_t *in, int16_t *out, int16_t *out_rev, int nfft,
            double *tmpfft) {
  if (mp_sign(in) < 0) return -1;
  if (mp_sign(in) == 0) {
    mp_set_zero(n, radix, out);
    return 0;
  }
  const int nfft_w = mp_newton_start(radix, nfft);
  mp_sqrt_init(std::min(n, nfft_w + 2), radix, in, out, out_rev);
  int rev_fft_len = 0;
  swap_file_cleanup cleanup{kTmp1fft, kTmp1, kTmp2};
  mp_newton_schedule(n, nfft, nfft_w, [&](int n_w, int len) {
    return mp_sqrt_newton(n_w, radix, in, out, out_rev, kTmp1, kTmp2, len, tmpfft, kTmp1fft,
                          &rev_fft_len);
  });
  return 0;
}

int mp_invisqrt(int n, int radix, int in, int16_t *out, int16_t *tmp1, int16_t *tmp2, int nfft,
                double *tmpfft) {
  if (in <= 0) return -1;
  const int nfft_w = mp_newton_start(radix, nfft);
  mp_invisqrt_init(std::min(n, nfft_w + 2), radix, in, out);
  swap_file_cleanup cleanup{kTmp1fft};
  mp_newton_schedule(n, nfft, nfft_w, [&](int n_w, int len) {
    return mp_invisqrt_newton(n_w, radix, in, out, tmp1, tmp2, len, tmpfft, kTmp1fft);
  });
  return 0;
}

// x + x (1 - x in): x is rounded to one slice, so x times the n digits of in is two slice
// products (upper and lower part of in); the correction needs only h digits. The step roughly
// doubles the number of correct digits.
int mp_inv_newton(int n, int radix, const int16_t *in, int16_t *inout, int16_t *tmp,
                  const char *f_name_tmp1, int nfft, double *tmpfft, const char *f_name_tmp1fft) {
  int16_t *x = inout;
  const int half = nfft / 2 + 1;
  const int h = std::max(n / 2 + 1, n - half);
  mp_round_to(n, radix, half, x);
  park_prefix(half, n, f_name_tmp1, x);
  mp_fft_load(n, radix, nfft, 0, x, tmpfft);
  forward(nfft, tmpfft);
  f_swap_out(transform_bytes(nfft), f_name_tmp1fft, tmpfft);

  multiply_by_file(n, radix, nfft, 0, in, f_name_tmp1fft, tmpfft);
  mp_fft_store(n, radix, nfft, tmpfft, tmp);  // x upper(in)
  mp_set_one(n, radix, inout);                // x waits on disk: inout is scratch now
  mp_minus(n, radix, inout, tmp, tmp);

  int j = half;
  while (j < n && mp_digits(in)[j] == 0) j++;
  multiply_by_file(n, radix, nfft, j, in, f_name_tmp1fft, tmpfft);
  mp_fft_store(n, radix, nfft, tmpfft, inout);  // x lower(in)
  mp_minus(h, radix, tmp, inout, tmp);          // r = 1 - x in
  const int r_sign = mp_sign(tmp), r_exp = mp_exponent(tmp);

  multiply_by_file(h, radix, nfft, mp_leading_zeros(h, tmp), tmp, f_name_tmp1fft, tmpfft);
  store_correction(h, n, radix, nfft, tmpfft, tmp);  // x r

  mp_set_zero(n, radix, inout);
  unpark_prefix(half, n, radix, f_name_tmp1, inout);
  mp_plus(n, radix, inout, tmp, inout);
  return r_sign != 0 ? -r_exp : nfft + 1;
}

// y (2 - x y) with y^2 formed at the half length (y carries half as many digits as x), then
// x + y (in - x^2)/2 with the new y. x and y serve as scratch while their rounded values wait in
// f_name_tmp2 and f_name_tmp1; the transform of the new y stays in f_name_tmp1fft, where the
// next step at twice the length finds it (its half length is this step's length).
//
// The transform of the rounded x serves two products: it is written to f_name_tmp1fft and
// squared at once in memory, and the file serves x y^2. The residual in - x^2 is formed before
// y is updated and waits in the transform array (its first h digits are all that its product
// uses, and they take far less room than the array) while x's place holds the old y.
int mp_sqrt_newton(int n, int radix, const int16_t *in, int16_t *x, int16_t *y,
                   const char *f_name_tmp1, const char *f_name_tmp2, int nfft, double *tmpfft,
                   const char *f_name_tmp1fft, int *rev_fft_len) {
  const int half = nfft / 2 + 1;
  const int h = std::max(n / 2 + 1, n - half);
  const int dh = nfft > 3 ? nfft / 2 : 2;
  const int dhalf = dh / 2 + 1;

  mp_round_to(h, radix, dhalf, y);
  park_prefix(dhalf, h, f_name_tmp1, y);
  if (*rev_fft_len == dh) {
    f_swap_in(transform_bytes(dh), f_name_tmp1fft, tmpfft);
  } else {
    mp_fft_load(h, radix, dh, 0, y, tmpfft);
    forward(dh, tmpfft);
  }
  mp_fft_square(dh, tmpfft);
  inverse(dh, tmpfft);
  mp_fft_store(h, radix, dh, tmpfft, y);  // y^2

  mp_round_to(n, radix, half, x);
  park_prefix(half, n, f_name_tmp2, x);
  mp_fft_load(h, radix, nfft, 0, x, tmpfft);
  forward(nfft, tmpfft);
  f_swap_out(transform_bytes(nfft), f_name_tmp1fft, tmpfft);
  mp_fft_square(nfft, tmpfft);
  inverse(nfft, tmpfft);
  mp_fft_store(n, radix, nfft, tmpfft, x);  // x^2
  mp_minus(n, radix, in, x, x);             // r = in - x^2
  const int in_exp = mp_exponent(in), in_lead = mp_digits(in)[0];
  const int r_sign = mp_sign(x), r_exp = mp_exponent(x), r_lead = mp_digits(x)[0];

  multiply_by_file(h, radix, nfft, 0, y, f_name_tmp1fft, tmpfft);
  mp_fft_store(h, radix, nfft, tmpfft, y);  // x y^2
  const size_t r_bytes = mp_bytes<int16_t>(h);
  std::memcpy(tmpfft, x, r_bytes);  // r waits in the transform array
  int16_t *y_old = x;
  mp_set_zero(h, radix, y_old);
  unpark_prefix(dhalf, h, radix, f_name_tmp1, y_old);
  mp_minus(h, radix, y_old, y, y);
  mp_plus(h, radix, y_old, y, y);  // y (2 - x y)

  mp_round_to(h, radix, half, y);
  park_prefix(h, h, f_name_tmp1, y);
  std::memcpy(x, tmpfft, r_bytes);  // r back, before the array holds y's transform
  mp_fft_load(h, radix, nfft, 0, y, tmpfft);
  forward(nfft, tmpfft);
  f_swap_out(transform_bytes(nfft), f_name_tmp1fft, tmpfft);
  multiply_by_file(h, radix, nfft, 0, x, f_name_tmp1fft, tmpfft);
  store_correction(h, n, radix, nfft, tmpfft, y);  // y r
  *rev_fft_len = nfft;
  mp_halve(h, radix, y, y);

  mp_set_zero(n, radix, x);
  unpark_prefix(half, n, radix, f_name_tmp2, x);
  mp_plus(n, radix, x, y, x);
  f_swap_in_number(mp_bytes<int16_t>(h), radix, f_name_tmp1, y);  // new y, digits h .. n-1 zero

  if (r_sign == 0) return nfft + 1;
  return in_exp - r_exp + (r_lead < in_lead ? 1 : 0);
}

// x + x (1 - in x^2)/2; the transform of the rounded x serves the square and, from the file,
// the correction.
int mp_invisqrt_newton(int n, int radix, int in, int16_t *inout, int16_t *tmp1, int16_t *tmp2,
                       int nfft, double *tmpfft, const char *f_name_tmp1fft) {
  int16_t *x = inout;
  const int half = nfft / 2 + 1;
  const int h = std::max(n / 2 + 1, n - half);
  mp_round_to(n, radix, half, x);
  mp_fft_load(n, radix, nfft, 0, x, tmpfft);
  forward(nfft, tmpfft);
  f_swap_out(transform_bytes(nfft), f_name_tmp1fft, tmpfft);
  mp_fft_square(nfft, tmpfft);
  inverse(nfft, tmpfft);
  mp_fft_store(n, radix, nfft, tmpfft, tmp1);  // x^2

  mp_times_int(n, radix, tmp1, in, tmp1);
  mp_set_one(n, radix, tmp2);
  mp_minus(n, radix, tmp2, tmp1, tmp2);  // r = 1 - in x^2
  const int r_sign = mp_sign(tmp2), r_exp = mp_exponent(tmp2);

  multiply_by_file(h, radix, nfft, mp_leading_zeros(h, tmp2), tmp2, f_name_tmp1fft, tmpfft);
  store_correction(h, n, radix, nfft, tmpfft, tmp2);  // x r
  mp_halve(h, radix, tmp2, tmp2);
  mp_plus(n, radix, x, tmp2, x);
  return r_sign != 0 ? -r_exp : nfft + 1;
}

}  // namespace mpswap
