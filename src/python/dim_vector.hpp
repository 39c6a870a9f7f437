// The Python class DimVector, for the classes that hand out or take dimension vectors.
#pragma once

#include "core/units/dimension.hpp"
#include "python/binding/class_def.hpp"

namespace korvane::python {

template <>
ClassDef& class_def<DimVector>();

}  // namespace korvane::python
