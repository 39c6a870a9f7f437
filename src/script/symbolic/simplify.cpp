// Simplification: each node's children are simplified first, then one rule for the
// node's kind is applied to them, and the result is not simplified again.
#include "script/symbolic/simplify.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "core/small_vector.hpp"
#include "script/interpreter/interrupt.hpp"

namespace korvane::symbolic {

// Entries are unique under `eq`, so at most one entry of a hash chain can match and
// the chains need no order: a new entry goes to the front of its chain.
bool NodeTally::add(Node node, double amount) {
  // A tree holding NaN equals nothing: it always starts an entry, and is never indexed.
  const bool findable = !node.contains_nan();
  if (findable && entries_.size() <= kScanLimit) {
    for (Entry& entry : entries_)
      if (entry.node.eq(node)) {
        entry.amount += amount;
        return false;
      }
  } else if (findable) {
    if (!indexed_) {
      indexed_ = true;
      next_same_hash_.assign(entries_.size(), kNone);
      for (std::size_t i = 0; i < entries_.size(); ++i) link(static_cast<std::uint32_t>(i));
    }
    if (const auto found = first_.find(node.hash()); found != first_.end())
      for (std::uint32_t i = found->second; i != kNone; i = next_same_hash_[i])
        if (entries_[i].node.eq(node)) {
          entries_[i].amount += amount;
          return false;
        }
  }
  if (entries_.empty()) entries_.reserve(expected_);
  entries_.push_back({std::move(node), amount});
  if (indexed_) {
    next_same_hash_.push_back(kNone);
    link(static_cast<std::uint32_t>(entries_.size() - 1));
  }
  return true;
}

void NodeTally::link(std::uint32_t index) {
  const Node& node = entries_[index].node;
  if (node.contains_nan()) return;
  auto [slot, inserted] = first_.try_emplace(node.hash(), index);
  if (!inserted) next_same_hash_[index] = std::exchange(slot->second, index);
}

namespace {

// A run that is being interrupted: a simplification cut short hands back its node as
// it is (an equal tree), and the rules above it drop their work too (see Node::simplify).
bool interrupted() { return script::engine_interrupted(); }

bool has_kind(std::span<const Node> nodes, NodeKind kind) {
  return std::ranges::any_of(nodes, [kind](const Node& node) { return node.is(kind); });
}

// `nodes` with every operand of `kind` replaced by its own operands, recursively.
std::vector<Node> flatten_nested(std::span<const Node> nodes, NodeKind kind) {
  std::vector<Node> out;
  out.reserve(nodes.size());
  // Depth first, left to right, with an explicit stack of pending ranges.
  struct Pending {
    std::span<const Node> items;
    std::size_t next;
  };
  std::vector<Pending> stack{{nodes, 0}};
  while (!stack.empty()) {
    Pending& top = stack.back();
    if (top.next == top.items.size()) {
      stack.pop_back();
      continue;
    }
    const Node& item = top.items[top.next++];
    if (item.is(kind))
      stack.push_back({item.children(), 0});
    else
      out.push_back(item);
  }
  return out;
}

std::vector<Node> flatten(std::vector<Node> nodes, NodeKind kind) {
  return has_kind(nodes, kind) ? flatten_nested(nodes, kind) : std::move(nodes);
}

Node number(double value) { return Node::number(value); }

bool is_integral(double value) { return std::isfinite(value) && value == std::trunc(value); }

// An even whole number: b^k for such k loses the sign of b, so (b^k)^e is not b^(k·e)
// for a fractional e.
bool is_even_whole(double value) { return is_integral(value) && std::fmod(value, 2.0) == 0; }

// The sum of simplified terms as simplify_add builds it; `original` (or nothing), the
// sum they came from, is handed back when the result would be a copy of it.
Node sum_of_terms(std::span<const Node> terms, const Node* original);
// coefficient × Π base^exponent as reconstruct_from_powers builds it; `original` (or
// nothing), the product the powers came from, is handed back when the result would be
// a copy of it.
Node rebuild_product(PowerList powers, double coefficient, const Node* original);

// The product and sum rules over simplified operands of `node`.
Node rebuild_mul(const Node& node, std::span<const Node> factors);
Node rebuild_add(const Node& node, std::span<const Node> terms) { return sum_of_terms(terms, &node); }

// The whole number n > 1 whose reciprocal `magnitude` is, within 1e-9; 0 for any other.
double reciprocal_integer(double magnitude) {
  const double reciprocal = 1.0 / magnitude;
  const double nearest = std::round(reciprocal);
  return magnitude < 1 && nearest > 1 && std::fabs(reciprocal - nearest) < 1e-9 ? nearest : 0;
}

bool collect_factor(const Node& factor, double& coefficient, PowerList& powers, double exponent);

// A factor of a product or quotient met at a fractional exponent, with the sign of its
// exponent there (+1 or -1).
struct SignedFactor {
  const Node* node;
  double sign;
};

// The factors of `node` (a product or quotient, descended through nested ones) into
// `rest`, except the positive numbers, whose powers at sign·`exponent` go into the
// coefficient.
void split_positive_numbers(const Node& node, double sign, double exponent, double& coefficient,
                            std::vector<SignedFactor>& rest) {
  switch (node.kind()) {
    case NodeKind::Number:
      if (node.value() > 0) {
        coefficient *= std::pow(node.value(), sign * exponent);
        return;
      }
      break;
    case NodeKind::Mul:
      for (const Node& operand : node.children()) split_positive_numbers(operand, sign, exponent, coefficient, rest);
      return;
    case NodeKind::Div:
      split_positive_numbers(node.left(), sign, exponent, coefficient, rest);
      split_positive_numbers(node.right(), -sign, exponent, coefficient, rest);
      return;
    default: break;
  }
  rest.push_back({&node, sign});
}

// A product or quotient at a fractional exponent: (a·b)^e is a^e·b^e, and (a/b)^e is
// a^e/b^e, only where the factors are not negative. The positive numbers come out;
// what is left stays one base under the power (a single factor is collected as such).
bool collect_at_fraction(const Node& factor, double& coefficient, PowerList& powers, double exponent) {
  std::vector<SignedFactor> rest;
  split_positive_numbers(factor, 1.0, exponent, coefficient, rest);
  if (rest.empty()) return true;
  if (rest.size() == 1) return collect_factor(*rest.front().node, coefficient, powers, rest.front().sign * exponent);
  double inner_coefficient = 1.0;
  PowerList inner;
  for (const SignedFactor& part : rest)
    if (!collect_factor(*part.node, inner_coefficient, inner, part.sign)) return false;
  Node base = reconstruct_from_powers(std::move(inner), inner_coefficient);
  if (base.is(NodeKind::Mul) || base.is(NodeKind::Div)) {
    powers.add(std::move(base), exponent);
    return true;
  }
  return collect_factor(base, coefficient, powers, exponent);
}

// One factor raised to `exponent`, collected as collect_mul_powers does for each
// factor of its list.
bool collect_factor(const Node& factor, double& coefficient, PowerList& powers, double exponent) {
  const bool whole = is_integral(exponent);
  switch (factor.kind()) {
    case NodeKind::Number: {
      const double x = factor.value();
      if (x != 0 || std::isnan(x)) {
        if (exponent == -1)
          coefficient /= x;  // one rounding, so c/c is 1
        else
          coefficient *= exponent == 1 ? x : std::pow(x, exponent);  // pow(x, 1) is x, bit for bit
      } else if (exponent > 0)
        coefficient *= 0.0;  // 0, but NaN beside an infinite or NaN factor, in either order
      else if (exponent < 0)
        return false;
      else
        coefficient *= std::pow(x, exponent);  // 0^0 is 1, 0^NaN is NaN
      return true;
    }
    case NodeKind::Mul: {
      if (!whole) return collect_at_fraction(factor, coefficient, powers, exponent);
      const std::span<const Node> operands = factor.children();
      const bool nested = std::ranges::any_of(operands, [](const Node& operand) { return operand.is(NodeKind::Mul); });
      if (nested) return collect_mul_powers(flatten_mul({operands.begin(), operands.end()}), coefficient, powers, exponent);
      for (const Node& operand : operands)
        if (!collect_factor(operand, coefficient, powers, exponent)) return false;
      return true;
    }
    case NodeKind::Div:
      if (!whole) return collect_at_fraction(factor, coefficient, powers, exponent);
      return collect_factor(factor.left(), coefficient, powers, exponent) &&
             collect_factor(factor.right(), coefficient, powers, -exponent);
    case NodeKind::Pow:
      // (b^k)^e is b^(k·e) for a whole e, and for any e when b^k keeps the sign of b.
      if (factor.right().is(NodeKind::Number) && (whole || !is_even_whole(factor.right().value())))
        return collect_factor(factor.left(), coefficient, powers, factor.right().value() * exponent);
      break;
    default: break;
  }
  powers.add(factor, exponent);
  return true;
}

// The value of a one-argument function at a number, in double or extended precision.
template <typename Real>
Real evaluate_function(NodeKind kind, Real x) {
  const Real one = 1;
  switch (kind) {
    case NodeKind::Sin: return std::sin(x);
    case NodeKind::Cos: return std::cos(x);
    case NodeKind::Tan: return std::tan(x);
    case NodeKind::Cot: return one / std::tan(x);
    case NodeKind::Sec: return one / std::cos(x);
    case NodeKind::Csc: return one / std::sin(x);
    case NodeKind::Arcsin: return std::asin(x);
    case NodeKind::Arccos: return std::acos(x);
    case NodeKind::Arctan: return std::atan(x);
    case NodeKind::Arccot: return std::atan(one / x);
    case NodeKind::Arcsec: return std::acos(one / x);
    case NodeKind::Arccsc: return std::asin(one / x);
    case NodeKind::Sinh: return std::sinh(x);
    case NodeKind::Cosh: return std::cosh(x);
    case NodeKind::Tanh: return std::tanh(x);
    case NodeKind::Coth: return one / std::tanh(x);
    case NodeKind::Sech: return one / std::cosh(x);
    case NodeKind::Csch: return one / std::sinh(x);
    case NodeKind::Ln: return std::log(x);
    case NodeKind::Exp: return std::exp(x);
    case NodeKind::Abs: return std::fabs(x);
    case NodeKind::Sqrt: return std::sqrt(x);
    default: throw InternalFault("symbolic simplify: evaluating a node that is no function");
  }
}

// A function of a number becomes that number when its value is finite and integral.
Node fold_function(Node node) {
  if (!is_function(node.kind()) || !node.arg().is(NodeKind::Number)) return node;
  const double value = evaluate_function(node.kind(), node.arg().value());
  return is_integral(value) ? number(value) : node;
}

// The same function over `argument`, the node itself when the argument did not change.
Node function_of(const Node& node, Node argument) {
  if (argument.same_node(node.arg())) return node;
  return Node::function(node.kind(), std::move(argument));
}

Node simplify_ln(const Node& node, Node u) {
  if (u.is_number(1)) return number(0);
  if (u.is(NodeKind::Symbol) && u.name() == "e") return number(1);
  if (u.is(NodeKind::Exp)) return u.arg();
  return function_of(node, std::move(u));
}

Node simplify_exp(const Node& node, Node u) {
  if (u.is_number(0)) return number(1);
  if (u.is(NodeKind::Ln)) return u.arg();
  return function_of(node, std::move(u));
}

Node simplify_sub(const Node& node) {
  Node u = node.left().simplify();
  Node v = node.right().simplify();
  // u - u is 0, except inf - inf, which folds to NaN below.
  if (u.eq(v) && !(u.is(NodeKind::Number) && std::isinf(u.value()))) return number(0);
  if (v.is_number(0)) return u;
  if (u.is(NodeKind::Number) && v.is(NodeKind::Number)) return number(u.value() - v.value());
  if (u.same_node(node.left()) && v.same_node(node.right())) return node;
  return Node::sub(std::move(u), std::move(v));
}

Node simplify_div(const Node& node) {
  Node u = node.left().simplify();
  Node v = node.right().simplify();
  // u / u is 1, except 0/0 (kept below) and inf/inf (NaN below).
  const bool zero_or_infinite = u.is(NodeKind::Number) && (u.value() == 0 || std::isinf(u.value()));
  if (u.eq(v) && !zero_or_infinite) return number(1);
  if (u.is(NodeKind::Number) && v.is(NodeKind::Number) && v.value() != 0) return number(u.value() / v.value());
  double coefficient = 1.0;
  PowerList powers;
  if (collect_factor(u, coefficient, powers, 1.0) && collect_factor(v, coefficient, powers, -1.0))
    return reconstruct_from_powers(std::move(powers), coefficient);
  return Node::div(std::move(u), std::move(v));
}

// --- sums and products that the rules only reorder -----------------------------
// Where every operand simplifies to itself and the operands are already in the form the
// rules would build (nothing to fold or collect), the rules hand back the node itself
// when its operands stand in canonical order, and the same operands sorted otherwise.
// The checks below find the common cases of that without collecting anything.

// Products with at most this many factors are checked: the rebuilding of a product
// looks for its coefficient and powers among this many factors.
constexpr std::size_t kFewOperands = 8;
// Sums with at most this many terms are checked (their terms compared pairwise).
constexpr std::size_t kFewTerms = 32;

// What the sum or product rule makes of the operands of a node.
enum class Rebuilt { kOther, kSorted, kAsIs };

// Simplifies the operands of `node` into `out`; false, with `out` left empty, when each
// came back as the very node it was.
bool simplify_operands(const Node& node, std::vector<Node>& out) {
  const std::span<const Node> operands = node.children();
  bool changed = false;
  for (std::size_t i = 0; i < operands.size() && !interrupted(); ++i) {
    Node simplified = operands[i].simplify();
    if (!changed && simplified.same_node(operands[i])) continue;
    if (!changed) {
      changed = true;
      out.reserve(operands.size());
      out.assign(operands.begin(), operands.begin() + static_cast<std::ptrdiff_t>(i));
    }
    out.push_back(std::move(simplified));
  }
  return changed;
}

// kOther when two of `keys` are equal (and would be collected); else kAsIs when the
// operands stand in canonical order, kSorted when not.
Rebuilt distinct_and_order(std::span<const Node> operands, std::span<const Node* const> keys) {
  for (std::size_t i = 0; i < keys.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (keys[i]->eq(*keys[j])) return Rebuilt::kOther;
  for (std::size_t i = 1; i < operands.size(); ++i)
    if (compare_debug_text(operands[i - 1], operands[i]) > 0) return Rebuilt::kSorted;
  return Rebuilt::kAsIs;
}

// A number that stands as the coefficient of a term or product just as it is: not 0
// or 1 (dropped), not NaN, and for a product not the reciprocal of a whole number
// (which goes below a fraction bar).
bool is_kept_coefficient(double value) { return value != 0 && value != 1 && !std::isnan(value); }

// A factor that collect_factor takes whole, as a base to the power 1.
bool is_whole_base(const Node& factor) {
  switch (factor.kind()) {
    case NodeKind::Number:
    case NodeKind::Mul:
    case NodeKind::Div: return false;
    case NodeKind::Pow: return !factor.right().is(NodeKind::Number);
    default: return true;
  }
}

// A product of simplified factors that the product rule only reorders: a kept
// coefficient first or none, then whole bases and powers of whole bases to numbers
// above 0 other than 1, no base twice, no NaN.
Rebuilt product_form(const Node& node) {
  const std::span<const Node> factors = node.children();
  if (factors.size() < 2 || factors.size() > kFewOperands || node.contains_nan()) return Rebuilt::kOther;
  std::array<const Node*, kFewOperands> bases{};
  std::size_t count = 0;
  for (std::size_t i = 0; i < factors.size(); ++i) {
    const Node& factor = factors[i];
    if (factor.is(NodeKind::Number)) {
      const double value = factor.value();
      if (i != 0 || !is_kept_coefficient(value) || reciprocal_integer(std::fabs(value)) != 0) return Rebuilt::kOther;
      continue;
    }
    if (factor.is(NodeKind::Pow) && factor.right().is(NodeKind::Number)) {
      const double exponent = factor.right().value();
      if (!(exponent > 0) || exponent == 1 || !is_whole_base(factor.left())) return Rebuilt::kOther;
      bases[count++] = &factor.left();
      continue;
    }
    if (!is_whole_base(factor)) return Rebuilt::kOther;
    bases[count++] = &factor;
  }
  return distinct_and_order(factors, {bases.data(), count});
}

// A sum of simplified terms that the sum rule only reorders: no sum among them, at
// most one number (not 0), every product either without numbers or a kept coefficient
// before one other factor, no two terms alike, no NaN.
Rebuilt sum_form(const Node& node) {
  const std::span<const Node> terms = node.children();
  if (terms.size() < 2 || terms.size() > kFewTerms || node.contains_nan()) return Rebuilt::kOther;
  std::array<const Node*, kFewTerms> keys{};
  std::size_t count = 0;
  bool seen_number = false;
  for (const Node& term : terms) {
    switch (term.kind()) {
      case NodeKind::Add: return Rebuilt::kOther;
      case NodeKind::Number:
        if (seen_number || term.value() == 0) return Rebuilt::kOther;
        seen_number = true;
        continue;
      case NodeKind::Mul: {
        const std::span<const Node> factors = term.children();
        const bool has_number =
            std::ranges::any_of(factors, [](const Node& factor) { return factor.is(NodeKind::Number); });
        if (!has_number) break;
        if (factors.size() != 2 || !factors[0].is(NodeKind::Number) || factors[1].is(NodeKind::Number) ||
            !is_kept_coefficient(factors[0].value()))
          return Rebuilt::kOther;
        keys[count++] = &factors[1];
        continue;
      }
      default: break;
    }
    keys[count++] = &term;
  }
  return distinct_and_order(terms, {keys.data(), count});
}

using Rule = Node (*)(const Node&, std::span<const Node>);

// The simplification of `node` (a sum or product whose operands simplify to
// themselves) in the `form` a check above found: the node itself, or its operands
// sorted as the rule sorts them (its number last before the stable sort), or what
// `rule` builds. Debug builds also run `rule` and fault unless it builds the same.
Node rebuild_in_form(const Node& node, Rebuilt form, Rule rule) {
  if (form == Rebuilt::kOther) return rule(node, node.children());
  Node result = node;
  if (form == Rebuilt::kSorted) {
    std::vector<Node> operands;
    operands.reserve(node.children().size());
    for (const Node& operand : node.children())
      if (!operand.is(NodeKind::Number)) operands.push_back(operand);
    for (const Node& operand : node.children())
      if (operand.is(NodeKind::Number)) operands.push_back(operand);
    sort_canonical(operands);
    result = node.with_children(std::move(operands));
  }
#ifndef NDEBUG
  const Node expected = rule(node, node.children());
  const bool alike = expected.same_node(result) ||
                     (form == Rebuilt::kSorted && expected.kind() == result.kind() &&
                      std::ranges::equal(expected.children(), result.children(), &Node::same_node));
  if (!alike && !interrupted()) throw InternalFault("symbolic simplify: " + node.debug() + " rebuilt otherwise than its rule does");
#endif
  return result;
}

Node simplify_mul(const Node& node) {
  std::vector<Node> factors;
  const bool changed = simplify_operands(node, factors);
  if (interrupted()) return node;
  if (!changed) return rebuild_in_form(node, product_form(node), rebuild_mul);
  return rebuild_mul(node, factors);
}

Node rebuild_mul(const Node& node, std::span<const Node> factors) {
  double coefficient = 1.0;
  PowerList powers;
  powers.reserve(factors.size());
  // A Mul factor is collected operand by operand, as if the list had been flattened.
  for (const Node& factor : factors)
    if (!collect_factor(factor, coefficient, powers, 1.0)) return Node::mul({factors.begin(), factors.end()});
  return rebuild_product(std::move(powers), coefficient, &node);
}

Node simplify_pow(const Node& node) {
  Node u = node.left().simplify();
  Node v = node.right().simplify();
  if (u.is(NodeKind::Number)) {
    if (v.is(NodeKind::Number)) return number(std::pow(u.value(), v.value()));
    if (u.value() == 1) return number(1);
  } else if (v.is(NodeKind::Number)) {
    if (v.value() == 1) return u;
    if (v.value() == 0) return number(1);
  }
  if (u.same_node(node.left()) && v.same_node(node.right())) return node;
  return Node::pow(std::move(u), std::move(v));
}

Node simplify_rule(const Node& node) {
  switch (node.kind()) {
    case NodeKind::Number:
    case NodeKind::Symbol:
    case NodeKind::Quantity: return node;
    case NodeKind::Add: {
      std::vector<Node> terms;
      const bool changed = simplify_operands(node, terms);
      if (interrupted()) return node;
      if (!changed) return rebuild_in_form(node, sum_form(node), rebuild_add);
      return rebuild_add(node, terms);
    }
    case NodeKind::Mul: return simplify_mul(node);
    case NodeKind::Sub: return simplify_sub(node);
    case NodeKind::Div: return simplify_div(node);
    case NodeKind::Pow: return simplify_pow(node);
    case NodeKind::Ln: return simplify_ln(node, node.arg().simplify());
    case NodeKind::Exp: return simplify_exp(node, node.arg().simplify());
    case NodeKind::Equation: {
      Node left = node.left().simplify();
      Node right = node.right().simplify();
      if (left.same_node(node.left()) && right.same_node(node.right())) return node;
      return Node::equation(std::move(left), std::move(right));
    }
    case NodeKind::Integral: {
      Node integrand = node.arg().simplify();
      if (integrand.same_node(node.arg())) return node;
      return Node::integral(std::move(integrand), node.variable());
    }
    default: return function_of(node, node.arg().simplify());
  }
}

// Splits a term of a sum into its key and numeric coefficient.
std::pair<Node, double> key_and_coefficient(const Node& term) {
  if (!term.is(NodeKind::Mul)) return {term, 1.0};
  double coefficient = 1.0;
  std::size_t others = 0;
  const Node* other = nullptr;
  for (const Node& factor : term.children()) {
    if (factor.is(NodeKind::Number)) {
      coefficient *= factor.value();
    } else {
      ++others;
      other = &factor;
    }
  }
  if (others == term.children().size()) return {term, coefficient};
  if (others == 0) return {number(1), coefficient};
  if (others == 1) return {*other, coefficient};
  std::vector<Node> rest;
  rest.reserve(others);
  for (const Node& factor : term.children())
    if (!factor.is(NodeKind::Number)) rest.push_back(factor);
  return {Node::mul(std::move(rest)), coefficient};
}

// A term that the rebuilding of its own entry would reproduce when its coefficient is
// unchanged: a Mul whose one number stands first, before at least one other factor.
bool rebuilt_as_itself(const Node& term) {
  if (!term.is(NodeKind::Mul) || term.children().size() < 2 || !term.children()[0].is(NodeKind::Number))
    return false;
  for (const Node& factor : term.children().subspan(1))
    if (factor.is(NodeKind::Number)) return false;
  return true;
}

// A Number with the very bits of `value`.
bool is_number_with_bits(const Node& node, double value) {
  return node.is(NodeKind::Number) && double_bits(node.value()) == double_bits(value);
}

// A factor built by rebuild_product that reads exactly as `original`: the same node, a
// number with the same bits, or a power of the same base to such a number.
bool rebuilt_alike(const Node& built, const Node& original) {
  if (built.same_node(original)) return true;
  if (built.kind() != original.kind()) return false;
  if (built.is(NodeKind::Number)) return is_number_with_bits(original, built.value());
  if (!built.is(NodeKind::Pow) || !built.left().same_node(original.left())) return false;
  const Node& exponent = built.right();
  return exponent.same_node(original.right()) ||
         (exponent.is(NodeKind::Number) && is_number_with_bits(original.right(), exponent.value()));
}

// A factor of `original` (a Mul of a few factors, or nothing) that is the number with
// the bits of `value` (no `base`) or the power of `base` to that number: the rebuilding
// of a product takes it instead of building a copy.
const Node* find_factor(const Node* original, const Node* base, double value) {
  if (original == nullptr || !original->is(NodeKind::Mul) || original->children().size() > kFewOperands)
    return nullptr;
  for (const Node& factor : original->children()) {
    if (base == nullptr ? is_number_with_bits(factor, value)
                        : factor.is(NodeKind::Pow) && factor.left().same_node(*base) &&
                              is_number_with_bits(factor.right(), value))
      return &factor;
  }
  return nullptr;
}

// Number(value), or the factor of `original` that is that number.
Node coefficient_factor(double value, const Node* original) {
  const Node* found = find_factor(original, nullptr, value);
  return found != nullptr ? *found : number(value);
}

// Pow(base, Number(magnitude)), or the factor of `original` that is that power.
Node power_factor(Node base, double magnitude, const Node* original) {
  const Node* found = find_factor(original, &base, magnitude);
  return found != nullptr ? *found : Node::pow(std::move(base), number(magnitude));
}

// The sorted Mul of two or more factors, the single factor alone; `original` (or
// nothing) when the Mul would be a copy of it.
Node product_of(std::vector<Node> factors, const Node* original = nullptr) {
  if (factors.size() == 1) return std::move(factors[0]);
  sort_canonical(factors);
  if (original != nullptr && original->is(NodeKind::Mul) &&
      std::ranges::equal(factors, original->children(), rebuilt_alike))
    return *original;
  return Node::mul(std::move(factors));
}

// The sum of `terms` as they stand, `original` when there is one: what sum_of_terms gives
// when the run is interrupted.
Node unfinished_sum(std::span<const Node> terms, const Node* original) {
  if (original != nullptr) return *original;
  if (terms.empty()) return number(0);
  if (terms.size() == 1) return terms[0];
  return Node::add({terms.begin(), terms.end()});
}

Node sum_of_terms(std::span<const Node> terms, const Node* original) {
  const bool nested = has_kind(terms, NodeKind::Add);
  const std::vector<Node> flattened = nested ? flatten_nested(terms, NodeKind::Add) : std::vector<Node>{};
  const std::span<const Node> flat = nested ? std::span<const Node>(flattened) : terms;
  double total = 0.0;
  // A number term that the total may equal bit for bit, so that it can stand for it.
  const Node* last_number = nullptr;
  NodeTally tally;
  tally.reserve(flat.size());
  // Per entry, the term that started it when that term is its own rebuilding: a sum
  // of sums then keeps the nodes of terms that did not change.
  SmallVector<const Node*, 8> origins;
  origins.reserve(flat.size());
  for (const Node& term : flat) {
    if (!script::poll_engine_step()) return unfinished_sum(terms, original);
    if (term.is(NodeKind::Number)) {
      total += term.value();
      last_number = &term;
      continue;
    }
    auto [key, coefficient] = key_and_coefficient(term);
    if (tally.add(std::move(key), coefficient)) origins.push_back(rebuilt_as_itself(term) ? &term : nullptr);
  }
  std::vector<Node> out;
  out.reserve(tally.entries().size() + 1);
  std::size_t index = 0;
  for (auto& [key, coefficient] : std::move(tally).take_entries()) {
    const Node* origin = origins[index++];
    if (coefficient == 0) continue;
    if (coefficient == 1) {
      out.push_back(std::move(key));
    } else if (origin != nullptr && is_number_with_bits(origin->children()[0], coefficient)) {
      out.push_back(*origin);
    } else if (key.is(NodeKind::Mul)) {
      std::vector<Node> factors{number(coefficient)};
      factors.insert(factors.end(), key.children().begin(), key.children().end());
      out.push_back(Node::mul(std::move(factors)));
    } else {
      out.push_back(Node::mul({number(coefficient), std::move(key)}));
    }
  }
  if (total != 0 || out.empty())
    out.push_back(last_number != nullptr && is_number_with_bits(*last_number, total) ? *last_number : number(total));
  if (out.size() == 1) return std::move(out[0]);
  if (!sort_canonical_interruptible(out)) return unfinished_sum(terms, original);
  if (original != nullptr && std::ranges::equal(out, original->children(), &Node::same_node)) return *original;
  return Node::add(std::move(out));
}

Node rebuild_product(PowerList powers, double coefficient, const Node* original) {
  if (coefficient == 0) return number(0);
  std::vector<Node> numerator;
  std::vector<Node> denominator;
  numerator.reserve(powers.entries().size() + 1);
  for (auto& [base, exponent] : std::move(powers).take_entries()) {
    if (exponent == 0) continue;
    const double magnitude = std::fabs(exponent);
    Node factor = magnitude == 1 ? std::move(base) : power_factor(std::move(base), magnitude, original);
    // A NaN exponent stays in the numerator: the factor's value is NaN, not 1.
    (exponent < 0 ? denominator : numerator).push_back(std::move(factor));
  }
  if (const double nearest = reciprocal_integer(std::fabs(coefficient)); nearest != 0) {
    denominator.push_back(number(nearest));
    if (coefficient < 0)
      numerator.push_back(number(-1));
    else if (numerator.empty())
      numerator.push_back(number(1));
  } else if (coefficient != 1 || numerator.empty()) {
    numerator.push_back(coefficient_factor(coefficient, original));
  }
  if (denominator.empty()) return product_of(std::move(numerator), original);
  Node top = product_of(std::move(numerator));
  return Node::div(std::move(top), product_of(std::move(denominator)));
}

}  // namespace

std::vector<Node> flatten_add(std::vector<Node> nodes) { return flatten(std::move(nodes), NodeKind::Add); }
std::vector<Node> flatten_mul(std::vector<Node> nodes) { return flatten(std::move(nodes), NodeKind::Mul); }

Node simplify_add(std::vector<Node> terms) { return sum_of_terms(terms, nullptr); }

bool collect_mul_powers(std::vector<Node> factors, double& coefficient, PowerList& powers, double exponent) {
  for (const Node& factor : factors)
    if (!collect_factor(factor, coefficient, powers, exponent)) return false;
  return true;
}

Node reconstruct_from_powers(PowerList powers, double coefficient) {
  return rebuild_product(std::move(powers), coefficient, nullptr);
}

double function_value(NodeKind kind, double x) { return evaluate_function(kind, x); }
long double function_value(NodeKind kind, long double x) { return evaluate_function(kind, x); }

// A run that is being interrupted keeps the node as it is (an equal tree); its next
// poll, or its next statement's commit, ends it.
Node Node::simplify() const {
  if (!script::poll_engine_step()) return *this;
  return fold_function(simplify_rule(*this));
}

}  // namespace korvane::symbolic
