// Substitution and Taylor series: what substitution rewrites and what it leaves bound,
// the expansions of the edge cases, and the order limit.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "core/text/number_text.hpp"
#include "script/symbolic/double_double.hpp"
#include "script/symbolic/limits.hpp"
#include "script/symbolic/parser.hpp"
#include "script/symbolic/taylor.hpp"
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

// The canonical text of the series of `text` in x, or the message of its error.
std::string series_outcome(const char* text, const Node& point, std::uint64_t order) {
  Result<Node> tree = SymbolicParser::parse_str(text);
  if (!tree) throw InternalFault(std::string("test expression does not parse: ") + text);
  const Result<Node> result = tree->series("x", point, order);
  return result ? result->to_kvn_string() : result.error().display();
}

// A series and what it gives: the canonical text, or the error's message.
struct OutcomeRow {
  const char* text;
  Node point;
  std::uint64_t order;
  const char* expected;
};

// About a number, an expression of the variable alone whose functions fold there is
// expanded from the Taylor coefficients that Taylor-mode arithmetic carries (no
// derivative tree is built): long orders come quickly and integer derivatives stay
// exact. Where the expression has no derivatives at the point, there is no polynomial.
TEST(SymbolicSeries, TaylorArithmeticAboutANumber) {
  const OutcomeRow rows[] = {
      {"1/(1-x)", num(0), 12, "1 + x^10 + x^11 + x^12 + x^2 + x^3 + x^4 + x^5 + x^6 + x^7 + x^8 + x^9 + x"},
      {"1/(1 + x^2)", num(0), 10, "-1 * x^10 - 1 * x^2 - 1 * x^6 + 1 + x^4 + x^8"},
      {"atan(x)", num(0), 10, "(-1 * x^3)/3 + (-1 * x^7)/7 + x^5/5 + x^9/9 + x"},
      {"sqrt(1 + x)", num(0), 10,
       "(-1 * x^2)/8 + x^3/16 + x/2 - 0.009273529052734375 * x^10 - 0.013092041015625 * x^8 - 0.0205078125 * x^6 - "
       "0.0390625 * x^4 + 0.0109100341796875 * x^9 + 0.01611328125 * x^7 + 0.02734375 * x^5 + 1"},
      {"ln(1+x)", num(0), 20,
       "(-1 * x^10)/10 + (-1 * x^12)/12 + (-1 * x^14)/14 + (-1 * x^16)/16 + (-1 * x^18)/18 + (-1 * x^2)/2 + "
       "(-1 * x^20)/20 + (-1 * x^4)/4 + (-1 * x^6)/6 + (-1 * x^8)/8 + x^11/11 + x^13/13 + x^15/15 + x^17/17 + "
       "x^19/19 + x^3/3 + x^5/5 + x^7/7 + x^9/9 + x"},
      {"ln(x)", num(1), 3, "(-1 * (x - 1)^2)/2 + (x - 1)^3/3 + x - 1"},
      {"abs(x^2)", num(0), 3, "x^2"},  // abs of something that keeps its sign
      {"sqrt(x)", num(0), 0, "0"},
      {"sqrt(x)", num(0), 2, "Series of sqrt(x) about x = 0 does not exist"},
      {"x^1.5", num(0), 3, "Series of x^1.5 about x = 0 does not exist"},
      {"1/x", num(0), 3, "Series of 1/x about x = 0 does not exist"},
      {"sin(x)/x", num(0), 3, "(-1 * x^2)/6 + 1"},  // the leading zeros of the quotient cancel
      {"abs(x)", num(0), 3, "Series of abs(x) about x = 0 does not exist"},
      {"ln(x)", num(0), 2, "Series of ln(x) about x = 0 does not exist"},
      {"ln(x)", num(-1), 2, "Series of ln(x) about x = -1 does not exist"},
      {"asec(x)", num(1), 2, "Series of asec(x) about x = 1 does not exist"},
      {"cot(x)", num(0), 2, "Series of cot(x) about x = 0 does not exist"},
      // Expanded by differentiation (a value stays symbolic, or a fractional power of
      // what vanishes to second order): a coefficient of numbers that simplification
      // leaves as 0/0 or 1/0 does not exist either.
      {"sqrt(x^2)", num(0), 2, "Series of sqrt(x^2) about x = 0 does not exist"},
      {"asin(x)", num(1), 2, "Series of asin(x) about x = 1 does not exist"},
      {"acos(x)", num(-1), 1, "Series of acos(x) about x = -1 does not exist"},
      {"asin(x)", num(0.5), 1, "asin(0.5) + 1.1547005383792517 * (x - 0.5)"},
  };
  for (const OutcomeRow& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(series_outcome(row.text, row.point, row.order), row.expected);
  }
  // Order 30 of each (with x^28 or x^29), where derivative trees outgrew the node
  // limit; the oracle checks the coefficients against SymPy's.
  for (const char* text : {"1/(1-x)", "1/(1 + x^2)", "atan(x)", "sqrt(1 + x)", "ln(1+x)", "tan(x)", "asin(x)"}) {
    SCOPED_TRACE(text);
    const std::string outcome = series_outcome(text, num(0), 30);
    EXPECT_TRUE(outcome.contains("x^28") || outcome.contains("x^29")) << outcome;
  }
}

