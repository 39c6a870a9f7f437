// A script expression as the symbolic engine's tree with every value a number of its
// coherent unit, so that a text with units, names bound to exact quantities, `log`,
// `pi`, `e` and `abs` reads as the plain expression it computes.
#pragma once

#include <optional>
#include <string_view>

#include "script/ast/expressions.hpp"
#include "script/symbolic/node.hpp"

namespace korvane::script {

class Environment;

// The tree of `expr` in `variable` (a number of its coherent unit): plain numbers, unit
// literals and units the splice writes, and names `globals` binds to numbers or exact
// quantities as their numbers in coherent units; `pi` and `e` where nothing else is bound
// to them, as the engine's constants; the four operations and powers; sin, cos, tan, exp,
// ln, sqrt, `log` as ln(·)/ln(10), and `abs` as its argument or its negation, as it is
// just above `at` (the variable's coherent value the tree is read beside; its sign there,
// or the sign of its first Taylor term where it is 0). Nothing for anything else: an
// uncertainty, a unit with an offset, other calls and constructs, an `abs` beside an
// infinite `at`.
std::optional<symbolic::Node> coherent_tree(const ast::Expr& expr, std::string_view variable, double at,
                                            const Environment& globals);

}  // namespace korvane::script
