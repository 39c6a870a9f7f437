// ODE solving: each method's cases, the forms that fall through to the refusal, the
// name-based mentions, and the two helpers.
#include <gtest/gtest.h>

#include "script/symbolic/limits.hpp"
#include "script/symbolic/ode.hpp"
#include "small_stack.hpp"
#include "symbolic_test_support.hpp"

namespace korvane::symbolic {
namespace {

using namespace testing;
using enum NodeKind;

const Node x = sym("x"), y = sym("y"), y1 = sym("y'"), one = num(1);

struct Row {
  const char* text;      // the equation as written
  const char* expected;  // the canonical text of the solution, or the refusal's display
};

void check_rows(std::span<const Row> rows, std::string_view dependent = "y", std::string_view independent = "x") {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const Result<std::string> result = dsolve_str(row.text, dependent, independent);
    EXPECT_EQ(result ? *result : result.error().display(), row.expected);
  }
}

TEST(SymbolicOde, SecondOrderByTheCharacteristicRoots) {
  const Row rows[] = {
      {"y'' + y = 0", "y = cos(x) * C1 + sin(x) * C2"},
      {"y'' - 3y' + 2y = 0", "y = exp(2 * x) * C1 + exp(x) * C2"},
      {"y'' - 2y' + y = 0", "y = (C2 * x + C1) * exp(x)"},
      {"y'' + y = 5", "y = cos(x) * C1 + sin(x) * C2 + 5"},
      {"y'' + 2y' + 5y = 0", "y = (cos(2 * x) * C1 + sin(2 * x) * C2) * exp(-1 * x)"},
      {"y'' = 0", "y = C2 * x + C1"},
      // Without "=" the expression is set equal to 0.
      {"y'' + y", "y = cos(x) * C1 + sin(x) * C2"},
  };
  check_rows(rows);
}

TEST(SymbolicOde, FirstOrderLinearByTheIntegratingFactor) {
  const Row rows[] = {
      {"y' + 2y = 0", "y = C1/exp(2 * x)"},
      {"y' = x*y", "y = C1/exp((-1 * x^2)/2)"},
      {"y' - y = 1", "y = (-1 * exp(-1 * x) + C1)/exp(-1 * x)"},
  };
  check_rows(rows);
}

TEST(SymbolicOde, SeparableByIntegrationOfBothSides) {
  const Row rows[] = {
      // The negated right side stays one product, -1 * (1 + y): method 2 sees no
      // numeric multiple of y and no operand y, and solving does not undo the logarithm.
      // The integral over y is kept as integration built it.
      {"y' = y + 1", "ln(1 + y)/1 = C1 + x"},
      // The solver does not take a root beside the symbolic C1 + x: the relation stays implicit.
      {"y' = 1/y", "y^2/2 = C1 + x"},
      // 1/y^2 integrates as y^-2, and the relation -1/y = C1 + x is solved for y.
      {"y' = y^2", "y = -1/(C1 + x)"},
  };
  check_rows(rows);
}

TEST(SymbolicOde, FormsNoMethodTakes) {
  const Row rows[] = {
      {"2y' + 4y = 0", "Unable to analytically solve ODE '2y' + 4y = 0' for 'y' with respect to 'x'"},
      {"y = x", "Unable to analytically solve ODE 'y = x' for 'y' with respect to 'x'"},
      {"x*y'' + y = 0", "Unable to analytically solve ODE 'x*y'' + y = 0' for 'y' with respect to 'x'"},
      // A forcing term without a constant particular solution: the homogeneous part
      // alone is no solution.
      {"y'' = 1", "Unable to analytically solve ODE 'y'' = 1' for 'y' with respect to 'x'"},
      {"y'' + y = x", "Unable to analytically solve ODE 'y'' + y = x' for 'y' with respect to 'x'"},
      // Not linear: the coefficient of y mentions y (method 2), and then a factor
      // mentions both y and x (method 3).
      {"y' = y*sin(x*y)", "Unable to analytically solve ODE 'y' = y*sin(x*y)' for 'y' with respect to 'x'"},
      // A second derivative beside y' is no separable first order equation.
      {"y' = y*y''", "Unable to analytically solve ODE 'y' = y*y''' for 'y' with respect to 'x'"},
      // Coefficients past the range of a double give no roots.
      {"y'' + 1e400*y = 0", "Unable to analytically solve ODE 'y'' + 1e400*y = 0' for 'y' with respect to 'x'"},
  };
  check_rows(rows);
}

TEST(SymbolicOde, ParseErrorsPassThrough) {
  const Row rows[] = {
      {"y' = ", "Unexpected end of expression while parsing AST"},
      {"f(y) = 0", "Unknown symbolic function 'f'"},
  };
  check_rows(rows);
}

// y' + sin(y)*y = 0 is not linear in y: method 2 passes it on, and method 3 stops at
// the integral of 1/(sin(y)*y).
TEST(SymbolicOde, ACoefficientOfYThatMentionsYIsNotLinear) {
  const Row rows[] = {{"y' + sin(y)*y = 0", "Unsupported integration pattern: Quotient integration not supported"}};
  check_rows(rows);
}

// Mentions go by names: a name that merely contains the dependent name, or a function
// word that does, mentions nothing.
TEST(SymbolicOde, MentionsGoByNames) {
  const Row y_rows[] = {{"y' = ya*y", "y = C1/exp(-1 * x * ya)"}};
  check_rows(y_rows);
  const Row x_rows[] = {{"x' + x = exp(t)", "x = (integral(exp(t)^2, t) + C1)/exp(t)"}};
  check_rows(x_rows, "x", "t");
  const Row s_rows[] = {{"s' + s = sin(x)", "s = (integral(exp(x) * sin(x), x) + C1)/exp(x)"}};
  check_rows(s_rows, "s", "x");
}

TEST(SymbolicOde, SidesBuiltDirectlySolveAsParsedOnes) {
  const Result<Node> result = dsolve_sides(y1, mul({x, y}), "y' = x*y", "y", "x");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->to_kvn_string(), "y = C1/exp((-1 * x^2)/2)");
}

