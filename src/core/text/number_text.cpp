// Number text: reading by strict syntax checks, then the C library's correctly rounded
// conversion; writing the plain number, float literal and fixed forms over std::to_chars.
#include "core/text/number_text.hpp"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

#include "core/fault.hpp"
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

namespace {

// The text of a non-finite value, or nullptr for a finite one.
const char* non_finite_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return nullptr;
}

// A finite non-zero magnitude as digits d1 d2 ... dn (no leading or trailing zeros)
// and the decimal exponent of d1: value = d1.d2...dn * 10^exponent.
struct ShortestDigits {
  char digits[24];
  int count = 0;
  int exponent = 0;
};

ShortestDigits shortest_digits(double magnitude) {
  char buffer[40];
  const auto [end, status] = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
  if (status != std::errc()) throw InternalFault("shortest digits of a double do not fit their buffer");
  ShortestDigits out;
  const char* p = buffer;
  for (; p != end && *p != 'e'; ++p)
    if (*p != '.') out.digits[out.count++] = *p;
  while (out.count > 1 && out.digits[out.count - 1] == '0') --out.count;
  // The exponent after "e": a sign, then digits (to_chars writes no terminating NUL).
  if (p != end) {
    ++p;
    if (p != end && *p == '+') ++p;
    std::from_chars(p, end, out.exponent);
  }
  return out;
}

// Positional digits of a finite non-zero magnitude: no exponent, a point only when
// there are fractional digits.
void append_positional(std::string& out, const ShortestDigits& d) {
  const std::string_view digits(d.digits, static_cast<std::size_t>(d.count));
  if (d.exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    out += digits;
    return;
  }
  const auto integral = static_cast<std::size_t>(d.exponent) + 1;
  if (digits.size() <= integral) {
    out += digits;
    out.append(integral - digits.size(), '0');
  } else {
    out += digits.substr(0, integral);
    out += '.';
    out += digits.substr(integral);
  }
}

}  // namespace

std::string plain_number_text(double value) {
  if (const char* text = non_finite_text(value)) return text;
  std::string out;
  if (std::signbit(value)) out += '-';
  if (value == 0) return out + "0";
  append_positional(out, shortest_digits(std::fabs(value)));
  return out;
}

std::string float_literal_text(double value) {
  if (const char* text = non_finite_text(value)) return text;
  std::string out;
  if (std::signbit(value)) out += '-';
  if (value == 0) return out + "0.0";
  const double magnitude = std::fabs(value);
  const ShortestDigits d = shortest_digits(magnitude);
  if (magnitude >= 1e-4 && magnitude < 1e16) {
    append_positional(out, d);
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
  }
  out += d.digits[0];
  if (d.count > 1) {
    out += '.';
    out.append(d.digits + 1, static_cast<std::size_t>(d.count - 1));
  }
  out += 'e';
  out += std::to_string(d.exponent);
  return out;
}

std::string fixed_number_text(double value, int decimals) {
  if (const char* text = non_finite_text(value)) return text;
  // A sign, at most 309 integral digits, the point and the decimals asked for.
  std::string out(320 + static_cast<std::size_t>(decimals > 0 ? decimals : 0), '\0');
  const auto [end, error] = std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::fixed, decimals);
  if (error != std::errc()) throw InternalFault("a number does not fit its text buffer");
  out.resize(static_cast<std::size_t>(end - out.data()));
  return out;
}

}  // namespace korvane::text
