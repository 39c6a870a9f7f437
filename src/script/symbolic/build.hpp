// Short builders for the rules of the engine, so that a rule reads like the formula it
// builds: mul({num(-1), fn(Sin, u), du}).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/symbolic/node.hpp"

namespace korvane::symbolic::build {

inline Node num(double value) { return Node::number(value); }
inline Node sym(std::string name) { return Node::symbol(std::move(name)); }
inline Node add(std::vector<Node> terms) { return Node::add(std::move(terms)); }
inline Node mul(std::vector<Node> factors) { return Node::mul(std::move(factors)); }
inline Node sub(Node left, Node right) { return Node::sub(std::move(left), std::move(right)); }
inline Node div(Node left, Node right) { return Node::div(std::move(left), std::move(right)); }
inline Node pow(Node base, Node exponent) { return Node::pow(std::move(base), std::move(exponent)); }
inline Node fn(NodeKind kind, Node argument) { return Node::function(kind, std::move(argument)); }
// Mul([Number -1, node]).
inline Node negate(Node node) { return mul({num(-1), std::move(node)}); }

// The product of a list of factors: Number 1 for none, the factor itself for one, else
// their simplified Mul in order.
inline Node product_of_list(std::vector<Node> factors) {
  if (factors.empty()) return num(1);
  if (factors.size() == 1) return std::move(factors.front());
  return mul(std::move(factors)).simplify();
}
// The product of the other factors of a product in which exactly one factor reads as
// `name` (its text is exactly the name); nothing when none or several do.
inline std::optional<Node> cofactor_of_name(const Node& product, std::string_view name) {
  std::vector<Node> others;
  std::size_t matches = 0;
  for (const Node& factor : product.children()) {
    if (factor.to_kvn_string() == name)
      ++matches;
    else
      others.push_back(factor);
  }
  if (matches != 1) return std::nullopt;
  return product_of_list(std::move(others));
}
// The sum of a list of terms: Number 0 for none, the term itself for one, else their
// simplified Add in order.
inline Node sum_of_list(std::vector<Node> terms) {
  if (terms.empty()) return num(0);
  if (terms.size() == 1) return std::move(terms.front());
  return add(std::move(terms)).simplify();
}

}  // namespace korvane::symbolic::build
