// tests/mp/backends.h: the two transform back-ends of mp/products.h as the typed suites over
// them see them (tests/mp/test_products.cpp, tests/mp/test_newton.cpp).
//
// Each back-end is a struct of:
//   Digit, Transforms    its digit type and its back-end class
//   kName                how test names show it
//   kProductUnits        the units of its last digit that mp_product may be off by, besides the
//                        lower product it leaves out
//   kTopRadix            the largest radix its driver may choose
//   kRadixAt1024         the radix its driver chooses at nfft 1024 (tests/app/transcript.h)
//   driver_radix(nfft)   the radix its driver would choose at FFT length nfft
//   Place                what a test of it keeps for its lifetime: for the swap files a working
//                        directory of its own, whose files the registry forgets at the end
//   files()              the names of the files the back-end has left (sorted)
//   forget_files()       removes them, as the end of a run does
//   Arrays(nfft)         the transform arrays of one back-end for lengths up to nfft, each full
//                        of NaN (a loaded slice leaves the upper half of its array as it is, and
//                        nothing may read it) with a guard word behind it; the in-memory one also
//                        owns its FFT tables, built at nfft as the driver builds them, and a
//                        spare number of nfft + 2 digits that starts as garbage
//   Arrays::transforms() a fresh back-end over them
//   Arrays::fill_spare(d) every digit of the spare number d (nothing without one)
//   Arrays::intact()     no transform array or spare number was written past its end
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "mp/memory_transforms.h"
#include "mp/roundoff.h"
#include "swap/swap_file.h"
#include "swap/swap_transforms.h"
#include "tests/mp/mp_support.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/mp_oracle.h"

namespace backends {

// A number of n digits, every digit `digit`, with a guard word (oracle::make).
template <class Digit>
std::vector<Digit> filled(int n, int digit, int sign = 1, int exponent = 5) {
  std::vector<Digit> x = oracle::make<Digit>(n, sign, exponent, {});
  for (int i = 0; i < n; i++) mp_digits(x.data())[i] = Digit(digit);
  return x;
}

// What a stale scratch number or output may hold: every digit radix - 1, a far exponent.
template <class Digit>
std::vector<Digit> garbage(int n, int radix) {
  return filled<Digit>(n, radix - 1, 1, 12345);
}

// A transform array of nfft + 2 doubles full of NaN, and its guard.
constexpr double kArrayGuard = -7.25e300;
inline std::vector<double> transform_array(int nfft) {
  std::vector<double> a(size_t(nfft) + 2, std::nan(""));
  a.push_back(kArrayGuard);
  return a;
}

struct Memory {
  using Digit = int32_t;
  using Transforms = MemoryTransforms;
  static constexpr const char *kName = "memory";
  static constexpr double kProductUnits = 2;  // the cross terms come back in one transform
  static constexpr int kTopRadix = 1000000000;
  static constexpr int kRadixAt1024 = 1000000;
  static int driver_radix(int nfft) { return mp_support::driver_radix(nfft); }

  struct Place {};
  static std::vector<std::string> files() { return {}; }
  static void forget_files() {}

