// The Python class RationalUnit, for the classes and caches that hand out or take units.
#pragma once

#include "core/units/rational.hpp"
#include "python/binding/class_def.hpp"

namespace korvane::python {

template <>
ClassDef& class_def<RationalUnit>();

}  // namespace korvane::python
