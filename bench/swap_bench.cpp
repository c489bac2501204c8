// swap_bench: the swap program's passes over swap files. The product of a loaded slice with a
// transform in a swap file as the swap program forms it (one pass over the spectrum) against the
// three steps it replaces (forward transform, streamed product, backward transform); the passes
// one by one, each of which checks or takes the checksums of the blocks it moves (an image
// written over its earlier self, read whole, read as a number, the exchange pass); and the
// checksum of a block on each of its paths. The files stay in the page cache; run from a
// directory on the disk the program would use, on one core, and pick the passes with
// --benchmark_filter:
//
//   build/bench/swap_bench --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
//   taskset -c 11 build/bench/swap_bench --benchmark_filter='Image|Number|Exchange|Checksum'
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "fft/fft_tablefree.h"
#include "swap/swap_file.h"
#include "swap/swap_file_checksum.h"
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

// A transform image of 2^k doubles (2^22: 32 MiB) written over its earlier self, as a kept
// transform is, and read back whole.
void BM_WriteImage(benchmark::State &state) {
  const int nfft = 1 << state.range(0);
  Slice s(nfft);
  for (auto _ : state) {
    mpswap::f_swap_out(s.x.size() * sizeof(double), kFile, s.x.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.x.size() * sizeof(double)));
}

void BM_ReadImage(benchmark::State &state) {
  const int nfft = 1 << state.range(0);
  Slice s(nfft);
  for (auto _ : state) {
    mpswap::f_swap_in(s.a.size() * sizeof(double), kFile, s.a.data());
    benchmark::DoNotOptimize(s.a.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.a.size() * sizeof(double)));
}

// A number of 2^k + 2 digits parked and read back with its digits checked, as the driver does.
void BM_ReadNumber(benchmark::State &state) {
  const int n = (1 << state.range(0)) + 2;
  std::vector<int16_t> x(size_t(n) + 4, 1234), y(x.size());
  x[0] = 1;  // sign 1, exponent 0
  x[1] = x[2] = x[3] = 0;
  const size_t nbytes = x.size() * sizeof(int16_t);
  mpswap::f_swap_out(nbytes, kFile, x.data());
  for (auto _ : state) {
    mpswap::f_swap_in_number(nbytes, 10000, kFile, y.data());
    benchmark::DoNotOptimize(y.data());
  }
  mpswap::f_swap_remove(kFile);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(nbytes));
}

// The exchange pass: the file's transform times the one in memory, the memory's written over it.
void BM_Exchange(benchmark::State &state) {
  const int nfft = 1 << state.range(0);
  Slice s(nfft);
  std::vector<double> a = s.x;
  for (auto _ : state) {
    mpswap::f_swap_cmul_xchg(nfft, kFile, a.data());
    benchmark::DoNotOptimize(a.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.size() * sizeof(double)));
}

// The checksum of one 32 KiB block in cache, on each path the processor has (0 portable, 1 .. 3
// the carry-less products on 128, 256 and 512 bits).
void BM_Checksum(benchmark::State &state) {
  using mpswap::detail::ChecksumPath;
  const ChecksumPath path = ChecksumPath(state.range(0));
  if (!mpswap::detail::checksum_path_available(path)) {
    state.SkipWithError("not on this processor");
    return;
  }
  std::vector<unsigned char> block(mpswap::detail::kBlockBytes);
  std::mt19937_64 rng(7);
  for (unsigned char &b : block) b = static_cast<unsigned char>(rng());
  for (auto _ : state) benchmark::DoNotOptimize(mpswap::detail::checksum_on(path, 0, block.data(), block.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(block.size()));
}

BENCHMARK(BM_ThreeSteps)->DenseRange(16, 22, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnePass)->DenseRange(16, 22, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteImage)->Arg(20)->Arg(22)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadImage)->Arg(20)->Arg(22)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadNumber)->Arg(20)->Arg(22)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Exchange)->Arg(20)->Arg(22)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Checksum)->DenseRange(0, 3);

}  // namespace

BENCHMARK_MAIN();
