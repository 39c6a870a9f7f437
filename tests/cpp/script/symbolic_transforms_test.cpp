// Laplace transforms: every row of the forward and the inverse table, their refusals
// word for word, and the coefficient of t inside a function's argument.
#include <gtest/gtest.h>

#include "script/symbolic/limits.hpp"
#include "script/symbolic/transforms.hpp"
#include "symbolic_test_support.hpp"

namespace korvane::symbolic {
namespace {

using namespace testing;
using enum NodeKind;

// Shared leaves: t and s are the variables passed to each transform, k is any other name.
const Node t = sym("t"), s = sym("s"), k = sym("k"), one = num(1), two = num(2);

// One case: an input and the canonical text of its transform or the refusal's display.
struct Row {
  const char* name;
  Node input;
  const char* expected;  // the canonical text of the result, or the refusal's display
};

// The result's canonical text on success, otherwise the error's display, so either is compared as
// one string.
std::string outcome(const Result<Node>& result) {
  return result ? result->to_kvn_string() : result.error().display();
}

// Every row transforms from t to s.
void check_forward(std::span<const Row> rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(outcome(laplace(row.input, "t", "s")), row.expected);
  }
}

// Every row inverts from s back to t.
void check_inverse(std::span<const Row> rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(outcome(inv_laplace(row.input, "s", "t")), row.expected);
  }
}

// Builds s^2 + c, the denominator of the sine and cosine rows.
Node s_squared_plus(Node c) { return add({pow(s, two), std::move(c)}); }

TEST(SymbolicLaplace, TheForwardTable) {
  // Worked forms: a leaf other than t is a constant c giving c/s, t^n gives n!/s^(n+1) (t^3 gives
  // 6/s^4), sin(at) gives a/(a^2 + s^2) with 3 squared to 9, exp(at) gives 1/(s - a), and a sum is
  // transformed term by term and printed in canonical order.
  const Row rows[] = {
      {"a number", num(5), "5/s"},
      {"another name is a constant", k, "k/s"},
      {"t", t, "1/s^2"},
      {"t^3", pow(t, num(3)), "6/s^4"},
      {"a constant multiple", mul({two, pow(k, two)}), "(2 * k^2)/s"},
      {"a multiple of t", mul({num(3), t}), "3/s^2"},
      {"sin(3t)", fn(Sin, mul({num(3), t})), "3/(9 + s^2)"},
      {"cos(3t)", fn(Cos, mul({num(3), t})), "s/(9 + s^2)"},
      {"sinh(2t)", fn(Sinh, mul({two, t})), "2/(s^2 - 4)"},
      {"cosh(kt)", fn(Cosh, mul({k, t})), "s/(s^2 - k^2)"},
      {"exp(2t)", fn(Exp, mul({two, t})), "1/(s - 2)"},
      {"exp(t)", fn(Exp, t), "1/(s - 1)"},
      {"a sum term by term", add({t, num(-1)}), "-1/s + 1/s^2"},
  };
  check_forward(rows);
}

// A quotient by a non-zero number, the form simplification gives 0.5 * F, transforms
// as L(F)/c; its function arguments have the coefficient a/c.
TEST(SymbolicLaplace, QuotientsByANumber) {
  // 0.5 cos(2t) simplifies to a division by 2, so it gives L(cos 2t)/2; exp(t/2) and exp(0.5t)
  // both reach the coefficient 0.5; a symbolic or zero divisor and a t in the denominator are
  // refused.
  const Row rows[] = {
      {"t/2", div(t, two), "1/(2 * s^2)"},
      {"0.5 cos(2t)", mul({num(0.5), fn(Cos, mul({two, t}))}), "s/((4 + s^2) * 2)"},
      {"exp(t/2)", fn(Exp, div(t, two)), "1/(s - 0.5)"},
      {"exp(0.5 t)", fn(Exp, mul({num(0.5), t})), "1/(s - 0.5)"},
      {"sin(-t/2)", fn(Sin, div(mul({num(-1), t}), two)), "-1/((0.25 + s^2) * 2)"},
      {"(t^2 + sin(t))/4", div(add({pow(t, two), fn(Sin, t)}), num(4)), "(1/(1 + s^2) + 2/s^3)/4"},
      {"t/k", div(t, k), "Laplace transform not implemented for expression 't/k'"},
      {"t/0", div(t, num(0)), "Laplace transform not implemented for expression 't/0'"},
      {"1/t", div(one, t), "Laplace transform not implemented for expression '1/t'"},
      {"sin(t/k)", fn(Sin, div(t, k)), "Unsupported inner arg in sin for laplace"},
      {"exp(t/0)", fn(Exp, div(t, num(0))), "Unsupported exponent in exp for laplace"},
  };
  check_forward(rows);
}

