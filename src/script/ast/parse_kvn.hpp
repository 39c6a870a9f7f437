// parse_kvn: KorvaneScript source text into a checked Program.
#pragma once

#include <string_view>

#include "core/error.hpp"
#include "script/ast/tree.hpp"

namespace korvane::script {

// Parses the whole text, builds every statement, then runs the shadowing check and the
// decorator check over the program. The error reported is the grammar's ("Parse error:
// " and its text), else the first builder error, else the first shadowing error, else
// the first decorator error. Keeps no state between calls.
Result<ast::Program> parse_kvn(std::string_view source);

}  // namespace korvane::script
