// The round-off guard of both drivers: a product that no longer rounds safely stops the run
// before any digit is written. Test builds of the drivers force such a product.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "tests/app/programs.h"
#include "tests/app/transcript.h"
#include "tests/support/run_program.h"

namespace {

using testing_support::run_program;
using testing_support::ScopedEnv;
using testing_support::ScratchDir;

using programs::kMemory;
using programs::kPrograms;
using programs::Program;

void expect_stopped(const testing_support::RunResult &r, const ScratchDir &dir,
                    const std::string &name, int nfft) {
  EXPECT_EQ(r.status, 1);
  const std::string head = name + ": FFT round-off error too large at nfft= " +
                           std::to_string(nfft) + ": a product coefficient lay ";
  EXPECT_EQ(r.err.substr(0, head.size()), head) << r.err;
  EXPECT_EQ(dir.read("pi.dat"), "earlier result\n");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"pi.dat", "pi.log"}));
  EXPECT_EQ(r.out.find("writing pi.dat"), std::string::npos);
}

TEST(RoundoffGuard, DisturbedCoefficientStopsTheRun) {
  for (const Program &p : kPrograms) {
    for (const char *amount : {"0.4", "0.5", "nan", "inf"}) {
      SCOPED_TRACE(p.name + " disturbed by " + amount);
      ScratchDir dir;
      dir.write("pi.dat", "earlier result\n");
      ScopedEnv env("PI_FAULT_DISTURB", amount);
      auto r = run_program(p.fault_path, "4096\n", dir.path());
      expect_stopped(r, dir, p.name, 4096);
    }
  }
}

TEST(RoundoffGuard, RadixFarAboveTheMeasuredChoiceStopsTheRun) {
  ScratchDir dir;
  dir.write("pi.dat", "earlier result\n");
  ScopedEnv env("PI_FAULT_LOG10_RADIX", "9");  // the radix test chooses 10^5 at this length
  auto r = run_program(kMemory.fault_path, "65536\n", dir.path());
  expect_stopped(r, dir, "pi_agm", 65536);
}

TEST(RoundoffGuard, SmallDisturbanceBelowTheLimitKeepsEveryDigit) {
  // The guard must not fire on products that still round correctly.
  for (const Program &p : kPrograms) {
    SCOPED_TRACE(p.name);
    ScratchDir dir;
    ScopedEnv env("PI_FAULT_DISTURB", "0.2");
    auto r = run_program(p.fault_path, "4096\n", dir.path());
    transcript::check_run(r, dir, p.banner, 4096, p.max_log10_radix);
  }
}

}  // namespace
