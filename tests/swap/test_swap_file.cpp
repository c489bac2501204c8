// Swap files: exact memory images, prefix reads, the streamed pointwise products, and every
// failure of the outside world reported as swap_error naming the file, with no file left open.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fft/fft_tablefree.h"
#include "mp/number.h"
#include "tests/support/mp_oracle.h"
#include "swap/swap_file.h"

using mpswap::swap_error;

namespace {

class SwapFile : public ::testing::Test {
 protected:
  oracle::scoped_work_dir dir_;
};

std::vector<unsigned char> file_bytes(const char *name) {
  std::ifstream f(name, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), {});
}

template <class T>
std::vector<unsigned char> bytes_of(const T *p, size_t count) {
  const unsigned char *b = reinterpret_cast<const unsigned char *>(p);
  return std::vector<unsigned char>(b, b + count * sizeof(T));
}

void write_file(const char *name, const void *p, size_t nbytes) {
  std::ofstream f(name, std::ios::binary);
  f.write(static_cast<const char *>(p), std::streamsize(nbytes));
}

// A transform-like array of nfft + 2 doubles with values of mixed sign and magnitude.
std::vector<double> random_array(int nfft, std::mt19937_64 &rng) {
  std::uniform_real_distribution<double> u(-1e3, 1e3);
  std::vector<double> a(size_t(nfft) + 2);
  for (double &x : a) x = u(rng);
  a[0] = double(int(u(rng)));  // an exponent
  return a;
}

// a * b pointwise as the layout defines it: exponents add, two real terms, complex pairs,
// sign slots multiply.
std::vector<double> reference_product(int nfft, std::vector<double> a, const std::vector<double> &b) {
  a[0] += b[0];
  a[1] *= b[1];
  a[2] *= b[2];
  for (int i = 3; i < nfft; i += 2) {
    double re = a[i] * b[i] - a[i + 1] * b[i + 1];
    double im = a[i] * b[i + 1] + a[i + 1] * b[i];
    a[i] = re;
    a[i + 1] = im;
  }
  a[nfft + 1] *= b[nfft + 1];
  return a;
}

// Runs f, which must throw swap_error; returns its what() and checks the file name and that
// no file descriptor was left open.
std::string swap_failure(const char *file, const std::function<void()> &f) {
  int fds = oracle::open_fd_count();
  std::string what = "(no swap_error)";
  try {
    f();
    ADD_FAILURE() << "no swap_error for " << file;
  } catch (const swap_error &e) {
    EXPECT_EQ(e.file, file);
    what = e.what();
  }
  EXPECT_EQ(oracle::open_fd_count(), fds) << "a file was left open";
  return what;
}

std::string message(const char *file, int err) { return std::string(file) + ": " + std::strerror(err); }
std::string short_message(const char *file) { return std::string(file) + ": file shorter than expected"; }

// nfft = 2: no pairs at all; 4: one pair; 1024: no full block and a remainder of 1022; 8192:
// two full read blocks and a remainder; 2^15: one full exchange block and a remainder; 2^16:
// several of both.
const int kLengths[] = {2, 4, 8, 1024, 8192, 1 << 15, 1 << 16};

}  // namespace

