// Quantity literals: magnitudes, uncertainty values (absolute, percent, sigma, two
// sides), the unit split against REGISTRY, the parenthesised forms and their merges,
// and the refusals.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include <cmath>

#include "ast_dump.hpp"
#include "script/ast/quantities.hpp"

namespace korvane::script {
namespace {

using testing::check_dumps;
using testing::DumpRow;

constexpr std::string_view kPercentNeedsMagnitude =
    "error: A percent uncertainty needs a literal magnitude to apply to; use an absolute value like `+/- 0.05`";

std::string nowhere_to_go(std::string_view literal) {
  return fmt::format(
      "error: An uncertainty needs a literal magnitude to apply to, and `{}` has none; write it on the number "
      "itself, like `(5 +/- 0.1) m`",
      literal);
}

TEST(QuantityLiteral, ReadsMagnitudeUncertaintyAndUnit) {
  const DumpRow rows[] = {
      {"9.81 m/s^2", "1:(lit 9.81 \"m/s^2\")"},
      {"5 m2", "1:(lit 5 \"m2\")"},
      {"5 cm3", "1:(lit 5 \"cm3\")"},
      {"12 \u00b1 5% V", "1:(lit 12 ±0.6 \"V\")"},
      {"12 \u00b1 5 % V", "1:(lit 12 ±0.6 \"V\")"},
      {"-4 \u00b1 50%", "1:(* -1 (lit 4 ±2))"},
      {"5 \u00b1 (0.1, 0.2) m", "1:(lit 5 +0.1 -0.2 \"m\")"},
      {"5 \u00b1 0.1 m \u00b1 0.2", "1:(lit 5 +0.1 -0.2 \"m\")"},
      {"5 +/- 0.1 kg", "1:(lit 5 ±0.1 \"kg\")"},
      {"3 \u00b1 2 sigma m", "1:(lit 3 ±2 σ \"m\")"},
      {"3 \u00b1 2\u03c3 m", "1:(lit 3 ±2 σ \"m\")"},
      // The sigma marker of one value marks the whole literal.
      {"3 \u00b1 (2\u03c3, 1) m", "1:(lit 3 +2 -1 σ \"m\")"},
      {"2e3m", "1:(lit 2000 \"m\")"},
      {"5 kg*m/s^2", "1:(lit 5 \"kg*m/s^2\")"},
      {"5 kg / (m*s)", "1:(lit 5 \"kg / (m*s)\")"},
      {"5 \u00b0C", "1:(lit 5 \"°C\")"},
      {"5 m ^ 2", "1:(lit 5 \"m ^ 2\")"},
      {"inf m", "1:(lit inf \"m\")"},
      {"oo m", "1:(lit inf \"m\")"},
      {"+\u221e s", "1:(lit inf \"s\")"},
      {"-\u221e m", "1:(* -1 (lit inf \"m\"))"},
      {"-inf \u00b1 1%", "error: Invalid uncertainty"},
      {"1 \u00b1 inf m", "error: Invalid uncertainty"},
      {"1 \u00b1 \u221e m", "error: Invalid uncertainty"},
      {"1 \u00b1 oo m", "error: Invalid uncertainty"},
      // Beyond the double range a decimal reads as infinity, below it as the nearest double.
      {"1e999 m", "1:(lit inf \"m\")"},
      {"1e-999", "1:0"},
      {"5 \u00b1 1e999", "error: Invalid uncertainty"},
  };
  check_dumps(rows);
}

TEST(QuantityLiteral, KeepsTheRegisteredLeadOfTheUnitAndMultipliesInTheRest) {
  const DumpRow rows[] = {
      {"5 furlong", "1:(* 5 furlong)"},
      {"5 kg/furlong*s", "1:(/ (lit 5 \"kg\") (* furlong s))"},
      {"5 kg*furlong", "1:(* (lit 5 \"kg\") furlong)"},
      {"5 kg/(furlong*s)", "1:(/ (lit 5 \"kg\") (* furlong s))"},
      {"5 kg/(m*s)", "1:(lit 5 \"kg/(m*s)\")"},
      {"5 \u00b1 1 furlong", "1:(* (lit 5 ±1) furlong)"},
      {"(x) furlong", "1:(* x furlong)"},
      {"5 kg/furlong^-1",
       "error: Could not read all of the quantity unit remainder 'furlong^-1': '^-1' is left over at line 1, column 13"},
      {"5 kg/furlong^2", "1:(/ (lit 5 \"kg\") (^ furlong 2))"},
      // A remainder that is no expression at all.
      {"5 kg*\u00b0Q",
       "error: Parse error in quantity unit remainder '\u00b0Q' at line 1, column 6:  --> 1:1\n  |\n1 | \u00b0Q\n  | ^---\n  |\n"
       "  = expected not_expr"},
      // The place of a remainder's failure is that in the source: columns in code points,
      // lines counted.
      {"x = 1\n\n  y = \"\u00e9\" + 5 kg/furlong^-1",
       "error: Could not read all of the quantity unit remainder 'furlong^-1': '^-1' is left over at line 3, column 25"},
      {"x = 2\n3 m / (x * q$)",
       "error: Parse error in quantity unit remainder '(x * q$)' at line 2, column 13:  --> 1:7\n  |\n1 | (x * q$)\n"
       "  |       ^---\n  |\n  = expected factor, _and_kw, or _or_kw"},
      // A group in parentheses is part of the registered lead; the unregistered words
      // after it multiply or divide.
      {"4186 J/(kg*K) * rise", "1:(* (lit 4186 \"J/(kg*K)\") rise)"},
      {"m1 * 4186 J/(kg*K) * rise", "1:(* m1 (* (lit 4186 \"J/(kg*K)\") rise))"},
      {"3 m/(s) * x", "1:(* (lit 3 \"m/(s)\") x)"},
      {"3 m/(s) / x", "1:(/ (lit 3 \"m/(s)\") x)"},
      {"3 m/( s )*x", "1:(* (lit 3 \"m/( s )\") x)"},
      {"5 kg/(m*(s*K)) /furlong", "1:(/ (lit 5 \"kg/(m*(s*K))\") furlong)"},
      {"5 kg/(m*s) * (furlong)", "1:(* (lit 5 \"kg/(m*s)\") furlong)"},
  };
  check_dumps(rows);
}

// A power written after a group in parentheses is the group's, as one written after a
// word is the word's: it belongs to the unit, never to the whole literal.
TEST(QuantityLiteral, TakesAPowerAfterAGroupIntoTheUnit) {
  const DumpRow rows[] = {
      {"2 m/(s)^2", "1:(lit 2 \"m/(s)^2\")"},
      {"1 kg*m/(s)^2", "1:(lit 1 \"kg*m/(s)^2\")"},
      {"4 kg/(m/s)^2", "1:(lit 4 \"kg/(m/s)^2\")"},
      {"2 m/(s) ^ -1", "1:(lit 2 \"m/(s) ^ -1\")"},
      {"2 m/((s))^2", "1:(lit 2 \"m/((s))^2\")"},
      {"2 m^(1/2)", "1:(lit 2 \"m^(1/2)\")"},
      {"2 m/(s)^( -1 / 2 )", "1:(lit 2 \"m/(s)^( -1 / 2 )\")"},
      {"2 m/(s)^2 \u00b1 0.1", "1:(lit 2 ±0.1 \"m/(s)^2\")"},
      // The registered lead keeps its group's power; what follows still divides.
      {"5 kg/(m*s)^2 /furlong", "1:(/ (lit 5 \"kg/(m*s)^2\") furlong)"},
      {"5 kg/(m)^2*(s)^-1 * furlong", "1:(* (lit 5 \"kg/(m)^2*(s)^-1\") furlong)"},
      // A group that holds an unregistered word is read again with its power.
      {"2 m*(furlong)^2", "1:(* (lit 2 \"m\") (^ furlong 2))"},
      {"2 m/(furlong*s)^2", "1:(/ (lit 2 \"m\") (^ (* furlong s) 2))"},
  };
  check_dumps(rows);
}

// A power that is no number, right after a unit or a group, would power the whole
// literal, which no reader of the unit means: refused, with both ways to write it.
TEST(QuantityLiteral, RefusesAPowerThatIsNoNumberAfterAUnit) {
  const auto refused = [](std::string_view literal, std::string_view exponent) {
    return fmt::format("error: a unit's power must be a number: write {0}^2, or ({0})^{1} for the power of the value",
                       literal, exponent);
  };
  const DumpRow rows[] = {
      {"9.81 m/s^n", refused("9.81 m/s", "n")},
      {"9.81 m/(s)^n", refused("9.81 m/(s)", "n")},
      {"3 m^n", refused("3 m", "n")},
      {"2 m/s ^ x # note", refused("2 m/s", "x")},
      {"2 kg*m^(k + 1)", refused("2 kg*m", "(k + 1)")},
      {"(2) m^n", refused("(2) m", "n")},
      {"5 \u00b1 0.1 m^n", refused("5 \u00b1 0.1 m", "n")},
      {"[1, 2] m^n", refused("[1, 2] m", "n")},
      // The whole value's power, a number after the unit, and a word that is no unit stay.
      {"(9.81 m/s)^n", "1:(^ (lit 9.81 \"m/s\") n)"},
      {"9.81 m/s^2", "1:(lit 9.81 \"m/s^2\")"},
      {"2 x^n", "1:(^ (* 2 x) n)"},
      {"2^n", "1:(^ 2 n)"},
  };
  check_dumps(rows);
}

// A unit may begin with a group that has a negative power of its own, which is the
// group's; a group without one stays a factor of its own, as it always read.
TEST(QuantityLiteral, TakesANegativePowerOfALeadingGroupIntoTheUnit) {
  const DumpRow rows[] = {
      {"2 (m/s)^-1", "1:(lit 2 \"(m/s)^-1\")"},
      {"2 (m)^-1", "1:(lit 2 \"(m)^-1\")"},
      {"2.4 (kg)^-2", "1:(lit 2.4 \"(kg)^-2\")"},
      {"2 (m/s) ^ -1 \u00b1 0.1", "1:(lit 2 ±0.1 \"(m/s) ^ -1\")"},
      {"2 (m/s)^-1*kg", "1:(lit 2 \"(m/s)^-1*kg\")"},
      {"[1, 2] (s)^-1", "1:(* (vector 1 2) (id \"(s)^-1\"))"},
      {"2 (m/s)^2", "1:(* 2 (^ (/ m s) 2))"},
      {"2 (x)^2", "1:(* 2 (^ x 2))"},
  };
  check_dumps(rows);
}

TEST(QuantityLiteral, MergesParenthesisedLiteralsWithWhatFollows) {
  const DumpRow rows[] = {
      {"(3) s \u00b1 5%", "1:(lit 3 ±0.15 \"s\")"},
      {"(x) \u00b1 5%", std::string(kPercentNeedsMagnitude)},
      {"(x + 1) m", "1:(* (+ x 1) m)"},
      {"(2 + 3) m", "1:(* (+ 2 3) m)"},
      {"(a + b)", "1:(+ a b)"},
      {"(5)", "1:5"},
      {"(3 \u00b1 1) m", "1:(lit 3 ±1 \"m\")"},
      {"(3 \u00b1 1) m \u00b1 2", "1:(lit 3 ±2 \"m\")"},
      {"(3 \u00b1 (1, 2)) m \u00b1 5", "1:(lit 3 +5 -2 \"m\")"},
      {"(-3) m", "1:(* (* -1 3) m)"},
      // An uncertainty after the parentheses merges into the literal without a unit too.
      {"(5) \u00b1 1", "1:(lit 5 ±1)"},
      {"(5 m) \u00b1 1", "1:(lit 5 ±1 \"m\")"},
      // A literal with its own unit followed by a unit is a product.
      {"(3 m) s", "1:(* (lit 3 \"m\") s)"},
      // Uncertainties with nowhere to go are refused.
      {"(x \u00b1 1)", nowhere_to_go("(x ± 1)")},
      {"(x) \u00b1 1", nowhere_to_go("(x) ± 1")},
      {"(x \u00b1 1) m", nowhere_to_go("(x ± 1) m")},
      {"(x + 1) m \u00b1 0.1", nowhere_to_go("(x + 1) m ± 0.1")},
      {"(3 m) s \u00b1 1", nowhere_to_go("(3 m) s ± 1")},
      {"(x \u00b1 (1, 2)) // note", nowhere_to_go("(x ± (1, 2))")},
      // A kept uncertainty keeps its sigma marker.
      {"(3 \u00b1 2\u03c3) m", "1:(lit 3 ±2 σ \"m\")"},
      {"(3 \u00b1 2\u03c3) m \u00b1 1", "1:(lit 3 ±1 \"m\")"},
  };
  check_dumps(rows);
}

TEST(QuantityLiteral, ReadsAUnitAfterTheUncertaintyAsTheUncertaintysOwn) {
  const DumpRow rows[] = {
      {"1.5 m \u00b1 0.3 m", "1:(lit 1.5 ±0.3 \"m\")"},
      {"1.5 m \u00b1 30 cm", "1:(lit 1.5 ±0.3 \"m\")"},
      {"1.5 m/s \u00b1 0.3 m/s", "1:(lit 1.5 ±0.3 \"m/s\")"},
      {"1.5 m/s \u00b1 18 km/h", "1:(lit 1.5 ±5 \"m/s\")"},
      {"20 degC \u00b1 0.5 degC", "1:(lit 20 ±0.5 \"degC\")"},
      {"20 degC \u00b1 0.5 K", "1:(lit 20 ±0.5 \"degC\")"},
      {"(1.5) m \u00b1 0.3 m", "1:(lit 1.5 ±0.3 \"m\")"},
      {"(1.5 \u00b1 0.1) m \u00b1 30 cm", "1:(lit 1.5 ±0.3 \"m\")"},
      {"5 m \u00b1 (1, 2) cm", "1:(lit 5 +0.01 -0.02 \"m\")"},
      // Only the values written after the value's unit are in the uncertainty's unit.
      {"5 \u00b1 0.1 m \u00b1 20 cm", "1:(lit 5 +0.1 -0.2 \"m\")"},
      {"1.5 m \u00b1 0.3 m // note", "1:(lit 1.5 ±0.3 \"m\")"},
      // The unregistered rest of either unit multiplies or divides the whole literal.
      {"1.5 m \u00b1 0.3 m*furlong", "1:(* (lit 1.5 ±0.3 \"m\") furlong)"},
      {"1.5 m \u00b1 0.3 m/furlong", "1:(/ (lit 1.5 ±0.3 \"m\") furlong)"},
      {"1.5 m \u00b1 0.3 furlong", "1:(* (lit 1.5 ±0.3 \"m\") furlong)"},
      {"5 kg/furlong \u00b1 100 g", "1:(/ (lit 5 ±0.1 \"kg\") furlong)"},
      {"1.5 m \u00b1 5% furlong", "1:(* (lit 1.5 ±0.075 \"m\") furlong)"},
      // The forms without a unit after the uncertainty are as they were.
      {"1.5 \u00b1 0.3 m", "1:(lit 1.5 ±0.3 \"m\")"},
      {"(1.5 \u00b1 0.3) m", "1:(lit 1.5 ±0.3 \"m\")"},
      {"1.5 m \u00b1 0.3", "1:(lit 1.5 ±0.3 \"m\")"},
      {"1.5 m \u00b1 5%", "1:(lit 1.5 ±0.075 \"m\")"},
      {"(1.5) \u00b1 0.3 m", "1:(* (lit 1.5 ±0.3) m)"},
      {"1.5 m \u00b1 0.3\nm", "1:(lit 1.5 ±0.3 \"m\"); 2:m"},
      // Refusals: other dimensions, and a unit after a percentage or a sigma multiple.
      {"1.5 m \u00b1 0.3 s", "error: Uncertainty unit s does not match value unit m"},
      {"1.5 m/s \u00b1 0.3 m", "error: Uncertainty unit m does not match value unit m/s"},
      {"5 furlong \u00b1 0.3 m", "error: Uncertainty unit m does not match value unit Dimensionless"},
      {"1.5 m \u00b1 5% m",
       "error: A percentage or σ multiple takes no unit, but `1.5 m ± 5% m` gives the uncertainty the unit m"},
      {"1.5 m \u00b1 2\u03c3 m",
       "error: A percentage or σ multiple takes no unit, but `1.5 m ± 2σ m` gives the uncertainty the unit m"},
      {"1.5 m \u00b1 (1, 2 sigma) cm",
       "error: A percentage or σ multiple takes no unit, but `1.5 m ± (1, 2 sigma) cm` gives the uncertainty the "
       "unit cm"},
  };
  check_dumps(rows);
}

TEST(QuantityLiteral, RefusesMoreThanTwoUncertaintyValues) {
  const DumpRow rows[] = {
      {"5 \u00b1 (1, 2) m \u00b1 3",
       "error: `5 ± (1, 2) m ± 3` has 3 uncertainty values; a quantity literal takes at most two (plus side, minus "
       "side)"},
      {"5 \u00b1 (1, 2) m \u00b1 (3, 4) # note",
       "error: `5 ± (1, 2) m ± (3, 4)` has 4 uncertainty values; a quantity literal takes at most two (plus side, "
       "minus side)"},
  };
  check_dumps(rows);
}

TEST(QuantityLiteral, NeverTakesACommentIntoUnitOrUncertainty) {
  const DumpRow rows[] = {
      {"2 m // c", "1:(lit 2 \"m\")"},
      {"2 m # c", "1:(lit 2 \"m\")"},
      {"5 \u00b1 0.1 // c", "1:(lit 5 ±0.1)"},
      {"5 m \u00b1 0.1 # c", "1:(lit 5 ±0.1 \"m\")"},
      {"[1, 2] m // c", "1:(* (vector 1 2) m)"},
      {"5 kg/furlong // c", "1:(/ (lit 5 \"kg\") furlong)"},
  };
  check_dumps(rows);
}

TEST(QuantityLiteral, ChecksUnitWordsAgainstTheRegistry) {
  struct Row {
    std::string_view text;
    bool registered;
  };
  const Row rows[] = {
      {"m", true},     {"kg", true},    {"m2", true},     {"cm3", true},   {"s^2", true},  {" km", true},
      {"furlong", false}, {"2", false}, {"", false},      {"^2", false},   {"m2x", false}, {"furlong2", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.text));
    EXPECT_EQ(ast::unit_term_is_registered(row.text), row.registered);
  }
}

TEST(QuantityLiteral, ReadsUncertaintyValues) {
  struct Row {
    std::string_view text;
    double value;
    bool percent;
    bool sigma;
  };
  const Row rows[] = {
      {"0.1 ", 0.1, false, false},
      {"5 %", 5, true, false},
      {"2 sigma", 2, false, true},
      {"2\u03c3 // c", 2, false, true},
      {"-1.7e308", -1.7e308, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.text));
    bool sigma = false;
    const auto value = ast::parse_uncertainty_val(row.text, sigma);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->first, row.value);
    EXPECT_EQ(value->second, row.percent);
    EXPECT_EQ(sigma, row.sigma);
  }
  bool sigma = true;
  EXPECT_TRUE(ast::parse_uncertainty_val("1", sigma).has_value());
  EXPECT_TRUE(sigma) << "a later value without the marker leaves it set";
  for (const std::string_view text : {"\u221e", "oo", "x", "", "inf", "-inf", "1e999", "nan"}) {
    bool unused = false;
    const auto refused = ast::parse_uncertainty_val(text, unused);
    ASSERT_FALSE(refused.has_value()) << text;
    EXPECT_EQ(refused.error().display(), "Invalid uncertainty");
  }
}

