// Simplification: the rule of each kind, like terms and like bases, canonical order,
// numeric folding, and the cases kept as written (division by zero, NaN, negative
// numbers under fractional powers).
#include "script/symbolic/simplify.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "symbolic_test_support.hpp"

namespace korvane::symbolic {
namespace {

using namespace testing;

// One table row: the name that SCOPED_TRACE attaches to a failure, an unsimplified tree, and the
// debug text its simplified form must print exactly.
struct Row {
  const char* name;
  Node input;
  std::string expected;  // debug text of the result
};

// Simplifies each input and compares debug text rather than values, so a wrong child order or
// number spelling (2.0 against 2) fails as surely as a wrong result; EXPECT_EQ does not stop the
// loop, so every failing row of a table is reported in one run.
void check_rows(std::span<const Row> rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.input.simplify().debug(), row.expected);
  }
}

// Leaves shared by every table in this file.
const Node x = sym("x"), y = sym("y");

TEST(SymbolicSimplify, Sums) {
  // The expected child orders agree with a sort by debug text (Cos, Number, Sin, Symbol; Mul
  // before Number); like terms merge into coefficient times key, and a coefficient that totals 0
  // drops the term, as 3y and -3y do beside x.
  const Row rows[] = {
      {"x + x", add({x, x}), R"(Mul([Number(2.0), Symbol("x")]))"},
      {"x + -1 x", add({x, mul({num(-1), x})}), "Number(0.0)"},
      {"x + 0", add({x, num(0)}), R"(Symbol("x"))"},
      {"empty sum", add({}), "Number(0.0)"},
      {"(x + 1) + (x + 2)", add({add({x, num(1)}), add({x, num(2)})}),
       R"(Add([Mul([Number(2.0), Symbol("x")]), Number(3.0)]))"},
      {"x + 1", add({x, num(1)}), R"(Add([Number(1.0), Symbol("x")]))"},
      {"quotients as keys", add({div(x, num(2)), div(x, num(2))}),
       R"(Mul([Number(2.0), Div(Symbol("x"), Number(2.0))]))"},
      {"numbers among kinds", add({y, fn(NodeKind::Cos, x), num(4), fn(NodeKind::Sin, x)}),
       R"(Add([Cos(Symbol("x")), Number(4.0), Sin(Symbol("x")), Symbol("y")]))"},
      {"first appearance order before sorting", add({mul({num(3), y}), x, mul({num(-3), y})}), R"(Symbol("x"))"},
      {"NaN total stays", add({x, num(kNaN)}), R"(Add([Number(NaN), Symbol("x")]))"},
      {"terms holding NaN never merge", add({pow(x, num(kNaN)), pow(x, num(kNaN))}),
       R"(Add([Pow(Symbol("x"), Number(NaN)), Pow(Symbol("x"), Number(NaN))]))"},
      {"coefficient before a Mul key, not re-sorted",
       add({mul({num(2), fn(NodeKind::Cos, x), y}), mul({fn(NodeKind::Cos, x), y})}),
       R"(Mul([Number(3.0), Cos(Symbol("x")), Symbol("y")]))"},
  };
  // The built-in array converts to the span parameter, so each table can keep its own length.
  check_rows(rows);
}

