// Substitution and Taylor series: what substitution rewrites and what it leaves bound,
// the expansions of the edge cases, and the order limit.
#include <gtest/gtest.h>

#include "script/symbolic/limits.hpp"
#include "small_stack.hpp"
#include "symbolic_test_support.hpp"

namespace korvane::symbolic {
namespace {

using namespace testing;
using enum NodeKind;

const Node x = sym("x"), y = sym("y"), a = sym("a"), b = sym("b"), one = num(1);

TEST(SymbolicSubst, RewritesFreeOccurrencesOnly) {
  struct Row {
    const char* name;
    Node input;
    Node replacement;
    Node expected;  // compared by debug text, so the exact tree
  };
  const Row rows[] = {
      {"symbol", x, a, a},
      {"other symbol kept", y, a, y},
      {"primed name is another name", sym("x'"), a, sym("x'")},
      {"quantity of that name, unit not looked at", q("x", metre()), a, a},
      {"quantity of another name", q("y", metre()), a, q("y", metre())},
      {"integral over the variable left alone", integral(mul({x, y}), "x"), a, integral(mul({x, y}), "x")},
      {"integral over another variable rewritten", integral(mul({x, y}), "y"), a, integral(mul({a, y}), "y")},
      {"no flattening, operands kept in order", add({x, y}), add({a, b}), add({add({a, b}), y})},
      {"equal operands stay apart", mul({x, y}), y, mul({y, y})},
      {"two operands, left then right", div(pow(x, num(2)), sub(x, one)), a, div(pow(a, num(2)), sub(a, one))},
      {"equation", eqn(x, fn(Sin, x)), a, eqn(a, fn(Sin, a))},
      {"one level of x + 1", pow(x, num(2)), add({x, one}), pow(add({x, one}), num(2))},
      {"nothing simplified", add({x, x}), num(2), add({num(2), num(2)})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.input.subst("x", row.replacement).debug(), row.expected.debug());
  }
}

TEST(SymbolicSubst, AnUnchangedTreeIsTheSameTree) {
  const Node tree = add({mul({a, fn(Sin, y)}), integral(x, "x")});
  EXPECT_TRUE(tree.subst("x", a).same_node(tree));
}

// Substitution keeps its own stack: a tree far deeper than the engine's limits (built
// directly, as no parse could) is rewritten on a small thread without overflowing.
TEST(SymbolicSubst, ATreeOfAnyDepthOnASmallStack) {
  stack_test::run_with_stack(stack_test::kOneMebibyte, [] {
    Node tree = x;
    for (int i = 0; i < 50'000; ++i) tree = fn(Sin, tree);
    const Node result = tree.subst("x", a);
    Node expected = a;
    for (int i = 0; i < 50'000; ++i) expected = fn(Sin, expected);
    EXPECT_EQ(result.height(), tree.height());
    EXPECT_EQ(result.hash(), expected.hash());
  });
}

struct SeriesRow {
  const char* name;
  Node expression;
  Node point;
  std::uint64_t order;
  const char* expected;  // the canonical text
};

TEST(SymbolicSeries, ExpansionsOfTheEdgeCases) {
  const SeriesRow rows[] = {
      {"sin about 0, even powers skipped", fn(Sin, x), num(0), 5, "(-1 * x^3)/6 + x^5/120 + x"},
      {"exp about 0", fn(Exp, x), num(0), 3, "x^2/2 + x^3/6 + 1 + x"},
      {"order 0 is the value at the point", fn(Cos, x), num(0), 0, "1"},
      {"order 0 of a zero value is 0", fn(Sin, x), num(0), 0, "0"},
      {"every coefficient zero", mul({num(0), fn(Sin, x)}), num(0), 4, "0"},
      {"about a symbol", pow(x, num(2)), a, 2, "2 * (x - a) * a + (x - a)^2 + a^2"},
      {"about 1", fn(Ln, x), num(1), 2, "(-1 * (x - 1)^2)/2 + x - 1"},
      {"a constant name", b, num(0), 6, "b"},
      {"a number", num(5), num(3), 6, "5"},
  };
  for (const SeriesRow& row : rows) {
    SCOPED_TRACE(row.name);
    const Result<Node> result = row.expression.series("x", row.point, row.order);
    ASSERT_TRUE(result.has_value()) << result.error().display();
    EXPECT_EQ(result->to_kvn_string(), row.expected);
  }
}

TEST(SymbolicSeries, APolynomialComesBackAsItsSimplifiedSelf) {
  const Node cubic = add({pow(x, num(3)), mul({num(-2), x}), one});
  for (std::uint64_t order : {3, 4, 6}) {
    SCOPED_TRACE(order);
    const Result<Node> result = cubic.series("x", num(0), order);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->debug(), cubic.simplify().debug());
  }
}

TEST(SymbolicSeries, OrderLimit) {
  const Node square = pow(x, num(2));
  EXPECT_TRUE(square.series("x", num(0), kMaxSeriesOrder).has_value());
  struct Row {
    std::uint64_t order;
    const char* message;
  };
  const Row rows[] = {
      {kMaxSeriesOrder + 1, "Series order 171 exceeds the limit of 170"},
      {1'000'000'000'000'000'000ULL, "Series order 1000000000000000000 exceeds the limit of 170"},
      {UINT64_MAX, "Series order 18446744073709551615 exceeds the limit of 170"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.order);
    const Result<Node> result = square.series("x", num(0), row.order);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), KorvaneError::generic(row.message));
  }
}

// A point nested 510 levels deep, put into sin(sin(x)), passes the depth limit.
TEST(SymbolicSeries, AValuePastTheDepthLimitIsRefused) {
  Node point = a;
  for (int i = 1; i < 510; ++i) point = fn(Cos, point);
  ASSERT_TRUE(check_limits(point).has_value());
  const Result<Node> result = fn(Sin, fn(Sin, x)).series("x", point, 1);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), depth_limit_error());
}

// A point of 300 001 nodes put into four occurrences of x outgrows the node limit.
TEST(SymbolicSeries, AValuePastTheNodeLimitIsRefused) {
  const Node point = add(std::vector<Node>(300'000, sym("p")));
  const Node expression = add({fn(Sin, x), fn(Cos, x), fn(Exp, x), x});
  const Result<Node> result = expression.series("x", point, 0);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), size_limit_error());
}

}  // namespace
}  // namespace korvane::symbolic
