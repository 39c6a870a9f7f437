// The unit-object cache: every unit handed to Python by an operation is one shared
// RationalUnit object per distinct value. Beside it, the blocks of the units that
// quantities made from Python were given lately.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/units/rational.hpp"
#include "core/units/shared_unit.hpp"
#include "python/binding/ref.hpp"

namespace korvane::python {

// A new reference to the one Python RationalUnit object kept for `unit`, created on
// first use; an empty Ref with the exception set when creation fails (the cache is then
// unchanged). Units differing in id, scale bits, offset bits or display name are
// different objects. Needs the interpreter lock.
Ref get_cached_unit(RationalUnit unit);

enum class UnitOperation : std::uint8_t { product, quotient };

// How many recent results of two-unit operations are remembered.
inline constexpr std::size_t kRecentSlots = 1024;

// The object that `a op b` gave recently, or an empty Ref (no exception) when it is not
// remembered. A hit compares both operands whole: entries, scale and offset bits and
// display name. Needs the interpreter lock.
Ref recent_result(UnitOperation operation, const RationalUnit& a, const RationalUnit& b);

// Remembers `result`, the cached object of `a op b`, in place of what its slot held.
// Needs the interpreter lock.
void remember_result(UnitOperation operation, const RationalUnit& a, const RationalUnit& b, const Ref& result);

// How many unit texts parse_unit_expression remembers, and the longest text it
// remembers (a longer one is parsed at every call).
inline constexpr std::size_t kRecentTextSlots = 256;
inline constexpr std::size_t kRecentTextBytes = 256;

// The object that parsing `text` without a registry gave recently, or an empty Ref (no
// exception) when it is not remembered. The text is compared whole. Needs the
// interpreter lock.
Ref recent_parsed_text(std::string_view text);

// Remembers `result`, the cached object that parsing `text` gave, in place of what its
// slot held; a text longer than kRecentTextBytes is not remembered. Needs the
// interpreter lock.
void remember_parsed_text(std::string_view text, const Ref& result);

// How many units given to the Quantity constructor, or made coherent for a result handed
// to Python, lately keep their blocks at hand.
inline constexpr std::size_t kRecentUnitBlocks = 4;

// The block that a quantity made from `unit` holds: the block of one of the last
// kRecentUnitBlocks units given when it is equal to `unit` in every part a reading sees
// (entries, scale and offset bits, and the display name, byte for byte), so that many
// quantities made from one unit share one copy of it; else a new block, remembered in
// place of the oldest. Needs the interpreter lock.
SharedUnit recent_unit_block(const RationalUnit& unit);

}  // namespace korvane::python
