// swap_traffic: the bytes each operation of the swap program hands to its swap files and takes
// back from them (/proc/self/io: wchar and rchar, whatever the page cache then does with them),
// in units of one whole number, N = 2 (nfft + 2) + 8 bytes (a transform image is 4 N). The
// operations run on random numbers at one FFT length over the swap back-end, as the schedule
// calls them; the schedule's own slots (two numbers written and two read each AGM step) are not
// counted here. Run in a directory on the disk the program would use:
//
//   build/bench/swap_traffic 1048576
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "mp/newton.h"
#include "mp/number.h"
#include "mp/products.h"
#include "swap/swap_transforms.h"

namespace {

struct Io {
  long long rchar = 0, wchar = 0;
};

Io io_now() {
  Io io;
  std::FILE *f = std::fopen("/proc/self/io", "r");
  if (!f) return io;
  char key[64];
  long long v;
  while (std::fscanf(f, "%63[^:]: %lld\n", key, &v) == 2) {
    if (std::string(key) == "rchar") io.rchar = v;
    if (std::string(key) == "wchar") io.wchar = v;
  }
  std::fclose(f);
  return io;
}

std::vector<int16_t> random_number(int n, int radix, int exponent, std::mt19937_64 &rng) {
  std::vector<int16_t> x(mp_elements<int16_t>(n));
  mp_set_sign(x.data(), 1);
  mp_set_exponent(x.data(), exponent);
  int16_t *d = mp_digits(x.data());
  for (int i = 0; i < n; i++) d[i] = int16_t(rng() % uint64_t(radix));
  if (d[0] == 0) d[0] = 1;
  return x;
}

}  // namespace

int main(int argc, char **argv) {
  const int nfft = argc > 1 ? std::atoi(argv[1]) : 1 << 20;
  const int n = nfft + 2, radix = 1000;
  const double unit = double(mp_bytes<int16_t>(n));
  std::mt19937_64 rng(11);
  std::vector<double> tmpfft(size_t(nfft) + 2);
  std::vector<int16_t> a = random_number(n, radix, 0, rng), b = random_number(n, radix, 0, rng);
  std::vector<int16_t> c(a.size()), d(a.size());
  mpswap::SwapTransforms t(tmpfft.data(), nfft);

  auto measure = [&](const char *name, auto op) {
    const Io before = io_now();
    op();
    const Io after = io_now();
    std::printf("%-34s read %6.2f N   written %6.2f N\n", name,
                double(after.rchar - before.rchar) / unit,
                double(after.wchar - before.wchar) / unit);
  };
  std::printf("nfft= %d, N = %.0f bytes\n", nfft, unit);
  measure("mp_product", [&] { mp_product(t, n, radix, a.data(), b.data(), c.data(), d.data(), nfft); });
  measure("mp_square", [&] { mp_square(t, n, radix, a.data(), c.data(), d.data(), nfft); });
  measure("mp_square_half", [&] { mp_square_half(t, n, radix, a.data(), c.data(), nfft); });
  measure("mp_sqrt (whole driver)", [&] {
    if (mp_sqrt(t, n, radix, a.data(), c.data(), d.data(), nfft) != 0) std::abort();
  });
  measure("mp_inv (whole driver)", [&] {
    if (mp_inv(t, n, radix, a.data(), c.data(), d.data(), nfft) != 0) std::abort();
  });
  measure("mp_invisqrt (whole driver)", [&] {
    if (mp_invisqrt(t, n, radix, 8, c.data(), d.data(), b.data(), nfft) != 0) std::abort();
  });
  // One coupled square-root step at each of the two longest lengths, as the driver runs them
  // (the step at nfft squares the y that the step at nfft/2 kept).
  {
    auto scope = t.scope();
    std::vector<int16_t> x = a, y = b;
    mp_set_exponent(y.data(), -1);
    int kept = 0;
    measure("mp_sqrt_newton at nfft/2", [&] {
      (void)mp_sqrt_newton(t, nfft / 2 + 2, radix, a.data(), x.data(), y.data(), nfft / 2, &kept);
    });
    measure("mp_sqrt_newton at nfft", [&] {
      (void)mp_sqrt_newton(t, n, radix, a.data(), x.data(), y.data(), nfft, &kept);
    });
    measure("mp_inv_newton at nfft", [&] {
      (void)mp_inv_newton(t, n, radix, a.data(), x.data(), c.data(), nfft);
    });
  }
  return 0;
}
