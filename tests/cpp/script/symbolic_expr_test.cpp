// The payload of the Python class Expr: the text behind its hash, n-th derivatives
// simplified once at the end, and integrals that must resolve.
#include "script/symbolic/expr.hpp"

#include <gtest/gtest.h>

#include "core/siphash.hpp"
#include "script/symbolic/limits.hpp"
#include "symbolic_test_support.hpp"

namespace korvane::symbolic::expr {
namespace {

using namespace symbolic::testing;

// One symbol shared by every test in this file.
const Node x = sym("x");

// Gives metre with its display name set or cleared, so two quantities can differ only in that
// name.
RationalUnit metre_named(std::optional<std::string> name) {
  RationalUnit unit = metre();
  unit.set_display_name(std::move(name));
  return unit;
}

// hash_text must not tell apart trees that Expr equality treats as equal. Negative zero is written
// as 0.0 at any depth, and a unit's display name is dropped, so the named quantity's hash text
// equals the unnamed one's debug text. Other negative numbers keep their sign.
TEST(SymbolicExpr, HashTextIgnoresWhatEqualityIgnores) {
  struct Row {
    const char* name;
    Node tree;
    std::string hash_text;
  };
  const Row rows[] = {
      {"a symbol", x, R"(Symbol("x"))"},
      {"negative zero", num(-0.0), "Number(0.0)"},
      {"negative zero inside", mul({fn(NodeKind::Sin, num(-0.0)), x}), R"(Mul([Sin(Number(0.0)), Symbol("x")]))"},
      {"other numbers keep their sign", num(-2.5), "Number(-2.5)"},
      {"a display name", q("d", metre_named("metre")), q("d", metre_named(std::nullopt)).debug()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Expr e{row.tree};
    EXPECT_EQ(e.hash_text(), row.hash_text);
    // digest is recomputed here as SipHash-1-3 over the hash text followed by one 0xFF byte, and
    // the two results must match.
    EXPECT_EQ(e.digest(), [&] {
      SipHasher13 hasher;
      hasher.write(row.hash_text);
      hasher.write_u8(0xFF);
      return hasher.finish();
    }());
  }
  // The debug text itself keeps both.
  EXPECT_EQ(Expr{num(-0.0)}.debug(), "Expr { node: Number(-0.0) }");
  // The debug texts differ, yet the two Exprs compare equal, which matches their shared hash text.
  EXPECT_NE(q("d", metre_named("metre")).debug(), q("d", metre_named(std::nullopt)).debug());
  EXPECT_EQ((Expr{q("d", metre_named("metre"))}), (Expr{q("d", metre_named(std::nullopt))}));
}

// diff takes n rounds of differentiation without simplifying and simplifies once at the end. For
// x^3 this gives 3 * x^2 at n = 1, 6 at n = 3 and 0 at n = 4. An order above kMaxDerivativeOrder
// is refused with an error. At n = 40 the unsimplified trees outgrow the node limit, so that is
// reported instead of a result.
TEST(SymbolicExpr, NthDerivativeIsSimplifiedOnceAtTheEnd) {
  const Expr cube{pow(x, num(3))};
  struct Row {
    std::uint64_t n;
    std::string expected;  // display text, or the error's text
  };
  const Row rows[] = {
      {0, "x^3"},
      {1, "3 * x^2"},
      {3, "6"},
      {4, "0"},
      {kMaxDerivativeOrder + 1, "Derivative order 1001 exceeds the limit of 1000"},
      // Unsimplified rounds grow until the node limit stops them.
      {40, "Expression grows beyond 1000000 nodes"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.n);
    const Result<Expr> derivative = cube.diff("x", row.n);
    // On failure the error's display text stands in the place of the derivative text.
    EXPECT_EQ(derivative ? derivative->node.to_kvn_string() : derivative.error().display(), row.expected);
  }
}

// The variable is a name; any other text is refused before any work, with the text.
TEST(SymbolicExpr, TheVariableIsAName) {
  const auto outcome = [](const Result<Expr>& result) {
    return result ? result->node.to_kvn_string() : result.error().display();
  };
  const Expr square{pow(x, num(2))};
  // The name check comes before the order check: with order 1001, each invalid name still gives
  // the name error, not the order error.
  for (const char* text : {"2", "", "x + 1", "x y", "inf", " x"}) {
    SCOPED_TRACE(text);
    const std::string message = fmt::format("Invalid variable name '{}'", text);
    EXPECT_EQ(outcome(square.diff(text, 1)), message);
    EXPECT_EQ(outcome(square.diff(text, kMaxDerivativeOrder + 1)), message);
    EXPECT_EQ(outcome(square.integrate(text)), message);
  }
  EXPECT_EQ(outcome(square.diff("x", 1)), "2 * x");
  // An apostrophe is allowed in a variable name.
  EXPECT_EQ(outcome(Expr{pow(sym("y'"), num(2))}.integrate("y'")), "y'^3/3");
}

// integrate returns a result only when a rule applies: 2x becomes x^2 once simplified. A tree left
// as an unevaluated integral becomes an error that holds the receiver's display text.
TEST(SymbolicExpr, IntegralsThatStayUnevaluatedAreRefusedWithTheReceiversText) {
  const Result<Expr> power = Expr{mul({num(2), x})}.integrate("x");
  ASSERT_TRUE(power.has_value());
  EXPECT_EQ(power->node.to_kvn_string(), "x^2");
  const Result<Expr> none = Expr{mul({x, x})}.integrate("x");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().display(), "Cannot integrate pattern: x * x");
}

}  // namespace
}  // namespace korvane::symbolic::expr
