// The core built-ins: one row each (name, arity, function, help text) in core_rows.inc.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "script/builtins/outcome.hpp"
#include "script/interpreter/environment.hpp"
#include "script/interpreter/value.hpp"

namespace korvane::script {

class KvnInterpreter;

// The argument counts a core function takes (`max` kAnyCount for no ceiling). A
// function still sees every call of its name and words its own count errors.
struct Arity {
  static constexpr std::size_t kAnyCount = static_cast<std::size_t>(-1);
  std::size_t min;
  std::size_t max;
};

using CoreFunction = BuiltinOutcome (*)(std::span<const KvnValue> args, const KvnInterpreter& interpreter,
                                        const Environment& env);

struct CoreBuiltinRow {
  std::string_view name;
  Arity arity;
  CoreFunction function;
  std::string_view help;
};

// Every row, in table order.
std::span<const CoreBuiltinRow> core_builtin_rows();
// The row named `name` exactly, or null.
const CoreBuiltinRow* find_core_builtin(std::string_view name);

}  // namespace korvane::script