// Sixty terms: twenty x^NaN, twenty multiples spread over five names, twenty bare y; only the last
// two groups may merge.
TEST(SymbolicSimplify, WideSumsMergeThroughTheHashIndexButNeverTermsHoldingNaN) {
  std::vector<Node> terms;
  for (int i = 0; i < 20; ++i) {
    terms.push_back(pow(x, num(kNaN)));
    // i % 5 gives each of v0..v4 four multiples; for v0 they are 0, 5, 10 and 15, and the 0·v0
    // term still merges rather than leaving a separate zero.
    terms.push_back(mul({num(i), sym("v" + std::to_string(i % 5))}));
    terms.push_back(y);
  }
  const Node sum = add(std::move(terms)).simplify();
  std::size_t nan_terms = 0;
  // contains_nan gives a bool, which adds as 0 or 1.
  for (const Node& term : sum.children()) nan_terms += term.contains_nan();
  EXPECT_EQ(nan_terms, 20u);
  // 26 = one 20·y + five merged v terms + twenty NaN powers, none of which merged with another.
  ASSERT_EQ(sum.children().size(), 26u);
  // Mul([Number(20.0)... sorts before Mul([Number(30.0)... by its text, ahead of the v terms (30,
  // 34, 38, 42, 46), and every Pow follows the Mul terms.
  EXPECT_EQ(sum.children()[0].debug(), R"(Mul([Number(20.0), Symbol("y")]))");
  EXPECT_EQ(sum.children()[1].debug(), R"(Mul([Number(30.0), Symbol("v0")]))");  // 0 + 5 + 10 + 15
  EXPECT_EQ(sum.children()[5].debug(), R"(Mul([Number(46.0), Symbol("v4")]))");  // 4 + 9 + 14 + 19
  EXPECT_EQ(sum.children()[6].debug(), R"(Pow(Symbol("x"), Number(NaN)))");
}

// A Sub is kept as a Sub: only identical operands (x - x), a zero right side, or two numbers are
// folded, and folding follows double arithmetic, so inf - inf gives NaN; 0 - x is not rewritten as
// a negation.
TEST(SymbolicSimplify, Differences) {
  const Row rows[] = {
      {"x - x", sub(x, x), "Number(0.0)"},
      {"x - 0", sub(x, num(0)), R"(Symbol("x"))"},
      {"0 - x stays", sub(num(0), x), R"(Sub(Number(0.0), Symbol("x")))"},
      {"7 - 2", sub(num(7), num(2)), "Number(5.0)"},
      {"operands simplified", sub(add({x, x}), y), R"(Sub(Mul([Number(2.0), Symbol("x")]), Symbol("y")))"},
      {"inf - inf is NaN", sub(num(kInf), num(kInf)), "Number(NaN)"},
      {"0 - 0", sub(num(0), num(0)), "Number(0.0)"},
      {"NaN - NaN", sub(num(kNaN), num(kNaN)), "Number(NaN)"},
  };
  check_rows(rows);
}

// Factors with a shared base add exponents (x^2·x^-1 = x^1 = x); a numeric factor whose reciprocal
// is whole is written as a division (0.5 as /2, 1/3 as /3) while 0.4 stays a coefficient; negative
// powers move under a Div when they come from a product (x·x^-3 = 1/x^2) but a lone x^-2 stays a
// Pow.
TEST(SymbolicSimplify, ProductsAndQuotients) {
  const Row rows[] = {
      {"x x", mul({x, x}), R"(Pow(Symbol("x"), Number(2.0)))"},
      {"x^2 x^-1", mul({pow(x, num(2)), pow(x, num(-1))}), R"(Symbol("x"))"},
      {"2 x / x", div(mul({num(2), x}), x), "Number(2.0)"},
      {"x / x", div(x, x), "Number(1.0)"},
      {"empty product", mul({}), "Number(1.0)"},
      {"0 x", mul({num(0), x}), "Number(0.0)"},
      {"x / (2 y)", div(x, mul({num(2), y})), R"(Div(Symbol("x"), Mul([Number(2.0), Symbol("y")])))"},
      {"x 0.5", mul({x, num(0.5)}), R"(Div(Symbol("x"), Number(2.0)))"},
      {"-0.5 x", mul({num(-0.5), x}), R"(Div(Mul([Number(-1.0), Symbol("x")]), Number(2.0)))"},
      {"x 0.4", mul({x, num(0.4)}), R"(Mul([Number(0.4), Symbol("x")]))"},
      {"x 0.5 / x", div(mul({x, num(0.5)}), x), "Div(Number(1.0), Number(2.0))"},
      {"x^-2 alone", pow(x, num(-2)), R"(Pow(Symbol("x"), Number(-2.0)))"},
      {"1 / x^2", div(num(1), pow(x, num(2))), R"(Div(Number(1.0), Pow(Symbol("x"), Number(2.0))))"},
      {"x x^-3", mul({x, pow(x, num(-3))}), R"(Div(Number(1.0), Pow(Symbol("x"), Number(2.0))))"},
      {"6 / 4", div(num(6), num(4)), "Number(1.5)"},
      {"nested products flattened and sorted", mul({y, mul({num(3), x}), num(2)}),
       R"(Mul([Number(6.0), Symbol("x"), Symbol("y")]))"},
      {"quotient in a product", mul({x, div(y, x)}), R"(Symbol("y"))"},
      {"denominators sorted", div(num(1), mul({y, x, fn(NodeKind::Sin, x)})),
       R"(Div(Number(1.0), Mul([Sin(Symbol("x")), Symbol("x"), Symbol("y")])))"},
      {"one third", mul({x, num(1.0 / 3.0)}), R"(Div(Symbol("x"), Number(3.0)))"},
      {"minus one third alone", mul({num(-1.0 / 3.0)}), "Div(Number(-1.0), Number(3.0))"},
  };
  check_rows(rows);
}

