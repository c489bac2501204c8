// swap/swap_exact_transforms.cpp: the swap back-end of the exact route, and the products and
// Newton iterations instantiated over it.
#include "swap/swap_exact_transforms.h"

#include "mp/fft_mul.h"
#include "mp/newton_impl.h"
#include "mp/products_impl.h"
#include "mp/roundoff.h"
#include "swap/swap_file.h"

namespace mpswap {

// Forms exact products of digit slices inside the one transform array, for a back-end whose kept
// factor K waits in the transform file. Each operation loads its slice as doubles, narrows it in
// place to int16 digits at the start of the array, brings K back where needed and passes both to
// product. Between calls only K's head stays in memory, so it and the file must change together.
mp_exact::SliceHead SwapExactTransforms::load_compact(int radix, int nfft, int count, int shift,
                                                      const int16_t *x) {
  CheckValues check;
  mp_fft_load(count, radix, nfft, shift, x, tmpfft_, &check);
  return mp_exact::compact(tmpfft_, nfft, mp_exact::loaded_positions(count, nfft, shift), check,
                           operand());
}

void SwapExactTransforms::write_kept(int nfft) {
  (void)nfft;
  f_swap_out(size_t(k_head_.count) * sizeof(int16_t), transform_file_, operand());
}

void SwapExactTransforms::product(int radix, int nfft, const mp_exact::Slice<int16_t> &a,
                                  const mp_exact::Slice<int16_t> &b, int store, int16_t *out) {
  // The compact slices and the value take 4 nfft + 6 bytes; the workspace starts at the next
  // double.
  const int64_t used = (int64_t(nfft) * 4 + 6 + 7) / 8;
  // At nfft = 1024 the slices and the value end at byte 4102, so used is 513 and 513 of the 1026
  // doubles are left. x, y and sum lie there one after another.
  mp_exact::Workspace ws;
  ws.length = mp_exact::exact_length(nfft, int64_t(nfft) + 2 - used);
  ws.x = tmpfft_ + used;
  ws.y = ws.x + ws.length + 2;
  ws.sum = reinterpret_cast<int64_t *>(ws.y + ws.length + 2);
  mp_exact::Accumulator<int16_t> acc;
  mp_exact::clear(acc, value_digits(nfft), nfft + 1);
  mp_exact::Sums sums;
  mp_exact::add_product(a, b, radix, acc, ws, sums, kRoundoffGuard);
  if (watch_) watch_->saw_exact(sums.products, sums.failures);
  mp_exact::store(store, radix, nfft, acc, a.exponent + b.exponent, a.signed_lead * b.signed_lead,
                  out);
}

void SwapExactTransforms::keep(int radix, int nfft, int count, int shift, const int16_t *x) {
  k_head_ = load_compact(radix, nfft, count, shift, x);
  // Must follow the assignment of k_head_, whose count sets how many digits are written.
  write_kept(nfft);
}

void SwapExactTransforms::kept_times(int radix, int nfft, int count, int shift, const int16_t *y,
                                     int store, int16_t *out) {
  // The load has to come before K is read back: it uses the array for doubles and would overwrite
  // K's digits.
  const mp_exact::SliceHead b = load_compact(radix, nfft, count, shift, y);
  // K may have at most nfft/2 + 1 digits here; more would run into the value digits, which product
  // clears.
  f_swap_in(size_t(k_head_.count) * sizeof(int16_t), transform_file_, kept(nfft));
  product(radix, nfft, k_head_.with(kept(nfft)), b.with(operand()), store, out);
}

void SwapExactTransforms::kept_times_exchange(int radix, int nfft, int count, int shift,
                                              const int16_t *y, int store, int16_t *out) {
  const mp_exact::SliceHead b = load_compact(radix, nfft, count, shift, y);
  f_swap_in(size_t(k_head_.count) * sizeof(int16_t), transform_file_, kept(nfft));
  // Needs the old k_head_, which describes the digits just read.
  product(radix, nfft, k_head_.with(kept(nfft)), b.with(operand()), store, out);
  // The operand's compact slice is still in place: it becomes K (out may be y).
  k_head_ = b;
  write_kept(nfft);
}

// With no second operand, K is read into the operand's place and serves as both factors. The file
// is only read, so K stays available.
void SwapExactTransforms::kept_square(int radix, int nfft, int store, int16_t *out, KeptUse) {
  f_swap_in(size_t(k_head_.count) * sizeof(int16_t), transform_file_, operand());
  const mp_exact::Slice<int16_t> k = k_head_.with(operand());
  product(radix, nfft, k, k, store, out);
}

// Touches neither k_head_ nor the file, so a kept K survives.
void SwapExactTransforms::square(int radix, int nfft, int count, int shift, const int16_t *x,
                                 int store, int16_t *out) {
  const mp_exact::SliceHead h = load_compact(radix, nfft, count, shift, x);
  product(radix, nfft, h.with(operand()), h.with(operand()), store, out);
}

}  // namespace mpswap

using mpswap::SwapExactTransforms;
MP_INSTANTIATE_PRODUCTS(SwapExactTransforms)
MP_INSTANTIATE_NEWTON(SwapExactTransforms)
