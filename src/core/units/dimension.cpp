// DimVector text form and saturating arithmetic.
#include "core/units/dimension.hpp"

#include <algorithm>
#include <cstdlib>

namespace korvane {
namespace {

constexpr std::string_view kSuperscriptDigits[10] = {"\u2070", "\u00B9", "\u00B2", "\u00B3", "\u2074",
                                                     "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
constexpr std::string_view kSuperscriptMinus = "\u207B";
constexpr std::string_view kMiddleDot = "\u00B7";

// Clamps a widened result into the int8 exponent range, so 100 + 100 = 200 becomes 127 instead of
// wrapping to a negative exponent.
std::int8_t saturate(std::int64_t value) {
  return static_cast<std::int8_t>(std::clamp<std::int64_t>(value, INT8_MIN, INT8_MAX));
}

// Writes the superscript minus for negative exponents, then one superscript per decimal digit of
// the magnitude; -12 gives ⁻¹².
void append_superscript(std::string& out, int exponent) {
  if (exponent < 0) out += kSuperscriptMinus;
  const std::string digits = std::to_string(std::abs(exponent));
  // std::to_string of a non-negative value yields only '0'..'9', so digit - '0' always indexes
  // within the ten-entry table.
  for (const char digit : digits) out += kSuperscriptDigits[digit - '0'];
}

}  // namespace

std::optional<std::size_t> DimVector::base_index(std::string_view symbol) {
  const auto* it = std::find(kSymbols.begin(), kSymbols.end(), symbol);
  if (it == kSymbols.end()) return std::nullopt;
  // The pointer distance from the start of kSymbols is the base's position, e.g. "T" gives 2.
  return static_cast<std::size_t>(it - kSymbols.begin());
}

bool DimVector::is_dimensionless() const {
  return std::all_of(exponents.begin(), exponents.end(), [](std::int8_t e) { return e == 0; });
}

std::vector<std::pair<std::string_view, std::int8_t>> DimVector::to_pairs() const {
  std::vector<std::pair<std::string_view, std::int8_t>> pairs;
  for (std::size_t i = 0; i < kBaseCount; ++i)
    if (exponents[i] != 0) pairs.emplace_back(kSymbols[i], exponents[i]);
  return pairs;
}

std::string DimVector::display() const {
  const auto pairs = to_pairs();
  if (pairs.empty()) return "Dimensionless";
  std::string out;
  for (const auto& [symbol, exponent] : pairs) {
    if (!out.empty()) out += kMiddleDot;
    out += symbol;
    // An exponent of 1 is left bare, so L¹·T⁻² prints as L·T⁻².
    if (exponent != 1) append_superscript(out, exponent);
  }
  return out;
}

DimVector DimVector::times(const DimVector& other) const {
  DimVector result;
  // The int8 operands are promoted to int before adding, so the sum (-256..254) cannot overflow
  // before saturate clamps it.
  for (std::size_t i = 0; i < kBaseCount; ++i) result.exponents[i] = saturate(exponents[i] + other.exponents[i]);
  return result;
}

DimVector DimVector::over(const DimVector& other) const {
  DimVector result;
  for (std::size_t i = 0; i < kBaseCount; ++i) result.exponents[i] = saturate(exponents[i] - other.exponents[i]);
  return result;
}

DimVector DimVector::power(std::int32_t n) const {
  DimVector result;
  for (std::size_t i = 0; i < kBaseCount; ++i)
    result.exponents[i] = saturate(static_cast<std::int64_t>(exponents[i]) * n);
  return result;
}

}  // namespace korvane
