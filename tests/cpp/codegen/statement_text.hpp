// For the code-generation tests: statements written back compactly as script-like
// text, so that whole rewritten programs compare as one string.
#pragma once

#include <string>
#include <vector>

#include "script/ast/source_text.hpp"
#include "script/ast/tree.hpp"

namespace korvane::script::codegen::testing {

// Declared ahead because body_text and statement_text call each other for function and loop
// bodies.
inline std::string statement_text(const ast::Statement& statement);

// Writes a body on one line as "{ a; b; }", each statement followed by a semicolon; an empty body
// gives "{ }".
inline std::string body_text(const std::vector<ast::Statement>& body) {
  std::string out = "{";
  for (const ast::Statement& statement : body) out += " " + statement_text(statement) + ";";
  return out + " }";
}

// Tries each statement kind in turn with get_if and writes its expressions through
// expr_to_kvn_string; the final line covers Export statements.
inline std::string statement_text(const ast::Statement& statement) {
  using ast::expr_to_kvn_string;
  if (const auto* def = statement.get_if<ast::FunctionDef>()) {
    std::string out;
    // Each decorator is written before the name as "@name(arg, arg) ", with the parentheses kept
    // even when it has no arguments.
    for (const ast::DecoratorNode& decorator : def->node.decorators) {
      out += "@" + decorator.name + "(";
      for (std::size_t i = 0; i < decorator.args.size(); ++i) {
        out += (i > 0 ? ", " : "") + expr_to_kvn_string(decorator.args[i]);
      }
      out += ") ";
    }
    out += def->node.name + "(";
    for (std::size_t i = 0; i < def->node.params.size(); ++i) out += (i > 0 ? ", " : "") + def->node.params[i];
    return out + ") " + body_text(def->node.body);
  }
  if (const auto* assignment = statement.get_if<ast::Assignment>()) {
    return assignment->name + " = " + expr_to_kvn_string(assignment->value);
  }
  if (const auto* expression = statement.get_if<ast::Expression>()) return expr_to_kvn_string(expression->expr);
  if (const auto* ret = statement.get_if<ast::Return>()) return "return " + expr_to_kvn_string(ret->value);
  if (const auto* guard = statement.get_if<ast::GuardIf>()) {
    return "if " + expr_to_kvn_string(guard->condition) + " then return " + expr_to_kvn_string(guard->value);
  }
  if (const auto* loop = statement.get_if<ast::While>()) {
    return "while " + expr_to_kvn_string(loop->condition) + " " + body_text(loop->body);
  }
  if (const auto* import = statement.get_if<ast::Import>()) return "import " + import->path;
  return "export " + statement.get_if<ast::Export>()->node.name;
}

inline std::string program_text(const std::vector<ast::Statement>& statements) {
  std::string out;
  // Statements are separated by newlines, with none before the first or after the last.
  for (const ast::Statement& statement : statements) out += (out.empty() ? "" : "\n") + statement_text(statement);
  return out;
}

}  // namespace korvane::script::codegen::testing
