// Integration: the dispatch, the function rules with their argument classes, powers,
// quotients, products (constant factors, exact derivatives, by parts) and the forms
// left unevaluated or refused.
#include "script/symbolic/integrate.hpp"

#include <gtest/gtest.h>

#include "symbolic_test_support.hpp"

namespace korvane::symbolic {
namespace {

using namespace testing;
using enum NodeKind;

// two_x_plus_one is a linear argument with coefficient 2, so results built on it divide by 2.
const Node x = sym("x"), a = sym("a"), one = num(1);
const Node two_x_plus_one = add({mul({num(2), x}), one});

// The expected tree is compared by debug text, so integrate_node's raw, unsimplified structure
// must match exactly.
struct Row {
  const char* name;
  Node input;
  Node expected;  // compared by debug text
};

// An ASSERT failure here returns from check_rows, so the rows after a failed row are not checked.
void check_rows(std::span<const Row> rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Result<Node> result = row.input.integrate_node("x");
    ASSERT_TRUE(result.has_value()) << result.error().display();
    EXPECT_EQ(result->debug(), row.expected.debug());
  }
}

// The form integrate_node returns when no rule applies: an integral node over x.
Node unevaluated(Node node) { return integral(std::move(node), "x"); }

// A term without x integrates to itself times x, and x gives x^2/2. A quantity named x counts as
// the variable and keeps its unit, while one named v counts as a constant. Sums and differences
// integrate term by term, keeping their order.
TEST(SymbolicIntegrate, LeavesSumsAndDifferences) {
  const Row rows[] = {
      {"3", num(3), mul({num(3), x})},
      {"x", x, div(pow(x, num(2)), num(2))},
      {"a", a, mul({a, x})},
      {"quantity named x", q("x", metre()), div(pow(q("x", metre()), num(2)), num(2))},
      {"quantity named v", q("v", metre()), mul({q("v", metre()), x})},
      {"sum in order", add({x, num(3)}), add({div(pow(x, num(2)), num(2)), mul({num(3), x})})},
      {"difference", sub(x, a), sub(div(pow(x, num(2)), num(2)), mul({a, x}))},
  };
  check_rows(rows);
}

// The argument's class picks the rule. For the bare variable the table antiderivative is used. For
// a linear argument with coefficient k that antiderivative is divided by k: sin(2x + 1) gives
// -cos(2x + 1)/2, and x/2 has k = 0.5. For a constant argument the function times x is returned.
// Functions without a table entry, equations and integrals come back unevaluated, not as errors.
TEST(SymbolicIntegrate, FunctionRulesByArgumentClass) {
  const Row rows[] = {
      {"sin(x)", fn(Sin, x), mul({num(-1), fn(Cos, x)})},
      {"sin(2x + 1)", fn(Sin, two_x_plus_one), div(mul({num(-1), fn(Cos, two_x_plus_one)}), num(2))},
      {"sin(a)", fn(Sin, a), mul({fn(Sin, a), x})},
      {"sin(x/2), linear", fn(Sin, div(x, num(2))), div(mul({num(-1), fn(Cos, div(x, num(2)))}), num(0.5))},
      {"cos(x)", fn(Cos, x), fn(Sin, x)},
      {"tan(x)", fn(Tan, x), fn(Ln, fn(Abs, fn(Sec, x)))},
      {"cot(x)", fn(Cot, x), fn(Ln, fn(Abs, fn(Sin, x)))},
      {"sec(x)", fn(Sec, x), fn(Ln, fn(Abs, add({fn(Sec, x), fn(Tan, x)})))},
      {"csc(x)", fn(Csc, x), mul({num(-1), fn(Ln, fn(Abs, add({fn(Csc, x), fn(Cot, x)})))})},
      {"sinh(x)", fn(Sinh, x), fn(Cosh, x)},
      {"cosh(x)", fn(Cosh, x), fn(Sinh, x)},
      {"tanh(x)", fn(Tanh, x), fn(Ln, fn(Cosh, x))},
      {"exp(x)", fn(Exp, x), fn(Exp, x)},
      {"exp(3x)", fn(Exp, mul({num(3), x})), div(fn(Exp, mul({num(3), x})), num(3))},
      {"ln(x)", fn(Ln, x), sub(mul({x, fn(Ln, x)}), x)},
      {"ln(2x + 1)", fn(Ln, two_x_plus_one),
       div(sub(mul({two_x_plus_one, fn(Ln, two_x_plus_one)}), two_x_plus_one), num(2))},
      {"arcsin(x)", fn(Arcsin, x), unevaluated(fn(Arcsin, x))},
      {"abs(x)", fn(Abs, x), unevaluated(fn(Abs, x))},
      {"sqrt(x)", fn(Sqrt, x), unevaluated(fn(Sqrt, x))},
      {"coth(x)", fn(Coth, x), unevaluated(fn(Coth, x))},
      {"an equation", eqn(x, one), unevaluated(eqn(x, one))},
      {"an integral", integral(x, "x"), unevaluated(integral(x, "x"))},
  };
  check_rows(rows);
}

TEST(SymbolicIntegrate, NonLinearArgumentsAreRefused) {
  struct ErrorRow {
    NodeKind kind;
    std::string expected;
  };
  // Each function with a table entry refuses a non-linear argument with NonLinearArgument, except
  // ln, which gives UnsupportedIntegration with its own message.
  const ErrorRow rows[] = {
      {Sin, "Non-linear argument in integration for sin"},   {Cos, "Non-linear argument in integration for cos"},
      {Tan, "Non-linear argument in integration for tan"},   {Cot, "Non-linear argument in integration for cot"},
      {Sec, "Non-linear argument in integration for sec"},   {Csc, "Non-linear argument in integration for csc"},
      {Sinh, "Non-linear argument in integration for sinh"}, {Cosh, "Non-linear argument in integration for cosh"},
      {Tanh, "Non-linear argument in integration for tanh"}, {Exp, "Non-linear argument in integration for exp"},
      {Ln, "Unsupported integration pattern: ln(u) only supports linear argument"},
  };
  for (const ErrorRow& row : rows) {
    SCOPED_TRACE(kind_name(row.kind));
    const Result<Node> result = fn(row.kind, pow(x, num(2))).integrate_node("x");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(), row.expected);
  }
  EXPECT_TRUE(fn(Sin, pow(x, num(2))).integrate_node("x").error().is<error::NonLinearArgument>());
  EXPECT_TRUE(fn(Ln, pow(x, num(2))).integrate_node("x").error().is<error::UnsupportedIntegration>());
  // Errors pass through sums, differences, one-dependent-factor products and constant
  // denominators.
  const Node refused = fn(Sin, pow(x, num(2)));
  // Each wrapper integrates its parts separately, so the inner error comes through unchanged.
  for (const Node& wrapper : {add({x, refused}), sub(refused, x), mul({num(3), refused}), div(refused, a)}) {
    SCOPED_TRACE(wrapper.to_kvn_string());
    EXPECT_EQ(wrapper.integrate_node("x").error().display(), "Non-linear argument in integration for sin");
  }
}