TEST(SymbolicOde, ExtractConstCoeff) {
  struct CoeffRow {
    const char* name;
    Node term;
    std::optional<double> expected;
  };
  const CoeffRow rows[] = {
      {"nested products spliced", mul({num(2), mul({num(3), y})}), 6.0},
      {"the symbol itself", y, 1.0},
      {"numbers on both sides", mul({num(0.5), y, num(4)}), 2.0},
      {"another symbol beside", mul({x, y}), std::nullopt},
      {"the symbol twice", mul({y, y}), std::nullopt},
      {"a number alone", num(3), std::nullopt},
      {"another name", x, std::nullopt},
      {"a primed name is another name", mul({num(2), y1}), std::nullopt},
      {"a power", mul({num(2), pow(y, num(2))}), std::nullopt},
      {"a quantity of that name", mul({num(2), q("y", metre())}), std::nullopt},
      {"numbers only", mul({num(2), num(3)}), std::nullopt},
  };
  for (const CoeffRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(extract_const_coeff(row.term, "y"), row.expected);
  }
}

TEST(SymbolicOde, ToAddTerms) {
  const Node a = sym("a"), b = sym("b"), c = sym("c");
  struct TermsRow {
    const char* name;
    Node node;
    std::vector<Node> expected;
  };
  const TermsRow rows[] = {
      {"difference", sub(a, b), {a, mul({num(-1), b})}},
      {"nested sums flattened in order", add({a, add({b, add({c, one})})}), {a, b, c, one}},
      {"a subtrahend negated whole", sub(a, add({b, c})), {a, mul({num(-1), add({b, c})}).simplify()}},
      {"a difference inside a sum", add({sub(a, b), c}), {a, mul({num(-1), b}), c}},
      {"any other node alone", mul({a, b}), {mul({a, b})}},
  };
  for (const TermsRow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<Node> terms = to_add_terms(row.node);
    ASSERT_EQ(terms.size(), row.expected.size());
    for (std::size_t i = 0; i < terms.size(); ++i) EXPECT_EQ(terms[i].debug(), row.expected[i].debug()) << i;
  }
}

// The splitting keeps its own stack: a chain of differences far past the depth limit.
TEST(SymbolicOde, ToAddTermsOfADeepChainOnASmallStack) {
  stack_test::run_with_stack(stack_test::kOneMebibyte, [] {
    Node chain = x;
    for (int i = 0; i < 50'000; ++i) chain = sub(chain, one);
    const std::vector<Node> terms = to_add_terms(chain);
    ASSERT_EQ(terms.size(), 50'001u);
    EXPECT_EQ(terms.front().debug(), x.debug());
    EXPECT_EQ(terms.back().debug(), num(-1).debug());
  });
}

TEST(SymbolicOde, SidesPastTheLimitsAreRefused) {
  Node deep = y;
  for (std::uint32_t i = 0; i < kMaxDepth; ++i) deep = fn(Sin, deep);
  const Result<Node> result = dsolve_sides(y1, deep, "deep", "y", "x");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), depth_limit_error());
}

}  // namespace
}  // namespace korvane::symbolic
