// Equation solving: the linear case, the two-sided isolation of a product, quotient or
// the target itself, one term of a sum, powers of the target, and every refusal.
#include <gtest/gtest.h>

#include "symbolic_test_support.hpp"

namespace korvane::symbolic {
namespace {

using namespace testing;

// The target name passed to solve_equation throughout this file is "x"; a and b are other symbols
// that stay in the answer.
const Node x = sym("x"), a = sym("a"), b = sym("b");

// One case: the left side, or a bare expression, and the single expected string for either
// outcome.
struct Row {
  const char* name;
  Node input;
  std::string expected;  // debug text of the solution, or the error's display text
};

// The Result converts to bool; on success the solution's debug text is compared, otherwise the
// error's display, so a table can mix solved and refused rows.
void check_rows(std::span<const Row> rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Result<Node> result = row.input.solve_equation("x");
    EXPECT_EQ(result ? result->debug() : result.error().display(), row.expected);
  }
}

// Error texts for the target x; the last check in Refusals shows that the quoted name follows the
// target passed.
const std::string kCannot = "Cannot solve equation symbolically for target 'x'";
const std::string kMultiple = "Multiple non-linear terms for target 'x' in equation";

// A bare expression is solved as expression = 0, so 2x + 4 gives -2; an equation with 0 on the
// left is negated before isolating the target.
TEST(SymbolicSolve, LinearEquations) {
  const Row rows[] = {
      {"2x + 4", add({mul({num(2), x}), num(4)}), "Number(-2.0)"},
      {"3x = 12", eqn(mul({num(3), x}), num(12)), "Number(4.0)"},
      {"x = 5", eqn(x, num(5)), "Number(5.0)"},
      {"0 = 2x - 6 is negated first", eqn(num(0), sub(mul({num(2), x}), num(6))), "Number(3.0)"},
      {"0 = 2x + 6, a sum negated term by term", eqn(num(0), add({mul({num(2), x}), num(6)})), "Number(-3.0)"},
      {"x - 0.5 = 0 as a difference", sub(sub(x, num(0.5)), num(0)), "Number(0.5)"},
      // 0.5 x simplifies to x/2, still linear.
      {"0.5x + 1 = 0", eqn(add({mul({num(0.5), x}), num(1)}), num(0)), "Number(-2.0)"},
      {"0.4x + 1 = 0", eqn(add({mul({num(0.4), x}), num(1)}), num(0)), "Number(-2.5)"},
      {"x/4 = 3", eqn(div(x, num(4)), num(3)), "Number(12.0)"},
  };
  check_rows(rows);
}

// The answers stay trees in the other names; the x + a + 3 row takes its expected text from
// simplifying -1·(a + 3), and its canonical text is checked just after the table.
TEST(SymbolicSolve, SymbolicCoefficients) {
  const Row rows[] = {
      {"a x = b", eqn(mul({a, x}), b), R"(Div(Symbol("b"), Symbol("a")))"},
      {"x/a = 2", eqn(div(x, a), num(2)), R"(Mul([Number(2.0), Symbol("a")]))"},
      {"x/(a b) = 2 solved again", eqn(div(x, mul({a, b})), num(2)),
       R"(Mul([Number(2.0), Symbol("a"), Symbol("b")]))"},
      {"2 = x/a, the known side left", eqn(num(2), div(x, a)), R"(Mul([Number(2.0), Symbol("a")]))"},
      {"a/x = 2", eqn(div(a, x), num(2)), R"(Div(Symbol("a"), Number(2.0)))"},
      {"x - a", sub(x, a), R"(Symbol("a"))"},
      {"x + a", add({x, a}), R"(Mul([Number(-1.0), Symbol("a")]))"},
      {"x + a + 3", add({add({x, a}), num(3)}), mul({num(-1), add({a, num(3)})}).simplify().debug()},
      {"2a x + b, the target times constants in a sum", add({mul({num(2), a, x}), b}),
       R"(Div(Mul([Number(-1.0), Symbol("b")]), Mul([Number(2.0), Symbol("a")])))"},
  };
  check_rows(rows);
  EXPECT_EQ(add({add({x, a}), num(3)}).solve_equation("x")->to_kvn_string(), "(3 + a) * -1");
}

// Only a power of x beside other factors or in an Add is solved, and only the positive real root
// is returned (2x^2 = 18 gives 3, not -3); a bare power and a Sub of a power are refused, and a
// symbolic root stays a 0.5 power of b/a.
TEST(SymbolicSolve, PowersOfTheTarget) {
  const Row rows[] = {
      {"x^2 = 9 is a bare power", eqn(pow(x, num(2)), num(9)), kCannot},
      {"2 x^2 = 18", eqn(mul({num(2), pow(x, num(2))}), num(18)), "Number(3.0)"},
      {"-9 + x^2", add({num(-9), pow(x, num(2))}), "Number(3.0)"},
      {"x^2 - 9, a difference", sub(pow(x, num(2)), num(9)), kCannot},
      {"a x^2 = b stays a power", eqn(mul({a, pow(x, num(2))}), b),
       R"(Pow(Div(Symbol("b"), Symbol("a")), Number(0.5)))"},
      {"-8 + x^3", add({num(-8), pow(x, num(3))}), "Number(2.0)"},
  };
  check_rows(rows);
}

// The multiple-terms message appears only for an Add holding x^2 and x; the same terms under a
// Sub, non-linear functions, the target in a denominator sum, or x on both sides give the general
// refusal.
TEST(SymbolicSolve, Refusals) {
  const Row rows[] = {
      {"5 = 3", eqn(num(5), num(3)), kCannot},
      {"x = x + 1", eqn(x, add({x, num(1)})), kCannot},
      {"x^2 + x + 1", add({pow(x, num(2)), x, num(1)}), kMultiple},
      {"x^2 + x - 2, a difference", sub(add({pow(x, num(2)), x}), num(2)), kCannot},
      {"sin(x) = 1", eqn(fn(NodeKind::Sin, x), num(1)), kCannot},
      {"2 x^2 + a", add({mul({num(2), pow(x, num(2))}), a}), kCannot},
      {"a/(x + 1) = 2", eqn(div(a, add({x, num(1)})), num(2)), kCannot},
      {"x y = 2 x", eqn(mul({x, sym("y")}), mul({num(2), x})), kCannot},
      // Roots that are no finite number, symbolic constants beside a power, and
      // exponents that mention the target are refused.
      {"x^2 + 4", add({pow(x, num(2)), num(4)}), kCannot},
      {"2 x^2 = -18", eqn(mul({num(2), pow(x, num(2))}), num(-18)), kCannot},
      {"x^3 + 8", add({pow(x, num(3)), num(8)}), kCannot},
      {"x^2 + a", add({pow(x, num(2)), a}), kCannot},
      {"2 x^x = 4", eqn(mul({num(2), pow(x, x)}), num(4)), kCannot},
      {"x^x - 4", add({pow(x, x), num(-4)}), kCannot},
  };
  check_rows(rows);
  EXPECT_EQ(eqn(num(5), num(3)).solve_equation("t").error().display(),
            "Cannot solve equation symbolically for target 't'");
}

}  // namespace
}  // namespace korvane::symbolic
