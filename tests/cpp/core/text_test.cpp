// The text helpers at the bottom of the core: ASCII lower-casing, UTF-8 validation and
// number reading.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "core/text/ascii.hpp"
#include "core/text/number_text.hpp"
#include "core/text/utf8.hpp"

namespace korvane::text {
namespace {

// Only 'A' to 'Z' change: '_', '-', '@' and '[', the bytes on either side of the capitals, stay as
// they are.
TEST(AsciiLower, LowersOnlyTheAsciiCapitals) {
  EXPECT_EQ(ascii_lower("MoNTE_Carlo-Z@["), "monte_carlo-z@[");
  // Bytes of multi-byte UTF-8 sequences pass unchanged: "Ä" stays "Ä".
  EXPECT_EQ(ascii_lower("\xC3\x84X"), "\xC3\x84x");
  EXPECT_EQ(ascii_lower(""), "");
}

// One accepted row per sequence length, then one refused row per strictness rule: above the
// highest code point, overlong forms, a surrogate, truncation, and stray or bad continuation
// bytes.
TEST(Utf8, StrictValidation) {
  struct Row {
    const char* name;
    std::string bytes;
    bool valid;
  };
  const Row rows[] = {
      {"empty", "", true},
      {"ascii", "m/s", true},
      {"two-byte", "\xC2\xB5", true},
      {"three-byte", "\xE2\x82\xAC", true},
      {"four-byte, highest", "\xF4\x8F\xBF\xBF", true},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"overlong two-byte", "\xC0\xAF", false},
      {"overlong three-byte", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"truncated at the end", "ab\xE2\x82", false},
      {"lone continuation", "\x80", false},
      {"bad continuation", "\xC2\x41", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(is_valid_utf8(row.bytes), row.valid);
  }
}

// std::nullopt marks a refused text: hex, a doubled sign, a bare point or exponent, and a trailing
// space are all refused, while an overflow such as 1e400 reads as infinity, not as a failure.
TEST(NumberText, ParseFloatAcceptsDecimalNotationOnly) {
  struct Row {
    const char* text;
    std::optional<double> value;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Row rows[] = {
      {"1", 1.0},     {"-2.5", -2.5},  {"+.5", 0.5},   {"5.", 5.0},       {"1e3", 1000.0},
      {"1E-3", 1e-3}, {"1e400", inf},  {"-INF", -inf}, {"Infinity", inf}, {"0x10", std::nullopt},
      {"", std::nullopt}, {".", std::nullopt}, {"1e", std::nullopt}, {"1 ", std::nullopt},
      {"--1", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(parse_float(row.text), row.value);
  }
  // NaN is kept out of the table because it never compares equal, so EXPECT_EQ on the optional
  // could not pass.
  const std::optional<double> nan = parse_float("-nan");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(NumberText, ParseCountTakesUnsignedDecimalsWithin64Bits) {
  EXPECT_EQ(parse_count("+42"), 42u);
  // 2^64 − 1 is the largest count accepted; one more is refused rather than wrapped.
  EXPECT_EQ(parse_count("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(parse_count("18446744073709551616"), std::nullopt);
  EXPECT_EQ(parse_count("-1"), std::nullopt);
  EXPECT_EQ(parse_count("+"), std::nullopt);
  EXPECT_EQ(parse_count("1.0"), std::nullopt);
}

}  // namespace
}  // namespace korvane::text