// A zero factor makes a product 0 only beside finite numbers: 0 * inf is NaN, in
// whichever order the factors stand.
TEST(SymbolicSimplify, ZeroTimesInfinityIsNaNInEitherOrder) {
  // Numbers fold among themselves to NaN while symbols stay beside the folded result, as in inf x
  // 0 giving NaN·x; in the last nested row the inner 0·x is simplified to 0 first, and only then
  // does inf·0 fold to NaN.
  const Row rows[] = {
      {"0 inf", mul({num(0), num(kInf)}), "Number(NaN)"},
      {"inf 0", mul({num(kInf), num(0)}), "Number(NaN)"},
      {"-inf 0", mul({num(-kInf), num(0)}), "Number(NaN)"},
      {"0 -inf", mul({num(0), num(-kInf)}), "Number(NaN)"},
      {"NaN 0", mul({num(kNaN), num(0)}), "Number(NaN)"},
      {"inf x 0", mul({num(kInf), x, num(0)}), R"(Mul([Number(NaN), Symbol("x")]))"},
      {"x 0 inf", mul({x, num(0), num(kInf)}), R"(Mul([Number(NaN), Symbol("x")]))"},
      {"inf (0 x), the 0 x simplified to 0 first", mul({num(kInf), mul({num(0), x})}), "Number(NaN)"},
      {"-3 0 stays 0", mul({num(-3), num(0)}), "Number(0.0)"},
      {"x 0 stays 0", mul({x, num(0)}), "Number(0.0)"},
  };
  check_rows(rows);
}

// A zero denominator keeps the whole quotient, even 0/0 and a denominator that only becomes 0
// after simplifying (0·y), and a zero factor does not absorb a quotient by zero; a zero numerator
// over a symbol still folds to 0.
TEST(SymbolicSimplify, DivisionByTheNumberZeroIsKept) {
  const Row rows[] = {
      {"5/0", div(num(5), num(0)), "Div(Number(5.0), Number(0.0))"},
      {"x/0", div(x, num(0)), R"(Div(Symbol("x"), Number(0.0)))"},
      {"0/0 is neither 1 nor 0", div(num(0), num(0)), "Div(Number(0.0), Number(0.0))"},
      {"-0/0", div(num(-0.0), num(0)), "Div(Number(-0.0), Number(0.0))"},
      {"x x / (0 y)", div(mul({x, x}), mul({num(0), y})),
       R"(Div(Pow(Symbol("x"), Number(2.0)), Number(0.0)))"},
      {"product with a quotient by zero", mul({x, div(num(1), num(0))}),
       R"(Mul([Symbol("x"), Div(Number(1.0), Number(0.0))]))"},
      {"zero times 1/0", mul({num(0), div(num(1), num(0))}),
       "Mul([Number(0.0), Div(Number(1.0), Number(0.0))])"},
      {"inf/inf is NaN", div(num(kInf), num(kInf)), "Number(NaN)"},
      {"0/x", div(num(0), x), "Number(0.0)"},
  };
  check_rows(rows);
}

