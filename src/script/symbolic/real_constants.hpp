// The constant parts of a tree (no names in them) that have no real value, reported
// with the error the script gives the same computation.
#pragma once

#include "core/error.hpp"
#include "script/symbolic/node.hpp"

namespace korvane::symbolic {

// The first constant subexpression of `tree`, in reading order, that has no real
// value, as the script's own error for it: "Domain error: sqrt of a negative value (-4)
// is undefined for real numbers", the same for ln of a non-positive value, asin and
// acos of a value outside [-1, 1], asec and acsc of one inside (-1, 1), a negative base
// to a non-integer power ("-8^0.5 cannot be computed for a negative base with a
// non-integer exponent"), and "Division by zero" (cot, csc, coth and csch at 0 among
// them). A NaN written as such passes, as the script's functions pass it. One visit per
// node of the tree written out, which the engine's limits bound.
Result<void> check_real_constants(const Node& tree);

}  // namespace korvane::symbolic
