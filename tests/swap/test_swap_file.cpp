// Swap files: exact memory images, prefix reads, the streamed pointwise products, every
// failure of the outside world reported as swap_error naming the file with no file left open,
// and the files of the run: created exclusively, refused once something else stands at their
// name, removed only while they are still the run's.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fft/fft_tablefree.h"
#include "par/parallel.h"
#include "mp/number.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/mp_oracle.h"
#include "swap/swap_file.h"
#include "swap/swap_file_more.h"
#include "swap/swap_file_internal.h"

using mpswap::swap_error;

namespace {

// The registry lives as long as the process: each test forgets its files before its directory
// goes, and with them the descriptors the registry held.
class SwapFile : public ::testing::Test {
 protected:
  ~SwapFile() override {
    mpswap::f_swap_remove_all();
    EXPECT_EQ(oracle::open_fd_count(), fds_) << "a descriptor outlived the registry";
  }
  oracle::scoped_work_dir dir_;
  const int fds_ = oracle::open_fd_count();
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

// A file that the run did not create.
void write_file(const char *name, const void *p, size_t nbytes) {
  std::ofstream f(name, std::ios::binary);
  f.write(static_cast<const char *>(p), std::streamsize(nbytes));
}
void write_file(const char *name, const std::string &text) { write_file(name, text.data(), text.size()); }

bool exists(const char *name) {
  struct stat st;
  return lstat(name, &st) == 0;
}

ino_t inode_of(const char *name) {
  struct stat st;
  return lstat(name, &st) == 0 ? st.st_ino : 0;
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
// no file descriptor was left open beyond the one the registry holds for each file that f
// registered (held).
std::string swap_failure(const char *file, const std::function<void()> &f, int held = 0) {
  int fds = oracle::open_fd_count() + held;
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
std::string not_ours(const char *file) { return std::string(file) + ": not the file this run created"; }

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

// A rewrite replaces the old image: whatever the file held before, and however long it was,
// afterwards it is exactly the new image, and it is still the same file.
TEST_F(SwapFile, RewriteLeavesExactlyTheNewImage) {
  std::mt19937_64 rng(13);
  const size_t nbytes = 8 * 2050;  // a transform of nfft 2048
  std::vector<double> a = random_array(2048, rng);
  const size_t old_sizes[] = {0, 8, nbytes - 1, nbytes, nbytes + 1, 4 * nbytes};
  ino_t ino = 0;
  for (size_t old_size : old_sizes) {
    SCOPED_TRACE(::testing::Message() << "old size=" << old_size);
    std::vector<unsigned char> old(old_size, 0xab);
    mpswap::f_swap_out(old.size(), "tmp1fft.swp", old.data());
    if (ino == 0) ino = inode_of("tmp1fft.swp");
    mpswap::f_swap_out(nbytes, "tmp1fft.swp", a.data());
    EXPECT_EQ(file_bytes("tmp1fft.swp"), bytes_of(a.data(), a.size()));
    EXPECT_EQ(inode_of("tmp1fft.swp"), ino);
  }
  struct stat st;
  ASSERT_EQ(lstat("tmp1fft.swp", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A long image is written in parts by three threads: the same bytes, and checksums that read
  // it back, whichever thread took which piece.
  std::vector<double> big = random_array(400000, rng);  // 3.2 MB
  for (int threads : {1, 3}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    par::set_threads(threads);
    const size_t nbytes = 8 * big.size() - 4;
    mpswap::f_swap_out(8 * big.size(), "tmp1fft.swp", big.data());
    mpswap::f_swap_out(nbytes, "tmp1fft.swp", big.data());
    EXPECT_EQ(file_bytes("tmp1fft.swp"), bytes_of(reinterpret_cast<unsigned char *>(big.data()), nbytes));
    std::vector<double> back(big.size(), 0.0);
    mpswap::f_swap_in(nbytes, "tmp1fft.swp", back.data());
    EXPECT_EQ(std::memcmp(back.data(), big.data(), nbytes), 0);
  }
  par::set_threads(1);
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
    mpswap::f_swap_out(b.size() * 8, "tmp1fft.swp", b.data());
    mpswap::f_swap_cmul(nfft, "tmp1fft.swp", a.data());
    EXPECT_EQ(a, want);
    EXPECT_EQ(file_bytes("tmp1fft.swp"), bytes_of(b.data(), b.size()));
  }
}

// On one thread and on three: 2^19 shares its pairs in three parts, whose reads, writes and
// products run at once.
TEST_F(SwapFile, ExchangeLeavesOldMemoryInFileAndProductInMemory) {
  std::mt19937_64 rng(15);
  for (int threads : {1, 3}) {
    par::set_threads(threads);
    std::vector<int> lengths(std::begin(kLengths), std::end(kLengths));
    lengths.push_back(1 << 19);
    for (int nfft : lengths) {
      SCOPED_TRACE(::testing::Message() << "nfft=" << nfft << ", " << threads << " threads");
      std::vector<double> a = random_array(nfft, rng), b = random_array(nfft, rng);
      mpswap::f_swap_out(b.size() * 8, "tmp1fft.swp", b.data());
      std::vector<double> via_cmul = a;
      mpswap::f_swap_cmul(nfft, "tmp1fft.swp", via_cmul.data());
      std::vector<double> old = a;
      mpswap::f_swap_cmul_xchg(nfft, "tmp1fft.swp", a.data());
      EXPECT_EQ(a, via_cmul);
      EXPECT_EQ(file_bytes("tmp1fft.swp"), bytes_of(old.data(), old.size()));
    }
    // A longer image keeps what lies past the transform, and reads back whole: its checksums
    // hold the new bytes of the last block of the transform with the old ones after them.
    const int nfft = 1 << 16;
    std::vector<double> a = random_array(nfft, rng), longer = random_array(nfft, rng);
    longer.resize(longer.size() + 125, 7.25);  // the last block full, and 992 bytes more
    mpswap::f_swap_out(8 * longer.size(), "tmp1fft.swp", longer.data());
    std::vector<double> want = a;
    want.resize(longer.size(), 7.25);
    mpswap::f_swap_cmul_xchg(nfft, "tmp1fft.swp", a.data());
    std::vector<double> back(longer.size());
    mpswap::f_swap_in(8 * back.size(), "tmp1fft.swp", back.data());
    EXPECT_EQ(back, want);
  }
  par::set_threads(1);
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
    mpswap::f_swap_out(b.size() * 8, "tmp1fft.swp", b.data());
    mpswap::f_swap_out(c.size() * 8, "tmp2fft.swp", c.data());
    mpswap::f_swap_cmuladd(nfft, a.data(), "tmp1fft.swp", "tmp2fft.swp");
    EXPECT_EQ(a, want);
    EXPECT_EQ(file_bytes("tmp1fft.swp"), bytes_of(b.data(), b.size()));
    EXPECT_EQ(file_bytes("tmp2fft.swp"), bytes_of(c.data(), c.size()));
  }
}

// The one-pass product of a loaded slice with a transform in the file: the bits of the forward
// transform, f_swap_cmul and the backward transform, all in bit-reversed order, on one thread and
// on three. From 2^14 the long blocks take several read stretches in each direction, and 2^17
// shares its rows in three parts, each reading its own; the upper half of the slice is NaN and
// must not be read.
TEST_F(SwapFile, ConvolveIsTransformProductAndBackTransform) {
  std::mt19937_64 rng(18);
  std::uniform_int_distribution<int> digit(0, 9999);
  for (int threads : {1, 3}) {
    par::set_threads(threads);
    for (int nfft : {2, 4, 8, 1024, 1 << 14, 1 << 15, 1 << 17}) {
      SCOPED_TRACE(::testing::Message() << "nfft=" << nfft << ", " << threads << " threads");
      std::vector<double> a(size_t(nfft) + 2, 0.0), b = random_array(nfft, rng);
      a[0] = 3;
      for (int i = 1; i <= nfft / 2 + 1; i++) a[i] = digit(rng) - 5000 + 0.0;
      a[nfft + 1] = -1;
      std::vector<double> want = a;
      fft::tablefree::rfttrans_lower_rev(nfft, want.data() + 1);
      want = reference_product(nfft, want, b);
      fft::tablefree::rfttrans_rev_back(nfft, want.data() + 1);
      mpswap::f_swap_out(b.size() * 8, "tmp1fft.swp", b.data());
      for (int i = nfft / 2 + 2; i <= nfft; i++) a[i] = std::nan("");
      mpswap::f_swap_convolve(nfft, "tmp1fft.swp", a.data());
      EXPECT_EQ(std::memcmp(a.data(), want.data(), a.size() * 8), 0);
      EXPECT_EQ(file_bytes("tmp1fft.swp"), bytes_of(b.data(), b.size()));
    }
  }
  par::set_threads(1);
  // A missing or short file throws with no file left open.
  const int nfft = 1 << 14;
  std::vector<double> a(size_t(nfft) + 2, 1.0), b = random_array(nfft, rng);
  EXPECT_EQ(swap_failure("tmp2fft.swp", [&] { mpswap::f_swap_convolve(nfft, "tmp2fft.swp", a.data()); }),
            message("tmp2fft.swp", ENOENT));
  for (size_t cut : {size_t(4), 8 * size_t(nfft / 2 + 100), 8 * size_t(nfft + 1)}) {
    SCOPED_TRACE(::testing::Message() << "bytes=" << cut);
    mpswap::f_swap_out(cut, "tmp1fft.swp", b.data());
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
  mpswap::f_swap_out(a.size() * 8, "tmp1fft.swp", a.data());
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
    mpswap::f_swap_out(cut, "tmp1fft.swp", b.data());
    EXPECT_EQ(swap_failure("tmp1fft.swp", [&] { mpswap::f_swap_cmul(nfft, "tmp1fft.swp", a.data()); }),
              short_message("tmp1fft.swp"));
    mpswap::f_swap_out(cut, "tmp1fft.swp", b.data());
    EXPECT_EQ(swap_failure("tmp1fft.swp",
                           [&] { mpswap::f_swap_cmul_xchg(nfft, "tmp1fft.swp", a.data()); }),
              short_message("tmp1fft.swp"));
    mpswap::f_swap_out(b.size() * 8, "tmp1fft.swp", b.data());
    mpswap::f_swap_out(cut, "tmp2fft.swp", b.data());
    EXPECT_EQ(swap_failure("tmp2fft.swp",
                           [&] { mpswap::f_swap_cmuladd(nfft, a.data(), "tmp1fft.swp", "tmp2fft.swp"); }),
              short_message("tmp2fft.swp"));
  }
  std::vector<int16_t> x = oracle::make<int16_t>(100, 1, 0, {1});
  mpswap::f_swap_out(mp_bytes<int16_t>(50), "tmp1var.swp", x.data());
  EXPECT_EQ(swap_failure("tmp1var.swp",
                         [&] { mpswap::f_swap_in(mp_bytes<int16_t>(100), "tmp1var.swp", x.data()); }),
            short_message("tmp1var.swp"));
  mpswap::f_swap_out(0, "tmp1var.swp", x.data());
  EXPECT_EQ(swap_failure("tmp1var.swp", [&] { mpswap::f_swap_in(8, "tmp1var.swp", x.data()); }),
            short_message("tmp1var.swp"));
  // Read by three threads, an image cut in its second part fails in the second and third.
  std::vector<double> big = random_array(400000, rng);
  mpswap::f_swap_out(8 * 200000, "tmp1fft.swp", big.data());
  par::set_threads(3);
  EXPECT_EQ(swap_failure("tmp1fft.swp",
                         [&] { mpswap::f_swap_in(8 * big.size(), "tmp1fft.swp", big.data()); }),
            short_message("tmp1fft.swp"));
  // So is an exchange by three threads over a transform cut in its second part.
  const int long_nfft = 1 << 19;
  std::vector<double> a = random_array(long_nfft, rng), c = random_array(long_nfft, rng);
  mpswap::f_swap_out(8 * size_t(long_nfft / 2), "tmp1fft.swp", c.data());
  EXPECT_EQ(swap_failure("tmp1fft.swp",
                         [&] { mpswap::f_swap_cmul_xchg(long_nfft, "tmp1fft.swp", a.data()); }),
            short_message("tmp1fft.swp"));
  par::set_threads(1);
}

// A file-size limit (with SIGXFSZ ignored) makes the write that crosses it fail with EFBIG.
TEST_F(SwapFile, FileSizeLimitThrows) {
  std::vector<double> a(8194, 0.25), earlier(500, -3.5);
  std::string small_ok, big_fails, cut_fails;
  mpswap::f_swap_out(4000, "tmp1fft.swp", earlier.data());  // rewritten below
  {
    testing_support::ScopedFileSizeLimit limit(4096);
    ASSERT_TRUE(limit.ok());
    try {
      mpswap::f_swap_out(4000, "tmp1var.swp", a.data());  // under the limit
      small_ok = "ok";
    } catch (const swap_error &e) {
      small_ok = e.what();
    }
    big_fails = swap_failure("tmp1fft.swp", [&] { mpswap::f_swap_out(8 * 8194, "tmp1fft.swp", a.data()); });
    cut_fails = swap_failure("tmp2var.swp", [&] { mpswap::f_swap_out(5000, "tmp2var.swp", a.data()); }, 1);
  }
  EXPECT_EQ(small_ok, "ok");
  EXPECT_EQ(big_fails, message("tmp1fft.swp", EFBIG));
  EXPECT_EQ(cut_fails, message("tmp2var.swp", EFBIG));
  // The failed rewrite leaves no image: neither the earlier one nor what of the new one fitted
  // is read.
  for (size_t nbytes : {size_t(4000), size_t(4096)})
    EXPECT_EQ(swap_failure("tmp1fft.swp", [&] { mpswap::f_swap_in(nbytes, "tmp1fft.swp", a.data()); }),
              short_message("tmp1fft.swp"));
  // An image long enough to have its blocks reserved first fails in the same way, and one
  // within the limit is written exactly.
  std::vector<double> image(1 << 19, 0.75);  // 4 MiB, and a prefix of 2 MiB
  std::string reserved_fails;
  {
    testing_support::ScopedFileSizeLimit limit(3 << 20);
    ASSERT_TRUE(limit.ok());
    reserved_fails = swap_failure(
        "tmp2fft.swp", [&] { mpswap::f_swap_out(8 * image.size(), "tmp2fft.swp", image.data()); }, 1);
    mpswap::f_swap_out(8 * image.size() / 2, "tmp3fft.swp", image.data());
  }
  EXPECT_EQ(reserved_fails, message("tmp2fft.swp", EFBIG));
  EXPECT_EQ(file_bytes("tmp3fft.swp"), bytes_of(image.data(), image.size() / 2));
}

// ---- Files that are not the run's.

namespace {

// Things that may stand at a swap name. The victim lies in another directory; tmp1var.swp is
// another swap file of the run.
enum class Plant {
  kSymlinkToVictim,
  kDanglingSymlink,
  kHardLinkToVictim,
  kFifo,
  kSymlinkToDevZero,
  kSymlinkToOtherSwapFile,
  kHardLinkToOtherSwapFile,
  kForeignFile,
  kDeviceNode,
};
struct PlantRow {
  Plant plant;
  const char *what;
};
const PlantRow kPlants[] = {
    {Plant::kSymlinkToVictim, "symlink to a file in another directory"},
    {Plant::kDanglingSymlink, "dangling symlink"},
    {Plant::kHardLinkToVictim, "hard link to a file in another directory"},
    {Plant::kFifo, "FIFO"},
    {Plant::kSymlinkToDevZero, "symlink to /dev/zero"},
    {Plant::kSymlinkToOtherSwapFile, "symlink to another swap file of the run"},
    {Plant::kHardLinkToOtherSwapFile, "hard link to another swap file of the run"},
    {Plant::kForeignFile, "regular file of someone else"},
    {Plant::kDeviceNode, "character device node"},
};

const char kVictim[] = "outside/victim";
const char kNowhere[] = "outside/nowhere";  // the dangling link's target
const char kOther[] = "tmp1var.swp";
const std::string kVictimText = "the victim's bytes\n";

// A fixture with a victim file and another swap file of the run, and an alarm: an open that
// waits (on a FIFO) kills the test instead of hanging it.
class SwapFilePlanted : public SwapFile {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir("outside", 0700), 0);
    write_file(kVictim, kVictimText);
    other_ = oracle::random_number<int16_t>(30, 10000, rng_);
    mpswap::f_swap_out(mp_bytes<int16_t>(30), kOther, other_.data());
    alarm(60);
  }
  void TearDown() override {
    alarm(0);
    EXPECT_EQ(file_bytes(kVictim), std::vector<unsigned char>(kVictimText.begin(), kVictimText.end()));
    EXPECT_FALSE(exists(kNowhere));
    EXPECT_EQ(file_bytes(kOther), bytes_of(other_.data(), mp_elements<int16_t>(30)));
  }

  // Plants the thing at name (which must be free); false if this system does not let it.
  bool plant(Plant p, const char *name) {
    switch (p) {
      case Plant::kSymlinkToVictim: return symlink("outside/victim", name) == 0;
      case Plant::kDanglingSymlink: return symlink("outside/nowhere", name) == 0;
      case Plant::kHardLinkToVictim: return link(kVictim, name) == 0;
      case Plant::kFifo: return mkfifo(name, 0600) == 0;
      case Plant::kSymlinkToDevZero: return symlink("/dev/zero", name) == 0;
      case Plant::kSymlinkToOtherSwapFile: return symlink(kOther, name) == 0;
      case Plant::kHardLinkToOtherSwapFile: return link(kOther, name) == 0;
      case Plant::kForeignFile: write_file(name, "someone else's\n"); return exists(name);
      case Plant::kDeviceNode: return mknod(name, S_IFCHR | 0600, makedev(1, 3)) == 0;
    }
    return false;
  }

  std::mt19937_64 rng_{21};
  std::vector<int16_t> other_;
};

}  // namespace

// Whatever stands at a swap name before the run creates it is refused, never written through
// and never read: it is left as it was.
TEST_F(SwapFilePlanted, ThingAtTheNameBeforeCreationIsRefused) {
  const char *f = "tmp1fft.swp";
  std::vector<double> a(8194, 0.5);
  std::vector<int16_t> x = oracle::make<int16_t>(8, 1, 0, {1});
  for (const PlantRow &row : kPlants) {
    SCOPED_TRACE(row.what);
    if (!plant(row.plant, f)) {
      ASSERT_EQ(row.plant, Plant::kDeviceNode) << std::strerror(errno);
      continue;  // no device nodes without the privilege
    }
    const ino_t planted = inode_of(f);
    for (size_t nbytes : {size_t(40), 8 * a.size()})
      EXPECT_EQ(swap_failure(f, [&] { mpswap::f_swap_out(nbytes, f, a.data()); }), message(f, EEXIST));
    EXPECT_EQ(swap_failure(f, [&] { mpswap::f_swap_in(40, f, a.data()); }), not_ours(f));
    EXPECT_EQ(swap_failure(f, [&] { mpswap::f_swap_in_number(mp_bytes<int16_t>(8), 10, f, x.data()); }),
              not_ours(f));
    EXPECT_EQ(inode_of(f), planted);
    ASSERT_EQ(unlink(f), 0);
  }
}

// The same things put in place of the run's file after it was created: every open refuses.
TEST_F(SwapFilePlanted, ThingInPlaceOfTheRunsFileIsRefusedByEveryOpen) {
  const char *f = "tmp1fft.swp", *g = "tmp2fft.swp";
  const int nfft = 8;
  std::vector<double> a(nfft + 2, 0.5), b(nfft + 2, 0.25);
  std::vector<int16_t> x = oracle::make<int16_t>(8, 1, 0, {1});
  mpswap::f_swap_out(8 * b.size(), g, b.data());
  for (const PlantRow &row : kPlants) {
    SCOPED_TRACE(row.what);
    mpswap::f_swap_out(8 * b.size(), f, b.data());
    ASSERT_EQ(unlink(f), 0);
    if (!plant(row.plant, f)) {
      ASSERT_EQ(row.plant, Plant::kDeviceNode) << std::strerror(errno);
      continue;
    }
    const ino_t planted = inode_of(f);
    const std::function<void()> opens[] = {
        [&] { mpswap::f_swap_out(8 * a.size(), f, a.data()); },
        [&] { mpswap::f_swap_in(8 * a.size(), f, a.data()); },
        [&] { mpswap::f_swap_in_number(mp_bytes<int16_t>(8), 10, f, x.data()); },
        [&] { mpswap::f_swap_cmul(nfft, f, a.data()); },
        [&] { mpswap::f_swap_cmul_xchg(nfft, f, a.data()); },
        [&] { mpswap::f_swap_cmuladd(nfft, a.data(), f, g); },
        [&] { mpswap::f_swap_cmuladd(nfft, a.data(), g, f); },
        [&] { mpswap::f_swap_convolve(nfft, f, a.data()); },
    };
    for (size_t i = 0; i < std::size(opens); i++)
      EXPECT_EQ(swap_failure(f, opens[i]), not_ours(f)) << "open " << i;
    EXPECT_EQ(inode_of(f), planted);
    ASSERT_EQ(unlink(f), 0);
  }
  EXPECT_EQ(file_bytes(g), bytes_of(b.data(), b.size()));
}

// A run that starts clears each swap name: whatever stands there goes as a name, and the
// thing it pointed to stays.
TEST_F(SwapFilePlanted, ClearRemovesWhateverStandsAtTheName) {
  const char *f = "tmp1fft.swp";
  for (const PlantRow &row : kPlants) {
    SCOPED_TRACE(row.what);
    if (!plant(row.plant, f)) {
      ASSERT_EQ(row.plant, Plant::kDeviceNode) << std::strerror(errno);
      continue;
    }
    mpswap::f_swap_clear(f);
    EXPECT_FALSE(exists(f));
  }
  mpswap::f_swap_clear(f);  // nothing there
  // The run's own file goes too, and its entry with it: a file that someone else puts at the
  // name afterwards is not taken for it.
  std::vector<double> a(10, 0.5);
  mpswap::f_swap_out(80, f, a.data());
  mpswap::f_swap_clear(f);
  EXPECT_FALSE(exists(f));
  write_file(f, "someone else's\n");
  EXPECT_EQ(swap_failure(f, [&] { mpswap::f_swap_out(80, f, a.data()); }), message(f, EEXIST));
  ASSERT_EQ(unlink(f), 0);
  // A directory is not cleared.
  ASSERT_EQ(mkdir(f, 0700), 0);
  EXPECT_EQ(swap_failure(f, [&] { mpswap::f_swap_clear(f); }), message(f, EISDIR));
  struct stat st;
  EXPECT_TRUE(lstat(f, &st) == 0 && S_ISDIR(st.st_mode));
}

// Only the run's own files, still in place, are removed: a file of the same name that the run
// did not create, or that took the place of the run's file, stays.
TEST_F(SwapFilePlanted, RemoveTakesOnlyTheRunsFiles) {
  std::vector<double> a(10, 0.5);
  auto replace = [](const char *name) {  // someone renames their own file over the run's
    write_file("outside/replacement", "someone else's\n");
    ASSERT_EQ(rename("outside/replacement", name), 0);
  };
  write_file("tmpavar.swp", "someone else's\n");  // never the run's
  mpswap::f_swap_out(80, "tmpcvar.swp", a.data());
  replace("tmpcvar.swp");
  mpswap::f_swap_out(80, "tmp2var.swp", a.data());
  mpswap::f_swap_remove("tmpavar.swp");
  mpswap::f_swap_remove("tmpcvar.swp");
  mpswap::f_swap_remove("tmp2var.swp");
  mpswap::f_swap_remove("nothing.swp");
  EXPECT_EQ(oracle::dir_entries(),
            (std::vector<std::string>{"outside", "tmp1var.swp", "tmpavar.swp", "tmpcvar.swp"}));
  // The replaced file's entry is gone: its name is now a name the run never created.
  EXPECT_EQ(swap_failure("tmpcvar.swp", [&] { mpswap::f_swap_out(80, "tmpcvar.swp", a.data()); }),
            message("tmpcvar.swp", EEXIST));
  {
    mpswap::f_swap_out(80, "tmp2var.swp", a.data());
    mpswap::swap_file_cleanup cleanup{"tmp2var.swp", "tmpavar.swp", "tmpcvar.swp"};
  }
  EXPECT_EQ(oracle::dir_entries(),
            (std::vector<std::string>{"outside", "tmp1var.swp", "tmpavar.swp", "tmpcvar.swp"}));
  ASSERT_EQ(unlink("tmpavar.swp"), 0);
  ASSERT_EQ(unlink("tmpcvar.swp"), 0);

  // All at once, as from a signal handler: the live files that are still the run's, and errno
  // as it was.
  mpswap::f_swap_out(80, "tmp2var.swp", a.data());
  mpswap::f_swap_out(80, "tmp1fft.swp", a.data());
  mpswap::f_swap_out(80, "tmpavar.swp", a.data());
  replace("tmpavar.swp");
  write_file("tmpcvar.swp", "someone else's\n");
  static void (*const remove_all)(int) = [](int) { mpswap::f_swap_remove_all(); };
  void (*old_handler)(int) = std::signal(SIGUSR1, remove_all);
  errno = EDOM;
  std::raise(SIGUSR1);
  EXPECT_EQ(errno, EDOM);
  std::signal(SIGUSR1, old_handler);
  EXPECT_EQ(oracle::dir_entries(), (std::vector<std::string>{"outside", "tmpavar.swp", "tmpcvar.swp"}));
  EXPECT_EQ(swap_failure("tmpavar.swp", [&] { mpswap::f_swap_out(80, "tmpavar.swp", a.data()); }),
            message("tmpavar.swp", EEXIST));
  mpswap::f_swap_out(mp_bytes<int16_t>(30), kOther, other_.data());  // for the teardown's check
}

// Swap names are plain names of the working directory, and the registry has room for
// kSwapFilesMax files at a time.
TEST_F(SwapFile, NamesAndRoomOfTheRegistry) {
  std::vector<double> a(10, 0.5);
  ASSERT_EQ(mkdir("sub", 0700), 0);
  const std::string longest(mpswap::kSwapNameMax, 'n'), too_long(mpswap::kSwapNameMax + 1, 'n');
  for (const char *bad : {"", "sub/tmp1var.swp", "/tmp/tmp1var.swp", too_long.c_str()}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(swap_failure(bad, [&] { mpswap::f_swap_out(80, bad, a.data()); }),
              std::string(bad) + ": not a swap file name");
    EXPECT_EQ(swap_failure(bad, [&] { mpswap::f_swap_clear(bad); }),
              std::string(bad) + ": not a swap file name");
  }
  EXPECT_EQ(oracle::dir_entries(), std::vector<std::string>{"sub"});
  EXPECT_TRUE(std::filesystem::is_empty("sub"));
  mpswap::f_swap_out(80, longest.c_str(), a.data());
  mpswap::f_swap_remove(longest.c_str());

  std::vector<std::string> names;
  for (size_t i = 0; i <= mpswap::kSwapFilesMax; i++) names.push_back("f" + std::to_string(i) + ".swp");
  for (size_t i = 0; i < mpswap::kSwapFilesMax; i++) mpswap::f_swap_out(80, names[i].c_str(), a.data());
  const char *last = names.back().c_str();
  EXPECT_EQ(swap_failure(last, [&] { mpswap::f_swap_out(80, last, a.data()); }),
            std::string(last) + ": too many swap files");
  EXPECT_FALSE(exists(last));
  mpswap::f_swap_out(40, names[0].c_str(), a.data());  // a file already in the registry
  mpswap::f_swap_remove(names[3].c_str());
  mpswap::f_swap_out(80, last, a.data());
  EXPECT_EQ(file_bytes(last), bytes_of(a.data(), a.size()));
}

// A name placed in another directory lives there and nowhere else: it is created, read,
// exchanged and removed there, what stands at the same name in the working directory is never
// touched, a link put in place of the file there is refused and never followed, and clearing
// removes whatever stands at the name there. Placing the name back in the working directory
// leaves the registered file where it was made.
TEST_F(SwapFilePlanted, PlacedNameLivesInItsDirectory) {
  const char *f = "tmp1fft.swp";
  const int nfft = 1 << 13;
  std::mt19937_64 rng(5);
  std::vector<double> a = random_array(nfft, rng), b = random_array(nfft, rng);
  ASSERT_EQ(mkdir("placed", 0700), 0);
  const int dir = open("placed", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  const std::string own = "the working directory's own\n";
  write_file(f, own);
  const int fds = oracle::open_fd_count();
  mpswap::f_swap_place(f, dir);
  mpswap::f_swap_out(8 * a.size(), f, a.data());
  EXPECT_EQ(file_bytes("placed/tmp1fft.swp"), bytes_of(a.data(), a.size()));
  std::vector<double> m = b;
  mpswap::f_swap_cmul_xchg(nfft, f, m.data());
  EXPECT_EQ(m, reference_product(nfft, b, a));
  EXPECT_EQ(file_bytes("placed/tmp1fft.swp"), bytes_of(b.data(), b.size()));
  std::vector<double> back(a.size());
  mpswap::f_swap_in(8 * back.size(), f, back.data());
  EXPECT_EQ(back, b);
  mpswap::f_swap_place(f, AT_FDCWD);  // the registered file stays known where it was made
  mpswap::f_swap_in(8 * back.size(), f, back.data());
  EXPECT_EQ(back, b);
  mpswap::f_swap_place(f, dir);
  mpswap::f_swap_remove_all();  // the fixture's other file goes too
  EXPECT_TRUE(std::filesystem::is_empty("placed"));
  EXPECT_EQ(oracle::open_fd_count(), fds - 1);
  mpswap::f_swap_out(mp_bytes<int16_t>(30), kOther, other_.data());  // for the teardown's check

  mpswap::f_swap_out(8 * a.size(), f, a.data());
  ASSERT_EQ(unlink("placed/tmp1fft.swp"), 0);
  ASSERT_EQ(symlink("../outside/victim", "placed/tmp1fft.swp"), 0);
  EXPECT_EQ(swap_failure(f, [&] { mpswap::f_swap_in(8 * a.size(), f, back.data()); }), not_ours(f));
  EXPECT_EQ(swap_failure(f, [&] { mpswap::f_swap_out(8 * a.size(), f, a.data()); }), not_ours(f));
  mpswap::f_swap_remove(f);
  EXPECT_TRUE(exists("placed/tmp1fft.swp"));
  mpswap::f_swap_clear(f);
  EXPECT_TRUE(std::filesystem::is_empty("placed"));
  EXPECT_EQ(file_bytes(f), std::vector<unsigned char>(own.begin(), own.end()));
  mpswap::f_swap_place(f, AT_FDCWD);
  ASSERT_EQ(unlink(f), 0);
  close(dir);
}

// A full disk: a tmpfs of 64 KiB mounted in the scratch directory (skipped where this process
// may not mount). The write that finds no room throws ENOSPC naming the file; the tier leaves
// the partial file, and the caller's cleanup removes it.
class SwapFileFullDisk : public SwapFile {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir("small", 0700), 0);
    if (mount("tmpfs", "small", "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    mounted_ = true;
    ASSERT_EQ(chdir("small"), 0);
  }
  void TearDown() override {
    if (!mounted_) return;
    mpswap::f_swap_remove_all();
    EXPECT_EQ(chdir(dir_.path().c_str()), 0);
    EXPECT_EQ(umount2("small", MNT_DETACH), 0) << std::strerror(errno);
  }
  bool mounted_ = false;
};

TEST_F(SwapFileFullDisk, WriteWithoutRoomThrowsAndCleanupRemovesThePart) {
  std::vector<double> a(100 * 1024 / 8, 0.5);  // 100 KiB
  const char *f = "tmp1fft.swp", *g = "tmp1var.swp";
  EXPECT_EQ(swap_failure(f, [&] { mpswap::f_swap_out(8 * a.size(), f, a.data()); }, 1),
            message(f, ENOSPC));
  EXPECT_TRUE(exists(f));
  // With the disk full a small image fails as a large one does.
  EXPECT_EQ(swap_failure(g, [&] { mpswap::f_swap_out(40, g, a.data()); }, 1), message(g, ENOSPC));
  {
    mpswap::swap_file_cleanup cleanup{f, g};
  }
  // So does an image long enough to have its blocks reserved first, on an empty disk.
  std::vector<double> image(1 << 17, 0.5);  // 1 MiB
  const char *h = "tmp2fft.swp";
  EXPECT_EQ(swap_failure(h, [&] { mpswap::f_swap_out(8 * image.size(), h, image.data()); }, 1),
            message(h, ENOSPC));
  {
    mpswap::swap_file_cleanup cleanup{h};
  }
  EXPECT_TRUE(oracle::dir_entries().empty());
  mpswap::f_swap_out(40, g, a.data());  // room again
  EXPECT_EQ(file_bytes(g).size(), 40u);
}

// ---- Validated number reads.

// An image that is no mp number is refused, wherever the fault lies in the stretches it is
// read through and in the parts that threads read; a valid one is read exactly, and nothing
// past its k digits is looked at.
TEST_F(SwapFile, NumberReadChecksTheImage) {
  const char *f = "tmp1var.swp";
  // 3.2 MB: the second stretch starts at digit 16380, and with 3 threads the image is read in
  // three parts, the last from digit 1064940.
  const int kLong = 1600000;
  struct Row {
    const char *what;
    int radix, k, written;  // digits read, digits in the file
    std::function<void(int16_t *)> change;
    bool valid;
  };
  auto digit = [](int i, int v) { return [=](int16_t *x) { mp_digits(x)[i] = int16_t(v); }; };
  auto sign = [](int s) { return [=](int16_t *x) { mp_set_sign(x, s); }; };
  auto zero = [](int16_t *x) {
    mp_set_sign(x, 0);
    mp_set_exponent(x, 0);
    for (int i = 0; i < kLong; i++) mp_digits(x)[i] = 0;
  };
  auto then = [](std::function<void(int16_t *)> a, std::function<void(int16_t *)> b) {
    return [=](int16_t *x) { a(x); b(x); };
  };
  const Row rows[] = {
      {"sign 2", 10000, 9, 9, sign(2), false},
      {"sign -2", 10000, 9, 9, sign(-2), false},
      {"digit = radix", 10000, 9, 9, digit(5, 10000), false},
      {"negative digit", 10000, 9, 9, digit(3, -1), false},
      {"leading zero, sign 1", 10000, 9, 9, then(sign(1), digit(0, 0)), false},
      {"leading zero, sign -1", 10000, 9, 9, then(sign(-1), digit(0, 0)), false},
      {"sign 0 with a digit", 10000, 9, 9, then(zero, digit(7, 1)), false},
      {"sign 0 with an exponent", 10000, 9, 9,
       then(zero, [](int16_t *x) { mp_set_exponent(x, 3); }), false},
      {"digit = radix, first stretch end", 10000, kLong, kLong, digit(16379, 10000), false},
      {"digit = radix, second stretch", 10000, kLong, kLong, digit(16380, 10000), false},
      {"negative digit, last", 10000, kLong, kLong, digit(kLong - 1, -30000), false},
      {"sign 0, last digit 1", 10000, kLong, kLong, then(zero, digit(kLong - 1, 1)), false},
      {"radix 32768, digit -32768", 32768, 9, 9, digit(4, -32768), false},
      {"radix 10, digit 10", 10, 9, 9, digit(8, 10), false},
      {"random", 10000, 9, 9, [](int16_t *) {}, true},
      {"largest digits", 10000, kLong, kLong,
       [](int16_t *x) { for (int i = 0; i < kLong; i++) mp_digits(x)[i] = 9999; }, true},
      {"zero", 10000, 9, 9, zero, true},
      {"zero, long", 10000, kLong, kLong, zero, true},
      {"k = 0", 10000, 0, 9, [](int16_t *x) { mp_set_exponent(x, 77); }, true},
      {"k = 0, zero", 10000, 0, 0, zero, true},
      {"bad digit past the k read", 10000, 17, 40, digit(30, 10000), true},
      {"radix 32768, digit 32767", 32768, 9, 9, digit(4, 32767), true},
      {"radix 10", 10, 9, 9, [](int16_t *x) { for (int i = 1; i < 9; i++) mp_digits(x)[i] = 9; }, true},
  };
  std::mt19937_64 rng(22);
  for (int threads : {1, 3})
  for (const Row &row : rows) {
    SCOPED_TRACE(::testing::Message() << row.what << ", " << threads << " threads");
    par::set_threads(threads);
    std::vector<int16_t> x = oracle::random_number<int16_t>(kLong, std::min(row.radix, 10000), rng);
    row.change(x.data());
    mpswap::f_swap_out(mp_bytes<int16_t>(row.written), f, x.data());
    const size_t nbytes = mp_bytes<int16_t>(row.k);
    std::vector<int16_t> y(x.size(), int16_t(-7));
    if (row.valid) {
      mpswap::f_swap_in_number(nbytes, row.radix, f, y.data());
      EXPECT_TRUE(std::equal(y.begin(), y.begin() + mp_elements<int16_t>(row.k), x.begin()));
      EXPECT_TRUE(std::all_of(y.begin() + mp_elements<int16_t>(row.k), y.end(),
                              [](int16_t v) { return v == -7; }));
    } else {
      EXPECT_EQ(swap_failure(f, [&] { mpswap::f_swap_in_number(nbytes, row.radix, f, y.data()); }),
                std::string(f) + ": not a valid number");
    }
  }
  par::set_threads(1);
}

// ---- Checksums of what was written.

namespace {

using mpswap::detail::block_begin;
using mpswap::detail::block_of;
using mpswap::detail::ChecksumPath;

// The checksum as its definition says, a bit at a time: the bits of each byte from bit 0 on
// are the coefficients from the highest down, m(x) x^64 mod the polynomial, kept with
// coefficient x^k in bit k and then reflected.
uint64_t checksum_by_definition(uint64_t crc_reflected, const unsigned char *p, size_t nbytes) {
  uint64_t r = 0;
  for (int i = 0; i < 64; i++) r |= ((crc_reflected >> i) & 1) << (63 - i);
  for (size_t i = 0; i < nbytes; i++)
    for (int j = 0; j < 8; j++) {
      const uint64_t in = (r >> 63) ^ ((p[i] >> j) & 1);
      r = (r << 1) ^ (in != 0 ? mpswap::detail::kChecksumPoly : 0);
    }
  uint64_t reflected = 0;
  for (int i = 0; i < 64; i++) reflected |= ((r >> i) & 1) << (63 - i);
  return reflected;
}

// The message of a changed byte: blocks of 32 KiB from byte 24, after a first one of 24 bytes.
std::string changed(const char *file, size_t byte) {
  const size_t block = byte < 24 ? 0 : 24 + (byte - 24) / 32768 * 32768;
  return std::string(file) + ": changed since this run wrote it (the block at byte " +
         std::to_string(block) + " does not match its checksum)";
}

// Changes the file's bytes on disk, behind the registry's back: the same file with other bytes,
// as a disk that alters a block or a program that writes into the file would leave it.
void change_on_disk(const char *name, size_t at, const std::function<void(unsigned char *, size_t)> &change,
                    size_t len = 1) {
  const int fd = open(name, O_RDWR);
  ASSERT_GE(fd, 0) << name;
  std::vector<unsigned char> b(len);
  ASSERT_EQ(pread(fd, b.data(), len, off_t(at)), ssize_t(len));
  change(b.data(), len);
  ASSERT_EQ(pwrite(fd, b.data(), len, off_t(at)), ssize_t(len));
  close(fd);
}
void flip_bit(const char *name, size_t at, int bit) {
  change_on_disk(name, at, [bit](unsigned char *b, size_t) { b[0] ^= static_cast<unsigned char>(1 << bit); });
}

}  // namespace

// Every path, at every length around its folding steps and the block sizes, from aligned and
// unaligned addresses, and continued from a checksum so far, gives the bits of the definition.
TEST(SwapChecksum, EveryPathGivesTheBitsOfTheDefinition) {
  std::mt19937_64 rng(31);
  std::vector<unsigned char> data(40000 + 8);
  for (unsigned char &b : data) b = static_cast<unsigned char>(rng());
  const size_t lengths[] = {0, 1, 7, 8, 15, 16, 23, 24, 127, 128, 255, 256, 257, 271, 383, 384,
                            511, 512, 513, 1000, 4096, 32760, 32768, 40000};
  int paths = 0;
  for (ChecksumPath path : {ChecksumPath::kPortable, ChecksumPath::kClmul128, ChecksumPath::kClmul256,
                            ChecksumPath::kClmul512}) {
    if (!mpswap::detail::checksum_path_available(path)) continue;
    paths++;
    for (size_t n : lengths)
      for (size_t align : {0, 1, 7}) {
        SCOPED_TRACE(::testing::Message() << "path " << int(path) << ", " << n << " bytes at +" << align);
        const unsigned char *p = data.data() + align;
        const uint64_t want = checksum_by_definition(0, p, n);
        EXPECT_EQ(mpswap::detail::checksum_on(path, 0, p, n), want);
        for (size_t cut : {size_t(1), size_t(8), n / 3, n > 0 ? n - 1 : 0}) {
          if (cut > n) continue;
          const uint64_t head = mpswap::detail::checksum_on(path, 0, p, cut);
          EXPECT_EQ(mpswap::detail::checksum_on(path, head, p + cut, n - cut), want) << "cut " << cut;
        }
      }
  }
  EXPECT_GE(paths, 1);
  EXPECT_TRUE(mpswap::detail::checksum_path_available(mpswap::detail::checksum_path()));
}

// What the polynomial guarantees within a block: x + 1 divides it (an even number of terms, x^64
// included), so every change of an odd number of bits is caught, and x^d is not 1 for any d
// below the bits of a block (two bits d apart change the checksum by x^s (1 + x^d)).
TEST(SwapChecksum, PolynomialCatchesOddChangesAndEveryTwoBits) {
  EXPECT_EQ(__builtin_popcountll(mpswap::detail::kChecksumPoly) % 2, 1);
  uint64_t r = 1;  // x^d mod the polynomial, coefficient x^k in bit k
  size_t ones = 0;
  for (size_t d = 1; d <= 8 * mpswap::detail::kBlockBytes; d++) {
    r = (r << 1) ^ ((r >> 63) != 0 ? mpswap::detail::kChecksumPoly : 0);
    ones += r == 1;
  }
  EXPECT_EQ(ones, 0u);
}

// One bit changed on disk between the write and the read, at the first byte, on both sides of
// each edge of the first blocks, inside a block, in the sign slot and at the last byte: every
// read of the transform refuses it, naming the block, on one thread and on three (2^17 is read
// in three parts by the whole-image read, the exchange and the one-pass product). The change is
// caught as the block is read, whatever reads it; put back, the file reads again, except after
// the exchange pass, which has overwritten part of the file by then and forgets its image.
TEST_F(SwapFile, ChangedTransformIsRefusedByEveryRead) {
  const char *f = "tmp1fft.swp", *g = "tmp2fft.swp";
  const int nfft = 1 << 17;
  const size_t nbytes = 8 * (size_t(nfft) + 2);
  std::mt19937_64 rng(32);
  const std::vector<double> b = random_array(nfft, rng), c = random_array(nfft, rng);
  std::vector<double> a(b.size());
  struct Reader {
    const char *what;
    std::function<void()> read;
    bool forgets;      // the pass has written part of the file when it finds the change
  };
  const Reader readers[] = {
      {"f_swap_in", [&] { mpswap::f_swap_in(nbytes, f, a.data()); }, false},
      {"f_swap_cmul", [&] { mpswap::f_swap_cmul(nfft, f, a.data()); }, false},
      {"f_swap_cmuladd, file 1", [&] { mpswap::f_swap_cmuladd(nfft, a.data(), f, g); }, false},
      {"f_swap_cmuladd, file 2", [&] { mpswap::f_swap_cmuladd(nfft, a.data(), g, f); }, false},
      {"f_swap_convolve", [&] { mpswap::f_swap_convolve(nfft, f, a.data()); }, false},
      {"f_swap_cmul_xchg", [&] { mpswap::f_swap_cmul_xchg(nfft, f, a.data()); }, true},
  };
  const size_t kB = mpswap::detail::kBlockBytes;
  const size_t positions[] = {0, 23, 24, 24 + kB - 1, 24 + kB, 24 + 2 * kB + 4321, 500003,
                              nbytes - 8, nbytes - 1};
  for (int threads : {1, 3}) {
    par::set_threads(threads);
    for (const Reader &reader : readers)
      for (size_t at : positions) {
        SCOPED_TRACE(::testing::Message() << reader.what << ", byte " << at << ", " << threads << " threads");
        mpswap::f_swap_out(nbytes, f, b.data());
        mpswap::f_swap_out(nbytes, g, c.data());
        flip_bit(f, at, int(at % 8));
        std::fill(a.begin(), a.end(), 0.5);
        EXPECT_EQ(swap_failure(f, reader.read), changed(f, at));
        flip_bit(f, at, int(at % 8));
        if (reader.forgets) {
          EXPECT_EQ(swap_failure(f, readers[0].read), short_message(f));
        } else {
          reader.read();
        }
      }
  }
  par::set_threads(1);
}

// Whole blocks altered as a disk may alter them: zeroed, given the bytes of another block (a
// write that went astray), or the whole file back at an earlier image of the same length (a
// write that was lost). The first block that differs is named.
TEST_F(SwapFile, AlteredBlocksAreRefused) {
  const char *f = "tmp1fft.swp";
  const size_t kB = mpswap::detail::kBlockBytes, nbytes = 8 * 65538;
  std::mt19937_64 rng(33);
  const std::vector<double> b = random_array(65536, rng), earlier = random_array(65536, rng);
  std::vector<double> a(b.size());
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(b.data());
  struct Row {
    const char *what;
    std::function<void()> alter;
    size_t block_at;
  };
  const Row rows[] = {
      {"block 5 zeroed", [&] {
         change_on_disk(f, block_begin(5), [](unsigned char *p, size_t n) { std::fill(p, p + n, 0); }, kB);
       }, block_begin(5)},
      {"block 3 holds block 2", [&] {
         change_on_disk(f, block_begin(3),
                        [&](unsigned char *p, size_t n) { std::copy(bytes + block_begin(2), bytes + block_begin(2) + n, p); },
                        kB);
       }, block_begin(3)},
      {"the earlier image", [&] { write_file(f, earlier.data(), nbytes); }, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    mpswap::f_swap_out(nbytes, f, earlier.data());
    mpswap::f_swap_out(nbytes, f, b.data());
    row.alter();
    EXPECT_EQ(swap_failure(f, [&] { mpswap::f_swap_in(nbytes, f, a.data()); }), changed(f, row.block_at));
  }
}

// A number changed on disk, read whole and as a prefix on one thread and on three (1.6 million
// digits are read in three parts of 33 blocks): the change is refused in whichever part reads
// it, also past the end of a prefix within the last block it reads, where the whole block is
// checked; a change in a block past those the prefix reads is never seen, and the prefix comes
// out exact. The digit raised by one is the change that once gave wrong digits of pi.
TEST_F(SwapFile, ChangedNumberIsRefusedWhereverItIsRead) {
  const char *f = "tmpcvar.swp";
  const int n = 1600000;
  const size_t nbytes = mp_bytes<int16_t>(n);
  std::mt19937_64 rng(34);
  const std::vector<int16_t> x = oracle::random_number<int16_t>(n, 10000, rng);
  auto digit_byte = [](int i) { return mp_bytes<int16_t>(i); };
  auto raise_digit = [&](int i) {
    change_on_disk(f, digit_byte(i), [](unsigned char *p, size_t) {
      int16_t d;
      std::memcpy(&d, p, 2);
      d = int16_t(d + 1);
      std::memcpy(p, &d, 2);
    }, 2);
  };
  const int in_block_50 = int((block_begin(50) - 8) / 2) + 100;
  struct Row {
    const char *what;
    int k;            // digits read
    size_t at;        // the byte changed
    bool refused;
  };
  const Row rows[] = {
      {"the sign", n, 0, true},
      {"the first digit", n, digit_byte(0), true},
      {"a digit in the second part", n, digit_byte(600000), true},
      {"the last digit", n, digit_byte(n - 1), true},
      {"past a prefix, in its last block", in_block_50, digit_byte(in_block_50 + 7), true},
      {"in the block after a prefix", in_block_50, block_begin(51) + 10, false},
      {"past a prefix of block 0 alone", 8, 24, false},
  };
  for (int threads : {1, 3}) {
    par::set_threads(threads);
    for (const Row &row : rows)
      for (bool as_number : {false, true}) {
        SCOPED_TRACE(::testing::Message() << row.what << (as_number ? ", f_swap_in_number" : ", f_swap_in")
                                          << ", " << threads << " threads");
        mpswap::f_swap_out(nbytes, f, x.data());
        if (row.at == 0) {
          flip_bit(f, 0, 1);
        } else {
          raise_digit(int((row.at - 8) / 2));
        }
        std::vector<int16_t> y(x.size(), int16_t(-7));
        const size_t read = mp_bytes<int16_t>(row.k);
        auto run = [&] {
          if (as_number) {
            mpswap::f_swap_in_number(read, 10000, f, y.data());
          } else {
            mpswap::f_swap_in(read, f, y.data());
          }
        };
        if (row.refused) {
          EXPECT_EQ(swap_failure(f, run), changed(f, row.at));
        } else {
          run();
          EXPECT_TRUE(std::equal(y.begin(), y.begin() + mp_elements<int16_t>(row.k), x.begin()));
        }
      }
  }
  par::set_threads(1);
}
