// The Rust target: a source file of public functions over `korvane_core::Quantity` and a
// `main` that does what the script's top level does and prints every assignment and
// expression.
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

// The Rust spelling table.
const Spelling& rust_spelling();

class RustTranspiler {
 public:
  explicit RustTranspiler(Walker& walker) : walker_(walker) {}

  Generated<std::string> generate_function_def(const ast::FunctionDefNode& function, std::size_t depth = 0);
  // One statement (possibly several lines, without a trailing line feed).
  Generated<std::string> generate_statement(const ast::Statement& statement, TypedScope& scope, std::size_t depth = 0);
  // `let mut name = value;` for a new name, `name = value;` for a declared one.
  Generated<std::string> generate_assignment(std::string_view name, const ast::Expr& value, TypedScope& scope);
  Generated<std::string> generate_expr(const ast::Expr& expr) { return walker_.expr(expr); }

  // An expression statement, an assertion when `as_assert_call` makes it one.
  Generated<std::string> expression_statement(const ast::Expr& expr, const TypedScope& scope);
  // A condition: a Bool as it is, any other value through the script's truth test.
  Generated<std::string> condition(const ast::Expr& expr, const TypedScope& scope);

 private:
  Generated<std::string> while_loop(const ast::While& loop, TypedScope& scope, std::size_t depth);

  Walker& walker_;
};

// The whole source file: the banner, the functions, then `main` when the top level has lines.
Generated<std::string> emit_rust_program(const std::vector<ast::Statement>& statements);

}  // namespace korvane::script::codegen
