// The saturating conversions to 32-bit and unsigned 64-bit integers.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "script/interpreter/saturating.hpp"

namespace korvane::script {
namespace {

// A NaN has no integer to cut to and is expected to give 0 in both conversions below.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The rows cover cutting towards zero on both signs, each limit exactly, fractions just past a
// limit, far-out finite values, both infinities and negative zero.
TEST(Saturating, Int32CutsTowardsZeroAndClamps) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  struct Row {
    double value;
    std::int32_t expected;
  };
  // Worked edges: 2147483647.9 cuts to 2147483647, which is kMax; 2147483648.0 is one past kMax
  // and clamps to it; -2147483648.9 cuts to -2147483648, exactly kMin.
  const Row rows[] = {
      {kNaN, 0},          {2.9, 2},           {-2.9, -2},          {2147483647.0, kMax}, {2147483647.9, kMax},
      {2147483648.0, kMax}, {-2147483648.0, kMin}, {-2147483648.9, kMin}, {-1e300, kMin},       {kInf, kMax},
      {-kInf, kMin},      {-0.0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(saturating_int32(row.value), row.expected);
  }
}

TEST(Saturating, Uint64CutsTowardsZeroAndClamps) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  struct Row {
    double value;
    std::uint64_t expected;
  };
  // 18446744073709549568 is 2^64 - 2048, the largest double below 2^64, and must come through
  // unchanged; 18446744073709551616 is 2^64 itself, one past kMax, so it clamps. Negative inputs
  // clamp to 0.
  const Row rows[] = {
      {kNaN, 0},
      {2.9, 2},
      {-0.5, 0},
      {-1e300, 0},
      {-kInf, 0},
      {18446744073709549568.0, 18446744073709549568u},
      {18446744073709551616.0, kMax},
      {kInf, kMax},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(saturating_uint64(row.value), row.expected);
  }
}

}  // namespace
}  // namespace korvane::script
