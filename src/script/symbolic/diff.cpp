// Differentiation: one rule per node kind, applied recursively; implicit differentiation
// of equations, which solves for the derivative of the dependent name; n-th derivatives.
#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "core/text/unicode.hpp"
#include "script/symbolic/build.hpp"
#include "script/symbolic/limits.hpp"
#include "script/symbolic/real_constants.hpp"
#include "script/symbolic/recursion_guard.hpp"

namespace korvane::symbolic {
namespace {

using namespace build;

// Names never taken as the dependent name of an equation: constants and function words.
constexpr std::array<std::string_view, 33> kReservedNames = {
    "e",    "ln",   "pi",   "sin",  "cos",  "tan",   "cot",    "sec",    "csc",    "abs",    "exp",
    "log",  "asin", "acos", "atan", "acot", "asec",  "acsc",   "sinh",   "cosh",   "tanh",   "coth",
    "sech", "csch", "sqrt", "cosec", "arcsin", "arccos", "arctan", "arccot", "arcsec", "arccsc", "arccosec"};

bool is_reserved(std::string_view name) {
  return std::find(kReservedNames.begin(), kReservedNames.end(), name) != kReservedNames.end();
}

// The kinds of the rule table: one row for each of the 22 one-argument functions.
constexpr NodeKind kRuleKinds[] = {
#define KORVANE_DIFF_RULE(kind, rule) NodeKind::kind,
#include "script/symbolic/diff_rules.inc"
};
constexpr bool rules_cover_every_function() {
  std::array<bool, kNodeKindCount> seen{};
  for (NodeKind kind : kRuleKinds) {
    const auto index = static_cast<std::size_t>(kind);
    if (index < static_cast<std::size_t>(NodeKind::Sin) || index > static_cast<std::size_t>(NodeKind::Sqrt)) return false;
    if (seen[index]) return false;
    seen[index] = true;
  }
  return std::size(kRuleKinds) == 22;
}
static_assert(rules_cover_every_function());

// The derivative of the function `kind` at `u`, whose own derivative is `du`.
Node function_rule(NodeKind kind, const Node& u, Node du) {
  using enum NodeKind;
  switch (kind) {
#define KORVANE_DIFF_RULE(kind, rule) \
  case kind: return rule;
#include "script/symbolic/diff_rules.inc"
    default: break;
  }
  throw InternalFault(fmt::format("no derivative rule for {}", kind_name(kind)));
}

// A name ending in a prime with a letter or digit before it names a derivative (y', f1'').
bool names_derivative(std::string_view name) {
  if (!name.ends_with('\'')) return false;
  for (std::size_t pos = 0; pos < name.size();) {
    const char32_t c = unicode::next_code_point(name, pos);
    if (unicode::is_alphabetic(c) || unicode::is_numeric(c)) return true;
  }
  return false;
}

Node primed(std::string_view name) { return sym(fmt::format("{}'", name)); }

// One differentiation with respect to `x`, the name `dependent` (when given) being an
// unknown function of x. Every level of the walk goes through the guard, and every
// node built is checked against the limits.
class Differentiator {
 public:
  Differentiator(std::string_view x, std::optional<std::string_view> dependent, RecursionGuard& guard)
      : x_(x), dependent_(dependent), guard_(guard) {}

  Result<Node> derive(const Node& node) {
    KORVANE_TRY(const auto level, guard_.enter());
    KORVANE_TRY(Node result, derive_kind(node));
    return within_limits(std::move(result));
  }

 private:
  Result<Node> derive_kind(const Node& node) {
    switch (node.kind()) {
      case NodeKind::Number: return num(0);
      case NodeKind::Symbol: return derive_symbol(node.name());
      case NodeKind::Quantity: return derive_quantity(node.name());
      case NodeKind::Add: return derive_sum(node);
      case NodeKind::Sub: return derive_difference(node);
      case NodeKind::Mul: return derive_product(node);
      case NodeKind::Div: return derive_quotient(node);
      case NodeKind::Pow: return derive_power(node);
      case NodeKind::Equation: return derive_equation(node);
      case NodeKind::Integral: return derive_integral(node);
      default: return derive_function(node);
    }
  }

  Node derive_symbol(const std::string& name) const {
    if (name == x_) return num(1);
    if (!dependent_) return names_derivative(name) ? primed(name) : num(0);
    const std::string_view d = *dependent_;
    if (is_primed(name, d)) return primed(name);
    if (name == fmt::format("d{}/d{}", d, x_) || name == fmt::format("d({})/d({})", d, x_))
      return sym(fmt::format("d^2{}/d{}^2", d, x_));
    return num(0);
  }

  // As a symbol, without the Leibniz forms; a quantity that becomes a symbol loses its unit.
  Node derive_quantity(const std::string& name) const {
    if (name == x_) return num(1);
    if (!dependent_) return names_derivative(name) ? primed(name) : num(0);
    return is_primed(name, *dependent_) ? primed(name) : num(0);
  }

  Result<Node> derive_sum(const Node& node) {
    KORVANE_TRY(std::vector<Node> terms, map_within_size(node.children(), [&](const Node& t) { return derive(t); }));
    return add(std::move(terms));
  }

  Result<Node> derive_difference(const Node& node) {
    KORVANE_TRY(Node left, derive(node.left()));
    KORVANE_TRY(Node right, derive(node.right()));
    return sub(std::move(left), std::move(right));
  }

