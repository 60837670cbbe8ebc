#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/number_format.hpp"

namespace morvane {
namespace {

TEST(DisplayNumber, PlainShortestForms) {
  struct Case {
    double value;
    bool as_float;  // the 32-bit overload: its own shortest digits
    const char* text;
    const char* why;
  };
  const Case cases[] = {
      {2.0, true, "2", "whole numbers have no point"},
      {0.1, true, "0.1", "shortest digits of the 32-bit value, not 0.10000000149"},
      {0.1, false, "0.1", "shortest digits of the 64-bit value"},
      {1.0 / 3.0, true, "0.33333334", "eight digits are needed for a 32-bit third"},
      {-2.5, true, "-2.5", "sign"},
      {1e-7, true, "0.0000001", "never an exponent"},
      {1e20, false, "100000000000000000000", "never an exponent"},
      {0.0, true, "0", "zero"},
      {std::numeric_limits<double>::quiet_NaN(), true, "NaN", "not a number"},
      {std::numeric_limits<double>::infinity(), true, "inf", "infinity"},
      {-std::numeric_limits<double>::infinity(), false, "-inf", "negative infinity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string text = c.as_float ? display_number(static_cast<float>(c.value)) : display_number(c.value);
    EXPECT_EQ(text, c.text);
  }
}

TEST(ShortestDigits, DigitsAndExponent) {
  const ShortestDigits third = shortest_digits(1.0f / 3.0f);
  EXPECT_FALSE(third.negative);
  EXPECT_EQ(third.digits, "33333334");
  EXPECT_EQ(third.exponent, -1);

  const ShortestDigits big = shortest_digits(-1.5e13f);
  EXPECT_TRUE(big.negative);
  EXPECT_EQ(big.digits, "15");
  EXPECT_EQ(big.exponent, 13);

  const ShortestDigits zero = shortest_digits(0.0);
  EXPECT_EQ(zero.digits, "0");
  EXPECT_EQ(zero.exponent, 0);
}

}  // namespace
}  // namespace morvane