// A pole (csc, cot, csch, coth, a negative power or a quotient where its argument
// vanishes) beside a factor or a term that cancels it is no pole: the arithmetic carries
// Laurent series and cancels their leading zeros, as SymPy's series does. A pole that
// nothing cancels, or one inside a function, still means no series.
TEST(SymbolicSeries, APoleThatAFactorCancelsHasASeries) {
  const OutcomeRow rows[] = {
      {"x*csc(x)", num(0), 4, "x^2/6 + 0.019444444444444445 * x^4 + 1"},
      {"x*cot(x)", num(0), 4, "(-1 * x^2)/3 + (-1 * x^4)/45 + 1"},
      {"x^2*csc(x)^2", num(0), 4, "x^2/3 + x^4/15 + 1"},
      {"sin(x)*csc(x)", num(0), 4, "1"},
      {"(exp(x)-1)*csc(x)", num(0), 4, "x^2/3 + x^3/8 + x^4/18 + x/2 + 1"},
      {"x*coth(x)", num(0), 4, "(-1 * x^4)/45 + x^2/3 + 1"},
      {"(x - 1)*cot(x - 1)", num(1), 2, "(-1 * (x - 1)^2)/3 + 1"},
      {"csc(x) - 1/x", num(0), 3, "x/6 + 0.019444444444444445 * x^3"},
      {"x^(-2) * sin(x)^2", num(0), 2, "(-1 * x^2)/3 + 1"},
      {"csc(x)", num(0), 2, "Series of csc(x) about x = 0 does not exist"},
      {"x*csc(x)^2", num(0), 2, "Series of csc(x)^2 * x about x = 0 does not exist"},
      {"csc(x) + 1/x", num(0), 2, "Series of csc(x) + 1/x about x = 0 does not exist"},
      {"exp(1/x) * x", num(0), 2, "Series of exp(1/x) * x about x = 0 does not exist"},
      {"sin(csc(x)) * x", num(0), 2, "Series of sin(csc(x)) * x about x = 0 does not exist"},
      // About a symbol, or with another name, the numerator's and the denominator's
      // series are divided with their leading zeros cancelled.
      {"(x^2 - a^2)/(x - a)", a, 3, "2 * a + x - a"},
      {"sin(x - a)/(x - a)", a, 4, "(-1 * (x - a)^2)/6 + (x - a)^4/120 + 1"},
      {"(x - a)*csc(x - a)", a, 2, "(x - a)^2/6 + 1"},
      {"b*sin(x)/x", num(0), 3, "(-1 * x^2 * b)/6 + b"},
      {"sin(x - a)/(x - a)^2", a, 2, "Series of sin(x - a)/(x - a)^2 about x = a does not exist"},
  };
  for (const OutcomeRow& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(series_outcome(row.text, row.point, row.order), row.expected);
  }
}

