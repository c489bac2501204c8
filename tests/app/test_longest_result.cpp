// The end of the longest run, from its number to pi.dat: the plan at 2^30 with radix 10^3, the
// text of all its digits (more characters than an int counts), the certainty of its last
// decimal, the cut and the file, whose bytes past 2^31 are read back. The number is pi's first
// 30 decimals and pseudo-random digits after them, which the result's checks take as pi. At the
// longest it takes 2 GiB of digits, 3.2 GB of text and a pi.dat of 3.2 GB, so it runs only with
// PI_TEST_LONGEST=1; at 2^20 always.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/checkpoint.h"
#include "app/checks.h"
#include "app/plan.h"
#include "app/programs.h"
#include "app/result_file.h"
#include "mp/number.h"
#include "mp/text.h"
#include "par/parallel.h"
#include "tests/support/run_program.h"

namespace {

using testing_support::ScratchDir;

// Digit i >= 11 of the number, radix 10^3.
int digit_at(int64_t i) {
  uint64_t z = uint64_t(i) * 0x9e3779b97f4a7c15u;
  z = (z ^ (z >> 31)) * 0xbf58476d1ce4e5b9u;
  return int((z >> 33) % 1000);
}

TEST(LongestResult, TextCutAndFileOfTheLongestRun) {
  const char *longest = std::getenv("PI_TEST_LONGEST");
  const int nfft = longest && std::string(longest) == "1" ? app::kMaxLength : 1 << 20;
  par::set_threads(12);
  RadixChoice radix;
  radix.radix = 1000;
  radix.log10_radix = 3;
  const app::Request none;
  const app::RunPlan plan = app::make_plan(app::kSwapProgram, nfft, radix, true, none, 12);
  const int n = plan.n;

  std::unique_ptr<int16_t[]> x(new int16_t[mp_elements<int16_t>(n)]);
  mp_set_sign(x.get(), 1);
  mp_set_exponent(x.get(), 0);
  int16_t *d = mp_digits(x.get());
  const int16_t head[] = {3, 141, 592, 653, 589, 793, 238, 462, 643, 383, 279};
  for (int i = 0; i < 11; i++) d[i] = head[i];
  par::for_parts(n - 11, 1 << 16, 1 << 16, [d](int64_t b, int64_t e) {
    for (int64_t i = b + 11; i < e + 11; i++) d[i] = int16_t(digit_at(i));
  });

  std::unique_ptr<char[]> text(new char[plan.text_bytes]);
  EXPECT_EQ(mp_to_text(n, 3, x.get(), text.get()), 1);
  x.reset();
  const int64_t decimals = 3 * (int64_t(n) - 1);  // "3." and those, then "e0"
  ASSERT_EQ(int64_t(std::strlen(text.get())), decimals + 4);
  EXPECT_EQ(std::string(text.get() + decimals + 2), "e0");
  // Decimal 3 (i - 1) + j + 1 is decimal j of digit i.
  const auto decimal_of = [](int64_t k) {  // k >= 31
    const int64_t i = (k - 1) / 3 + 1;
    const int j = int((k - 1) % 3);
    const int v = digit_at(i);
    return char('0' + (j == 0 ? v / 100 : j == 1 ? v / 10 % 10 : v % 10));
  };
  for (int64_t k = 31; k <= decimals; k += 1000003)
    ASSERT_EQ(text[2 + k - 1], decimal_of(k)) << "decimal " << k;
  ASSERT_EQ(text[2 + decimals - 1], decimal_of(decimals));

  // Random decimals below the error lie within its slack of a change about once in 10^4.
  const long long certain =
      app::certain_decimals(text.get(), plan.decimals, plan.error_decimal, app::kErrorSlack);
  EXPECT_GE(certain, plan.decimals - 30);
  EXPECT_LE(certain, plan.decimals);

  ScratchDir dir;
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  app::cut_decimals(text.get(), plan.computed);
  const app::RunCheckpoints none_kept(app::kProgramSwap, nfft, 1000, 3, n, false, false);
  app::deliver_result(text.get(), plan.computed, certain, none_kept);
  ASSERT_EQ(chdir(here), 0);
  text.reset();

  struct stat st;
  ASSERT_EQ(stat(dir.file("pi.dat").c_str(), &st), 0);
  EXPECT_EQ((long long)st.st_size, certain + 5);
  const int fd = open(dir.file("pi.dat").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char got[2];
  for (const int64_t k : {int64_t(31), int64_t(certain / 2), int64_t(certain) - 1, int64_t(certain)}) {
    ASSERT_EQ(pread(fd, got, 1, off_t(2 + k - 1)), 1);
    EXPECT_EQ(got[0], decimal_of(k)) << "decimal " << k << " of pi.dat";
  }
  ASSERT_EQ(pread(fd, got, 2, off_t(2 + certain)), 2);
  EXPECT_EQ(std::string(got, 2), "e0");
  close(fd);
  par::set_threads(1);
}

}  // namespace
