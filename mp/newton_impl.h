// mp/newton_impl.h: the Newton iterations of mp/newton.h: start values over the digit type,
// steps and drivers over the transform back-end.
//
// Included by the instantiation units only (start values: mp/memory_transforms.cpp,
// mp16/newton16.cpp; steps and drivers: mp/memory_transforms.cpp, swap/swap_transforms.cpp).
// Each start value brings a double into [1, radix) by whole powers of the radix and writes its
// digits.
//
// Each step squares the error of its rounded approximation, so a step at nfft_w that starts from
// about nfft_w/2 correct digits ends with about nfft_w; the next step doubles the length.
// Corrections are formed to h digits, about half the working length: they are multiplied by a
// residual that is already small. They are added over n digits with their digits h .. n-1
// cleared (mp_kept_times_to): left in place, those words would land inside the sum whenever the
// step's measure falls short of n - h (repeated or early steps), and with garbage in the scratch
// numbers even a converged step would pick them up.
#pragma once

#include <cmath>
#include <cstdint>

#include "mp/elementary.h"
#include "mp/newton.h"
#include "mp/products.h"

template <class Digit>
void mp_inv_init(int n, int radix, const Digit *in, Digit *out) {
  const int32_t sign = mp_sign(in);
  int32_t outexp = -mp_exponent(in);
  double din = 1.0 / mp_unexp_mp2d(n, radix, mp_digits(in));
  while (din < 1.0) {
    din *= radix;
    outexp--;
  }
  mp_set_sign(out, sign);
  mp_set_exponent(out, outexp);
  mp_unexp_d2mp(n, radix, din, mp_digits(out));
}

template <class Digit>
void mp_sqrt_init(int n, int radix, const Digit *in, Digit *out, Digit *out_rev) {
  int32_t outexp = mp_exponent(in);
  double din = mp_unexp_mp2d(n, radix, mp_digits(in));
  if (outexp % 2 != 0) {  // an odd exponent: one radix digit moves into the mantissa
    din *= radix;
    outexp--;
  }
  outexp /= 2;
  din = std::sqrt(din);
  if (din < 1.0) {  // only for an unnormalised input
    din *= radix;
    outexp--;
  }
  mp_set_sign(out, 1);
  mp_set_exponent(out, outexp);
  mp_unexp_d2mp(n, radix, din, mp_digits(out));

  outexp = -outexp;
  din = 1.0 / din;
  while (din < 1.0) {
    din *= radix;
    outexp--;
  }
  mp_set_sign(out_rev, 1);
  mp_set_exponent(out_rev, outexp);
  mp_unexp_d2mp(n, radix, din, mp_digits(out_rev));
}

template <class Digit>
void mp_invisqrt_init(int n, int radix, int in, Digit *out) {
  double din = std::sqrt(1.0 / in);
  int32_t outexp = 0;
  while (din < 1.0) {
    din *= radix;
    outexp--;
  }
  mp_set_sign(out, 1);
  mp_set_exponent(out, outexp);
  mp_unexp_d2mp(n, radix, din, mp_digits(out));
}

template <class B>
int mp_inv_newton(B &b, int n, int radix, const typename B::Digit *in, typename B::Digit *inout,
                  typename B::Digit *tmp, int nfft) {
  typename B::Digit *x = inout;
  const int half = nfft / 2 + 1;
  const int h = mp_cross_length(n, half);
  mp_round_to(n, radix, half, x);
  typename B::Digit *s = b.lend(ParkSlot::first, half < n ? half : n, x);  // x waits
  b.keep(radix, nfft, n, 0, x);
  b.kept_times(radix, nfft, n, 0, in, n, tmp);  // x upper(in)
  mp_set_one(n, radix, s);
  mp_minus(n, radix, s, tmp, tmp);
  const int j = mp_lower_start(n, nfft, in);
  b.kept_times(radix, nfft, n, j, in, n, s);  // x lower(in)
  mp_minus(h, radix, tmp, s, tmp);            // r = 1 - x in
  const int32_t r_sign = mp_sign(tmp), r_exp = mp_exponent(tmp);

  mp_kept_times_to(b, radix, nfft, h, mp_leading_zeros(h, tmp), tmp, h, n, tmp);  // x r
  b.restore(ParkSlot::first, n, radix, x);
  mp_plus(n, radix, x, tmp, x);
  return r_sign != 0 ? -r_exp : nfft + 1;
}

