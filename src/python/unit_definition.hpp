// The Python class UnitDefinition, for the functions that take unit definitions.
#pragma once

#include "core/units/unit_definition.hpp"
#include "python/binding/class_def.hpp"

namespace korvane::python {

template <>
ClassDef& class_def<UnitDefinition>();

}  // namespace korvane::python