// With a numeric exponent n and base x, the result is x^(n+1)/(n+1), and n = -1 gives ln. A linear
// base also divides by its coefficient: (2x + 1)^2 gives (2x + 1)^3/(3·2). A number raised to a
// linear power is divided by the coefficient times ln of the number. A base without x is
// multiplied by x. sec^2, cos^-2 and csc^2 map to tan and -cot, and (1 - x^2)^-0.5 maps to arcsin.
// An exponent that is a quotient of numbers is read by value: 1/2 gives x^1.5/1.5, while 1/0 or
// a/2 stay unevaluated. (c^2 + u^2)^-1 gives arctan(u/c)/c, with c = 2 for 4 and c = 3 for 9. A
// negative constant gets no arctangent.
TEST(SymbolicIntegrate, Powers) {
  const Node b = two_x_plus_one;
  const Row rows[] = {
      {"x^3", pow(x, num(3)), div(pow(x, num(4)), num(4))},
      {"x^-1", pow(x, num(-1)), fn(Ln, x)},
      {"(2x + 1)^2", pow(b, num(2)), div(pow(b, num(3)), num(6))},
      {"(2x + 1)^-1", pow(b, num(-1)), div(fn(Ln, b), num(2))},
      {"a^2", pow(a, num(2)), mul({pow(a, num(2)), x})},
      {"a^-1", pow(a, num(-1)), mul({pow(a, num(-1)), x})},
      {"2^x", pow(num(2), x), div(pow(num(2), x), fn(Ln, num(2)))},
      {"2^(3x)", pow(num(2), mul({num(3), x})),
       div(pow(num(2), mul({num(3), x})), mul({num(3), fn(Ln, num(2))}))},
      {"2^(x^2)", pow(num(2), pow(x, num(2))), unevaluated(pow(num(2), pow(x, num(2))))},
      {"x^a", pow(x, a), unevaluated(pow(x, a))},
      {"x^x", pow(x, x), unevaluated(pow(x, x))},
      {"sin(x)^2", pow(fn(Sin, x), num(2)), unevaluated(pow(fn(Sin, x), num(2)))},
      {"(x^2)^3", pow(pow(x, num(2)), num(3)), unevaluated(pow(pow(x, num(2)), num(3)))},
      {"sec(x)^2", pow(fn(Sec, x), num(2)), fn(Tan, x)},
      {"cos(x)^-2", pow(fn(Cos, x), num(-2)), fn(Tan, x)},
      {"csc(x)^2", pow(fn(Csc, x), num(2)), mul({num(-1), fn(Cot, x)})},
      {"sin(2x + 1)^-2", pow(fn(Sin, b), num(-2)), div(mul({num(-1), fn(Cot, b)}), num(2))},
      {"sec(a)^2 goes on as a constant", pow(fn(Sec, a), num(2)), mul({pow(fn(Sec, a), num(2)), x})},
      {"(1 - x^2)^-0.5", pow(sub(one, pow(x, num(2))), num(-0.5)), fn(Arcsin, x)},
      // Simplification writes the exponent -0.5 as -1/2: the power rule reads its value.
      {"(1 - x^2)^(-1/2)", pow(sub(one, pow(x, num(2))), div(num(-1), num(2))), fn(Arcsin, x)},
      {"x^(1/2)", pow(x, div(one, num(2))), div(pow(x, num(1.5)), num(1.5))},
      {"x^(-1/1)", pow(x, div(num(-1), one)), fn(Ln, x)},
      {"x^(1/0) stays unevaluated", pow(x, div(one, num(0))), unevaluated(pow(x, div(one, num(0))))},
      {"x^(a/2) stays unevaluated", pow(x, div(a, num(2))), unevaluated(pow(x, div(a, num(2))))},
      {"(4 + x^2)^-1", pow(add({num(4), pow(x, num(2))}), num(-1)),
       mul({div(one, num(2)), fn(Arctan, div(x, num(2)))})},
      {"((2x + 1)^2 + 9)^-1", pow(add({pow(b, num(2)), num(9)}), num(-1)),
       div(mul({div(one, num(3)), fn(Arctan, div(b, num(3)))}), num(2))},
      {"(x^2 - 4)^-1 has no arctangent", pow(add({pow(x, num(2)), num(-4)}), num(-1)),
       unevaluated(pow(add({pow(x, num(2)), num(-4)}), num(-1)))},
  };
  check_rows(rows);
  // integrate_pow takes the base and the exponent separately and gives the same tree as the full
  // dispatch.
  EXPECT_EQ(integrate_pow(x, num(3), "x").debug(), div(pow(x, num(4)), num(4)).debug());
}

