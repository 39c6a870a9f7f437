// The built-in dispatch: the core functions, always available, and the families
// "array", "calc" and "plot", reached through the names `use` imported; and the
// splicing of the script's own functions into the expression texts those families read.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "script/ast/tree.hpp"
#include "script/builtins/outcome.hpp"
#include "script/interpreter/environment.hpp"
#include "script/interpreter/value.hpp"

namespace korvane::script {

class KvnInterpreter;

// The core function named `name` exactly, or not handled for any other name.
BuiltinOutcome eval_core_builtin(std::string_view name, std::span<const KvnValue> args,
                                 const KvnInterpreter& interpreter, const Environment& env);

// Routes on `domain` alone to its family; any other domain is not handled.
BuiltinOutcome eval_domain_builtin_with_kwargs(std::string_view domain, std::string_view member,
                                               std::span<const KvnValue> args, const KeywordArgs& kwargs,
                                               const KvnInterpreter& interpreter, const Environment& env);

// The ordered member table of "array", "calc" or "plot"; none for any other name.
std::optional<std::span<const std::string_view>> domain_members(std::string_view domain);

// `text` trimmed, with every call of a global user function replaced by that function's
// expression in parentheses, its parameters replaced by the call's argument texts:
// with f(x) = x^2 + 1, 'f(t) * 2' becomes '(t ^ 2 + 1) * 2'. A name matches only where
// no name character precedes it; the call runs to its balanced ")". Calls inside the
// spliced text are replaced in later rounds (names in byte order, at most 16 rounds and
// 1 MiB of text: deeper recursion stays as written). A call stays as written when its
// argument count differs from the parameter count or when the function's last
// statement gives no expression (a loop, a guarded return, none). A function whose body
// is a lone string splices as that text where `text` itself calls it (s(x) = "x^2" makes
// 's(t) + 1' '(x^2) + 1'), but as the string it gives, in quotes, where the call is an
// operand of a comparison (decided on the parsed text, so parentheses and spaces do not
// count) and inside a spliced body; the placeholders of a spliced string read what they
// read in the function ("{x}" in f(x) called as f(t) becomes "{t}"; an argument text a
// string cannot hold is bound to a fresh name around the string, at every level of
// nesting). A text that a member samples in `variables` reads them as variables also
// inside a unit (parse_kvn with them); a spliced literal whose unit names one keeps the
// unit it has in the script, written as the text the script converts ('(2 * "m * t")'
// in t), and a spliced literal with an uncertainty keeps it ('(2 ± 0.1)'), where the
// engine, which reads no uncertainty, is given its mean. Each splice polls the interrupt, whose error is the only failure. Neither
// input changes.
Result<std::string> preprocess_symbolic_expression(std::string_view text, const Environment& globals,
                                                   std::span<const std::string_view> variables = {});

// `expr` written back as text that the script parser reads as the same tree: operators
// spaced ("a + b"), an operand in parentheses where the grammar would regroup or refuse
// it ('(a + b) * c', '(a ^ b) ^ c', a literal with a unit beside "*", "/" or "^"),
// numbers in their shortest plain decimals ('2', '0.5', '2.5 m'), a negation as '-1 *
// x', calls as 'name(a, b)' without keyword arguments, strings without quotes, and the
// base-10 log(u) as '(ln(u) / ln(10))' so that the symbolic parser, whose log is
// natural, reads the same function. The forms the parser builds as calls of reserved
// names are written in their own syntax: 'if c then a else b', 'c ? a : b', 'b where
// y = v', 'a or b', 'a and b', 'not a', 'x : .2f' and comparisons ('a > b'); a
// conditional or where form that is an operand is put in parentheses.
std::string expr_to_string(const ast::Expr& expr);

}  // namespace korvane::script