// A negative number inside a base splits out only at a whole exponent: (-8x)^2 gives 64·x^2, times
// 2 makes 128·x^2; at 1/3 the base stays whole, while a positive 8 splits as 8^(1/3) = 2.
TEST(SymbolicSimplify, PowersOfProductsWithNegativeNumbers) {
  const Node minus_eight_x = mul({num(-8), x});
  // In (x/-8)^(1/2) only the positive 8 leaves the base, as 8^-0.5 = 0.3535..., and the sign stays
  // inside as -1·x; ((-8x)^2)^(1/6) is kept whole rather than merged to a 1/3 power.
  const Row rows[] = {
      {"2 (-8x)^(1/3) keeps the power whole", mul({num(2), pow(minus_eight_x, num(1.0 / 3.0))}),
       R"(Mul([Number(2.0), Pow(Mul([Number(-8.0), Symbol("x")]), Number(0.3333333333333333))]))"},
      {"2 (-8x)^2 splits", mul({num(2), pow(minus_eight_x, num(2))}),
       R"(Mul([Number(128.0), Pow(Symbol("x"), Number(2.0))]))"},
      {"(x/-8)^(1/2) gives up the positive 8 only", mul({y, pow(div(x, num(-8)), num(0.5))}),
       R"(Mul([Number(0.3535533905932738), Pow(Mul([Number(-1.0), Symbol("x")]), Number(0.5)), Symbol("y")]))"},
      {"((-8x)^2)^(1/6) whole", mul({y, pow(pow(minus_eight_x, num(2)), num(1.0 / 6.0))}),
       R"(Mul([Pow(Pow(Mul([Number(-8.0), Symbol("x")]), Number(2.0)), Number(0.16666666666666666)), Symbol("y")]))"},
      {"(8x)^(1/3) splits", mul({pow(mul({num(8), x}), num(1.0 / 3.0))}),
       R"(Mul([Number(2.0), Pow(Symbol("x"), Number(0.3333333333333333))]))"},
  };
  check_rows(rows);
}

