// A compact S-expression text of a syntax tree, for tests and debugging:
//   5   (lit 5 ±0.1 σ "m")   x   (id "km / h")   "text"   True
//   (+ a b)   (op_< a b)   (f a key=b)   (for x xs body)
//   (= x 5)   (fn f (x:"m/s" y) (@stable) (doc "...") 1:x)   (while c 2:stmt)
//   (import "m" *)   (import "m" {a, b as c})   (import "m" as k)   (export f as g)
// A program is "line:statement" per statement, joined by "; ".
#pragma once

#include <string>

#include "script/ast/tree.hpp"

namespace korvane::script::ast {

std::string to_sexpr(const Expr& expr);
std::string to_sexpr(const Statement& statement);
std::string to_sexpr(const Program& program);

}  // namespace korvane::script::ast
