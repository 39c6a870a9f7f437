// Unit inference, the addition check, and the symbol queries of symbolic trees.
#include <gtest/gtest.h>

#include "script/symbolic/node.hpp"
#include "symbolic_test_support.hpp"

namespace korvane::symbolic {
namespace {

using namespace testing;

// x and y are bare symbols with no unit. q_m and q_km share the name "d" but carry metre and
// kilometre, and q_s names "t" with second; every test below reuses these trees.
const Node x = sym("x"), y = sym("y");
const Node q_m = q("d", metre()), q_km = q("d", kilometre()), q_s = q("t", second());

// Reciprocal metre, made by dividing the default (dimensionless) unit by metre; the expected unit
// of a number or unitless symbol over q_m.
RationalUnit per_metre() { return RationalUnit().div(metre()); }

// One inference case: a label for SCOPED_TRACE, the tree, and the unit the tree should get.
struct UnitRow {
  const char* name;
  Node node;
  std::optional<RationalUnit> unit;  // nothing: unknown
};

// Every row must infer without error, and the rows keep an unknown unit apart from dimensionless.
// A sum or an equation takes the unit of its known side (q_m + x gives metre, x = q_s gives
// second). sin(2), 2^x and exp of a unitless ratio stay unknown, while 2^NaN is dimensionless.
TEST(SymbolicUnits, InferredUnits) {
  // A default-constructed RationalUnit is the dimensionless unit.
  RationalUnit dimensionless;
  const UnitRow rows[] = {
      {"bare symbol", x, std::nullopt},
      {"number", num(2), dimensionless},
      {"2 x", mul({num(2), x}), dimensionless},
      {"x / 2", div(x, num(2)), dimensionless},
      {"2 / q_m", div(num(2), q_m), per_metre()},
      {"x / q_m", div(x, q_m), per_metre()},
      {"q_m / x", div(q_m, x), metre()},
      {"x / y", div(x, y), std::nullopt},
      {"q_m + x", add({q_m, x}), metre()},
      {"x + y", add({x, y}), std::nullopt},
      {"empty sum", add({}), std::nullopt},
      {"q_m - x", sub(q_m, x), metre()},
      {"q_m q_s", mul({q_m, x, q_s}), metre().mul(second())},
      {"sin(2)", fn(NodeKind::Sin, num(2)), std::nullopt},
      {"sin(x)", fn(NodeKind::Sin, x), std::nullopt},
      {"exp(q_km / q_m)", fn(NodeKind::Exp, div(q_km, q_m)), std::nullopt},
      {"q_m^2", pow(q_m, num(2)), metre().pow(2, 1)},
      {"q_m^0.5", pow(q_m, num(0.5)), metre().pow(1, 2)},
      {"x^sin(q_m)", pow(x, fn(NodeKind::Sin, q_m)), std::nullopt},
      {"2^x", pow(num(2), x), std::nullopt},
      {"2^NaN", pow(num(2), num(kNaN)), dimensionless},
      {"sqrt(q_m^2)", fn(NodeKind::Sqrt, pow(q_m, num(2))), metre()},
      {"sqrt(x)", fn(NodeKind::Sqrt, x), std::nullopt},
      {"abs(q_m)", fn(NodeKind::Abs, q_m), metre()},
      {"integral of q_m", integral(q_m, "t"), metre()},
      {"q_m = x", eqn(q_m, x), metre()},
      {"x = q_s", eqn(x, q_s), second()},
      {"x = y", eqn(x, y), std::nullopt},
  };
  for (const UnitRow& row : rows) {
    SCOPED_TRACE(row.name);
    // infer_unit nests two results: the outer one fails on a refusal, and the inner optional is
    // empty when the unit is unknown.
    const auto inferred = row.node.infer_unit();
    ASSERT_TRUE(inferred.has_value()) << inferred.error().display();
    // Known versus unknown must agree before the units themselves are compared.
    ASSERT_EQ(inferred->has_value(), row.unit.has_value());
    if (row.unit) {
      // Checks the whole unit and also its dimension map.
      EXPECT_EQ(**inferred, *row.unit);
      EXPECT_EQ((*inferred)->dimensions(), row.unit->dimensions());
    }
  }
}

// A kilometre quantity infers kilometre itself, checked through debug text, rather than being
// reduced to metre.
TEST(SymbolicUnits, QuantityKeepsItsWholeUnit) {
  const auto inferred = q_km.infer_unit();
  ASSERT_TRUE(inferred.has_value() && inferred->has_value());
  EXPECT_EQ((*inferred)->debug(), kilometre().debug());
}

// One refusal case: a label, the tree, and the exact display text of its error.
struct ErrorRow {
  const char* name;
  Node node;
  std::string message;
};

TEST(SymbolicUnits, Refusals) {
  // big has a metre exponent of 2^62. So big^4 gives 2^64, three bigs multiplied give 3·2^62, and
  // big over m^(-2^62) gives 2^62 + 2^62 = 2^63. Each of these passes the 64-bit signed limit of
  // 2^63 - 1.
  const Node big = q("b", RationalUnit::new_from_dimensions({{"m", {std::int64_t{1} << 62, 1}}}));
  // The mixed sum reports its m-vs-s conflict rather than the later sin(q_m) error. A 1/2 written
  // as a quotient counts as a non-constant exponent, although it is a constant.
  const ErrorRow rows[] = {
      {"q_m + q_s", add({q_m, q_s}), "Incompatible dimensions in Add: 'm' vs 's'"},
      {"q_m - q_km", sub(q_m, q_km), "Incompatible dimensions in Add: 'm' vs 'km'"},
      {"x + q_m + q_s + sin(q_m)", add({x, q_m, q_s, fn(NodeKind::Sin, q_m)}),
       "Incompatible dimensions in Add: 'm' vs 's'"},
      {"sin(q_m)", fn(NodeKind::Sin, q_m), "Transcendental function argument must be dimensionless"},
      {"ln(x q_s)", fn(NodeKind::Ln, mul({x, q_s})), "Transcendental function argument must be dimensionless"},
      {"q_m^x", pow(q_m, x), "Non-constant exponent: Cannot raise a dimensioned quantity to a non-constant power"},
      {"q_m^(1/2) as a quotient", pow(q_m, div(num(1), num(2))),
       "Non-constant exponent: Cannot raise a dimensioned quantity to a non-constant power"},
      {"q_m^sin(q_s)", pow(q_m, fn(NodeKind::Sin, q_s)),
       "Non-constant exponent: Cannot raise a dimensioned quantity to a non-constant power"},
      {"q_m = q_s", eqn(q_m, q_s), "Incompatible dimensions in Equation: 'm' vs 's'"},
      {"errors pass through products", mul({x, add({q_m, q_s})}), "Incompatible dimensions in Add: 'm' vs 's'"},
      {"q_m^NaN", pow(q_m, num(kNaN)), "Cannot raise a dimensioned quantity to the power NaN"},
      {"q_m^inf", pow(q_m, num(kInf)), "Cannot raise a dimensioned quantity to the power inf"},
      {"q_m^1e19", pow(q_m, num(1e19)), "Cannot raise a dimensioned quantity to the power 10000000000000000000"},
      {"exponent past 64 bits", pow(big, num(4)), "Exponent of 'm' does not fit 64-bit integers"},
      {"product past 64 bits", mul({big, big, big}), "Exponent of 'm' does not fit 64-bit integers"},
      {"quotient past 64 bits", div(big, pow(q_m, num(-4611686018427387904.0))),
       "Exponent of 'm' does not fit 64-bit integers"},
  };
  for (const ErrorRow& row : rows) {
    SCOPED_TRACE(row.name);
    const auto inferred = row.node.infer_unit();
    // Every row must be refused; a value here means the check let the tree through.
    ASSERT_FALSE(inferred.has_value());
    EXPECT_EQ(inferred.error().display(), row.message);
  }
  // Besides its text, the error is compared structurally: the operation "Add" and the two unit
  // names.
  const auto add_error = add({q_m, q_s}).infer_unit().error();
  EXPECT_EQ(add_error, KorvaneError(error::IncompatibleDimensions{"Add", "m", "s"}));
  // The error kinds differ: a symbolic exponent gives NonConstantExponent, while a NaN exponent
  // gives only a Generic error.
  EXPECT_TRUE(pow(q_m, x).infer_unit().error().is<error::NonConstantExponent>());
  EXPECT_TRUE(pow(q_m, num(kNaN)).infer_unit().error().is<error::Generic>());
}

// check_add_compat accepts a pair when either side's unit is unknown or the units match (q_m and 3
// q_m). It refuses metre against kilometre, and it passes on an error from inferring an operand,
// such as cos of a seconds quantity.
TEST(SymbolicUnits, AdditionCheck) {
  EXPECT_TRUE(check_add_compat(x, q_m).has_value());
  EXPECT_TRUE(check_add_compat(q_s, y).has_value());
  EXPECT_TRUE(check_add_compat(q_m, mul({num(3), q_m})).has_value());
  const auto refused = check_add_compat(q_m, q_km);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display(), "Incompatible dimensions in Add: 'm' vs 'km'");
  const auto inner = check_add_compat(x, fn(NodeKind::Cos, q_s));
  ASSERT_FALSE(inner.has_value());
  EXPECT_EQ(inner.error().display(), "Transcendental function argument must be dimensionless");
}

// free_symbols adds names to the caller's set. An integration variable counts as free (the
// integral of x over t gives t and x), a quantity contributes its own name, and a number
// contributes nothing.
TEST(SymbolicQueries, FreeSymbols) {
  struct Row {
    const char* name;
    Node node;
    std::set<std::string> names;
  };
  const Row rows[] = {
      {"integral(x y, x)", integral(mul({x, y}), "x"), {"x", "y"}},
      {"integral over t", integral(x, "t"), {"t", "x"}},
      {"a number", num(2), {}},
      {"quantity names", add({q_m, mul({x, q_s})}), {"d", "t", "x"}},
      {"every kind", eqn(fn(NodeKind::Arccsc, sym("b")), div(pow(sym("a"), sym("c")), sub(sym("y'"), num(1)))),
       {"a", "b", "c", "y'"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::set<std::string> names;
    row.node.free_symbols(names);
    EXPECT_EQ(names, row.names);
  }
  // The set is not cleared first, so names already in it stay.
  std::set<std::string> kept{"z"};
  x.free_symbols(kept);
  EXPECT_EQ(kept, (std::set<std::string>{"x", "z"}));
}

// depends_on counts the integration variable and a quantity's name, matches names
// case-sensitively, and is false for an empty sum.
TEST(SymbolicQueries, DependsOn) {
  EXPECT_TRUE(integral(y, "x").depends_on("x"));
  EXPECT_FALSE(num(3).depends_on("x"));
  EXPECT_TRUE(q_m.depends_on("d"));
  EXPECT_TRUE(add({num(1), fn(NodeKind::Sin, mul({num(2), x}))}).depends_on("x"));
  EXPECT_FALSE(add({num(1), fn(NodeKind::Sin, mul({num(2), x}))}).depends_on("X"));
  EXPECT_FALSE(add({}).depends_on("x"));
}

// linear_coeff("x") gives (a, b) for a·x + b, or nothing when the tree is not linear in x. Traced
// for 2 (3x + 1) 4: the sum gives (3, 1), times 2 gives (6, 2), times 4 gives (24, 8). Division is
// accepted only by a number other than zero or NaN, and a quantity named x counts as x.
TEST(SymbolicQueries, LinearCoefficients) {
  using Pair = std::pair<double, double>;
  struct Row {
    const char* name;
    Node node;
    std::optional<Pair> pair;
  };
  const Row rows[] = {
      {"3x + 2", add({mul({num(3), x}), num(2)}), Pair{3, 2}},
      {"x - 5", sub(x, num(5)), Pair{1, -5}},
      {"7", num(7), Pair{0, 7}},
      {"x x", mul({x, x}), std::nullopt},
      {"2 y", mul({num(2), y}), std::nullopt},
      // A division by a non-zero number, as simplification writes 0.5 * x.
      {"x / 2", div(x, num(2)), Pair{0.5, 0}},
      {"(2x + 1) / 4", div(add({mul({num(2), x}), num(1)}), num(4)), Pair{0.5, 0.25}},
      {"-x / 2", div(mul({num(-1), x}), num(2)), Pair{-0.5, 0}},
      {"3 (x / 2)", mul({num(3), div(x, num(2))}), Pair{1.5, 0}},
      {"x / 0", div(x, num(0)), std::nullopt},
      {"x / NaN", div(x, num(std::numeric_limits<double>::quiet_NaN())), std::nullopt},
      {"x / y", div(x, y), std::nullopt},
      {"2 / x", div(num(2), x), std::nullopt},
      {"x^2 / 2", div(pow(x, num(2)), num(2)), std::nullopt},
      {"y", y, std::nullopt},
      {"quantity named x", q("x", metre()), Pair{1, 0}},
      {"empty sum", add({}), Pair{0, 0}},
      {"empty product", mul({}), Pair{0, 1}},
      {"2 (3x + 1) 4", mul({num(2), add({mul({num(3), x}), num(1)}), num(4)}), Pair{24, 8}},
      {"2 3", mul({num(2), num(3)}), Pair{0, 6}},
      {"sum with a bad term", add({x, y}), std::nullopt},
      {"sin(x)", fn(NodeKind::Sin, x), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The optional pair is compared whole, so nothing must meet nothing and the doubles must match
    // exactly.
    EXPECT_EQ(row.node.linear_coeff("x"), row.pair);
  }
}

}  // namespace
}  // namespace korvane::symbolic
