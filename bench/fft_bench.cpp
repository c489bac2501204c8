// fft_bench: times a forward plus a backward transform of the table-driven package
// (fft::cfttrans, fft::rfttrans), of the table-free package (fft::tablefree::cfttrans,
// fft::tablefree::rfttrans) and, when built with it, of FFTW (FFTW_MEASURE plans, one thread,
// planning excluded), at 2^10 .. 2^22 doubles, and prints one table per transform kind.
// The third kind, "product", is the square of a slice of n/2 + 1 digits as the programs form
// it, through each package's convolution entry: for the table package pi_agm's own product
// (mp_spec_square: fft::cfttrans_lower_rev, the split, square and inverse split in bit-reversed
// order, fft::cfttrans_rev_back), for the table-free one pi_agm_swap's
// (fft::tablefree::rfttrans_lower_rev, the pointwise square, rfttrans_rev_back), and for FFTW a
// real-to-complex transform, the pointwise square and the complex-to-real one (FFTW's planning
// limited to kFftwPlanSeconds a plan). Its time is that
// of the whole product (the column says "per transform" for the other kinds only).
//
// The product kind also runs at the lengths 3 2^k and 5 2^k between 2^10 and 2^24 doubles (the
// powers of two up to 2^24), and a last table, "lengths", gives its time per element, the
// median of the repetitions in ns per double, for every length, beside FFTW's, and each length's
// time per element over that of the power of two below it and of the one above.
//
// Each iteration times the pair of transforms with a steady clock and then, untimed, undoes
// the round trip's power-of-two factor so the data keep their magnitude. The time per
// transform is half the time of the pair; the rate is 5 N log2(N) / t, with N the number of
// complex points (n/2) for the complex transform and the real length (n) for the real one.
// Usual Google Benchmark flags apply (e.g. --benchmark_filter=complex, --benchmark_min_time).
// With --benchmark_repetitions=R the table shows the fastest of the R runs of each case, which
// is the least disturbed by other work on the machine; --benchmark_enable_random_interleaving
// spreads the runs of the three packages over the same period, so that a change of clock speed
// or load meets all of them. For example:
//   fft_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//             --benchmark_min_time=0.05
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fft/fft.h"
#include "fft/fft_tablefree.h"
#include "mp/fft_mul.h"

#ifdef PI_BENCH_FFTW
#include <fftw3.h>
#endif

