/*
 * Pins the exact text that research output gives to numbers, from shortest round-trip decimals
 * through optional values to printf-style formatting, so that a changed digit or spelling fails a
 * test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "research/ResearchText.h"

namespace glowmark::research_text {
namespace {

TEST(ResearchText, DecimalsAreTheShortestTextThatReadsBack) {
  const double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},           {-0.0, "-0.0"},       {1.0, "1.0"},
      {12.5, "12.5"},         {0.0123, "0.0123"},   {0.0001, "0.0001"},
      {1e-05, "1e-05"},       {1.5e-07, "1.5e-07"}, {0.1 + 0.2, "0.30000000000000004"},
      {123456.0, "123456.0"}, {1e16, "1e+16"},      {-2.75, "-2.75"},
      {infinity, "inf"},      {-infinity, "-inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(decimal(c.value), c.text) << c.text;
  // NaN stands outside the table, and the check compares text because NaN never equals itself.
  EXPECT_EQ(decimal(std::nan("")), "nan");
}

TEST(ResearchText, OptionalNumbersAndCFormats) {
  EXPECT_EQ(optionalDecimal(0.5), "Optional(0.5)");
  EXPECT_EQ(optionalDecimal(1.0), "Optional(1.0)");
  EXPECT_EQ(optionalDecimal(std::nullopt), "nil");
  EXPECT_EQ(formatted("a=%.3f b=%d c=%s", std::nan(""), -3, "· x"), "a=nan b=-3 c=· x");
  // 7.25 is exact in binary, so one decimal is a true tie and rounds to the even digit, 7.2.
  EXPECT_EQ(formatted("%.1f", 7.25), "7.2");
}

}  // namespace
}  // namespace glowmark::research_text