TEST_F(SwapFile, NumberImageIsTheMemoryBlockInMachineOrder) {
  // 0.625 with radix 10^4: sign 1, exponent -1, d0 = 6250.
  std::vector<int16_t> x = oracle::make<int16_t>(3, 1, -1, {6250});
  mpswap::f_swap_out(mp_bytes<int16_t>(3), "tmpavar.swp", x.data());
  std::vector<unsigned char> want = {0x01, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff,
                                     0x6a, 0x18, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(file_bytes("tmpavar.swp"), want);
}

TEST_F(SwapFile, NumberRoundTripAnySign) {
  std::mt19937_64 rng(11);
  struct Row { int n, sign; };
  const Row rows[] = {{1, 1}, {1, -1}, {1, 0}, {7, 1}, {7, -1}, {7, 0}, {1026, 1}, {1026, -1},
                      {5000, 0}, {5000, -1}};
  for (const Row &row : rows) {
    SCOPED_TRACE(::testing::Message() << "n=" << row.n << " sign=" << row.sign);
    std::vector<int16_t> x = row.sign == 0 ? oracle::make<int16_t>(row.n, 0, 0, {})
                                           : oracle::random_number<int16_t>(row.n, 10000, rng, 40000);
    if (row.sign) mp_set_sign(x.data(), row.sign);
    size_t nbytes = mp_bytes<int16_t>(row.n);
    mpswap::f_swap_out(nbytes, "tmpcvar.swp", x.data());
    EXPECT_EQ(file_bytes("tmpcvar.swp"), bytes_of(x.data(), mp_elements<int16_t>(row.n)));
    std::vector<int16_t> y(x.size(), int16_t(-7));
    y.back() = int16_t(oracle::kGuard);
    mpswap::f_swap_in(nbytes, "tmpcvar.swp", y.data());
    EXPECT_EQ(y, x);
  }
}

// A rewrite goes over the old file in place: whatever it held before, and however long it was,
// afterwards the file is exactly the new image.
TEST_F(SwapFile, RewriteLeavesExactlyTheNewImage) {
  std::mt19937_64 rng(13);
  const size_t nbytes = 8 * 2050;  // a transform of nfft 2048
  std::vector<double> a = random_array(2048, rng);
  const size_t old_sizes[] = {0, 8, nbytes - 1, nbytes, nbytes + 1, 4 * nbytes};
  for (size_t old_size : old_sizes) {
    SCOPED_TRACE(::testing::Message() << "old size=" << old_size);
    std::vector<unsigned char> old(old_size, 0xab);
    write_file("tmp1fft.swp", old.data(), old.size());
    mpswap::f_swap_out(nbytes, "tmp1fft.swp", a.data());
    EXPECT_EQ(file_bytes("tmp1fft.swp"), bytes_of(a.data(), a.size()));
  }
  // The driver parks a shorter prefix over a longer number and reads it back.
  std::vector<int16_t> x = oracle::random_number<int16_t>(40, 1000, rng);
  mpswap::f_swap_out(mp_bytes<int16_t>(40), "tmp1var.swp", x.data());
  mpswap::f_swap_out(mp_bytes<int16_t>(17), "tmp1var.swp", x.data());
  EXPECT_EQ(file_bytes("tmp1var.swp"), bytes_of(x.data(), mp_elements<int16_t>(17)));
}

TEST_F(SwapFile, PrefixReadLeavesLaterDigitsAlone) {
  const int n = 40, k = 17;
  std::mt19937_64 rng(12);
  std::vector<int16_t> x = oracle::random_number<int16_t>(n, 1000, rng);
  mpswap::f_swap_out(mp_bytes<int16_t>(k), "tmp1var.swp", x.data());
  EXPECT_EQ(file_bytes("tmp1var.swp").size(), size_t(2 * k + 8));
  std::vector<int16_t> y = oracle::make<int16_t>(n, 0, 0, {});
  for (int i = 0; i < n; i++) mp_digits(y.data())[i] = int16_t(900 + i);
  mpswap::f_swap_in(mp_bytes<int16_t>(k), "tmp1var.swp", y.data());
  EXPECT_EQ(mp_sign(y.data()), mp_sign(x.data()));
  EXPECT_EQ(mp_exponent(y.data()), mp_exponent(x.data()));
  for (int i = 0; i < n; i++)
    EXPECT_EQ(mp_digits(y.data())[i], i < k ? mp_digits(x.data())[i] : int16_t(900 + i)) << i;
  EXPECT_TRUE(oracle::guard_intact(y));
  // A prefix of a longer file is read as well.
  mpswap::f_swap_out(mp_bytes<int16_t>(n), "tmp1var.swp", x.data());
  std::vector<int16_t> z = y;
  mpswap::f_swap_in(mp_bytes<int16_t>(3), "tmp1var.swp", z.data());
  EXPECT_TRUE(std::equal(z.begin(), z.begin() + mp_elements<int16_t>(3), x.begin()));
}

TEST_F(SwapFile, CmulIsThePointwiseProductAndKeepsTheFile) {
  std::mt19937_64 rng(14);
  for (int nfft : kLengths) {
    SCOPED_TRACE(::testing::Message() << "nfft=" << nfft);
    std::vector<double> a = random_array(nfft, rng), b = random_array(nfft, rng);
    std::vector<double> want = reference_product(nfft, a, b);
    write_file("tmp1fft.swp", b.data(), b.size() * 8);
    mpswap::f_swap_cmul(nfft, "tmp1fft.swp", a.data());
    EXPECT_EQ(a, want);
    EXPECT_EQ(file_bytes("tmp1fft.swp"), bytes_of(b.data(), b.size()));
  }
}

TEST_F(SwapFile, ExchangeLeavesOldMemoryInFileAndProductInMemory) {
  std::mt19937_64 rng(15);
  for (int nfft : kLengths) {
    SCOPED_TRACE(::testing::Message() << "nfft=" << nfft);
    std::vector<double> a = random_array(nfft, rng), b = random_array(nfft, rng);
    write_file("tmp1fft.swp", b.data(), b.size() * 8);
    std::vector<double> via_cmul = a;
    mpswap::f_swap_cmul(nfft, "tmp1fft.swp", via_cmul.data());
    std::vector<double> old = a;
    mpswap::f_swap_cmul_xchg(nfft, "tmp1fft.swp", a.data());
    EXPECT_EQ(a, via_cmul);
    EXPECT_EQ(file_bytes("tmp1fft.swp"), bytes_of(old.data(), old.size()));
  }
}

TEST_F(SwapFile, CmuladdIsProductPlusSecondFile) {
  std::mt19937_64 rng(16);
  for (int nfft : kLengths) {
    SCOPED_TRACE(::testing::Message() << "nfft=" << nfft);
    std::vector<double> a = random_array(nfft, rng), b = random_array(nfft, rng),
                        c = random_array(nfft, rng);
    std::vector<double> want = reference_product(nfft, a, b);
    for (size_t i = 1; i < want.size(); i++) want[i] += c[i];
    want[0] = c[0];
    write_file("tmp1fft.swp", b.data(), b.size() * 8);
    write_file("tmp2fft.swp", c.data(), c.size() * 8);
    mpswap::f_swap_cmuladd(nfft, a.data(), "tmp1fft.swp", "tmp2fft.swp");
    EXPECT_EQ(a, want);
    EXPECT_EQ(file_bytes("tmp1fft.swp"), bytes_of(b.data(), b.size()));
    EXPECT_EQ(file_bytes("tmp2fft.swp"), bytes_of(c.data(), c.size()));
  }
}

// The one-pass product of a loaded slice with a transform in the file: the bits of the forward
// transform, f_swap_cmul and the backward transform. 2^14 and 2^15 take several read stretches
// on each side of the middle; the upper half of the slice is NaN and must not be read.
TEST_F(SwapFile, ConvolveIsTransformProductAndBackTransform) {
  std::mt19937_64 rng(18);
  std::uniform_int_distribution<int> digit(0, 9999);
  for (int nfft : {2, 4, 8, 1024, 1 << 14, 1 << 15}) {
    SCOPED_TRACE(::testing::Message() << "nfft=" << nfft);
    std::vector<double> a(size_t(nfft) + 2, 0.0), b = random_array(nfft, rng);
    a[0] = 3;
    for (int i = 1; i <= nfft / 2 + 1; i++) a[i] = digit(rng) - 5000 + 0.0;
    a[nfft + 1] = -1;
    std::vector<double> want = a;
    fft::tablefree::rfttrans(nfft, 1, want.data() + 1);
    want = reference_product(nfft, want, b);
    fft::tablefree::rfttrans(nfft, -1, want.data() + 1);
    write_file("tmp1fft.swp", b.data(), b.size() * 8);
    for (int i = nfft / 2 + 2; i <= nfft; i++) a[i] = std::nan("");
    mpswap::f_swap_convolve(nfft, "tmp1fft.swp", a.data());
    EXPECT_EQ(std::memcmp(a.data(), want.data(), a.size() * 8), 0);
    EXPECT_EQ(file_bytes("tmp1fft.swp"), bytes_of(b.data(), b.size()));
  }
  // A missing or short file throws with no file left open.
  const int nfft = 1 << 14;
  std::vector<double> a(size_t(nfft) + 2, 1.0), b = random_array(nfft, rng);
  EXPECT_EQ(swap_failure("tmp2fft.swp", [&] { mpswap::f_swap_convolve(nfft, "tmp2fft.swp", a.data()); }),
            message("tmp2fft.swp", ENOENT));
  for (size_t cut : {size_t(4), 8 * size_t(nfft / 2 + 100), 8 * size_t(nfft + 1)}) {
    SCOPED_TRACE(::testing::Message() << "bytes=" << cut);
    write_file("tmp1fft.swp", b.data(), cut);
    EXPECT_EQ(swap_failure("tmp1fft.swp", [&] { mpswap::f_swap_convolve(nfft, "tmp1fft.swp", a.data()); }),
              short_message("tmp1fft.swp"));
  }
}

TEST_F(SwapFile, MissingFileThrowsNamingIt) {
  const int nfft = 1024;
  std::vector<double> a(nfft + 2, 1.0);
  std::vector<int16_t> x = oracle::make<int16_t>(8, 1, 0, {1});
  const char *f = "tmp1var.swp";
  EXPECT_EQ(swap_failure(f, [&] { mpswap::f_swap_in(mp_bytes<int16_t>(8), f, x.data()); }),
            message(f, ENOENT));
  EXPECT_EQ(swap_failure("tmp1fft.swp", [&] { mpswap::f_swap_cmul(nfft, "tmp1fft.swp", a.data()); }),
            message("tmp1fft.swp", ENOENT));
  // The exchange opens for update and must not create the file.
  EXPECT_EQ(swap_failure("tmp1fft.swp",
                         [&] { mpswap::f_swap_cmul_xchg(nfft, "tmp1fft.swp", a.data()); }),
            message("tmp1fft.swp", ENOENT));
  EXPECT_TRUE(oracle::dir_entries().empty());
  // The first file is open when the second fails to open: it must be closed too.
  write_file("tmp1fft.swp", a.data(), a.size() * 8);
  EXPECT_EQ(swap_failure("tmp2fft.swp",
                         [&] { mpswap::f_swap_cmuladd(nfft, a.data(), "tmp1fft.swp", "tmp2fft.swp"); }),
            message("tmp2fft.swp", ENOENT));
}

TEST_F(SwapFile, ShortFileThrows) {
  std::mt19937_64 rng(17);
  const int nfft = 2048;
  std::vector<double> b = random_array(nfft, rng);
  // Cut in the head, inside the pairs, and just before the sign slot.
  const size_t cuts[] = {16, 8 * 1500 + 4, 8 * size_t(nfft + 1)};
  for (size_t cut : cuts) {
    SCOPED_TRACE(::testing::Message() << "bytes=" << cut);
    std::vector<double> a = random_array(nfft, rng);
    write_file("tmp1fft.swp", b.data(), cut);
    EXPECT_EQ(swap_failure("tmp1fft.swp", [&] { mpswap::f_swap_cmul(nfft, "tmp1fft.swp", a.data()); }),
              short_message("tmp1fft.swp"));
    write_file("tmp1fft.swp", b.data(), cut);
    EXPECT_EQ(swap_failure("tmp1fft.swp",
                           [&] { mpswap::f_swap_cmul_xchg(nfft, "tmp1fft.swp", a.data()); }),
              short_message("tmp1fft.swp"));
    write_file("tmp1fft.swp", b.data(), b.size() * 8);
    write_file("tmp2fft.swp", b.data(), cut);
    EXPECT_EQ(swap_failure("tmp2fft.swp",
                           [&] { mpswap::f_swap_cmuladd(nfft, a.data(), "tmp1fft.swp", "tmp2fft.swp"); }),
              short_message("tmp2fft.swp"));
  }
  std::vector<int16_t> x = oracle::make<int16_t>(100, 1, 0, {1});
  mpswap::f_swap_out(mp_bytes<int16_t>(50), "tmp1var.swp", x.data());
  EXPECT_EQ(swap_failure("tmp1var.swp",
                         [&] { mpswap::f_swap_in(mp_bytes<int16_t>(100), "tmp1var.swp", x.data()); }),
            short_message("tmp1var.swp"));
  write_file("tmp1var.swp", x.data(), 0);
  EXPECT_EQ(swap_failure("tmp1var.swp", [&] { mpswap::f_swap_in(8, "tmp1var.swp", x.data()); }),
            short_message("tmp1var.swp"));
}

// A swap file that is a link to /dev/full: opening works, every write fails with ENOSPC,
// reads give zeros. A small image fails as a large one does.
TEST_F(SwapFile, FullDiskThrowsOnWrite) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  ASSERT_EQ(symlink("/dev/full", "tmp1fft.swp"), 0);
  std::vector<double> a(8194, 0.5);
  for (size_t nbytes : {size_t(40), size_t(8 * 8194)}) {
    SCOPED_TRACE(::testing::Message() << "bytes=" << nbytes);
    EXPECT_EQ(swap_failure("tmp1fft.swp", [&] { mpswap::f_swap_out(nbytes, "tmp1fft.swp", a.data()); }),
              message("tmp1fft.swp", ENOSPC));
  }
  // The exchange pass reads (zeros) and then fails at its first write.
  for (int nfft : {2, 8192}) {
    SCOPED_TRACE(::testing::Message() << "nfft=" << nfft);
    EXPECT_EQ(swap_failure("tmp1fft.swp",
                           [&] { mpswap::f_swap_cmul_xchg(nfft, "tmp1fft.swp", a.data()); }),
              message("tmp1fft.swp", ENOSPC));
  }
}

// A file-size limit (with SIGXFSZ ignored) makes the write that crosses it fail with EFBIG.
TEST_F(SwapFile, FileSizeLimitThrows) {
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  std::vector<double> a(8194, 0.25);
  struct rlimit lim = old_limit;
  lim.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
  std::string small_ok, big_fails, cut_fails;
  try {
    mpswap::f_swap_out(4000, "tmp1var.swp", a.data());  // under the limit
    small_ok = "ok";
  } catch (const swap_error &e) {
    small_ok = e.what();
  }
  big_fails = swap_failure("tmp1fft.swp", [&] { mpswap::f_swap_out(8 * 8194, "tmp1fft.swp", a.data()); });
  cut_fails = swap_failure("tmp2var.swp", [&] { mpswap::f_swap_out(5000, "tmp2var.swp", a.data()); });
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(small_ok, "ok");
  EXPECT_EQ(big_fails, message("tmp1fft.swp", EFBIG));
  EXPECT_EQ(cut_fails, message("tmp2var.swp", EFBIG));
}
