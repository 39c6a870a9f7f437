// The statement builder: one statement parse node into one Statement. It checks
// nothing about meaning (decorators and unit shadowing are checked over the finished
// program) except the shape of @range, which it lowers into two @requires.
#pragma once

#include "core/error.hpp"
#include "script/ast/tree.hpp"
#include "script/grammar/kvn_parser.hpp"

namespace korvane::script::ast {

// A `stmt` node or any statement rule's node.
Result<Statement> parse_statement(const ParseNode& node);
Result<Statement> parse_assignment(const ParseNode& node);       // assignment
Result<Statement> parse_function_def(const ParseNode& node);     // function_def, assignment_fn
Result<Statement> parse_decorated_stmt(const ParseNode& node);   // decorated_stmt
Result<Statement> parse_documented_stmt(const ParseNode& node);  // documented_stmt

}  // namespace korvane::script::ast
