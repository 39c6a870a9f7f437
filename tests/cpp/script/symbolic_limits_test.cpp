// Every operation of the symbolic core on trees as deep as the engine admits, run on a
// thread with a 1 MiB stack.
#include <gtest/gtest.h>

#include <functional>

#include "script/symbolic/limits.hpp"
#include "script/symbolic/simplify.hpp"
#include "small_stack.hpp"
#include "symbolic_test_support.hpp"

namespace korvane::symbolic {
namespace {

using namespace testing;
using stack_test::run_with_stack;

// Trees of height exactly kMaxDepth, one per way of nesting, with a metre quantity,
// a symbol x, numbers and two-element lists along the way.
std::vector<std::pair<std::string, Node>> deepest_trees() {
  // x and d are captured by reference in the growth lambdas below, which only run inside this
  // function while both are alive.
  const Node x = sym("x");
  const Node d = q("d", metre());
  using Grow = std::function<Node(Node)>;
  // Each shape wraps the tree it is given in one more node of its kind, except the mixed shape,
  // which picks among three wrappers by the input height modulo 3.
  const std::pair<std::string, Grow> shapes[] = {
      {"functions", [](Node n) { return fn(NodeKind::Sin, std::move(n)); }},
      {"sums", [&](Node n) { return add({x, std::move(n)}); }},
      {"products", [&](Node n) { return mul({std::move(n), num(2)}); }},
      {"differences", [&](Node n) { return sub(std::move(n), d); }},
      {"quotients", [&](Node n) { return div(x, std::move(n)); }},
      {"power bases", [](Node n) { return pow(std::move(n), num(2)); }},
      {"power exponents", [&](Node n) { return pow(x, std::move(n)); }},
      {"equations", [&](Node n) { return eqn(std::move(n), x); }},
      {"integrals", [](Node n) { return integral(std::move(n), "t"); }},
      {"mixed", [&](Node n) {
         // With input height n: a remainder of 0 gives add(mul(3, n), d), two levels up; 1 gives
         // sqrt, one level; 2 gives n over x*x, one level.
         return n.height() % 3 == 0   ? add({mul({num(3), std::move(n)}), d})
                : n.height() % 3 == 1 ? fn(NodeKind::Sqrt, std::move(n))
                                      : div(std::move(n), mul({x, x}));
       }},
  };
  std::vector<std::pair<std::string, Node>> trees;
  for (const auto& [name, grow] : shapes) {
    // Every tree starts from the quantity d, which is why the name d is always found in it later.
    Node tree = d;
    while (tree.height() < kMaxDepth) {
      Node next = grow(tree);
      // A step that would overshoot is dropped, so a tree can end just below kMaxDepth when the
      // mixed shape's two-level step no longer fits.
      if (next.height() > kMaxDepth) break;
      tree = std::move(next);
    }
    trees.emplace_back(name, std::move(tree));
  }
  return trees;
}

TEST(SymbolicLimits, EveryOperationRunsAtTheDepthLimitOnAOneMebibyteStack) {
  const auto trees = deepest_trees();
  for (const auto& [name, tree] : trees) {
    SCOPED_TRACE(name);
    EXPECT_GE(tree.height(), kMaxDepth - 2);
    // Limits are checked here on the ordinary stack, before any operation runs on the small one.
    EXPECT_TRUE(check_limits(tree).has_value());
  }
  // 1 << 20 is 1,048,576 bytes; every call in the loop runs on that stack, so any recursion per
  // level must fit in it at this depth.
  run_with_stack(std::size_t{1} << 20, [&] {
    for (const auto& [name, tree] : trees) {
      SCOPED_TRACE(name);
      // A separately built twin, so that equality and comparison walk the whole tree.
      const Node twin = tree.with_children({tree.children().begin(), tree.children().end()});
      // eq is false for any tree holding NaN, even against itself, hence the second condition.
      EXPECT_TRUE(tree.eq(twin) || tree.contains_nan());
      EXPECT_EQ(compare_debug_text(tree, twin), 0);
      // sort_key of a node equals its debug text, so the twin's key must match the tree's debug
      // text.
      EXPECT_EQ(tree.debug(), sort_key(twin));
      EXPECT_FALSE(tree.to_kvn_string().empty());
      EXPECT_FALSE(to_kvn_string_parenthesized(tree, 4).empty());
      EXPECT_EQ(fmt::format("{}", tree), tree.to_string());
      const Node simple = tree.simplify();
      // Simplifying may add at most two levels here.
      EXPECT_LE(simple.height(), tree.height() + 2);
      (void)simple.simplify();
      (void)tree.infer_unit();
      (void)check_add_compat(tree, simple);
      std::set<std::string> names;
      tree.free_symbols(names);
      EXPECT_TRUE(names.count("d") == 1);
      EXPECT_TRUE(tree.depends_on("d"));
      (void)tree.linear_coeff("d");
      (void)flatten_add({tree});
      (void)flatten_mul({tree});
      // collect_mul_powers starts from coefficient 1.0 and fills powers; the rebuild runs only
      // when collection succeeds, and it takes powers by move.
      double coefficient = 1.0;
      PowerList powers;
      if (collect_mul_powers({tree}, coefficient, powers, 1.0))
        (void)reconstruct_from_powers(std::move(powers), coefficient);
      (void)simplify_add({tree, simple});
    }
  });
}

}  // namespace
}  // namespace korvane::symbolic
