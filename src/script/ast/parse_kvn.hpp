// parse_kvn: KorvaneScript source text into a checked Program.
#pragma once

#include <span>
#include <string_view>

#include "core/error.hpp"
#include "script/ast/tree.hpp"

namespace korvane::script {

// Parses the whole text, builds every statement, then runs the shadowing check and the
// decorator check over the program. The error reported is the grammar's ("Parse error:
// " and its text), else the first builder error, else the first shadowing error, else
// the first decorator error. Keeps no state between calls.
Result<ast::Program> parse_kvn(std::string_view source);

// parse_kvn of an expression text that a built-in samples in `variables`: those names
// are read as the variables wherever they stand, also inside the unit written after a
// number ('4.9 m/s^2 * t^2' in t is 4.9 m/s^2 times t^2, not a literal in tonnes).
Result<ast::Program> parse_kvn(std::string_view source, std::span<const std::string_view> variables);

}  // namespace korvane::script