// Past a square root's branch point that the expression does not keep, the series in s
// at x = a ± s² holds only even powers: acos(x)^2 about 1 is 2 (1 - x) + (x - 1)^2/3 -
// ..., as SymPy's series from either side. An odd power of the root is a branch point.
TEST(SymbolicSeries, ABranchPointTheExpressionDoesNotKeepHasASeries) {
  const OutcomeRow rows[] = {
      {"acos(x)^2", num(1), 3, "(x - 1)^2/3 - 0.08888888888888886 * (x - 1)^3 - 1.9999999999999996 * (x - 1)"},
      {"sin(acos(x))^2", num(1), 3, "-1 * (x - 1)^2 - 1.9999999999999996 * (x - 1)"},
      {"acos(x)", num(1), 3, "Series of acos(x) about x = 1 does not exist"},
      {"acos(x)^3", num(1), 3, "Series of acos(x)^3 about x = 1 does not exist"},
      {"acos(x)^2", num(-1), 3, "Series of acos(x)^2 about x = -1 does not exist"},
      {"asin(1 - x^2)", num(0), 3, "Series of asin(1 - x^2) about x = 0 does not exist"},
  };
  for (const OutcomeRow& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(series_outcome(row.text, row.point, row.order), row.expected);
  }
}

// A coefficient holding 1/0, 0/0, ln(0) or the root of a negative number has no value,
// also beside a value that stays symbolic (sin(1), exp(1)) or a name: the series does
// not exist, by Taylor-mode arithmetic and by differentiation alike. A coefficient with
// names has a value when it has one for some values of them (sqrt(0 - a) for a < 0).
TEST(SymbolicSeries, ACoefficientWithoutAFiniteRealValueMeansNoSeries) {
  const OutcomeRow rows[] = {
      {"1/(x-1) + exp(x)", num(1), 1, "Series of 1/(x - 1) + exp(x) about x = 1 does not exist"},
      {"1/(x-1) + exp(x)", num(1), 0, "Series of 1/(x - 1) + exp(x) about x = 1 does not exist"},
      {"sin(1)/x", num(0), 1, "Series of sin(1)/x about x = 0 does not exist"},
      {"sqrt(x) + cos(x)", num(-1), 1, "Series of cos(x) + sqrt(x) about x = -1 does not exist"},
      {"ln(x)*sin(x+1)", num(0), 1, "Series of ln(x) * sin(1 + x) about x = 0 does not exist"},
      {"asin(tan(x))", num(1.5), 1, "Series of asin(tan(x)) about x = 1.5 does not exist"},
      {"a * ln(x)", num(0), 1, "Series of ln(x) * a about x = 0 does not exist"},
      {"e / x", num(0), 1, "Series of e/x about x = 0 does not exist"},
      {"sqrt(-1) * sin(x)", num(1), 1, "Series of sin(x) * sqrt(-1) about x = 1 does not exist"},
      {"ln(x - 1) * sin(x)", num(0.5), 1, "Series of ln(x - 1) * sin(x) about x = 0.5 does not exist"},
      {"1/(x - a)", a, 1, "Series of 1/(x - a) about x = a does not exist"},
      // Quotients whose numerator vanishes to a lower order than the denominator.
      {"sin(x)/x^2", num(0), 3, "Series of sin(x)/x^2 about x = 0 does not exist"},
      {"sqrt(x)/x", num(0), 2, "Series of sqrt(x)/x about x = 0 does not exist"},
      {"(exp(x) - 1)/(1 - cos(x))", num(0), 2, "Series of (exp(x) - 1)/(1 - cos(x)) about x = 0 does not exist"},
      // Numbers alone, by Taylor-mode arithmetic.
      {"1/(x - 1) + x^2", num(1), 2, "Series of 1/(x - 1) + x^2 about x = 1 does not exist"},
      // By the arithmetic with symbolic values as numbers, once the derivatives of
      // atan outgrow the node limit: the power's 26th derivative is infinite.
      {"atan(x) + (x - 0.5)^25.5", num(0.5), 30, "Series of atan(x) + (x - 0.5)^25.5 about x = 0.5 does not exist"},
      // Coefficients that have values for some values of the names.
      {"sqrt(x - a)", num(0), 1, "x/(2 * (0 - a)^0.5) + sqrt(0 - a)"},
      {"ln(a - x)", num(0), 1, "(-1 * x)/a + ln(a)"},
      {"ln(x)", a, 2, "(-1 * (x - a)^2)/(2 * a^2) + (x - a)/a + ln(a)"},
      {"b / (x - a)", add({a, one}), 1, "((0 - b) * (x - (1 + a)))/(1 + a - a)^2 + b/(1 + a - a)"},
  };
  for (const OutcomeRow& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(series_outcome(row.text, row.point, row.order), row.expected);
  }
}

