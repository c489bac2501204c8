// The dialogue's length reading and rounding.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/command_line.h"
#include "app/console.h"
#include "app/plan.h"
#include "app/programs.h"

namespace {

// Feeds app::read_length typed text from memory and checks its verdict, the value, the token it
// reports and the input it leaves unread; a second table checks app::round_length on plain
// integers. The helper reads the length first and then drains the same stream, so whatever it
// collects is exactly what the reader did not consume.
app::LengthRead read_from(const std::string &text, int *value, std::string *token,
                          std::string *rest) {
  // The cast only satisfies fmemopen's non-const parameter: mode "r" never writes to the buffer,
  // which must outlive the stream.
  std::FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
  app::LengthRead r = app::read_length(f, value, token);
  rest->clear();
  // c is an int so that EOF stays distinct from every byte; for "-12abc\n5\n" this collects "5\n".
  for (int c; (c = std::fgetc(f)) != EOF;) rest->push_back(char(c));
  std::fclose(f);
  return r;
}

// Blanks and line feeds before the number; the rest of its line must be blank. What follows
// that line is not read.
TEST(ReadLength, WholeNumbersOnly) {
  const struct {
    std::string text;
    app::LengthRead result;
    // INT_MIN is spelled -2147483647 - 1 because 2147483648 does not fit an int.
    int value;
    // The expected token has each inner run of blanks as one space ("6\t \t4" gives "6 4") and is
    // cut after 40 characters, with "..." added.
    std::string token, rest;
  } cases[] = {
      {"1000\n", app::LengthRead::ok, 1000, "1000", ""},
      {" \t\n-12", app::LengthRead::ok, -12, "-12", ""},
      {"+5  \t\nnext line", app::LengthRead::ok, 5, "+5", "next line"},
      {"1073741824", app::LengthRead::ok, 1073741824, "1073741824", ""},
      {"-2147483648", app::LengthRead::ok, -2147483647 - 1, "-2147483648", ""},
      {"1073741825", app::LengthRead::too_large, 0, "1073741825", ""},
      {"2147483648", app::LengthRead::too_large, 0, "2147483648", ""},
      {"-2147483649", app::LengthRead::too_large, 0, "-2147483649", ""},
      {"123456789012345678901234567890123456789012345678901234567890\n", app::LengthRead::too_large,
       0, "1234567890123456789012345678901234567890...", ""},
      {"", app::LengthRead::no_input, 0, "", ""},
      {"   \n", app::LengthRead::no_input, 0, "", ""},
      {"x1", app::LengthRead::not_a_number, 0, "x1", ""},
      {"+", app::LengthRead::not_a_number, 0, "+", ""},
      {"-12abc\n5\n", app::LengthRead::not_a_number, 0, "-12abc", "5\n"},
      {"1,000,000", app::LengthRead::not_a_number, 0, "1,000,000", ""},
      {"  1 000 000  \n", app::LengthRead::not_a_number, 0, "1 000 000", ""},
      {"1e3", app::LengthRead::not_a_number, 0, "1e3", ""},
      {"0x100", app::LengthRead::not_a_number, 0, "0x100", ""},
      {"2^20", app::LengthRead::not_a_number, 0, "2^20", ""},
      {"--5", app::LengthRead::not_a_number, 0, "--5", ""},
      {"5-", app::LengthRead::not_a_number, 0, "5-", ""},
      {"12345678901234567890123456789012345678901234567890x", app::LengthRead::not_a_number, 0,
       "1234567890123456789012345678901234567890...", ""},
      // The bad character after a long run of blanks is still shown (it once read as "64").
      {"64" + std::string(60, ' ') + "x\n", app::LengthRead::not_a_number, 0, "64 x", ""},
      {"6\t \t4", app::LengthRead::not_a_number, 0, "6 4", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    int value = 0;
    std::string token, rest;
    EXPECT_EQ(read_from(c.text, &value, &token, &rest), c.result);
    // A refused row's 0 is only a filler, so value is compared on success alone.
    if (c.result == app::LengthRead::ok) {
      EXPECT_EQ(value, c.value);
    }
    EXPECT_EQ(token, c.token);
    EXPECT_EQ(rest, c.rest);
  }
}

TEST(RoundLength, SmallestPowerOfTwoFromFour) {
  // Inputs up to 2, negatives included, give 2; an exact power stays and one more doubles it, as
  // 1024 and 1025 show. The last row reaches 2^30, the largest length the reader accepts.
  const int cases[][2] = {{-5, 2},   {0, 2},       {1, 2},       {2, 2},
                          {3, 4},    {4, 4},       {5, 8},       {1000, 1024},
                          {1024, 1024}, {1025, 2048}, {1 << 30, 1 << 30}, {(1 << 29) + 1, 1 << 30}};
  for (const auto &c : cases) EXPECT_EQ(app::round_length(c[0]), c[1]) << c[0];
}

}  // namespace
