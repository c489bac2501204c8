// tests/app/transcript.h: checks of a whole run of either program, shared by both drivers' tests.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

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

// The decimals a run writes at FFT length nfft and radix 10^log10_radix, as the runs of both
// programs gave them (every one checked against pi), -1 for a pair not in the table. A run keeps
// nfft + 2 radix digits and leaves the last few unwritten as guard digits.
inline long long known_decimals(int nfft, int log10_radix) {
  static const struct {
    int nfft, log10_radix;
    long long decimals;
  } kKnown[] = {
      {2, 7, 7},           {4, 7, 21},          {8, 7, 49},           {16, 7, 105},
      {32, 6, 186},        {64, 6, 378},        {128, 6, 762},        {256, 6, 1530},
      {512, 6, 3066},      {1024, 6, 6138},     {2048, 5, 10235},     {4096, 5, 20475},
      {8192, 5, 40955},    {16384, 5, 81915},   {32768, 5, 163830},   {65536, 5, 327670},
      {1 << 17, 5, 655350},  {1 << 18, 4, 1048568}, {1 << 20, 4, 4194296},
      {1 << 22, 4, 16777208}, {1 << 24, 3, 50331636}, {1 << 25, 3, 100663284},
      // radix 10^4 throughout (pi_agm_swap, and forced radices)
      {2, 4, 4},           {4, 4, 12},          {8, 4, 28},           {16, 4, 60},
      {32, 4, 124},        {64, 4, 252},        {128, 4, 508},        {256, 4, 1020},
      {512, 4, 2044},      {1024, 4, 4092},     {2048, 4, 8184},      {4096, 4, 16376},
      {8192, 4, 32760},    {16384, 4, 65528},   {32768, 4, 131064},   {65536, 4, 262136},
      {1 << 17, 4, 524280}, {1 << 24, 4, 67108852},
  };
  for (const auto &k : kKnown)
    if (k.nfft == nfft && k.log10_radix == log10_radix) return k.decimals;
  return -1;
}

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
  // A --digits run says the decimals it was asked for; its own count is then only known to be
  // at least those where the table has no entry.
  long long computed = known_decimals(expected_nfft, rep.log10_radix);
  if (computed < 0 && digits > 0) computed = digits;
  if (computed < 0) {
    ADD_FAILURE() << "no known count at nfft " << expected_nfft << ", radix " << rep.radix;
    return rep;
  }
  size_t decimals = digits > 0 ? size_t(digits) : size_t(computed);
  EXPECT_LE(decimals, size_t(computed));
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
  // A length whose last decimals lie within the error of a change of them (pi's six nines from
  // decimal 762 at pi_agm's 128) writes only those before.
  if (i < out.size() && std::regex_match(out[i], m,
                                         std::regex("decimal ([0-9]+) is not certain: the result "
                                                    "lies within its error of a change of it; "
                                                    "pi.dat receives ([0-9]+) digits"))) {
    EXPECT_EQ(std::stoll(m[1].str()), std::stoll(m[2].str()) + 1);
    EXPECT_LT(std::stoull(m[2].str()), decimals);
    EXPECT_EQ(digits, 0) << "a --digits run computes again instead";
    decimals = size_t(std::stoll(m[2].str()));
    i++;
  }
  EXPECT_EQ(i + 2, out.size()) << r.out;
  if (i + 2 != out.size()) return rep;
  EXPECT_EQ(out[i], "writing pi.dat...");
  EXPECT_TRUE(std::regex_match(out[i + 1], std::regex("[0-9.e+-]+ sec\\. \\(real time\\)")))
      << out[i + 1];

  // A --digits run checks its products, and its log says how many, before the time line: a
  // sound run never redoes one.
  std::vector<std::string> expected_log, log = lines_of(dir.read("pi.log"));
  for (size_t k = 0; k < out.size(); k++)
    if (k != 1 && k != 2 && k != i) expected_log.push_back(out[k]);
  if (digits > 0 && log.size() >= 2) {
    const std::string checked = log[log.size() - 2];
    EXPECT_TRUE(std::regex_match(
        checked, std::regex("products checked: [1-9][0-9]*, failed their check: 0, formed "
                            "again exactly: 0")))
        << checked;
    expected_log.insert(expected_log.end() - 1, checked);
  }
  EXPECT_EQ(log, expected_log);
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
