// UnitDefinition: one named unit given by a scalar conversion rule to its coherent base
// unit (linear, offset or logarithmic), with its dimension and quantity kind.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/units/dimension.hpp"

namespace korvane {

struct UnitDefinition {
  enum class Converter : std::uint8_t { Linear, Offset, Logarithmic };

  // Linear: (scale, 0); offset: (scale, offset); logarithmic: (factor, reference).
  Converter converter = Converter::Linear;
  double first = 1.0;
  double second = 0.0;
  std::string symbol;
  std::optional<std::string> name;
  DimVector dimension;
  bool point = false;  // an absolute level ("point") rather than a difference ("delta")
  bool allow_prefixes = true;

  // Plain IEEE arithmetic in the order written; nothing is validated, so a zero scale
  // or a logarithm of a non-positive number gives an infinity or a NaN.
  double to_base(double value) const;
  double from_base(double base) const;
  double convert_to(double value, const UnitDefinition& target) const { return target.from_base(to_base(value)); }
};

// Every value of `values` converted in place from `src` to `dst`, each to the bits of
// `src.convert_to(value, dst)`: the pair of rules is chosen once, then one plain loop
// runs over the whole run (which the compiler vectorises for the scaling rules).
void convert_in_place(std::span<double> values, const UnitDefinition& src, const UnitDefinition& dst);

}  // namespace korvane
