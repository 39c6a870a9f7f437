// The statement paths that read plain numbers at hand (plain literals and names bound to
// plain numbers) agree to the bit with the general paths: an assigned operation between
// two such operands with the operation on their values, a comparison in a condition with
// the comparison built-in on operands that carry a spread, and both near the nesting
// ceiling with the evaluation they stand in for.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "script/interpreter/depth.hpp"
#include "script/interpreter/interpreter.hpp"
#include "described_value.hpp"

namespace korvane::script {
namespace {

using test_support::described;
using test_support::plain_quantity;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Signed zeros, a subnormal, values within and just beyond the comparison tolerance of
// each other, integers past 2^53, overflow, infinities and NaN.
const double kAwkward[] = {0.0,  -0.0,          5e-324, 1e-300, 1e-9,   -1e-9, 5e-10, 1.0,   -1.0, 1.0000000001,
                           1.000000002, 0.5,    2.0,    -2.0,   3.0,    -1075.0, 1024.0, 9007199254740993.0,
                           1e308, -1e308,       kInf,   -kInf,  kNaN};

// The operand forms a script writes: a name bound to a plain quantity or to a Number,
// and a plain literal.
enum class Form { Name, NumberName, Literal };

ast::Expr operand(Form form, std::string_view name, double value) {
  switch (form) {
    case Form::Name: return ast::identifier(std::string(name));
    case Form::NumberName: return ast::identifier("n" + std::string(name));
    case Form::Literal: return ast::number(value);
  }
  return ast::number(value);
}

// An environment binding a and b to plain quantities, na and nb to Numbers.
Environment operands_bound(double a, double b) {
  Environment env;
  env.bind("a", KvnValue::quantity(plain_quantity(a)));
  env.bind("b", KvnValue::quantity(plain_quantity(b)));
  env.bind("na", KvnValue::number(a));
  env.bind("nb", KvnValue::number(b));
  return env;
}

const Form kForms[] = {Form::Name, Form::NumberName, Form::Literal};

TEST(PlainStatements, OperationsOnOperandsAtHandGiveWhatTheOperationOnTheirValuesGives) {
  const ast::BinOp ops[] = {ast::BinOp::Add, ast::BinOp::Sub, ast::BinOp::Mul,
                            ast::BinOp::Div, ast::BinOp::Pow, ast::BinOp::Range};
  const KvnInterpreter interpreter(nullptr);
  for (const ast::BinOp op : ops) {
    for (const double a : kAwkward) {
      for (const double b : kAwkward) {
        Environment env = operands_bound(a, b);
        for (const Form left : kForms) {
          for (const Form right : kForms) {
            const KvnValue left_value =
                left == Form::NumberName ? KvnValue::number(a) : KvnValue::quantity(plain_quantity(a));
            const KvnValue right_value =
                right == Form::NumberName ? KvnValue::number(b) : KvnValue::quantity(plain_quantity(b));
            SCOPED_TRACE(fmt::format("{} {} {} (forms {}, {})", a, ast::bin_op_text(op), b, static_cast<int>(left),
                                     static_cast<int>(right)));
            // The value of an assignment, and of the same operation as an operand.
            const ast::Statement assignment{
                ast::Assignment{"x", {}, ast::binary(op, operand(left, "a", a), operand(right, "b", b))}};
            const std::string general = described(KvnInterpreter::binary_op(op, left_value, right_value));
            EXPECT_EQ(described(interpreter.eval_statement_with_env_at(assignment, env, 0)), general);
            const ast::Expr expr = ast::binary(op, operand(left, "a", a), operand(right, "b", b));
            EXPECT_EQ(described(interpreter.eval_expr(expr, env)), general);
          }
        }
      }
    }
  }
}

// `if condition then return 1` in `env`: whether the condition held, or the error.
std::string guarded_return(const KvnInterpreter& interpreter, ast::Expr condition, Environment& env) {
  const ast::Statement statement{ast::GuardIf{std::move(condition), ast::number(1)}};
  Result<StatementOutcome> outcome = interpreter.execute_statement(statement, env, 0);
  if (!outcome) return "error: " + outcome.error().display();
  return outcome->returned ? "held" : "did not hold";
}

TEST(PlainStatements, ComparisonsInConditionsGiveWhatTheGeneralRuleGives) {
  const std::string_view names[] = {"op_<", "op_>", "op_<=", "op_>=", "op_==", "op_!=", "op_≈"};
  const KvnInterpreter interpreter(nullptr);
  for (const std::string_view name : names) {
    for (const double a : kAwkward) {
      for (const double b : kAwkward) {
        Environment env = operands_bound(a, b);
        // The same magnitudes with a spread are no plain numbers: the built-in's own rule.
        env.bind("sa", KvnValue::quantity(Quantity::new_scalar(SharedUnit(), a, 1.0)));
        env.bind("sb", KvnValue::quantity(Quantity::new_scalar(SharedUnit(), b, 1.0)));
        std::vector<ast::Expr> spread;
        spread.push_back(ast::identifier("sa"));
        spread.push_back(ast::identifier("sb"));
        const std::string general = guarded_return(interpreter, ast::call(std::string(name), std::move(spread)), env);
        for (const Form left : kForms) {
          for (const Form right : kForms) {
            SCOPED_TRACE(fmt::format("{} {} {} (forms {}, {})", a, name.substr(3), b, static_cast<int>(left),
                                     static_cast<int>(right)));
            std::vector<ast::Expr> operands;
            operands.push_back(operand(left, "a", a));
            operands.push_back(operand(right, "b", b));
            EXPECT_EQ(guarded_return(interpreter, ast::call(std::string(name), std::move(operands)), env), general);
          }
        }
      }
    }
  }
}

// Near the nesting ceiling an operand read in place passes exactly where its own
// evaluation would: a bound name is read in place by the general path at any depth, a
// literal needs its own level, and an operation in place needs its own level.
TEST(PlainStatements, OperandsAtHandMeetTheNestingCeilingWhereTheirEvaluationWould) {
  const std::string too_deep = "error: Evaluation nests deeper than 10000 levels";
  const std::string three = "Quantity 0x4008000000000000 exact true unit '' '3.0'";
  struct Row {
    std::size_t nesting;  // of the statement
    bool literal;         // `a < 2`, `a + 2`, `sqrt(a + 2)` instead of `a < b`, `a + b`, `sqrt(a + b)`
    std::string condition;
    std::string sum;
    bool root_evaluates;  // or fails as too deep
  };
  const Row rows[] = {
      {kMaxEvalDepth - 3, false, "held", three, true},    {kMaxEvalDepth - 2, false, "held", three, true},
      {kMaxEvalDepth - 1, false, too_deep, three, false}, {kMaxEvalDepth, false, too_deep, too_deep, false},
      {kMaxEvalDepth - 3, true, "held", three, true},     {kMaxEvalDepth - 2, true, "held", three, false},
      {kMaxEvalDepth - 1, true, too_deep, too_deep, false}, {kMaxEvalDepth, true, too_deep, too_deep, false},
  };
  const KvnInterpreter interpreter(nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(fmt::format("nesting {}, literal {}", row.nesting, row.literal));
    Environment env = operands_bound(1.0, 2.0);
    const auto right = [&] { return row.literal ? ast::number(2.0) : ast::identifier("b"); };
    const auto root = [&] {
      std::vector<ast::Expr> operands;
      operands.push_back(ast::binary(ast::BinOp::Add, ast::identifier("a"), right()));
      return ast::Statement{ast::Assignment{"r", {}, ast::call("sqrt", std::move(operands))}};
    };
    const std::string root_value = described(interpreter.eval_statement_with_env_at(root(), env, 0));
    const DepthCarried carried({row.nesting, 0});
    std::vector<ast::Expr> operands;
    operands.push_back(ast::identifier("a"));
    operands.push_back(right());
    EXPECT_EQ(guarded_return(interpreter, ast::call("op_<", std::move(operands)), env), row.condition);
    // An assignment's value is evaluated one level below the statement.
    const ast::Statement assignment{ast::Assignment{"s", {}, ast::binary(ast::BinOp::Add, ast::identifier("a"), right())}};
    EXPECT_EQ(described(interpreter.eval_statement_with_env_at(assignment, env, 0)), row.sum);
    EXPECT_EQ(described(interpreter.eval_statement_with_env_at(root(), env, 0)), row.root_evaluates ? root_value : too_deep);
  }
}

}  // namespace
}  // namespace korvane::script