  // Product rule: term i is the factor list with factor i replaced by its derivative.
  // The size of the sum is counted before each term is built, so a product whose
  // derivative outgrows the limit stops early.
  Result<Node> derive_product(const Node& node) {
    const std::span<const Node> factors = node.children();
    std::vector<Node> terms;
    terms.reserve(factors.size());
    const std::uint64_t product_size = node.unfolded_size();
    std::uint64_t size = 1;
    for (std::size_t i = 0; i < factors.size(); ++i) {
      KORVANE_TRY(Node derivative, derive(factors[i]));
      size += product_size - factors[i].unfolded_size() + derivative.unfolded_size();
      if (size > kMaxNodes) return std::unexpected(size_limit_error());
      std::vector<Node> term(factors.begin(), factors.end());
      term[i] = std::move(derivative);
      terms.push_back(mul(std::move(term)));
    }
    return add(std::move(terms));
  }

  Result<Node> derive_quotient(const Node& node) {
    const Node& a = node.left();
    const Node& b = node.right();
    KORVANE_TRY(Node da, derive(a));
    KORVANE_TRY(Node db, derive(b));
    // A constant divisor divides the derivative once: its square could pass the range of
    // double (x^2/1e300 would make 2x·1e300/inf, read as 0) where the result is finite.
    if (db.is_number(0)) return div(std::move(da), b);
    return div(sub(mul({std::move(da), b}), mul({a, std::move(db)})), pow(b, num(2)));
  }

  Result<Node> derive_power(const Node& node) {
    const Node& u = node.left();
    const Node& v = node.right();
    KORVANE_TRY(Node du, derive(u));
    KORVANE_TRY(Node dv, derive(v));
    const bool varies = !v.is(NodeKind::Number) && (v.depends_on(x_) || (dependent_ && v.depends_on(*dependent_)));
    if (varies)
      return mul({node, add({mul({std::move(dv), fn(NodeKind::Ln, u)}), div(mul({v, std::move(du)}), u)})});
    if (v.is(NodeKind::Number)) return mul({v, pow(u, num(v.value() - 1)), std::move(du)});
    return mul({v, pow(u, sub(v, num(1))), std::move(du)});
  }

  Result<Node> derive_integral(const Node& node) {
    if (node.variable() == x_) return node.arg();
    KORVANE_TRY(Node integrand, derive(node.arg()));
    return Node::integral(std::move(integrand), node.variable());
  }

  // A function of a constant is a constant: its derivative is 0 also where the chain
  // rule's factor has no value (asin(1), whose 1/sqrt(1 - 1^2) would make 0/0).
  Result<Node> derive_function(const Node& node) {
    KORVANE_TRY(Node du, derive(node.arg()));
    if (du.is_number(0)) return num(0);
    return function_rule(node.kind(), node.arg(), std::move(du));
  }

  // Implicit differentiation: the smallest name of the equation that is neither x nor
  // reserved is the dependent name y, and the differentiated equation is solved for y'.
  Result<Node> derive_equation(const Node& node) {
    std::set<std::string> names;
    node.free_symbols(names);
    const auto candidate =
        std::find_if(names.begin(), names.end(), [&](const std::string& n) { return n != x_ && !is_reserved(n); });
    if (candidate == names.end()) {
      KORVANE_TRY(Node left, derive(node.left()));
      KORVANE_TRY(Node right, derive(node.right()));
      return Node::equation(std::move(left), std::move(right));
    }
    const std::string& y = *candidate;
    Differentiator implicit(x_, y, guard_);
    KORVANE_TRY(Node left, implicit.derive(node.left()));
    KORVANE_TRY(Node right, implicit.derive(node.right()));
    KORVANE_TRY(Node left_simple, within_limits(left.simplify()));
    KORVANE_TRY(Node right_simple, within_limits(right.simplify()));
    const Node differentiated = Node::equation(std::move(left_simple), std::move(right_simple));
    const std::string target = fmt::format("{}'", y);
    Result<Node> solution = differentiated.solve_equation(target);
    if (solution) return Node::equation(sym(target), std::move(*solution));
    if (is_limit_error(solution.error())) return std::unexpected(std::move(solution).error());
    return differentiated.simplify();
  }

  std::string_view x_;
  std::optional<std::string_view> dependent_;
  RecursionGuard& guard_;
};

}  // namespace

Result<Node> Node::diff_node_implicit(std::string_view variable, std::optional<std::string_view> dependent) const {
  KORVANE_CHECK(check_limits(*this));
  RecursionGuard guard;
  return Differentiator(variable, dependent, guard).derive(*this);
}

namespace {

// A Number of the tree is infinite or NaN. Recursion as deep as the tree, which the
// engine's limits bound.
bool holds_non_finite_number(const Node& node) {
  if (node.is(NodeKind::Number)) return !std::isfinite(node.value());
  return std::ranges::any_of(node.children(), holds_non_finite_number);
}

}  // namespace

Result<Node> Node::finite_derivative(Node derivative, std::string_view variable, std::uint64_t n) const {
  KORVANE_CHECK(check_real_constants(*this));
  if (holds_non_finite_number(derivative) && !holds_non_finite_number(*this))
    return std::unexpected(KorvaneError::generic(fmt::format(
        "Derivative of order {} of {} by {} overflows: a coefficient passes the range of double", n,
        to_kvn_string(), variable)));
  return derivative;
}

Result<Node> Node::diff_node_n(std::string_view variable, std::uint64_t n) const {
  if (n > kMaxDerivativeOrder)
    return std::unexpected(
        KorvaneError::generic(fmt::format("Derivative order {} exceeds the limit of {}", n, kMaxDerivativeOrder)));
  Node current = *this;
  for (std::uint64_t round = 0; round < n; ++round) {
    KORVANE_TRY(Node derivative, current.diff_node_implicit(variable));
    KORVANE_TRY(current, within_limits(derivative.simplify()));
  }
  return finite_derivative(std::move(current), variable, n);
}

}  // namespace korvane::symbolic
