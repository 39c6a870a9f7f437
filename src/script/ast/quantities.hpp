// Quantity literals: a number or a parenthesised expression with an optional
// uncertainty and unit. The unit text is checked word by word against REGISTRY: the
// leading registered words stay the literal's unit, and the rest is read again as an
// expression and multiplied or divided in.
#pragma once

#include <span>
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

// A power written right after a literal's unit (`9.81 m/s^n`, `3 m/(s)^n`) whose
// exponent the unit did not take as its own: a name or an expression would power the
// whole literal, which a reader of the unit never means, so it is refused with a message
// showing both ways to write it. `literal` is a `quantity` or `vector_literal` node,
// `exponent` the primary after "^". A literal ending without a unit, or with a word that is not one, passes.
Result<void> check_power_after_unit(const ParseNode& literal, const ParseNode& exponent);

// Every child of the `unit_expr` node is a registered unit term or an all-valid group.
bool unit_expr_all_valid(const ParseNode& node);

// The leading symbol of a unit term (its exponent aside) names a unit of REGISTRY,
// also with trailing digits removed (m2, cm3), and is none of the variables of the
// VariableNames in force.
bool unit_term_is_registered(std::string_view text);

// While one lives, the literals built on this thread read the names it holds as
// variables, not unit words: the unit text ends before such a word, which with what
// follows it is read as an expression ('4.9 m/s^2 * t^2' with t a variable is 4.9 m/s^2
// times t^2, '3 m/s' with s one is 3 m over s). The names must outlive it; the scope
// before it is restored when it ends.
class VariableNames {
 public:
  explicit VariableNames(std::span<const std::string_view> names);
  ~VariableNames();
  VariableNames(const VariableNames&) = delete;
  VariableNames& operator=(const VariableNames&) = delete;

 private:
  std::span<const std::string_view> previous_;
};

// Unit and uncertainty text without a comment that the grammar's skip left at its end:
// cut at the first "#" or "//", then trimmed.
std::string_view without_comment(std::string_view text);

}  // namespace korvane::script::ast
