// The Python target: a module that does at top level what the script does and prints
// every top-level assignment and expression, over the runtime package `korvane`.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "script/ast/tree.hpp"
#include "script/codegen/helpers.hpp"
#include "script/codegen/scope.hpp"
#include "script/codegen/walker.hpp"

namespace korvane::script::codegen {

// The Python spelling table.
const Spelling& python_spelling();

// `name` with the Greek letters and signs of the character table replaced (σ as
// "_sigma", λ as "lambda", ...). The Walker adds the reserved-word and identifier
// checks on top.
std::string sanitize_identifier(std::string_view name);

// One statement or expression as Python text (a statement may span several lines,
// without a trailing line feed).
class PythonTranspiler {
 public:
  explicit PythonTranspiler(Walker& walker) : walker_(walker) {}

  // The scope whose names' kinds the assignments written next keep up to date.
  void set_scope(TypedScope* scope) { scope_ = scope; }

  Generated<std::string> generate_statement(const ast::Statement& statement, std::size_t depth = 0);
  Generated<std::string> generate_assignment(std::string_view name, const ast::Expr& value);
  Generated<std::string> generate_expr(const ast::Expr& expr) { return walker_.expr(expr); }

 private:
  Generated<std::string> function_def(const ast::FunctionDefNode& function, std::size_t depth);
  Generated<std::string> while_loop(const ast::While& loop, std::size_t depth);
  Generated<std::string> import(const ast::Import& import, bool in_function);

  Walker& walker_;
  TypedScope* scope_ = nullptr;  // the kinds of the names of the module or function being written
  std::size_t functions_ = 0;  // function definitions around the statement being written
};

// The whole module: the prelude, then each statement. `check_reads`: refuse a read of a
// name nothing binds where it stands (as `transpile` does).
Generated<std::string> emit_python_program(const std::vector<ast::Statement>& statements, bool check_reads = false);

}  // namespace korvane::script::codegen
