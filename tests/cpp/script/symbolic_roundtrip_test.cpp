// The display text reads back: for random trees of names, finite numbers, arithmetic
// and the function kinds, parse_str of the text has the tree's value at random points.
#include <gtest/gtest.h>

#include <limits>

#include "script/symbolic/parser.hpp"
#include "symbolic_random.hpp"
#include "symbolic_test_support.hpp"

namespace korvane::symbolic {
namespace {

using namespace testing;

// Names (one with a prime, one with an e that stays its own), moderate numbers (a
// trigonometric function of a huge argument magnifies rounding past any tolerance;
// no -0, which reads back as -1 * 0, that is 0), and every function but acot, whose
// value jumps at 0, where the sign of a zero would decide it.
TreeAlphabet text_alphabet() {
  TreeAlphabet alphabet{{0.0, 1.0, 2.0, 3.0, 0.5, 0.25, 2.5, 1.0 / 3.0, 0.1, 7.0, -1.0, -2.0, -0.5, -2.5, -0.1},
                        {"x", "y", "z", "theta", "y'"},
                        {},
                        1,
                        false};
  for (int k = static_cast<int>(NodeKind::Sin); k <= static_cast<int>(NodeKind::Sqrt); ++k)
    if (static_cast<NodeKind>(k) != NodeKind::Arccot) alphabet.functions.push_back(static_cast<NodeKind>(k));
  return alphabet;
}

// Every part of the tree has a value of moderate size: a function of a huge argument
// (cos(z^49)) magnifies the rounding of its argument past any tolerance.
bool moderate(const Node& node, const std::map<std::string, double>& at) {
  const double value = evaluate(node, at);
  if (!std::isfinite(value) || std::fabs(value) > 1e6) return false;
  for (const Node& child : node.children())
    if (!moderate(child, at)) return false;
  return true;
}

bool close(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)}); }

TEST(SymbolicRoundTrip, ParsingTheDisplayTextKeepsTheValue) {
  Random random(4103);
  ArithmeticTrees trees(random, text_alphabet());
  int compared = 0;
  for (int i = 0; i < 4000; ++i) {
    const Node tree = trees.tree(4);
    const std::string text = tree.to_kvn_string();
    const Result<Node> back = SymbolicParser::parse_str(text);
    ASSERT_TRUE(back.has_value()) << text << ": " << back.error().display();
    for (int point = 0; point < 3; ++point) {
      const std::map<std::string, double> at = {{"x", random.uniform(-2, 2)},
                                                {"y", random.uniform(-2, 2)},
                                                {"z", random.uniform(0.1, 3)},
                                                {"theta", random.uniform(-1, 1)},
                                                {"y'", random.uniform(-2, 2)}};
      if (!moderate(tree, at)) continue;
      const double expected = evaluate(tree, at);
      const double found = evaluate(*back, at);
      // Simplification splits a power of a product into powers of its factors, as the
      // real rules for positive factors do: (y * t)^0.25 may have a value where
      // y^0.25 * t^0.25 has none.
      if (!std::isfinite(found)) continue;
      ASSERT_TRUE(close(expected, found)) << text << "\nread back as " << back->to_kvn_string() << "\n"
                                          << expected << " vs " << found;
      ++compared;
    }
  }
  EXPECT_GT(compared, 2000);
}

// Powers whose base or exponent is a negative number or another power read back as
// written: (-2)^x, x^(-2), (a^b)^c, a^b^c.
TEST(SymbolicRoundTrip, PowersReadBackAsWritten) {
  const Node x = sym("x"), a = sym("a"), b = sym("b"), c = sym("c");
  const Node rows[] = {
      pow(num(-2), x), pow(x, num(-2)), pow(pow(a, b), c), pow(a, pow(b, c)),
      add({x, pow(num(-2), sym("y"))}), pow(mul({num(-1), x}), num(2)), pow(fn(NodeKind::Sin, x), num(-3)),
  };
  for (const Node& tree : rows) {
    SCOPED_TRACE(tree.to_kvn_string());
    EXPECT_EQ(SymbolicParser::parse_str(tree.to_kvn_string())->debug(), tree.simplify().debug());
  }
}

// Infinities and NaN read back from the words the display writes for them, and a
// leading minus before a power negates the power, as the display means it.
TEST(SymbolicRoundTrip, NonFiniteNumbersAndSignsReadBack) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Node x = sym("x"), y = sym("y");
  const Node rows[] = {
      num(inf), num(-inf), num(nan), mul({num(inf), y}), mul({num(-inf), y}), add({x, num(nan)}),
      pow(x, num(-inf)), pow(num(inf), x), div(y, num(inf)), mul({num(-1), pow(x, num(2))}),
      pow(mul({num(-1), x}), num(2)), fn(NodeKind::Exp, mul({num(-1), pow(x, num(2))})),
      mul({num(-2), pow(x, num(2))}), sub(y, mul({num(-3), pow(x, num(4))})),
  };
  for (const Node& tree : rows) {
    const Node simplified = tree.simplify();
    SCOPED_TRACE(simplified.to_kvn_string());
    const Result<Node> back = SymbolicParser::parse_str(simplified.to_kvn_string());
    ASSERT_TRUE(back.has_value()) << back.error().display();
    EXPECT_EQ(back->debug(), simplified.debug());
  }
}

}  // namespace
}  // namespace korvane::symbolic
