// Factoring: factors that every term of a sum shares are pulled out in front of it, and
// repeated bases of a product are merged into one power. `Node::factor` is the entry;
// its two list steps are here. Factoring is structural: a factor is shared only where
// the same tree (`Node::eq`) stands in every term; numbers are never pulled out, powers
// never split and nothing is expanded.
#pragma once

#include <span>

#include "script/symbolic/node.hpp"

namespace korvane::symbolic {

// The sum of `terms`, each factored, with the factors they all share pulled out:
// a·b + a·c gives a·(b + c). Without a shared factor the simplified sum.
Node factor_add(std::span<const Node> terms);

// The product of `factors`, each factored, with equal bases merged by adding their
// exponents: x·x^2 gives x^3, x·x^-1 gives 1.
Node factor_mul(std::span<const Node> factors);

}  // namespace korvane::symbolic
