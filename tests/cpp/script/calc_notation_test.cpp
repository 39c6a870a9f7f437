// Calculus notation: Leibniz derivatives, integrands with their differential,
// differentiation variables and name lists, read from text without evaluating anything.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "script/builtins/calc/calc_notation.hpp"

namespace korvane::script {
namespace {

TEST(LeibnizNotation, ReadsExpressionVariableAndOrder) {
  struct Row {
    const char* text;
    std::optional<LeibnizReading> expected;
  };
  const Row rows[] = {
      {"dy/dx", LeibnizReading{"y", "x", 1}},
      {"d/dx(x^2)", LeibnizReading{"x^2", "x", 1}},
      {"d/dx(a/b)", LeibnizReading{"a/b", "x", 1}},
      {"d^2y/dx^2", LeibnizReading{"y", "x", 2}},
      {"d^3 f / dt^3", LeibnizReading{"f", "t", 3}},
      {"d2y/dx^2", LeibnizReading{"y", "x", 2}},
      {"dy/d x", LeibnizReading{"y", "x", 1}},
      {"dy/d", LeibnizReading{"y", "d", 1}},
      {"d5y/dx", LeibnizReading{"5y", "x", 1}},
      {"d^y/dx", LeibnizReading{"y", "x", 1}},
      {"d^0y/dx", LeibnizReading{"y", "x", 0}},
      {"dy/d(x)", LeibnizReading{"y", "x", 1}},
      {"d(x^2)/dx", LeibnizReading{"x^2", "x", 1}},
      {"(x^2)/dx", LeibnizReading{"x^2", "x", 1}},
      {"x/2", LeibnizReading{"x", "2", 1}},
      {"d/dx", LeibnizReading{"d", "x", 1}},
      {"d/dx()", LeibnizReading{"", "x", 1}},
      {"  dθ/dt  ", LeibnizReading{"θ", "t", 1}},
      {"d^99999999999999999999y/dx", LeibnizReading{"y", "x", 1}},  // an order beyond 64 bits
      // Digits after the variable that repeat the written order are that order.
      {"d2y/dx2", LeibnizReading{"y", "x", 2}},
      {"d^3y/dt3", LeibnizReading{"y", "t", 3}},
      {"d2y/dx3", LeibnizReading{"y", "x3", 2}},
      {"d2y/dx12", LeibnizReading{"y", "x12", 2}},
      {"dy/dx1", LeibnizReading{"y", "x1", 1}},
      {"d2y/d2", LeibnizReading{"y", "2", 2}},
      // One pair of parentheses goes only when it encloses the whole expression.
      {"d(x+1)*(x-1)/dx", LeibnizReading{"(x+1)*(x-1)", "x", 1}},
      {"d((x))/dx", LeibnizReading{"(x)", "x", 1}},
      {"dy", std::nullopt},
      {"/dx", std::nullopt},
      {"dy/", std::nullopt},
      {"d^2/dx^2", std::nullopt},
      {"d3/dx", std::nullopt},
      {"d/", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const std::optional<LeibnizReading> reading = parse_leibniz_single_arg(row.text);
    ASSERT_EQ(reading.has_value(), row.expected.has_value());
    if (reading) {
      EXPECT_EQ(reading->expression, row.expected->expression);
      EXPECT_EQ(reading->variable, row.expected->variable);
      EXPECT_EQ(reading->order, row.expected->order);
    }
  }
}

TEST(DifferentialIntegrand, SplitsAtTheLastSpace) {
  struct Row {
    const char* text;
    std::optional<IntegrandReading> expected;
  };
  const Row rows[] = {
      {"sin(x) dx", IntegrandReading{"sin(x)", "x"}},
      {"x^2  dx", IntegrandReading{"x^2", "x"}},
      {"a b dθ", IntegrandReading{"a b", "θ"}},
      {" 2 * t dt_1 ", IntegrandReading{"2 * t", "t_1"}},
      {"x dx²", IntegrandReading{"x", "x²"}},
      {"sin(x)dx", std::nullopt},
      {"x d", std::nullopt},
      {"x d(x)", std::nullopt},
      {"dx", std::nullopt},
      {"x dx+1", std::nullopt},
      {"  dx", std::nullopt},
      // A longer word after "d" is the differential's name only where the integrand
      // names it; else it is a name of its own, and the text holds no differential.
      {"sin(theta) dtheta", IntegrandReading{"sin(theta)", "theta"}},
      {"2*dist ddist", IntegrandReading{"2*dist", "dist"}},
      {"dx * 2 ddx", IntegrandReading{"dx * 2", "dx"}},
      {"αβ * 2 dαβ", IntegrandReading{"αβ * 2", "αβ"}},
      {"2*x dist", std::nullopt},
      {"x ddx", std::nullopt},
      {"k dtheta", std::nullopt},
      {"thetas dtheta", std::nullopt},
      {"x dαβ", std::nullopt},
      {"x d x", std::nullopt},
      {"dx x", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(parse_differential_integrand(row.text), row.expected);
  }
}

// Random words after "d": one letter (with digits after it) is always the
// differential's name; a longer word is where the integrand names it, and elsewhere
// (another name, a longer name that begins with it, or it inside a longer one) the text
// holds no differential.
TEST(DifferentialIntegrand, ALongerWordIsTheDifferentialOnlyWhereTheIntegrandNamesIt) {
  std::mt19937 rng(58);
  const auto word = [&](std::size_t letters) {
    std::string text;
    for (std::size_t i = 0; i < letters; ++i) text += static_cast<char>('a' + rng() % 26);
    if (rng() % 3 == 0) text += std::to_string(rng() % 10);
    return text;
  };
  for (int round = 0; round < 400; ++round) {
    const std::string name = word(1 + rng() % 5);
    const bool one_letter = name.size() == 1 || (name.size() == 2 && name[1] >= '0' && name[1] <= '9');
    const std::string other = name == "q" ? "w" : "q";
    const std::string named[] = {"sin(" + name + ") * 2", name, "2*" + name + " + " + other, "(" + name + ")^2"};
    const std::string unnamed[] = {"2*" + other, other + name + " * 3", name + "_ + 1", "f(" + name + "' )"};
    for (const std::string& head : named) {
      SCOPED_TRACE(head + " d" + name);
      EXPECT_EQ(parse_differential_integrand(head + " d" + name), (IntegrandReading{head, name}));
    }
    for (const std::string& head : unnamed) {
      SCOPED_TRACE(head + " d" + name);
      const std::optional<IntegrandReading> expected =
          one_letter ? std::optional(IntegrandReading{head, name}) : std::nullopt;
      EXPECT_EQ(parse_differential_integrand(head + " d" + name), expected);
    }
  }
}

TEST(DifferentiationVariable, DropsTheDifferentialMark) {
  struct Row {
    const char* text;
    const char* expected;
  };
  const Row rows[] = {
      {"dx", "x"},  {" d(t) ", "t"}, {"d()", "d()"}, {"d", "d"},   {"d+x", "d+x"},
      {"x", "x"},   {"dx2", "x2"},   {"dθ", "θ"},   {"", ""},     {"d(a b)", "a b"},
      {"\u00a0dy\u2003", "y"},  // Unicode white space at both ends
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(clean_diff_var(row.text), row.expected);
  }
}

TEST(DifferentiationVariable, KeepsANameThatBeginsWithD) {
  struct Row {
    const char* given;
    const char* text;
    const char* expected;
  };
  const Row rows[] = {
      {"depth", "depth^2", "depth"},        // the name as written stands in the text
      {"delta", "exp(delta) + elta", "delta"},  // both stand: the name as written
      {"dx", "x^2", "x"},                   // only the name without the "d" stands
      {" dx ", "x^2 + dxx", "x"},           // dxx is another name
      {"dx", "dx^2 + x", "dx"},             // the name as written stands
      {"dist", "5", "dist"},                // neither stands: the name as written
      {"dthen", "x^2", "dthen"},
      {"d(t)", "d(t) + t", "t"},            // the notation with parentheses is never a name
      {"x", "x", "x"},
      {"dθ", "θ^2", "θ"},
      {"dθ", "2 dθ", "dθ"},
      {"day", "x'day + day'", "day"},        // "'" joins a name: day' and x'day are others
      {"dy", "y' + y", "y"},
      {"dy", "dy' + dy_1", "dy"},           // neither stands as itself
      {"dy", "édy + ydy", "dy"},
      {"dy", "é y", "y"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.given) + " in " + row.text);
    EXPECT_EQ(variable_as_written(row.given, row.text), row.expected);
  }
}

TEST(NameList, SplitsTextsAndReadsVectors) {
  using Names = std::vector<std::string>;
  struct Row {
    KvnValue value;
    Names expected;
  };
  const Row rows[] = {
      {KvnValue::string("x, y ,z"), {"x", "y", "z"}},
      {KvnValue::string("x,,y"), {"x", "", "y"}},
      {KvnValue::string(""), {""}},
      {KvnValue::string(" t "), {"t"}},
      {KvnValue::vector({KvnValue::string(" x"), KvnValue::string("y")}), {" x", "y"}},
      {KvnValue::vector({KvnValue::number(2), KvnValue::boolean(true)}), {"2.0", "True"}},
      {KvnValue::vector({}), {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value.display());
    const Result<Names> names = extract_string_list(row.value);
    ASSERT_TRUE(names.has_value()) << names.error().display();
    EXPECT_EQ(*names, row.expected);
  }
  for (const KvnValue& other : {KvnValue::number(1), KvnValue::boolean(false), KvnValue::none()}) {
    SCOPED_TRACE(other.display());
    const Result<Names> names = extract_string_list(other);
    ASSERT_FALSE(names.has_value());
    EXPECT_EQ(names.error().display(), "Expected vector or comma-separated string list");
  }
}

}  // namespace
}  // namespace korvane::script
