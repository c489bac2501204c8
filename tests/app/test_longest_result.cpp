// The files of the longest run, at 2^30 with radix 10^3: from its number to pi.dat, the text of
// all its digits (more characters than an int counts), the certainty of its last decimal, the
// cut and the file, whose bytes past 2^31 are read back; and its last checkpoint, four numbers
// of 2^30 + 2 digits (8 GiB), written and read back. The number is pi's first 30 decimals and
// pseudo-random digits after them, which the result's checks take as pi. At the longest they
// take 4 GiB of digits, 3.2 GB of text, a pi.dat of 3.2 GB and a pi.ckpt of 8 GiB, so they run
// only with PI_TEST_LONGEST=1; at 2^20 always.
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

int longest_length() {
  const char *longest = std::getenv("PI_TEST_LONGEST");
  return longest && std::string(longest) == "1" ? app::kMaxLength : 1 << 20;
}

// The result of a run of n digits: pi's lead and digits 1 .. 10, digit_at(i) after them.
std::unique_ptr<int16_t[]> result_number(int n) {
  std::unique_ptr<int16_t[]> x(new int16_t[mp_elements<int16_t>(n)]);
  mp_set_sign(x.get(), 1);
  mp_set_exponent(x.get(), 0);
  int16_t *d = mp_digits(x.get());
  const int16_t head[] = {3, 141, 592, 653, 589, 793, 238, 462, 643, 383, 279};
  for (int i = 0; i < 11; i++) d[i] = head[i];
  par::for_parts(n - 11, 1 << 16, 1 << 16, [d](int64_t b, int64_t e) {
    for (int64_t i = b + 11; i < e + 11; i++) d[i] = int16_t(digit_at(i));
  });
  return x;
}

// Runs body in a fresh directory, which it leaves afterwards.
template <class Body>
void in_scratch_dir(const ScratchDir &dir, Body body) {
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  body();
  ASSERT_EQ(chdir(here), 0);
}

TEST(LongestResult, TextCutAndFileOfTheLongestRun) {
  const int nfft = longest_length();
  par::set_threads(12);
  RadixChoice radix;
  radix.radix = 1000;
  radix.log10_radix = 3;
  const app::Request none;
  const app::RunPlan plan = app::make_plan(app::kSwapProgram, nfft, radix, true, none, 12);
  const int n = plan.n;
  std::unique_ptr<int16_t[]> x = result_number(n);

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
  in_scratch_dir(dir, [&] {
    app::cut_decimals(text.get(), plan.computed);
    const app::RunCheckpoints none_kept(app::kProgramSwap, nfft, 1000, 3, n, false, false);
    app::deliver_result(text.get(), plan.computed, certain, none_kept);
  });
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

// The checkpoint after the last step of the longest run (-n 2^30): 4 numbers and the precisions
// of 28 steps, as long as the plan says, read back whole.
TEST(LongestResult, LastCheckpointOfTheLongestRun) {
  const int nfft = longest_length();
  const int n = nfft + 2;
  std::unique_ptr<int16_t[]> x = result_number(n), y(new int16_t[mp_elements<int16_t>(n)]);
  app::CheckpointState state;
  state.program = app::kProgramSwap;
  state.nfft = nfft;
  state.radix = 1000;
  state.log10_radix = 3;
  state.steps = app::kMaxCheckpointSteps;
  state.done = true;
  state.pow2 = int32_t(4) << state.steps;
  state.roundoff = 0.125;
  for (int k = 1; k <= state.steps; k++) state.precisions.push_back(int32_t(int64_t(n) * k / 28));
  ScratchDir dir;
  in_scratch_dir(dir, [&] {
    app::CheckpointWriter w;
    w.begin(state, 4, n);
    for (int k = 0; k < 4; k++) w.add(x.get());
    ASSERT_TRUE(w.finish()) << w.error();
    const app::CheckpointOnDisk there = app::checkpoint_on_disk(app::kProgramSwap, nfft);
    EXPECT_TRUE(there.same_length);
    EXPECT_EQ(there.bytes, app::checkpoint_bytes(4, n, 1000, app::kMaxCheckpointSteps, false));
    EXPECT_GT(there.bytes, nfft == app::kMaxLength ? 8LL << 30 : 0);
    app::CheckpointReader r;
    app::CheckpointState read;
    std::string notice;
    ASSERT_EQ(r.open(app::kProgramSwap, nfft, 1000, false, 3, n, &read, &notice),
              app::CheckpointReader::Status::fits)
        << notice;
    EXPECT_EQ(read.pow2, 1 << 30);
    EXPECT_EQ(read.precisions, state.precisions);
    for (int k = 0; k < 4; k++) {
      ASSERT_TRUE(r.read(y.get())) << r.why();
      EXPECT_EQ(std::memcmp(x.get(), y.get(), mp_bytes<int16_t>(n)), 0) << "number " << k;
    }
    EXPECT_TRUE(r.finish(&notice)) << notice;
  });
}

}  // namespace
