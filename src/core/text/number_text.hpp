// Number text: reading the numbers that configuration and other plain texts write, and
// the text forms of a plain 64-bit float that messages and representations print (the
// plain number form, the float literal form, the fixed form with a set number of
// decimals).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::text {

// A 64-bit float in decimal notation: an optional sign, digits with an optional point
// (at least one digit), an optional exponent; or inf, infinity or nan in any case.
// Rounded correctly; too large saturates to infinity, too small to zero.
std::optional<double> parse_float(std::string_view text);

// An unsigned 64-bit decimal: an optional "+", then ASCII digits only.
std::optional<std::uint64_t> parse_count(std::string_view text);

// The fewest digits that read back as the same double, positional, never an exponent:
// 2.0 -> "2", 0.5 -> "0.5", 1e20 -> "100000000000000000000", -0.0 -> "-0"; the
// infinities "inf" and "-inf", not-a-number "NaN".
std::string plain_number_text(double value);

// Zero is "0.0" ("-0.0"); 1e-4 <= |x| < 1e16 is the plain form with at least one
// decimal ("2.0"); any other finite value is the shortest digits with a point after the
// first one when there are more, then "e" and the exponent ("1e-5", "1.5e16"); "inf",
// "-inf", "NaN".
std::string float_literal_text(double value);

// The exact value rounded to `decimals` digits after the point, ties to even, with
// exactly that many digits and no point for 0 (2.5 with 0 -> "2", 0.125 with 2 ->
// "0.12"); negative zero keeps its sign; "inf", "-inf", "NaN".
std::string fixed_number_text(double value, int decimals);

}  // namespace korvane::text
