// The calc family's shared readers: points and bounds from values, the test of names
// a solution needs, and the member table's exact spellings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "script/ast/parse_kvn.hpp"
#include "script/builtins/calc/calc.hpp"
#include "script/interpreter/interpreter.hpp"

namespace korvane::script {
namespace {

// Infinity compares equal to itself, so the optional<double> comparison below works for the
// infinite rows just as for finite ones.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Numbers and exact quantities read as their value, and nine strings read as plus or minus
// infinity, with surrounding spaces trimmed as " inf " shows. Other spellings ("Infinity", "+oo",
// a U+2212 minus sign), digit strings, the empty string, booleans and vectors give no point.
TEST(CalcPoint, ReadsNumbersQuantitiesAndTheNineWords) {
  struct Row {
    KvnValue value;
    // nullopt means value_to_point refuses the value.
    std::optional<double> point;
  };
  const Row rows[] = {
      {KvnValue::number(2.5), 2.5},
      {KvnValue::quantity(UncertaintyValue::exact(3), RationalUnit()), 3},
      {KvnValue::string("oo"), kInf},        {KvnValue::string(" inf "), kInf},
      {KvnValue::string("+inf"), kInf},      {KvnValue::string("∞"), kInf},
      {KvnValue::string("infinity"), kInf},  {KvnValue::string("-oo"), -kInf},
      {KvnValue::string("-inf"), -kInf},     {KvnValue::string("-∞"), -kInf},
      {KvnValue::string("-infinity"), -kInf},
      {KvnValue::string("Infinity"), std::nullopt}, {KvnValue::string("+oo"), std::nullopt},
      {KvnValue::string("\u2212inf"), std::nullopt}, {KvnValue::string("2"), std::nullopt},
      {KvnValue::string(""), std::nullopt},  {KvnValue::boolean(true), std::nullopt},
      {KvnValue::vector({}), std::nullopt},
  };
  for (const Row& row : rows) {
    // The value's display names the failing row in the test output.
    SCOPED_TRACE(row.value.display());
    EXPECT_EQ(value_to_point(row.value), row.point);
  }
}

// Only a (and f, defined by the setup line) count as bound here. b, g, m and, per the table, pi
// are unbound, while calls to sqrt, strings, booleans, unit literals and a loop's own variable
// report nothing unbound.
TEST(CalcSolve, UnboundNamesAreThoseNoGlobalBinds) {
  KvnInterpreter interpreter(nullptr);
  // ASSERT stops the test here if the setup fails, so no row is checked against an interpreter
  // missing a or f.
  ASSERT_TRUE(interpreter.eval_str("a = 2\nf(x) = x").has_value());
  struct Row {
    const char* source;
    bool unbound;
  };
  const Row rows[] = {
      {"4 / a", false},   {"4 / b", true},          {"sqrt(2)", false}, {"f(a)", false},
      {"g(m)", true},     {"a + (a * pi)", true},   {"\"text\"", false}, {"True", false},
      {"3 m", false},     {"for i in q { i }", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    const Result<ast::Program> program = parse_kvn(row.source);
    ASSERT_TRUE(program.has_value());
    // get_if gives null when the first statement is not an expression, so the ASSERT_NE below
    // guards the dereference.
    const auto* statement = program->statements.front().get_if<ast::Expression>();
    ASSERT_NE(statement, nullptr);
    EXPECT_EQ(has_unbound_vars(statement->expr, interpreter), row.unbound);
  }
}

TEST(CalcFamily, AnswersOnlyItsExactSpellings) {
  const KvnInterpreter interpreter(nullptr);
  const std::vector<KvnValue> args = {KvnValue::string("x^2"), KvnValue::string("x")};
  // Every spelling gets the same two string arguments. handled() only says the family answered the
  // name, not that evaluation succeeded.
  for (const char* name : {"deriv", "diff", "grad", "gradient", "div", "divergence", "curl", "laplacian", "series",
                           "taylor", "dsolve", "laplace", "inv_laplace", "inverse_laplace", "sym_det", "sym_trace",
                           "sym_charpoly", "sym_eigenvalues", "sym_transpose"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(eval_calc_builtin(name, args, interpreter).handled());
  }
  // Any change of case, a space at either end, a hyphen, a bare "det" or the empty name is not
  // answered.
  for (const char* name : {"Deriv", " deriv", "deriv ", "Grad", "taylor ", "inv-laplace", "sym_Det", "det", ""}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(eval_calc_builtin(name, args, interpreter).handled());
  }
}

TEST(CalcMatrices, AMatrixOfQuantitiesIsNoMatrixText) {
  const KvnInterpreter interpreter(nullptr);
  const auto exact = [](double v) { return Quantity(UncertaintyValue::exact(v), RationalUnit()); };
  const std::vector<KvnValue> args = {
      KvnValue::matrix(QuantityMatrix::new_matrix({{exact(1), exact(2)}, {exact(3), exact(4)}}).value())};
  struct Row {
    const char* member;
    const char* message;
  };
  // A numeric matrix is answered by each sym_ member but fails. Only sym_det's message carries a
  // usage example.
  const Row rows[] = {
      {"sym_det", R"(sym_det expects a symbolic matrix string, e.g. sym_det("[[a, b], [c, d]]"))"},
      {"sym_trace", "sym_trace expects a symbolic matrix string"},
      {"sym_charpoly", "sym_charpoly expects a symbolic matrix string"},
      {"sym_eigenvalues", "sym_eigenvalues expects a symbolic matrix string"},
      {"sym_transpose", "sym_transpose expects a symbolic matrix string"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.member);
    BuiltinOutcome outcome = eval_calc_builtin(row.member, args, interpreter);
    ASSERT_TRUE(outcome.handled());
    // take() consumes the outcome through std::move, so outcome is not used after this line.
    const Result<KvnValue> result = std::move(outcome).take();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), KorvaneError::generic(row.message));
  }
}

}  // namespace
}  // namespace korvane::script
