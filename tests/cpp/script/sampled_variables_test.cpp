// The members that sample an expression text read their variables as variables
// wherever they stand, also where the name is a unit's and follows a unit written after
// a number; a parse outside them reads the unit as before, and a spliced function keeps
// the unit its body has in the script. Definite integrals over bounds in units.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "script/ast/parse_kvn.hpp"
#include "script/builtins/calc/definite_integral.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script/unit_registry.hpp"
#include "../core/temporary_directory.hpp"

namespace korvane::script {
namespace {

// The value of the last statement of `source`, run after `use * from calc` and
// `use * from plot` in a fresh interpreter; the error's text when the run fails.
std::string last_display(const std::string& source) {
  KvnInterpreter interpreter(nullptr);
  Result<std::vector<KvnValue>> values = interpreter.eval_str("use * from calc\nuse * from plot\n" + source);
  if (!values) return "error: " + values.error().display();
  if (values->empty()) return "(nothing)";
  const KvnValue& last = values->back();
  return last.is(ValueKind::Plot) ? last.as_plot().markup + last.as_plot().text : last.display();
}

// A configuration with one more unit, "y" (2 m), so that the plots' variable y is also
// a unit's name; the usual registry again afterwards.
class UnitNamedY : public korvane::testing::TemporaryWorkingDirectory {
 protected:
  void SetUp() override {
    TemporaryWorkingDirectory::SetUp();
    std::ofstream("korvane.conf", std::ios::binary | std::ios::trunc) << "[Units]\ny = 2.0, L, [y]\n";
    script::testing::reset_unit_registry();
  }
  void TearDown() override {
    TemporaryWorkingDirectory::TearDown();
    script::testing::reset_unit_registry();
  }
};

TEST_F(UnitNamedY, EverySamplingMemberReadsItsVariableInsideAUnit) {
  struct Row {
    const char* written;  // the variable read after a unit
    const char* grouped;  // the same expression with the literal set apart
  };
  const Row rows[] = {
      {R"x(plot3d("2 m * y", title = "T"))x", R"x(plot3d("(2 m) * y", title = "T"))x"},
      {R"x(plot3d("x * 3 s/y", title = "T"))x", R"x(plot3d("x * (3 s) / y", title = "T"))x"},
      {R"x(plot_field("1 m * y", "x", "T"))x", R"x(plot_field("(1 m) * y", "x", "T"))x"},
      {R"x(plot_field("x", "3 s/y", "T"))x", R"x(plot_field("x", "(3 s) / y", "T"))x"},
      {R"x(limit("2 m * y^2", "y", 3))x", R"x(limit("(2 m) * y^2", "y", 3))x"},
      {R"x(integral("2 m * y^2", "y", 0, 3))x", R"x(integral("(2 m) * y^2", "y", 0, 3))x"},
      {R"x(integral("2 m * y^2", "y", 0 s, 3 s))x", R"x(integral("(2 m) * y^2", "y", 0 s, 3 s))x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.written);
    const std::string grouped = last_display(row.grouped);
    ASSERT_FALSE(grouped.starts_with("error: ")) << grouped;
    const std::string written = last_display(row.written);
    EXPECT_TRUE(written == grouped) << written.substr(0, 400);  // whole documents: not printed
  }
  EXPECT_EQ(last_display(R"x(limit("2 m * y^2", "y", 3))x"), "18.0 m");
  EXPECT_EQ(last_display(R"x(integral("2 m * y^2", "y", 0, 3))x"), "18.0 m");
}

TEST_F(UnitNamedY, TheUnitStaysAUnitOutsideTheSampledText) {
  // The script itself, the same text after a member read it, and a spliced body.
  EXPECT_EQ(last_display("2 m * y => m^2"), "4.0 m^2");
  EXPECT_EQ(last_display("limit(\"2 m * y\", \"y\", 3)\n2 m * y => m^2"), "4.0 m^2");
  EXPECT_EQ(last_display("f(x) = 2 m * y\nintegral(\"f(y)\", \"y\", 0, 3)"), "6.0 m * y");
  EXPECT_EQ(last_display("f(x) = 2 m * y\nintegral(\"f(y)\", \"y\", 0 s, 3 s) => m^2*s"), "12.0 m^2*s");
  // Parsed in a name that is no unit's, and in none, the literal is the same.
  const std::string_view variables[] = {"q"};
  const Result<ast::Program> with = parse_kvn("2 m * y", variables);
  const Result<ast::Program> without = parse_kvn("2 m * y");
  ASSERT_TRUE(with.has_value() && without.has_value());
  const auto* literal = with->statements.front().get_if<ast::Expression>()->expr.get_if<ast::QuantityLiteral>();
  ASSERT_NE(literal, nullptr);
  EXPECT_EQ(literal->unit, "m * y");
  EXPECT_EQ(without->statements.front().get_if<ast::Expression>()->expr.get_if<ast::QuantityLiteral>()->unit, "m * y");
}

TEST(SampledVariables, TheVariableEndsTheUnitWhereverItStandsInIt) {
  // Each text, parsed in t or s, reads as the grouped form does in the script.
  struct Row {
    const char* text;
    const char* variable;
    double at;
    const char* expected;
  };
  const Row rows[] = {
      {"4.9 m/s^2 * t^2", "t", 2, "19.6 m/s^2"},
      {"5 kW * t", "t", 3, "15.0 kW"},
      {"3 m/s", "s", 2, "1.5 m"},
      {"1 N * s", "s", 4, "4.0 N"},
      {"2 t", "t", 3, "6.0"},
      {"2 kg/(m*s)", "s", 4, "0.5 kg * m^-1"},
      {"2 kg/(m*t)", "s", 4, "2.0 kg/(m*t)"},  // another name: the unit as written
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const std::string_view variables[] = {row.variable};
    const Result<ast::Program> program = parse_kvn(row.text, variables);
    ASSERT_TRUE(program.has_value()) << program.error().display();
    KvnInterpreter interpreter(nullptr);
    Environment env(interpreter.globals());
    env.bind(row.variable, KvnValue::number(row.at));
    const Result<KvnValue> value =
        interpreter.eval_expr(program->statements.front().get_if<ast::Expression>()->expr, env);
    ASSERT_TRUE(value.has_value()) << value.error().display();
    EXPECT_EQ(value->display(), row.expected);
  }
}

TEST(SampledVariables, BoundsInAUnitMakeTheIntegralAQuantity) {
  struct Row {
    const char* definitions;
    const char* integrand;
    double a;
    double b;
    const char* unit;      // the bounds'
    const char* in;        // a unit the result converts into
    double expected;       // its number there
    double tolerance;      // relative
  };
  const Row rows[] = {
      {"", "x", 1, 2, "km", "km^2", 1.5, 0},
      {"", "x", 1, 2, "km", "m^2", 1.5e6, 1e-15},
      {"", "2*x", 0, 60, "s", "s^2", 3600, 0},
      {"", "(200 N/m) * x", 0, 10, "cm", "J", 1, 1e-15},
      {"", "exp(-x / (2 m))", 0, INFINITY, "m", "m", 2, 1e-12},
      {"", "exp(x / (1 h))", -INFINITY, 0, "min", "s", 3600, 1e-12},
      {"P(t) = 5 kW * (1 - exp(-t / (10 s)))", "P(x)", 0, 60, "s", "J", 300000 - 50000 * (1 - std::exp(-6.0)), 1e-9},
      {"P(t) = 5 kW * (1 - exp(-t / (10 s)))", "P(x)", 0, 1, "min", "J", 300000 - 50000 * (1 - std::exp(-6.0)), 1e-9},
      {"", "x < 1 m ? 1 m : 100 cm", 0, 2, "m", "m^2", 2, 1e-12},  // samples in cm are converted
      // Over a temperature the step is a difference (10 K wide); a temperature sampled
      // counts from absolute zero, as the script's products take it.
      {"", "1", 0, 10, "degC", "K", 10, 1e-15},
      {"", "x", 0, 10, "degC", "K^2", (283.15 * 283.15 - 273.15 * 273.15) / 2, 1e-12},
      {"", "x^0 * 2 J/K", 20, 80, "degC", "J", 120, 1e-12},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.integrand) + " in " + row.unit);
    KvnInterpreter interpreter(nullptr);
    ASSERT_TRUE(interpreter.eval_str(row.definitions).has_value());
    const Result<Quantity> unit = Quantity::from_text(1.0, row.unit);
    const Result<Quantity> in = Quantity::from_text(1.0, row.in);
    ASSERT_TRUE(unit.has_value() && in.has_value());
    const Result<Quantity> value =
        eval_definite_integral(row.integrand, "x", interpreter, row.a, row.b, unit->shared_unit());
    ASSERT_TRUE(value.has_value()) << value.error().display();
    const Result<Quantity> converted = value->convert_to(in->unit());
    ASSERT_TRUE(converted.has_value()) << converted.error().display();
    EXPECT_NEAR(converted->mean(), row.expected, std::fabs(row.expected) * row.tolerance);
  }
}

}  // namespace
}  // namespace korvane::script
