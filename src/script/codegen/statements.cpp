// The statement shapes the typed targets share.
#include "script/codegen/statements.hpp"

#include <fmt/format.h>

#include <variant>

namespace korvane::script::codegen {

Generated<void> check_ends_in_value(const ast::FunctionDefNode& function, std::string_view target, bool typed) {
  const ast::Statement* last = function.body.empty() ? nullptr : &function.body.back();
  const bool gives_value =
      last != nullptr && (last->is<ast::Expression>() || last->is<ast::Assignment>() || last->is<ast::Return>());
  const bool drops_value = last != nullptr && (last->is<ast::While>() || last->is<ast::GuardIf>());
  if (typed ? !gives_value : drops_value) {
    return refuse(fmt::format("Function '{}' does not end in a value, which {} codegen must return", function.name,
                              target));
  }
  return {};
}

Generated<void> check_returned(const ReturnCheck& check, const ast::Expr& value) {
  const ValueKind kind = value_kind(value, check.scope);
  if (check.target.empty() || kind == ValueKind::Quantity) return {};
  return refuse(fmt::format("Function '{}' returns a {}, where {} codegen returns only a Quantity", check.function,
                            kind_word(kind), check.target));
}

bool ends_statement(std::string_view text) { return !text.empty() && (text.back() == ';' || text.back() == '}'); }

Generated<std::string> condition(Walker& walker, const ast::Expr& expr, const TypedScope& scope) {
  return walker.condition(expr, &scope);
}

Generated<std::string> return_statement(Walker& walker, const StatementForms& forms, const ast::Return& ret) {
  KORVANE_TRY(std::string value, forms.returns_by_value ? walker.value(ret.value) : walker.expr(ret.value));
  return fmt::format(fmt::runtime(forms.return_value), value);
}

Generated<std::string> guard_statement(Walker& walker, const StatementForms& forms, const ast::GuardIf& guard,
                                       const TypedScope& scope) {
  KORVANE_TRY(std::string test, condition(walker, guard.condition, scope));
  KORVANE_TRY(std::string value, forms.returns_by_value ? walker.value(guard.value) : walker.expr(guard.value));
  return fmt::format(fmt::runtime(forms.guard), test, value);
}

std::string while_text(const StatementForms& forms, std::string_view test, std::string_view body) {
  return fmt::format(fmt::runtime(forms.while_loop), test, body);
}

Generated<std::string> assertion_statement(Walker& walker, const AssertForms& forms, const AssertCall& assertion,
                                           std::string_view suffix) {
  if (const auto* plain = std::get_if<AssertBool>(&assertion)) {
    KORVANE_TRY(std::string test, walker.expr(*plain->condition));
    return fmt::format(fmt::runtime(forms.plain), test);
  }
  if (const auto* with_message = std::get_if<AssertBoolMessage>(&assertion)) {
    KORVANE_TRY(std::string test, walker.expr(*with_message->condition));
    KORVANE_TRY(std::string message, walker.expr(*with_message->message));
    return fmt::format(fmt::runtime(forms.with_message), test, message);
  }
  const auto& compare = std::get<AssertCompare>(assertion);
  KORVANE_TRY(std::string a, walker.expr(*compare.first));
  KORVANE_TRY(std::string b, walker.expr(*compare.second));
  const std::string_view method = compare.name == "assert" ? forms.assert_method : forms.exact_assert_method;
  return fmt::format(fmt::runtime(forms.compare), a, method, b, suffix);
}

void note_bool(TypedScope& scope, std::string_view name, ValueKind kind) {
  if (kind == ValueKind::Bool) {
    scope.bools.emplace(name);
  } else if (const auto known = scope.bools.find(name); known != scope.bools.end()) {
    scope.bools.erase(known);
  }
}

}  // namespace korvane::script::codegen
