// Equation solving: a rule-based isolator of one named symbol. It settles equations
// linear in the target with numeric coefficients, and otherwise isolates the target
// where it occurs once in a product, a quotient, a power of it or one term of a sum.
#include <cmath>

#include "script/symbolic/build.hpp"
#include "script/symbolic/limits.hpp"
#include "script/symbolic/recursion_guard.hpp"

namespace korvane::symbolic {
namespace {

using namespace build;

// Number 1 for no factors, the factor itself for one, else their Mul in order.
Node rest_product(std::vector<Node> factors) {
  if (factors.empty()) return num(1);
  if (factors.size() == 1) return std::move(factors.front());
  return mul(std::move(factors));
}

// Number 0 for no terms, the term itself for one, else their Add in order.
Node rest_sum(std::vector<Node> terms) {
  if (terms.empty()) return num(0);
  if (terms.size() == 1) return std::move(terms.front());
  return add(std::move(terms));
}

// The sides of an equation or a difference, read as left - right = 0.
bool is_two_sided(const Node& node) { return node.is(NodeKind::Sub) || node.is(NodeKind::Equation); }

class Solver {
 public:
  Solver(std::string_view target, RecursionGuard& guard) : target_(target), target_symbol_(sym(std::string(target))), guard_(guard) {}

  Result<Node> solve(const Node& input) {
    KORVANE_TRY(const auto level, guard_.enter());
    KORVANE_TRY(const Node s, within_limits(input.simplify()));
    KORVANE_TRY(const Node e, one_side(s));
    if (const auto pair = e.linear_coeff(target_); pair && pair->first != 0)
      return within_limits(div(num(-pair->second), num(pair->first)).simplify());
    if (e.is(NodeKind::Sub)) return solve_two_sides(e.left(), e.right());
    if (e.is(NodeKind::Add)) return solve_sum(e);
    return cannot_solve();
  }

 private:
  bool depends(const Node& node) const { return node.depends_on(target_); }
  bool is_target(const Node& node) const { return node.eq(target_symbol_); }

  std::unexpected<KorvaneError> cannot_solve() const {
    return std::unexpected(
        KorvaneError::generic(fmt::format("Cannot solve equation symbolically for target '{}'", target_)));
  }

  // Moves everything to one side. 0 = r becomes -r, each term of a sum negated on its
  // own; l = r becomes l - r as simplification left the sides.
  Result<Node> one_side(const Node& s) const {
    if (!is_two_sided(s)) return s;
    const Node& l = s.left();
    const Node& r = s.right();
    if (!l.is_number(0)) return sub(l, r);
    if (!r.is(NodeKind::Add)) return within_limits(negate(r).simplify());
    std::vector<Node> terms;
    terms.reserve(r.children().size());
    for (const Node& term : r.children()) terms.push_back(negate(term).simplify());
    return within_limits(add(std::move(terms)).simplify());
  }

  // l - r = 0 with the target on exactly one side: that side S is undone around the
  // known side K.
  Result<Node> solve_two_sides(const Node& l, const Node& r) {
    const bool in_left = depends(l);
    const bool in_right = depends(r);
    if (in_left == in_right) return cannot_solve();
    const bool known_is_left = !in_left;
    const Node& k = known_is_left ? l : r;
    const Node& s = known_is_left ? r : l;
    if (is_target(s)) return k;
    if (s.is(NodeKind::Mul)) return solve_product(k, s);
    if (s.is(NodeKind::Div)) return solve_quotient(k, s, known_is_left);
    return cannot_solve();
  }

  // A product split into C, the rest product of the factors free of the target, and
  // the one factor with the target; nothing when not exactly one factor has it.
  struct ProductSplit {
    Node c;
    const Node& dependent;
  };
  std::optional<ProductSplit> split_product(const Node& product) const {
    std::vector<Node> constants;
    const Node* dependent = nullptr;
    for (const Node& factor : product.children()) {
      if (!depends(factor))
        constants.push_back(factor);
      else if (dependent == nullptr)
        dependent = &factor;
      else
        return std::nullopt;
    }
    if (dependent == nullptr) return std::nullopt;
    return ProductSplit{rest_product(std::move(constants)), *dependent};
  }

