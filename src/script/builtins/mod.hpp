// The built-in dispatch: the core functions, always available, and the families
// "array", "calc" and "plot", reached through the names `use` imported.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "script/builtins/outcome.hpp"
#include "script/interpreter/environment.hpp"
#include "script/interpreter/value.hpp"

namespace korvane::script {

class KvnInterpreter;

// The core function named `name` exactly, or not handled for any other name.
BuiltinOutcome eval_core_builtin(std::string_view name, std::span<const KvnValue> args,
                                 const KvnInterpreter& interpreter, const Environment& env);

// Routes on `domain` alone to its family; any other domain is not handled.
BuiltinOutcome eval_domain_builtin_with_kwargs(std::string_view domain, std::string_view member,
                                               std::span<const KvnValue> args, const KeywordArgs& kwargs,
                                               const KvnInterpreter& interpreter, const Environment& env);

// The ordered member table of "array", "calc" or "plot"; none for any other name.
std::optional<std::span<const std::string_view>> domain_members(std::string_view domain);

}  // namespace korvane::script