// (b^k)^e is b^(k·e) only for a whole e or a k that keeps the sign of b; a product or
// quotient at a fractional e gives up its positive numbers and stays one base.
TEST(SymbolicSimplify, FractionalPowersOfWhatCanBeNegativeStayWhole) {
  // z is local because only this test's products of several names need it.
  const Node z = sym("z");
  const Node x_squared = pow(x, num(2));
  // Worked rows: (x^2)^0.5 beside x stays as written, but two equal (x^2)^0.5 factors add
  // exponents to (x^2)^1 = x^2; (2xz)^0.5 gives up 2^0.5 = 1.414... and keeps (xz)^0.5;
  // (x^2/(9z))^0.5 gives up 9 as a division by 3 and keeps x^2/z inside.
  const Row rows[] = {
      {"x (x^2)^0.5", mul({x, pow(x_squared, num(0.5))}),
       R"(Mul([Pow(Pow(Symbol("x"), Number(2.0)), Number(0.5)), Symbol("x")]))"},
      {"y (x^2)^3, a whole exponent", mul({y, pow(x_squared, num(3))}),
       R"(Mul([Pow(Symbol("x"), Number(6.0)), Symbol("y")]))"},
      {"y (x^0.5)^2", mul({y, pow(pow(x, num(0.5)), num(2))}),
       R"(Mul([Symbol("x"), Symbol("y")]))"},
      {"y (x^3)^0.5, an odd power", mul({y, pow(pow(x, num(3)), num(0.5))}),
       R"(Mul([Pow(Symbol("x"), Number(1.5)), Symbol("y")]))"},
      {"y (x^-2)^0.5", mul({y, pow(pow(x, num(-2)), num(0.5))}),
       R"(Mul([Pow(Pow(Symbol("x"), Number(-2.0)), Number(0.5)), Symbol("y")]))"},
      {"y (x^4)^0.5", mul({y, pow(pow(x, num(4)), num(0.5))}),
       R"(Mul([Pow(Pow(Symbol("x"), Number(4.0)), Number(0.5)), Symbol("y")]))"},
      {"y (x^(2/3))^1.5", mul({y, pow(pow(x, num(2.0 / 3.0)), num(1.5))}),
       R"(Mul([Symbol("x"), Symbol("y")]))"},
      {"(x^2)^0.5 (x^2)^0.5", mul({pow(x_squared, num(0.5)), pow(x_squared, num(0.5))}),
       R"(Pow(Symbol("x"), Number(2.0)))"},
      {"y (x z)^0.5", mul({y, pow(mul({x, z}), num(0.5))}),
       R"(Mul([Pow(Mul([Symbol("x"), Symbol("z")]), Number(0.5)), Symbol("y")]))"},
      {"y (2 x z)^0.5", mul({y, pow(mul({num(2), x, z}), num(0.5))}),
       R"(Mul([Number(1.4142135623730951), Pow(Mul([Symbol("x"), Symbol("z")]), Number(0.5)), Symbol("y")]))"},
      {"y (4 x)^0.5", mul({y, pow(mul({num(4), x}), num(0.5))}),
       R"(Mul([Number(2.0), Pow(Symbol("x"), Number(0.5)), Symbol("y")]))"},
      {"y (x/z)^0.5", mul({y, pow(div(x, z), num(0.5))}),
       R"(Mul([Pow(Div(Symbol("x"), Symbol("z")), Number(0.5)), Symbol("y")]))"},
      {"y (x/4)^0.5", mul({y, pow(div(x, num(4)), num(0.5))}),
       R"(Div(Mul([Pow(Symbol("x"), Number(0.5)), Symbol("y")]), Number(2.0)))"},
      {"y (4/x)^0.5", mul({y, pow(div(num(4), x), num(0.5))}),
       R"(Div(Mul([Number(2.0), Symbol("y")]), Pow(Symbol("x"), Number(0.5))))"},
      {"y (x^2/(9 z))^0.5", mul({y, pow(div(x_squared, mul({num(9), z})), num(0.5))}),
       R"(Div(Mul([Pow(Div(Pow(Symbol("x"), Number(2.0)), Symbol("z")), Number(0.5)), Symbol("y")]), Number(3.0)))"},
      {"(x z)^2 / z at a whole exponent", div(pow(mul({x, z}), num(2)), z),
       R"(Mul([Pow(Symbol("x"), Number(2.0)), Symbol("z")]))"},
  };
  check_rows(rows);
}

TEST(SymbolicSimplify, NaNExponentsStayInTheProduct) {
  // x^NaN is neither dropped nor merged; it stays as a factor beside y.
  const Row rows[] = {
      {"x^NaN y", mul({pow(x, num(kNaN)), y}), R"(Mul([Pow(Symbol("x"), Number(NaN)), Symbol("y")]))"},
  };
  check_rows(rows);
}

