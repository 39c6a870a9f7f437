// DimVector: text form, pairs and saturating arithmetic.
#include "core/units/dimension.hpp"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// Sets the listed exponents and leaves the rest at zero. The cast to int8 truncates, so exponents
// must stay within -128..127.
DimVector with(std::initializer_list<std::pair<std::size_t, int>> exponents) {
  DimVector v;
  for (const auto& [index, exponent] : exponents) v.exponents[index] = static_cast<std::int8_t>(exponent);
  return v;
}

// The output follows base order whatever order the exponents were set in. It omits an exponent of
// 1, writes multi-digit exponents digit by digit as superscripts and joins the bases with a middle
// dot.
TEST(DimVector, TextForm) {
  struct Row {
    DimVector vector;
    std::string text;
  };
  const Row rows[] = {
      {DimVector{}, "Dimensionless"},
      {with({{0, 1}, {2, -2}}), "L\u00b7T\u207b\u00b2"},
      {with({{2, -2}, {1, 1}, {0, 1}}), "L\u00b7M\u00b7T\u207b\u00b2"},
      {with({{2, -1}}), "T\u207b\u00b9"},
      {with({{8, 2}}), "$\u00b2"},
      {with({{0, 10}}), "L\u00b9\u2070"},
      {with({{0, -128}}), "L\u207b\u00b9\u00b2\u2078"},
      {with({{0, 127}}), "L\u00b9\u00b2\u2077"},
      {with({{1, 1}, {0, 2}, {2, -3}, {3, -1}}), "L\u00b2\u00b7M\u00b7T\u207b\u00b3\u00b7I\u207b\u00b9"},
      {with({{4, 4}, {5, 5}, {6, 6}, {7, 9}}), "O\u2074\u00b7N\u2075\u00b7J\u2076\u00b7A\u2079"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(row.vector.display(), row.text);
  }
}

TEST(DimVector, PairsFollowBaseOrderAndSkipZeros) {
  EXPECT_TRUE(DimVector{}.to_pairs().empty());
  // Set in reverse order, yet the pairs come out in base order.
  const auto pairs = with({{8, 3}, {2, -1}, {0, 1}}).to_pairs();
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].first, "L");
  EXPECT_EQ(pairs[1].first, "T");
  EXPECT_EQ(pairs[1].second, -1);
  EXPECT_EQ(pairs[2].first, "$");
}

// Lookup needs the exact symbol: a lower-case letter, two letters or an empty string give nothing.
TEST(DimVector, BaseIndexIsExactAndCaseSensitive) {
  EXPECT_EQ(DimVector::base_index("L"), 0u);
  EXPECT_EQ(DimVector::base_index("$"), 8u);
  EXPECT_FALSE(DimVector::base_index("l"));
  EXPECT_FALSE(DimVector::base_index("LM"));
  EXPECT_FALSE(DimVector::base_index(""));
}

// Results clamp instead of wrapping: 127+1 stays 127, 64*2 = 128 becomes 127, and -3*100 = -300
// becomes -128.
TEST(DimVector, ArithmeticSaturatesAtTheEightBitLimits) {
  EXPECT_EQ(with({{0, 127}}).times(with({{0, 1}})).exponents[0], 127);
  EXPECT_EQ(with({{0, -128}}).over(with({{0, 1}})).exponents[0], -128);
  EXPECT_EQ(with({{0, 64}}).power(2).exponents[0], 127);
  EXPECT_EQ(with({{0, -3}}).power(100).exponents[0], -128);
  EXPECT_EQ(with({{0, 1}, {2, -1}}).power(-2), with({{0, -2}, {2, 2}}));
  EXPECT_TRUE(with({{0, 5}}).power(0).is_dimensionless());
}

}  // namespace
}  // namespace korvane
