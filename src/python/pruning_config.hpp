// The Python class PruningConfig, for the classes that take one.
#pragma once

#include "core/covariance/pruning.hpp"
#include "python/binding/class_def.hpp"

namespace korvane::python {

template <>
ClassDef& class_def<covariance::PruningConfig>();

}  // namespace korvane::python
