// Fractions: the rule for exponents held as doubles, and checked exact arithmetic.
#include "core/units/fraction.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/error.hpp"

namespace korvane {
namespace {

// The limits of int64, used to push sums, products, negation and reduction just past and just
// within range.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(FractionFromDouble, FollowsTheContinuedFractionRule) {
  struct Row {
    const char* name;
    double x;
    std::optional<Fraction> expected;
  };
  // 0.333 stays 333/1000 rather than snapping to 1/3, and 1e-20 becomes zero. NaN, infinity and
  // magnitudes from 2^63 up give nothing because no int64 numerator holds them.
  const Row rows[] = {
      {"one half", 0.5, Fraction{1, 2}},
      {"one third", 1.0 / 3.0, Fraction{1, 3}},
      {"0.333", 0.333, Fraction{333, 1000}},
      {"minus one and a half", -1.5, Fraction{-3, 2}},
      {"minus a quarter", -0.25, Fraction{-1, 4}},
      {"0.1", 0.1, Fraction{1, 10}},
      {"zero", 0.0, Fraction{0, 1}},
      {"negative zero", -0.0, Fraction{0, 1}},
      {"1e-20 rounds to zero", 1e-20, Fraction{0, 1}},
      {"an integer", 7.0, Fraction{7, 1}},
      {"2^62", 0x1p62, Fraction{std::int64_t{1} << 62, 1}},
      {"NaN", std::nan(""), std::nullopt},
      {"2^63", 0x1p63, std::nullopt},
      {"-2^63", -0x1p63, std::nullopt},
      {"beyond 2^63", 1e19, std::nullopt},
      {"infinity", std::numeric_limits<double>::infinity(), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto result = fraction_from_double(row.x);
    // Presence must agree before the parts are compared, so an empty result is never dereferenced.
    ASSERT_EQ(result.has_value(), row.expected.has_value());
    if (result) {
      EXPECT_EQ(result->num, row.expected->num);
      EXPECT_EQ(result->den, row.expected->den);
    }
  }
}

TEST(FractionFromDouble, LargestDoubleBelow2To63IsItsOwnInteger) {
  // nextafter gives 2^63 - 1024, the largest double below 2^63. It fits in int64 and converts
  // exactly, so the fraction is that integer over 1.
  const double x = std::nextafter(0x1p63, 0.0);
  const auto result = fraction_from_double(x);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->num, static_cast<std::int64_t>(x));
  EXPECT_EQ(result->den, 1);
}

TEST(Fraction, ReductionGivesLowestTermsWithPositiveDenominator) {
  struct Row {
    std::int64_t num, den, want_num, want_den;
  };
  // Reduction moves the sign to the numerator and turns zero into 0/1. kMin/kMin reaches 1/1
  // without negating kMin, and kMax/-1 gives -kMax, which fits.
  const Row rows[] = {
      {6, -4, -3, 2}, {-6, -4, 3, 2}, {0, -5, 0, 1}, {4, 2, 2, 1}, {kMin, kMin, 1, 1}, {kMax, -1, -kMax, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.num << "/" << row.den);
    EXPECT_EQ(Fraction::reduced(row.num, row.den), (Fraction{row.want_num, row.want_den}));
  }
}

TEST(Fraction, ArithmeticIsExactInLowestTerms) {
  EXPECT_EQ(Fraction::reduced(1, 3) + Fraction::reduced(1, 6), (Fraction{1, 2}));
  EXPECT_EQ(Fraction::reduced(1, 2) - Fraction::reduced(1, 2), (Fraction{0, 1}));
  EXPECT_EQ((Fraction::reduced(1, 4) - Fraction{1, 1}), (Fraction{-3, 4}));
  EXPECT_EQ(Fraction::reduced(-3, 2) * Fraction::reduced(2, 3), (Fraction{-1, 1}));
  // The exact result fits although the plain products of the parts would not.
  EXPECT_EQ((Fraction{kMax, 2}) * (Fraction{2, kMax}), (Fraction{1, 1}));
  EXPECT_EQ((Fraction{1, kMax}) * (Fraction{kMax, 3}), (Fraction{1, 3}));
}

// The operators throw InternalFault: kMax+1, 2^62*2 = 2^63 and -kMin each exceed int64. So does
// the denominator of 1/kMax + 1/(kMax-1), because consecutive integers share no factor and their
// product is near 2^126.
TEST(Fraction, ResultsBeyondSixtyFourBitsAreInternalFaults) {
  EXPECT_THROW((void)(Fraction{kMax, 1} + Fraction{1, 1}), InternalFault);
  EXPECT_THROW((void)(Fraction{kMin, 1} - Fraction{1, 1}), InternalFault);
  EXPECT_THROW((void)(Fraction{std::int64_t{1} << 62, 1} * Fraction{2, 1}), InternalFault);
  EXPECT_THROW((void)(-Fraction{kMin, 1}), InternalFault);
  EXPECT_THROW((void)(Fraction{1, kMax} + Fraction{1, kMax - 1}), InternalFault);
  EXPECT_THROW((void)Fraction::reduced(kMin, -1), InternalFault);
  EXPECT_THROW((void)Fraction::reduced(1, 0), InternalFault);
  // One below each limit still works.
  EXPECT_EQ((Fraction{kMax - 1, 1} + Fraction{1, 1}), (Fraction{kMax, 1}));
  EXPECT_EQ((Fraction{std::int64_t{1} << 61, 1} * Fraction{2, 1}), (Fraction{std::int64_t{1} << 62, 1}));
}

// The same cases through the checked functions, which return an empty optional where the operators
// throw. A zero denominator still throws from checked_reduced.
TEST(Fraction, CheckedOperationsReturnNothingWhereTheOperatorsFault) {
  using Op = std::optional<Fraction> (*)(Fraction, Fraction);
  struct Row {
    const char* name;
    Op op;
    Fraction a, b;
    std::optional<Fraction> expected;
  };
  const Row rows[] = {
      {"sum", checked_sum, Fraction{1, 3}, Fraction{1, 6}, Fraction{1, 2}},
      {"sum at the limit", checked_sum, Fraction{kMax - 1, 1}, Fraction{1, 1}, Fraction{kMax, 1}},
      {"sum past the limit", checked_sum, Fraction{kMax, 1}, Fraction{1, 1}, std::nullopt},
      {"sum of wide denominators", checked_sum, Fraction{1, kMax}, Fraction{1, kMax - 1}, std::nullopt},
      {"difference", checked_difference, Fraction{1, 4}, Fraction{1, 1}, Fraction{-3, 4}},
      {"difference past the limit", checked_difference, Fraction{kMin, 1}, Fraction{1, 1}, std::nullopt},
      {"product", checked_product, Fraction{kMax, 2}, Fraction{2, kMax}, Fraction{1, 1}},
      {"product past the limit", checked_product, Fraction{std::int64_t{1} << 62, 1}, Fraction{2, 1},
       std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.op(row.a, row.b), row.expected);
  }
  EXPECT_EQ(checked_negation(Fraction{kMin, 1}), std::nullopt);
  EXPECT_EQ(checked_negation(Fraction{kMin + 1, 1}), (Fraction{kMax, 1}));
  EXPECT_EQ(checked_reduced(kMin, -1), std::nullopt);
  // 1/kMin would need a denominator of +2^63 once the sign moves up, so it fails. 2/kMin first
  // cancels by 2 to -1/2^62, which fits.
  EXPECT_EQ(checked_reduced(1, kMin), std::nullopt);
  EXPECT_EQ(checked_reduced(2, kMin), (Fraction{-1, std::int64_t{1} << 62}));
  EXPECT_THROW((void)checked_reduced(1, 0), InternalFault);
}

}  // namespace
}  // namespace korvane
