// Which placeholders of a program's texts the generated code may run. The interpreter
// runs a placeholder where it stands and keeps the text of one that fails; generated
// code would run anything written as code. So a placeholder becomes code only when every
// name it reads is bound there, statically: a parameter of the function around it, a
// script function defined before it, a built-in the target writes, or a variable
// assigned before it on every path. A lone unbound name is its own text (as the
// interpreter shows it), any other placeholder stays the text "{code}", and one whose
// binding depends on the loop pass or on the caller, or that calls a built-in the target
// does not write, is refused.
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