// A series about a number that Taylor-mode arithmetic answers with every value as a
// number: the polynomial holds its highest power and no name but x.
struct NumbersRow {
  const char* text;
  double point;
  std::uint64_t order;
  const char* highest;
};

void expect_answered_with_numbers(const NumbersRow& row) {
  SCOPED_TRACE(std::string(row.text) + " about " + std::to_string(row.point));
  const std::string text = series_outcome(row.text, num(row.point), row.order);
  EXPECT_TRUE(text.contains(row.highest)) << text;
  const Result<Node> result = SymbolicParser::parse_str(text);
  ASSERT_TRUE(result.has_value()) << text;
  std::set<std::string> names;
  result->free_symbols(names);
  EXPECT_EQ(names, std::set<std::string>{"x"}) << text;  // no value left symbolic
}

// Where the derivative trees about a number outgrow the node limit because a value
// stays symbolic (sqrt(2), ln(1.5), acos(0) = pi/2), the coefficients come from
// Taylor-mode arithmetic with those values as numbers; the SymPy oracle checks them.
TEST(SymbolicSeries, PastTheNodeLimitValuesThatStaySymbolicAreTakenAsNumbers) {
  const NumbersRow rows[] = {
      {"sqrt(x)", 2, 10, "(x - 2)^10"},
      {"atan(x)", 0.5, 30, "(x - 0.5)^30"},
      {"acos(x)", 0, 30, "x^29"},
  };
  for (const NumbersRow& row : rows) expect_answered_with_numbers(row);
  // A lower order keeps the symbolic value.
  EXPECT_EQ(series_outcome("sqrt(x)", num(2), 1), "0.35355339059327373 * (x - 2) + sqrt(2)");
}

// The derivative trees keep the powers that quotients leave (the tenth derivative of
// ln(x) stands over x^1024), so at 2, 0.25 or 0.5 the numbers of a coefficient pass the
// range of double although it is finite: the arithmetic answers those series, and with
// another name in the text the trees fail at the node limit, never as not existing.
TEST(SymbolicSeries, ACoefficientPastTheRangeOfDoubleIsNotAMissingOne) {
  const NumbersRow rows[] = {
      {"ln(x)", 2, 11, "(x - 2)^11"},
      {"ln(x)", 0.25, 11, "(x - 0.25)^11"},
      {"atan(x)", 5, 12, "(x - 5)^12"},
      {"e/x", 0.5, 16, "(x - 0.5)^16"},
  };
  for (const NumbersRow& row : rows) expect_answered_with_numbers(row);
  EXPECT_EQ(series_outcome("1/x - b", num(0.5), 12), size_limit_error().display());
  // One order lower the derivatives answer, with the value that stays symbolic.
  EXPECT_TRUE(series_outcome("ln(x)", num(2), 10).contains("ln(2)"));
  // Coefficients without a value still mean no series, with a name too.
  EXPECT_EQ(series_outcome("1/(x - 2) + ln(x) + b", num(2), 11),
            "Series of 1/(x - 2) + ln(x) + b about x = 2 does not exist");
}

// A series whose coefficients exist but pass the range of double (e^1000) says so,
// whichever way found no doubles for it; e^700 is still a double.
TEST(SymbolicSeries, CoefficientsPastTheRangeOfDoubleAreRefusedAsSuch) {
  const OutcomeRow rows[] = {
      {"exp(x)*sin(x)", num(1000), 3,
       "Series of exp(x) * sin(x) about x = 1000 cannot be computed: a coefficient passes the range of double"},
      {"exp(x)", num(1000), 0,
       "Series of exp(x) about x = 1000 cannot be computed: a coefficient passes the range of double"},
      {"exp(2*x)/3", num(400), 5,
       "Series of exp(2 * x)/3 about x = 400 cannot be computed: a coefficient passes the range of double"},
      {"cosh(x)", num(-800), 2,
       "Series of cosh(x) about x = -800 cannot be computed: a coefficient passes the range of double"},
      // Not a matter of range: a pole stays a pole.
      {"exp(x)/(x - 1000)", num(1000), 2, "Series of exp(x)/(x - 1000) about x = 1000 does not exist"},
  };
  for (const OutcomeRow& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(series_outcome(row.text, row.point, row.order), row.expected);
  }
  EXPECT_TRUE(series_outcome("exp(x)*sin(x)", num(700), 3).contains("(x - 700)^3"));
}

