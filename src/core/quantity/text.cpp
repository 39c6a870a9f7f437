// Number and quantity text forms over the shortest and fixed forms of core/text.
#include "core/quantity/text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/quantity/quantity.hpp"
#include "core/text/number_text.hpp"

namespace korvane {

namespace number_rounding {

// Builds the power by squaring: each set bit of |k| multiplies in 10, 100, 10^4, … in turn, so k =
// 5 (binary 101) gives 10 · 10^4 = 100000.
double pow10(std::int32_t k) {
  // |k| as an unsigned value, so that the smallest 32-bit integer has one.
  std::uint32_t bits = k < 0 ? 0u - static_cast<std::uint32_t>(k) : static_cast<std::uint32_t>(k);
  double result = 1.0;
  double base = 10.0;
  while (bits != 0) {
    if ((bits & 1u) != 0) result *= base;
    bits >>= 1;
    if (bits != 0) base *= base;
  }
  // A negative k takes the reciprocal of the positive power, so pow10(-3) is 1 / 1000.
  return k < 0 ? 1.0 / result : result;
}

double round_half_away(double v) { return std::trunc(v + std::copysign(0.49999999999999994, v)); }

// Zero gives log10 = -inf, which saturates to the smallest int32; a negative v gives NaN and so 0.
// For example, lg(0.05) is floor(-1.30) = -2.
std::int32_t lg(double v) {
  const double exponent = std::floor(std::log10(v));
  if (std::isnan(exponent)) return 0;
  if (exponent >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (exponent <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(exponent);
}

}  // namespace number_rounding

namespace {

using number_rounding::lg;
using number_rounding::pow10;
using number_rounding::round_half_away;

// The rounded form "mr ± sr": the spread to one significant digit (two when that digit
// rounds to 1), the mean to the same decimal place.
std::string rounded_pair(double m, double s) {
  const std::int32_t e1 = lg(s);
  // The spread is rounded to one digit first only to learn its leading digit after any carry:
  // 0.00096 rounds to 0.001, whose leading 1 selects two shown digits.
  const double s1 = std::fabs(round_half_away(s * pow10(-e1)) / pow10(-e1));
  const double leading = round_half_away(s1 / pow10(lg(s1)));
  const std::int64_t digit = std::isnan(leading) ? 0 : static_cast<std::int64_t>(leading);
  const std::int32_t shown = digit == 1 ? 2 : 1;
  const std::int32_t n = shown - 1 - e1;
  const double sr = round_half_away(s * pow10(n)) / pow10(n);
  // The decimal places come from the rounded spread, so a carry across a power of ten drops one
  // place. With s = 0.00995, sr = 0.01 and decimals = 3, giving "0.010".
  const std::int32_t decimals = shown - 1 - lg(std::fabs(sr));
  // With m = 12.345612 and s = 0.000153, shown = 1 and decimals = 4, giving "12.3456 ± 0.0002".
  const double mr = round_half_away(m * pow10(decimals)) / pow10(decimals);
  // A spread of 10 or more gives negative decimals; mean and spread are then rounded to tens or
  // hundreds and written with no places.
  const int places = std::max(decimals, 0);
  return text::fixed_number_text(mr, places) + " \u00B1 " + text::fixed_number_text(sr, places);
}

bool in_rounding_range(double magnitude) { return magnitude >= 1e-4 && magnitude < 1e16; }

}  // namespace

std::string format_float(double x) {
  if (x == 0.0) return "0.0";
  const double magnitude = std::fabs(x);
  if (magnitude < 1e-4 || magnitude >= 1e16) return text::float_literal_text(x);

  const std::string shortest = text::plain_number_text(x);
  // The places are cut at 15 significant digits: 123.4 has lg 2 and so 12 decimals. For 0.1 + 0.2
  // the fixed text trims to "0.3", which is shorter than the shortest round-trip text.
  const int decimals = std::clamp(14 - lg(magnitude), 0, 17);
  std::string fixed = text::fixed_number_text(x, decimals);
  // Zeros are stripped only after a point, so "100" is never cut to "1".
  if (fixed.find('.') != std::string::npos) {
    while (fixed.back() == '0') fixed.pop_back();
    while (fixed.back() == '.') fixed.pop_back();
  }
  // The fixed form wins only when it is strictly shorter and parse_float accepts it.
  std::string result = fixed.size() < shortest.size() && text::parse_float(fixed) ? fixed : shortest;
  if (result.find_first_of(".eE") == std::string::npos) result += ".0";
  return result;
}

namespace {

bool differs_from_one(double scale) { return std::fabs(scale - 1.0) > 1e-9; }

}  // namespace

double repr_number_scale(const RationalUnit& unit) {
  return !unit.repr_names_scale() && differs_from_one(unit.scale()) ? unit.scale() : 1.0;
}

double text_number_scale(const RationalUnit& unit) {
  return !unit.display_name() && differs_from_one(unit.scale()) ? unit.scale() : 1.0;
}

std::string text_unit(const RationalUnit& unit) {
  std::string text;
  if (text_number_scale(unit) != 1.0) {
    RationalUnit shown = unit;
    shown.set_scale(1.0);
    text = shown.repr();
  } else {
    text = unit.repr();
  }
  // The dimensionless unit writes no unit text, so the number stands alone.
  if (text == "Dimensionless") text.clear();
  return text;
}

std::string Quantity::to_string_with_precision() const {
  const double scale = text_number_scale(*unit_);
  const double m = mean() * scale;
  const double s = std_dev() * scale;
  const std::string unit_text = text_unit(*unit_);

  // The rounded pair is used only for a positive, finite, in-range spread with a mean of zero or
  // in range. Any other positive spread shows both numbers in full. A zero, negative or NaN spread
  // shows the mean alone.
  std::string number;
  if (s > 0.0 && std::isfinite(s) && std::isfinite(m) && in_rounding_range(s) &&
      (m == 0.0 || in_rounding_range(std::fabs(m))))
    number = rounded_pair(m, s);
  else if (s > 0.0)
    number = format_float(m) + " \u00B1 " + format_float(s);
  else
    number = format_float(m);

  if (unit_text.empty()) return number;
  return number + " " + unit_text;
}

}  // namespace korvane
