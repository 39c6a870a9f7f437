// Taylor-mode arithmetic: the derivative values of an expression at a numeric point,
// carried up the tree by Leibniz-form recurrences instead of building derivative trees.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "script/symbolic/node.hpp"

namespace korvane::symbolic {

// The values at `variable` = `point` of the expression's derivatives of orders 0 to
// `order` (the expression's own value first). Nothing when the arithmetic does not
// apply and the caller must differentiate symbolically: the tree holds a name other
// than the variable, a Quantity, an equation or an integral, or a function whose value
// at the point simplification does not fold to a number (sin(1)), or its value at the
// point needs a limit (0/0, a fractional power of something vanishing to second order).
// A derivative that does not exist at the point (a pole, a branch point, the corner of
// abs, a function without a finite value there such as ln at 0) comes back as NaN or
// an infinity. The tree must be within the engine's limits.
std::optional<std::vector<double>> taylor_derivative_values(const Node& expression, std::string_view variable,
                                                            double point, std::uint64_t order);

}  // namespace korvane::symbolic
