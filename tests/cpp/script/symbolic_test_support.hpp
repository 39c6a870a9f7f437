// Short builders for symbolic trees in tests.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "core/units/rational.hpp"
#include "script/symbolic/build.hpp"
#include "script/symbolic/node.hpp"

namespace korvane::symbolic::testing {

using build::add;
using build::div;
using build::fn;
using build::mul;
using build::num;
using build::pow;
using build::sub;
using build::sym;
// Short names for the equation and integral constructors, which take the sides and body by value
// and move them on.
inline Node eqn(Node a, Node b) { return Node::equation(std::move(a), std::move(b)); }
inline Node integral(Node f, std::string v) { return Node::integral(std::move(f), std::move(v)); }

// Infinity and a quiet NaN for numeric leaves and expected folds.
inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Units: metre, kilometre, second, and a metre under another display name.
inline RationalUnit metre() { return RationalUnit::base("m"); }
// A unit on the base m with scale 1000 and the display name km.
inline RationalUnit kilometre() {
  RationalUnit u = RationalUnit::base("m");
  u.set_scale(1000.0);
  u.set_display_name("km");
  return u;
}
inline RationalUnit second() { return RationalUnit::base("s"); }
// A quantity leaf: a name with a unit.
inline Node q(std::string name, RationalUnit unit) { return Node::quantity(std::move(name), std::move(unit)); }

}  // namespace korvane::symbolic::testing