TEST(QuantityLiteral, ReadsAReciprocalUnitAfterANumberAsTheLiteralsUnit) {
  const DumpRow rows[] = {
      {"120 1/s", "1:(lit 120 \"1/s\")"},
      {"2 1/(m*s)", "1:(lit 2 \"1/(m*s)\")"},
      {"3 1 / h", "1:(lit 3 \"1 / h\")"},
      {"12e-6 1/degC", "1:(lit 1.2e-05 \"1/degC\")"},
      {"2 1/m * x", "1:(* (lit 2 \"1/m\") x)"},
      // Without a unit word after "1/" it stays arithmetic.
      {"2 1/2", "1:(/ (* 2 1) 2)"},
      {"2 1/furlong", "1:(/ 2 furlong)"},
      {"2 1/(x + 1)", "1:(/ (* 2 1) (+ x 1))"},
      {"x => 1/s", "1:(=> x (id \"1/s\"))"},
      {"s = 2\n120 1/s",
       "error: --> 2:1\nAmbiguous 's' in the quantity literal `120 1/s`: 's' is a registered unit symbol and also a "
       "name this script binds earlier, and KorvaneScript will not guess which one you meant. Write `120 / s` to "
       "multiply by the variable, or `120 / \"s\"` to keep the unit."},
  };
  check_dumps(rows);
}

