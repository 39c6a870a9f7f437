// An expression tree written back as text: as a unit text (the target of "=>") and as
// script source (for the symbolic parser and the code generators). Both texts are fixed
// to the byte; numbers are written in the plain number form.
#pragma once

#include <string>

#include "script/ast/tree.hpp"

namespace korvane::script::ast {

// The unit text a tree spells: an Identifier's name, a literal's unit text (its number
// when it has none), a BinaryOp as left, operator, right without blanks ("km/h");
// every other kind is the empty text.
std::string expr_to_unit_string(const Expr& expr);

// The tree as script source: numbers ("2.5 m" with a unit), names, strings without
// quotes, "True"/"False", "(left op right)" with blanks around "+", "-", "*", "=>" and
// ".." but none around "/" and "^", calls with their positional arguments only, and
// "for x in xs { body }".
std::string expr_to_kvn_string(const Expr& expr);

}  // namespace korvane::script::ast
