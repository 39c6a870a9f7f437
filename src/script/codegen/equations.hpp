// Equation compilation: names bound to equations become generated functions and their
// keyword calls positional calls of them, so that no generated program needs an
// equation solver. The pass runs the whole script once in a private interpreter.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "script/ast/tree.hpp"
#include "script/codegen/helpers.hpp"
#include "script/symbolic/node.hpp"

namespace korvane::script::codegen {

// Runs `statements` in a scratch default interpreter (the first failure is the result,
// as the error's display text), then gives the generated functions (in the order their
// first keyword calls come) followed by the script's statements: equation bindings
// dropped, top-level keyword calls of equations rewritten as positional calls. The
// line list of the result is empty.
Generated<ast::Program> compile_equations_to_functions(const std::vector<ast::Statement>& statements);
// The same over statements kept elsewhere (none of them copied before it runs); the
// generated functions are the first `*generated` statements of the result.
Generated<ast::Program> compile_equations_to_functions(const std::vector<const ast::Statement*>& statements,
                                                       std::size_t* generated = nullptr);

// `node` as a script expression: numbers as plain literals, symbols and quantity nodes
// as names (a name in `units` as 1 in that unit), sums and products chained from the
// left, functions as one-argument calls, an equation as left - right, an integral as a
// call of "integrate" on its integrand.
ast::Expr node_to_expr(const symbolic::Node& node, const std::vector<std::string>& units = {});

}  // namespace korvane::script::codegen
