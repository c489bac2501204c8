// tests/mp/test_threads.cpp: the work shared among threads gives the bits of one thread: the
// convolution transforms of both packages, the slice loads and stores, the spectral products
// and the additions, at lengths where every shared path runs, for thread counts that split the
// work evenly (2, 8) and unevenly (3).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#include <cpuid.h>
#endif

#include "fft/fft.h"
#include "fft/fft_isa.h"
#include "fft/fft_tablefree.h"
#include "par/parallel.h"
#include "mp/elementary.h"
#include "mp/fft_mul.h"
#include "mp/roundoff.h"
#include "mp/text.h"
#include "tests/mp/mp_support.h"
#include "tests/support/mp_oracle.h"

namespace {

using Num = std::vector<int32_t>;

const int kThreadCounts[] = {2, 3, 8};

// Runs f with one thread and with each count of kThreadCounts, and expects the same result.
template <class F>
void expect_same_for_every_count(F f) {
  par::set_threads(1);
  const auto one = f();
  for (int t : kThreadCounts) {
    SCOPED_TRACE(testing::Message() << t << " threads");
    par::set_threads(t);
    EXPECT_TRUE(f() == one);
  }
  par::set_threads(1);
}

// A slice of n/2 + 1 random digits below 10^4 and zeros above, with NaN in the upper half the
// transforms must not read, as the programs load it.
std::vector<double> slice(int n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<double> a(size_t(n) + 2, std::nan(""));
  for (int i = 0; i <= n / 2; i++) a[i] = double(int(rng() % 10000) - 5000);
  return a;
}

// The forward convolution transform and the way back of both packages, from 2^15 doubles (the
// shortest shared) to 2^21, with the tables built by the first call as in a run.
TEST(Threads, ConvolutionTransformsGiveTheBitsOfOneThread) {
  for (int n = 1 << 15; n <= 1 << 21; n *= 4) {
    SCOPED_TRACE(testing::Message() << "n " << n);
    oracle::FftWork fw(n);
    expect_same_for_every_count([&] {
      std::vector<double> a = slice(n, n), b = a;
      fft::cfttrans_lower_rev(n, a.data(), fw.iwork.data(), fw.w.data());
      fft::tablefree::cfttrans_lower_rev(n, b.data());
      std::vector<double> out(a.begin(), a.begin() + n);
      out.insert(out.end(), b.begin(), b.begin() + n);
      fft::cfttrans_rev_back(n, a.data(), fw.iwork.data(), fw.w.data());
      fft::tablefree::cfttrans_rev_back(n, b.data());
      out.insert(out.end(), a.begin(), a.begin() + n);
      out.insert(out.end(), b.begin(), b.begin() + n);
      std::vector<uint64_t> bits(out.size());
      std::memcpy(bits.data(), out.data(), out.size() * sizeof(double));
      return bits;
    });
  }
}

// Operands that reach the boundaries between the threads' parts: random digits; all radix - 1,
// whose square carries through every digit of the store; and radix/2 - 1 with a radix/2 at the
// top, whose lent unit of the load runs through the whole slice.
Num operand(int kind, int n, int radix, std::mt19937_64 &rng) {
  Num x = oracle::random_number<int32_t>(n, radix, rng);
  int32_t *d = mp_digits(x.data());
  for (int i = 1; i < n && kind > 0; i++) d[i] = kind == 1 ? radix - 1 : radix / 2 - 1;
  if (kind == 2) d[n - 1] = radix / 2;
  return x;
}

// Slice products through the load, the spectral products and the store, digits and round-off.
TEST(Threads, SliceProductsGiveTheDigitsOfOneThread) {
  std::mt19937_64 rng(21);
  for (int nfft : {1 << 16, 1 << 19}) {
    const int radix = mp_support::driver_radix(nfft);
    const int n = nfft / 2 + 1, count = nfft + 3;
    for (int kind = 0; kind < 3; kind++) {
      SCOPED_TRACE(testing::Message() << "nfft " << nfft << " operand kind " << kind);
      const Num x = operand(kind, n, radix, rng), y = operand(kind, n, radix, rng);
      oracle::FftWork fw(nfft);
      expect_same_for_every_count([&] {
        std::vector<double> a(size_t(nfft) + 2), b(size_t(nfft) + 2);
        int *iw = fw.iwork.data();
        double *w = fw.w.data();
        Num prod = oracle::make<int32_t>(count, 0, 0, {}), sq = prod, kept = prod;
        ProductWatch products;
        StoreReport report;
        mp_fft_load(n, radix, nfft, 0, x.data(), a.data());
        mp_fft_load(n, radix, nfft, 0, y.data(), b.data());
        mp_spec_mul(nfft, a.data(), b.data(), iw, w);
        mp_fft_store(count, radix, nfft, b.data(), prod.data(), &report);
        products.saw(report);
        mp_fft_load(n, radix, nfft, 0, y.data(), b.data());
        mp_spec_mul_kept(nfft, a.data(), b.data(), iw, w);
        mp_fft_store(count, radix, nfft, b.data(), kept.data(), &report);
        products.saw(report);
        mp_fft_load(n, radix, nfft, 0, x.data(), a.data());
        mp_spec_square(nfft, a.data(), iw, w);
        mp_fft_store(count, radix, nfft, a.data(), sq.data(), &report);
        products.saw(report);
        std::vector<Num> r = {prod, kept, sq};
        uint64_t watch;
        const double roundoff = products.largest();
        std::memcpy(&watch, &roundoff, sizeof watch);
        r.push_back({int32_t(watch >> 32), int32_t(watch & 0xffffffffu)});
        return r;
      });
    }
  }
}

// Additions, subtractions and halvings of numbers of 2^17 digits, out of place and in place:
// random digits, and digits whose carry or borrow runs through every part (radix - 1 plus a
// unit at the end; a unit less one at the end), halvings with a leading 1 and without.
TEST(Threads, AdditionsAndHalvingsGiveTheDigitsOfOneThread) {
  constexpr int n = 1 << 17, radix = 10000;
  std::mt19937_64 rng(22);
  struct Pair {
    Num a, b;
  };
  std::vector<Pair> pairs;
  for (int kind = 0; kind < 3; kind++) {
    Num a = oracle::random_number<int32_t>(n, radix, rng, 0);
    Num b = oracle::random_number<int32_t>(n, radix, rng, 0);
    int32_t *da = mp_digits(a.data()), *db = mp_digits(b.data());
    mp_set_exponent(b.data(), mp_exponent(a.data()));
    mp_set_sign(b.data(), kind == 0 ? -mp_sign(a.data()) : mp_sign(a.data()));
    db[n - 1] = 1 + int32_t(rng() % (radix - 1));
    db[0] = 1 + int32_t(rng() % (radix - 2));
    if (kind == 1) {  // a + b: digit sums radix - 1 but the last, whose carry runs to the top
      for (int i = 1; i < n; i++) da[i] = radix - 1 - db[i];
      da[n - 1] = radix - db[n - 1];
    } else if (kind == 2) {  // a - b: differences 0 but the last, whose borrow runs to the top
      for (int i = 1; i < n; i++) da[i] = db[i];
      da[0] = db[0] + 1;
      da[n - 1] = db[n - 1] - 1;
    }
    pairs.push_back({a, b});
  }
  for (size_t k = 0; k < pairs.size(); k++) {
    SCOPED_TRACE(testing::Message() << "operands " << k);
    const Num &a = pairs[k].a, &b = pairs[k].b;
    expect_same_for_every_count([&] {
      std::vector<Num> r;
      Num out = a;
      mp_plus(n, radix, a.data(), b.data(), out.data());
      r.push_back(out);
      mp_minus(n, radix, a.data(), b.data(), out.data());
      r.push_back(out);
      Num x = a, y = b;
      mp_plus(n, radix, x.data(), y.data(), x.data());  // out is the first operand
      mp_minus(n, radix, x.data(), y.data(), y.data());  // out is the second
      mp_plus(n, radix, y.data(), y.data(), y.data());   // all three the same
      r.push_back(x);
      r.push_back(y);
      for (const Num &h : {a, b, x}) {  // leading digits 1 and not
        Num z = h;
        mp_halve(n, radix, z.data(), z.data());
        r.push_back(z);
        Num w = h;
        mp_halve(n, radix, h.data(), w.data());
        r.push_back(w);
      }
      return r;
    });
  }
}

// Comparisons and subtractions of numbers that agree on a long lead, as the AGM's do: the first
// difference at places on both sides of the caller's own 32768, inside and at the ends of the
// threads' pieces, at the last digit, and none. Each compare gives the sign of that difference
// and each difference the digits of one thread.
TEST(Threads, LongLeadsCompareAndCancelAsOnOneThread) {
  constexpr int n = 1 << 18, radix = 10000;
  std::mt19937_64 rng(31);
  const Num a = oracle::random_number<int32_t>(n, radix, rng, 0);
  for (int at : {5, 32767, 32768, 32769, 40000, 36864, 131072, 200001, n - 1, n}) {
    SCOPED_TRACE(testing::Message() << "first difference at " << at);
    // b differs from a at `at` and, past it, in digits of its own, so that later pieces find
    // differences too.
    Num b = a;
    if (at < n) {
      int32_t *d = mp_digits(b.data());
      d[at] = d[at] == radix - 1 ? d[at] - 1 : d[at] + 1;
      for (int i = at + 1; i < n; i++) d[i] = int32_t(rng() % radix);
    }
    const int want =
        at == n ? 0 : (mp_digits(b.data())[at] > mp_digits(a.data())[at] ? -1 : 1) * mp_sign(a.data());
    expect_same_for_every_count([&] {
      EXPECT_EQ(mp_compare(n, radix, a.data(), b.data()), want);
      Num d1 = a, d2 = a;
      mp_minus(n, radix, a.data(), b.data(), d1.data());
      mp_minus(n, radix, b.data(), a.data(), d2.data());
      return std::vector<Num>{d1, d2};
    });
  }
}

// The text of a long number: every digit has its own place, so ranges of digits formed by
// different threads must land exactly where one thread puts them; a negative number, a leading
// digit with leading zeros, and decimal digits of 4 and of 9 per digit.
TEST(Threads, TextGivesTheCharactersOfOneThread) {
  constexpr int n = 1 << 18;
  std::mt19937_64 rng(29);
  for (int log10_radix : {4, 9}) {
    const int radix = log10_radix == 4 ? 10000 : 1000000000;
    SCOPED_TRACE(testing::Message() << "radix " << radix);
    Num a = oracle::random_number<int32_t>(n, radix, rng, 0);
    mp_digits(a.data())[0] = 7;
    a[0] = -1;  // the sign word
    expect_same_for_every_count([&] {
      std::vector<char> text(mp_text_capacity(n, log10_radix), '#');
      const int tail = mp_to_text(n, log10_radix, a.data(), text.data());
      text.push_back(char(tail));
      return text;
    });
  }
}

// Products and quotients of numbers of 2^17 digits by integers, in place and out of place:
// random digits, all radix - 1, radix - 1 down to a random tail, and 3333 but a last 3334, whose
// unit of carry times 3 runs from the last digit through every part; factors and divisors from 2
// to the largest int, some above the radix (a quotient then brings down up to three digits
// before its first, and in place each part overwrites dividend digits the part before reads).
TEST(Threads, ProductsAndQuotientsByIntegersGiveTheDigitsOfOneThread) {
  constexpr int n = 1 << 17, radix = 10000;
  std::mt19937_64 rng(23);
  std::vector<Num> numbers;
  for (int kind = 0; kind < 4; kind++) {
    Num a = oracle::random_number<int32_t>(n, radix, rng, 0);
    int32_t *d = mp_digits(a.data());
    if (kind == 1 || kind == 2) {
      for (int i = 0; i < (kind == 1 ? n : n - 40); i++) d[i] = radix - 1;
    } else if (kind == 3) {
      for (int i = 0; i < n; i++) d[i] = 3333;
      d[n - 1] = 3334;
    }
    numbers.push_back(a);
  }
  for (size_t k = 0; k < numbers.size(); k++) {
    SCOPED_TRACE(testing::Message() << "number " << k);
    const Num &a = numbers[k];
    expect_same_for_every_count([&] {
      std::vector<Num> r;
      for (int m : {2, 3, radix - 1, radix + 7, 123456789, 2147483647, -77}) {
        Num out = a;
        mp_times_int(n, radix, a.data(), m, out.data());
        r.push_back(out);
        Num x = a;
        mp_times_int(n, radix, x.data(), m, x.data());
        r.push_back(x);
      }
      for (int m : {2, 3, 7, radix - 1, radix + 1, 1 << 20, 1 << 28, 2147483647, -3}) {
        Num out = a;
        EXPECT_EQ(mp_over_int(n, radix, a.data(), m, out.data()), 0);
        r.push_back(out);
        Num x = a;
        EXPECT_EQ(mp_over_int(n, radix, x.data(), m, x.data()), 0);
        r.push_back(x);
      }
      return r;
    });
  }
}

// The parts of a range cover it once, in order, in whole grains but for the last.
TEST(Threads, PartsCoverTheRange) {
  for (int64_t count : {0, 1, 5, 64, 1000, 12345})
    for (int64_t grain : {1, 4, 64})
      for (int parts : {1, 2, 3, 8}) {
        int64_t next = 0;
        for (int t = 0; t < parts; t++) {
          int64_t b, e;
          par::part_of(count, grain, parts, t, &b, &e);
          EXPECT_EQ(b, next);
          EXPECT_LE(b, e);
          if (e < count) {
            EXPECT_EQ(e % grain, 0);
          }
          next = e;
        }
        EXPECT_EQ(next, count) << count << " " << grain << " " << parts;
      }
}

// The pieces a loop hands out, whichever thread takes them, visit every index once, each piece
// starting on a whole grain.
TEST(Threads, LoopPiecesVisitEveryIndexOnce) {
  for (int t : {2, 3, 8}) {
    par::set_threads(t);
    for (int64_t count : {1, 5, 64, 1000, 12345})
      for (int64_t grain : {1, 4, 64}) {
        std::vector<std::atomic<int>> seen(static_cast<size_t>(count));
        std::atomic<int> misaligned{0};
        par::for_parts(count, grain, grain, [&](int64_t b, int64_t e) {
          if (b % grain != 0) misaligned++;
          for (int64_t i = b; i < e; i++) seen[size_t(i)]++;
        });
        int64_t once = 0;
        for (const auto &v : seen) once += v.load() == 1;
        EXPECT_EQ(once, count) << t << " threads, " << count << " " << grain;
        EXPECT_EQ(misaligned.load(), 0);
      }
  }
  par::set_threads(1);
}

// A shared move gives the bytes of memmove, and a shared fill those of memset: moves down and
// up by distances that take every path (short ones with their edges saved, one byte and odd
// ones included; medium ones by memmove; long ones in rounds; ranges apart), over lengths on
// both sides of the shortest shared one.
TEST(Threads, MovesAndFillsGiveTheBytesOfOneThread) {
  std::mt19937_64 rng(31);
  std::vector<unsigned char> noise(size_t(6) << 20);
  for (auto &c : noise) c = static_cast<unsigned char>(rng());
  for (int t : {2, 3, 8}) {
    par::set_threads(t);
    for (int64_t bytes : {(int64_t(1) << 20) - 1, (int64_t(1) << 20) + 13, (int64_t(5) << 20) + 7}) {
      for (int64_t d : {int64_t(1), int64_t(3), int64_t(4), int64_t(500), int64_t(512), int64_t(513),
                        bytes / 20, bytes / 10, bytes / 3, bytes - 1, bytes, bytes + 5}) {
        for (bool down : {true, false}) {
          SCOPED_TRACE(testing::Message() << t << " threads, " << bytes << " bytes by " << d
                                          << (down ? " down" : " up"));
          std::vector<unsigned char> mem(size_t(bytes + d));
          for (size_t i = 0; i < mem.size(); i++) mem[i] = noise[(i * 7 + size_t(d)) % noise.size()];
          std::vector<unsigned char> want = mem;
          unsigned char *lo = mem.data(), *hi = mem.data() + d;
          std::memmove(down ? want.data() : want.data() + d, down ? want.data() + d : want.data(),
                       size_t(bytes));
          par::move_bytes(down ? lo : hi, down ? hi : lo, bytes);
          EXPECT_TRUE(mem == want);
        }
      }
      std::vector<unsigned char> mem(size_t(bytes) + 10, 0xa5), want = mem;
      std::memset(want.data() + 3, 0, size_t(bytes));
      par::zero_bytes(mem.data() + 3, bytes);
      EXPECT_TRUE(mem == want) << t << " threads, " << bytes << " bytes zeroed";
    }
  }
  par::set_threads(1);
}

// A loop started inside a loop runs on its own thread, and every index is visited once.
TEST(Threads, NestedLoopsVisitEveryIndexOnce) {
  par::set_threads(3);
  std::vector<int> seen(64 * 64, 0);
  par::for_parts(64, 1, 1, [&](int64_t b, int64_t e) {
    for (int64_t i = b; i < e; i++)
      par::for_parts(64, 1, 1, [&](int64_t b2, int64_t e2) {
        for (int64_t j = b2; j < e2; j++) seen[size_t(i * 64 + j)]++;
      });
  });
  par::set_threads(1);
  EXPECT_EQ(seen, std::vector<int>(64 * 64, 1));
}

// A part that throws stops its loop with its exception on the caller's thread: the exception of
// the lowest-numbered part that threw, once no part runs any more and every part below it has
// run, whatever the thread count; a loop inside a part and the one-pass product's operation
// carry theirs out the same way, and the pool serves the next loop as before.
TEST(Threads, LoopsCarryTheFirstFailureToTheirCaller) {
  struct Failed {
    int64_t at;
  };
  // Counts the parts that run; a part that outlasts its loop's return is seen as still running.
  std::atomic<int> running{0};
  struct Running {
    std::atomic<int> &count;
    explicit Running(std::atomic<int> &c) : count(c) { count++; }
    ~Running() { count--; }
  };
  auto others_outlast_a_failure = [] {
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  };
  for (int t : {1, 2, 3, 8}) {
    SCOPED_TRACE(testing::Message() << t << " threads");
    par::set_threads(t);
    const int64_t count = 4096;
    for (const std::vector<int64_t> &fails :
         {std::vector<int64_t>{1000}, {3000, 700, 2000}, {0}, {count - 1}, {17, 18}}) {
      const int64_t first = *std::min_element(fails.begin(), fails.end());
      SCOPED_TRACE(testing::Message() << "first failure at " << first);
      std::vector<std::atomic<int>> seen(static_cast<size_t>(count));
      int64_t caught = -1;
      try {
        par::for_parts(count, 16, 16, [&](int64_t b, int64_t e) {
          const Running part(running);
          for (int64_t i = b; i < e; i++) {
            seen[size_t(i)]++;
            if (std::find(fails.begin(), fails.end(), i) != fails.end()) throw Failed{i};
          }
          others_outlast_a_failure();
        });
      } catch (const Failed &f) {
        caught = f.at;
        EXPECT_EQ(running.load(), 0) << "the loop returned while parts still ran";
      }
      EXPECT_EQ(caught, first);
      for (int64_t i = 0; i < count; i++) {
        if (i <= first) {
          ASSERT_EQ(seen[size_t(i)].load(), 1) << "index " << i << " before the failure";
        } else {
          ASSERT_LE(seen[size_t(i)].load(), 1) << "index " << i;
        }
      }
    }

    int caught_task = -1, parts_seen = 0;
    try {
      par::run_parts(t, [&](int p, int parts) {
        const Running part(running);
        if (p == 0) parts_seen = parts;
        if (p == parts - 1 || p == parts / 2) throw Failed{p};
        others_outlast_a_failure();
      });
    } catch (const Failed &f) {
      caught_task = int(f.at);
      EXPECT_EQ(running.load(), 0);
    }
    EXPECT_EQ(caught_task, parts_seen / 2) << "run_parts";

    int64_t nested = -1;
    try {
      par::for_parts(8, 1, 1, [&](int64_t b, int64_t e) {
        for (int64_t i = b; i < e; i++)
          par::for_parts(64, 1, 1, [&](int64_t b2, int64_t e2) {
            for (int64_t j = b2; j < e2; j++)
              if ((i == 5 && j == 10) || (i == 3 && j == 60)) throw Failed{i * 64 + j};
          });
      });
    } catch (const Failed &f) {
      nested = f.at;
    }
    EXPECT_EQ(nested, 3 * 64 + 60) << "a loop inside a part";

    const int n = 1 << 18;
    std::vector<double> a = slice(n, 11);
    fft::tablefree::rfttrans_lower_rev(n, a.data() + 1);
    struct OpState {
      std::atomic<int> *running;
      int calls = 0;
    };
    std::vector<OpState> states(size_t(fft::tablefree::rftconv_parts(n)), OpState{&running});
    std::vector<void *> ctx;
    for (OpState &st : states) ctx.push_back(&st);
    bool op_failure = false;
    try {
      fft::tablefree::rftconv_lower_rev_parts(
          n, a.data() + 1,
          [](void *c, double *, int j, int) {
            OpState &st = *static_cast<OpState *>(c);
            const Running part(*st.running);
            if (++st.calls == 3 && j > 0) throw Failed{j};
          },
          ctx.data());
    } catch (const Failed &) {
      op_failure = true;
      EXPECT_EQ(running.load(), 0);
    }
    EXPECT_TRUE(op_failure) << "the one-pass product's operation";

    std::vector<std::atomic<int>> seen(1000);
    par::for_parts(1000, 1, 1, [&](int64_t b, int64_t e) {
      for (int64_t i = b; i < e; i++) seen[size_t(i)]++;
    });
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(),
                            [](const std::atomic<int> &v) { return v.load() == 1; }))
        << "the loop after the failures";
  }
  par::set_threads(1);
}

