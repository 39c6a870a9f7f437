// The debug text of a unit: every field by name, texts quoted, floats in the float
// literal form.
#include <fmt/format.h>

#include "core/error.hpp"
#include "core/text/number_text.hpp"
#include "core/units/rational.hpp"

namespace korvane {

std::string RationalUnit::debug() const {
  std::string out = "RationalUnit { dimensions: [";
  for (std::size_t i = 0; i < dimensions_.size(); ++i) {
    const DimensionEntry& entry = dimensions_[i];
    if (i != 0) out += ", ";
    out += fmt::format("({}, ({}, {}))", debug_quote(entry.symbol), entry.exponent.num, entry.exponent.den);
  }
  out += "], scale: ";
  out += text::float_literal_text(scale_);
  out += ", offset: ";
  out += text::float_literal_text(offset_);
  out += fmt::format(", id: {}, display_name: ", id_);
  out += display_name_ ? "Some(" + debug_quote(*display_name_) + ")" : std::string("None");
  out += " }";
  return out;
}

}  // namespace korvane
