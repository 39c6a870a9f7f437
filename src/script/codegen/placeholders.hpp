// Which placeholders of a program's texts the generated code may run. The interpreter
// runs a placeholder's first statement where it stands and keeps the text of one that
// fails; generated code would run anything written as code. So a placeholder becomes
// code only when every name it reads is bound there, statically: a parameter of the
// function around it, a script function defined before it, a built-in the target
// writes, or a variable assigned before it on every path. A lone unbound name is its own
// text and a placeholder that surely fails (a call of no function, a conversion to a
// text that names no unit) the text "{code}", as the interpreter shows them; one that
// reads another unbound name, whose binding depends on the loop pass or on the caller,
// that calls a built-in the target does not write, that may call no function, or that
// shows a function as a value is refused.
#pragma once

#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "script/ast/tree.hpp"
#include "script/codegen/helpers.hpp"

namespace korvane::script::codegen {

// The pieces of every interpolated text of a program, keyed by the address of its
// StringLit (or raw block Identifier) inside the statement list.
using PlaceholderPlan = std::unordered_map<const void*, std::vector<StrPart>>;

// The names of `statements` that hold a script function as a value, at any depth (`h = f`
// for a function `f`, then `k = h`), each with the function it holds.
NameMap<std::string> function_values(const std::vector<ast::Statement>& statements);

// The plan for `statements` (which must outlive it), or the first refusal.
// `builtins`: the calls the target writes; `language`: the target's name in messages.
Generated<PlaceholderPlan> plan_placeholders(const std::vector<ast::Statement>& statements,
                                             std::span<const BuiltinRow> builtins, std::string_view language);

}  // namespace korvane::script::codegen
