// Substitution of a name by an expression, and Taylor series: the coefficients at the
// point by Taylor-mode arithmetic about a number where it applies, else by repeated
// differentiation and evaluation, each derivative's value divided by k!.
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "script/interpreter/interrupt.hpp"
#include "script/symbolic/build.hpp"
#include "script/symbolic/limits.hpp"
#include "script/symbolic/taylor.hpp"

namespace korvane::symbolic {
namespace {

using namespace build;

// What `node` becomes when nothing below it needs a visit: a number stays, a name is
// replaced or kept, an Integral over the name keeps it bound. Nothing for the rest.
std::optional<Node> substituted_leaf(const Node& node, std::string_view variable, const Node& replacement) {
  switch (node.kind()) {
    case NodeKind::Number: return node;
    case NodeKind::Symbol:
    case NodeKind::Quantity: return node.name() == variable ? replacement : node;
    case NodeKind::Integral:
      if (node.variable() == variable) return node;
      return std::nullopt;
    default: return std::nullopt;
  }
}

// abs of a number and the square root of a number whose root is exact, as numbers: the
// values that simplification keeps as abs(0.25) and sqrt(0.0625) (it folds whole values
// only). Recursion as deep as the tree, which the engine's limits bound.
Node with_exact_values(const Node& node) {
  const std::span<const Node> children = node.children();
  if (children.empty()) return node;
  std::vector<Node> rebuilt;
  rebuilt.reserve(children.size());
  bool changed = false;
  for (const Node& child : children) {
    rebuilt.push_back(with_exact_values(child));
    changed = changed || !rebuilt.back().same_node(child);
  }
  Node result = changed ? node.with_children(std::move(rebuilt)) : node;
  if (is_function(result.kind()) && result.arg().is(NodeKind::Number)) {
    const std::optional<double> value = exact_function_value(result.kind(), result.arg().value());
    if (value) return num(*value);
  }
  return result;
}

// The node's value at the point: simplify(subst(node, variable, point)), with exact
// values of abs and sqrt folded.
Result<Node> value_at(const Node& node, std::string_view variable, const Node& point) {
  KORVANE_TRY(const Node substituted, within_limits(node.subst(variable, point)));
  KORVANE_TRY(const Node simplified, within_limits(substituted.simplify()));
  const Node folded = with_exact_values(simplified);
  if (folded.same_node(simplified)) return simplified;
  return within_limits(folded.simplify());
}

// Values given to the names of a coefficient to compute it: distinct for each name and
// unrelated to one another, tried at both signs and two scales.
constexpr double kNameScales[] = {1.0, -1.0, 0.01, -100.0};

// A coefficient is finite and real: a Number that is, or a tree whose value (each
// function value and the constants e and pi computed as numbers) is for some values of
// the names it holds, or a tree whose value cannot be computed (a Quantity, an
// integral). A coefficient holding 1/0, 0/0, ln(0) or sqrt(-1) beside a value that
// stays symbolic (sin(1)/0, a/0) has none.
bool has_finite_value(const Node& value) {
  if (value.is(NodeKind::Number)) return std::isfinite(value.value());
  std::set<std::string> free;
  value.free_symbols(free);
  free.erase("e");
  free.erase("pi");
  std::vector<std::pair<std::string, double>> names;
  for (const double scale : kNameScales) {
    names.clear();
    for (const std::string& name : free)
      names.emplace_back(name, scale * std::sqrt(2.0 + static_cast<double>(names.size())));
    const std::optional<double> number = numeric_value(value, names);
    if (!number || std::isfinite(*number)) return true;
    if (free.empty()) return false;
  }
  return false;
}

KorvaneError no_series(const Node& expression, std::string_view variable, const Node& point) {
  return KorvaneError::generic(fmt::format("Series of {} about {} = {} does not exist", expression.to_kvn_string(),
                                           variable, point.to_kvn_string()));
}

// The terms so far and their size, against the node limit.
class Terms {
 public:
  Result<void> append(Node term) {
    KORVANE_TRY(Node simplified, within_limits(term.simplify()));
    size_ += simplified.unfolded_size();
    if (size_ > kMaxNodes) return std::unexpected(size_limit_error());
    terms_.push_back(std::move(simplified));
    return {};
  }

  Result<Node> sum() && {
    if (terms_.empty()) return num(0);
    return within_limits(add(std::move(terms_)).simplify());
  }

