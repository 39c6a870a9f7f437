// Properties over random trees (fixed seed): the comparison of debug texts agrees with
// the texts themselves, and simplification keeps an expression's value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <map>

#include "script/symbolic/node.hpp"
#include "symbolic_random.hpp"
#include "symbolic_test_support.hpp"

namespace korvane::symbolic {
namespace {

using namespace testing;

// Trees of every kind from a small alphabet, so that texts share long prefixes.
class TextTrees {
 public:
  // Holds the generator by reference, so the generator must outlive this object; all draws advance
  // it.
  explicit TextTrees(Random& random) : random_(random) {}

  // Returns a leaf at depth 0, or on one draw in four. Otherwise it draws any NodeKind. Leaf kinds
  // still give a leaf. Sums and products get 0 to 3 operands, so empty and one-operand ones occur.
  // Functions take one subtree, and the remaining kinds take two. Any kind other than Sub, Div and
  // Pow becomes an equation.
  Node tree(int depth) {
    if (depth == 0 || random_.below(4) == 0) return leaf();
    const auto kind = static_cast<NodeKind>(random_.below(kNodeKindCount));
    switch (kind) {
      case NodeKind::Number:
      case NodeKind::Symbol:
      case NodeKind::Quantity: return leaf();
      case NodeKind::Add:
      case NodeKind::Mul: {
        std::vector<Node> items;
        for (std::size_t n = random_.below(4); n > 0; --n) items.push_back(tree(depth - 1));
        return kind == NodeKind::Add ? add(std::move(items)) : mul(std::move(items));
      }
      case NodeKind::Integral: return integral(tree(depth - 1), random_.pick(kNames));
      default: break;
    }
    if (is_function(kind)) return fn(kind, tree(depth - 1));
    // The two operands are drawn in separate statements, so their order of draws is fixed and does
    // not depend on the compiler's order of argument evaluation.
    Node a = tree(depth - 1);
    Node b = tree(depth - 1);
    switch (kind) {
      case NodeKind::Sub: return sub(a, b);
      case NodeKind::Div: return div(a, b);
      case NodeKind::Pow: return pow(a, b);
      default: return eqn(a, b);
    }
  }

  // `node` with one subtree replaced by a fresh one.
  Node mutate(const Node& node, int depth) {
    const std::span<const Node> children = node.children();
    // A leaf, or one draw in three, is replaced whole. Otherwise the change goes one level down.
    if (children.empty() || random_.below(3) == 0) return tree(depth);
    std::vector<Node> copy(children.begin(), children.end());
    const std::size_t i = random_.below(copy.size());
    // One child, chosen at random, is mutated recursively. The rebuilt node differs from node in
    // that subtree only, so the two debug texts share everything before it.
    copy[i] = mutate(copy[i], depth);
    return node.with_children(std::move(copy));
  }

 private:
  // Number, symbol, or a quantity in metres or kilometres, one chance in three each.
  Node leaf() {
    switch (random_.below(3)) {
      case 0: return num(random_.pick(kNumbers));
      case 1: return sym(random_.pick(kNames));
      default: return q(random_.pick(kNames), random_.below(2) == 0 ? metre() : kilometre());
    }
  }