// The transform of the rounded x serves two products, x y^2 and x^2, and that of the rounded new
// y the correction. The values of a step do not fit two numbers at once: in memory the third
// is the spare number, and x y^2 comes before the residual, which then takes the spare's place;
// with swap files x^2 comes first, while x's transform is still in the transform array, the
// rounded x and y wait in the park slots while their arrays serve as scratch, and the residual
// waits in the transform array (its first h digits are all that its product uses) while x's
// place holds the old y.
template <class B>
int mp_sqrt_newton(B &b, int n, int radix, const typename B::Digit *in, typename B::Digit *x,
                   typename B::Digit *y, int nfft, int *kept_y_len) {
  using Digit = typename B::Digit;
  const int half = nfft / 2 + 1;
  const int h = mp_cross_length(n, half);
  // The half length when it is a length (even), else the whole: 6 and 10 are not halved.
  const int dh = (nfft / 2) % 2 == 0 ? nfft / 2 : nfft;
  const int dhalf = dh / 2 + 1;
  const int32_t in_exp = mp_exponent(in), in_lead = mp_digits(in)[0];
  int32_t r_sign, r_exp, r_lead;

  // y^2 at half length into s: the last step's y was transformed at this length and is kept.
  auto y_squared = [&](Digit *s) {
    if (*kept_y_len == dh) {
      b.kept_square(radix, dh, h, s, KeptUse::last);
    } else {
      b.square(radix, dh, h, 0, y, h, s);
    }
  };
  auto residual = [&](Digit *r) {  // r = in - x^2, x^2 in r
    mp_minus(n, radix, in, r, r);
    r_sign = mp_sign(r);
    r_exp = mp_exponent(r);
    r_lead = mp_digits(r)[0];
  };

  mp_round_to(h, radix, dhalf, y);
  if constexpr (B::kInMemory) {
    Digit *t = b.spare();
    y_squared(t);
    mp_round_to(n, radix, half, x);
    b.keep(radix, nfft, h, 0, x);
    b.kept_times(radix, nfft, h, 0, t, h, t);  // x y^2
    mp_minus(h, radix, y, t, t);
    mp_plus(h, radix, y, t, y);                 // y (2 - x y)
    b.kept_square(radix, nfft, n, t, KeptUse::last);
    residual(t);
    mp_round_to(h, radix, half, y);
    b.keep(radix, nfft, h, 0, y);
    mp_kept_times_to(b, radix, nfft, h, 0, t, h, n, t);  // y r
    mp_halve(h, radix, t, t);
    mp_plus(n, radix, x, t, x);
  } else {
    b.park(ParkSlot::first, dhalf < h ? dhalf : h, y);
    y_squared(y);
    mp_round_to(n, radix, half, x);
    b.park(ParkSlot::second, half < n ? half : n, x);
    b.keep(radix, nfft, h, 0, x);
    b.kept_square(radix, nfft, n, x, KeptUse::stays);  // x^2, from the transform still in memory
    residual(x);
    b.kept_times(radix, nfft, h, 0, y, h, y);  // x y^2
    b.park(ParkSlot::brief, h, x);
    Digit *y_old = x;
    b.unpark(ParkSlot::first, h, radix, y_old);
    mp_minus(h, radix, y_old, y, y);
    mp_plus(h, radix, y_old, y, y);  // y (2 - x y)
    mp_round_to(h, radix, half, y);
    b.park(ParkSlot::first, h, y);
    b.unpark(ParkSlot::brief, h, radix, x);  // r, before the next transform
    b.keep(radix, nfft, h, 0, y);
    mp_kept_times_to(b, radix, nfft, h, 0, x, h, n, y);  // y r
    mp_halve(h, radix, y, y);
    b.unpark(ParkSlot::second, n, radix, x);
    mp_plus(n, radix, x, y, x);
    b.unpark(ParkSlot::first, n, radix, y);  // the new y
  }
  *kept_y_len = nfft;
  if (r_sign == 0) return nfft + 1;
  return in_exp - r_exp + (r_lead < in_lead ? 1 : 0);
}

