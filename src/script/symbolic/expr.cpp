// The operations of the Python class "Expr" that go beyond the tree's own: the digest
// behind its hash, n-th derivatives simplified once, and integrals that must resolve.
#include "script/symbolic/expr.hpp"

#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "core/siphash.hpp"
#include "script/symbolic/limits.hpp"
#include "script/symbolic/parser.hpp"

namespace korvane::symbolic::expr {
namespace {

// The tree with -0.0 made 0.0 and every unit's display name dropped: what equality
// ignores, taken out of the debug text. Rebuilds a node only where a child changed.
// Trees of an Expr are within the depth limit, so the walk's depth is bounded.
Node without_ignored_details(const Node& node) {
  switch (node.kind()) {
    case NodeKind::Number: return node.value() == 0 && std::signbit(node.value()) ? Node::number(0.0) : node;
    case NodeKind::Symbol: return node;
    case NodeKind::Quantity: {
      if (!node.unit().display_name()) return node;
      RationalUnit unit = node.unit();
      unit.set_display_name(std::nullopt);
      return Node::quantity(node.name(), std::move(unit));
    }
    default: break;
  }
  std::vector<Node> children;
  children.reserve(node.children().size());
  bool changed = false;
  for (const Node& child : node.children()) {
    children.push_back(without_ignored_details(child));
    changed = changed || !children.back().same_node(child);
  }
  return changed ? node.with_children(std::move(children)) : node;
}

}  // namespace

std::string Expr::hash_text() const { return without_ignored_details(node).debug(); }

std::uint64_t Expr::digest() const {
  SipHasher13 hasher;
  hasher.write(hash_text());
  hasher.write_u8(0xFF);
  return hasher.finish();
}

Result<Expr> Expr::diff(std::string_view variable, std::uint64_t n) const {
  KORVANE_CHECK(check_variable_name(variable));
  // `diff_node_n` refuses an order past the limit before any work, with the one text
  // of that refusal.
  if (n > kMaxDerivativeOrder) {
    KORVANE_CHECK(node.diff_node_n(variable, n));
    throw InternalFault(fmt::format("a derivative of order {} was not refused", n));
  }
  Node current = node;
  for (std::uint64_t round = 0; round < n; ++round) {
    KORVANE_TRY(current, current.diff_node_implicit(variable));
  }
  KORVANE_TRY(Node simplified, within_limits(current.simplify()));
  KORVANE_TRY(simplified, node.finite_derivative(std::move(simplified), variable, n));
  return Expr{std::move(simplified)};
}

Result<Expr> Expr::integrate(std::string_view variable) const {
  KORVANE_CHECK(check_variable_name(variable));
  KORVANE_TRY(Node antiderivative, node.integrate_node(variable));
  KORVANE_TRY(Node simplified, within_limits(antiderivative.simplify()));
  if (simplified.is(NodeKind::Integral))
    return std::unexpected(KorvaneError::generic("Cannot integrate pattern: " + node.to_kvn_string()));
  return Expr{std::move(simplified)};
}

}  // namespace korvane::symbolic::expr
