// Quantity literals: a number or a parenthesised expression with an optional
// uncertainty and unit. The unit text is checked word by word against REGISTRY: the
// leading registered words stay the literal's unit, and the rest is read again as an
// expression and multiplied or divided in.
#pragma once

#include <string_view>
#include <utility>

#include "core/error.hpp"
#include "script/ast/tree.hpp"
#include "script/grammar/kvn_parser.hpp"

namespace korvane::script::ast {

// A `quantity` node: a QuantityLiteral, the inner expression, or a product or quotient
// of either with what follows the unit's registered words.
Result<Expr> parse_quantity(const ParseNode& node);

// The text of an `uncertainty_val`: (value, whether it was a percentage). Sets
// `sigma_bound` when the value carries "sigma" or "σ"; never clears it. A value that is
// no finite number fails "Invalid uncertainty".
Result<std::pair<double, bool>> parse_uncertainty_val(std::string_view text, bool& sigma_bound);

// Every child of the `unit_expr` node is a registered unit term or an all-valid group.
bool unit_expr_all_valid(const ParseNode& node);

// The leading symbol of a unit term (its exponent aside) names a unit of REGISTRY,
// also with trailing digits removed (m2, cm3).
bool unit_term_is_registered(std::string_view text);

// Unit and uncertainty text without a comment that the grammar's skip left at its end:
// cut at the first "#" or "//", then trimmed.
std::string_view without_comment(std::string_view text);

}  // namespace korvane::script::ast
