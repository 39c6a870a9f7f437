// The module's classes and functions as the module build registers them, and the
// class descriptions that conversions in other files need.
#pragma once

#include "core/units/dimension.hpp"
#include "core/units/rational.hpp"
#include "core/units/registry.hpp"
#include "python/binding/class_def.hpp"
#include "core/units/unit_definition.hpp"

namespace korvane::python {

template <>
ClassDef& class_def<RationalUnit>();
template <>
ClassDef& class_def<UnitRegistry>();
template <>
ClassDef& class_def<DimVector>();
template <>
ClassDef& class_def<UnitDefinition>();

// Module functions, each defined beside the class it belongs to.
PyMethodDef parse_unit_expression_row();
PyMethodDef dim_vector_from_dict_row();

}  // namespace korvane::python
