// Short builders for symbolic trees in tests.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "core/units/rational.hpp"
#include "script/symbolic/node.hpp"

namespace korvane::symbolic::testing {

inline Node num(double v) { return Node::number(v); }
inline Node sym(std::string name) { return Node::symbol(std::move(name)); }
inline Node add(std::vector<Node> terms) { return Node::add(std::move(terms)); }
inline Node mul(std::vector<Node> factors) { return Node::mul(std::move(factors)); }
inline Node sub(Node a, Node b) { return Node::sub(std::move(a), std::move(b)); }
inline Node div(Node a, Node b) { return Node::div(std::move(a), std::move(b)); }
inline Node pow(Node a, Node b) { return Node::pow(std::move(a), std::move(b)); }
inline Node eqn(Node a, Node b) { return Node::equation(std::move(a), std::move(b)); }
inline Node fn(NodeKind kind, Node a) { return Node::function(kind, std::move(a)); }
inline Node integral(Node f, std::string v) { return Node::integral(std::move(f), std::move(v)); }

inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Units: metre, kilometre, second, and a metre under another display name.
inline RationalUnit metre() { return RationalUnit::base("m"); }
inline RationalUnit kilometre() {
  RationalUnit u = RationalUnit::base("m");
  u.set_scale(1000.0);
  u.set_display_name("km");
  return u;
}
inline RationalUnit second() { return RationalUnit::base("s"); }
inline Node q(std::string name, RationalUnit unit) { return Node::quantity(std::move(name), std::move(unit)); }

}  // namespace korvane::symbolic::testing
