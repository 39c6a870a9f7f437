// Reading decimal number text as the script front end writes it: digits with an
// optional point and exponent, rounded correctly; beyond the double range the value
// is infinite, below it the nearest double (zero or a subnormal).
#pragma once

#include <optional>
#include <string_view>

namespace korvane::script {

// `text` is [+-] followed by digits with at most one ".", at least one digit, and an
// optional exponent "e"/"E" [+-] digits; or [+-] "inf" / "infinity". Anything else,
// blanks included, is refused.
std::optional<double> read_decimal(std::string_view text);

}  // namespace korvane::script
