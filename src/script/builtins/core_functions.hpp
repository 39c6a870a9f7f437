// The functions behind the core rows (core_rows.inc), each of the CoreFunction shape,
// and the helpers the core files share.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "script/builtins/outcome.hpp"
#include "script/interpreter/environment.hpp"
#include "script/interpreter/value.hpp"

namespace korvane::script {

class KvnInterpreter;

#define KORVANE_CORE_BUILTIN(name, min, max, function, help)                                     \
  BuiltinOutcome function(std::span<const KvnValue> args, const KvnInterpreter& interpreter, \
                          const Environment& env);
#include "script/builtins/core_rows.inc"
#undef KORVANE_CORE_BUILTIN

// The plain-number path of an elementary function (sqrt, ln, exp, sin, cos, tan, abs):
// what its quantity operation gives an exact dimensionless quantity, worked on the mean
// alone. Null for any other name.
using PlainFunction = Result<double> (*)(double mean);
PlainFunction plain_elementary(std::string_view name);
// The exact dimensionless quantity of `function` at `mean`, or its refusal.
Result<KvnValue> plain_elementary_value(PlainFunction function, double mean);

// The text of `value` under the format code `spec`: "base", "frac", "ifrac",
// or a precision and a type letter (".3f", "2e", "g"). Never fails.
std::string apply_format_spec(const KvnValue& value, std::string_view spec);

}  // namespace korvane::script
