// The Java target: one public class whose static methods are the script's functions and
// whose `main` does what the script's top level does, printing every assignment and
// expression, over the runtime classes of package com.korvane.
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

// The Java spelling table.
const Spelling& java_spelling();

// Whether `name` can name the generated class: a Java identifier that is no reserved
// word and none of the runtime's classes.
bool is_java_class_name(std::string_view name);

// The statements of one Java program (JavaTranspiler, in mod.hpp, lays out the file).
class JavaStatements {
 public:
  explicit JavaStatements(Walker& walker) : walker_(walker) {}

  // One static method, ending with a line feed.
  Generated<std::string> generate_function_def_stmt(const ast::FunctionDefNode& function, std::size_t depth = 0);
  // One statement without indentation (possibly several lines, possibly empty).
  Generated<std::string> generate_statement(const ast::Statement& statement, TypedScope& scope, std::size_t depth = 0);
  // One declaration or assignment line after `indent`. With `fields`, a new name is
  // declared there as a static field ("    static {type} {name};\n") and the line assigns it.
  Generated<std::string> generate_java_assignment(std::string_view name, const ast::Expr& value,
                                                  std::string_view indent, TypedScope& scope,
                                                  std::string* fields = nullptr);
  Generated<std::string> generate_expr(const ast::Expr& expr) { return walker_.expr(expr); }

  // An expression statement, an assertion when `as_assert_call` makes it one.
  Generated<std::string> expression_statement(const ast::Expr& expr, const TypedScope& scope);
  // A condition: a Bool as it is, any other value through the script's truth test.
  Generated<std::string> condition(const ast::Expr& expr, const TypedScope& scope);

 private:
  Generated<std::string> while_loop(const ast::While& loop, TypedScope& scope, std::size_t depth);

  Walker& walker_;
  std::size_t functions_ = 0;  // method definitions around the statement being written
};

}  // namespace korvane::script::codegen
