// Simplification: one bottom-up pass that folds numbers, collects like terms of sums and
// like bases of products and quotients, and sorts operands into canonical order. The
// pass itself is `Node::simplify`; its building blocks are here.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "script/symbolic/node.hpp"

namespace korvane::symbolic {

// Nodes unique under `Node::eq`, each with an amount, in order of first appearance:
// the terms of a sum with their coefficients, the bases of a product with their
// exponents. Equal nodes are found through the cached hash, so n additions cost O(n).
class NodeTally {
 public:
  struct Entry {
    Node node;
    double amount;
  };

  // Adds `amount` to the entry of a node equal to `node`, or appends a new entry;
  // true when it appended.
  bool add(Node node, double amount);

  // Room for `count` entries, made when the first entry comes: a tally that stays
  // empty allocates nothing.
  void reserve(std::size_t count) { expected_ = count; }
  const std::vector<Entry>& entries() const { return entries_; }
  std::vector<Entry> take_entries() && { return std::move(entries_); }
  bool empty() const { return entries_.empty(); }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  // Puts entry `index` at the front of its hash's chain.
  void link(std::uint32_t index);

  // Below this size a scan is cheaper than the hash index.
  static constexpr std::size_t kScanLimit = 32;

  std::vector<Entry> entries_;
  std::size_t expected_ = 0;
  // The hash index, built once the tally outgrows a scan: the first entry of each hash
  // and, per entry, the next one with the same hash.
  bool indexed_ = false;
  std::unordered_map<std::uint64_t, std::uint32_t> first_;
  std::vector<std::uint32_t> next_same_hash_;
};

// The bases of a product and their exponents.
using PowerList = NodeTally;

// The sum of already simplified terms: numbers folded into one total, like terms
// collected (key and coefficient), sorted into canonical order. One term comes back
// alone, no term as the Number 0.
Node simplify_add(std::vector<Node> terms);

// The list with every Add (flatten_add) or Mul (flatten_mul) operand replaced by its
// own operands, recursively, order kept.
std::vector<Node> flatten_add(std::vector<Node> nodes);
std::vector<Node> flatten_mul(std::vector<Node> nodes);

// Collects `factors`, each raised to `exponent`, into a numeric coefficient and a list
// of bases with exponents. Returns false, leaving `coefficient` and `powers` unusable,
// when the number zero would be raised to a negative exponent: such a product or
// quotient is left as written rather than turned into a value.
[[nodiscard]] bool collect_mul_powers(std::vector<Node> factors, double& coefficient, PowerList& powers,
                                      double exponent);

// The value of the one-argument function `kind` at the number x, as simplification
// computes it; a function of a number folds to its value when that is finite and
// integral (sin(0) to 0; sin(1) stays). The extended-precision overload computes the
// same function in long double.
double function_value(NodeKind kind, double x);
long double function_value(NodeKind kind, long double x);

// coefficient × Π base^exponent as one numerator over one denominator, each sorted
// into canonical order; a coefficient that is the reciprocal of an integer goes below.
Node reconstruct_from_powers(PowerList powers, double coefficient);

}  // namespace korvane::symbolic