// 170! is the largest factorial a double holds; t^171 is refused below.
TEST(SymbolicLaplace, TheHighestPowerOfT) {
  // 170! computed the same way; the debug texts must agree to the last digit of the double.
  double factorial = 1.0;
  for (int n = 2; n <= 170; ++n) factorial *= n;
  const Result<Node> result = laplace(pow(t, num(170)), "t", "s");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->debug(), div(num(factorial), pow(s, num(171))).debug());
}

TEST(SymbolicLaplace, TheForwardRefusals) {
  // Only Add is split term by term, so a Sub is refused even where the matching Add is not; t^n
  // needs a whole n from 0 to 170, and function arguments must be a multiple of t.
  const Row rows[] = {
      {"a difference", sub(t, one), "Laplace transform not implemented for expression 't - 1'"},
      {"a power of another name", pow(k, two), "Laplace transform not implemented for expression 'k^2'"},
      {"tan", fn(Tan, t), "Laplace transform not implemented for expression 'tan(t)'"},
      {"a quantity", q("t", metre()), "Laplace transform not implemented for expression 't m'"},
      {"a fractional power", pow(t, num(0.5)), "Unsupported exponent for t^n in laplace"},
      {"a symbolic power", pow(t, k), "Unsupported exponent for t^n in laplace"},
      {"a negative power", pow(t, num(-1)), "Unsupported exponent for t^n in laplace"},
      {"t^171, past the factorials of a double", pow(t, num(171)), "Unsupported exponent for t^n in laplace"},
      {"t^1e15", pow(t, num(1e15)), "Unsupported exponent for t^n in laplace"},
      {"sin(t^2)", fn(Sin, pow(t, two)), "Unsupported inner arg in sin for laplace"},
      {"cos(t + 1)", fn(Cos, add({t, one})), "Unsupported inner arg in cos for laplace"},
      {"exp(t^2)", fn(Exp, pow(t, two)), "Unsupported exponent in exp for laplace"},
      // The second term in canonical order fails; no partial sum comes back.
      {"a sum with a bad second term", add({fn(Cos, t), pow(t, k)}), "Unsupported exponent for t^n in laplace"},
  };
  check_forward(rows);
}

// A product of two functions of t has no row; it is refused, never recurred on.
TEST(SymbolicLaplace, ProductsOfFunctionsOfTAreRefused) {
  // t·t simplifies to t^2 before transforming, so it is not a product of two functions of t.
  const Row rows[] = {
      {"t*sin(t)", mul({t, fn(Sin, t)}), "Laplace transform not implemented for expression 'sin(t) * t'"},
      {"t*exp(t)", mul({t, fn(Exp, t)}), "Laplace transform not implemented for expression 'exp(t) * t'"},
      {"2*t*sin(t)", mul({two, t, fn(Sin, t)}), "Laplace transform not implemented for expression '2 * sin(t) * t'"},
      {"t*t is a power", mul({t, t}), "2/s^3"},
  };
  check_forward(rows);
}

// An argument whose coefficient of t mentions t is not linear: each function keeps
// its own message.
TEST(SymbolicLaplace, ArgumentsWhoseCoefficientMentionsT) {
  const Node t_exp_t = mul({t, fn(Exp, t)});
  // Each function reports its own name in the message; exp keeps its exponent wording.
  const Row rows[] = {
      {"sin", fn(Sin, t_exp_t), "Unsupported inner arg in sin for laplace"},
      {"cos", fn(Cos, t_exp_t), "Unsupported inner arg in cos for laplace"},
      {"sinh", fn(Sinh, t_exp_t), "Unsupported inner arg in sinh for laplace"},
      {"cosh", fn(Cosh, t_exp_t), "Unsupported inner arg in cosh for laplace"},
      {"exp", fn(Exp, t_exp_t), "Unsupported exponent in exp for laplace"},
  };
  check_forward(rows);
}

