// mp/products.h: products of whole mp numbers built from slice products (tier mp_), written once
// for both programs over a transform back-end.
//
// A number of n = nfft + 2 digits is an upper slice, digits 0 .. nfft/2, and a lower slice,
// digits i .. n-1, where i starts at nfft/2 + 1 and skips the operand's zero digits while i < n.
// A product is upper x upper, stored to n digits, plus the cross terms upper x lower, stored to
// h = max(n/2 + 1, n - i) digits; lower x lower lies below the last digit and is never formed.
// So a full product is in1 x in2 less lower1 x lower2, within a few units of the last digit of
// the sum (the cross terms' rounding and the truncating additions).
//
// Transform back-end. The slice products run in a back-end B that owns one program's transform
// arrays, or its transform array and swap files; B::Digit is the digit type of its numbers.
// It holds one kept transform K, the forward transform of a slice that later products multiply
// by. Its operations, at an FFT length nfft and with a slice of count digits of a number from
// digit `shift` (mp_fft_load):
//   keep(radix, nfft, count, shift, x)            K = the transform of x's slice
//   kept_times(radix, nfft, count, shift, y, store, out)
//                                                 out = K x y's slice, stored to `store` digits
//                                                 (mp_fft_store); K stays
//   kept_times_exchange(...same...)               as kept_times, and then K is y's slice
//   kept_square(radix, nfft, store, out, use)     out = K x K; use says whether K serves later
//                                                 products (KeptUse::stays) or not (last)
//   square(radix, nfft, count, shift, x, store, out)
//                                                 out = (x's slice)^2; K is lost
//   lend(slot, m, x)                              an array the caller may overwrite while x's
//                                                 value (sign, exponent, first m digits; its
//                                                 later digits zero) waits
//   restore(slot, nz, radix, x)                   x holds that value again, digits to nz
//   scope()                                       an object whose end removes the swap files the
//                                                 back-end's operations created (none in memory)
// Where the two programs' back-ends really differ, B::kInMemory says which plan runs:
//   in memory (mp/memory_transforms.h): K lies in an array, a third transform array holds an
//     open product, so a product adds its two cross terms in the transform domain and brings
//     both back in one inverse transform; a spare number (spare()) holds what a step computes
//     beside its operands, and lend() hands it out, x staying where it is;
//   with swap files (swap/swap_transforms.h): K lies in a file, the only transform array is
//     needed for every product, so each cross term comes back on its own; there is no spare
//     number, so a value waits in a park slot (park(), unpark() into any array), and lend()
//     parks x and hands out x's own array.

// Unless noted: n <= nfft + 2; tmp is a scratch number distinct from every other argument; out
// may be the same array as an input (inputs are loaded before out is written); the back-end's
// arrays and files are overwritten. Nothing returns a value, allocates or prints; a swap
// back-end's file failures leave as mpswap::swap_error, its files removed.
#pragma once

#include "mp/number.h"

// How a kept transform serves after a square of it.
enum class KeptUse { stays, last };

// Where a number waits while its array serves as scratch: two long-lived slots and one that
// lasts only until the next transform operation.
enum class ParkSlot { first, second, brief };

// out = in1 x in2.
template <class B>
void mp_product(B &b, int n, int radix, const typename B::Digit *in1,
                const typename B::Digit *in2, typename B::Digit *out, typename B::Digit *tmp,
                int nfft);

// out = in x in, the doubled cross term formed over h digits.
template <class B>
void mp_square(B &b, int n, int radix, const typename B::Digit *in, typename B::Digit *out,
               typename B::Digit *tmp, int nfft);

// out = (upper slice of in)^2, to n digits. out may be in.
template <class B>
void mp_square_half(B &b, int n, int radix, const typename B::Digit *in, typename B::Digit *out,
                    int nfft);

// out = (upper slice of in1) x in2; K is left holding the transform of in1's upper slice, for
// mp_product_self_kept or mp_product_kept.
template <class B>
void mp_product_keep(B &b, int n, int radix, const typename B::Digit *in1,
                     const typename B::Digit *in2, typename B::Digit *out, typename B::Digit *tmp,
                     int nfft);

// out = (upper slice of in) x in, where K holds the transform of in's own upper slice (in
// unchanged since it was kept). K is used up. out may be in.
template <class B>
void mp_product_self_kept(B &b, int n, int radix, const typename B::Digit *in,
                          typename B::Digit *out, typename B::Digit *tmp, int nfft);

// The first digit of the lower slice of x (and of y, where both must have a zero digit to be
// skipped): nfft/2 + 1 advanced past zero digits, n when none is left.
template <class Digit>
int mp_lower_start(int n, int nfft, const Digit *x, const Digit *y = nullptr) {
  const Digit *dx = mp_digits(x);
  const Digit *dy = y ? mp_digits(y) : dx;
  int i = nfft / 2 + 1;
  while (i < n && dx[i] == 0 && dy[i] == 0) i++;
  return i < n ? i : n;
}

// Digits a cross term or a Newton correction is formed to: max(n/2 + 1, n - i) for a lower
// slice from digit i (i = nfft/2 + 1 for a correction).
inline int mp_cross_length(int n, int i) { return n / 2 + 1 > n - i ? n / 2 + 1 : n - i; }

// Stores a cross term or a correction formed to h digits and clears its digits h .. n-1, which
// mp_fft_store leaves as they were: it is added over n digits, and for a zero term (an operand
// without a lower slice, a zero residual) the addition would take those words as they stand.
// A non-zero term's words there would land inside the sum whenever its leading digits carry.
template <class B>
void mp_kept_times_to(B &b, int radix, int nfft, int count, int shift, const typename B::Digit *y,
                      int h, int n, typename B::Digit *out) {
  b.kept_times(radix, nfft, count, shift, y, h, out);
  mp_clear_digits_from(h, n, out);
}
