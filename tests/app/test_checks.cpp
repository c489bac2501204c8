// The checks of a finished result and the readings of the machine's memory, on their own; the
// digits the runs of both programs write at every length.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "app/checks.h"
#include "app/failure.h"
#include "app/command_line.h"
#include "app/console.h"
#include "app/plan.h"
#include "app/programs.h"
#include "app/resources.h"
#include "tests/app/programs.h"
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

// Runs of both programs at every length, of every form, from the shortest up to 2^13, each
// asked for the most decimals its length gives (what --plan says it would compute): every
// written decimal is pi's, against MPFR, and the guard digits withheld from the numbers' n
// radix digits are no more than the design allows: one for the products' last digit, one for
// the growth of the running values, and four decimals more.
TEST(ResultDigits, EveryLengthWritesOnlyPisDigitsAndWithholdsFew) {
  for (const programs::Program &p : programs::kPrograms) {
    SCOPED_TRACE(p.name);
    testing_support::ScratchDir dir;
    int last_nfft = 0;
    for (long long digits = 1; last_nfft < 1 << 13;) {
      testing_support::RunOptions plan_options;
      plan_options.args = {"--plan", "-d", std::to_string(digits)};
      const auto plan = testing_support::run_program(p.path, "", dir.path(), plan_options);
      std::smatch m;
      ASSERT_TRUE(std::regex_search(plan.out, m, std::regex("would compute ([0-9]+) digits")))
          << plan.out;
      const long long most = std::stoll(m[1].str());
      ASSERT_TRUE(std::regex_search(plan.out, m, std::regex("nfft= ([0-9]+), radix= (10+) ")))
          << plan.out;
      const int nfft = std::stoi(m[1].str()), log10_radix = int(m[2].str().size()) - 1;
      SCOPED_TRACE(testing::Message() << "nfft " << nfft << ", radix 10^" << log10_radix);
      ASSERT_GT(nfft, last_nfft) << "the lengths go up";
      last_nfft = nfft;

      digits = most + 1;
      testing_support::RunOptions run_options;
      run_options.args = {"-d", std::to_string(most), "--no-checkpoint"};
      const auto run = testing_support::run_program(p.path, "", dir.path(), run_options);
      ASSERT_EQ(run.status, 0) << run.out << run.err;
      const std::string dat = dir.read("pi.dat");
      const std::string want = oracle::pi_text(size_t(most)) + "e0\n";
      if (dat != want) {
        size_t k = 0;
        while (k < dat.size() && k < want.size() && dat[k] == want[k]) k++;
        ADD_FAILURE() << "pi.dat differs from pi from decimal " << (k >= 2 ? k - 1 : 0) << " of "
                      << most;
      }
      const long long held = (long long)log10_radix * (nfft + 1);  // decimals after the point
      EXPECT_LE(held - most, 2LL * log10_radix + ((4 + log10_radix - 1) / log10_radix) * log10_radix)
          << "withheld " << held - most << " of " << held << " decimals";
    }
  }
}

// Decimals 762 to 767 of pi are six nines. A result that ends among them is truncated from a
// value whose error needs to stay below the distance to the next digit of the last one written
// (1.6e-767 for 764 decimals), where the guard digits allow for a few units of the numbers' digit
// n - 2. pi_agm_swap at nfft 192 and radix 10^4 (digit n - 2 is decimals 765 .. 768) had 764
// decimals end ...135000 for ...134999: it now computes again at 256, and pi_agm -n 128, which
// computes 762, writes the 760 before the nines.
TEST(ResultDigits, RunsEndingInTheSixNinesOfDecimal762WritePi) {
  for (const auto &c : {std::pair<const programs::Program *, std::vector<std::string>>{
                            &programs::kSwap, {"-d", "764"}},
                        {&programs::kMemory, {"-n", "128"}}}) {
    testing_support::ScratchDir dir;
    testing_support::RunOptions options;
    options.args = c.second;
    options.args.push_back("--no-checkpoint");
    const auto run = testing_support::run_program(c.first->path, "", dir.path(), options);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string dat = dir.read("pi.dat");
    EXPECT_EQ(dat, oracle::pi_text(dat.size() - 5) + "e0\n");
    EXPECT_EQ(dat.size() - 5, c.second[0] == "-d" ? 764u : 760u);
  }
}

