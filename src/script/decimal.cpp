// Decimal number text: a syntax check, then strtod in the C locale, which rounds
// correctly and saturates to infinity or zero where from_chars would refuse.
#include "script/decimal.hpp"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

namespace korvane::script {

std::optional<double> read_decimal(std::string_view text) {
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body == "inf" || body == "infinity") return negative ? -HUGE_VAL : HUGE_VAL;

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
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  const std::string copy(body);
  const double value = strtod_l(copy.c_str(), nullptr, c_locale);
  return negative ? -value : value;
}

}  // namespace korvane::script
