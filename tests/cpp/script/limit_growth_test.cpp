// Whether a growth read from probes at offsets 10^-k (k = 0..30, then the far offsets)
// follows a law that carries it on without end, on tables computed here in double; and
// which texts divide by sin or cos of an argument that grows toward the target.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "script/ast/parse_kvn.hpp"
#include "script/builtins/calc/limit_growth.hpp"

namespace korvane::script {
namespace {

struct Table {
  std::vector<double> offsets;
  std::vector<double> values;
  std::vector<double> far_offsets;
  std::vector<double> far_values;
};

Table table(double (*f)(double)) {
  Table t;
  for (int k = 0; k <= 30; ++k) {
    t.offsets.push_back(std::pow(10.0, -k));
    t.values.push_back(f(t.offsets.back()));
  }
  for (const int k : {45, 60, 100, 200, 300}) {
    t.far_offsets.push_back(std::pow(10.0, -k));
    t.far_values.push_back(f(t.far_offsets.back()));
  }
  return t;
}

struct Row {
  const char* name;
  double (*f)(double);
  bool settles;
};

TEST(LimitGrowth, OnlyALawThatSettlesGrowsWithoutEnd) {
  const Row rows[] = {
      {"1/h", [](double h) { return 1 / h; }, true},
      {"1/h^0.06: a slow power", [](double h) { return std::pow(h, -0.06); }, true},
      {"1/h^0.04: a power below 0.05", [](double h) { return std::pow(h, -0.04); }, false},
      {"-ln h", [](double h) { return -std::log(h); }, true},
      {"ln(2e8 h): a logarithm that crosses 0", [](double h) { return std::log(2e8 * h); }, true},
      {"ln(h)^2", [](double h) { return std::log(h) * std::log(h); }, true},
      {"ln(h)/h", [](double h) { return std::log(h) / h; }, true},
      {"1/(h ln(h)^2): a power that rises", [](double h) { return 1 / (h * std::log(h) * std::log(h)); }, true},
      {"1/h - 1000: crosses 0 early", [](double h) { return 1 / h - 1000; }, true},
      {"exp(1/h): past the doubles", [](double h) { return std::exp(1 / h); }, true},
      {"1/h^2: past the doubles at the far probes", [](double h) { return 1 / (h * h); }, true},
      {"h^0.001 ln h", [](double h) { return std::pow(h, 0.001) * std::log(h); }, false},
      {"h^0.0002 ln h: the far probes show the fall", [](double h) { return std::pow(h, 0.0002) * std::log(h); },
       false},
      {"h^0.003 ln(h)^2", [](double h) { return std::pow(h, 0.003) * std::log(h) * std::log(h); }, false},
      {"ln(-ln h): grows, on no law", [](double h) { return std::log(-std::log(h)); }, false},
      {"1/h^0.1 until 1e-20, then flat", [](double h) { return std::pow(std::max(h, 1e-20), -0.1); }, false},
  };
  for (const Row& row : rows) {
    const Table t = table(row.f);
    EXPECT_EQ(limit_growth::growth_settles(t.offsets, t.values, t.far_offsets, t.far_values), row.settles)
        << row.name;
  }
}

TEST(LimitGrowth, APowerLawFartherOutStandsWhereRoundingTakesTheNearestProbes) {
  // A pole whose digits cancel: (1/(1 + x) - 1/1.3 + (x - 0.3)/1.3^2)/(x - 0.3)^3 at 0.3.
  Table t;
  for (int k = 1; k <= 15; ++k) {
    const double x = 0.3 + 0.3 * std::pow(10.0, -k);
    t.offsets.push_back(x - 0.3);
    t.values.push_back((1 / (1 + x) - 1 / 1.3 + (x - 0.3) / (1.3 * 1.3)) / std::pow(x - 0.3, 3));
  }
  EXPECT_TRUE(limit_growth::growth_settles(t.offsets, t.values, {}, {}));
  // Its first eight values alone fall off a power law: no law in any window.
  for (std::size_t k = 0; k < 8; ++k) t.values[k] = std::pow(t.offsets[k], -0.3) * (k % 2 == 0 ? 1.0 : 1.5);
  for (std::size_t k = 8; k < t.values.size(); ++k) t.values[k] = t.values[k - 1] * (1.0 + 0.01 * (k % 3));
  EXPECT_FALSE(limit_growth::growth_settles(t.offsets, t.values, {}, {}));
}

TEST(LimitGrowth, PoleInEveryPeriodOnlyForAnArgumentThatGrows) {
  struct Case {
    const char* text;
    bool poles;
  };
  // Arguments read at probes x = 10^22 .. 10^29: x and 1/x-like names grow, c stays.
  const Case cases[] = {
      {"tan(x)/x^2", true},          {"1/cos(x)", true},           {"exp(-x)/(x*sin(2*x))", true},
      {"exp(-x)*sin(x)^(-2)", true}, {"sec(x) + 1", true},         {"x/(2 + cos(x))", false},
      {"cos(x)/x", false},           {"tan(c)/x", false},          {"1/sin(c*x)^2", true},
      {"sin(x)^2/x", false},         {"ln(x)/sin(ln(x))", true},   {"1/(1 + sin(x))", false},
  };
  for (const Case& c : cases) {
    const std::string_view variables[] = {"x"};
    Result<ast::Program> program = parse_kvn(c.text, variables);
    ASSERT_TRUE(program.has_value()) << c.text;
    const ast::Expr& expr = program->statements.front().get_if<ast::Expression>()->expr;
    // Each argument read as a function of x: x itself grows, a name c is 0.5, ln(x)
    // grows by steps of ln(10), 2x and c*x by their factors.
    const limit_growth::ArgumentValues values = [](const ast::Expr& argument) -> std::optional<std::vector<double>> {
      std::vector<double> read;
      for (int k = 22; k <= 29; ++k) {
        const double x = std::pow(10.0, k);
        if (const auto* name = argument.get_if<ast::Identifier>()) {
          read.push_back(name->name == "x" ? x : 0.5);
        } else if (const auto* call = argument.get_if<ast::Call>(); call != nullptr && call->name == "ln") {
          read.push_back(std::log(x));
        } else if (argument.get_if<ast::BinaryOp>() != nullptr) {
          read.push_back(2 * x);
        } else {
          return std::nullopt;
        }
      }
      return read;
    };
    EXPECT_EQ(limit_growth::has_periodic_poles(expr, values), c.poles) << c.text;
  }
}

}  // namespace
}  // namespace korvane::script