// Rules for quotients. A denominator without x divides the numerator's integral. 1/d follows the
// rules for d^-1. A numerator equal to the denominator's derivative, or a number times it, gives
// ln|d|: 2x/(x^2 + 1) gives ln|x^2 + 1|. Any other constant numerator multiplies ∫1/d. Numbers in
// the denominator become a factor: 1/(2(x^2 + 9)) gives 0.5 · arctan(x/3)/3, and 3/(4(x^2 + 1))
// gives 0.75 · arctan(x). 1/x^2 integrates as x^-2, giving x^-1/-1.
TEST(SymbolicIntegrate, Quotients) {
  const Node x2_plus_1 = add({pow(x, num(2)), one});
  const Row rows[] = {
      {"x/a", div(x, a), div(div(pow(x, num(2)), num(2)), a)},
      {"1/x", div(one, x), fn(Ln, x)},
      {"1/(2x + 1)", div(one, two_x_plus_one), div(fn(Ln, two_x_plus_one), num(2))},
      {"1/(x^2 + 4)", div(one, add({pow(x, num(2)), num(4)})), div(fn(Arctan, div(x, num(2))), num(2))},
      {"1/(x^2 + 1)", div(one, x2_plus_1), fn(Arctan, x)},
      {"2x/(x^2 + 1)", div(mul({num(2), x}), x2_plus_1), fn(Ln, fn(Abs, x2_plus_1))},
      {"3 sec(x)^2/tan(x)", div(mul({num(3), pow(fn(Sec, x), num(2))}), fn(Tan, x)),
       mul({num(3), fn(Ln, fn(Abs, fn(Tan, x)))})},
      {"cos(x)/sin(x)", div(fn(Cos, x), fn(Sin, x)), fn(Ln, fn(Abs, fn(Sin, x)))},
      // A constant numerator other than 1 multiplies the antiderivative of 1/d.
      {"2/x", div(num(2), x), mul({num(2), fn(Ln, x)})},
      {"-1/x", div(num(-1), x), mul({num(-1), fn(Ln, x)})},
      {"a/x", div(a, x), mul({a, fn(Ln, x)})},
      {"3/(2x + 1)", div(num(3), two_x_plus_one), mul({num(3), div(fn(Ln, two_x_plus_one), num(2))})},
      {"2/(2x + 1) is the logarithmic derivative", div(num(2), two_x_plus_one), fn(Ln, fn(Abs, two_x_plus_one))},
      {"3/(x^2 + 4)", div(num(3), add({pow(x, num(2)), num(4)})),
       mul({num(3), div(fn(Arctan, div(x, num(2))), num(2))})},
      // Number factors of the numerator and the denominator come out of a quotient that
      // integrates without them; one over a power integrates as the negative power.
      {"1/(2 (x^2 + 9)), as 0.5/(x^2 + 9) simplifies",
       div(one, mul({num(2), add({num(9), pow(x, num(2))})})),
       mul({num(0.5), div(fn(Arctan, div(x, num(3))), num(3))})},
      {"3/(4 (x^2 + 1))", div(num(3), mul({num(4), x2_plus_1})), mul({num(0.75), fn(Arctan, x)})},
      {"1/x^2", div(one, pow(x, num(2))), div(pow(x, num(-1)), num(-1))},
      {"2/x^2", div(num(2), pow(x, num(2))), mul({num(2), div(pow(x, num(-1)), num(-1))})},
      {"-1/x^2", div(num(-1), pow(x, num(2))), mul({num(-1), div(pow(x, num(-1)), num(-1))})},
      {"1/(2 x^3)", div(one, mul({num(2), pow(x, num(3))})), mul({num(0.5), div(pow(x, num(-2)), num(-2))})},
      {"1/(2x + 1)^2", div(one, pow(two_x_plus_one, num(2))),
       div(pow(two_x_plus_one, num(-1)), num(-2))},
  };
  check_rows(rows);
  // 6x against the derivative 2x: the numeric factor must stand before the derivative
  // itself; a quotient without numbers to take out, or whose rest does not integrate,
  // stays refused.
  for (const Node& refused :
       {div(x, x2_plus_1), div(mul({num(6), x}), x2_plus_1), div(one, fn(Sin, x)), div(a, fn(Sin, x)),
        div(num(2), fn(Sin, x)), div(one, pow(fn(Sin, x), num(3))), div(a, pow(x, num(2)))}) {
    SCOPED_TRACE(refused.to_kvn_string());
    EXPECT_EQ(refused.integrate_node("x").error().display(),
              "Unsupported integration pattern: Quotient integration not supported");
  }
}

