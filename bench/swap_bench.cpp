// swap_bench: the product of a loaded slice with a transform in a swap file, as the swap program
// forms it (one pass over the spectrum) against the three steps it replaces (forward transform,
// streamed product, backward transform). The file stays in the page cache; run from a directory
// on the disk the program would use.
//
//   build/bench/swap_bench --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "fft/fft_tablefree.h"
#include "swap/swap_file.h"
#include "swap/swap_file_more.h"

namespace {

const char kFile[] = "bench_fft.swp";

struct Slice {
  std::vector<double> x, a;
  explicit Slice(int nfft) : x(size_t(nfft) + 2, 0.0), a(x.size()) {
    std::mt19937_64 rng(5);
    for (int i = 1; i <= nfft / 2 + 1; i++) x[i] = double(int(rng() % 10000) - 5000);
    std::vector<double> b = x;
    fft::tablefree::rfttrans_lower_rev(nfft, b.data() + 1);
    mpswap::f_swap_out(b.size() * sizeof(double), kFile, b.data());
  }
  ~Slice() { mpswap::f_swap_remove(kFile); }
};

// Times product(nfft, a) on a fresh copy of the loaded slice at every iteration.
template <class Product>
void time_product(benchmark::State &state, Product product) {
  const int nfft = 1 << state.range(0);
  Slice s(nfft);
  for (auto _ : state) {
    state.PauseTiming();
    s.a = s.x;
    state.ResumeTiming();
    product(nfft, s.a.data());
    benchmark::DoNotOptimize(s.a.data());
  }
}

void BM_ThreeSteps(benchmark::State &state) {
  time_product(state, [](int nfft, double *a) {
    fft::tablefree::rfttrans_lower_rev(nfft, a + 1);
    mpswap::f_swap_cmul(nfft, kFile, a);
    fft::tablefree::rfttrans_rev_back(nfft, a + 1);
  });
}

void BM_OnePass(benchmark::State &state) {
  time_product(state, [](int nfft, double *a) { mpswap::f_swap_convolve(nfft, kFile, a); });
}

BENCHMARK(BM_ThreeSteps)->DenseRange(16, 22, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnePass)->DenseRange(16, 22, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
