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
  scope.declared.emplace(name);
  scope.kinds.insert_or_assign(std::string(name), kind);
}

void end_loop(TypedScope& scope, const TypedScope& before) {
  // Kinds of outer names cannot change inside the loop, so the outer scope is as it was.
  scope.declared = before.declared;
  scope.kinds = before.kinds;
  scope.bools = before.bools;
}

}  // namespace korvane::script::codegen