TEST(SymbolicSimplify, PowersAndFunctions) {
  // Powers of two numbers always fold, giving inf for 0^-1 and NaN for (-8)^(1/3), but function
  // calls fold here only where the result is a whole finite number (sqrt(4), abs(-3), cos(0),
  // exp(-1000) underflowing to 0), while sqrt(2), abs(-2.5) and cot(0) stay; ln folds the
  // lowercase symbol e only, and ln and exp cancel each other in either order.
  const Row rows[] = {
      {"2^0.5", pow(num(2), num(0.5)), "Number(1.4142135623730951)"},
      {"0^-1", pow(num(0), num(-1)), "Number(inf)"},
      {"(-8)^(1/3) folds to NaN", pow(num(-8), num(1.0 / 3.0)), "Number(NaN)"},
      {"1^y", pow(num(1), y), "Number(1.0)"},
      {"2^y", pow(num(2), y), R"(Pow(Number(2.0), Symbol("y")))"},
      {"x^1", pow(x, num(1)), R"(Symbol("x"))"},
      {"x^0", pow(x, num(0)), "Number(1.0)"},
      {"x^y", pow(x, y), R"(Pow(Symbol("x"), Symbol("y")))"},
      {"sqrt(4)", fn(NodeKind::Sqrt, num(4)), "Number(2.0)"},
      {"sqrt(2)", fn(NodeKind::Sqrt, num(2)), "Sqrt(Number(2.0))"},
      {"abs(-3)", fn(NodeKind::Abs, num(-3)), "Number(3.0)"},
      {"abs(-2.5)", fn(NodeKind::Abs, num(-2.5)), "Abs(Number(-2.5))"},
      {"cos(0)", fn(NodeKind::Cos, num(0)), "Number(1.0)"},
      {"cot(0)", fn(NodeKind::Cot, num(0)), "Cot(Number(0.0))"},
      {"exp(-1000)", fn(NodeKind::Exp, num(-1000)), "Number(0.0)"},
      {"asec(1)", fn(NodeKind::Arcsec, num(1)), "Number(0.0)"},
      {"sin(x + x)", fn(NodeKind::Sin, add({x, x})), R"(Sin(Mul([Number(2.0), Symbol("x")])))"},
      {"folded argument", fn(NodeKind::Cosh, sub(num(3), num(3))), "Number(1.0)"},
      {"ln(e)", fn(NodeKind::Ln, sym("e")), "Number(1.0)"},
      {"ln(E) stays", fn(NodeKind::Ln, sym("E")), R"(Ln(Symbol("E")))"},
      {"ln(exp(x))", fn(NodeKind::Ln, fn(NodeKind::Exp, x)), R"(Symbol("x"))"},
      {"exp(ln(x))", fn(NodeKind::Exp, fn(NodeKind::Ln, x)), R"(Symbol("x"))"},
      {"ln(1)", fn(NodeKind::Ln, num(1)), "Number(0.0)"},
      {"exp(0)", fn(NodeKind::Exp, num(0)), "Number(1.0)"},
      {"ln(exp(2))", fn(NodeKind::Ln, fn(NodeKind::Exp, num(2))), "Number(2.0)"},
  };
  check_rows(rows);
}

TEST(SymbolicSimplify, EquationsIntegralsAndLeaves) {
  // Equation sides are simplified separately and never moved across; an integral keeps its
  // variable name, a quantity is expected to come back with the same debug text, and -0.0 keeps
  // its sign.
  const Row rows[] = {
      {"x + 1 = 1", eqn(add({x, num(1)}), num(1)), R"(Equation(Add([Number(1.0), Symbol("x")]), Number(1.0)))"},
      {"integral", integral(mul({x, x}), "x"), R"(Integral(Pow(Symbol("x"), Number(2.0)), "x"))"},
      {"quantity", q("v", metre()), q("v", metre()).debug()},
      {"number", num(-0.0), "Number(-0.0)"},
  };
  check_rows(rows);
}

// The first pass places the merged coefficient 3 before the Cos·y key; a second pass sorts that
// Mul's children, so Number(3.0) moves between Cos and Symbol.
TEST(SymbolicSimplify, IsNotIdempotent) {
  const Node once = add({mul({num(2), fn(NodeKind::Cos, x), y}), mul({fn(NodeKind::Cos, x), y})}).simplify();
  EXPECT_EQ(once.simplify().debug(), R"(Mul([Cos(Symbol("x")), Number(3.0), Symbol("y")]))");
}

TEST(SymbolicSimplify, ShowsTheCanonicalText) {
  // Canonical text prints whole doubles without a fraction and keeps the simplified child order,
  // so the number leads in 1 + x.
  EXPECT_EQ(add({add({x, num(1)}), add({x, num(2)})}).simplify().to_kvn_string(), "2 * x + 3");
  EXPECT_EQ(add({x, num(1)}).simplify().to_kvn_string(), "1 + x");
}

