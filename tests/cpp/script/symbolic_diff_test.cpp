// Differentiation: the rule of every kind, the three power cases, names with and
// without a dependent name, implicit differentiation of equations, n-th derivatives.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "script/symbolic/limits.hpp"
#include "script/symbolic/parser.hpp"
#include "script/symbolic/taylor.hpp"
#include "symbolic_test_support.hpp"

namespace korvane::symbolic {
namespace {

using namespace testing;
using enum NodeKind;

// Shared leaves for the rows; one also appears as x's own derivative, the last factor of each
// chain rule.
const Node x = sym("x"), y = sym("y"), a = sym("a"), one = num(1);

struct Row {
  const char* name;
  Node input;
  Node expected;  // compared by debug text, so the exact tree
};

// Differentiates each input by x, with an optional dependent name, and compares debug texts.
// Results are therefore checked unsimplified, with every factor 1 and term 0 left in place.
void check_rows(std::span<const Row> rows, std::optional<std::string_view> dependent = std::nullopt) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Result<Node> result = row.input.diff_node_implicit("x", dependent);
    ASSERT_TRUE(result.has_value()) << result.error().display();
    EXPECT_EQ(result->debug(), row.expected.debug());
  }
}

// Each rule is written at the argument and multiplied by the argument's derivative, which is one
// for x and comes last: sin(x) gives cos(x) * 1. Negated rules put -1 first. For ln and the
// inverse functions the row is a quotient with 1 on top and no trailing factor. The last row shows
// the inner derivative nested as its own product.
TEST(SymbolicDiff, EveryFunctionRuleAtTheVariable) {
  const Node sqrt_one_minus_square = pow(sub(one, pow(x, num(2))), num(0.5));
  const Node abs_times_root = mul({fn(Abs, x), pow(sub(pow(x, num(2)), one), num(0.5))});
  const Row rows[] = {
      {"sin", fn(Sin, x), mul({fn(Cos, x), one})},
      {"cos", fn(Cos, x), mul({num(-1), fn(Sin, x), one})},
      {"tan", fn(Tan, x), mul({pow(fn(Sec, x), num(2)), one})},
      {"cot", fn(Cot, x), mul({num(-1), pow(fn(Csc, x), num(2)), one})},
      {"sec", fn(Sec, x), mul({fn(Sec, x), fn(Tan, x), one})},
      {"csc", fn(Csc, x), mul({num(-1), fn(Csc, x), fn(Cot, x), one})},
      {"asin", fn(Arcsin, x), div(one, sqrt_one_minus_square)},
      {"acos", fn(Arccos, x), mul({num(-1), div(one, sqrt_one_minus_square)})},
      {"atan", fn(Arctan, x), div(one, add({one, pow(x, num(2))}))},
      {"acot", fn(Arccot, x), mul({num(-1), div(one, add({one, pow(x, num(2))}))})},
      {"asec", fn(Arcsec, x), div(one, abs_times_root)},
      {"acsc", fn(Arccsc, x), mul({num(-1), div(one, abs_times_root)})},
      {"sinh", fn(Sinh, x), mul({fn(Cosh, x), one})},
      {"cosh", fn(Cosh, x), mul({fn(Sinh, x), one})},
      {"tanh", fn(Tanh, x), mul({pow(fn(Sech, x), num(2)), one})},
      {"coth", fn(Coth, x), mul({num(-1), pow(fn(Csch, x), num(2)), one})},
      {"sech", fn(Sech, x), mul({num(-1), fn(Sech, x), fn(Tanh, x), one})},
      {"csch", fn(Csch, x), mul({num(-1), fn(Csch, x), fn(Coth, x), one})},
      {"ln", fn(Ln, x), div(one, x)},
      {"exp", fn(Exp, x), mul({fn(Exp, x), one})},
      {"abs", fn(Abs, x), mul({div(x, fn(Abs, x)), one})},
      {"sqrt", fn(Sqrt, x), mul({num(0.5), pow(x, num(-0.5)), one})},
      {"chain factor last", fn(Sin, fn(Exp, x)), mul({fn(Cos, fn(Exp, x)), mul({fn(Exp, x), one})})},
  };
  check_rows(rows);
}

