// String interpolation: every "{code}" placeholder of a string literal, raw block or
// braced identifier text replaced by the display text of the code's value; the String
// keeps the Numbers and Quantities beside the text (KvnValue::placeholders).
#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "script/interpreter/value.hpp"

namespace korvane::script {

class KvnInterpreter;
class Environment;

// `text` with each placeholder (from a "{" to the first "}" after it) replaced by the
// display of its trimmed code's first statement, run in a throw-away copy of `env`. A
// placeholder that does not parse, holds no statement or fails stays as "{code}" with
// the code trimmed; only a failure that ends the evaluation (ends_evaluation: a depth
// guard's, also the parser running out of the thread's stack, or the interrupt's) ends
// the interpolation and is returned. A placeholder whose value is a Number or a Quantity
// is kept with the String, where its display stands.
Result<KvnValue> interpolate(std::string_view text, const KvnInterpreter& interpreter, const Environment& env);

}  // namespace korvane::script