TEST(SymbolicSimplify, BuildingBlocks) {
  // Nested sums open into their terms (x, y, 1), a product stays one term, and the empty sum adds
  // nothing: four items.
  const std::vector<Node> flat = flatten_add({add({x, add({y, num(1)})}), mul({x, y}), add({})});
  ASSERT_EQ(flat.size(), 4u);
  EXPECT_EQ(flat[2].debug(), "Number(1.0)");
  EXPECT_EQ(flat[3].kind(), NodeKind::Mul);
  EXPECT_TRUE(flatten_mul({}).empty());
  // mul({mul({x}), y}) opens fully into x and y.
  EXPECT_EQ(flatten_mul({mul({mul({x}), y})}).size(), 2u);

  double coefficient = 1.0;
  PowerList powers;
  // The last argument scales every exponent, and the coefficient is multiplied in: 3^2 = 9; x gets
  // 2 from x and 2 from the numerator of x/y, y gets 4 from y^2 and -2 from the denominator;
  // entries keep first-appearance order, x before y.
  ASSERT_TRUE(collect_mul_powers({num(3), x, pow(y, num(2)), div(x, y)}, coefficient, powers, 2.0));
  EXPECT_EQ(coefficient, 9.0);
  ASSERT_EQ(powers.entries().size(), 2u);
  EXPECT_EQ(powers.entries()[0].amount, 4.0);  // x: 2 + 2
  EXPECT_EQ(powers.entries()[1].amount, 2.0);  // y: 4 - 2
  EXPECT_EQ(reconstruct_from_powers(std::move(powers), coefficient).to_kvn_string(), "9 * x^4 * y^2");

  PowerList refused;
  double c = 1.0;
  // With the scale -1 and a zero factor the collection returns false.
  EXPECT_FALSE(collect_mul_powers({x, num(0)}, c, refused, -1.0));
  EXPECT_EQ(simplify_add({}).debug(), "Number(0.0)");
}

// 200 000 terms: each name xi appears as 1·xi and 2·xi and must merge to 3·xi.
TEST(SymbolicSimplify, WideSumsAndProductsCollectInLinearTime) {
  // 100 000 distinct terms, each appearing twice: like terms are found by hash.
  constexpr int kTerms = 100'000;
  std::vector<Node> terms;
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < kTerms; ++i) terms.push_back(mul({num(round + 1), sym("x" + std::to_string(i))}));
  const auto start = std::chrono::steady_clock::now();
  const Node sum = add(std::move(terms)).simplify();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(sum.children().size(), static_cast<std::size_t>(kTerms));
  EXPECT_EQ(sum.children()[0].debug(), R"(Mul([Number(3.0), Symbol("x0")]))");
  EXPECT_EQ(sum.children()[1].debug(), R"(Mul([Number(3.0), Symbol("x1")]))");
  // Sorting by text puts x10 right after x1, before x2.
  EXPECT_EQ(sum.children()[2].debug(), R"(Mul([Number(3.0), Symbol("x10")]))");
  // A quadratic search would compare 10^10 pairs and take hours; a linear one takes seconds
  // even under the sanitizers on a loaded machine, so the bound only tells the two apart.
  EXPECT_LT(seconds, 150.0);

  std::vector<Node> factors;
  // i % 1000 repeats each of y0..y999 one hundred times, so each collapses to one Pow with
  // exponent 100.
  for (int i = 0; i < kTerms; ++i) factors.push_back(sym("y" + std::to_string(i % 1000)));
  const Node product = mul(std::move(factors)).simplify();
  ASSERT_EQ(product.children().size(), 1000u);
  EXPECT_EQ(product.children()[0].debug(), R"(Pow(Symbol("y0"), Number(100.0)))");
}

}  // namespace
}  // namespace korvane::symbolic