// Sums are differentiated term by term in order, zeros kept: x + a + 3 gives 1 + 0 + 0. A product
// gives one term per factor, with that factor replaced by its derivative. An empty product gives
// an empty sum. Dividing by a constant differentiates only the numerator and divides once. An
// integral over x gives back its integrand, and one over t is differentiated under the sign.
TEST(SymbolicDiff, NumbersSumsProductsQuotientsIntegrals) {
  const Row rows[] = {
      {"number", num(7), num(0)},
      {"sum in order", add({x, a, num(3)}), add({one, num(0), num(0)})},
      {"difference", sub(x, a), sub(one, num(0))},
      {"product, factor i replaced", mul({a, x, fn(Sin, x)}),
       add({mul({num(0), x, fn(Sin, x)}), mul({a, one, fn(Sin, x)}), mul({a, x, mul({fn(Cos, x), one})})})},
      {"empty product", mul({}), add({})},
      {"quotient", div(x, fn(Sin, x)),
       div(sub(mul({one, fn(Sin, x)}), mul({x, mul({fn(Cos, x), one})})), pow(fn(Sin, x), num(2)))},
      {"quotient by a constant, divided once", div(x, a), div(one, a)},
      {"integral over x is its integrand", integral(pow(x, num(2)), "x"), pow(x, num(2))},
      {"integral over t", integral(pow(x, num(2)), "t"),
       integral(mul({num(2), pow(x, num(1)), one}), "t")},
  };
  check_rows(rows);
  // Simplification turns the empty sum from the empty product into 0.
  EXPECT_EQ(mul({}).diff_node_implicit("x")->simplify().debug(), "Number(0.0)");
}

// A numeric exponent n gives n·x^(n−1)·x', left unfolded as x^1 for n = 2. A constant name a gives
// a·x^(a−1)·1. Any other exponent uses f^g·(g'·ln f + g·f'/f), so 2^x gives 2^x·(1·ln 2 + x·0/2).
TEST(SymbolicDiff, PowerCases) {
  const Row rows[] = {
      {"number exponent", pow(x, num(2)), mul({num(2), pow(x, num(1)), one})},
      {"constant exponent", pow(x, a), mul({a, pow(x, sub(a, one)), one})},
      {"varying exponent", pow(num(2), x),
       mul({pow(num(2), x), add({mul({one, fn(Ln, num(2))}), div(mul({x, num(0)}), num(2))})})},
  };
  check_rows(rows);
  EXPECT_EQ(pow(x, num(2)).diff_node_implicit("x")->simplify().to_kvn_string(), "2 * x");
  // After simplification the zero term is gone, leaving ln(2) * 2^x.
  EXPECT_EQ(pow(num(2), x).diff_node_implicit("x")->simplify().debug(),
            R"(Mul([Ln(Number(2.0)), Pow(Number(2.0), Symbol("x"))]))");
  // With a dependent name y, an exponent mentioning y varies.
  const Row dependent_rows[] = {
      {"exponent mentions the dependent name", pow(a, y),
       mul({pow(a, y), add({mul({sym("y'"), fn(Ln, a)}), div(mul({y, num(0)}), a)})})},
  };
  // With y as the dependent name, a^y counts as varying: its g' is the symbol y' where it would
  // otherwise be 0.
  check_rows(dependent_rows, "y");
}

