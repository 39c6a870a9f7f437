// Runs script source on an interpreter for the tests: the display of each statement's
// value, or a single "error: " line with the error the source ends with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "script/interpreter/interpreter.hpp"

namespace korvane::script::test_support {

inline std::vector<std::string> run(KvnInterpreter& interpreter, std::string_view source) {
  Result<std::vector<KvnValue>> values = interpreter.eval_str(source);
  if (!values) return {"error: " + values.error().display()};
  std::vector<std::string> shown;
  for (const KvnValue& value : *values) shown.push_back(value.display());
  return shown;
}

}  // namespace korvane::script::test_support
