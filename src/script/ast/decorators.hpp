// The decorator check over a finished program: known names only, each on the kind of
// statement it belongs to, with its number and kind of arguments.
#pragma once

#include "core/error.hpp"
#include "script/ast/tree.hpp"

namespace korvane::script::ast {

// The decorators of a function definition or an assignment, and of every statement
// nested in a function body or a while loop, at any depth. The first error is returned.
Result<void> check_statement_decorators(const Statement& statement);

// One decorator list in source order; `function` is the definition it belongs to, or
// null for an assignment.
Result<void> check_decorator_list(const std::vector<DecoratorNode>& decorators, const FunctionDefNode* function);

}  // namespace korvane::script::ast
