// Number text: reading the numbers that configuration and other plain texts write.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvane::text {

// A 64-bit float in decimal notation: an optional sign, digits with an optional point
// (at least one digit), an optional exponent; or inf, infinity or nan in any case.
// Rounded correctly; too large saturates to infinity, too small to zero.
std::optional<double> parse_float(std::string_view text);

// An unsigned 64-bit decimal: an optional "+", then ASCII digits only.
std::optional<std::uint64_t> parse_count(std::string_view text);

}  // namespace korvane::text