// Factors without x form a constant part that multiplies the integral of the one factor that holds
// x. That constant is 1 when x stands alone, and with no such factor the whole product is
// multiplied by x. When one factor is a number times the derivative of the other's inner argument,
// the result is that number times the outer antiderivative: 3 · (2x) · exp(x^2) gives 3 exp(x^2).
// Two dependent factors without that pattern go by parts (x exp(x) gives x exp(x) - exp(x)). Three
// dependent factors, or a pair with no rule, stay unevaluated. (ln x + 1) · x^x gives x^x.
TEST(SymbolicIntegrate, Products) {
  const Node by_parts_x_cos = sub(mul({x, fn(Sin, x)}), mul({num(-1), fn(Cos, x)}));
  const Row rows[] = {
      {"2a", mul({num(2), a}), mul({mul({num(2), a}), x})},
      {"empty product", mul({}), mul({mul({}), x})},
      {"3x", mul({num(3), x}), mul({num(3), div(pow(x, num(2)), num(2))})},
      {"x alone keeps k = 1", mul({x}), mul({one, div(pow(x, num(2)), num(2))})},
      {"y z x", mul({sym("y"), sym("z"), x}), mul({sym("y"), sym("z"), div(pow(x, num(2)), num(2))})},
      {"x exp(x) by parts", mul({x, fn(Exp, x)}), sub(mul({x, fn(Exp, x)}), fn(Exp, x))},
      {"2 x cos(x^2), exact", mul({num(2), x, fn(Cos, pow(x, num(2)))}), fn(Sin, pow(x, num(2)))},
      {"x cos(x^2) lacks the factor 2", mul({x, fn(Cos, pow(x, num(2)))}),
       unevaluated(mul({x, fn(Cos, pow(x, num(2)))}))},
      {"3 (2x) exp(x^2), exact with the factor 3", mul({num(3), mul({num(2), x}), fn(Exp, pow(x, num(2)))}),
       mul({num(3), fn(Exp, pow(x, num(2)))})},
      {"x sin(x) cos(x)", mul({x, fn(Sin, x), fn(Cos, x)}), unevaluated(mul({x, fn(Sin, x), fn(Cos, x)}))},
      {"3 a x cos(x)", mul({num(3), a, x, fn(Cos, x)}), mul({num(3), a, by_parts_x_cos})},
      {"4 x cos(x)", mul({num(4), x, fn(Cos, x)}), mul({num(4), by_parts_x_cos})},
      {"x^x (ln x + 1), the power pattern", mul({add({fn(Ln, x), one}), pow(x, x)}), pow(x, x)},
      {"sin(x) cos(x) has no rule", mul({fn(Sin, x), fn(Cos, x)}), unevaluated(mul({fn(Sin, x), fn(Cos, x)}))},
  };
  check_rows(rows);
  // x^2 exp(x): the power goes down by one in each round of parts.
  const Result<Node> twice = mul({pow(x, num(2)), fn(Exp, x)}).integrate_node("x");
  ASSERT_TRUE(twice.has_value());
  EXPECT_EQ(twice->simplify().to_kvn_string(), "exp(x) * x^2 - 2 * (exp(x) * x - exp(x))");
  // An error inside a by-parts pair only skips the pair: ∫ln(x^2) fails, ln(x^2) as u works.
  EXPECT_TRUE(mul({x, fn(Ln, pow(x, num(2)))}).integrate_node("x").has_value());
}

