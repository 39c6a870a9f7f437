// The statement shapes the typed targets share.
#include "script/codegen/statements.hpp"

#include <fmt/format.h>

namespace korvane::script::codegen {

bool ends_statement(std::string_view text) { return !text.empty() && (text.back() == ';' || text.back() == '}'); }

Generated<std::string> condition(Walker& walker, const StatementForms& forms, const ast::Expr& expr,
                                 const TypedScope& scope) {
  KORVANE_TRY(std::string code, walker.expr(expr));
  if (is_definitely_bool(expr, scope.bools)) return code;
  return fmt::format(fmt::runtime(forms.truth_test), code);
}

Generated<std::string> return_statement(Walker& walker, const StatementForms& forms, const ast::Return& ret) {
  KORVANE_TRY(std::string value, forms.returns_by_value ? walker.value(ret.value) : walker.expr(ret.value));
  return fmt::format(fmt::runtime(forms.return_value), value);
}

Generated<std::string> guard_statement(Walker& walker, const StatementForms& forms, const ast::GuardIf& guard,
                                       const TypedScope& scope) {
  KORVANE_TRY(std::string test, condition(walker, forms, guard.condition, scope));
  KORVANE_TRY(std::string value, forms.returns_by_value ? walker.value(guard.value) : walker.expr(guard.value));
  return fmt::format(fmt::runtime(forms.guard), test, value);
}

std::string while_text(const StatementForms& forms, std::string_view test, std::string_view body) {
  return fmt::format(fmt::runtime(forms.while_loop), test, body);
}

}  // namespace korvane::script::codegen
