// Factoring of sums and products. The walk goes as deep as the tree, like the
// simplifier it ends in; the trees it is given are within the engine's depth limit.
#include "script/symbolic/factor.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "script/symbolic/build.hpp"
#include "script/symbolic/simplify.hpp"

namespace korvane::symbolic {
namespace {

using namespace build;

// Positions of distinct nodes in a list, found by `Node::eq` through the cached hash,
// so that a long list is searched in constant time per node. A tree holding NaN equals
// nothing and is never found.
class EqualIndex {
 public:
  // The position recorded for a node equal to `node`, or nothing. `at(i)` is the node
  // recorded at position i.
  template <class At>
  std::optional<std::size_t> find(const Node& node, At&& at) const {
    if (node.contains_nan()) return std::nullopt;
    const auto [first, last] = positions_.equal_range(node.hash());
    for (auto it = first; it != last; ++it)
      if (at(it->second).eq(node)) return it->second;
    return std::nullopt;
  }
  void record(const Node& node, std::size_t position) {
    if (!node.contains_nan()) positions_.emplace(node.hash(), position);
  }

 private:
  std::unordered_multimap<std::uint64_t, std::size_t> positions_;
};

// The non-Number factors of a list, each once, with how often it occurs, in order of
// first appearance.
class FactorCounts {
 public:
  explicit FactorCounts(const std::vector<Node>& factors) {
    for (const Node& factor : factors) {
      if (factor.is(NodeKind::Number)) continue;
      if (const auto found = find(factor)) {
        ++counts_[*found].count;
      } else {
        index_.record(factor, counts_.size());
        counts_.push_back({factor, 1});
      }
    }
  }

  // How often a factor equal to `factor` occurs.
  std::size_t count(const Node& factor) const {
    const auto found = find(factor);
    return found ? counts_[*found].count : 0;
  }

  // The factors with their counts, lowered to the counts in `other`; those whose count
  // falls to 0 dropped.
  void keep_shared_with(const FactorCounts& other) {
    for (Counted& entry : counts_) entry.count = std::min(entry.count, other.count(entry.factor));
    std::erase_if(counts_, [](const Counted& c) { return c.count == 0; });
    index_ = EqualIndex();
    for (std::size_t i = 0; i < counts_.size(); ++i) index_.record(counts_[i].factor, i);
  }

  // Each factor repeated by its count, in order.
  std::vector<Node> expanded() const {
    std::vector<Node> out;
    for (const Counted& entry : counts_) out.insert(out.end(), entry.count, entry.factor);
    return out;
  }

  bool empty() const { return counts_.empty(); }

 private:
  struct Counted {
    Node factor;
    std::size_t count;
  };
  std::optional<std::size_t> find(const Node& factor) const {
    return index_.find(factor, [&](std::size_t i) -> const Node& { return counts_[i].factor; });
  }

  std::vector<Counted> counts_;
  EqualIndex index_;
};

// The factors of one term: a product's operands, spliced where they nest; else the term.
std::vector<Node> factor_list(const Node& term) {
  if (!term.is(NodeKind::Mul)) return {term};
  return flatten_mul({term.children().begin(), term.children().end()});
}

// The factors all lists share, each repeated by the least number of times it occurs in
// a list, in the order the first list names them.
std::vector<Node> shared_factors(const std::vector<std::vector<Node>>& lists) {
  FactorCounts shared(lists.front());
  for (std::size_t i = 1; i < lists.size() && !shared.empty(); ++i) shared.keep_shared_with(FactorCounts(lists[i]));
  return shared.expanded();
}

// What is left of a term once the shared factors are taken out of its factor list.
Node remainder(std::vector<Node> factors, const std::vector<Node>& shared) {
  for (const Node& factor : shared) {
    const auto found = std::find_if(factors.begin(), factors.end(), [&](const Node& f) { return f.eq(factor); });
    if (found == factors.end()) throw InternalFault("factor: a shared factor is missing from a term");
    factors.erase(found);
  }
  if (factors.empty()) return num(1);
  if (factors.size() == 1) return std::move(factors.front());
  return mul(std::move(factors)).simplify();
}

// The factored operands of a list, nested lists of `kind` spliced in.
std::vector<Node> factored(std::span<const Node> operands, NodeKind kind) {
  std::vector<Node> out;
  out.reserve(operands.size());
  for (const Node& operand : operands) out.push_back(operand.factor());
  return kind == NodeKind::Add ? flatten_add(std::move(out)) : flatten_mul(std::move(out));
}

}  // namespace

Node factor_add(std::span<const Node> terms) {
  std::vector<Node> sum = factored(terms, NodeKind::Add);
  if (sum.empty()) return num(0);
  if (sum.size() < 2) return add(std::move(sum)).simplify();

  std::vector<std::vector<Node>> lists;
  lists.reserve(sum.size());
  for (const Node& term : sum) lists.push_back(factor_list(term));
  std::vector<Node> shared = shared_factors(lists);
  if (shared.empty()) return add(std::move(sum)).simplify();

  std::vector<Node> remainders;
  remainders.reserve(lists.size());
  for (std::vector<Node>& list : lists) remainders.push_back(remainder(std::move(list), shared));
  shared.push_back(add(std::move(remainders)).simplify());
  return mul(std::move(shared)).simplify();
}

Node factor_mul(std::span<const Node> factors) {
  // Bases with their summed exponents, in order of first appearance.
  std::vector<std::pair<Node, Node>> powers;
  EqualIndex bases;
  const auto base_at = [&](std::size_t i) -> const Node& { return powers[i].first; };
  for (Node& factor : factored(factors, NodeKind::Mul)) {
    const bool is_power = factor.is(NodeKind::Pow);
    Node base = is_power ? factor.left() : factor;
    Node exponent = is_power ? factor.right() : num(1);
    if (const auto found = bases.find(base, base_at)) {
      Node& sum = powers[*found].second;
      sum = add({std::move(sum), std::move(exponent)}).simplify();
    } else {
      bases.record(base, powers.size());
      powers.emplace_back(std::move(base), std::move(exponent));
    }
  }
  std::vector<Node> product;
  for (auto& [base, exponent] : powers) {
    if (exponent.is_number(1))
      product.push_back(std::move(base));
    else if (!exponent.is_number(0))
      product.push_back(pow(std::move(base), std::move(exponent)).simplify());
  }
  if (product.empty()) return num(1);
  if (product.size() == 1) return std::move(product.front());
  return mul(std::move(product)).simplify();
}

Node Node::factor() const {
  switch (kind()) {
    case NodeKind::Add: return factor_add(children());
    case NodeKind::Mul: return factor_mul(children());
    case NodeKind::Sub:
    case NodeKind::Div:
    case NodeKind::Pow: return with_children({left().factor(), right().factor()}).simplify();
    default: return *this;
  }
}

}  // namespace korvane::symbolic
