// tests/app/transcript.h: checks of a whole run of either program, shared by both drivers' tests.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "app/console.h"
#include "tests/support/mp_oracle.h"
#include "tests/support/run_program.h"

namespace transcript {

using testing_support::lines_of;

// Parameters a run reported on its console.
struct Reported {
  int nfft = 0;
  int radix = 0;
  int log10_radix = 0;
};

// Checks the console and "pi.log" of a successful run line for line, and "pi.dat" against pi:
// banner, prompt (unless the length came from the command line), "initializing...", the
// parameter lines (the digit count is that of "pi.dat": the count the radix gives, or digits
// when the run was asked for them), "AGM iteration", precision lines that stay at most
// log10_radix * n until the last, "writing pi.dat...", the time line; the log holds the same
// lines less the console-only ones. Returns what the run reported.
inline Reported check_run(const testing_support::RunResult &r, const testing_support::ScratchDir &dir,
                          const std::string &banner, int expected_nfft, int max_log10_radix,
                          bool prompted = true, long long digits = 0) {
  Reported rep;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> out = lines_of(r.out);
  if (!prompted && !out.empty()) out.insert(out.begin() + 1, "length of FFT =?");  // as if asked
  if (out.size() < 11) {
    ADD_FAILURE() << "short transcript:\n" << r.out;
    return rep;
  }
  EXPECT_EQ(out[0], "Calculation of PI using FFT and AGM, " + banner);
  EXPECT_EQ(out[1], "length of FFT =?");
  EXPECT_EQ(out[2], "initializing...");
  EXPECT_EQ(out[3], "nfft= " + std::to_string(expected_nfft));
  rep.nfft = expected_nfft;
  std::smatch m;
  if (!std::regex_match(out[4], m, std::regex("radix= (10+)"))) {
    ADD_FAILURE() << out[4];
    return rep;
  }
  rep.log10_radix = int(m[1].str().size()) - 1;
  rep.radix = std::stoi(m[1].str());
  EXPECT_GE(rep.log10_radix, 1);
  EXPECT_LE(rep.log10_radix, max_log10_radix);
  EXPECT_TRUE(std::regex_match(out[5], std::regex("error_margin= [0-9.e+-]+"))) << out[5];
  const long long n = expected_nfft + 2;
  // Every digit of a result but a few guard digits at its end is written.
  const int written = app::result_digits(int(n), rep.log10_radix);
  EXPECT_GE(written, n - 4);
  const size_t decimals =
      digits > 0 ? size_t(digits) : size_t(rep.log10_radix) * size_t(written - 1);
  EXPECT_LE(decimals, size_t(rep.log10_radix) * size_t(written - 1));
  EXPECT_EQ(out[6], "calculating " + std::to_string(decimals) + " digits of PI...");
  EXPECT_EQ(out[7], "AGM iteration");
  size_t i = 8;
  long long last = -1;
  int iterations = 0;
  while (i < out.size() && std::regex_match(out[i], m, std::regex("precision= ([0-9]+)"))) {
    long long p = std::stoll(m[1].str());
    if (last >= 0) {
      EXPECT_LE(last, rep.log10_radix * n) << "the iteration ran on past the length";
    }
    EXPECT_GT(p, last);
    last = p;
    iterations++;
    i++;
  }
  EXPECT_GE(iterations, 1);
  EXPECT_GT(last, rep.log10_radix * n) << "the iteration stopped too early";
  EXPECT_EQ(i + 2, out.size()) << r.out;
  if (i + 2 != out.size()) return rep;
  EXPECT_EQ(out[i], "writing pi.dat...");
  EXPECT_TRUE(std::regex_match(out[i + 1], std::regex("[0-9.e+-]+ sec\\. \\(real time\\)")))
      << out[i + 1];

  std::vector<std::string> expected_log;
  for (size_t k = 0; k < out.size(); k++)
    if (k != 1 && k != 2 && k != i) expected_log.push_back(out[k]);
  EXPECT_EQ(lines_of(dir.read("pi.log")), expected_log);
  EXPECT_EQ(dir.read("pi.log").back(), '\n');

  const std::string dat = dir.read("pi.dat");
  const std::string want = oracle::pi_text(decimals) + "e0\n";
  EXPECT_EQ(dat.size(), want.size());
  if (dat != want) {
    size_t k = 0;
    while (k < dat.size() && k < want.size() && dat[k] == want[k]) k++;
    ADD_FAILURE() << "pi.dat differs from pi at character " << k << " of " << want.size();
  }
  return rep;
}

}  // namespace transcript