// The transform of the rounded x serves the square and then the correction; x^2 of a one-slice x
// is exact to n digits.
template <class B>
int mp_invisqrt_newton(B &b, int n, int radix, int in, typename B::Digit *inout,
                       typename B::Digit *tmp1, typename B::Digit *tmp2, int nfft) {
  typename B::Digit *x = inout;
  const int h = mp_cross_length(n, nfft / 2 + 1);
  mp_round_to(n, radix, nfft / 2 + 1, x);
  b.keep(radix, nfft, n, 0, x);
  b.kept_square(radix, nfft, n, tmp1, KeptUse::stays);  // x^2
  mp_times_int(n, radix, tmp1, in, tmp1);
  mp_set_one(n, radix, tmp2);
  mp_minus(n, radix, tmp2, tmp1, tmp2);  // r = 1 - in x^2
  const int32_t r_sign = mp_sign(tmp2), r_exp = mp_exponent(tmp2);

  mp_kept_times_to(b, radix, nfft, h, mp_leading_zeros(h, tmp2), tmp2, h, n, tmp2);  // x r
  mp_halve(h, radix, tmp2, tmp2);
  mp_plus(n, radix, x, tmp2, x);
  return r_sign != 0 ? -r_exp : nfft + 1;
}

template <class B>
int mp_inv(B &b, int n, int radix, const typename B::Digit *in, typename B::Digit *out,
           typename B::Digit *tmp, int nfft) {
  if (mp_sign(in) == 0) return -1;
  [[maybe_unused]] auto scope = b.scope();
  const int nfft_w = mp_newton_start(radix, nfft);
  mp_inv_init(n < nfft_w + 2 ? n : nfft_w + 2, radix, in, out);
  mp_newton_schedule(n, nfft, nfft_w, [&](int n_w, int len) {
    return mp_inv_newton(b, n_w, radix, in, out, tmp, len);
  });
  return 0;
}

template <class B>
int mp_sqrt(B &b, int n, int radix, const typename B::Digit *in, typename B::Digit *out,
            typename B::Digit *out_rev, int nfft) {
  if (mp_sign(in) < 0) return -1;
  if (mp_sign(in) == 0) {
    mp_set_zero(n, radix, out);
    return 0;
  }
  [[maybe_unused]] auto scope = b.scope();
  const int nfft_w = mp_newton_start(radix, nfft);
  mp_sqrt_init(n < nfft_w + 2 ? n : nfft_w + 2, radix, in, out, out_rev);
  int kept_y_len = 0;
  mp_newton_schedule(n, nfft, nfft_w, [&](int n_w, int len) {
    return mp_sqrt_newton(b, n_w, radix, in, out, out_rev, len, &kept_y_len);
  });
  // The last step formed y over h digits; in memory its later words are still those the caller
  // passed in.
  mp_clear_digits_from(mp_cross_length(n, nfft / 2 + 1), n, out_rev);
  return 0;
}

template <class B>
int mp_invisqrt(B &b, int n, int radix, int in, typename B::Digit *out, typename B::Digit *tmp1,
                typename B::Digit *tmp2, int nfft) {
  if (in <= 0) return -1;
  [[maybe_unused]] auto scope = b.scope();
  const int nfft_w = mp_newton_start(radix, nfft);
  mp_invisqrt_init(n < nfft_w + 2 ? n : nfft_w + 2, radix, in, out);
  mp_newton_schedule(n, nfft, nfft_w, [&](int n_w, int len) {
    return mp_invisqrt_newton(b, n_w, radix, in, out, tmp1, tmp2, len);
  });
  return 0;
}

// Explicit instantiation of the steps and drivers for one back-end.
#define MP_INSTANTIATE_NEWTON(B)                                                                 \
  template int mp_inv<B>(B &, int, int, const B::Digit *, B::Digit *, B::Digit *, int);          \
  template int mp_sqrt<B>(B &, int, int, const B::Digit *, B::Digit *, B::Digit *, int);         \
  template int mp_invisqrt<B>(B &, int, int, int, B::Digit *, B::Digit *, B::Digit *, int);      \
  template int mp_inv_newton<B>(B &, int, int, const B::Digit *, B::Digit *, B::Digit *, int);   \
  template int mp_sqrt_newton<B>(B &, int, int, const B::Digit *, B::Digit *, B::Digit *, int,   \
                                 int *);                                                         \
  template int mp_invisqrt_newton<B>(B &, int, int, int, B::Digit *, B::Digit *, B::Digit *, int);

// Explicit instantiation of the start values for one digit type.
#define MP_INSTANTIATE_NEWTON_INIT(Digit)                                       \
  template void mp_inv_init<Digit>(int, int, const Digit *, Digit *);           \
  template void mp_sqrt_init<Digit>(int, int, const Digit *, Digit *, Digit *); \
  template void mp_invisqrt_init<Digit>(int, int, int, Digit *);
