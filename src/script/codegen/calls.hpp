// The names a program's code calls and reads, resolved before any code is written. The
// interpreter refuses a call of an undefined function only on the paths it runs, and
// reads an unbound name as its own text; generated code would call or read whatever
// the target predefines under that name, on whichever path the target takes.
#pragma once

#include <string_view>
#include <vector>

#include "script/ast/tree.hpp"
#include "script/codegen/helpers.hpp"

namespace korvane::script::codegen {

// Whether a call of `name` is one of the script's built-ins rather than a script
// function: a core built-in (the interpreter resolves those first), or a member of the
// calc, array and plot families that the program binds to nothing of its own.
bool calls_builtin(std::string_view name, const NameSet& bound);

// Whether `name` is a member of the calc, array or plot family (whatever the program binds).
bool names_builtin_family_member(std::string_view name);

// Every name `statements` binds, at any depth: assigned names, functions, parameters,
// for-variables and names an import binds.
NameSet bound_names(const std::vector<ast::Statement>& statements);

// Runs `check` over each expression `statement` holds itself: a loop's condition, not its
// body; nothing of a function definition.
template <class Check>
Generated<void> own_expressions(const ast::Statement& statement, Check&& check) {
  if (const auto* assignment = statement.get_if<ast::Assignment>()) return check(assignment->value);
  if (const auto* expression = statement.get_if<ast::Expression>()) return check(expression->expr);
  if (const auto* ret = statement.get_if<ast::Return>()) return check(ret->value);
  if (const auto* guard = statement.get_if<ast::GuardIf>()) {
    KORVANE_CHECK(check(guard->condition));
    return check(guard->value);
  }
  if (const auto* loop = statement.get_if<ast::While>()) return check(loop->condition);
  return {};
}

// Nothing when every call of the program names a built-in, one of the language's own
// forms, or a name bound where the call stands: a function defined at the top level (a
// body runs when called, so it may call one defined after it), a function defined
// earlier in the same or an enclosing body, a parameter of an enclosing function, a name
// an earlier import binds, or an earlier equation text. Else "Undefined function '{}'"
// for the first other call. Texts' placeholders are planned elsewhere.
Generated<void> check_calls(const std::vector<ast::Statement>& statements);

// Nothing when every name the code reads is bound on every path that reaches the read
// (format codes and the unit after "=>" are text, never read; see resolve_names), else
// the refusal naming the first other one and `target` (the target's name in messages).
Generated<void> check_reads(const std::vector<ast::Statement>& statements, std::string_view target);

// The refusal of a call that binds a name the body it runs takes from where it is called:
// `function` reads (`read`) or calls `name`, and `caller` ("'g'", or "the top level")
// calls it with a binding of its own. `what` names the kind of function: "Equation" for
// the function an equation called with named arguments becomes.
std::unexpected<std::string> caller_binding_refusal(std::string_view function, bool read, std::string_view name,
                                                    std::string_view caller, std::string_view target,
                                                    std::string_view what = "Function");

}  // namespace korvane::script::codegen
