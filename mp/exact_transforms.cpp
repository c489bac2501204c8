// mp/exact_transforms.cpp: the in-memory back-end of the exact route, and the products and
// Newton iterations instantiated over it.
#include "mp/exact_transforms.h"

#include <cassert>
#include <cstring>

#include "mp/fft_mul.h"
#include "mp/newton_impl.h"
#include "mp/products_impl.h"
#include "mp/roundoff.h"

// Each operand is loaded into t as doubles, compacted to int32 values in k and multiplied from
// there, so t is free again as workspace while the product is summed. A kept operand K stays in
// the first slice of k, with its head in k_head_; the other operand takes the second slice, which
// the next load of an operand overwrites. keep must run before the kept and open calls, and
// open_product before close_open_product, which adds another product with K to the value in u and
// stores the sum.
MP_INSTANTIATE_PRODUCTS(MemoryExactTransforms)
MP_INSTANTIATE_NEWTON(MemoryExactTransforms)

mp_exact::SliceHead MemoryExactTransforms::load_compact(int radix, int nfft, int count, int shift,
                                                        const int32_t *x, int32_t *values) {
  CheckValues check;
  mp_fft_load(count, radix, nfft, shift, x, t_, &check);
  // The compact copy must be taken before any add, whose workspace overwrites the elements in t.
  return mp_exact::compact(t_, nfft, mp_exact::loaded_positions(count, nfft, shift), check,
                           values);
}

void MemoryExactTransforms::add(int radix, int nfft, const mp_exact::Slice<int32_t> &a,
                                const mp_exact::Slice<int32_t> &b,
                                mp_exact::Accumulator<int32_t> &acc) {
  mp_exact::Workspace ws;
  ws.length = mp_exact::exact_length(nfft, nfft + 2);
  ws.x = t_;
  // x and y take length + 2 doubles each and the 64-bit sums follow: with a length of 16, y starts
  // at double 18 of t and the sums at double 36.
  ws.y = t_ + ws.length + 2;
  ws.sum = reinterpret_cast<int64_t *>(t_ + 2 * ws.length + 4);
  mp_exact::Sums sums;
  mp_exact::add_product(a, b, radix, acc, ws, sums, kRoundoffGuard);
  if (watch_) watch_->saw_exact(sums.products, sums.failures);
}

void MemoryExactTransforms::product(int radix, int nfft, const mp_exact::Slice<int32_t> &a,
                                    const mp_exact::Slice<int32_t> &b, int store, int32_t *out) {
  mp_exact::Accumulator<int32_t> acc;
  // The digits lie behind both slices in k: for nfft = 8 the slices fill int32 places 0 to 9 and
  // the value 10 to 18, within the 20 that 10 doubles hold.
  mp_exact::clear(acc, value_digits(nfft), nfft + 1);
  add(radix, nfft, a, b, acc);
  mp_exact::store(store, radix, nfft, acc, a.exponent + b.exponent, a.signed_lead * b.signed_lead,
                  out);
}

void MemoryExactTransforms::keep(int radix, int nfft, int count, int shift, const int32_t *x) {
  k_head_ = load_compact(radix, nfft, count, shift, x, slice_k(nfft));
  kept_ = Kept::slice;
}

void MemoryExactTransforms::kept_times(int radix, int nfft, int count, int shift,
                                       const int32_t *y, int store, int32_t *out) {
  assert(kept_ != Kept::nothing);
  const mp_exact::SliceHead b = load_compact(radix, nfft, count, shift, y, slice_b(nfft));
  product(radix, nfft, k_head_.with(slice_k(nfft)), b.with(slice_b(nfft)), store, out);
}

void MemoryExactTransforms::kept_times_exchange(int radix, int nfft, int count, int shift,
                                                const int32_t *y, int store, int32_t *out) {
  assert(kept_ != Kept::nothing);
  const mp_exact::SliceHead b = load_compact(radix, nfft, count, shift, y, slice_b(nfft));
  // The product comes first because it still reads the old K, which the copy and the new head then
  // replace.
  product(radix, nfft, k_head_.with(slice_k(nfft)), b.with(slice_b(nfft)), store, out);
  // The operand's slice becomes K (out may be y: its values are taken from the compact copy).
  std::memcpy(slice_k(nfft), slice_b(nfft), size_t(b.count) * sizeof(int32_t));
  k_head_ = b;
}

void MemoryExactTransforms::kept_square(int radix, int nfft, int store, int32_t *out, KeptUse use) {
  assert(kept_ != Kept::nothing);
  const mp_exact::Slice<int32_t> k = k_head_.with(slice_k(nfft));
  product(radix, nfft, k, k, store, out);
  // The product only reads K's slice, so K serves further calls unless this was its last use.
  if (use == KeptUse::last) kept_ = Kept::nothing;
}

void MemoryExactTransforms::square(int radix, int nfft, int count, int shift, const int32_t *x,
                                   int store, int32_t *out) {
  const mp_exact::SliceHead h = load_compact(radix, nfft, count, shift, x, slice_b(nfft));
  product(radix, nfft, h.with(slice_b(nfft)), h.with(slice_b(nfft)), store, out);
  // From here the kept calls fail their asserts until keep runs again.
  kept_ = Kept::nothing;
}

void MemoryExactTransforms::open_product(int radix, int nfft, int count, int shift,
                                         const int32_t *y) {
  assert(kept_ != Kept::nothing && u_ != nullptr);
  const mp_exact::SliceHead b = load_compact(radix, nfft, count, shift, y, slice_b(nfft));
  // The open value lives in u, not in k, so a product formed before the close does not overwrite
  // it.
  mp_exact::clear(open_, reinterpret_cast<int32_t *>(u_), nfft + 1);
  add(radix, nfft, k_head_.with(slice_k(nfft)), b.with(slice_b(nfft)), open_);
  open_exponent_ = k_head_.exponent + b.exponent;
  open_lead_ = k_head_.signed_lead * b.signed_lead;
}

void MemoryExactTransforms::close_open_product(int radix, int nfft, int count, int shift,
                                               const int32_t *z, int store, int32_t *out) {
  const mp_exact::SliceHead b = load_compact(radix, nfft, count, shift, z, slice_b(nfft));
  // open_ is not cleared here, so it now holds K times y plus K times z.
  add(radix, nfft, k_head_.with(slice_k(nfft)), b.with(slice_b(nfft)), open_);
  // Both terms carry the open product's exponent (mp_spec_mul_add keeps it).
  mp_exact::store(store, radix, nfft, open_, open_exponent_,
                  open_lead_ + k_head_.signed_lead * b.signed_lead, out);
}
