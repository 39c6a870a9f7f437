// The "calc" family: symbolic calculus on expressions written as text (derivatives,
// integrals, solving, substitution, simplification, limits, vector calculus, series,
// ODEs, Laplace transforms, symbolic matrices); one row per member spelling in
// calc_rows.inc.
#pragma once

#include <span>
#include <string_view>

#include "core/error.hpp"
#include "script/ast/tree.hpp"
#include "script/builtins/outcome.hpp"
#include "script/interpreter/value.hpp"
#include "script/symbolic/node.hpp"

namespace korvane::script {

class KvnInterpreter;

// The member `member` (exactly as spelled in the table) on the positional arguments,
// reading the interpreter's global variables; not handled for any other name.
BuiltinOutcome eval_calc_builtin(std::string_view member, std::span<const KvnValue> args,
                                 const KvnInterpreter& interpreter);

// The expression step of every member: the text with the script's global functions
// spliced in and the definite integrals it then calls in closed form where they have one
// (inner_integrals_closed), read by the symbolic parser.
Result<symbolic::Node> parse_calc_input(std::string_view text, const KvnInterpreter& interpreter);

// The words a bound or target may be written as for ±∞, as messages list them.
inline constexpr std::string_view kPointWords = "oo, inf, +inf, ∞, infinity, -oo, -inf, -∞, -infinity";

// A bound or target read from a value: a Number's value, a Quantity's mean as its text
// shows it (its unit ignored; 100 km / 2 h reads as 13.88…, not 50), ±∞ for the trimmed words "oo", "inf", "+inf", "∞", "infinity" and "-oo",
// "-inf", "-∞", "-infinity"; nothing for any other String or kind.
std::optional<double> value_to_point(const KvnValue& value);

// `expr` names an identifier that is no global variable of the interpreter (operands
// and positional call arguments are looked into; names of calls are not).
bool has_unbound_vars(const ast::Expr& expr, const KvnInterpreter& interpreter);

}  // namespace korvane::script