  struct Arrays {
    oracle::FftWork fw;
    std::vector<double> k, t, u;
    std::vector<int32_t> spare;
    explicit Arrays(int nfft)
        : fw(nfft), k(transform_array(nfft)), t(k), u(k), spare(garbage<int32_t>(nfft + 2, 10)) {
      transforms().radix_error_test(nfft + 2, 10, nfft);
      k = t;
    }
    MemoryTransforms transforms() {
      return MemoryTransforms(k.data(), t.data(), u.data(), fw.iwork.data(), fw.w.data(),
                              spare.data());
    }
    void fill_spare(int digit) {
      std::fill(mp_digits(spare.data()), spare.data() + spare.size() - 1, digit);
    }
    bool intact() const {
      return k.back() == kArrayGuard && t.back() == kArrayGuard && u.back() == kArrayGuard &&
             oracle::guard_intact(spare);
    }
  };
};

struct Swap {
  using Digit = int16_t;
  using Transforms = mpswap::SwapTransforms;
  static constexpr const char *kName = "swap";
  // Three partial products rounded on their own (half a unit each) and two truncating additions.
  static constexpr double kProductUnits = 3.5;
  static constexpr int kTopRadix = 10000;
  static constexpr int kRadixAt1024 = 10000;
  static int driver_radix(int nfft) {
    std::vector<double> a(size_t(nfft) + 2);
    mpswap::SwapTransforms t(a.data());
    return mp_choose_radix(t.radix_error_test(nfft + 2, 10, nfft), nfft + 2, kSwapRadixPolicy)
        .radix;
  }

  // The swap-file registry lives as long as the process: each test forgets its files.
  struct Place {
    oracle::scoped_work_dir dir;
    ~Place() { mpswap::f_swap_remove_all(); }
  };
  static std::vector<std::string> files() { return oracle::dir_entries(); }
  static void forget_files() { mpswap::f_swap_remove_all(); }

  struct Arrays {
    std::vector<double> tmpfft;
    int capacity;
    explicit Arrays(int nfft) : tmpfft(transform_array(nfft)), capacity(nfft) {}
    mpswap::SwapTransforms transforms() { return mpswap::SwapTransforms(tmpfft.data(), capacity); }
    void fill_spare(int) {}
    bool intact() const { return tmpfft.back() == kArrayGuard; }
  };
};

using Both = testing::Types<Memory, Swap>;

// The fixture of a typed suite over the back-ends: its digits, and its place for its lifetime.
template <class B>
class Suite : public testing::Test {
 protected:
  using Digit = typename B::Digit;
  using Num = std::vector<Digit>;
  typename B::Place place_;
};

// The lengths of one call and the arrays of its back-end: n digits (nfft + 2 unless given) at
// FFT length nfft.
template <class B>
struct Call {
  int n, radix, nfft;
  typename B::Arrays arrays;
  Call(int nfft_, int radix_, int n_)
      : n(n_ ? n_ : nfft_ + 2), radix(radix_), nfft(nfft_), arrays(nfft_) {}
};

// With a link to /dev/full planted at the swap name `file`, op() stops with swap_error naming it
// (EEXIST: the name is not the run's), and leaves the link alone, nothing else in the working
// directory and no descriptor open.
template <class Op>
void expect_planted_link_stops(const char *file, Op op) {
  SCOPED_TRACE(file);
  const int fds = oracle::open_fd_count();
  ASSERT_EQ(symlink("/dev/full", file), 0);
  try {
    op();
    ADD_FAILURE() << "no swap_error";
  } catch (const mpswap::swap_error &e) {
    EXPECT_EQ(e.file, file);
    EXPECT_EQ(e.err, EEXIST);
  }
  EXPECT_EQ(oracle::dir_entries(), std::vector<std::string>{file});
  EXPECT_EQ(oracle::open_fd_count(), fds);
  ASSERT_EQ(unlink(file), 0);
}

// Under a file-size limit of 4096 bytes op() stops with swap_error, whose text is returned; the
// working directory is empty afterwards.
template <class Op>
std::string failure_under_a_small_file_size_limit(Op op) {
  std::string what = "no swap_error";
  {
    testing_support::ScopedFileSizeLimit limit(4096);
    EXPECT_TRUE(limit.ok());
    try {
      op();
    } catch (const mpswap::swap_error &e) {
      what = e.what();
    }
  }
  EXPECT_TRUE(oracle::dir_entries().empty());
  return what;
}

// Test names show the back-end: SplitProducts/memory.Name, SplitProducts/swap.Name.
struct Names {
  template <class B>
  static std::string GetName(int) {
    return B::kName;
  }
};

}  // namespace backends
