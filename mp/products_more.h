// mp/products_more.h: slice products that neither program calls, over the transform back-end of
// mp/products.h (same notation and rules). They serve tests and later uses of a kept transform.
#pragma once

#include "mp/products.h"

// out = K x in2, K the transform of an upper slice; K stays.
template <class B>
void mp_product_kept(B &b, int n, int radix, const typename B::Digit *in2,
                     typename B::Digit *out, typename B::Digit *tmp, int nfft);

// out = (upper slice of in1) x (upper slice of in2), to n digits; K is left holding the
// transform of in1's upper slice.
template <class B>
void mp_product_half(B &b, int n, int radix, const typename B::Digit *in1,
                     const typename B::Digit *in2, typename B::Digit *out, int nfft);

// out = K x (slice of in from shift, shift first advanced past zero digits while below n), to n
// digits; K stays.
template <class B>
void mp_product_kept_at(B &b, int n, int radix, int shift, const typename B::Digit *in,
                        typename B::Digit *out, int nfft);

// out = (upper slice of in)^2, to n digits; K is left holding the transform of the slice.
template <class B>
void mp_square_half_keep(B &b, int n, int radix, const typename B::Digit *in,
                         typename B::Digit *out, int nfft);

// out = K x K, to n digits; K is used up.
template <class B>
void mp_square_kept(B &b, int n, int radix, typename B::Digit *out, int nfft);
