// mp/products_impl.h: the products of mp/products.h and mp/products_more.h, over a transform
// back-end.
//
// Included by the units that instantiate them for a back-end (mp/memory_transforms.cpp,
// swap/swap_transforms.cpp).
#pragma once

#include "mp/elementary.h"
#include "mp/products.h"
#include "mp/products_more.h"

template <class B>
void mp_product(B &b, int n, int radix, const typename B::Digit *in1,
                const typename B::Digit *in2, typename B::Digit *out, typename B::Digit *tmp,
                int nfft) {
  [[maybe_unused]] auto scope = b.scope();
  if constexpr (B::kInMemory) {
    // Both cross terms carry the exponent e1 + e2 - i when their lower slices start at the same
    // digit i, so they add in the transform domain and come back in one inverse transform.
    const int i = mp_lower_start(n, nfft, in1, in2);
    const int h = mp_cross_length(n, i);
    b.keep(radix, nfft, n, 0, in1);
    b.open_product(radix, nfft, n, i, in2);                     // upper1 x lower2, open
    b.kept_times_exchange(radix, nfft, n, 0, in2, n, tmp);      // upper1 x upper2; K = upper2
    b.close_open_product(radix, nfft, n, i, in1, h, out);       // + lower1 x upper2
    mp_clear_digits_from(h, n, out);
    mp_plus(n, radix, out, tmp, out);
  } else {
    // Each cross term comes back on its own, from its own lower slice; P1 waits parked.
    const int i1 = mp_lower_start(n, nfft, in1), i2 = mp_lower_start(n, nfft, in2);
    const int h = mp_cross_length(n, i1 < i2 ? i1 : i2);
    b.keep(radix, nfft, n, 0, in1);
    b.kept_times(radix, nfft, n, i2, in2, h, tmp);  // P1 = upper1 x lower2
    b.park(ParkSlot::first, h, tmp);
    b.kept_times_exchange(radix, nfft, n, 0, in2, n, tmp);  // P2 = upper1 x upper2; K = upper2
    // P3 = lower1 x upper2. in1 is read for the last time before out is written.
    mp_kept_times_to(b, radix, nfft, n, i1, in1, h, n, out);
    mp_plus(n, radix, out, tmp, out);  // P3 + P2
    b.unpark(ParkSlot::first, n, radix, tmp);
    mp_plus(n, radix, out, tmp, out);
  }
}

// upper^2 while the transform of upper is fresh, then the cross term from the kept transform.
template <class B>
void mp_square(B &b, int n, int radix, const typename B::Digit *in, typename B::Digit *out,
               typename B::Digit *tmp, int nfft) {
  [[maybe_unused]] auto scope = b.scope();
  const int i = mp_lower_start(n, nfft, in);
  const int h = mp_cross_length(n, i);
  b.keep(radix, nfft, n, 0, in);
  b.kept_square(radix, nfft, n, tmp, KeptUse::stays);  // upper^2
  mp_kept_times_to(b, radix, nfft, n, i, in, h, n, out);  // upper x lower
  mp_plus(h, radix, out, out, out);                       // both cross terms
  mp_plus(n, radix, out, tmp, out);
}

template <class B>
void mp_square_half(B &b, int n, int radix, const typename B::Digit *in, typename B::Digit *out,
                    int nfft) {
  b.square(radix, nfft, n, 0, in, n, out);
}

template <class B>
void mp_product_keep(B &b, int n, int radix, const typename B::Digit *in1,
                     const typename B::Digit *in2, typename B::Digit *out, typename B::Digit *tmp,
                     int nfft) {
  const int i = mp_lower_start(n, nfft, in2);
  const int h = mp_cross_length(n, i);
  b.keep(radix, nfft, n, 0, in1);
  b.kept_times(radix, nfft, n, 0, in2, n, tmp);
  mp_kept_times_to(b, radix, nfft, n, i, in2, h, n, out);
  mp_plus(n, radix, out, tmp, out);
}

// upper x (upper + lower), the kept upper slice used twice.
template <class B>
void mp_product_self_kept(B &b, int n, int radix, const typename B::Digit *in,
                          typename B::Digit *out, typename B::Digit *tmp, int nfft) {
  const int i = mp_lower_start(n, nfft, in);
  const int h = mp_cross_length(n, i);
  mp_kept_times_to(b, radix, nfft, n, i, in, h, n, tmp);
  b.kept_square(radix, nfft, n, out, KeptUse::last);
  mp_plus(n, radix, out, tmp, out);
}

// ---- Products no program calls (mp/products_more.h).

template <class B>
void mp_product_kept(B &b, int n, int radix, const typename B::Digit *in2,
                     typename B::Digit *out, typename B::Digit *tmp, int nfft) {
  const int i = mp_lower_start(n, nfft, in2);
  const int h = mp_cross_length(n, i);
  b.kept_times(radix, nfft, n, 0, in2, n, tmp);
  mp_kept_times_to(b, radix, nfft, n, i, in2, h, n, out);
  mp_plus(n, radix, out, tmp, out);
}

template <class B>
void mp_product_half(B &b, int n, int radix, const typename B::Digit *in1,
                     const typename B::Digit *in2, typename B::Digit *out, int nfft) {
  b.keep(radix, nfft, n, 0, in1);
  b.kept_times(radix, nfft, n, 0, in2, n, out);
}

template <class B>
void mp_product_kept_at(B &b, int n, int radix, int shift, const typename B::Digit *in,
                        typename B::Digit *out, int nfft) {
  const typename B::Digit *d = mp_digits(in);
  while (shift < n && d[shift] == 0) shift++;
  b.kept_times(radix, nfft, n, shift, in, n, out);
}

template <class B>
void mp_square_half_keep(B &b, int n, int radix, const typename B::Digit *in,
                         typename B::Digit *out, int nfft) {
  b.keep(radix, nfft, n, 0, in);
  b.kept_square(radix, nfft, n, out, KeptUse::stays);
}

template <class B>
void mp_square_kept(B &b, int n, int radix, typename B::Digit *out, int nfft) {
  b.kept_square(radix, nfft, n, out, KeptUse::last);
}

// Explicit instantiation of every product for one back-end.
#define MP_INSTANTIATE_PRODUCTS(B)                                                               \
  template void mp_product<B>(B &, int, int, const B::Digit *, const B::Digit *, B::Digit *,     \
                              B::Digit *, int);                                                  \
  template void mp_square<B>(B &, int, int, const B::Digit *, B::Digit *, B::Digit *, int);     \
  template void mp_square_half<B>(B &, int, int, const B::Digit *, B::Digit *, int);            \
  template void mp_product_keep<B>(B &, int, int, const B::Digit *, const B::Digit *,           \
                                   B::Digit *, B::Digit *, int);                                 \
  template void mp_product_self_kept<B>(B &, int, int, const B::Digit *, B::Digit *, B::Digit *, \
                                        int);                                                    \
  template void mp_product_kept<B>(B &, int, int, const B::Digit *, B::Digit *, B::Digit *, int); \
  template void mp_product_half<B>(B &, int, int, const B::Digit *, const B::Digit *, B::Digit *, \
                                   int);                                                         \
  template void mp_product_kept_at<B>(B &, int, int, int, const B::Digit *, B::Digit *, int);   \
  template void mp_square_half_keep<B>(B &, int, int, const B::Digit *, B::Digit *, int);       \
  template void mp_square_kept<B>(B &, int, int, B::Digit *, int);
