// The names of one scope of a typed target.
#include "script/codegen/scope.hpp"

#include <fmt/format.h>

#include <string>

namespace korvane::script::codegen {

std::string_view kind_word(ValueKind kind) {
  switch (kind) {
    case ValueKind::Quantity: return "Quantity";
    case ValueKind::Bool: return "Bool";
    case ValueKind::String: return "String";
    case ValueKind::Equation: return "KorEquation";
    case ValueKind::Function: return "KorFunction";
  }
  return "Quantity";
}

Generated<void> check_kind(const TypedScope& scope, std::string_view name, ValueKind kind, std::string_view target) {
  const auto known = scope.kinds.find(name);
  if (known == scope.kinds.end() || known->second == kind) return {};
  const std::string_view word = kind_word(known->second);
  return refuse(fmt::format(
      "'{}' was previously assigned a {} expression and cannot be reassigned to a non-{} value in {} codegen", name,
      word, word, target));
}

void declare(TypedScope& scope, std::string_view name, ValueKind kind) {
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
  scope.declaration_order.resize(mark);
}

}  // namespace korvane::script::codegen
