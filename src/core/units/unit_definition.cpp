// UnitDefinition: the three conversion rules, in plain IEEE arithmetic.
#include "core/units/unit_definition.hpp"

#include <cmath>

namespace korvane {

double UnitDefinition::to_base(double value) const {
  switch (converter) {
    case Converter::Linear: return value * first;
    case Converter::Offset: return value * first + second;
    case Converter::Logarithmic: return std::pow(10.0, value / first) * second;
  }
  return value;
}

double UnitDefinition::from_base(double base) const {
  switch (converter) {
    case Converter::Linear: return base / first;
    case Converter::Offset: return (base - second) / first;
    case Converter::Logarithmic: return first * std::log10(base / second);
  }
  return base;
}

}  // namespace korvane
