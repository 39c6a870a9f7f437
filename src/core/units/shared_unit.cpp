// SharedUnit: the blocks of counted units and the one dimensionless unit.
#include "core/units/shared_unit.hpp"

#include <bit>
#include <cstdint>

namespace korvane {
namespace {

// Equal to RationalUnit() in every part a display or a comparison reads.
bool is_plain_dimensionless(const RationalUnit& unit) {
  return unit.dimensions().empty() && unit.id() == 0 &&
         std::bit_cast<std::uint64_t>(unit.scale()) == std::bit_cast<std::uint64_t>(1.0) &&
         std::bit_cast<std::uint64_t>(unit.offset()) == std::bit_cast<std::uint64_t>(0.0) &&
         !unit.display_name().has_value();
}

}  // namespace

SharedUnit::Block& SharedUnit::dimensionless_block() noexcept {
  // Never freed: quantities in static storage may outlive any other static.
  static Block* const block = new Block{{1}, false, RationalUnit()};
  return *block;
}

SharedUnit::SharedUnit(const RationalUnit& unit)
    : block_(is_plain_dimensionless(unit) ? &dimensionless_block() : new Block{{1}, true, unit}) {}

SharedUnit::SharedUnit(RationalUnit&& unit)
    : block_(is_plain_dimensionless(unit) ? &dimensionless_block() : new Block{{1}, true, std::move(unit)}) {}

}  // namespace korvane
