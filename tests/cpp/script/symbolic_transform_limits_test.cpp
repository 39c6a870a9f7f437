// Series, ODE solving and Laplace transforms past the engine's limits: each ends with
// its error at once, never a crash, on the main thread and on a 1 MiB stack.
#include <gtest/gtest.h>

#include "script/symbolic/limits.hpp"
#include "script/symbolic/ode.hpp"
#include "script/symbolic/transforms.hpp"
#include "small_stack.hpp"
#include "symbolic_test_support.hpp"

namespace korvane::symbolic {
namespace {

using namespace testing;
using enum NodeKind;

// One operation past a limit; run is a deferred call so that the same list can be evaluated on the
// main thread and inside run_with_stack.
struct LimitCase {
  const char* name;
  std::function<Result<Node>()> run;
  std::string expected;  // the error's display text; empty: any limit error
};

// sin(sin(...sin(t)...)), `levels` functions deep.
Node nested_sines(std::uint32_t levels) {
  // The result holds levels Sin nodes above the single t leaf.
  Node tree = sym("t");
  for (std::uint32_t i = 0; i < levels; ++i) tree = fn(Sin, tree);
  return tree;
}

std::vector<LimitCase> limit_cases() {
  const Node t = sym("t");
  // Computed once for the four depth rows.
  const std::string too_deep = depth_limit_error().display();
  // The series order limit is 170 and its message quotes the full requested order; the deep
  // nested-parentheses text only has to fail with some limit error, checked through
  // is_limit_error.
  return {
      {"series of order 10^18", [t] { return t.series("t", num(0), 1'000'000'000'000'000'000ULL); },
       "Series order 1000000000000000000 exceeds the limit of 170"},
      {"laplace of t^1e15", [t] { return laplace(pow(t, num(1e15)), "t", "s"); },
       "Unsupported exponent for t^n in laplace"},
      {"laplace of t*sin(t)", [t] { return laplace(mul({t, fn(Sin, t)}), "t", "s"); },
       "Laplace transform not implemented for expression 'sin(t) * t'"},
      {"laplace past the depth limit", [] { return laplace(nested_sines(kMaxDepth), "t", "s"); }, too_deep},
      {"inv_laplace past the depth limit", [] { return inv_laplace(nested_sines(kMaxDepth), "s", "t"); }, too_deep},
      {"series past the depth limit", [] { return nested_sines(kMaxDepth).series("t", num(0), 2); }, too_deep},
      {"dsolve of a side past the depth limit",
       [] { return dsolve_sides(sym("y'"), nested_sines(kMaxDepth), "deep", "y", "t"); }, too_deep},
      {"dsolve of 100000 nested parentheses",
       [] { return dsolve(std::string(100'000, '(') + "y'" + std::string(100'000, ')'), "y", "x"); }, ""},
  };
}

// ASSERT_FALSE leaves this helper, not the test, on the first case that succeeds, so later cases
// are then skipped.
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

TEST(SymbolicTransformLimits, PastTheLimitsEachOperationEndsWithAnError) { expect_limit_errors(); }

// The same cases again through stack_test::run_with_stack with kOneMebibyte.
TEST(SymbolicTransformLimits, OnAOneMebibyteStackToo) {
  stack_test::run_with_stack(stack_test::kOneMebibyte, expect_limit_errors);
}

// Just below the depth limit the operations still answer.
TEST(SymbolicTransformLimits, JustBelowTheDepthLimitOnAOneMebibyteStack) {
  stack_test::run_with_stack(stack_test::kOneMebibyte, [] {
    // Two levels below kMaxDepth, so wrapping it in 1/deep reaches the limit without passing it.
    const Node deep = nested_sines(kMaxDepth - 2);  // 1/deep is at the limit
    // Each still ends with its own ordinary message rather than the depth error, and the order 0
    // series of nested sines at t = 0 is the number 0.
    EXPECT_EQ(laplace(deep, "t", "s").error().display(), "Unsupported inner arg in sin for laplace");
    EXPECT_EQ(inv_laplace(div(num(1), deep), "s", "t").error().display(),
              fmt::format("Inverse Laplace transform not implemented for expression '{}'", div(num(1), deep)));
    const Result<Node> value = deep.series("t", num(0), 0);
    ASSERT_TRUE(value.has_value()) << value.error().display();
    EXPECT_TRUE(value->is_number(0));
  });
}

}  // namespace
}  // namespace korvane::symbolic