  // K = C * f, f the one factor with the target: f is the target or a power of it.
  Result<Node> solve_product(const Node& k, const Node& s) {
    const std::optional<ProductSplit> split = split_product(s);
    if (!split) return cannot_solve();
    const Node& f = split->dependent;
    if (is_target(f)) return within_limits(div(k, split->c).simplify());
    if (f.is(NodeKind::Pow) && is_target(f.left())) return power_root(div(k, split->c), f.right());
    return cannot_solve();
  }

  // K = n / d: with the target in n, solve K * d = n afresh; in d, only d itself.
  Result<Node> solve_quotient(const Node& k, const Node& s, bool known_is_left) {
    const Node& n = s.left();
    const Node& d = s.right();
    const bool in_numerator = depends(n);
    const bool in_denominator = depends(d);
    if (in_numerator && !in_denominator)
      return solve(known_is_left ? sub(mul({k, d}), n) : sub(n, mul({k, d})));
    if (in_denominator && !in_numerator && is_target(d)) return within_limits(div(n, k).simplify());
    return cannot_solve();
  }

  // A sum with the target in one term (the target alone or times constants), else a
  // power of the target plus numbers.
  Result<Node> solve_sum(const Node& e) {
    std::vector<Node> rest;
    const Node* dependent = nullptr;
    std::size_t dependent_count = 0;
    for (const Node& term : e.children()) {
      if (depends(term)) {
        dependent = &term;
        ++dependent_count;
      } else {
        rest.push_back(term);
      }
    }
    if (dependent_count == 1) {
      const Node n = negate(rest_sum(std::move(rest)));
      if (is_target(*dependent)) return within_limits(n.simplify());
      if (dependent->is(NodeKind::Mul)) {
        if (auto solved = solve_scaled_target(n, *dependent)) return std::move(*solved);
      }
    }
    return solve_power_sum(e);
  }

  // N = C * target, C the factors of `term` free of the target; nothing for other shapes.
  std::optional<Result<Node>> solve_scaled_target(const Node& n, const Node& term) const {
    const std::optional<ProductSplit> split = split_product(term);
    if (!split || !is_target(split->dependent)) return std::nullopt;
    return within_limits(div(n, split->c).simplify());
  }

  // target^e + c = 0 with c the sum of the number terms gives (-c)^(1/e). A second
  // term with the target, a term free of it that is not a number, or a root that is
  // no finite number is refused.
  Result<Node> solve_power_sum(const Node& e) const {
    double c = 0;
    bool symbolic_constant = false;
    const Node* dependent = nullptr;
    for (const Node& term : e.children()) {
      if (!depends(term)) {
        if (term.is(NodeKind::Number))
          c += term.value();
        else
          symbolic_constant = true;
      } else if (dependent == nullptr) {
        dependent = &term;
      } else {
        return std::unexpected(
            KorvaneError::generic(fmt::format("Multiple non-linear terms for target '{}' in equation", target_)));
      }
    }
    if (dependent == nullptr || symbolic_constant || !dependent->is(NodeKind::Pow)) return cannot_solve();
    const Node& base = dependent->left();
    if (!base.is(NodeKind::Symbol) || base.name() != target_) return cannot_solve();
    return power_root(num(-c), dependent->right());
  }

  // value^(1/exponent), refused when the exponent mentions the target or the root
  // folds to a number that is not finite (an even root of a negative number).
  Result<Node> power_root(Node value, const Node& exponent) const {
    if (depends(exponent)) return cannot_solve();
    KORVANE_TRY(Node root, within_limits(pow(std::move(value), div(num(1), exponent)).simplify()));
    if (root.is(NodeKind::Number) && !std::isfinite(root.value())) return cannot_solve();
    return root;
  }

  std::string_view target_;
  Node target_symbol_;
  RecursionGuard& guard_;
};

}  // namespace

Result<Node> Node::solve_equation(std::string_view target) const {
  KORVANE_CHECK(check_limits(*this));
  RecursionGuard guard;
  return Solver(target, guard).solve(*this);
}

}  // namespace korvane::symbolic
