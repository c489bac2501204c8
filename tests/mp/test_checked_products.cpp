// tests/mp/test_checked_products.cpp: the check of every product and the exact route, in both
// programs' back-ends.
//
// A checked product must fail when one of its coefficients is off by one, wherever that
// coefficient lies; the exact route must give the numbers of the transform route where that
// route rounds correctly, and the exact products where it does not (operands that defeat a
// radix chosen for typical data).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "mp/exact_transforms.h"
#include "mp/memory_transforms.h"
#include "mp/newton.h"
#include "mp/products.h"
#include "mp/roundoff.h"
#include "swap/swap_exact_transforms.h"
#include "swap/swap_file.h"
#include "swap/swap_transforms.h"
#include "tests/support/mp_oracle.h"

namespace {

// The arrays of one back-end of each program at length nfft, and the operations of the
// schedule on either route. Digit is the program's digit type.
struct MemoryRig {
  using Digit = int32_t;
  using Num = std::vector<int32_t>;
  int nfft;
  oracle::FftWork fw;
  std::vector<double> k, t, u;
  Num spare;
  explicit MemoryRig(int nfft_)
      : nfft(nfft_), fw(nfft_), k(nfft_ + 2), t(nfft_ + 2), u(nfft_ + 2),
        spare(mp_elements<int32_t>(nfft_ + 2)) {
    MemoryTransforms(k.data(), nullptr, nullptr, fw.iwork.data(), fw.w.data())
        .radix_error_test(nfft + 2, 10, nfft);
  }
  MemoryTransforms fast(ProductWatch *watch) {
    return MemoryTransforms(k.data(), t.data(), u.data(), fw.iwork.data(), fw.w.data(),
                            spare.data(), MemoryTransforms::Kept::nothing, watch);
  }
  MemoryExactTransforms exact(ProductWatch *watch) {
    return MemoryExactTransforms(k.data(), t.data(), u.data(), fw.iwork.data(), fw.w.data(),
                                 spare.data(), watch);
  }
};

struct SwapRig {
  using Digit = int16_t;
  using Num = std::vector<int16_t>;
  int nfft;
  std::vector<double> tmpfft;
  explicit SwapRig(int nfft_) : nfft(nfft_), tmpfft(nfft_ + 2) {}
  mpswap::SwapTransforms fast(ProductWatch *watch) {
    return mpswap::SwapTransforms(tmpfft.data(), nfft, "tmp1fft.swp", watch);
  }
  mpswap::SwapExactTransforms exact(ProductWatch *watch) {
    return mpswap::SwapExactTransforms(tmpfft.data(), "tmp1fft.swp", watch);
  }
};

// The operations the schedule runs, as one switch over a back-end.
enum class Op { product, square, square_half, sqrt, inv, invisqrt };
const Op kOps[] = {Op::product, Op::square, Op::square_half, Op::sqrt, Op::inv, Op::invisqrt};
const char *op_name(Op op) {
  switch (op) {
    case Op::product: return "mp_product";
    case Op::square: return "mp_square";
    case Op::square_half: return "mp_square_half";
    case Op::sqrt: return "mp_sqrt";
    case Op::inv: return "mp_inv";
    case Op::invisqrt: return "mp_invisqrt";
  }
  return "";
}

// Runs op on copies of a and b; returns what it leaves in its output (two numbers for mp_sqrt).
template <class B, class Num>
Num run(B t, Op op, int n, int radix, int nfft, const Num &a_in, const Num &b_in) {
  Num a = a_in, b = b_in, out(a.size()), tmp(a.size()), rev(a.size());
  switch (op) {
    case Op::product:
      mp_product(t, n, radix, a.data(), b.data(), a.data(), tmp.data(), nfft);
      return a;
    case Op::square:
      mp_square(t, n, radix, a.data(), a.data(), tmp.data(), nfft);
      return a;
    case Op::square_half:
      mp_square_half(t, n, radix, a.data(), a.data(), nfft);
      return a;
    case Op::sqrt: {
      mp_set_sign(a.data(), 1);
      EXPECT_EQ(0, mp_sqrt(t, n, radix, a.data(), out.data(), rev.data(), nfft));
      out.insert(out.end(), rev.begin(), rev.end());
      return out;
    }
    case Op::inv:
      EXPECT_EQ(0, mp_inv(t, n, radix, a.data(), out.data(), tmp.data(), nfft));
      return out;
    case Op::invisqrt:
      EXPECT_EQ(0, mp_invisqrt(t, n, radix, 8, out.data(), tmp.data(), rev.data(), nfft));
      return out;
  }
  return out;
}

template <class Rig>
class CheckedProducts : public ::testing::Test {
 protected:
  ~CheckedProducts() override { mpswap::f_swap_remove_all(); }
  oracle::scoped_work_dir dir_;
};

using Rigs = ::testing::Types<MemoryRig, SwapRig>;
TYPED_TEST_SUITE(CheckedProducts, Rigs);

// Lengths of both routes of the exact products (direct below 1024, transforms from there), at
// every form of length, with a radix whose worst case rounds safely at that length.
struct Config {
  int nfft, radix;
};
const Config kConfigs[] = {{16, 10000},   {96, 10000},   {160, 1000}, {1024, 10000},
                           {3072, 10000}, {5120, 10000}, {16384, 1000}};

TYPED_TEST(CheckedProducts, ExactRouteGivesTheNumbersOfTheTransformRoute) {
  using Rig = TypeParam;
  using Num = typename Rig::Num;
  std::mt19937_64 rng(7);
  for (const Config c : kConfigs) {
    Rig rig(c.nfft);
    const int n = c.nfft + 2;
    for (Op op : kOps) {
      const Num a = oracle::random_number<typename Rig::Digit>(n, c.radix, rng);
      const Num b = oracle::random_number<typename Rig::Digit>(n, c.radix, rng);
      ProductWatch fast_watch, exact_watch;
      fast_watch.check_products(true);
      const Num want = run(rig.fast(&fast_watch), op, n, c.radix, c.nfft, a, b);
      const Num got = run(rig.exact(&exact_watch), op, n, c.radix, c.nfft, a, b);
      EXPECT_EQ(0, fast_watch.failures()) << op_name(op) << " nfft " << c.nfft;
      EXPECT_GT(fast_watch.checked(), 0);
      EXPECT_GT(exact_watch.exact(), 0);
      EXPECT_EQ(0, exact_watch.exact_failures());
      EXPECT_EQ(want, got) << op_name(op) << " nfft " << c.nfft << " radix " << c.radix;
    }
  }
}

// Every digit of radix/2 turns into -radix/2 when balanced, all in phase: the convolution's
// coefficients reach their largest size, which a radix chosen for typical data does not allow.
// In memory the transform route then fails its check (16-bit digits keep the swap program's
// radix within its worst case at this length); the exact route gives the product of mp_product
// (in1 in2 less lower1 lower2, within 2 units of its last digit).
TYPED_TEST(CheckedProducts, ExactRouteIsRightWhereTheTransformRouteFails) {
  using Rig = TypeParam;
  using Num = typename Rig::Num;
  using Digit = typename Rig::Digit;
  const bool memory = sizeof(Digit) == 4;
  const int nfft = memory ? 1 << 14 : 1 << 16, radix = memory ? 10000000 : 10000;
  const int n = nfft + 2, half = nfft / 2 + 1;
  Rig rig(nfft);
  Num a = oracle::make<Digit>(n, 1, 0, {}), b = a;
  for (int i = 0; i < n; i++) mp_digits(a.data())[i] = mp_digits(b.data())[i] = Digit(radix / 2);
  ProductWatch fast_watch, exact_watch;
  fast_watch.check_products(true);
  try {
    run(rig.fast(&fast_watch), Op::product, n, radix, nfft, a, b);
  } catch (const ProductCheckFailed &) {
  }
  if (memory) {
    EXPECT_GT(fast_watch.failures(), 0) << "the worst case passed: the test needs a larger radix";
  }
  const Num got = run(rig.exact(&exact_watch), Op::product, n, radix, nfft, a, b);
  EXPECT_EQ(0, exact_watch.exact_failures());
  oracle::Mpq va, vb, la, lb, want, t;
  oracle::value_mpq(va, n, radix, a.data());
  oracle::value_mpq(vb, n, radix, b.data());
  oracle::digits_mpq(la, n, radix, a.data(), half, n);
  oracle::digits_mpq(lb, n, radix, b.data(), half, n);
  mpq_mul(want, va, vb);
  mpq_mul(t, la, lb);
  mpq_sub(want, want, t);
  EXPECT_LE(oracle::error_units_q(n, radix, got.data(), want), 2.0);
}

// A watch that adds one to the coefficient at one position of every product it sees.
class OffByOne : public ProductWatch {
 public:
  explicit OffByOne(int element) : element_(element) { check_products(true); }
  void before_store(int nfft, double *din) override {
    din[element_ > nfft + 1 ? nfft : element_] += nfft / 2;  // one unit of the scaled value
  }

 private:
  int element_;
};

// Element 1 carries the top position (position 0 comes from the exact leading product),
// element p + 1 position p, element nfft + 1 the leading product itself; positions past the
// stored digits are checked too (mp_product stores cross terms to about n/2 digits).
TYPED_TEST(CheckedProducts, AnyCoefficientOffByOneFailsTheCheck) {
  using Rig = TypeParam;
  using Num = typename Rig::Num;
  const int nfft = 4096, n = nfft + 2, radix = 1000;
  Rig rig(nfft);
  std::mt19937_64 rng(3);
  const Num a = oracle::random_number<typename Rig::Digit>(n, radix, rng);
  const Num b = oracle::random_number<typename Rig::Digit>(n, radix, rng);
  for (int element : {1, 2, 3, 17, nfft / 4, nfft / 2, nfft / 2 + 1, nfft - 1, nfft, nfft + 1}) {
    for (Op op : {Op::product, Op::square_half}) {
      OffByOne watch(element);
      EXPECT_THROW(run(rig.fast(&watch), op, n, radix, nfft, a, b), ProductCheckFailed)
          << op_name(op) << " element " << element;
      EXPECT_EQ(1, watch.failures());
      EXPECT_EQ(1, watch.checked());
    }
  }
}

}  // namespace
