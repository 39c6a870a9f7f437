// The names of one scope of a typed target (Rust, Java): which script names are
// declared, the kind of value each holds, and which hold a Bool. A variable keeps the
// kind of its first value; names first assigned in a loop end with the loop.
#pragma once

#include <string_view>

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
};

// Nothing when `name` may take a value of `kind` (a new name, or one of that kind),
// else "'{}' was previously assigned a {} expression and cannot be reassigned to a
// non-{} value in {} codegen".
Generated<void> check_kind(const TypedScope& scope, std::string_view name, ValueKind kind, std::string_view target);

// Declares `name` with `kind` (the first value of a new name).
void declare(TypedScope& scope, std::string_view name, ValueKind kind);

// Ends a loop body: the names it declared leave `scope`, which is `before` plus them.
void end_loop(TypedScope& scope, const TypedScope& before);

}  // namespace korvane::script::codegen