namespace {

constexpr int kMinLog2 = 10;
constexpr int kMaxLog2 = 22;
// The product kind's lengths: R 2^k (R = 1, 3, 5) from 2^kMinLog2 to 2^kMaxProductLog2.
constexpr int kMaxProductLog2 = 24;

std::vector<int> product_lengths() {
  std::vector<int> v;
  for (int lg = kMinLog2 - 3; lg <= kMaxProductLog2; lg++) {
    for (int r : {1, 3, 5}) {
      const int64_t n = int64_t(r) << lg;
      if (n >= (1 << kMinLog2) && n <= (int64_t(1) << kMaxProductLog2)) v.push_back(int(n));
    }
  }
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

enum Package { kTable, kTableFree, kFftw, kPackages };
enum Kind { kComplex, kReal, kProduct, kKinds };

const char *const kPackageNames[kPackages] = {"table", "tablefree", "FFTW"};
const char *const kKindNames[kKinds] = {"complex", "real", "product"};

std::vector<double> random_data(int n) {
  std::mt19937_64 gen(12345);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> x(n);
  for (auto &v : x) v = dist(gen);
  return x;
}

// Times fwd(); bwd(); per iteration, then multiplies the n doubles at a by scale untimed.
template <class Fwd, class Bwd>
void time_round_trips(benchmark::State &state, double *a, int n, double scale, Fwd fwd, Bwd bwd) {
  using Clock = std::chrono::steady_clock;
  for (int i = 0; i < 4; i++) {  // warm the caches and the clock of the core
    fwd();
    bwd();
    for (int j = 0; j < n; j++) a[j] *= scale;
  }
  for (auto _ : state) {
    auto t0 = Clock::now();
    fwd();
    bwd();
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(a[0]);
    benchmark::ClobberMemory();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    for (int i = 0; i < n; i++) a[i] *= scale;
  }
}

// A slice as the loader leaves it in a transform array of n + 2 doubles: exponent 0, balanced
// digits of radix 10^4 in elements 1 .. n/2 + 1, zeros above, the lead in element n + 1.
std::vector<double> slice(int n) {
  std::mt19937_64 gen(777);
  std::uniform_int_distribution<int> digit(-5000, 4999);
  std::vector<double> x(size_t(n) + 2, 0.0);
  for (int i = 1; i <= n / 2 + 1; i++) x[i] = digit(gen);
  x[1] = 3;
  x[n + 1] = 3;
  return x;
}

// Times product() per iteration; the array is refilled from the slice untimed.
template <class Product>
void time_products(benchmark::State &state, double *a, const std::vector<double> &x,
                   Product product) {
  using Clock = std::chrono::steady_clock;
  for (int i = 0; i < 4; i++) {
    std::copy(x.begin(), x.end(), a);
    product();
  }
  for (auto _ : state) {
    std::copy(x.begin(), x.end(), a);
    auto t0 = Clock::now();
    product();
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(a[1]);
    benchmark::ClobberMemory();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
}

// The pointwise square of a real spectrum in the layout of rfttrans (either order): the two
// real ends, then complex points.
void square_spectrum(int n, double *s) {
  s[0] *= s[0];
  s[1] *= s[1];
  for (int i = 2; i < n; i += 2) {
    const double re = s[i] * s[i] - s[i + 1] * s[i + 1], im = 2 * s[i] * s[i + 1];
    s[i] = re;
    s[i + 1] = im;
  }
}

void tag(benchmark::State &state, int n, Package p, Kind k) {
  state.counters["n"] = n;
  state.counters["package"] = p;
  state.counters["kind"] = k;
}

void bench_table(benchmark::State &state, int n, Kind kind) {
  std::vector<double> a = random_data(n);
  std::vector<int> iwork(3 + int(std::sqrt(n / 2.0)), 0);
  std::vector<double> w(n / 2);  // nw = ncos = n/4
  iwork[0] = 0;
  if (kind == kProduct) {
    const std::vector<double> x = slice(n);
    std::vector<double> t(x);
    time_products(state, t.data(), x, [&] { mp_spec_square(n, t.data(), iwork.data(), w.data()); });
  } else if (kind == kComplex) {
    fft::cfttrans(n, 1, a.data(), iwork.data(), w.data());  // builds the table
    time_round_trips(
        state, a.data(), n, 2.0 / n, [&] { fft::cfttrans(n, 1, a.data(), iwork.data(), w.data()); },
        [&] { fft::cfttrans(n, -1, a.data(), iwork.data(), w.data()); });
  } else {
    fft::rfttrans(n, 1, a.data(), iwork.data(), w.data());
    time_round_trips(
        state, a.data(), n, 2.0 / n, [&] { fft::rfttrans(n, 1, a.data(), iwork.data(), w.data()); },
        [&] { fft::rfttrans(n, -1, a.data(), iwork.data(), w.data()); });
  }
  tag(state, n, kTable, kind);
}

void bench_tablefree(benchmark::State &state, int n, Kind kind) {
  std::vector<double> a = random_data(n);
  if (kind == kProduct) {
    const std::vector<double> x = slice(n);
    std::vector<double> t(x);
    time_products(state, t.data(), x, [&] {
      fft::tablefree::rfttrans_lower_rev(n, t.data() + 1);
      square_spectrum(n, t.data() + 1);
      fft::tablefree::rfttrans_rev_back(n, t.data() + 1);
    });
  } else if (kind == kComplex) {
    time_round_trips(
        state, a.data(), n, 2.0 / n, [&] { fft::tablefree::cfttrans(n, 1, a.data()); },
        [&] { fft::tablefree::cfttrans(n, -1, a.data()); });
  } else {
    time_round_trips(
        state, a.data(), n, 2.0 / n, [&] { fft::tablefree::rfttrans(n, 1, a.data()); },
        [&] { fft::tablefree::rfttrans(n, -1, a.data()); });
  }
  tag(state, n, kTableFree, kind);
}

#ifdef PI_BENCH_FFTW
// FFTW_MEASURE plans of the long lengths that are not powers of two take minutes each; their
// planning stops after this many seconds with the best plan found (planning is never timed).
constexpr double kFftwPlanSeconds = 20.0;

void bench_fftw(benchmark::State &state, int n, Kind kind) {
  fftw_set_timelimit(kFftwPlanSeconds);
  // In place: N = n/2 complex points, or n reals in n + 2 doubles for the real transform.
  double *a = fftw_alloc_real(n + 2);
  fftw_complex *c = reinterpret_cast<fftw_complex *>(a);
  fftw_plan fwd, bwd;
  double scale;
  if (kind == kProduct) {  // r2c and c2r of the data part, as the other packages take it
    fwd = fftw_plan_dft_r2c_1d(n, a, c, FFTW_MEASURE);
    bwd = fftw_plan_dft_c2r_1d(n, c, a, FFTW_MEASURE);
    const std::vector<double> x = slice(n);
    const std::vector<double> data(x.begin() + 1, x.end() - 1);
    time_products(state, a, data, [&] {
      fftw_execute(fwd);
      for (int k = 0; k <= n / 2; k++) {
        const double re = c[k][0] * c[k][0] - c[k][1] * c[k][1], im = 2 * c[k][0] * c[k][1];
        c[k][0] = re;
        c[k][1] = im;
      }
      fftw_execute(bwd);
    });
    fftw_destroy_plan(fwd);
    fftw_destroy_plan(bwd);
    fftw_free(a);
    tag(state, n, kFftw, kind);
    return;
  }
  if (kind == kComplex) {
    fwd = fftw_plan_dft_1d(n / 2, c, c, FFTW_FORWARD, FFTW_MEASURE);
    bwd = fftw_plan_dft_1d(n / 2, c, c, FFTW_BACKWARD, FFTW_MEASURE);
    scale = 2.0 / n;
  } else {
    fwd = fftw_plan_dft_r2c_1d(n, a, c, FFTW_MEASURE);
    bwd = fftw_plan_dft_c2r_1d(n, c, a, FFTW_MEASURE);
    scale = 1.0 / n;
  }
  std::vector<double> x = random_data(n);  // planning overwrote the array
  for (int i = 0; i < n; i++) a[i] = x[i];
  time_round_trips(state, a, n, scale, [&] { fftw_execute(fwd); }, [&] { fftw_execute(bwd); });
  fftw_destroy_plan(fwd);
  fftw_destroy_plan(bwd);
  fftw_free(a);
  tag(state, n, kFftw, kind);
}
#endif

// Collects the runs and prints them as one table per kind when all have finished.
class TableReporter : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context &) override { return true; }

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0) continue;
      auto get = [&](const char *key) { return int(r.counters.at(key).value); };
      const int per = get("kind") == kProduct ? 1 : 2;  // a product is timed whole
      double ns_per_transform = r.real_accumulated_time * 1e9 / double(r.iterations) / per;
      const Key key{get("kind"), get("n"), get("package")};
      auto it = ns_.emplace(key, ns_per_transform).first;
      if (ns_per_transform < it->second) it->second = ns_per_transform;
      all_[key].push_back(ns_per_transform);
      std::fprintf(stderr, ".");
    }
  }

  void Finalize() override {
    std::fprintf(stderr, "\n");
    std::printf("ns per transform (mean of one forward and one backward; the fastest repetition),\n");
    std::printf("and rate = 5 N log2(N) / t\n");
    std::printf("in Gflop/s; N = n/2 complex points for complex, N = n (real length) for real.\n");
    std::printf("ratio = time / FFTW time (FFTW_MEASURE, one thread).\n");
    std::printf("product: ns per whole product (forward, pointwise square, inverse); its rate\n");
    std::printf("counts the two transforms of N = n (real length).\n");
    for (int kind = 0; kind < kKinds; kind++) {
      std::printf("\n%s transform, n doubles\n", kKindNames[kind]);
      std::printf("%10s", "n");
      for (int p = 0; p < kPackages; p++) std::printf(" | %9s ns %6s", kPackageNames[p], "rate");
      std::printf(" | %11s %14s\n", "table/FFTW", "tablefree/FFTW");
      std::vector<int> lengths;
      if (kind == kProduct) {
        lengths = product_lengths();
      } else {
        for (int lg = kMinLog2; lg <= kMaxLog2; lg++) lengths.push_back(1 << lg);
      }
      for (int n : lengths) {
        double points = kind == kComplex ? n / 2 : n;
        double flops = 5 * points * std::log2(points) * (kind == kProduct ? 2 : 1);
        double t[kPackages];
        bool any = false;
        for (int p = 0; p < kPackages; p++) {
          auto it = ns_.find({kind, n, p});
          t[p] = it == ns_.end() ? 0 : it->second;
          any = any || t[p] > 0;
        }
        if (!any) continue;
        std::printf("%10d", n);
        for (int p = 0; p < kPackages; p++) {
          if (t[p] > 0) {
            std::printf(" | %12.0f %6.2f", t[p], flops / t[p]);
          } else {
            std::printf(" | %12s %6s", "-", "-");
          }
        }
        for (int p = kTable; p <= kTableFree; p++) {
          if (t[p] > 0 && t[kFftw] > 0) {
            std::printf(p == kTable ? " | %11.2f" : " %14.2f", t[p] / t[kFftw]);
          } else {
            std::printf(p == kTable ? " | %11s" : " %14s", "-");
          }
        }
        std::printf("\n");
      }
    }
    print_lengths();
    std::fflush(stdout);
  }

 private:
  // The median of the repetitions of a product, in ns per double; 0 when it did not run.
  double per_double(int n, int package) const {
    auto it = all_.find({kProduct, n, package});
    if (it == all_.end()) return 0;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    const size_t h = v.size() / 2;
    const double median = v.size() % 2 ? v[h] : 0.5 * (v[h - 1] + v[h]);
    return median / n;
  }

  // The product's time per element at every length, and at 3 2^k and 5 2^k its ratio to the
  // powers of two below (lo) and above (hi).
  void print_lengths() const {
    std::printf("\nlengths: product, median ns per double (n doubles, one forward and one inverse"
                " transform with the pointwise square)\n");
    std::printf("%10s %5s", "n", "form");
    for (int p = 0; p < kPackages; p++) std::printf(" | %9s", kPackageNames[p]);
    std::printf(" | %15s %15s | %15s\n", "table lo/hi", "tablefree lo/hi", "FFTW lo/hi");
    for (int n : product_lengths()) {
      const int odd = n / (n & -n);
      int lg = 0;
      while ((int64_t(2) << lg) <= n) lg++;  // 2^lg <= n < 2^(lg+1)
      char form[16];
      if (odd == 1) {
        std::snprintf(form, sizeof form, "2^%d", lg);
      } else {
        std::snprintf(form, sizeof form, "%d.2^%d", odd, int(std::log2(double(n / odd))));
      }
      std::printf("%10d %5s", n, form);
      double t[kPackages];
      for (int p = 0; p < kPackages; p++) {
        t[p] = per_double(n, p);
        if (t[p] > 0) {
          std::printf(" | %9.3f", t[p]);
        } else {
          std::printf(" | %9s", "-");
        }
      }
      for (int p = 0; p < kPackages; p++) {
        const double lo = odd == 1 ? 0 : per_double(1 << lg, p);
        const double hi = odd == 1 ? 0 : per_double(2 << lg, p);
        if (t[p] > 0 && lo > 0 && hi > 0) {
          std::printf(" %s %6.3f %6.3f", p == 0 ? "|" : p == kFftw ? "|" : " ", t[p] / lo, t[p] / hi);
        } else {
          std::printf(" %s %6s %6s", p == 0 ? "|" : p == kFftw ? "|" : " ", "", "");
        }
      }
      std::printf("\n");
    }
  }

  struct Key {
    int kind, n, package;
    bool operator<(const Key &o) const {
      return std::tie(kind, n, package) < std::tie(o.kind, o.n, o.package);
    }
  };
  std::map<Key, double> ns_;
  std::map<Key, std::vector<double>> all_;
};

void register_all() {
  for (int kind = 0; kind < kKinds; kind++) {
    std::vector<int> lengths;
    if (kind == kProduct) {
      lengths = product_lengths();
    } else {
      for (int lg = kMinLog2; lg <= kMaxLog2; lg++) lengths.push_back(1 << lg);
    }
    for (int n : lengths) {
      Kind k = Kind(kind);
      std::string suffix = std::string("/") + kKindNames[kind] + "/" + std::to_string(n);
      auto reg = [&](const char *pkg, void (*fn)(benchmark::State &, int, Kind)) {
        benchmark::RegisterBenchmark((std::string(pkg) + suffix).c_str(),
                                     [fn, n, k](benchmark::State &s) { fn(s, n, k); })
            ->UseManualTime()
            ->Unit(benchmark::kNanosecond);
      };
      reg("table", bench_table);
      reg("tablefree", bench_tablefree);
#ifdef PI_BENCH_FFTW
      reg("FFTW", bench_fftw);
#endif
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
