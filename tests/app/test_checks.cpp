// The checks of a finished result and the readings of the machine's memory, on their own.
#include <gtest/gtest.h>

#include <string>

#include "app/checks.h"
#include "app/failure.h"
#include "app/command_line.h"
#include "app/console.h"
#include "app/plan.h"
#include "app/programs.h"
#include "app/resources.h"
#include "tests/app/transcript.h"
#include "tests/support/mp_oracle.h"

namespace {

// f fails the run (app/failure.h) with a message that begins with head and ends with tail.
template <class F>
void expect_failure(F f, const std::string &head, const std::string &tail = "") {
  try {
    f();
    ADD_FAILURE() << "no failure, expected " << head;
  } catch (const app::Failure &e) {
    const std::string what = e.what();
    EXPECT_EQ(what.rfind(head, 0), 0u) << what;
    EXPECT_TRUE(what.size() >= tail.size() &&
                what.compare(what.size() - tail.size(), tail.size(), tail) == 0)
        << what;
  }
}

// A result is written only when its exponent is 0, it has the digits the run reported and its
// first decimals (up to 30) are pi's.
TEST(CheckResult, OnlyPiPasses) {
  const std::string pi = oracle::pi_text(60);  // "3." and 60 decimals
  const struct {
    std::string text;
    long long decimals;
    bool passes;
  } cases[] = {
      {pi + "e0", 60, true},
      {"3.14e0", 2, true},
      {"3.e0", 0, true},
      {pi.substr(0, 32) + "9" + pi.substr(33) + "e0", 60, true},  // decimal 31 is not checked
      {pi.substr(0, 31) + "0" + pi.substr(32) + "e0", 60, false},  // decimal 30 is
      {"3.1415926535897932384626433832795e1", 31, false},
      {"3.4943" + pi.substr(6) + "e178820", 60, false},
      {"-" + pi + "e0", 60, false},
      {pi + "e0", 61, false},  // shorter than reported
      {pi, 60, false},
      {"", 0, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    if (c.passes) {
      app::check_result(c.text.c_str(), c.decimals);
    } else {
      expect_failure([&] { app::check_result(c.text.c_str(), c.decimals); },
                     "internal check failed: the result ", " is not pi; no digits are written");
    }
  }
}

// The counts of the table of known runs (tests/app/transcript.h), among them the 100,663,284
// digits at nfft 2^25 that were checked against another method, and the largest --digits.
TEST(ResultDigits, KnownCounts) {
  for (int nfft = 2; nfft <= 1 << 25; nfft *= 2) {
    for (int log10_radix = 1; log10_radix <= 9; log10_radix++) {
      const long long known = transcript::known_decimals(nfft, log10_radix);
      if (known >= 0) {
        EXPECT_EQ(app::result_decimals(nfft + 2, log10_radix), known)
            << "nfft " << nfft << " radix 10^" << log10_radix;
      }
    }
  }
  EXPECT_EQ(app::result_decimals((1 << 30) + 2, 3), 3221225457LL);
}

// The unwritten guard digits cover errors of a few units of digit n - 2 of the running values
// with four decimal digits to spare, at every radix. The running values grow to about 3 x 2^K
// after K steps, so the errors reach K's growth in radix digits further to the front.
TEST(ResultDigits, GuardCoversFourDecimalsBeyondTheErrors) {
  for (int log10_radix = 1; log10_radix <= 9; log10_radix++) {
    double radix = 1;
    for (int k = 0; k < log10_radix; k++) radix *= 10;
    for (int k : {1, 2, 4, 6, 10, 16, 20, 24, 25, 28, 30}) {
      const int n = (1 << k) + 2;
      double magnitude = 3.0 * std::ldexp(1.0, app::agm_steps_expected(n, log10_radix));
      int grown = 0;
      for (; magnitude >= radix; magnitude /= radix) grown++;
      const int written = app::result_digits(n, log10_radix);
      if (written == 1) continue;  // the length gives no digit beyond the 3
      EXPECT_GE(log10_radix * (n - 1 - grown - written), 4)
          << "nfft 2^" << k << " radix 10^" << log10_radix;
    }
  }
}

TEST(CheckAgmStep, StopsAStalledOrEndlessIteration) {
  app::check_agm_step(1, 10, 12, 0);
  app::check_agm_step(10, 10, 4000, 2000);
  expect_failure([] { app::check_agm_step(11, 10, 8000, 4000); },
                 "internal check failed: the AGM iteration did not end within 10 steps");
  expect_failure([] { app::check_agm_step(5, 10, 300, 300); },
                 "internal check failed: the precision did not grow at AGM step 5");
  expect_failure([] { app::check_agm_step(5, 10, -24240, -24240); },
                 "internal check failed: the precision did not grow");
}

TEST(MemoryReadings, MeminfoAndCgroupFiles) {
  EXPECT_EQ(app::meminfo_available("MemTotal:       24678064 kB\nMemFree:        24409380 kB\n"
                                   "MemAvailable:   24374004 kB\nBuffers:             904 kB\n"),
            24374004LL * 1024);
  EXPECT_EQ(app::meminfo_available("MemTotal: 100 kB\n"), -1);
  EXPECT_EQ(app::meminfo_available(""), -1);

  // The newer interface: memory.max, memory.current and the "file" line of memory.stat.
  EXPECT_EQ(app::cgroup_room("max\n", "123456\n", "anon 1000\nfile 2000\n"), -1);
  EXPECT_EQ(app::cgroup_room("1073741824\n", "536870912\n", "anon 436870912\nfile 100000000\n"),
            1073741824LL - 536870912 + 100000000);
  // The older one: no limit is a number near 2^63; the cache is "total_cache".
  EXPECT_EQ(app::cgroup_room("9223372036854771712\n", "5000\n", "cache 10\ntotal_cache 10\n"), -1);
  EXPECT_EQ(app::cgroup_room("268435456\n", "300000000\n", "cache 0\ntotal_cache 0\n"), 0);
  EXPECT_EQ(app::cgroup_room("268435456\n", "200000000\n", "rss 1\ncache 5\ntotal_cache 7\n"),
            268435456LL - 200000000 + 7);
  EXPECT_EQ(app::cgroup_room("", "", ""), -1);  // no such cgroup file
  // Pages of tmpfs files and shared memory count as cache but stay: not room.
  EXPECT_EQ(app::cgroup_room("104857600\n", "94371840\n",
                             "cache 73400320\nshmem 73400320\ntotal_cache 73400320\n"
                             "total_shmem 73400320\n"),
            104857600LL - 94371840);
  EXPECT_EQ(app::cgroup_room("1073741824\n", "536870912\n", "anon 1\nfile 300\nshmem 100\n"),
            1073741824LL - 536870912 + 200);
}

// The free space a run needs is the most it adds at once: checkpoints of 30 units during the
// iteration and 40 after the last step, each written beside the one before and the swap files
// parked between the steps; an operation's swap files beside the last checkpoint; pi.dat beside
// it too. A pi.ckpt already there is replaced.
TEST(DiskNeed, MostThatStandsAtOnce) {
  const struct {
    long long checkpoint, last, existing, result, swap, parked, need;
    const char *what;
  } cases[] = {
      {0, 0, 0, 10, 0, 0, 10, "no checkpoints: pi.dat alone"},
      {0, 0, 50, 10, 25, 5, 25, "no checkpoints: the swap files, gone before pi.dat"},
      {30, 40, 0, 10, 0, 0, 70, "a fresh run: the last checkpoint beside one of the iteration"},
      {30, 40, 0, 100, 0, 0, 140, "a fresh run with a long result beside its last checkpoint"},
      {30, 40, 30, 10, 0, 0, 40, "a resumed run: its own checkpoint is replaced"},
      {30, 40, 40, 10, 0, 0, 40, "resumed after the last step"},
      {30, 40, 500, 10, 0, 0, 40, "a larger checkpoint there is replaced by the first"},
      {30, 40, 30, 10, 25, 5, 45, "checkpoints beside the parked swap files"},
      {30, 40, 0, 10, 90, 5, 130, "an operation's swap files beside the last checkpoint"},
  };
  for (const auto &c : cases) {
    app::DiskUse u;
    u.checkpoint = c.checkpoint;
    u.last_checkpoint = c.last;
    u.existing_checkpoint = c.existing;
    u.result = c.result;
    u.swap = c.swap;
    u.swap_between_steps = c.parked;
    EXPECT_EQ(app::disk_need(u), c.need) << c.what;
  }
}

TEST(MemoryReadings, SizesInMessages) {
  EXPECT_EQ(app::size_text(56LL << 30), "56.0 GiB");
  EXPECT_EQ(app::size_text((3LL << 29)), "1.5 GiB");
  EXPECT_EQ(app::size_text(10 << 20), "10.0 MiB");
  EXPECT_EQ(app::size_text(4096), "4.0 KiB");
}

}  // namespace
