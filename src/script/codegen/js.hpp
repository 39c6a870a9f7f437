// The JavaScript and TypeScript target: one ES module over the runtime module "korvane";
// TypeScript adds types to parameters, results and top-level declarations.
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

// The JavaScript spelling table (TypeScript writes expressions alike).
const Spelling& js_spelling();
// The TypeScript one: JavaScript's, where a value holds one kind.
const Spelling& ts_spelling();

// The names of the variables that while loops of `statements` assign, at any depth of
// loops (function bodies not entered). Names as the script writes them: two names that
// would be written alike are refused where they are written.
NameSet names_reassigned_in_loops(const std::vector<ast::Statement>& statements);

// How often each script name is assigned in a statement list, and whether in a loop:
// a name is declared once, `const` when assigned once outside loops, else `let`.
struct DeclarationPlan {
  NameMap<std::size_t> assignments;
  NameSet in_loops;
  bool needs_let(std::string_view name) const;
};
DeclarationPlan plan_declarations(const std::vector<ast::Statement>& statements);

// The statements of one module (JsTranspiler, in mod.hpp, lays out the file).
class JsStatements {
 public:
  JsStatements(Walker& walker, bool typescript) : walker_(walker), typescript_(typescript) {}

  // One function declaration, ending with a line feed.
  Generated<std::string> generate_function_def_stmt(const ast::FunctionDefNode& function, std::size_t depth = 0);
  // One statement without indentation or trailing ";" (possibly several lines, possibly empty).
  Generated<std::string> generate_statement(const ast::Statement& statement, TypedScope& scope,
                                            const DeclarationPlan& plan, std::size_t depth = 0);
  // A declaration (the first assignment of a name) or a plain assignment, without ";".
  // `typed`: a TypeScript declaration carries its type.
  Generated<std::string> assignment(std::string_view name, const ast::Expr& value, TypedScope& scope,
                                    const DeclarationPlan& plan, bool typed);
  Generated<std::string> generate_expr(const ast::Expr& expr) { return walker_.expr(expr); }
  // A condition: a Bool as it is, any other value through the script's truth test.
  Generated<std::string> condition(const ast::Expr& expr, const TypedScope& scope);

 private:
  Generated<std::string> while_loop(const ast::While& loop, TypedScope& scope, const DeclarationPlan& plan,
                                    std::size_t depth);

  Walker& walker_;
  bool typescript_;
};

}  // namespace korvane::script::codegen
