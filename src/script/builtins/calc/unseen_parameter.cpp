// The parameter a calc text names but cannot see: found by the string literals of the
// global functions' bodies.
#include "script/builtins/calc/unseen_parameter.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "script/ast/expressions.hpp"
#include "script/ast/placeholders.hpp"
#include "script/ast/tree.hpp"
#include "script/interpreter/environment.hpp"

namespace korvane::script {
namespace {

constexpr std::string_view kStart = "The text \"";
constexpr std::string_view kMiddle = "' that the text cannot see; \"{";

// Whether `literal`, a string as written, can give `text` once its placeholders are
// filled in (each with any text): its plain runs stand in `text` in order, the first at
// its start and the last at its end.
bool can_give(std::string_view literal, std::string_view text) {
  std::vector<std::string_view> runs;
  ast::scan_placeholders(
      literal, [&](std::string_view run) { runs.push_back(run); }, [](std::string_view) {});
  if (runs.size() == 1) return literal == text;
  if (!text.starts_with(runs.front())) return false;
  std::size_t at = runs.front().size();
  for (std::size_t i = 1; i + 1 < runs.size(); ++i) {
    at = text.find(runs[i], at);
    if (at == std::string_view::npos) return false;
    at += runs[i].size();
  }
  return text.size() - at >= runs.back().size() && text.ends_with(runs.back());
}

using Found = const std::string*;  // the text of the string literal found, or null

Found statements_holding(const std::vector<ast::Statement>& statements, std::string_view text, std::size_t depth);

// The string literal in `expr` that can give `text`. Trees are no deeper than the parser
// builds them; a deeper one is taken to hold none.
Found expr_holding(const ast::Expr& expr, std::string_view text, std::size_t depth) {
  if (depth > ast::kMaxExprDepth + 1) return nullptr;
  if (const auto* string = expr.get_if<ast::StringLit>()) return can_give(string->text, text) ? &string->text : nullptr;
  Found found = nullptr;
  const auto look = [&](const ast::Expr& part) { return (found = expr_holding(part, text, depth + 1)) != nullptr; };
  if (const auto* op = expr.get_if<ast::BinaryOp>()) {
    if (look(*op->left) || look(*op->right)) return found;
  } else if (const auto* loop = expr.get_if<ast::ForExpr>()) {
    if (look(*loop->iterable) || look(*loop->body)) return found;
  } else if (const auto* call = expr.get_if<ast::Call>()) {
    if (std::ranges::any_of(call->args, look)) return found;
    if (std::ranges::any_of(call->kwargs, [&](const ast::KeywordArg& arg) { return look(arg.value); })) return found;
  }
  return nullptr;
}

Found statement_holding(const ast::Statement& statement, std::string_view text, std::size_t depth) {
  const auto in = [&](const ast::Expr& expr) { return expr_holding(expr, text, depth); };
  if (const auto* assignment = statement.get_if<ast::Assignment>()) return in(assignment->value);
  if (const auto* expression = statement.get_if<ast::Expression>()) return in(expression->expr);
  if (const auto* returned = statement.get_if<ast::Return>()) return in(returned->value);
  if (const auto* guard = statement.get_if<ast::GuardIf>()) {
    Found found = in(guard->condition);
    return found != nullptr ? found : in(guard->value);
  }
  if (const auto* loop = statement.get_if<ast::While>()) {
    Found found = in(loop->condition);
    return found != nullptr ? found : statements_holding(loop->body, text, depth + 1);
  }
  return nullptr;
}

Found statements_holding(const std::vector<ast::Statement>& statements, std::string_view text, std::size_t depth) {
  if (depth > ast::kMaxExprDepth + 1) return nullptr;
  for (const ast::Statement& statement : statements) {
    if (Found found = statement_holding(statement, text, depth)) return found;
  }
  return nullptr;
}

}  // namespace

std::optional<KorvaneError> unseen_parameter(const KorvaneError& error, std::string_view text,
                                             const Environment& globals) {
  const auto* unknown = std::get_if<error::UnknownUnit>(&error.variant());
  if (unknown == nullptr) return std::nullopt;
  const std::string& name = unknown->symbol;
  // A name the globals bind is seen; it failed for another reason.
  if (globals.find(name) != nullptr) return std::nullopt;
  // The function (the first by name) and the string of its body that gave the text.
  std::optional<std::string> owner;
  Found written = nullptr;
  globals.for_each([&](const std::string& bound, const KvnValue& value) {
    if (!value.is(ValueKind::Function) || (owner && *owner <= bound)) return;
    const ast::FunctionDefNode& function = value.as_function();
    if (std::ranges::find(function.params, name) == function.params.end()) return;
    if (Found found = statements_holding(function.body, text, 0)) {
      owner = bound;
      written = found;
    }
  });
  if (!owner) return std::nullopt;
  return KorvaneError::generic(
      fmt::format("{}{}\" names '{}', a parameter of '{}{}{}}}\" passes its value to the text, unit and uncertainty kept",
                  kStart, *written, name, *owner, kMiddle, name));
}

bool is_unseen_parameter(const KorvaneError& error) {
  const auto* generic = std::get_if<error::Generic>(&error.variant());
  return generic != nullptr && generic->text.starts_with(kStart) &&
         generic->text.find(kMiddle) != std::string::npos;
}

}  // namespace korvane::script
