// Conversions of a double to a fixed-width integer that cut towards zero and saturate:
// NaN gives 0, values beyond the target's range its nearest limit.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace korvane::script {

// `value` cut towards zero to a 64-bit integer.
inline std::int64_t saturating_int64(double value) {
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (std::isnan(value)) return 0;
  if (value >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
  if (value < -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// `value` cut towards zero to a 32-bit integer.
inline std::int32_t saturating_int32(double value) {
  constexpr double kTwoTo31 = 2147483648.0;
  if (std::isnan(value)) return 0;
  if (value >= kTwoTo31) return std::numeric_limits<std::int32_t>::max();
  if (value <= -kTwoTo31) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// `value` cut towards zero to an unsigned 64-bit integer; every negative value gives 0.
inline std::uint64_t saturating_uint64(double value) {
  constexpr double kTwoTo64 = 18446744073709551616.0;
  if (std::isnan(value) || value <= 0.0) return 0;
  if (value >= kTwoTo64) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

}  // namespace korvane::script