// x gives 1 and other plain names give 0, with case mattering (X gives 0). Without a dependent
// name, any primed name gains one prime, while a bare run of primes gives 0. With dependent name
// y, only y and its primes or dy/dx (also written d(y)/d(x)) advance, to y' or d^2y/dx^2. z',
// dy/dt and yy give 0, so the whole base name must match.
TEST(SymbolicDiff, SymbolsWithAndWithoutADependentName) {
  struct NameRow {
    const char* name;
    std::optional<std::string_view> dependent;
    std::string expected;  // debug text
  };
  const NameRow rows[] = {
      {"x", std::nullopt, "Number(1.0)"},
      {"X", std::nullopt, "Number(0.0)"},
      {"y", std::nullopt, "Number(0.0)"},
      {"y'", std::nullopt, R"(Symbol("y''"))"},
      {"f1''", std::nullopt, R"(Symbol("f1'''"))"},
      {"ϕ'", std::nullopt, R"(Symbol("ϕ''"))"},
      {"'", std::nullopt, "Number(0.0)"},
      {"'''", std::nullopt, "Number(0.0)"},
      {"x'", std::nullopt, R"(Symbol("x''"))"},
      {"y", "y", R"(Symbol("y'"))"},
      {"y'", "y", R"(Symbol("y''"))"},
      {"y''", "y", R"(Symbol("y'''"))"},
      {"dy/dx", "y", R"(Symbol("d^2y/dx^2"))"},
      {"d(y)/d(x)", "y", R"(Symbol("d^2y/dx^2"))"},
      {"dy/dt", "y", "Number(0.0)"},
      {"z'", "y", "Number(0.0)"},
      {"yy", "y", "Number(0.0)"},
      {"x", "y", "Number(1.0)"},
      {"''", "y", "Number(0.0)"},
  };
  for (const NameRow& row : rows) {
    SCOPED_TRACE(fmt::format("{} with {}", row.name, row.dependent.value_or("none")));
    EXPECT_EQ(sym(row.name).diff_node_implicit("x", row.dependent)->debug(), row.expected);
  }
}

// A quantity follows the name rules and its result carries no unit. One difference from names:
// dv/dx with dependent v gives 0, where the symbol dy/dx advances to d^2y/dx^2.
TEST(SymbolicDiff, QuantitiesDifferentiateLikeNamesAndLoseTheirUnit) {
  struct QuantityRow {
    const char* name;
    std::optional<std::string_view> dependent;
    std::string expected;
  };
  const QuantityRow rows[] = {
      {"x", std::nullopt, "Number(1.0)"},
      {"v", std::nullopt, "Number(0.0)"},
      {"v'", std::nullopt, R"(Symbol("v''"))"},
      {"v", "v", R"(Symbol("v'"))"},
      {"dv/dx", "v", "Number(0.0)"},
  };
  for (const QuantityRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(q(row.name, metre()).diff_node_implicit("x", row.dependent)->debug(), row.expected);
  }
}

// Without a dependent name, one is picked from the equation and solved for its derivative when
// possible. For y = x^2 this gives y' = 2x, and for b = a·x the smallest name a is picked, giving
// a' = −a/x. Equations where y' is not isolated stay as differentiated equations, and with no
// candidate, as in x = 3, the result is 1 = 0. The names pi, e and sin are never candidates, and
// their product keeps the raw product-rule terms.
TEST(SymbolicDiff, EquationsSolveForTheDerivativeOfTheDependentName) {
  const Node y1 = sym("y'");
  const Row rows[] = {
      {"y = x^2", eqn(y, pow(x, num(2))), eqn(y1, mul({num(2), x}))},
      {"x^2 + y^2 = 25 stays unsolved", eqn(add({pow(x, num(2)), pow(y, num(2))}), num(25)),
       eqn(add({mul({num(2), x}), mul({num(2), y, y1})}), num(0))},
      {"y^2 = x", eqn(pow(y, num(2)), x), eqn(y1, div(one, mul({num(2), y})))},
      {"x = 3 has no candidate", eqn(x, num(3)), eqn(one, num(0))},
      {"pi, e and sin are never chosen", eqn(mul({sym("pi"), sym("e"), sym("sin")}), x),
       eqn(add({mul({num(0), sym("e"), sym("sin")}), mul({sym("pi"), num(0), sym("sin")}),
                mul({sym("pi"), sym("e"), num(0)})}),
           one)},
      {"the smallest name is chosen", eqn(sym("b"), mul({sym("a"), x})),
       eqn(sym("a'"), div(mul({num(-1), sym("a")}), x))},
  };
  check_rows(rows);
  // Every reserved name alone beside x leaves no candidate; a name differing in case is one.
  for (const char* name : {"e",     "ln",    "pi",     "sin",    "cos",    "tan",    "cot",    "sec",    "csc",
                           "abs",   "exp",   "log",    "asin",   "acos",   "atan",   "acot",   "asec",   "acsc",
                           "sinh",  "cosh",  "tanh",   "coth",   "sech",   "csch",   "sqrt",   "cosec",  "arcsin",
                           "arccos", "arctan", "arccot", "arcsec", "arccsc", "arccosec"}) {
    SCOPED_TRACE(name);
    // sin = x gives 0 = 1, the same as x = 3, because the reserved name is treated like a
    // constant. The case-differing Pi below is picked instead, giving Pi' = 1.
    EXPECT_EQ(eqn(sym(name), x).diff_node_implicit("x", std::nullopt)->debug(), eqn(num(0), one).debug());
  }
  EXPECT_EQ(eqn(sym("Pi"), x).diff_node_implicit("x", std::nullopt)->debug(), eqn(sym("Pi'"), one).debug());
}

TEST(SymbolicDiff, NthDerivatives) {
  // The result of higher orders is simplified between steps: x^3 three times gives 6, and sin
  // twice gives -1 * sin(x). Order 0 returns the input untouched, not even simplified.
  EXPECT_EQ(pow(x, num(3)).diff_node_n("x", 3)->debug(), "Number(6.0)");
  const Node unsimplified = add({x, num(0)});
  EXPECT_EQ(unsimplified.diff_node_n("x", 0)->debug(), unsimplified.debug());
  EXPECT_EQ(fn(Sin, x).diff_node_n("x", 2)->to_kvn_string(), "-1 * sin(x)");
  // The order limit itself, 1000, is accepted; 1001 is refused. The largest uint64 value is
  // reported in full, without wrapping.
  EXPECT_EQ(pow(x, num(3)).diff_node_n("x", kMaxDerivativeOrder)->debug(), "Number(0.0)");
  const Result<Node> over = x.diff_node_n("x", kMaxDerivativeOrder + 1);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().display(), "Derivative order 1001 exceeds the limit of 1000");
  EXPECT_EQ(x.diff_node_n("x", UINT64_MAX).error().display(),
            "Derivative order 18446744073709551615 exceeds the limit of 1000");
}

// A coefficient is never lost for its size: simplification writes 1e-300 * x^2 as a
// quotient by 1e300, whose square passes the range of double, so the derivative must
// divide by the constant once. Each derivative is read at x = 3 against c·2·3.
TEST(SymbolicDiff, ATinyOrHugeCoefficientSurvivesTheQuotientRule) {
  struct Case {
    const char* text;
    double slope_at_three;  // the derivative's value at x = 3
  };
  const Case cases[] = {
      {"1e-300*x^2", 6e-300},  {"x^2*1e-155", 6e-155},     {"x^2*1e-20", 6e-20},
      {"x^2/7e200", 6 / 7e200}, {"2.5e-160*x^3", 2.5e-160 * 27}, {"x/(3*1e300)", 1 / 3e300},
  };
  // Binds x to 3 for numeric evaluation; at that point 1e-300·x^2 should have the slope 2·3·1e-300
  // = 6e-300, and 2.5e-160·x^3 the slope 3·9·2.5e-160.
  const std::pair<std::string, double> at_three[] = {{"x", 3.0}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.text);
    const Result<Node> parsed = SymbolicParser::parse_str(row.text);
    ASSERT_TRUE(parsed.has_value());
    // Simplifying first gives the quotient form that the derivative must divide only once.
    const Result<Node> derivative = parsed->simplify().diff_node_n("x", 1);
    ASSERT_TRUE(derivative.has_value()) << derivative.error().display();
    const std::optional<double> value = numeric_value(*derivative, at_three);
    ASSERT_TRUE(value.has_value()) << derivative->to_kvn_string();
    // The values are far below any sensible absolute tolerance, so the ratio to the expected slope
    // is compared with 1 instead.
    EXPECT_NEAR(*value / row.slope_at_three, 1.0, 1e-14) << derivative->to_kvn_string();
  }
}

// A constant part without a real value fails every order, 0 included, with the error the
// script gives that computation; the check walks the tree as written, so a negative
// base to a fractional power is caught before simplification folds it.
TEST(SymbolicDiff, AConstantWithoutARealValueFailsEveryOrder) {
  struct Failing {
    const char* name;
    Node input;
    const char* message;
  };
  // The message names the offending value, so a difference that folds to −4, such as 2 − 6, yields
  // this same text.
  const std::string negative_root = "Domain error: sqrt of a negative value (-4) is undefined for real numbers";
  // When several constants fail, the first in reading order wins: in sqrt(-4) + ln(-1) the root is
  // reported. Failing constants are also found inside an equation and under a product or sum with
  // x.
  const Failing rows[] = {
      {"root of a negative number", fn(Sqrt, num(-4)), negative_root.c_str()},
      {"root of a negative difference", mul({x, fn(Sqrt, sub(num(2), num(6)))}), negative_root.c_str()},
      {"log of -1", add({x, fn(Ln, num(-1))}), "Domain error: ln of a non-positive value (-1) is undefined for real numbers"},
      {"log of 0", fn(Ln, num(0)), "Domain error: ln of a non-positive value (0) is undefined for real numbers"},
      {"asin past 1", fn(Arcsin, num(2)), "Domain error: asin of a value outside [-1, 1] (2) is undefined for real numbers"},
      {"acos below -1", fn(Arccos, num(-1.5)),
       "Domain error: acos of a value outside [-1, 1] (-1.5) is undefined for real numbers"},
      {"asec inside", fn(Arcsec, num(0.5)), "Domain error: asec of a value inside (-1, 1) (0.5) is undefined for real numbers"},
      {"acsc inside", fn(Arccsc, num(-0.25)),
       "Domain error: acsc of a value inside (-1, 1) (-0.25) is undefined for real numbers"},
      {"negative base, fractional power", mul({x, pow(num(-8), div(num(1), num(3)))}),
       "Domain error: -8^0.3333333333333333 cannot be computed for a negative base with a non-integer exponent"},
      {"division by zero", div(x, sub(num(1), num(1))), "Division by zero"},
      {"cot at its pole", fn(Cot, num(0)), "Division by zero"},
      {"csch at its pole", fn(Csch, num(0)), "Division by zero"},
      {"inside an equation", eqn(add({pow(x, num(2)), pow(y, num(2))}), fn(Sqrt, num(-4))), negative_root.c_str()},
      {"first in reading order", add({fn(Sqrt, num(-4)), fn(Ln, num(-1))}), negative_root.c_str()},
  };
  for (const Failing& row : rows) {
    // Order 0 fails as well, so the check comes before the order-0 path, which otherwise returns
    // the input unchanged.
    for (const std::uint64_t n : {0, 1, 2, 5}) {
      SCOPED_TRACE(std::string(row.name) + ", order " + std::to_string(n));
      const Result<Node> result = row.input.diff_node_n("x", n);
      ASSERT_FALSE(result.has_value()) << result->to_kvn_string();
      EXPECT_EQ(result.error().display(), row.message);
    }
  }
}

// Constants with a real value pass, at the edge of a domain too, where the derivative of
// the constant is 0 rather than the chain rule's 0/0.
TEST(SymbolicDiff, ConstantsWithARealValueDifferentiateToZero) {
  struct Passing {
    const char* name;
    Node input;
    const char* expected;
  };
  // Constants at the edge of a domain pass. acos(-1) + x gives 1, because the constant's
  // derivative is 0 and the chain rule, which would divide by sqrt(0) there, is never applied to
  // it. asin(1) and acot(0) stay unevaluated as factors, and (−8)^3 folds to −512. A NaN written
  // directly is accepted and shows as NaN. sqrt(x − 6) is not constant, so it gets the chain-rule
  // result.
  const Passing rows[] = {
      {"asin at 1", mul({fn(Arcsin, one), x}), "asin(1)"},
      {"acos at -1", add({fn(Arccos, num(-1)), x}), "1"},
      {"asec at 1", add({fn(Arcsec, one), x}), "1"},
      {"root of 0", add({fn(Sqrt, num(0)), x}), "1"},
      {"acot at 0", mul({fn(Arccot, num(0)), x}), "acot(0)"},
      {"negative base, whole power", mul({pow(num(-8), num(3)), x}), "-512"},
      {"a NaN written as such", mul({num(std::nan("")), x}), "NaN"},
      {"a root of a name", fn(Sqrt, sub(x, num(6))), "1/(2 * (x - 6)^0.5)"},
  };
  for (const Passing& row : rows) {
    SCOPED_TRACE(row.name);
    const Result<Node> result = row.input.diff_node_n("x", 1);
    ASSERT_TRUE(result.has_value()) << result.error().display();
    EXPECT_EQ(result->to_kvn_string(), row.expected);
  }
}

}  // namespace
}  // namespace korvane::symbolic
