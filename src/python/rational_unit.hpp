// The Python class RationalUnit, for the classes and caches that hand out or take units.
#pragma once

#include "core/units/rational.hpp"
#include "python/binding/class_def.hpp"

namespace korvane::python {

template <>
ClassDef& class_def<RationalUnit>();

// A unit object is made whole and never changed: every entry point of the class reads.
template <>
inline constexpr bool kWrittenByNoEntry<RationalUnit> = true;

}  // namespace korvane::python
