// The plain number, float literal and fixed text forms of a double.
#include "core/text/number_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace korvane::text {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Row {
  double value;
  const char* plain;
  const char* literal;
};

TEST(NumberText, PlainAndFloatLiteralForms) {
  // float_literal_text always shows a fraction or an exponent, so whole values gain .0; the rows
  // place its switch to an exponent: 1e-4 and 1e15 stay positional, while 9.99e-5, 1e16 and 1.5e16
  // take one, though 9999999999999998 does not. plain_number_text uses no exponent:
  // 1152921504606846976 becomes its shortest digits 1152921504606847 padded with zeros. Rows with
  // a null plain text are checked by the positional tests below.
  const Row rows[] = {
      {0.0, "0", "0.0"},
      {-0.0, "-0", "-0.0"},
      {1.0, "1", "1.0"},
      {2.0, "2", "2.0"},
      {-0.5, "-0.5", "-0.5"},
      {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
      {1e20, "100000000000000000000", "1e20"},
      {1e-7, "0.0000001", "1e-7"},
      {1e-5, "0.00001", "1e-5"},
      {1e-4, "0.0001", "0.0001"},
      {9.99e-5, "0.0000999", "9.99e-5"},
      {1.5e16, "15000000000000000", "1.5e16"},
      {1e16, "10000000000000000", "1e16"},
      {9999999999999998.0, "9999999999999998", "9999999999999998.0"},
      {-2.5e20, "-250000000000000000000", "-2.5e20"},
      {1.7976931348623157e308, nullptr, "1.7976931348623157e308"},
      {5e-324, nullptr, "5e-324"},
      {0.5, "0.5", "0.5"},
      {0.1, "0.1", "0.1"},
      {1234.5678, "1234.5678", "1234.5678"},
      {100.0, "100", "100.0"},
      {1.5e-7, "0.00000015", "1.5e-7"},
      {1e15, "1000000000000000", "1000000000000000.0"},
      {1e21, "1000000000000000000000", "1e21"},
      {1.2345e20, "123450000000000000000", "1.2345e20"},
      {1152921504606846976.0, "1152921504606847000", "1.152921504606847e18"},
      {-1e-300, nullptr, "-1e-300"},
      {kInf, "inf", "inf"},
      {-kInf, "-inf", "-inf"},
      {kNaN, "NaN", "NaN"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.literal);
    if (row.plain) {
      EXPECT_EQ(plain_number_text(row.value), row.plain);
    }
    EXPECT_EQ(float_literal_text(row.value), row.literal);
  }
}

TEST(NumberText, PlainFormOfExtremeValuesIsPositional) {
  // The largest double has 309 integer digits; only the length and the leading 17 digits are
  // pinned.
  const std::string largest = plain_number_text(1.7976931348623157e308);
  EXPECT_EQ(largest.size(), 309u);
  EXPECT_EQ(largest.substr(0, 17), "17976931348623157");
  const std::string smallest = plain_number_text(-5e-324);
  // The smallest subnormal is written with all 323 zeros after the point and its single shortest
  // digit 5 last.
  EXPECT_EQ(smallest, "-0." + std::string(323, '0') + "5");
}

TEST(NumberText, FixedFormRoundsTheExactValueTiesToEven) {
  struct FixedRow {
    double value;
    int decimals;
    const char* text;
  };
  // 0.125 is exactly halfway at two decimals and goes to the even 0.12; 2.5 and 3.5 at zero
  // decimals go to 2 and 4.
  const FixedRow rows[] = {
      {2.5, 0, "2"},         {3.5, 0, "4"},       {0.125, 2, "0.12"},   {-0.0, 1, "-0.0"},
      {1.0, 4, "1.0000"},    {0.9952717464311566, 4, "0.9953"},       {-1.7, 4, "-1.7000"},
      {kInf, 4, "inf"},      {-kInf, 4, "-inf"},  {kNaN, 4, "NaN"},
  };
  for (const FixedRow& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(fixed_number_text(row.value, row.decimals), row.text);
  }
}

TEST(NumberText, FixedFormTakesAnyNumberOfDecimals) {
  // The length is 301 integer digits, the point and all 800 requested decimals. The tiny case is
  // the sign, '0.', then 1100 decimals, whose first digits are those of the exact binary value,
  // 494065..., not the shortest 5 the plain form gives.
  const std::string huge = fixed_number_text(1e300, 800);
  EXPECT_EQ(huge.size(), 301u + 1u + 800u);
  EXPECT_EQ(huge.substr(0, 17), "10000000000000000");
  EXPECT_EQ(huge.substr(301), "." + std::string(800, '0'));
  const std::string tiny = fixed_number_text(-5e-324, 1100);
  EXPECT_EQ(tiny.size(), 1u + 2u + 1100u);
  EXPECT_EQ(tiny.substr(0, 332), "-0." + std::string(323, '0') + "494065");
  // Sign, 309 integer digits and '.00'.
  EXPECT_EQ(fixed_number_text(-1.7976931348623157e308, 2).size(), 1u + 309u + 3u);
}

TEST(NumberText, PlainFormOfTinyAndHugeValuesIsPositional) {
  EXPECT_EQ(plain_number_text(-1e-300), "-0." + std::string(299, '0') + "1");
  EXPECT_EQ(plain_number_text(1e300), "1" + std::string(300, '0'));
}

TEST(NumberText, BothFormsReadBackToTheSameDouble) {
  const double values[] = {0.1, 1.0 / 3.0, 2.0 / 3.0 * 1e-9, 6.02214076e23, 123456789.125, 5e-324};
  for (const double value : values) {
    SCOPED_TRACE(value);
    // strtod must read each text back to the identical double, so neither form may drop a digit
    // the value needs.
    EXPECT_EQ(std::strtod(plain_number_text(value).c_str(), nullptr), value);
    EXPECT_EQ(std::strtod(float_literal_text(value).c_str(), nullptr), value);
  }
}

}  // namespace
}  // namespace korvane::text
