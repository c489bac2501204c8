// check_bench: what checking every product costs, and what the exact route costs, in both
// programs' back-ends: the schedule's product (mp_product) and square root (mp_sqrt) of numbers
// of pseudo-random digits at radix 10^5 in memory and 10^4 with swap files, with the watch
// checking the products or not, and on the exact route. Run on one core, from a directory on the
// disk the swap program would use:
//
//   taskset -c 11 build/bench/check_bench --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// (one command line).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "mp/exact_transforms.h"
#include "mp/memory_transforms.h"
#include "mp/newton.h"
#include "mp/products.h"
#include "mp/roundoff.h"
#include "swap/swap_exact_transforms.h"
#include "swap/swap_file.h"
#include "swap/swap_transforms.h"

namespace {

enum Route { kUnchecked, kChecked, kExact };

template <class Digit>
std::vector<Digit> random_number(int n, int radix, uint64_t seed) {
  std::vector<Digit> x(mp_elements<Digit>(n));
  std::mt19937_64 rng(seed);
  mp_set_sign(x.data(), 1);
  mp_set_exponent(x.data(), 0);
  for (int i = 0; i < n; i++) mp_digits(x.data())[i] = Digit(rng() % uint64_t(radix));
  mp_digits(x.data())[0] = 1;
  return x;
}

// The arrays of the in-memory program at nfft, its tables built.
struct Memory {
  using Digit = int32_t;
  static constexpr int kRadix = 100000;
  int nfft;
  std::vector<int> iwork;
  std::vector<double> w, k, t, u;
  std::vector<int32_t> spare;
  explicit Memory(int nfft_)
      : nfft(nfft_), iwork(size_t(std::sqrt(nfft_ * 0.5)) + 3, 0), w(size_t(nfft_ / 2)),
        k(size_t(nfft_) + 2), t(k.size()), u(k.size()), spare(mp_elements<int32_t>(nfft_ + 2)) {
    MemoryTransforms(k.data(), nullptr, nullptr, iwork.data(), w.data())
        .radix_error_test(nfft + 2, 10, nfft);
  }
  template <class Op>
  void run(Route route, ProductWatch *watch, Op op) {
    if (route == kExact) {
      MemoryExactTransforms b(k.data(), t.data(), u.data(), iwork.data(), w.data(), spare.data(),
                              watch);
      op(b);
    } else {
      MemoryTransforms b(k.data(), t.data(), u.data(), iwork.data(), w.data(), spare.data(),
                         MemoryTransforms::Kept::nothing, watch);
      op(b);
    }
  }
};

struct Swap {
  using Digit = int16_t;
  static constexpr int kRadix = 10000;
  std::vector<double> tmpfft;
  explicit Swap(int nfft) : tmpfft(size_t(nfft) + 2) {}
  template <class Op>
  void run(Route route, ProductWatch *watch, Op op) {
    if (route == kExact) {
      mpswap::SwapExactTransforms b(tmpfft.data(), "tmp1fft.swp", watch);
      op(b);
    } else {
      mpswap::SwapTransforms b(tmpfft.data(), int(tmpfft.size()) - 2, "tmp1fft.swp", watch);
      op(b);
    }
  }
};

// state.range(0): log2 nfft; range(1): the route; range(2): 0 for mp_product, 1 for mp_sqrt.
template <class Program>
void BM_Operation(benchmark::State &state) {
  using Digit = typename Program::Digit;
  const int nfft = 1 << state.range(0), n = nfft + 2, radix = Program::kRadix;
  const Route route = Route(state.range(1));
  Program p(nfft);
  const std::vector<Digit> a = random_number<Digit>(n, radix, 1), b = random_number<Digit>(n, radix, 2);
  std::vector<Digit> out(a.size()), rev(a.size()), tmp(a.size());
  ProductWatch watch;
  watch.check_products(route != kUnchecked);
  for (auto _ : state) {
    p.run(route, &watch, [&](auto &t) {
      if (state.range(2) == 0) {
        mp_product(t, n, radix, a.data(), b.data(), out.data(), tmp.data(), nfft);
      } else {
        benchmark::DoNotOptimize(mp_sqrt(t, n, radix, a.data(), out.data(), rev.data(), nfft));
      }
    });
    benchmark::DoNotOptimize(out.data());
  }
  if (watch.failures() != 0) state.SkipWithError("a product failed its check");
  mpswap::f_swap_remove_all();
}

void Args(benchmark::internal::Benchmark *b) {
  for (int op : {0, 1})
    for (int route : {kUnchecked, kChecked, kExact})
      for (int e : {16, 20}) b->Args({e, route, op});
  b->ArgNames({"log2nfft", "route", "sqrt"})->Unit(benchmark::kMillisecond);
}

BENCHMARK_TEMPLATE(BM_Operation, Memory)->Apply(Args);
BENCHMARK_TEMPLATE(BM_Operation, Swap)->Apply(Args);

}  // namespace

BENCHMARK_MAIN();
