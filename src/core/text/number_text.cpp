// Number text: strict syntax checks, then the C library's correctly rounded conversion.
#include "core/text/number_text.hpp"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/text/ascii.hpp"

namespace korvane::text {

std::optional<double> parse_float(std::string_view text) {
  std::string_view body = text;
  const bool negative = !body.empty() && body[0] == '-';
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  const std::string word = ascii_lower(body);
  if (word == "inf" || word == "infinity") return negative ? -HUGE_VAL : HUGE_VAL;
  if (word == "nan") return negative ? -std::nan("") : std::nan("");

  std::size_t i = 0, digits = 0;
  const auto digit_run = [&] {
    std::size_t run = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++run;
    return run;
  };
  digits += digit_run();
  if (i < body.size() && body[i] == '.') {
    ++i;
    digits += digit_run();
  }
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    if (digit_run() == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  // The syntax is checked; strtod in the C locale rounds correctly and saturates to
  // infinity or zero where from_chars would refuse.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  const std::string copy(body);
  const double value = strtod_l(copy.c_str(), nullptr, c_locale);
  return negative ? -value : value;
}

std::optional<std::uint64_t> parse_count(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (status != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace korvane::text
