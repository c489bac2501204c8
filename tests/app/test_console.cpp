// The dialogue's length reading and rounding.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/console.h"

namespace {

app::LengthRead read_from(const std::string &text, int *value, std::string *rest) {
  std::FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
  std::string token;
  app::LengthRead r = app::read_length(f, value, &token);
  rest->clear();
  for (int c; (c = std::fgetc(f)) != EOF;) rest->push_back(char(c));
  std::fclose(f);
  return r;
}

TEST(ReadLength, ReadsLikePercentD) {
  const struct {
    std::string text;
    app::LengthRead result;
    int value;
    std::string rest;
  } cases[] = {
      {"1000\n", app::LengthRead::ok, 1000, "\n"},
      {" \t\n-12abc", app::LengthRead::ok, -12, "abc"},
      {"+5", app::LengthRead::ok, 5, ""},
      {"1073741824", app::LengthRead::ok, 1073741824, ""},
      {"-2147483648", app::LengthRead::ok, -2147483647 - 1, ""},
      {"1073741825", app::LengthRead::too_large, 0, ""},
      {"2147483648", app::LengthRead::too_large, 0, ""},
      {"-2147483649", app::LengthRead::too_large, 0, ""},
      {"123456789012345678901234567890", app::LengthRead::too_large, 0, ""},
      {"", app::LengthRead::no_input, 0, ""},
      {"   \n", app::LengthRead::no_input, 0, ""},
      {"x1", app::LengthRead::not_a_number, 0, ""},
      {"+", app::LengthRead::not_a_number, 0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    int value = 0;
    std::string rest;
    EXPECT_EQ(read_from(c.text, &value, &rest), c.result);
    if (c.result == app::LengthRead::ok) {
      EXPECT_EQ(value, c.value);
      EXPECT_EQ(rest, c.rest);
    }
  }
}

TEST(RoundLength, SmallestPowerOfTwoFromFour) {
  const int cases[][2] = {{-5, 2},   {0, 2},       {1, 2},       {2, 2},
                          {3, 4},    {4, 4},       {5, 8},       {1000, 1024},
                          {1024, 1024}, {1025, 2048}, {1 << 30, 1 << 30}, {(1 << 29) + 1, 1 << 30}};
  for (const auto &c : cases) EXPECT_EQ(app::round_length(c[0]), c[1]) << c[0];
}

}  // namespace