TEST(SymbolicLaplace, ExtractLinearCoeff) {
  // extract_linear_coeff gives c where the argument is c·t with c free of t, or nullopt.
  struct CoeffRow {
    const char* name;
    Node argument;
    std::optional<Node> expected;
  };
  // kt/2 expects the simplified form of k/2, and t/2 gives 0.5, so a numeric divisor becomes part
  // of the coefficient.
  const CoeffRow rows[] = {
      {"2t", mul({two, t}), two},
      {"kt", mul({k, t}), k},
      {"t", t, one},
      {"2kt", mul({two, k, t}), mul({two, k})},
      {"t^2", pow(t, two), std::nullopt},
      {"t*t simplifies to t^2", mul({t, t}), std::nullopt},
      {"t + 1", add({t, one}), std::nullopt},
      {"another name", k, std::nullopt},
      {"a coefficient mentioning t", mul({t, fn(Exp, t)}), std::nullopt},
      {"t/2", div(t, two), num(0.5)},
      {"kt/2", div(mul({k, t}), two), div(k, two).simplify()},
      {"t/k", div(t, k), std::nullopt},
      {"t/0", div(t, num(0)), std::nullopt},
      {"(t + 1)/2", div(add({t, one}), two), std::nullopt},
  };
  for (const CoeffRow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<Node> coefficient = extract_linear_coeff(row.argument, "t");
    ASSERT_EQ(coefficient.has_value(), row.expected.has_value());
    if (coefficient) EXPECT_EQ(coefficient->debug(), row.expected->debug());
  }
}

TEST(SymbolicInverseLaplace, TheInverseTable) {
  // Worked inverses: c/s gives c, 1/(s - a) gives exp(a·t) with s + 3 read as a = -3, and s/(s^2 +
  // c) gives cos(sqrt(c)·t) with c = 4 folded to 2; for the sine row the numerator must be 1 or
  // the root, and 1 gives sin(2t)/2.
  const Row rows[] = {
      {"5/s", div(num(5), s), "5"},
      {"k/s", div(k, s), "k"},
      {"1/s^2", div(one, pow(s, two)), "t"},
      {"1/(s - 3)", div(one, sub(s, num(3))), "exp(3 * t)"},
      // The text a decaying exponential's transform is written in reads back.
      {"1/(s + 3)", div(one, add({s, num(3)})), "exp(-3 * t)"},
      {"1/(3 + s)", div(one, add({num(3), s})), "exp(-3 * t)"},
      {"1/(s + k)", div(one, add({s, k})), "exp(-1 * k * t)"},
      {"s/(s^2 + 4)", div(s, s_squared_plus(num(4))), "cos(2 * t)"},
      {"2/(s^2 + 4)", div(two, s_squared_plus(num(4))), "sin(2 * t)"},
      {"1/(s^2 + 4)", div(one, s_squared_plus(num(4))), "sin(2 * t)/2"},
      {"s/(s^2 + k)", div(s, s_squared_plus(k)), "cos(sqrt(k) * t)"},
      {"k/(s^2 + k^2)", div(k, s_squared_plus(pow(k, two))), "sin(k * t)"},
      // The constant term sorts first and its text holds an s: the s-term is the one
      // that depends on s.
      {"s/(s^2 + cos(k))", div(s, s_squared_plus(fn(Cos, k))), "cos(sqrt(cos(k)) * t)"},
      {"a sum of invertible terms", add({div(one, s), div(one, pow(s, two))}), "1 + t"},
  };
  check_inverse(rows);
}

