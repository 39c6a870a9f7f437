// symbolic::expr::Expr: one symbolic tree, the payload of the Python class "Expr", with
// the operations that class offers beyond those of the tree itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "script/symbolic/node.hpp"

namespace korvane::symbolic::expr {

struct Expr {
  Node node;

  // "Expr { node: " and the node's debug text, then " }".
  std::string debug() const;

  // Equal trees (`Node::eq`): NaN equals nothing, 0 equals -0.
  friend bool operator==(const Expr& a, const Expr& b) { return a.node.eq(b.node); }

  // The text behind `digest`: the node's debug text with every -0.0 written as 0.0 and
  // every unit's display name as None, so that equal trees share it.
  std::string hash_text() const;
  // SipHash-1-3 (keys zero) of `hash_text` followed by the byte 0xFF: equal trees
  // digest alike, in every process.
  std::uint64_t digest() const;

  // The n-th derivative with respect to `variable`: n rounds of differentiation, left
  // unsimplified until the last, then simplified once; n = 0 gives the simplified tree.
  // Refuses a variable that is not a name (`check_variable_name`), an order past
  // kMaxDerivativeOrder, and a round whose result passes the engine's limits.
  Result<Expr> diff(std::string_view variable, std::uint64_t n) const;

  // The simplified antiderivative with respect to `variable`; Generic "Cannot integrate
  // pattern: {}" (this tree's display text) when no rule applies; a variable that is
  // not a name is refused first.
  Result<Expr> integrate(std::string_view variable) const;
};

}  // namespace korvane::symbolic::expr
