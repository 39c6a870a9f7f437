// The symbolic tree: factories and access, equality and its hash, debug texts, the
// ordering key, and release of deep trees.
#include "script/symbolic/node.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "script/symbolic/expr.hpp"
#include "script/symbolic/limits.hpp"
#include "symbolic_test_support.hpp"

namespace korvane::symbolic {
namespace {

using namespace testing;

TEST(SymbolicNode, KindsFollowTheListInIndexOrder) {
  // Kinds are numbered in declaration order; with Integral at 31 and 32 kind names in the grouping
  // test, the list has 32 kinds.
  EXPECT_EQ(static_cast<int>(NodeKind::Number), 0);
  EXPECT_EQ(static_cast<int>(NodeKind::Sin), 8);
  EXPECT_EQ(static_cast<int>(NodeKind::Sqrt), 29);
  EXPECT_EQ(static_cast<int>(NodeKind::Integral), 31);
  EXPECT_EQ(kind_name(NodeKind::Arccsc), "Arccsc");
  // function_word gives the name used in text, acsc for Arccsc, and is empty for a kind that is
  // not a function.
  EXPECT_EQ(function_word(NodeKind::Arccsc), "acsc");
  EXPECT_EQ(function_word(NodeKind::Integral), "");
  int functions = 0;
  // Each is_function result adds 0 or 1; 22 of the 32 kinds are functions, leaving 10 structural
  // ones.
  for (std::size_t i = 0; i < kNodeKindCount; ++i) functions += is_function(static_cast<NodeKind>(i));
  EXPECT_EQ(functions, 22);
}

TEST(SymbolicNode, AccessorsReadThePayload) {
  const Node i = integral(pow(sym("x"), num(2)), "x");
  EXPECT_TRUE(i.is(NodeKind::Integral));
  EXPECT_EQ(i.variable(), "x");
  EXPECT_EQ(i.arg().left().name(), "x");
  EXPECT_EQ(i.arg().right().value(), 2.0);
  // Height counts levels from the leaves up: x and 2 are 1, the power is 2 and the integral 3. The
  // unfolded size counts all four nodes.
  EXPECT_EQ(i.height(), 3u);
  EXPECT_EQ(i.unfolded_size(), 4u);
  EXPECT_EQ(add({sym("a"), sym("b"), sym("c")}).children().size(), 3u);
  EXPECT_EQ(q("v", metre()).unit().repr(), "m");
}

TEST(SymbolicNode, AskingTheWrongKindIsAnInternalFault) {
  // Reading a payload of another kind throws InternalFault instead of returning a default.
  EXPECT_THROW((void)sym("x").value(), InternalFault);
  EXPECT_THROW((void)num(1).name(), InternalFault);
  EXPECT_THROW((void)sym("x").left(), InternalFault);
  // Node::function accepts only function kinds, and with_children must keep a binary node's two
  // children.
  EXPECT_THROW((void)Node::function(NodeKind::Add, sym("x")), InternalFault);
  EXPECT_THROW((void)sub(sym("a"), sym("b")).with_children({sym("a")}), InternalFault);
}

TEST(SymbolicNode, WithChildrenKeepsKindAndPayload) {
  const Node i = integral(sym("x"), "t");
  // The integral keeps its variable t, and a list kind takes any count of children, zero included.
  EXPECT_EQ(i.with_children({sym("y")}).debug(), "Integral(Symbol(\"y\"), \"t\")");
  EXPECT_EQ(add({sym("a")}).with_children({}).debug(), "Add([])");
  EXPECT_EQ(fn(NodeKind::Cosh, sym("a")).with_children({num(1)}).debug(), "Cosh(Number(1.0))");
}

TEST(SymbolicNode, UnfoldedSizeCountsSharedSubtreesEachTimeAndSaturates) {
  Node tree = sym("x");
  // Each step puts the same tree in twice, so the unfolded size goes from s to 2s + 1. That
  // reaches 2^71 - 1 after 70 steps, beyond 2^64 - 1, so it saturates.
  for (int i = 0; i < 70; ++i) tree = add({tree, tree});
  EXPECT_EQ(tree.height(), 71u);
  EXPECT_EQ(tree.unfolded_size(), std::numeric_limits<std::uint64_t>::max());
  Node small = sym("x");
  for (int i = 0; i < 10; ++i) small = mul({small, small});
  // Ten doublings of the product give 2^11 - 1 = 2047 nodes, well inside the range.
  EXPECT_EQ(small.unfolded_size(), 2047u);
}

// One equality case: two nodes and whether eq should hold between them.
struct EqRow {
  const char* name;
  Node a;
  Node b;
  bool equal;
};

TEST(SymbolicNode, StructuralEquality) {
  RationalUnit renamed = metre();
  renamed.set_display_name("metre");
  const Node nan = num(kNaN);
  // eq treats NaN as unequal even to the same node and 0 as equal to -0. It ignores a unit's
  // display name but not its scale.
  const EqRow rows[] = {
      {"NaN is unequal to NaN", num(kNaN), num(kNaN), false},
      {"NaN is unequal to itself", nan, nan, false},
      {"a tree holding NaN is unequal to itself", add({sym("x"), nan}), add({sym("x"), nan}), false},
      {"0 equals -0", num(0.0), num(-0.0), true},
      {"same numbers", num(2.5), num(2.5), true},
      {"same names", sym("y'"), sym("y'"), true},
      {"names differ", sym("x"), sym("X"), false},
      {"display names take no part", q("v", metre()), q("v", renamed), true},
      {"metre vs kilometre", q("v", metre()), q("v", kilometre()), false},
      {"quantity names differ", q("v", metre()), q("w", metre()), false},
      {"a symbol is no quantity", sym("v"), q("v", RationalUnit()), false},
      {"list order counts", add({sym("a"), sym("b")}), add({sym("b"), sym("a")}), false},
      {"one-term sum vs the term", add({sym("a")}), sym("a"), false},
      {"two empty sums", add({}), add({}), true},
      {"empty sum vs empty product", add({}), mul({}), false},
      {"lists of different lengths", mul({sym("a")}), mul({sym("a"), sym("a")}), false},
      {"integral variables differ", integral(sym("x"), "x"), integral(sym("x"), "t"), false},
      {"integrals alike", integral(sym("x"), "x"), integral(sym("x"), "x"), true},
      {"operands in order", sub(sym("a"), sym("b")), sub(sym("b"), sym("a")), false},
      {"function kinds differ", fn(NodeKind::Sin, sym("x")), fn(NodeKind::Sinh, sym("x")), false},
      {"deep alike", fn(NodeKind::Ln, div(num(-0.0), sym("t"))), fn(NodeKind::Ln, div(num(0.0), sym("t"))), true},
  };
  for (const EqRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.a.eq(row.b), row.equal);
    // Each row is checked both ways round, so eq must be symmetric.
    EXPECT_EQ(row.b.eq(row.a), row.equal);
    if (row.equal) {
      // Equal nodes must hash alike, so the hash too must ignore display names and the sign of
      // zero.
      EXPECT_EQ(row.a.hash(), row.b.hash());
    }
  }
}

TEST(SymbolicNode, CloneSharesAnEqualTree) {
  const Node tree = add({sym("x"), mul({num(2), sym("y")})});
  // The clone is eq and prints alike; the threaded test further expects it to be the very same
  // node.
  const Node copy = tree.clone();
  EXPECT_TRUE(copy.eq(tree));
  EXPECT_EQ(copy.debug(), tree.debug());
}

struct DebugRow {
  Node node;
  std::string text;
};

TEST(SymbolicNode, DebugTexts) {
  const RationalUnit velocity = RationalUnit::new_from_dimensions({{"m", {1, 1}}, {"s", {-1, 1}}});
  // Numbers always show a fraction or an exponent: 1e15 is written in full with .0 but 1e16 takes
  // an exponent, and 1e-5 does too while 0.0001 stays plain. Names escape quote, backslash, tab,
  // CR, LF and NUL, the explicit length 8 keeping the embedded NUL. A combining accent is escaped
  // by code point while µ is kept. Quantity texts include the unit id, so it is filled in at run
  // time.
  const DebugRow rows[] = {
      {num(2), "Number(2.0)"},
      {num(1e-5), "Number(1e-5)"},
      {num(0.0001), "Number(0.0001)"},
      {num(1e16), "Number(1e16)"},
      {num(1e15), "Number(1000000000000000.0)"},
      {num(1.2345e20), "Number(1.2345e20)"},
      {num(1.5e-7), "Number(1.5e-7)"},
      {num(-0.0), "Number(-0.0)"},
      {num(kNaN), "Number(NaN)"},
      {num(kInf), "Number(inf)"},
      {num(-kInf), "Number(-inf)"},
      {sym("x"), "Symbol(\"x\")"},
      {sym("y'"), "Symbol(\"y'\")"},
      {sym("a\"b\\c"), "Symbol(\"a\\\"b\\\\c\")"},
      {sym(std::string("t\tr\rn\nz\0", 8)), "Symbol(\"t\\tr\\rn\\nz\\0\")"},
      {sym("e\u0301"), "Symbol(\"e\\u{301}\")"},
      {sym("\u00b5s"), "Symbol(\"\u00b5s\")"},
      {add({num(1), sym("x")}), "Add([Number(1.0), Symbol(\"x\")])"},
      {add({}), "Add([])"},
      {mul({num(-1), pow(sym("x"), num(2))}), "Mul([Number(-1.0), Pow(Symbol(\"x\"), Number(2.0))])"},
      {sub(sym("a"), sym("b")), "Sub(Symbol(\"a\"), Symbol(\"b\"))"},
      {fn(NodeKind::Sin, sym("x")), "Sin(Symbol(\"x\"))"},
      {eqn(sym("y"), num(0.5)), "Equation(Symbol(\"y\"), Number(0.5))"},
      {integral(sym("x"), "x"), "Integral(Symbol(\"x\"), \"x\")"},
      {q("v", velocity),
       fmt::format("Quantity(\"v\", RationalUnit {{ dimensions: [(\"m\", (1, 1)), (\"s\", (-1, 1))], scale: 1.0, "
                   "offset: 0.0, id: {}, display_name: None }})",
                   velocity.id())},
      {q("d", kilometre()),
       fmt::format("Quantity(\"d\", RationalUnit {{ dimensions: [(\"m\", (1, 1))], scale: 1000.0, offset: 0.0, id: {}, "
                   "display_name: Some(\"km\") }})",
                   kilometre().id())},
  };
  for (const DebugRow& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(row.node.debug(), row.text);
    // sort_key is the debug text for every row here.
    EXPECT_EQ(sort_key(row.node), row.text);
  }
  // Expr's debug text wraps its node's debug text in "Expr { node: … }".
  EXPECT_EQ((expr::Expr{sym("x")}.debug()), "Expr { node: Symbol(\"x\") }");
  EXPECT_EQ((expr::Expr{add({num(1), num(2)})}.debug()), "Expr { node: Add([Number(1.0), Number(2.0)]) }");
}

TEST(SymbolicNode, SortIsStableByDebugText) {
  std::vector<Node> nodes = {sym("b"), num(3), sym("a"), num(3)};
  // There are two equal 3s; first_three holds the one at index 1, the first of them.
  const Node first_three = nodes[1];
  sort_canonical(nodes);
  std::vector<std::string> texts;
  for (const Node& n : nodes) texts.push_back(n.debug());
  EXPECT_EQ(texts, (std::vector<std::string>{"Number(3.0)", "Number(3.0)", "Symbol(\"a\")", "Symbol(\"b\")"}));
  // Stability: the 3 that came first stays first, checked by node identity since the two cannot be
  // told apart by text.
  EXPECT_TRUE(nodes[0].same_node(first_three));
}

TEST(SymbolicNode, KeyOrderExamples) {
  RationalUnit renamed = metre();
  renamed.set_display_name("metre");
  struct Row {
    Node smaller;
    Node larger;
  };
  // The key is the debug text compared byte by byte, not by numeric value. So "10" < "2", "-"
  // sorts before digits, "1000000000000000.0" < "999.0", capitals come before lower case, a space
  // before the closing quote, and "," before "]", so the longer list sorts first.
  const Row rows[] = {
      {num(-0.0), num(0.0)},
      {num(-1), num(1)},
      {num(1), num(10)},
      {num(10), num(2)},
      {num(10), num(100)},
      {num(100), num(99)},
      {num(123), num(13)},
      {num(13), num(130)},
      {num(-10), num(-5)},
      {num(-0.0), num(-5)},
      {num(1e15), num(999)},
      {num(1e16), num(9999999999999998.0)},
      {num(2), num(2.5)},
      {sym("X"), sym("a")},
      {sym("a"), sym("b")},
      {sym("a"), sym("ab")},
      {sym("a b"), sym("a")},
      {fn(NodeKind::Abs, sym("x")), add({})},
      {fn(NodeKind::Sin, sym("x")), fn(NodeKind::Sinh, sym("a"))},
      {add({sym("a"), sym("b")}), add({sym("a")})},
      {num(5), fn(NodeKind::Sqrt, sym("x"))},
      {mul({num(2), sym("x")}), num(1)},
      {q("d", metre()), q("d", kilometre())},
      {q("v", metre()), q("v", renamed)},  // equal under eq, yet their keys differ
      {integral(sym("x"), "t"), integral(sym("x"), "x")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.smaller.debug() + " < " + row.larger.debug());
    // Guards the fixture: each row must itself be in plain string order before compare_debug_text
    // is held to it.
    ASSERT_LT(row.smaller.debug(), row.larger.debug()) << "the row itself is wrong";
    EXPECT_LT(compare_debug_text(row.smaller, row.larger), 0);
    EXPECT_GT(compare_debug_text(row.larger, row.smaller), 0);
    EXPECT_EQ(compare_debug_text(row.larger, row.larger), 0);
  }
}

// One node of each kind, over the symbol x.
Node sample(NodeKind kind) {
  const Node x = sym("x");
  // Kinds with a payload or list children are built here; the rest are told apart below.
  switch (kind) {
    case NodeKind::Number: return num(1);
    case NodeKind::Symbol: return x;
    case NodeKind::Quantity: return q("x", metre());
    case NodeKind::Add: return add({x});
    case NodeKind::Mul: return mul({x});
    case NodeKind::Integral: return integral(x, "x");
    default: break;
  }
  if (is_function(kind)) return fn(kind, x);
  if (kind == NodeKind::Sub) return sub(x, x);
  if (kind == NodeKind::Div) return div(x, x);
  if (kind == NodeKind::Pow) return pow(x, x);
  // Of the 10 non-function kinds, only Equation is left at this point.
  return eqn(x, x);
}

TEST(SymbolicNode, KindsGroupInTheByteOrderOfTheirNames) {
  std::vector<Node> nodes;
  for (std::size_t i = 0; i < kNodeKindCount; ++i) nodes.push_back(sample(static_cast<NodeKind>(i)));
  sort_canonical(nodes);
  std::string order;
  // Debug text opens with the kind name, so the canonical sort orders the samples by name: Abs
  // before Add, Equation before Exp.
  for (const Node& n : nodes) order += std::string(kind_name(n.kind())) + " ";
  EXPECT_EQ(order,
            "Abs Add Arccos Arccot Arccsc Arcsec Arcsin Arctan Cos Cosh Cot Coth Csc Csch Div Equation Exp "
            "Integral Ln Mul Number Pow Quantity Sec Sech Sin Sinh Sqrt Sub Symbol Tan Tanh ");
}

TEST(SymbolicNode, DroppingAMillionLevelChainDoesNotRecurse) {
  // A chain far past every limit; its release must not use the stack per level.
  auto drop = [] {
    Node chain = sym("x");
    for (int i = 0; i < 1'000'000; ++i) chain = fn(NodeKind::Exp, std::move(chain));
    // A million Exp wrappers over x give height 1,000,001, with the leaf counting as 1.
    EXPECT_EQ(chain.height(), 1'000'001u);
  };
  // The chain is built and released on a fresh thread, whose stack is the platform default.
  std::thread worker(drop);
  worker.join();
}

TEST(SymbolicNode, SharedTreesAreCopiedSimplifiedAndDroppedFromManyThreadsAtOnce) {
  Node shared = add({mul({num(2), sym("x")}), sym("x"), fn(NodeKind::Sin, sym("y"))});
  const std::string expected = shared.simplify().debug();
  std::vector<std::thread> workers;
  // One counter per thread; each thread writes only its own slot, so no two threads touch the same
  // int.
  std::vector<int> agreed(8, 0);
  for (std::size_t t = 0; t < agreed.size(); ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        const Node copy = shared.clone();
        const Node both = add({copy, shared});
        // The bool adds 1 only when simplifying the clone reproduces the expected text and the sum
        // holds shared itself as its first child.
        agreed[t] += copy.simplify().debug() == expected && both.children()[0].same_node(shared);
      }
    });
  for (std::thread& worker : workers) worker.join();
  // All 2000 iterations of every thread must agree.
  for (const int count : agreed) EXPECT_EQ(count, 2000);
}

