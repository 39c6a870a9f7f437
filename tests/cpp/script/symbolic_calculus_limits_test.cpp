// Differentiation, integration, solving, series, ODE solving and Laplace transforms past
// the engine's limits: each ends with its error, never a crash, on the main thread and on
// a thread with a 1 MiB stack.
#include <gtest/gtest.h>

#include "script/symbolic/limits.hpp"
#include "script/symbolic/ode.hpp"
#include "script/symbolic/real_constants.hpp"
#include "script/symbolic/recursion_guard.hpp"
#include "script/symbolic/transforms.hpp"
#include "small_stack.hpp"
#include "symbolic_test_support.hpp"

namespace korvane::symbolic {
namespace {

using namespace testing;
using stack_test::kOneMebibyte;
using stack_test::run_with_stack;

struct LimitCase {
  const char* name;
  std::function<Result<Node>()> run;
  std::string expected;  // the error's display text; empty: any limit error
};

// A product of `count` distinct names, one of them x.
Node product_of_names(int count) {
  std::vector<Node> factors;
  for (int i = 0; i < count - 1; ++i) factors.push_back(sym(fmt::format("a{}", i)));
  factors.push_back(sym("x"));
  return mul(std::move(factors));
}

// sin(sin(...sin(t)...)), `levels` functions deep.
Node nested_sines(std::uint32_t levels) {
  Node tree = sym("t");
  for (std::uint32_t i = 0; i < levels; ++i) tree = fn(NodeKind::Sin, tree);
  return tree;
}

std::vector<LimitCase> limit_cases() {
  const std::string too_many = size_limit_error().display();
  const std::string too_deep = depth_limit_error().display();
  const Node t = sym("t");
  return {
      {"derivative of 2000 distinct factors", [] { return product_of_names(2000).diff_node_implicit("x"); },
       too_many},
      {"n-th derivative with n = 2^64 - 1", [] { return sym("x").diff_node_n("x", UINT64_MAX); },
       "Derivative order 18446744073709551615 exceeds the limit of 1000"},
      {"integral of x^100000 exp(x)",
       [] { return mul({pow(sym("x"), num(100000)), fn(NodeKind::Exp, sym("x"))}).integrate_node("x"); }, ""},
      {"series of order 10^18", [t] { return t.series("t", num(0), 1'000'000'000'000'000'000ULL); },
       "Series order 1000000000000000000 exceeds the limit of 170"},
      {"laplace of t^1e15", [t] { return laplace(pow(t, num(1e15)), "t", "s"); },
       "Unsupported exponent for t^n in laplace"},
      {"laplace of t*sin(t)", [t] { return laplace(mul({t, fn(NodeKind::Sin, t)}), "t", "s"); },
       "Laplace transform not implemented for expression 'sin(t) * t'"},
      {"laplace past the depth limit", [] { return laplace(nested_sines(kMaxDepth), "t", "s"); }, too_deep},
      {"inv_laplace past the depth limit", [] { return inv_laplace(nested_sines(kMaxDepth), "s", "t"); }, too_deep},
      {"series past the depth limit", [] { return nested_sines(kMaxDepth).series("t", num(0), 2); }, too_deep},
      {"the check of real constants past the depth limit",
       []() -> Result<Node> {
         KORVANE_CHECK(check_real_constants(nested_sines(kMaxDepth)));
         return sym("t");
       },
       ""},
      {"dsolve of a side past the depth limit",
       [] { return dsolve_sides(sym("y'"), nested_sines(kMaxDepth), "deep", "y", "t"); }, too_deep},
      {"dsolve of 100000 nested parentheses",
       [] { return dsolve(std::string(100'000, '(') + "y'" + std::string(100'000, ')'), "y", "x"); }, ""},
  };
}

void expect_limit_errors() {
  for (const LimitCase& limit : limit_cases()) {
    SCOPED_TRACE(limit.name);
    const Result<Node> result = limit.run();
    ASSERT_FALSE(result.has_value());
    if (limit.expected.empty())
      EXPECT_TRUE(is_limit_error(result.error())) << result.error().display();
    else
      EXPECT_EQ(result.error().display(), limit.expected);
  }
}

TEST(SymbolicCalculusLimits, PastTheLimitsEachOperationEndsWithAnError) { expect_limit_errors(); }

TEST(SymbolicCalculusLimits, OnAOneMebibyteStackToo) { run_with_stack(kOneMebibyte, expect_limit_errors); }

TEST(SymbolicCalculusLimits, SizeIsCountedAroundTheLimit) {
  // n factors give n terms of n factors each: n (n + 1) + 1 nodes with the sum and products.
  const auto size_of_derivative = [](int n) { return std::uint64_t(n) * (n + 1) + 1; };
  int largest = 1;
  while (size_of_derivative(largest + 1) <= kMaxNodes) ++largest;
  const Result<Node> within = product_of_names(largest).diff_node_implicit("x");
  ASSERT_TRUE(within.has_value()) << within.error().display();
  EXPECT_EQ(within->unfolded_size(), size_of_derivative(largest));
  EXPECT_EQ(product_of_names(largest + 1).diff_node_implicit("x").error(), size_limit_error());
}

// Trees as deep as the engine admits go through every operation, and one level more
// is refused, also on a 1 MiB stack.
TEST(SymbolicCalculusLimits, DepthIsCountedAroundTheLimit) {
  const Node x = sym("x");
  Node deepest = x;
  while (deepest.height() < kMaxDepth) deepest = fn(NodeKind::Sinh, deepest);
  const Node too_deep = fn(NodeKind::Sinh, deepest);
  run_with_stack(kOneMebibyte, [&] {
    // The derivative of sinh^512(x) is as deep as the nesting plus the chain products.
    Node shallower = x;
    while (shallower.height() < kMaxDepth - 2) shallower = fn(NodeKind::Sinh, shallower);
    EXPECT_TRUE(shallower.diff_node_implicit("x").has_value());
    EXPECT_EQ(deepest.diff_node_implicit("x").error(), depth_limit_error());
    EXPECT_EQ(too_deep.diff_node_implicit("x").error(), depth_limit_error());
    EXPECT_EQ(too_deep.integrate_node("x").error(), depth_limit_error());
    EXPECT_EQ(too_deep.solve_equation("x").error(), depth_limit_error());
    // Over another variable the function is a constant factor: one level more.
    EXPECT_TRUE(shallower.integrate_node("t").has_value());
    EXPECT_EQ(deepest.integrate_node("t").error(), depth_limit_error());
    EXPECT_EQ(eqn(deepest, num(1)).solve_equation("x").error(), depth_limit_error());
  });
}

// Just below the depth limit the transforms and series still answer.
TEST(SymbolicCalculusLimits, TransformsJustBelowTheDepthLimitOnAOneMebibyteStack) {
  run_with_stack(kOneMebibyte, [] {
    const Node deep = nested_sines(kMaxDepth - 2);  // 1/deep is at the limit
    EXPECT_EQ(laplace(deep, "t", "s").error().display(), "Unsupported inner arg in sin for laplace");
    EXPECT_EQ(inv_laplace(div(num(1), deep), "s", "t").error().display(),
              fmt::format("Inverse Laplace transform not implemented for expression '{}'", div(num(1), deep)));
    const Result<Node> value = deep.series("t", num(0), 0);
    ASSERT_TRUE(value.has_value()) << value.error().display();
    EXPECT_TRUE(value->is_number(0));
  });
}

TEST(SymbolicCalculusLimits, TheGuardCountsLevelsAndReleasesThem) {
  RecursionGuard guard;
  {
    std::vector<RecursionGuard::Level> levels;
    for (std::uint32_t i = 0; i < kMaxDepth; ++i) {
      auto level = guard.enter();
      ASSERT_TRUE(level.has_value());
      levels.push_back(std::move(*level));
    }
    EXPECT_EQ(guard.enter().error(), depth_limit_error());
    EXPECT_EQ(guard.depth(), kMaxDepth);
  }
  EXPECT_EQ(guard.depth(), 0u);
  EXPECT_TRUE(is_limit_error(stack_limit_error()));
  EXPECT_FALSE(is_limit_error(KorvaneError::generic("Expression nests")));
}

}  // namespace
}  // namespace korvane::symbolic