  // Signed zeros, NaN, infinities, and nearby large values such as 1e16 and 9999999999999998, so
  // that number texts differ late or in sign only.
  static constexpr double kNumbers[] = {0.0, -0.0, 1.0, 1.05, 10.0, 2.0, -1.0, 0.5, 1e-5, 1e20, 1e16, 123.0, 12.0,
                                        -12.0, 9999999999999998.0, 1e15, 0.0001,
                                        kNaN, kInf, -kInf};
  // Names with spaces, quotes, backslashes and primes, an empty name, and two encodings of an
  // accented letter, so that texts differ in unusual characters.
  static inline const std::string kNames[] = {"a", "ab", "a b", "a!", "a\"", "a\\", "b", "\u00e9", "e\u0301",
                                              "y'", "y''", "", "A"};
  Random& random_;
};

// Reduces a comparison to -1, 0 or 1, since compare results may have any magnitude: sign(-7) is
// -1.
int sign(int c) { return (c > 0) - (c < 0); }

TEST(SymbolicProperties, ComparisonOrdersAsTheDebugTexts) {
  // A fixed seed, so every run checks the same 20,000 pairs.
  Random random(20261214);
  TextTrees trees(random);
  for (int i = 0; i < 20000; ++i) {
    const Node a = trees.tree(4);
    // Half the pairs are a tree and a mutation of it, with long common prefixes. The rest are
    // independent trees.
    const Node b = random.below(2) == 0 ? trees.mutate(a, 2) : trees.tree(4);
    const std::string ta = a.debug(), tb = b.debug();
    ASSERT_EQ(sign(compare_debug_text(a, b)), sign(ta.compare(tb))) << ta << "\n" << tb;
    // A node rebuilt from its own children compares equal to the original, so equality goes by
    // content.
    ASSERT_EQ(compare_debug_text(a, a.with_children({a.children().begin(), a.children().end()})), 0) << ta;
  }
}

TEST(SymbolicProperties, CanonicalSortIsTheStableSortByDebugText) {
  Random random(77);
  TextTrees trees(random);
  for (int i = 0; i < 3000; ++i) {
    std::vector<Node> nodes;
    for (std::size_t n = random.below(14); n > 0; --n) nodes.push_back(trees.tree(2));
    // Half the lists are a sorted run followed by up to five more nodes. When the list is not
    // empty, one draw in three repeats an earlier node, so duplicates and presorted prefixes both
    // occur.
    if (random.below(2) == 0) {
      // A sorted run with a few operands after it, as nested sums give; some repeated.
      sort_canonical(nodes);
      for (std::size_t n = random.below(6); n > 0; --n)
        nodes.push_back(random.below(3) == 0 && !nodes.empty() ? nodes[random.below(nodes.size())] : trees.tree(2));
    }
    std::vector<std::pair<std::string, std::size_t>> expected;
    for (std::size_t k = 0; k < nodes.size(); ++k) expected.emplace_back(nodes[k].debug(), k);
    // The reference is a stable sort on the debug text alone, keeping each node's original index;
    // equal texts keep their input order.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Node> sorted = nodes;
    sort_canonical(sorted);
    ASSERT_EQ(sorted.size(), nodes.size());
    // Each sorted slot must hold the very node from the reference's original index, so
    // sort_canonical must also keep ties in input order.
    for (std::size_t k = 0; k < sorted.size(); ++k)
      ASSERT_TRUE(sorted[k].same_node(nodes[expected[k].second])) << "at " << k << ": " << expected[k].first;
  }
}

// Arithmetic trees with whole-number exponents, the shapes simplification rewrites.
TreeAlphabet value_alphabet() {
  // min_items and whole_exponents keep their defaults, 0 and true, so sums may be empty and
  // exponents are whole numbers from -3 to 3.
  return {{0.0, 1.0, 2.0, 3.0, -1.0, -2.0, 0.5, -0.5, 0.25, 2.5, 1.0 / 3.0},
          {"x", "y", "z"},
          {NodeKind::Sin, NodeKind::Cos, NodeKind::Tanh, NodeKind::Csc, NodeKind::Arctan, NodeKind::Ln, NodeKind::Exp,
           NodeKind::Abs, NodeKind::Sqrt}};
}

TEST(SymbolicProperties, SimplifyKeepsTheValue) {
  Random random(1214);
  ArithmeticTrees trees(random, value_alphabet());
  int compared = 0;
  for (int i = 0; i < 5000; ++i) {
    const Node tree = trees.tree(4);
    const Node simple = tree.simplify();
    for (int point = 0; point < 3; ++point) {
      // x lies in [0.5, 2) and is positive, y in [-2, -0.5) and is negative, and z in [-1, 1)
      // takes either sign.
      const std::map<std::string, double> at = {
          {"x", random.uniform(0.5, 2)}, {"y", random.uniform(-2, -0.5)}, {"z", random.uniform(-1, 1)}};
      const double before = evaluate(tree, at);
      // Points where the original has no finite value are skipped; the simplified tree is not
      // checked there.
      if (!std::isfinite(before)) continue;
      const double after = evaluate(simple, at);
      ++compared;
      // The tolerance is relative past 1: when before is 1000 it is 1e-6, and for any |before| up
      // to 1 it is 1e-9.
      ASSERT_NEAR(after, before, 1e-9 * std::max(1.0, std::fabs(before)))
          << tree.to_kvn_string() << "\nsimplifies to " << simple.to_kvn_string() << "\nat x = " << at.at("x")
          << ", y = " << at.at("y") << ", z = " << at.at("z");
    }
  }
  // More than 5000 of the 15,000 possible comparisons must take place, so skipped points cannot
  // empty the test.
  EXPECT_GT(compared, 5000);
}

}  // namespace
}  // namespace korvane::symbolic
