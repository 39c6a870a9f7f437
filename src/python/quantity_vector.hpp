// The Python classes QuantityVector and QuantityMatrix, for the conversions that hand
// vectors or matrices of quantities to Python (`wrap(QuantityMatrix)`).
#pragma once

#include "core/quantity/vector.hpp"
#include "python/binding/class_def.hpp"

namespace korvane::python {

template <>
ClassDef& class_def<QuantityVector>();
template <>
ClassDef& class_def<QuantityMatrix>();

}  // namespace korvane::python
