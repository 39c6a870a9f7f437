// Substitution of a name by an expression, and Taylor series: the derivatives' values
// at the point (by Taylor-mode arithmetic about a number where it applies, else by
// repeated differentiation and evaluation), each divided by k!.
#include <cmath>
#include <optional>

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

// The node's value at the point: simplify(subst(node, variable, point)).
Result<Node> value_at(const Node& node, std::string_view variable, const Node& point) {
  KORVANE_TRY(const Node substituted, within_limits(node.subst(variable, point)));
  return within_limits(substituted.simplify());
}

// The value of a derivative at the point is finite, or not known to be otherwise: a
// Number that is finite, or a tree of numbers whose value (which simplification leaves
// as a text such as 0/0 or 1/0) is finite, or a tree that holds names or values that
// stay symbolic.
bool is_finite_value(const Node& value, std::string_view variable) {
  if (value.is(NodeKind::Number)) return std::isfinite(value.value());
  const std::optional<std::vector<double>> number = taylor_derivative_values(value, variable, 0.0, 0);
  return !number || std::isfinite(number->front());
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
  // About a number (-0.5 reads as a product), the derivatives' values come from
  // Taylor-mode arithmetic where it applies; else each derivative is built and
  // evaluated at the point.
  const Node number = point.simplify();
  const std::optional<std::vector<double>> values =
      number.is(NodeKind::Number) ? taylor_derivative_values(*this, variable, number.value(), order) : std::nullopt;
  Node derivative = *this;
  double factorial = 1.0;
  std::vector<Node> terms;
  std::uint64_t size = 1;  // the sum's node and its terms so far
  for (std::uint64_t k = 0; k <= order; ++k) {
    KORVANE_CHECK(script::poll_interrupt());
    if (k >= 1) {
      if (!values) {
        KORVANE_TRY(const Node next, derivative.diff_node_implicit(variable));
        KORVANE_TRY(derivative, within_limits(next.simplify()));
      }
      factorial *= static_cast<double>(k);
    }
    Node coefficient = num(0);
    if (values) {
      coefficient = num((*values)[k]);
    } else {
      KORVANE_TRY(coefficient, value_at(derivative, variable, point));
    }
    if (!is_finite_value(coefficient, variable)) {
      return std::unexpected(KorvaneError::generic(
          fmt::format("Series of {} about {} = {} does not exist", to_kvn_string(), variable, point.to_kvn_string())));
    }
    if (coefficient.is_number(0)) continue;
    Node term = k == 0 ? std::move(coefficient)
                       : mul({std::move(coefficient), pow(displacement, num(static_cast<double>(k)))});
    if (factorial != 1.0) term = div(std::move(term), num(factorial));
    KORVANE_TRY(Node simplified, within_limits(term.simplify()));
    size += simplified.unfolded_size();
    if (size > kMaxNodes) return std::unexpected(size_limit_error());
    terms.push_back(std::move(simplified));
  }
  if (terms.empty()) return num(0);
  return within_limits(add(std::move(terms)).simplify());
}

}  // namespace korvane::symbolic
