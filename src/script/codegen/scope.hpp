// The names of one scope of a typed target (Rust, Java): which script names are
// declared, the kind of value each holds, and which hold a Bool. A variable keeps the
// kind of its first value; names first assigned in a loop end with the loop.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "script/ast/tree.hpp"
#include "script/codegen/helpers.hpp"

namespace korvane::script::codegen {

enum class ValueKind { Quantity, Bool, String, Equation, Function };

// "Quantity", "Bool", "String", "KorEquation", "KorFunction".
std::string_view kind_word(ValueKind kind);

struct TypedScope {
  NameSet declared;          // script names that have their declaration
  NameMap<ValueKind> kinds;  // the kind of each declared name
  BoolNames bools;           // names whose value is definitely a Bool
  bool in_function = false;  // inside a function rather than the program's top level
  std::vector<std::string> declaration_order;  // declared names, oldest first
};

// Nothing when `name` may take a value of `kind` (a new name, or one of that kind),
// else "'{}' was previously assigned a {} expression and cannot be reassigned to a
// non-{} value in {} codegen".
Generated<void> check_kind(const TypedScope& scope, std::string_view name, ValueKind kind, std::string_view target);

// The kind of value `value` gives: a Bool, a String for a string or raw block, a
// conditional's by its first branch, the kind of a declared name, else a Quantity.
ValueKind value_kind(const ast::Expr& value, const TypedScope& scope);

// Declares `name` with `kind` (the first value of a new name).
void declare(TypedScope& scope, std::string_view name, ValueKind kind);

// Where a loop body starts: the names declared after this mark are the body's own.
inline std::size_t loop_mark(const TypedScope& scope) { return scope.declaration_order.size(); }

// Ends a loop body: the names it declared after `mark` leave the scope.
void end_loop(TypedScope& scope, std::size_t mark);

}  // namespace korvane::script::codegen