// arg_form sorts an argument into Variable (x, or a quantity named x), Constant (no x), Linear
// with a numeric coefficient (3x + 1 gives 3), or NonLinear. x - x is not simplified, so it counts
// as NonLinear, and a·x is NonLinear because its coefficient is not a number. The coefficient is
// checked only for Linear rows.
TEST(SymbolicIntegrate, ArgumentClasses) {
  struct ClassRow {
    const char* name;
    Node u;
    ArgForm form;
    double coefficient;
  };
  const ClassRow rows[] = {
      {"x", x, ArgForm::Variable, 0},
      {"quantity x", q("x", metre()), ArgForm::Variable, 0},
      {"a", a, ArgForm::Constant, 0},
      {"3x + 1", add({mul({num(3), x}), one}), ArgForm::Linear, 3},
      {"x - x", sub(x, x), ArgForm::NonLinear, 0},
      {"a x", mul({a, x}), ArgForm::NonLinear, 0},
      {"x^2", pow(x, num(2)), ArgForm::NonLinear, 0},
  };
  for (const ClassRow& row : rows) {
    SCOPED_TRACE(row.name);
    const ArgClass found = arg_form(row.u, "x");
    EXPECT_EQ(found.form, row.form);
    if (row.form == ArgForm::Linear) {
      EXPECT_EQ(found.coefficient, row.coefficient);
    }
  }
  // The single-purpose helpers give the same trees as the full dispatch.
  EXPECT_EQ(antiderivative_of_outer(Sin, x).debug(), mul({num(-1), fn(Cos, x)}).debug());
  EXPECT_EQ(antiderivative_of_outer(Exp, x).debug(), fn(Exp, x).debug());
  EXPECT_EQ(integrate_sin(two_x_plus_one, "x")->debug(),
            div(mul({num(-1), fn(Cos, two_x_plus_one)}), num(2)).debug());
  // integrate_ln refuses a non-linear argument with the same message as the dispatch.
  EXPECT_EQ(integrate_ln(pow(x, num(2)), "x").error().display(),
            "Unsupported integration pattern: ln(u) only supports linear argument");
  // integrate_mul takes the factor list directly and gives the same result as integrating the
  // product node.
  EXPECT_EQ(integrate_mul(std::vector<Node>{num(2), x}, "x")->debug(),
            mul({num(2), div(pow(x, num(2)), num(2))}).debug());
  // integrate_div takes the numerator and the denominator separately, and 1/x gives ln(x).
  EXPECT_EQ(integrate_div(one, x, "x")->debug(), fn(Ln, x).debug());
}

}  // namespace
}  // namespace korvane::symbolic
