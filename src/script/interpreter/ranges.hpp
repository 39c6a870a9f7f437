// Ranges and unit conversion: `make_range`, the one maker of Range values, and the
// conversion operator "=>" (the value converted to the unit its target text spells).
#pragma once

#include "core/error.hpp"
#include "script/ast/tree.hpp"
#include "script/interpreter/value.hpp"

namespace korvane::script {

// A Range from `start` to `end`: each a Number or a Quantity; a dimensionless end beside
// one with dimensions takes that end's unit; ends of different dimensions are refused;
// the start's absolute magnitude (mean × scale + offset) must lie strictly below the
// end's. An end stays a Number only when it was one and stays without dimensions.
Result<KvnValue> make_range(KvnValue start, KvnValue end);

// `value => target`: the target tree written as unit text (`expr_to_unit_string`),
// without its comment; nothing left leaves the value as it is; otherwise the text is
// resolved against configuration and the value converted
// (`KvnInterpreter::convert_value_to_unit`).
Result<KvnValue> convert_to_unit_text(KvnValue value, const ast::Expr& target);

}  // namespace korvane::script
