// The transpiler driver: the three passes, then the target's generator.
#include "script/codegen/mod.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <type_traits>
#include <utility>

#include "script/ast/placeholder_parses.hpp"
#include "script/codegen/caller_bindings.hpp"
#include "script/codegen/calls.hpp"
#include "script/codegen/depth.hpp"
#include "script/codegen/equations.hpp"
#include "script/codegen/inline.hpp"
#include "script/codegen/java.hpp"
#include "script/codegen/js.hpp"
#include "script/codegen/placeholders.hpp"
#include "script/codegen/python.hpp"
#include "script/codegen/rust.hpp"
#include "script/codegen/walker.hpp"

namespace korvane::script::codegen {
namespace {

// Whether a loop body returns, at any depth of loops inside it.
bool loop_returns(const std::vector<ast::Statement>& body, std::size_t depth) {
  if (depth > kMaxCodegenDepth) return true;
  return std::ranges::any_of(body, [depth](const ast::Statement& statement) {
    if (statement.is<ast::Return>() || statement.is<ast::GuardIf>()) return true;
    const auto* loop = statement.get_if<ast::While>();
    return loop != nullptr && loop_returns(loop->body, depth + 1);
  });
}

// A return in a while loop of the top level ends the script in the interpreter; a
// generated program has no function there to return from.
Generated<void> check_top_level_loops(const std::vector<ast::Statement>& statements) {
  for (const ast::Statement& statement : statements) {
    if (const auto* loop = statement.get_if<ast::While>(); loop != nullptr && loop_returns(loop->body, 0)) {
      return refuse("A return inside a while loop at the top level has no function to return from in generated code");
    }
  }
  return {};
}

// A top-level statement that prints a script function as a value (`f`, or `h` after
// `h = f`): the script shows the function's name, the targets its code or object, or
// nothing that compiles.
Generated<void> check_functions_printed(const std::vector<ast::Statement>& statements) {
  const bool prints_a_name = std::ranges::any_of(statements, [](const ast::Statement& statement) {
    const auto* assignment = statement.get_if<ast::Assignment>();
    const auto* expression = statement.get_if<ast::Expression>();
    return (assignment != nullptr && is_plain_name(assignment->value)) ||
           (expression != nullptr && is_plain_name(expression->expr));
  });
  if (!prints_a_name) return {};
  const NameMap<std::string> held = function_values(statements);
  NameSet functions;  // defined so far, not assigned since
  const auto printed = [&](std::string_view label, const ast::Expr& value) -> Generated<void> {
    if (!is_plain_name(value)) return {};
    const std::string& name = value.get_if<ast::Identifier>()->name;
    const auto copy = held.find(name);
    if (copy == held.end() && !functions.contains(name)) return {};
    return refuse(fmt::format(
        "Printing '{}' shows the function '{}' as a value, which the generated code cannot show as the script does",
        label, copy != held.end() ? std::string_view(copy->second) : std::string_view(name)));
  };
  for (const ast::Statement& statement : statements) {
    if (const auto* def = statement.get_if<ast::FunctionDef>()) {
      functions.insert(def->node.name);
    } else if (const auto* assignment = statement.get_if<ast::Assignment>()) {
      KORVANE_CHECK(printed(assignment->name, assignment->value));
      if (const auto found = functions.find(assignment->name); found != functions.end()) functions.erase(found);
    } else if (const auto* expression = statement.get_if<ast::Expression>(); expression != nullptr) {
      if (const auto* name = expression->expr.get_if<ast::Identifier>()) {
        KORVANE_CHECK(printed(name->name, expression->expr));
      }
    }
  }
  return {};
}

// The first function defined inside a while loop, at any depth, or none. The script
// defines it for the rest of the run once the loop has run; Rust, Java and JavaScript
// scope it to the loop's block, and Python would leave the name to whatever it
// predefines when the loop does not run.
const ast::FunctionDefNode* function_in_loop(const std::vector<ast::Statement>& statements, bool in_loop,
                                             std::size_t depth) {
  if (depth > kMaxCodegenDepth) return nullptr;
  for (const ast::Statement& statement : statements) {
    if (const auto* def = statement.get_if<ast::FunctionDef>()) {
      if (in_loop) return &def->node;
      if (const auto* found = function_in_loop(def->node.body, false, depth + 1)) return found;
    } else if (const auto* loop = statement.get_if<ast::While>()) {
      if (const auto* found = function_in_loop(loop->body, true, depth + 1)) return found;
    }
  }
  return nullptr;
}

// The target's name in the refusals of the driver.
std::string_view target_word(const TranspileTarget& target) {
  if (std::holds_alternative<Python>(target)) return "Python";
  if (std::holds_alternative<Rust>(target)) return "Rust";
  if (std::holds_alternative<Java>(target) || std::holds_alternative<JavaNamed>(target)) return "Java";
  if (std::holds_alternative<JavaScript>(target)) return "JavaScript";
  return "TypeScript";
}

}  // namespace

Generated<std::string> transpile(const ast::Program& program, const TranspileTarget& target) {
  // The placeholders the script's scratch run parses are parsed once for the whole
  // transpile, and forgotten when it ends.
  const PlaceholderParses placeholder_parses;
  // A class name that is no Java name is refused before the script runs.
  if (const auto* named = std::get_if<JavaNamed>(&target); named != nullptr && !is_java_class_name(named->class_name)) {
    return refuse(fmt::format("'{}' is not a valid Java class name", named->class_name));
  }
  const std::string_view word = target_word(target);
  // Every target: a `where` name that Rust or Java would drop is a binding like any other.
  KORVANE_CHECK(check_caller_bindings(program.statements, word));
  // Only the statements that inlining changes are copied; room for all of them is made
  // first, so that the addresses taken stay valid.
  std::vector<ast::Statement> copies;
  copies.reserve(program.statements.size());
  std::vector<const ast::Statement*> inlined;
  inlined.reserve(program.statements.size());
  for (const ast::Statement& statement : program.statements) {
    if (inlining_keeps(statement)) {
      inlined.push_back(&statement);
      continue;
    }
    KORVANE_TRY(ast::Statement copy, inline_bindings_stmt(statement));
    inlined.push_back(&copies.emplace_back(std::move(copy)));
  }
  std::size_t equations = 0;
  KORVANE_TRY(const ast::Program compiled, compile_equations_to_functions(inlined, &equations));
  if (equations > 0) {
    // The functions equations became read names from where they are called as well.
    KORVANE_CHECK(check_caller_bindings(program.statements, word,
                                        std::span(compiled.statements).first(equations)));
  }
  const std::vector<ast::Statement>& statements = compiled.statements;
  KORVANE_CHECK(check_top_level_loops(statements));
  KORVANE_CHECK(check_functions_printed(statements));
  if (const ast::FunctionDefNode* def = function_in_loop(statements, false, 0)) {
    return refuse(fmt::format("A function defined inside a while loop is not supported in {} codegen (function '{}')",
                              word, def->name));
  }
  // Every call resolved, on every path, before any code is written; the reads are
  // checked with the names the generator resolves (Rust and Java refuse a name read
  // outside its scope as they write it).
  KORVANE_CHECK(check_calls(statements));
  return std::visit(
      [&](const auto& chosen) -> Generated<std::string> {
        using T = std::decay_t<decltype(chosen)>;
        if constexpr (std::is_same_v<T, Python>) {
          return emit_python_program(statements, true);
        } else if constexpr (std::is_same_v<T, Rust>) {
          return emit_rust_program(statements);
        } else if constexpr (std::is_same_v<T, Java>) {
          return JavaTranspiler{"Main"}.generate_program(statements);
        } else if constexpr (std::is_same_v<T, JavaNamed>) {
          return JavaTranspiler{chosen.class_name}.generate_program(statements);
        } else if constexpr (std::is_same_v<T, JavaScript>) {
          return JsTranspiler{false, true}.generate_program(statements);
        } else {
          static_assert(std::is_same_v<T, TypeScript>);
          return JsTranspiler{true, true}.generate_program(statements);
        }
      },
      target);
}

}  // namespace korvane::script::codegen
