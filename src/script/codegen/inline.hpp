// Binding inlining: every `where` binding (a call of "let" with the bound Identifier,
// the value and the body) replaced by its value, so that no generator meets one. A
// binding whose inlining would change the result is refused.
#pragma once

#include <string_view>

#include "script/ast/tree.hpp"
#include "script/codegen/helpers.hpp"

namespace korvane::script::codegen {

// A copy of `statement` with its expressions inlined (function and loop bodies
// included; decorator arguments untouched).
Generated<ast::Statement> inline_bindings_stmt(const ast::Statement& statement);

// Whether that copy would be the statement itself: no binding form in it, and no
// operation whose copy loses a mark (a value in parentheses before a unit).
bool inlining_keeps(const ast::Statement& statement);

// A copy of `expr` without calls of the binding form. Refused with "The where binding
// '{}' cannot be inlined without changing the result: {}" when the value holds an
// uncertain literal and the name is used more than once (each copy would be an
// independent measurement), when the name is read or called in a string placeholder
// (text is never substituted), or when a for-variable in the body would capture a name
// of the value. A call of the bound name becomes a call of the name its value is (the
// function or equation the script calls); one whose value is no name is refused.
Generated<ast::Expr> inline_bindings(const ast::Expr& expr, std::size_t depth = 0);

// `expr` with every Identifier `name` replaced by a copy of `replacement`; call names
// and string texts stay, and a for-expression whose variable is `name` keeps its body.
Generated<ast::Expr> substitute(const ast::Expr& expr, std::string_view name, const ast::Expr& replacement,
                                std::size_t depth = 0);

}  // namespace korvane::script::codegen