// sin, cos, tan and their reciprocals of an argument past 2^40 are refused at order 0:
// the residue of its rounding leaves no phase (exp(40) is 2.35e17, sin(e^40) is 0.948,
// the doubles' value -0.13, and the coefficient read 0 within its bound). Below, the
// values are kept and checked as before.
TEST(SymbolicSeries, ACircularFunctionOfAnArgumentWithoutPhaseIsRefused) {
  const OutcomeRow rows[] = {
      {"sin(exp(x))", num(40), 0, "Series of sin(exp(x)) about x = 40 cannot be computed to full precision at order 0"},
      {"sin(exp(x))", num(40), 5, "Series of sin(exp(x)) about x = 40 cannot be computed to full precision at order 0"},
      {"cos(exp(x))", num(40), 3, "Series of cos(exp(x)) about x = 40 cannot be computed to full precision at order 0"},
      {"sec(exp(x))", num(40), 1, "Series of sec(exp(x)) about x = 40 cannot be computed to full precision at order 0"},
      {"cot(x^2)", num(-3e6), 1,
       "Series of cot(x^2) about x = -3000000 cannot be computed to full precision at order 0"},
      {"x*csc(x)", num(2e12), 2,
       "Series of csc(x) * x about x = 2000000000000 cannot be computed to full precision at order 0"},
      {"sin(1e20*x)", num(0.3), 0,
       "Series of sin(100000000000000000000 * x) about x = 0.3 cannot be computed to full precision at order 0"},
  };
  for (const OutcomeRow& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(series_outcome(row.text, row.point, row.order), row.expected);
  }
  // sin(1e6) keeps its phase; a text with another name is not judged by the names' values.
  EXPECT_EQ(series_outcome("sin(x)", num(1e6), 2),
            "(-1 * (x - 1000000)^2 * sin(1000000))/2 + cos(1000000) * (x - 1000000) + sin(1000000)");
  EXPECT_EQ(series_outcome("sin(a*exp(x))", num(40), 0), "sin(235385266837020000 * a)");
}