 private:
  std::vector<Node> terms_;
  std::uint64_t size_ = 1;  // the sum's node and its terms so far
};

// The largest k whose k! a double holds exactly, and the widest whole number that
// stays exact.
constexpr std::size_t kLargestExactFactorial = 22;
constexpr double kLargestExactWhole = 9007199254740992.0;  // 2^53
// How near c·k! must come to a whole number to be taken as one.
constexpr double kWholeTolerance = 1e-12;

// The term c h^k. A coefficient that is n/k! for a whole n (the derivative's value is
// whole, as for exp, sin or ln(1 + x) about 0) is the quotient of n by k!, which
// simplification writes in lowest terms, so that the rounding of the arithmetic's k
// steps does not show (x^18/6402373705728000).
Node power_term(double c, std::size_t k, double factorial, const Node& displacement) {
  if (k == 0) return num(c);
  Node power = pow(displacement, num(static_cast<double>(k)));
  if (k >= 2 && k <= kLargestExactFactorial) {
    const double derivative = c * factorial;
    const double whole = std::round(derivative);
    if (whole != 0 && std::fabs(whole) < kLargestExactWhole &&
        std::fabs(derivative - whole) <= kWholeTolerance * std::fabs(whole))
      return div(mul({num(whole), std::move(power)}), num(factorial));
  }
  return mul({num(c), std::move(power)});
}

// c_0 + c_1 h + ... + c_n h^n from the Taylor coefficients.
Result<Node> polynomial(const std::vector<double>& coefficients, const Node& displacement, const Node& expression,
                        std::string_view variable, const Node& point) {
  Terms terms;
  double factorial = 1.0;
  for (std::size_t k = 0; k < coefficients.size(); ++k) {
    KORVANE_CHECK(script::poll_interrupt());
    if (k >= 1) factorial *= static_cast<double>(k);
    const double c = coefficients[k];
    if (!std::isfinite(c)) return std::unexpected(no_series(expression, variable, point));
    if (c == 0.0) continue;
    KORVANE_CHECK(terms.append(power_term(c, k, factorial, displacement)));
  }
  return std::move(terms).sum();
}

// The series from the derivatives: each built, evaluated at the point and divided by k!.
Result<Node> differentiated(const Node& expression, std::string_view variable, const Node& point, std::uint64_t order,
                            const Node& displacement) {
  Node derivative = expression;
  double factorial = 1.0;
  Terms terms;
  for (std::uint64_t k = 0; k <= order; ++k) {
    KORVANE_CHECK(script::poll_interrupt());
    if (k >= 1) {
      KORVANE_TRY(const Node next, derivative.diff_node_implicit(variable));
      KORVANE_TRY(derivative, within_limits(next.simplify()));
      factorial *= static_cast<double>(k);
    }
    KORVANE_TRY(Node coefficient, value_at(derivative, variable, point));
    if (!has_finite_value(coefficient)) return std::unexpected(no_series(expression, variable, point));
    if (coefficient.is_number(0)) continue;
    Node term = k == 0 ? std::move(coefficient)
                       : mul({std::move(coefficient), pow(displacement, num(static_cast<double>(k)))});
    if (factorial != 1.0) term = div(std::move(term), num(factorial));
    KORVANE_CHECK(terms.append(std::move(term)));
  }
  return std::move(terms).sum();
}

}  // namespace

// A walk with a stack of its own, so a tree of any depth is safe; a node is rebuilt
// only when one of its children changed.
Node Node::subst(std::string_view variable, const Node& replacement) const {
  if (std::optional<Node> leaf = substituted_leaf(*this, variable, replacement)) return std::move(*leaf);
  struct Frame {
    const Node* node;
    std::size_t next = 0;
    std::vector<Node> children{};
    bool changed = false;
  };
  std::vector<Frame> stack;
  stack.push_back({this});
  for (;;) {
    Frame& top = stack.back();
    const std::span<const Node> children = top.node->children();
    if (top.next < children.size()) {
      const Node& child = children[top.next++];
      if (std::optional<Node> leaf = substituted_leaf(child, variable, replacement)) {
        top.changed = top.changed || !leaf->same_node(child);
        top.children.push_back(std::move(*leaf));
      } else {
        stack.push_back({&child});
      }
      continue;
    }
    Node result = top.changed ? top.node->with_children(std::move(top.children)) : *top.node;
    stack.pop_back();
    if (stack.empty()) return result;
    Frame& parent = stack.back();
    parent.changed = parent.changed || !result.same_node(parent.node->children()[parent.next - 1]);
    parent.children.push_back(std::move(result));
  }
}

Result<Node> Node::series(std::string_view variable, const Node& point, std::uint64_t order) const {
  if (order > kMaxSeriesOrder)
    return std::unexpected(
        KorvaneError::generic(fmt::format("Series order {} exceeds the limit of {}", order, kMaxSeriesOrder)));
  KORVANE_CHECK(check_limits(*this));
  KORVANE_CHECK(check_limits(point));
  KORVANE_TRY(const Node displacement, within_limits(sub(sym(std::string(variable)), point).simplify()));
  // About a number (-0.5 reads as a product), the coefficients come from Taylor-mode
  // arithmetic where every function value there folds; else each derivative is built
  // and evaluated at the point. Where those trees outgrow the node limit, the
  // arithmetic takes the values that stay symbolic (ln(2)) as numbers.
  const Node number = point.simplify();
  const auto coefficients = [&](FunctionValues values) {
    return number.is(NodeKind::Number) ? taylor_coefficients(*this, variable, number.value(), order, values)
                                       : std::nullopt;
  };
  if (const std::optional<std::vector<double>> folded = coefficients(FunctionValues::kFolded))
    return polynomial(*folded, displacement, *this, variable, point);
  Result<Node> result = differentiated(*this, variable, point, order, displacement);
  if (result || result.error() != size_limit_error()) return result;
  if (const std::optional<std::vector<double>> numbers = coefficients(FunctionValues::kNumbers))
    return polynomial(*numbers, displacement, *this, variable, point);
  return result;
}

}  // namespace korvane::symbolic
