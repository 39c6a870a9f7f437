// symbolic::expr::Expr: one symbolic tree, the payload of the Python class "Expr".
#pragma once

#include <string>

#include "script/symbolic/node.hpp"

namespace korvane::symbolic::expr {

struct Expr {
  Node node;

  // "Expr { node: " and the node's debug text, then " }".
  std::string debug() const;
};

}  // namespace korvane::symbolic::expr