TEST(SymbolicLimits, DepthAndSizeAreCheckedAtTheirBounds) {
  Node chain = sym("x");
  // x has height 1, so kMaxDepth - 1 Abs wrappers reach exactly kMaxDepth.
  for (std::uint32_t i = 1; i < kMaxDepth; ++i) chain = fn(NodeKind::Abs, chain);
  EXPECT_EQ(chain.height(), kMaxDepth);
  EXPECT_TRUE(check_limits(chain).has_value());
  const Node deeper = fn(NodeKind::Abs, chain);
  ASSERT_FALSE(check_limits(deeper).has_value());
  // One more level is refused, and the message gives the bound as 512.
  EXPECT_EQ(check_limits(deeper).error().display(), "Expression nests deeper than 512 levels");
  EXPECT_FALSE(within_limits(deeper).has_value());

  // kMaxNodes - 1 copies of one symbol plus the Add node give an unfolded size of exactly
  // kMaxNodes, with each shared copy counted.
  std::vector<Node> terms(kMaxNodes - 1, sym("x"));
  const Node at_limit = add(terms);
  EXPECT_EQ(at_limit.unfolded_size(), kMaxNodes);
  EXPECT_TRUE(check_limits(at_limit).has_value());
  terms.push_back(sym("y"));
  const Node beyond = add(std::move(terms));
  ASSERT_FALSE(check_limits(beyond).has_value());
  // One more term exceeds the limit, and the message gives it as 1000000 nodes.
  EXPECT_EQ(check_limits(beyond).error().display(), "Expression grows beyond 1000000 nodes");
}

}  // namespace
}  // namespace korvane::symbolic
