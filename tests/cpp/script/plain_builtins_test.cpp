// The core built-ins on plain numbers (Numbers and exact dimensionless quantities, a
// plain literal's value among them) agree to the bit with the general rules: the
// elementary functions with the quantity operations they stand for, the comparisons
// with the same magnitudes reached through quantities that carry a spread (the
// orderings with the exact comparison of the two numbers).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "script/builtins/mod.hpp"
#include "script/interpreter/interpreter.hpp"
#include "described_value.hpp"

namespace korvane::script {
namespace {

using test_support::described;
using test_support::plain_quantity;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Signed zeros, subnormals, the edges of the tolerances around 1 and 0, values where
// exp and the trigonometric functions overflow or lose their digits, infinities, NaN.
const double kAwkward[] = {0.0,
                           -0.0,
                           5e-324,
                           -5e-324,
                           2.2250738585072014e-308,
                           1e-300,
                           1e-9,
                           -1e-9,
                           5e-10,
                           1.0,
                           -1.0,
                           1.0000000001,
                           1.0000000005,
                           1.000000002,
                           0.9999999995,
                           1.0005,
                           1.002,
                           0.5,
                           -0.5,
                           2.0,
                           -2.0,
                           3.141592653589793,
                           1.5707963267948966,
                           709.8,
                           -745.2,
                           1e22,
                           9007199254740993.0,
                           1e308,
                           -1e308,
                           kInf,
                           -kInf,
                           std::numeric_limits<double>::quiet_NaN(),
                           -std::numeric_limits<double>::quiet_NaN(),
                           std::bit_cast<double>(std::uint64_t{0x7ff8'0000'dead'beefULL}),
                           std::bit_cast<double>(std::uint64_t{0xfff0'0000'0000'0001ULL})};

// Beyond the awkward values, a fixed draw: doubles of any bit pattern (subnormals, huge
// values, NaNs with payloads and either sign among them), values of ordinary size, and
// whole numbers and halves.
std::vector<double> drawn_values(std::size_t count) {
  std::mt19937_64 draw(20261214);
  std::uniform_real_distribution<double> ordinary(-1000.0, 1000.0);
  std::uniform_int_distribution<int> whole(-5000, 5000);
  std::vector<double> values;
  while (values.size() < count) {
    values.push_back(std::bit_cast<double>(draw()));
    values.push_back(ordinary(draw));
    values.push_back(whole(draw) / 2.0);
  }
  return values;
}

// Pairs for the comparisons: drawn values against each other, and values a few
// tolerances or a few units in the last place apart, on both sides of the tolerance.
std::vector<std::pair<double, double>> drawn_pairs(std::size_t count) {
  const std::vector<double> values = drawn_values(count);
  const double steps[] = {1e-10, 4.9e-10, 9.99e-10, 1e-9, 1.0000001e-9, 2e-9, 9.99e-4, 1e-3, 1.001e-3};
  std::vector<std::pair<double, double>> pairs;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double x = values[i];
    pairs.emplace_back(x, values[(i * 7 + 3) % values.size()]);
    const double step = steps[i % std::size(steps)];
    pairs.emplace_back(x, x + step);
    pairs.emplace_back(x - step, x);
    pairs.emplace_back(x, std::nextafter(x, kInf));
  }
  return pairs;
}

// x as arithmetic leaves it: a signalling NaN made quiet (its payload kept).
double quieted(double x) {
  if (!std::isnan(x)) return x;
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) | std::uint64_t{0x0008'0000'0000'0000ULL});
}

Result<KvnValue> call_core(std::string_view name, std::span<const KvnValue> args) {
  const KvnInterpreter interpreter(nullptr);
  const Environment env;
  BuiltinOutcome outcome = eval_core_builtin(name, args, interpreter, env);
  if (!outcome.handled()) return std::unexpected(KorvaneError::generic("not handled"));
  return std::move(outcome).take();
}

TEST(PlainBuiltins, ElementaryFunctionsGiveWhatTheQuantityOperationsGive) {
  struct Row {
    std::string_view name;
    Result<Quantity> (*general)(const Quantity& q);
  };
  const Row rows[] = {
      {"sqrt", [](const Quantity& q) { return q.sqrt(); }},
      {"ln", [](const Quantity& q) { return q.transcendental("ln", "log"); }},
      {"exp", [](const Quantity& q) { return q.transcendental("exp", "exp"); }},
      {"sin", [](const Quantity& q) { return q.trig("sin"); }},
      {"cos", [](const Quantity& q) { return q.trig("cos"); }},
      {"tan", [](const Quantity& q) { return q.trig("tan"); }},
      {"abs", [](const Quantity& q) { return q.abs(); }},
      {"log", [](const Quantity& q) { return q.log10(); }},
      {"ceil", [](const Quantity& q) { return q.ceil(); }},
      {"floor", [](const Quantity& q) { return q.floor(); }},
  };
  std::vector<double> values(std::begin(kAwkward), std::end(kAwkward));
  for (const double x : drawn_values(600)) values.push_back(x);
  const KvnInterpreter interpreter(nullptr);
  for (const Row& row : rows) {
    for (const double x : values) {
      SCOPED_TRACE(fmt::format("{}({}) bits {:#x}", row.name, x, std::bit_cast<std::uint64_t>(x)));
      const std::string general = described(row.general(plain_quantity(x)));
      const KvnValue args[] = {KvnValue::quantity(plain_quantity(x))};
      EXPECT_EQ(described(call_core(row.name, args)), general);
      // Written as a call of a name or of a plain literal, the operand is read in place,
      // of another form evaluated first; a Number keeps the Number rule.
      Environment env;
      env.bind("a", KvnValue::quantity(plain_quantity(x)));
      env.bind("n", KvnValue::number(x));
      const auto call_of = [&](ast::Expr operand) {
        std::vector<ast::Expr> operands;
        operands.push_back(std::move(operand));
        return described(interpreter.eval_expr(ast::call(std::string(row.name), std::move(operands)), env));
      };
      EXPECT_EQ(call_of(ast::identifier("a")), general);
      EXPECT_EQ(call_of(ast::number(x)), general);
      // a * 1 is x itself, save that the product quiets a signalling NaN.
      EXPECT_EQ(call_of(ast::binary(ast::BinOp::Mul, ast::identifier("a"), ast::number(1))),
                described(row.general(plain_quantity(quieted(x)))));
      const KvnValue number[] = {KvnValue::number(x)};
      EXPECT_EQ(call_of(ast::identifier("n")), described(call_core(row.name, number)));
    }
  }
}

TEST(PlainBuiltins, ElementaryFunctionsKeepTheQuantityRulesThatDifferFromANumbers) {
  struct Row {
    const char* source;
    const char* shown;
  };
  const Row rows[] = {
      {"sqrt(-0)", "Quantity 0x0 exact true unit '' '0.0'"},
      {"sqrt(0 - inf)", "error: Domain error: sqrt of a negative value (-inf) is undefined for real numbers"},
      {"sqrt(-4)", "error: Domain error: sqrt of a negative value (-4) is undefined for real numbers"},
      {"ln(0)", "error: Domain error: ln of a non-positive value (0) is undefined for real numbers"},
      {"ln(-0)", "error: Domain error: ln of a non-positive value (-0) is undefined for real numbers"},
  };
  KvnInterpreter interpreter(nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    Result<std::vector<KvnValue>> values = interpreter.eval_str(row.source);
    const Result<KvnValue> value =
        values ? Result<KvnValue>((*values)[0]) : Result<KvnValue>(std::unexpected(values.error()));
    EXPECT_EQ(described(value), row.shown);
  }
}

// What an ordering under `name` answers for magnitudes a and b: the two doubles compared
// exactly, whatever the tolerance of ==; nothing for ==, != and ≈.
std::optional<bool> exact_ordering(std::string_view name, double a, double b) {
  if (name == "op_<") return a < b;
  if (name == "op_>") return a > b;
  if (name == "op_<=") return a <= b;
  if (name == "op_>=") return a >= b;
  return std::nullopt;
}

// Every way a comparison of a and b under `name` is written gives what the general rule
// gives for the same magnitudes as quantities with a spread (no plain number there); for
// an ordering that is the exact comparison of the two numbers.
void expect_comparison_agrees(std::string_view name, double a, double b) {
  SCOPED_TRACE(fmt::format("{} {} {} (bits {:#x}, {:#x})", a, name.substr(3), b, std::bit_cast<std::uint64_t>(a),
                           std::bit_cast<std::uint64_t>(b)));
  const auto spread = [](double x) { return KvnValue::quantity(Quantity::new_scalar(SharedUnit(), x, 1.0)); };
  const KvnValue general_args[] = {spread(a), spread(b)};
  const std::string general = described(call_core(name, general_args));
  if (const std::optional<bool> exact = exact_ordering(name, a, b)) {
    EXPECT_EQ(general, described(KvnValue::boolean(*exact)));
  }
  const KvnValue quantities[] = {KvnValue::quantity(plain_quantity(a)), KvnValue::quantity(plain_quantity(b))};
  EXPECT_EQ(described(call_core(name, quantities)), general);
  const KvnValue numbers[] = {KvnValue::number(a), KvnValue::number(b)};
  EXPECT_EQ(described(call_core(name, numbers)), general);
  const KvnValue mixed[] = {KvnValue::number(a), KvnValue::quantity(plain_quantity(b))};
  EXPECT_EQ(described(call_core(name, mixed)), general);
  // Written as an operator between names, or a name and a plain literal, the operands
  // are read in place; an operand of another form is evaluated first.
  Environment env;
  env.bind("a", KvnValue::quantity(plain_quantity(a)));
  env.bind("b", KvnValue::number(b));
  const KvnInterpreter interpreter(nullptr);
  for (const ast::Expr& right :
       {ast::identifier("b"), ast::number(b), ast::binary(ast::BinOp::Mul, ast::identifier("b"), ast::number(1))}) {
    std::vector<ast::Expr> operands;
    operands.push_back(ast::identifier("a"));
    operands.push_back(right);
    EXPECT_EQ(described(interpreter.eval_expr(ast::call(std::string(name), std::move(operands)), env)), general);
  }
}

constexpr std::string_view kComparisonNames[] = {"op_<", "op_>", "op_<=", "op_>=", "op_==", "op_!=", "op_≈"};

TEST(PlainBuiltins, ComparisonsGiveWhatTheGeneralRuleGives) {
  for (const std::string_view name : kComparisonNames) {
    for (const double a : kAwkward) {
      for (const double b : kAwkward) expect_comparison_agrees(name, a, b);
    }
  }
}

TEST(PlainBuiltins, ComparisonsOfDrawnPairsGiveWhatTheGeneralRuleGives) {
  const std::vector<std::pair<double, double>> pairs = drawn_pairs(200);
  for (const std::string_view name : kComparisonNames) {
    for (const auto& [a, b] : pairs) {
      expect_comparison_agrees(name, a, b);
      expect_comparison_agrees(name, b, a);
    }
  }
}

}  // namespace
}  // namespace korvane::script
