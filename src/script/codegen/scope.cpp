// The names of one scope of a typed target.
#include "script/codegen/scope.hpp"

#include <fmt/format.h>

#include <string>

#include "script/codegen/walker.hpp"

namespace korvane::script::codegen {

std::string_view kind_word(ValueKind kind) {
  // These words appear in refusal messages and name the Rust types of the matching kinds.
  switch (kind) {
    case ValueKind::Quantity: return "Quantity";
    case ValueKind::Bool: return "Bool";
    case ValueKind::String: return "String";
    case ValueKind::Equation: return "KorEquation";
    case ValueKind::Function: return "KorFunction";
  }
  // This return is reached only for a value outside the listed enumerators.
  return "Quantity";
}

Generated<void> check_kind(const TypedScope& scope, std::string_view name, ValueKind kind, std::string_view target) {
  const auto known = scope.kinds.find(name);
  // A name with no recorded kind, or one keeping the same kind, passes. Example: `x` recorded as
  // Bool and now given a Quantity yields "'x' was previously assigned a Bool expression and cannot
  // be reassigned to a non-Bool value in Rust codegen".
  if (known == scope.kinds.end() || known->second == kind) return {};
  const std::string_view word = kind_word(known->second);
  return refuse(fmt::format(
      "'{}' was previously assigned a {} expression and cannot be reassigned to a non-{} value in {} codegen", name,
      word, word, target));
}

ValueKind value_kind(const ast::Expr& value, const TypedScope& scope) {
  // The Bool test comes first, so an expression it proves Bool is never classed by the rules
  // below.
  if (is_definitely_bool(value, scope.bools)) return ValueKind::Bool;
  if (value.is<ast::StringLit>()) return ValueKind::String;
  if (const auto* call = value.get_if<ast::Call>(); call != nullptr && is_conditional(*call)) {
    // Only the first branch is inspected, taken as the conditional's kind.
    return value_kind(call->args[1], scope);  // the branches agree where the target holds one kind
  }
  if (value.is<ast::Identifier>()) {
    if (!is_plain_name(value)) return ValueKind::String;  // a raw block
    if (const auto known = scope.kinds.find(value.get_if<ast::Identifier>()->name); known != scope.kinds.end()) {
      return known->second;
    }
  }
  // Anything not recognised above, including an unknown plain name, counts as a Quantity.
  return ValueKind::Quantity;
}

void declare(TypedScope& scope, std::string_view name, ValueKind kind) {
  // The order records a name only on its first declaration, while the kind is overwritten on every
  // call.
  if (scope.declared.emplace(name).second) scope.declaration_order.emplace_back(name);
  scope.kinds.insert_or_assign(std::string(name), kind);
}

void end_loop(TypedScope& scope, std::size_t mark) {
  // Kinds of outer names cannot change inside the loop: only the body's own names leave.
  for (std::size_t i = mark; i < scope.declaration_order.size(); ++i) {
    const std::string& name = scope.declaration_order[i];
    scope.kinds.erase(name);
    if (const auto bool_name = scope.bools.find(name); bool_name != scope.bools.end()) scope.bools.erase(bool_name);
    scope.declared.erase(name);
  }
  // Truncating to `mark` leaves exactly the names declared before the loop began.
  scope.declaration_order.resize(mark);
}

}  // namespace korvane::script::codegen
