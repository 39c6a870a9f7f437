// Symbol queries: the names an expression mentions, whether it mentions one, and the
// coefficients of an expression linear in a variable.
#include <cmath>

#include "script/symbolic/node.hpp"

namespace korvane::symbolic {

// Adds to `names` every Symbol and Quantity name reachable from this node, keeping what it already
// holds. An Integral adds its integrand's names and also its integration variable, even when the
// integrand never mentions it.
void Node::free_symbols(std::set<std::string>& names) const {
  switch (kind()) {
    case NodeKind::Number: return;
    case NodeKind::Symbol:
    case NodeKind::Quantity: names.insert(name()); return;
    case NodeKind::Integral:
      arg().free_symbols(names);
      names.insert(variable());
      return;
    default:
      for (const Node& child : children()) child.free_symbols(names);
      return;
  }
}

// True when `name` is `stem` followed by nothing but apostrophes: with stem "y", the names "y",
// "y'" and "y''" match, but "yz" does not.
bool is_primed(std::string_view name, std::string_view stem) {
  return name.starts_with(stem) && name.substr(stem.size()).find_first_not_of('\'') == std::string_view::npos;
}

bool Node::depends_on(std::string_view variable_name) const {
  switch (kind()) {
    case NodeKind::Number: return false;
    case NodeKind::Symbol:
    case NodeKind::Quantity: return name() == variable_name;
    // An Integral depends on its own integration variable, as free_symbols also reports.
    case NodeKind::Integral: return variable() == variable_name || arg().depends_on(variable_name);
    default:
      for (const Node& child : children())
        if (child.depends_on(variable_name)) return true;
      return false;
  }
}

namespace {

using Pair = std::pair<double, double>;

// Factors free of x must be numbers (their product k); at most one factor mentions x.
std::optional<Pair> linear_product(std::span<const Node> factors, std::string_view x) {
  // k is the product of the numeric factors. For 3·2·x, k becomes 6 and x gives (1, 0), so the
  // result is (6, 0).
  double k = 1.0;
  std::optional<Pair> variable_part;
  for (const Node& factor : factors) {
    if (factor.depends_on(x)) {
      if (variable_part) return std::nullopt;
      variable_part = factor.linear_coeff(x);
      if (!variable_part) return std::nullopt;
    } else if (factor.is(NodeKind::Number)) {
      k *= factor.value();
    } else {
      return std::nullopt;
    }
  }
  // No factor mentions x, so the product is the constant k with slope 0.
  if (!variable_part) return Pair{0.0, k};
  return Pair{k * variable_part->first, k * variable_part->second};
}

}  // namespace

// Gives (a, b) with the expression equal to a·x + b, or nothing when no shape below matches. For
// example, 2·x − 3 gives (2, −3).
std::optional<std::pair<double, double>> Node::linear_coeff(std::string_view x) const {
  switch (kind()) {
    case NodeKind::Number: return Pair{0.0, value()};
    case NodeKind::Symbol:
    case NodeKind::Quantity:
      if (name() == x) return Pair{1.0, 0.0};
      return std::nullopt;
    case NodeKind::Add: {
      Pair sum{0.0, 0.0};
      // One term that is not linear makes the whole sum fail.
      for (const Node& term : children()) {
        const std::optional<Pair> pair = term.linear_coeff(x);
        if (!pair) return std::nullopt;
        sum.first += pair->first;
        sum.second += pair->second;
      }
      return sum;
    }
    case NodeKind::Sub: {
      const std::optional<Pair> p = left().linear_coeff(x);
      if (!p) return std::nullopt;
      const std::optional<Pair> q = right().linear_coeff(x);
      if (!q) return std::nullopt;
      return Pair{p->first - q->first, p->second - q->second};
    }
    case NodeKind::Mul: return linear_product(children(), x);
    case NodeKind::Div: {
      // A division by a non-zero number, the form simplification gives 0.5 * x (x/2).
      if (!right().is(NodeKind::Number)) return std::nullopt;
      const double c = right().value();
      // A zero or NaN divisor gives nothing, not infinite or NaN coefficients.
      if (c == 0 || std::isnan(c)) return std::nullopt;
      const std::optional<Pair> p = left().linear_coeff(x);
      if (!p) return std::nullopt;
      return Pair{p->first / c, p->second / c};
    }
    // Any other kind gives nothing, even one free of x such as sin(2).
    default: return std::nullopt;
  }
}

}  // namespace korvane::symbolic
