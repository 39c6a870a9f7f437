// The display text of symbolic trees: parentheses, the sign rewrite of sums, number
// texts, and the cases where a text must read back as the same tree.
#include <gtest/gtest.h>

#include "script/symbolic/node.hpp"
#include "symbolic_test_support.hpp"

namespace korvane::symbolic {
namespace {

using namespace testing;

struct Row {
  const char* name;
  Node node;
  std::string text;
};

// Each row fixes where parentheses go. A child is wrapped when it binds more loosely than its
// place allows, so a sum inside a product gets them but a product inside a difference does not.
// The right side of - and / is wrapped even at equal binding (a - (b - c), a/(b/c)), while the
// left side is not (a - b - c). Powers group to the right, so a^b^c needs none and (a^b)^c does.
// An equation is wrapped inside any operator or equation, but not as a function's argument.
TEST(SymbolicDisplay, TextOfEachShape) {
  const Node a = sym("a"), b = sym("b"), c = sym("c"), x = sym("x"), y = sym("y");
  // A default RationalUnit gives a quantity whose unit text is empty, so it prints as its name
  // followed by a single space ("k ").
  RationalUnit dimensionless;
  // Inside a sum, a term after the first that starts with a negative number is written with " - "
  // and the number's magnitude: x + (-1·y) reads "x - 1 * y". The first term keeps its sign, and a
  // difference is never rewritten ("a - -2"). A negative number as a base or an exponent is
  // wrapped, and so are -inf and -0. An empty sum or product prints nothing, while a product of
  // one sum still wraps that sum.
  const Row rows[] = {
      // parentheses
      {"sum times c", mul({add({a, b}), c}), "(a + b) * c"},
      {"a times quotient", mul({a, div(b, c)}), "a * b/c"},
      {"product over c", div(mul({a, b}), c), "(a * b)/c"},
      {"a over product", div(a, mul({b, c})), "a/(b * c)"},
      {"a over quotient", div(a, div(b, c)), "a/(b/c)"},
      {"a minus difference", sub(a, sub(b, c)), "a - (b - c)"},
      {"a minus sum", sub(a, add({b, c})), "a - (b + c)"},
      {"difference minus c", sub(sub(a, b), c), "a - b - c"},
      {"a minus product", sub(a, mul({b, c})), "a - b * c"},
      {"power of a sum", pow(x, add({a, b})), "x^(a + b)"},
      {"squared product", pow(mul({a, b}), num(2)), "(a * b)^2"},
      {"power in the exponent", pow(a, pow(b, c)), "a^b^c"},
      {"power as the base", pow(pow(a, b), c), "(a^b)^c"},
      {"quotient over a power", div(a, pow(b, num(2))), "a/b^2"},
      {"equation in a product", mul({eqn(x, num(1)), y}), "(x = 1) * y"},
      {"equation in a sum", add({eqn(x, num(1)), y}), "(x = 1) + y"},
      {"equation as a side", eqn(eqn(x, y), num(0)), "(x = y) = 0"},
      {"equation in a function", fn(NodeKind::Sin, eqn(x, y)), "sin(x = y)"},
      // sums and the sign rewrite
      {"x plus -1", add({x, num(-1)}), "x - 1"},
      {"x plus -1 times y", add({x, mul({num(-1), y})}), "x - 1 * y"},
      {"x plus -2/y", add({x, div(num(-2), y)}), "x - 2/y"},
      {"first term keeps its sign", add({num(-1), x}), "-1 + x"},
      {"no rewrite outside sums", sub(a, num(-2)), "a - -2"},
      {"negative base", pow(num(-2), x), "(-2)^x"},
      {"negative exponent", pow(x, num(-2)), "x^(-2)"},
      {"negative power in a sum", add({mul({num(2), x}), pow(num(-2), y)}), "2 * x + (-2)^y"},
      {"negative infinite base", pow(num(-kInf), x), "(-inf)^x"},
      {"negative zero exponent", pow(x, num(-0.0)), "x^(-0)"},
      // empty and single lists
      {"empty sum", add({}), ""},
      {"empty product", mul({}), ""},
      {"product of one sum", mul({add({a, b})}), "(a + b)"},
      {"minus one times x", mul({num(-1), x}), "-1 * x"},
      // numbers
      {"2^60", num(1152921504606846976.0), "1152921504606847000"},
      {"1e20", num(1e20), "100000000000000000000"},
      {"1e-7", num(1e-7), "0.0000001"},
      {"0.1 + 0.2", num(0.1 + 0.2), "0.30000000000000004"},
      {"negative zero", num(-0.0), "-0"},
      {"three", num(3), "3"},
      {"NaN", num(kNaN), "NaN"},
      {"infinity", num(kInf), "inf"},
      // other kinds
      {"quantity", q("v", kilometre()), "v km"},
      {"dimensionless quantity", q("k", dimensionless), "k "},
      {"symbol as written", sym("y'"), "y'"},
      {"integral", integral(pow(x, num(2)), "x"), "integral(x^2, x)"},
      {"equation", eqn(y, add({x, num(-1)})), "y = x - 1"},
      {"square root", fn(NodeKind::Sqrt, add({x, num(1)})), "sqrt(x + 1)"},
      {"arcsine", fn(NodeKind::Arcsin, x), "asin(x)"},
      {"hyperbolic cosecant", fn(NodeKind::Csch, x), "csch(x)"},
  };
  // Numbers are written in fixed notation with no exponent and keep only the digits needed to read
  // back the same double. So 1e20 prints all 21 digits, 1e-7 prints as 0.0000001, and 2^60 prints
  // as 1152921504606847000, with zeros after the 17th digit. Negative zero keeps its sign.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The two printing methods must give the same text for every row.
    EXPECT_EQ(row.node.to_kvn_string(), row.text);
    EXPECT_EQ(row.node.to_string(), row.text);
  }
}

// to_kvn_string_parenthesized wraps the node only when its own binding level is below the level
// asked for. From the rows, sums and differences sit at 1, products at 2, quotients at 3 and
// powers at 4 or higher. An equation sits below 1, so it is wrapped even at level 1. Numbers and
// function calls are not wrapped at level 4.
TEST(SymbolicDisplay, ParenthesisedByRequiredLevel) {
  const Node x = sym("x"), y = sym("y");
  struct LevelRow {
    Node node;
    int level;
    std::string text;
  };
  const LevelRow rows[] = {
      {add({x, y}), 1, "x + y"},   {add({x, y}), 2, "(x + y)"}, {sub(x, y), 2, "(x - y)"},
      {mul({x, y}), 2, "x * y"},   {mul({x, y}), 3, "(x * y)"}, {div(x, y), 3, "x/y"},
      {div(x, y), 4, "(x/y)"},     {pow(x, y), 4, "x^y"},       {eqn(x, y), 1, "(x = y)"},
      {num(-1), 4, "-1"},          {fn(NodeKind::Exp, add({x, y})), 4, "exp(x + y)"},
  };
  for (const LevelRow& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(to_kvn_string_parenthesized(row.node, row.level), row.text);
  }
}

// Formatting a Node through fmt writes the same text as to_string and ignores width, fill,
// alignment and precision. With "{:>12}" there is no padding: the brackets hold just "x - 1".
TEST(SymbolicDisplay, FormattingWritesTheTextAndIgnoresOptions) {
  const Node tree = add({sym("x"), num(-1)});
  EXPECT_EQ(fmt::format("{}", tree), "x - 1");
  EXPECT_EQ(fmt::format("[{:>12}]", tree), "[x - 1]");
  EXPECT_EQ(fmt::format("[{:*<9.2}]", tree), "[x - 1]");
}

}  // namespace
}  // namespace korvane::symbolic
