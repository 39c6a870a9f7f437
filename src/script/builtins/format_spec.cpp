// Format specifications: base-unit display ("base"), fractions ("frac", "ifrac"), and a
// precision with a type letter for fixed ("f" and every other letter), exponent ("e")
// and trimmed fixed ("g") notation. Every value and every text gives a text.
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/quantity/text.hpp"
#include "core/text/number_text.hpp"
#include "core/text/unicode.hpp"
#include "core/units/fraction.hpp"
#include "script/builtins/core_functions.hpp"

namespace korvane::script {

namespace {

constexpr std::uint64_t kDefaultPrecision = 6;
// Larger precisions only add zeros, so they are cut to this one.
constexpr std::uint64_t kMaxPrecision = 65535;
constexpr std::int64_t kMaxDenominator = 10000;

enum class Notation { Fixed, Exponent, Trimmed };
enum class Mode { Precision, Fraction, MixedFraction };

struct NumberRule {
  Mode mode = Mode::Precision;
  Notation notation = Notation::Fixed;
  int precision = static_cast<int>(kDefaultPrecision);
};

// The precision and type of a format code such as ".3f", "2e", "+2g" or "10".
NumberRule read_precision_form(std::string_view spec) {
  NumberRule rule;
  while (spec.starts_with('.')) spec.remove_prefix(1);
  // The code points, to find the alphabetic ones at the end.
  std::vector<std::size_t> starts;
  std::vector<char32_t> points;
  for (std::size_t pos = 0; pos < spec.size();) {
    starts.push_back(pos);
    points.push_back(unicode::next_code_point(spec, pos));
  }
  std::size_t end = points.size();
  while (end > 0 && unicode::is_alphabetic(points[end - 1])) --end;
  if (end < points.size()) {
    const char32_t type = points.back();
    if (type == U'e') rule.notation = Notation::Exponent;
    if (type == U'g') rule.notation = Notation::Trimmed;
  }
  std::string_view digits = spec.substr(0, end < points.size() ? starts[end] : spec.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint64_t precision = 0;
  bool readable = !digits.empty();
  for (const char c : digits) readable = readable && c >= '0' && c <= '9';
  if (readable) {
    const auto [ptr, status] = std::from_chars(digits.data(), digits.data() + digits.size(), precision);
    readable = status == std::errc() && ptr == digits.data() + digits.size();
  }
  if (!readable) precision = kDefaultPrecision;
  rule.precision = static_cast<int>(std::min(precision, kMaxPrecision));
  return rule;
}

// Exponent notation: p digits after the point, then "e" and the exponent with no "+"
// and no leading zeros ("1.23e3", "1.20e-4", "0.00e0").
std::string exponent_text(double value, int precision) {
  std::string out(static_cast<std::size_t>(precision) + 32, '\0');
  const auto [end, status] =
      std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::scientific, precision);
  if (status != std::errc()) throw InternalFault("an exponent form does not fit its text buffer");
  out.resize(static_cast<std::size_t>(end - out.data()));
  const std::size_t e = out.find('e');
  std::string exponent = out.substr(e + 1);
  out.resize(e + 1);
  std::size_t digit = 0;
  if (exponent[0] == '+' || exponent[0] == '-') {
    if (exponent[0] == '-') out += '-';
    digit = 1;
  }
  while (digit + 1 < exponent.size() && exponent[digit] == '0') ++digit;
  out += exponent.substr(digit);
  return out;
}

std::string precision_number_text(double value, const NumberRule& rule) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (rule.notation == Notation::Exponent) return exponent_text(value, rule.precision);
  std::string out = text::fixed_number_text(value, rule.precision);
  if (rule.notation == Notation::Trimmed && out.find('.') != std::string::npos) {
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
  }
  return out;
}

// A number as a fraction with a denominator up to 10000 ("3/4", "-1/2", "2"; mixed
// "-3 1/2"), after rounding to 15 significant digits; its number text otherwise.
std::string fraction_number_text(double a, Mode mode) {
  if (!std::isfinite(a)) return format_float(a);
  double x = a;
  char buffer[40];
  const auto [end, status] = std::to_chars(buffer, buffer + sizeof buffer, a, std::chars_format::scientific, 14);
  if (status == std::errc()) {
    double read = 0;
    if (std::from_chars(buffer, end, read).ec == std::errc()) x = read;
  }
  if (std::fabs(x) > 9223372036854775808.0) return format_float(a);
  const std::optional<Fraction> fraction = fraction_from_double(std::fabs(x));
  if (!fraction || fraction->den == 0) return format_float(a);
  const std::int64_t numerator = std::signbit(x) ? -fraction->num : fraction->num;
  const std::int64_t denominator = fraction->den;
  if (denominator > kMaxDenominator || (numerator == 0 && a != 0)) return format_float(a);
  if (denominator == 1) return std::to_string(numerator);
  if (mode == Mode::MixedFraction && (numerator < 0 ? -numerator : numerator) >= denominator) {
    const std::int64_t remainder = numerator % denominator;
    return fmt::format("{} {}/{}", numerator / denominator, remainder < 0 ? -remainder : remainder, denominator);
  }
  return fmt::format("{}/{}", numerator, denominator);
}

std::string number_text(double value, const NumberRule& rule) {
  if (rule.mode == Mode::Precision) return precision_number_text(value, rule);
  return fraction_number_text(value, rule.mode);
}

// "2000.0 m", "293.15 K": the quantity on its dimension's absolute scale in base units.
std::string base_text(const KvnValue& value) {
  if (!value.is(ValueKind::Quantity)) return value.display();
  const Quantity& q = value.as_quantity();
  const RationalUnit& unit = q.unit();
  const double mean = q.mean() * unit.scale() + unit.offset();
  const double spread = q.std_dev() * unit.scale();
  std::string number = format_float(mean);
  if (spread > 0) number = fmt::format("{} ± {}", number, format_float(spread));
  const std::string unit_text = unit.base_repr();
  return unit_text.empty() ? number : fmt::format("{} {}", number, unit_text);
}

std::string formatted(const KvnValue& value, const NumberRule& rule, bool range_end) {
  if (value.is(ValueKind::Range) && !range_end) {
    const RangeValue& range = value.as_range();
    return fmt::format("{} .. {}", formatted(range.start, rule, true), formatted(range.end, rule, true));
  }
  if (value.is(ValueKind::Number)) return number_text(value.as_number(), rule);
  if (value.is(ValueKind::Quantity)) {
    // The numbers and the unit text as the quantity's own text writes them (100 N * 1 cm
    // as 1 J, not as the unit's coherent entries).
    const Quantity& q = value.as_quantity();
    const double scale = text_number_scale(q.unit());
    std::string number = number_text(q.mean() * scale, rule);
    if (q.std_dev() * scale > 0) number = fmt::format("{} ± {}", number, number_text(q.std_dev() * scale, rule));
    const std::string unit_text = text_unit(q.unit());
    return unit_text.empty() ? number : fmt::format("{} {}", number, unit_text);
  }
  return value.display();
}

}  // namespace

std::string apply_format_spec(const KvnValue& value, std::string_view spec) {
  if (spec == "base") return base_text(value);
  NumberRule rule;
  if (spec == "frac") {
    rule.mode = Mode::Fraction;
  } else if (spec == "ifrac") {
    rule.mode = Mode::MixedFraction;
  } else {
    rule = read_precision_form(spec);
  }
  return formatted(value, rule, false);
}

}  // namespace korvane::script