// Coefficients rather than derivative values: 2^170 and 1000^120/120! are finite
// although 2^170 · 170! and 1000^120 are not; rational functions of whole numbers keep
// whole coefficients exact; abs and sqrt of a number whose value is exact, and 0 to a
// power above 0, take their values.
TEST(SymbolicSeries, CoefficientsStayFiniteAndExact) {
  struct Row {
    const char* text;
    double point;
    std::uint64_t order;
    std::vector<const char*> holds;  // parts of the canonical text
  };
  const Row rows[] = {
      {"1/(1-2*x)", 0, 170, {"4 * x^2", "2 * x", "1 +"}},
      {"exp(1000*x)", 0, 120, {"* x^120", "500000 * x^2", "1000 * x"}},
      {"1/(1 + x)^2", 0, 30, {"- 24 * x^23", "- 28 * x^27", "+ 29 * x^28", "+ 31 * x^30"}},
      {"1/(1 - x)^3", 0, 30, {"325 * x^24", "496 * x^30"}},
      {"0^x", 10, 5, {"0"}},
      {"sqrt(x)", 0.0625, 2, {"-8 * (x - 0.0625)^2 + 2 * (x - 0.0625) + 0.25"}},
      {"abs(x) * sin(x)", 0.25, 2, {"sin(0.25)/4 + (cos(0.25)/4 + sin(0.25)) * (x - 0.25)"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const std::string text = series_outcome(row.text, num(row.point), row.order);
    for (const char* part : row.holds) EXPECT_TRUE(text.contains(part)) << part << " in " << text;
  }
  const std::string power_of_two = korvane::text::plain_number_text(std::ldexp(1.0, 170)) + " * x^170";
  EXPECT_TRUE(series_outcome("1/(1-2*x)", num(0), 170).contains(power_of_two));
  // Whole coefficients carry no decimals (the SymPy oracle compares them exactly).
  for (const char* text : {"1/(1 + x)^2", "1/(1 - x)^3", "(1 + 2*x)/(1 - x - x^2)", "1/(1-2*x)"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(series_outcome(text, num(0), 50).contains('.'));
  }
  EXPECT_EQ(series_outcome("0^x", num(10), 0), "0");
  EXPECT_EQ(series_outcome("abs(x)", num(0.25), 8), "x");
  EXPECT_EQ(series_outcome("0^x", num(-1), 2), "Series of 0^x about x = -1 does not exist");
  EXPECT_EQ(series_outcome("0^x", num(0), 2), "Series of 0^x about x = 0 does not exist");
}

// Each coefficient carries its rounding error: one within it of 0 is 0, so products
// whose coefficients cancel exactly print no residue of the arithmetic as terms (SymPy's
// series agree, term for term).
TEST(SymbolicSeries, ACoefficientWithinItsRoundingErrorOfZeroIsZero) {
  const OutcomeRow rows[] = {
      {"sin(x)^2 + cos(x)^2", num(0), 10, "1"},
      {"exp(x)*exp(-x)", num(0), 8, "1"},
      {"exp(x)*cos(x)", num(0), 6, "(-1 * x^3)/3 + (-1 * x^4)/6 + (-1 * x^5)/30 + 1 + x"},
      {"exp(-x)*cos(x)", num(0), 7, "(-1 * x^4)/6 + (-1 * x^7)/630 + x^3/3 + x^5/30 - 1 * x + 1"},
      {"sin(x)*exp(-x)", num(0), 12,
       "(-1 * x^10)/113400 + (-1 * x^5)/30 + (-1 * x^7)/630 + x^11/1247400 + x^3/3 + x^6/90 + x^9/22680 - 1 * x^2 + "
       "x"},
      {"cosh(x)^2 - sinh(x)^2", num(0), 9, "1"},
      {"tan(x)*cos(x) - sin(x)", num(0), 15, "0"},
  };
  for (const OutcomeRow& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(series_outcome(row.text, row.point, row.order), row.expected);
  }
}

// A coefficient whose rounding error passes 1e-12 of it is refused rather than printed:
// sin(asin(sqrt(x))) is sqrt(x), but its coefficients about 0.75 come from two series
// that grow like 4^k and cancel to (4/3)^k, losing a digit every two orders. The long
// double arithmetic keeps them to 1e-12 up to order 12, where the double one stops at 9.
TEST(SymbolicSeries, ACoefficientThatLostPrecisionIsRefused) {
  const OutcomeRow rows[] = {
      {"sin(asin(sqrt(x)))", num(0.75), 26,
       "Series of sin(asin(sqrt(x))) about x = 0.75 cannot be computed to full precision at order 13"},
      {"sin(asin(sqrt(x)))", num(0.75), 13,
       "Series of sin(asin(sqrt(x))) about x = 0.75 cannot be computed to full precision at order 13"},
  };
  for (const OutcomeRow& row : rows) {
    SCOPED_TRACE(row.order);
    EXPECT_EQ(series_outcome(row.text, row.point, row.order), row.expected);
  }
  // One order lower every coefficient holds: binom(1/2, k) 0.75^(1/2 - k), to 1e-12.
  const Result<Node> lower = SymbolicParser::parse_str("sin(asin(sqrt(x)))")->series("x", num(0.75), 12);
  ASSERT_TRUE(lower.has_value()) << lower.error().display();
  double binomial = 1.0;
  for (int k = 0; k <= 12; ++k) {
    SCOPED_TRACE(k);
    if (k > 0) binomial *= (0.5 - (k - 1)) / k;
    const double expected = binomial * std::pow(0.75, 0.5 - k);
    const Result<Node> derivative = lower->diff_node_n("x", static_cast<std::uint64_t>(k));
    ASSERT_TRUE(derivative.has_value());
    double factorial = 1.0;
    for (int j = 2; j <= k; ++j) factorial *= j;
    const std::pair<std::string, double> at[] = {{"x", 0.75}};
    const std::optional<double> value = numeric_value(*derivative, at);
    ASSERT_TRUE(value.has_value());
    EXPECT_NEAR(*value / factorial / expected, 1.0, 1e-11);
  }
}

// A coefficient 0 within its rounding bound is 0 only where the arithmetic shows it to
// be: recomputed in long double with the numbers as written, these values (5e-9, 1,
// -5e-17 about 1e8) survive where double lost them, and the series is refused rather
// than read as 0. Identities whose coefficients are 0 keep their answer.
TEST(SymbolicSeries, ACoefficientLostToRoundingIsNoZero) {
  const OutcomeRow refused[] = {
      {"sqrt(x^2 + 1) - x", num(1e8), 0,
       "Series of sqrt(1 + x^2) - x about x = 100000000 cannot be computed to full precision at order 0"},
      {"x - sqrt(x^2 - 1)", num(1e8), 2,
       "Series of x - sqrt(x^2 - 1) about x = 100000000 cannot be computed to full precision at order 0"},
      {"cos(1/x) - 1", num(1e8), 0,
       "Series of cos(1/x) - 1 about x = 100000000 cannot be computed to full precision at order 0"},
      {"x^2 + 1 - x^2", num(1e8), 0,
       "Series of 1 + x^2 - x^2 about x = 100000000 cannot be computed to full precision at order 0"},
  };
  for (const OutcomeRow& row : refused) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(series_outcome(row.text, row.point, row.order), row.expected);
  }
  // Where the engine keeps them, the same texts answer (1e4: sqrt(1e8 + 1) - 1e4 is
  // 5e-5, kept as that exact difference), read in long double.
  const std::pair<std::string, double> at_point[] = {{"x", 1e4}};
  const Result<Node> kept = SymbolicParser::parse_str("sqrt(x^2 + 1) - x")->series("x", num(1e4), 0);
  ASSERT_TRUE(kept.has_value()) << kept.error().display();
  const std::optional<RoundedValue> value = rounded_numeric_value(*kept, at_point);
  ASSERT_TRUE(value.has_value());
  EXPECT_NEAR(static_cast<double>(value->value / (std::sqrt(1e8 + 1.0L) - 1e4L)), 1.0, 1e-10);
  // Identities: every coefficient past the constant is 0, about 0 and about 1.7.
  const std::pair<std::string, double> beside[] = {{"x", 1.7 + 0.25}};
  for (const char* text : {"exp(x)*exp(-x)", "sin(x)^2 + cos(x)^2", "cosh(x)^2 - sinh(x)^2"}) {
    for (const double point : {0.0, 1.7}) {
      SCOPED_TRACE(std::string(text) + " about " + std::to_string(point));
      const Result<Node> series = SymbolicParser::parse_str(text)->series("x", num(point), 8);
      ASSERT_TRUE(series.has_value()) << series.error().display();
      EXPECT_FALSE(series->depends_on("x")) << series->to_kvn_string();
      EXPECT_NEAR(*numeric_value(*series, beside), 1.0, 1e-14);
    }
  }
}

// Every order asked is given: sin(x)/x about 1.7 to order 8, where double arithmetic
// loses four digits by then. Each coefficient against the Cauchy product of sin's
// coefficients with those of 1/x, Σ_j s_j (-1)^(k-j) / a^(k-j+1), in long double.
TEST(SymbolicSeries, EveryOrderAskedOfAQuotientAboutADecimal) {
  constexpr long double a = 1.7L;
  for (const std::uint64_t order : {7U, 8U}) {
    SCOPED_TRACE(order);
    const Result<Node> series = SymbolicParser::parse_str("sin(x)/x")->series("x", num(1.7), order);
    ASSERT_TRUE(series.has_value()) << series.error().display();
    long double factorial = 1.0L;
    for (std::uint64_t k = 0; k <= order; ++k) {
      if (k > 0) factorial *= static_cast<long double>(k);
      long double expected = 0.0L;
      long double sin_factorial = 1.0L;
      for (std::uint64_t j = 0; j <= k; ++j) {
        if (j > 0) sin_factorial *= static_cast<long double>(j);
        const long double derivative = (j % 4 == 0) ? std::sin(a) : (j % 4 == 1) ? std::cos(a)
                                       : (j % 4 == 2) ? -std::sin(a) : -std::cos(a);
        const long double reciprocal = (((k - j) % 2 == 0) ? 1.0L : -1.0L) / std::pow(a, static_cast<long double>(k - j + 1));
        expected += derivative / sin_factorial * reciprocal;
      }
      const Result<Node> derivative = series->diff_node_n("x", k);
      ASSERT_TRUE(derivative.has_value());
      const std::pair<std::string, double> at[] = {{"x", 1.7}};
      const std::optional<double> value = numeric_value(*derivative, at);
      ASSERT_TRUE(value.has_value());
      EXPECT_NEAR(static_cast<double>(*value / factorial / expected), 1.0, 1e-11) << k;
    }
  }
}

// A series about a number a that starts c_0 + (x - a) writes the constant c_0 - a
// beside x where that difference is exact; otherwise it keeps both numbers.
TEST(SymbolicSeries, TheConstantFoldsWithTheDisplacementWhereExact) {
  const OutcomeRow rows[] = {
      {"abs(x)", num(0.25), 8, "x"},
      {"x", num(0.1), 3, "x"},
      {"x + 1", num(1), 3, "1 + x"},
      {"x^2 + x", num(0.5), 2, "2 * (x - 0.5) + 0.75 + (x - 0.5)^2"},
      {"abs(x)", num(-0.25), 3, "-1 * x"},                   // the series ends: -x exactly
      {"abs(x) * 3", num(0.5), 2, "3 * x"},
      {"2 * x + 1", num(0.25), 4, "2 * x + 1"},
      {"0.1 * x", num(0.3), 3, "(x - 0.3)/10 + 0.03"},     // 0.1 * 0.3 is not exact
      {"x^2", num(3), 1, "6 * (x - 3) + 9"},             // cut at order 1, it may go on
      {"ln(x)", num(1), 2, "(-1 * (x - 1)^2)/2 + x - 1"},
      {"x + 0.3", num(0.7), 1, "0.30000000000000004 + x"},  // 0.3 + 0.7 - 0.7, exactly
      {"x + 0.1", num(1e-17), 1, "0.10000000000000002 + x - 0.00000000000000001"},  // not exact
  };
  for (const OutcomeRow& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(series_outcome(row.text, row.point, row.order), row.expected);
  }
}

// Another name, a symbolic point or a function value that stays symbolic keeps the
// expansion by differentiation, with the texts it gives.
TEST(SymbolicSeries, SymbolicValuesAreDifferentiated) {
  struct Row {
    const char* text;
    Node point;
    const char* expected;
  };
  const Row rows[] = {
      {"sin(x)", num(1), "(-1 * (x - 1)^2 * sin(1))/2 + cos(1) * (x - 1) + sin(1)"},
      {"sin(x)", a, "(-1 * (x - a)^2 * sin(a))/2 + cos(a) * (x - a) + sin(a)"},
      {"a*sin(x)", num(0), "a * x"},
      {"2^x", num(0), "(ln(2)^2 * x^2)/2 + ln(2) * x + 1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(series_outcome(row.text, row.point, 2), row.expected);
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

// The double-double arithmetic: sums and products exact where their result fits in two
// doubles, a quotient to about 2^-104, and a result past double's range that part alone.
TEST(DoubleDouble, CarriesTheDigitsADoubleDrops) {
  const DoubleDouble unity = 1.0;
  EXPECT_EQ(((unity + 0x1p-60) - unity).hi(), 0x1p-60);
  const DoubleDouble square = DoubleDouble(0x1p27 + 1) * DoubleDouble(0x1p27 + 1);  // 2^54 + 2^28 + 1
  EXPECT_EQ(square.hi(), 0x1p54 + 0x1p28);
  EXPECT_EQ(square.lo(), 1.0);
  const DoubleDouble third = unity / 3.0;
  EXPECT_LE(std::fabs((third * 3.0 - unity).hi()), 0x1p-104);
  const DoubleDouble tenth = unity / 10.0;  // 0.1 less the double nearest to it
  EXPECT_EQ(tenth.hi(), 0.1);
  EXPECT_NEAR(tenth.lo(), -5.551115123125783e-18, 1e-33);
  EXPECT_EQ((DoubleDouble(1e308) * 10.0).hi(), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan((DoubleDouble(0.0) / 0.0).hi()));
  EXPECT_TRUE(DoubleDouble(0x1p60, 1.0) > DoubleDouble(0x1p60));
  EXPECT_TRUE(DoubleDouble(-1.0, 0x1p-60) < DoubleDouble(-1.0, 0x1p-59));
  EXPECT_TRUE(is_whole(DoubleDouble(0x1p60, 3.0)));
  EXPECT_FALSE(is_whole(DoubleDouble(0x1p60, 0.5)));
  EXPECT_FALSE(is_whole(DoubleDouble(2.5)));
}

}  // namespace
}  // namespace korvane::symbolic