// A cut is certain when the decimals after it, up to the decimal of the error, keep the slack
// away from both ends; otherwise it moves back past the run of 9s or 0s.
TEST(ResultDigits, CutsOnlyWhereTheErrorCannotReachAcross) {
  const struct {
    const char *text;
    long long decimals, error_decimal, want;
  } cases[] = {
      {"3.1234567890", 6, 10, 6},      // 7890 is far from both ends
      {"3.1234599998", 6, 10, 4},      // 9998 + 16 carries through decimal 6 into 5
      {"3.1234500010", 6, 10, 4},      // 0010 - 16 borrows through decimal 6 from 5
      {"3.1234500016", 6, 10, 6},      // 0016: the slack just stays below it
      {"3.1234999999999", 4, 13, 3},   // a long run of nines
      {"3.1200000000007", 4, 13, 1},   // a long run of zeros
      {"3.12", 2, 2, 0},               // nothing after the cut: no decimal is certain
  };
  for (const auto &c : cases)
    EXPECT_EQ(app::certain_decimals(c.text, c.decimals, c.error_decimal, app::kErrorSlack),
              c.want)
        << c.text;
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

// The sizes in the messages of the memory and disk checks read back, at the precision they are
// printed with, to the bytes the check was given, each in its place: around the changes of
// unit, a byte short of them, and far above them.
TEST(MemoryReadings, SizesInMessagesReadBackToTheirBytes) {
  // Every "12.3 KiB", "12.3 MiB" or "12.3 GiB" of a message, in bytes, with half the unit of
  // its last decimal.
  auto sizes = [](const std::string &text) {
    std::vector<std::pair<double, double>> out;
    const std::regex size("([0-9]+\\.[0-9]) ([KMG])iB");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), size); it != std::sregex_iterator();
         ++it) {
      const char u = (*it)[2].str()[0];
      const double unit = u == 'K' ? 1024.0 : u == 'M' ? 1048576.0 : 1073741824.0;
      out.push_back({std::stod((*it)[1].str()) * unit, 0.05 * unit});
    }
    return out;
  };
  auto message = [](auto check) {
    try {
      check();
    } catch (const app::Failure &e) {
      return std::string(e.what());
    }
    ADD_FAILURE() << "the check passed";
    return std::string();
  };
  const long long kKi = 1024, kMi = kKi << 10, kGi = kMi << 10;
  const long long bytes[] = {4096,          kMi - 1,  kMi,          3 * kMi / 2,  kGi - 1,
                             kGi,           kGi + 1,  56 * kGi,     3 * kGi / 2,  1000 * kGi + 17,
                             10 * kMi + 512, 999 * kKi};
  for (long long need : bytes) {
    for (long long available : {need / 3, need - 1}) {
      SCOPED_TRACE(testing::Message() << "need " << need << ", available " << available);
      const long long swap = need / 7 + 4096;
      const std::string memory = message([&] { app::check_memory(1 << 20, need, available, swap); });
      const std::string disk =
          message([&] { app::check_disk(1 << 20, need, available, "pi.dat", available / 2); });
      const long long want[2][3] = {{need, available, swap}, {need, available, available / 2}};
      int which = 0;
      for (const std::string &text : {memory, disk}) {
        SCOPED_TRACE(text);
        const auto got = sizes(text);
        ASSERT_EQ(got.size(), 3u);
        for (size_t i = 0; i < 3; i++) {
          EXPECT_LE(std::abs(got[i].first - double(want[which][i])), got[i].second) << "size " << i;
        }
        which++;
      }
    }
  }
}

}  // namespace