TEST(SymbolicInverseLaplace, TheInverseRefusals) {
  // The numerator must fit the row exactly, 1 over s^2 and 1 over s + a, and the constant term
  // must be free of s and not negative.
  const Row rows[] = {
      {"2/s^2", div(two, pow(s, two)), "Inverse Laplace transform not implemented for expression '2/s^2'"},
      {"1/s^3", div(one, pow(s, num(3))), "Inverse Laplace transform not implemented for expression '1/s^3'"},
      {"not a quotient", num(5), "Inverse Laplace transform not implemented for expression '5'"},
      {"2/(s + 3)", div(two, add({s, num(3)})), "Failed to invert Laplace fraction"},
      {"1/(s + s^2)", div(one, add({s, pow(s, two)})), "Failed to invert Laplace fraction"},
      {"3/(s^2 + 4)", div(num(3), s_squared_plus(num(4))), "Failed to invert Laplace fraction"},
      {"three terms below", div(one, add({pow(s, two), s, one})), "Failed to invert Laplace fraction"},
      {"a negative constant term", div(one, s_squared_plus(num(-4))), "Failed to invert Laplace fraction"},
      {"a constant term that mentions s", div(one, s_squared_plus(fn(Sqrt, s))), "Failed to invert Laplace fraction"},
      // A part that should be free of s but mentions it: the inverse would hold s.
      {"(s + 1)/s", div(add({s, one}), s), "Inverse Laplace transform not implemented for expression '(1 + s)/s'"},
      {"1/(s - s^2)", div(one, sub(s, pow(s, two))),
       "Inverse Laplace transform not implemented for expression '1/(s - s^2)'"},
      {"a sum with a bad term", add({div(one, s), div(two, pow(s, two))}),
       "Inverse Laplace transform not implemented for expression '2/s^2'"},
  };
  check_inverse(rows);
}

// The text entry points parse, transform and write the canonical text; the forward one
// takes t before s, the inverse one s before t.
TEST(SymbolicLaplace, TextEntryPoints) {
  // forward selects laplace_str with t to s, otherwise inv_laplace_str with s to t.
  struct TextRow {
    bool forward;
    const char* text;
    const char* expected;
  };
  // Parser errors and unknown function names come back as the error text, and 3t parses as 3 times
  // t.
  const TextRow rows[] = {
      {true, "t^3", "6/s^4"},
      {true, "2*k^2", "(2 * k^2)/s"},
      {true, "sin(3t) + exp(2*t)", "1/(s - 2) + 3/(9 + s^2)"},
      {true, "t - 1", "Laplace transform not implemented for expression 't - 1'"},
      {true, "t*exp(t)", "Laplace transform not implemented for expression 'exp(t) * t'"},
      {true, "t^", "Unexpected end of expression while parsing AST"},
      {false, "1/(s - 3)", "exp(3 * t)"},
      {false, "s/(s^2 + k)", "cos(sqrt(k) * t)"},
      {true, "exp(-2.4*t)", "1/(s + 2.4)"},
      {false, "1/(s + 2.4)", "exp(-2.4 * t)"},
      {false, "1/(s + 3)^2", "Inverse Laplace transform not implemented for expression '1/(3 + s)^2'"},
      {false, "f(s)", "Unknown symbolic function 'f'"},
  };
  for (const TextRow& row : rows) {
    SCOPED_TRACE(row.text);
    const Result<std::string> result =
        row.forward ? laplace_str(row.text, "t", "s") : inv_laplace_str(row.text, "s", "t");
    EXPECT_EQ(result ? *result : result.error().display(), row.expected);
  }
  // The variable names are arguments, not fixed to t and s.
  EXPECT_EQ(laplace_str("sin(2*u)", "u", "p").value(), "2/(4 + p^2)");
  EXPECT_EQ(inv_laplace_str("2/(p^2 + 4)", "p", "u").value(), "sin(2 * u)");
}

TEST(SymbolicLaplace, ExpressionsPastTheLimitsAreRefused) {
  // kMaxDepth Sin nodes over t, one level more than the limit tests above allowed to succeed.
  Node deep = t;
  for (std::uint32_t i = 0; i < kMaxDepth; ++i) deep = fn(Sin, deep);
  // Both directions fail with exactly depth_limit_error, compared with ==.
  EXPECT_EQ(laplace(deep, "t", "s").error(), depth_limit_error());
  EXPECT_EQ(inv_laplace(deep, "s", "t").error(), depth_limit_error());
}

}  // namespace
}  // namespace korvane::symbolic