// The product or quotient at the top of `source`'s single expression statement.
const ast::BinaryOp& top_operation(const ast::Program& program) {
  const auto& statement = std::get<ast::Expression>(program.statements.at(0).node);
  const auto* op = statement.expr.get_if<ast::BinaryOp>();
  if (op == nullptr) throw std::runtime_error("no operation at the top");
  return *op;
}

TEST(QuantityLiteral, MarksEveryValueWrittenBeforeAUnitWithAnOffset) {
  struct Row {
    std::string_view source;
    std::string_view dump;
    bool marked;  // the top operation is a value before a unit
  };
  const Row rows[] = {
      {"f(20) degC", "1:(* (f 20) degC)", true},
      {"20 (degC)", "1:(* 20 degC)", true},
      {"-5 (degC)", "1:(* (* -1 5) degC)", true},
      {"[20, 22] (degC)", "1:(* (vector 20 22) degC)", true},
      {"f(20) degC^1", "1:(* (f 20) (^ degC 1))", true},
      {"(v) degC^1", "1:(* v degC^1)", true},
      {"[20, 22] degF", "1:(* (vector 20 22) degF)", true},
      {"2 / degC", "1:(/ 2 degC)", true},
      // A unit without an offset, or another power, stays a plain product.
      {"f(20) m", "1:(* (f 20) m)", false},
      {"f(20) degC^2", "1:(* (f 20) (^ degC 2))", false},
      {"f(20) * degC", "1:(* (f 20) degC)", false},
      {"2 / m", "1:(/ 2 m)", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.source));
    auto program = parse_kvn(row.source);
    ASSERT_TRUE(program.has_value()) << program.error().display();
    EXPECT_EQ(ast::to_sexpr(*program), row.dump);
    EXPECT_EQ(top_operation(*program).group_before_unit, row.marked);
  }
}

TEST(QuantityLiteral, TakesTheLastFactorAsTheValueBeforeTheUnit) {
  for (const std::string_view source : {"2 * f(20) degC", "x / f(20) (degC)"}) {
    SCOPED_TRACE(std::string(source));
    auto program = parse_kvn(source);
    ASSERT_TRUE(program.has_value()) << program.error().display();
    const ast::BinaryOp& outer = top_operation(*program);
    EXPECT_FALSE(outer.group_before_unit);
    const auto* inner = outer.right->get_if<ast::BinaryOp>();
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(inner->group_before_unit);
    EXPECT_TRUE(inner->left->is<ast::Call>());
  }
}

}  // namespace
}  // namespace korvane::script
