// Named relations between units: the same unit (identity), the same dimensions, and
// the kinds of unit that conversions treat apart (affine, coherent, angles).
#pragma once

#include "core/units/rational.hpp"

namespace korvane {

// Identity as quantities see it: the same bits of scale and offset (metres and
// kilometres share an id but not a scale; 0.0 and -0.0 differ) and the same dimension
// list. The id only rejects quickly: a set of symbols can be chosen so that ids collide.
inline bool same_unit(const RationalUnit& a, const RationalUnit& b) {
  return a.id() == b.id() && double_bits(a.scale()) == double_bits(b.scale()) &&
         double_bits(a.offset()) == double_bits(b.offset()) && a.dimensions() == b.dimensions();
}

// Dimension lists that agree entry by entry: symbol, numerator and denominator. Scale,
// offset, id and display name take no part.
inline bool same_dimensions(const RationalUnit& a, const RationalUnit& b) { return a.dimensions() == b.dimensions(); }

// A unit with a zero point of its own: an offset other than 0 (a NaN offset counts).
inline bool is_affine(const RationalUnit& unit) { return !(unit.offset() == 0.0); }

// A unit named as a difference of `temperature`'s kind (delta_degC, delta_degF, and a
// name ending in "_delta" such as degC_delta): no offset of its own, the dimensions of
// `temperature`, and a display name that says so. K and degR name absolute scales and
// are no such unit.
inline bool is_named_difference(const RationalUnit& unit, const RationalUnit& temperature) {
  if (is_affine(unit) || !same_dimensions(unit, temperature) || !unit.display_name()) return false;
  const std::string& name = *unit.display_name();
  return name.starts_with("delta_") || name.ends_with("_delta");
}

// An angle at any scale (rad, deg, arcmin): the dimension list is radians to the first
// power and nothing else.
inline bool is_angle(const RationalUnit& unit) {
  const DimensionList& dimensions = unit.dimensions();
  return dimensions.size() == 1 && dimensions[0].symbol == "rad" && dimensions[0].exponent == Fraction{1, 1};
}

// The copy of `unit` with scale 1, offset 0 and no display name; dimensions and id stay.
inline RationalUnit coherent_unit(const RationalUnit& unit) {
  RationalUnit coherent = unit;
  coherent.set_scale(1.0);
  coherent.set_offset(0.0);
  coherent.set_display_name(std::nullopt);
  return coherent;
}

}  // namespace korvane
