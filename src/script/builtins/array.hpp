// The "array" family: vector and matrix arithmetic, evenly spaced samples, and the
// numeric derivative and integral of sampled data; one row per member in array_rows.inc.
#pragma once

#include <span>
#include <string_view>

#include "script/builtins/outcome.hpp"
#include "script/interpreter/value.hpp"

namespace korvane::script {

// The member `member` of the family on the positional arguments; not handled for a
// name the family does not implement (unit_vector and the sym_ names among them).
BuiltinOutcome eval_array_builtin(std::string_view member, std::span<const KvnValue> args);

}  // namespace korvane::script