// Whether the upper halves of the vector registers ymm0-15 are in use on this thread (XINUSE
// bit 2, which xgetbv reads with ecx = 1), or -1 where the processor does not say.
int avx_upper_in_use() {
#if defined(__GNUC__) && defined(__x86_64__)
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 27))) return -1;  // OSXSAVE
  if (__get_cpuid_max(0, nullptr) < 0xD) return -1;
  __cpuid_count(0xD, 1, a, b, c, d);
  if (!(a & (1u << 2))) return -1;  // xgetbv with ecx = 1
  unsigned lo, hi;
  asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(1));
  return int((lo >> 2) & 1);
#else
  return -1;
#endif
}

// The code outside the AVX2 kernels is built for the base instruction set, and runs several
// times slower while the upper halves of the vector registers are in use: every entry the
// programs call leaves them clear on the calling thread, the table-free product hands its
// operation clear registers, and a worker that ran a shared transform starts its next task,
// here on one, two and three threads.
TEST(Threads, TransformsLeaveTheVectorRegistersToTheBaseCode) {
  if (avx_upper_in_use() < 0 || !fft::isa::avx2_available()) GTEST_SKIP() << "no AVX state to see";
  const int n = 1 << 17;
  oracle::FftWork fw(n);
  std::vector<double> a = slice(n, 7);
  std::atomic<int> in_op{0};
  auto op = [](void *ctx, double *, int, int) {
    static_cast<std::atomic<int> *>(ctx)->fetch_or(avx_upper_in_use());
  };
  void *const op_ctx[par::kMaxThreads] = {&in_op, &in_op, &in_op};
  const struct {
    const char *name;
    std::function<void()> call;
  } entries[] = {
      {"cfttrans_lower_rev", [&] { fft::cfttrans_lower_rev(n, a.data(), fw.iwork.data(), fw.w.data()); }},
      {"cfttrans_rev_back", [&] { fft::cfttrans_rev_back(n, a.data(), fw.iwork.data(), fw.w.data()); }},
      {"cfttrans", [&] { fft::cfttrans(n, 1, a.data(), fw.iwork.data(), fw.w.data()); }},
      {"rfttrans", [&] { fft::rfttrans(n, -1, a.data(), fw.iwork.data(), fw.w.data()); }},
      {"tablefree::cfttrans_lower_rev", [&] { fft::tablefree::cfttrans_lower_rev(n, a.data()); }},
      {"tablefree::cfttrans_rev_back", [&] { fft::tablefree::cfttrans_rev_back(n, a.data()); }},
      {"tablefree::rftconv_lower_rev", [&] { fft::tablefree::rftconv_lower_rev(n, a.data(), op, &in_op); }},
      {"tablefree::rftconv_lower_rev_parts",
       [&] { fft::tablefree::rftconv_lower_rev_parts(n, a.data(), op, op_ctx); }},
      {"tablefree::rftconv_lower", [&] { fft::tablefree::rftconv_lower(n, a.data(), op, &in_op); }},
      {"tablefree::cfttrans", [&] { fft::tablefree::cfttrans(n, -1, a.data()); }},
  };
  for (int t = 1; t <= 3; t++) {
    SCOPED_TRACE(testing::Message() << t << " threads");
    par::set_threads(t);
    for (const auto &e : entries) {
      e.call();
      EXPECT_EQ(avx_upper_in_use(), 0) << e.name;
      std::atomic<int> dirty{0};
      par::run_parts(t, [&](int, int) { dirty |= avx_upper_in_use(); });
      EXPECT_EQ(dirty.load(), 0) << "a worker after " << e.name;
    }
    EXPECT_EQ(in_op.load(), 0);
  }
  par::set_threads(1);
}

}  // namespace
