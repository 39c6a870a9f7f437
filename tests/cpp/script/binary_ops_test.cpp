// Two-operand operations and conversion beyond what the script cases show: the body of
// a combined function, values nested past the limit, conversion targets that are only a
// comment, and plain numbers worked on their means agreeing with quantity arithmetic.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "script/ast/sexpr.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script/interpreter/ranges.hpp"
#include "described_value.hpp"
#include "small_stack.hpp"

namespace korvane::script {
namespace {

ast::FunctionDefNode function(std::string name, std::vector<std::string> params,
                              std::vector<std::optional<std::string>> units) {
  ast::FunctionDefNode f;
  f.name = std::move(name);
  f.params = std::move(params);
  f.param_units = std::move(units);
  f.body.push_back(ast::Statement{ast::Expression{ast::number(1)}});
  f.body_lines.push_back(1);
  f.doc = "doc";
  return f;
}

TEST(BinaryOps, CombinedFunctionsCallBothOnTheFirstNonEmptyParameterList) {
  struct Row {
    const char* name;
    ast::BinOp op;
    ast::FunctionDefNode f;
    ast::FunctionDefNode g;
    const char* combined;
  };
  const Row rows[] = {
      {"f + g", ast::BinOp::Add, function("f", {"x"}, {"m"}), function("g", {"y", "z"}, {{}, {}}),
       "(fn f_add_g (x:\"m\") 0:(+ (f x) (g x)))"},
      {"f without parameters takes g's", ast::BinOp::Pow, function("f", {}, {}), function("g", {"a", "b"}, {"s", {}}),
       "(fn f_op_g (a:\"s\" b) 0:(^ (f a b) (g a b)))"},
      {"neither has parameters", ast::BinOp::Div, function("p", {}, {}), function("q", {}, {}),
       "(fn p_div_q () 0:(/ (p) (q)))"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Result<KvnValue> value =
        KvnInterpreter::eval_binary_op_vals(row.op, KvnValue::function(row.f), KvnValue::function(row.g));
    ASSERT_TRUE(value.has_value()) << value.error().display();
    const ast::FunctionDefNode& combined = value->as_function();
    EXPECT_TRUE(combined.body_lines.empty());
    EXPECT_TRUE(combined.decorators.empty());
    EXPECT_FALSE(combined.doc.has_value());
    // The dump numbers body statements; a combined function has no body lines.
    std::string dumped = ast::to_sexpr(ast::Statement{ast::FunctionDef{combined}});
    for (std::size_t at; (at = dumped.find(" ?:")) != std::string::npos;) dumped.replace(at, 3, " 0:");
    EXPECT_EQ(dumped, row.combined);
  }
}

using test_support::described;
using test_support::plain_quantity;

// Numbers and exact dimensionless quantities, in either place, in every pairing and
// beside a plain literal, give what the arithmetic of exact dimensionless quantities
// gives, to the bit: signed zeros, subnormals, infinities, NaN, huge and tiny
// magnitudes, negative bases under whole and fractional exponents, a zero divisor.
TEST(BinaryOps, PlainNumbersGiveWhatQuantityArithmeticGives) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double values[] = {0.0,   -0.0,    5e-324, -2.2250738585072014e-308, 1e308, -1e308, kInf, -kInf,
                           std::numeric_limits<double>::quiet_NaN(), 1.0, -1.0, 2.0, -2.0, 3.0, -3.0, 0.5,
                           -0.5,  1.5,     0.1,    -1075.0, 1024.0, 1e-300, 9007199254740993.0, -1e19};
  struct Op {
    ast::BinOp op;
    Result<Quantity> (*general)(const Quantity&, const Quantity&);
  };
  const Op ops[] = {
      {ast::BinOp::Add, [](const Quantity& a, const Quantity& b) { return a.add(b); }},
      {ast::BinOp::Sub, [](const Quantity& a, const Quantity& b) { return a.sub(b); }},
      {ast::BinOp::Mul, [](const Quantity& a, const Quantity& b) { return a.mul(b); }},
      {ast::BinOp::Div, [](const Quantity& a, const Quantity& b) { return a.div(b); }},
      {ast::BinOp::Pow, [](const Quantity& a, const Quantity& b) { return a.pow(b.mean()); }},
  };
  for (const Op& op : ops) {
    for (const double a : values) {
      for (const double b : values) {
        SCOPED_TRACE(fmt::format("{} {} {}", a, ast::bin_op_text(op.op), b));
        const std::string general = described(op.general(plain_quantity(a), plain_quantity(b)));
        const KvnValue qa = KvnValue::quantity(plain_quantity(a));
        const KvnValue qb = KvnValue::quantity(plain_quantity(b));
        EXPECT_EQ(described(KvnInterpreter::binary_op(op.op, qa, qb)), general);
        EXPECT_EQ(described(KvnInterpreter::binary_op(op.op, KvnValue::number(a), qb)), general);
        EXPECT_EQ(described(KvnInterpreter::binary_op(op.op, qa, KvnValue::number(b))), general);
      }
    }
  }
  // A plain literal on the right is read as its exact dimensionless quantity.
  const KvnInterpreter interpreter(nullptr);
  for (const Op& op : ops) {
    for (const double a : values) {
      for (const double literal : {0.0, 0.5, 1.0, 2.0, 3.0, 1e308, 5e-324}) {
        SCOPED_TRACE(fmt::format("a = {}: a {} {}", a, ast::bin_op_text(op.op), literal));
        const std::string general = described(op.general(plain_quantity(a), plain_quantity(literal)));
        const ast::Expr expr = ast::binary(op.op, ast::identifier("a"), ast::number(literal));
        for (const KvnValue& bound : {KvnValue::number(a), KvnValue::quantity(plain_quantity(a))}) {
          Environment env;
          env.bind("a", bound);
          EXPECT_EQ(described(interpreter.eval_expr(expr, env)), general);
        }
      }
    }
  }
  for (const double a : values) {
    SCOPED_TRACE(fmt::format("-({})", a));
    const std::string general = described(plain_quantity(-1.0).mul(plain_quantity(a)));
    EXPECT_EQ(described(KvnInterpreter::negate(KvnValue::number(a))), general);
    EXPECT_EQ(described(KvnInterpreter::negate(KvnValue::quantity(plain_quantity(a)))), general);
  }
}

// A value nested `levels` deep: [[...[1]...]].
KvnValue nested(int levels) {
  KvnValue value = KvnValue::number(1);
  for (int i = 0; i < levels; ++i) value = KvnValue::vector({value});
  return value;
}

// The ceiling is 10 000 levels of vectors (on a stack large enough for it); on a small
// stack the walk ends with an error before the stack does.
TEST(BinaryOps, NestedVectorsStopAtTheNestingLimit) {
  stack_test::run_with_stack(1024 * stack_test::kOneMebibyte, [] {
    const KvnValue at_limit = nested(10000);
    Result<KvnValue> sum = KvnInterpreter::eval_binary_op_vals(ast::BinOp::Add, at_limit, at_limit);
    ASSERT_TRUE(sum.has_value()) << sum.error().display();
    const KvnValue past_limit = nested(10001);
    for (const auto& [left, right] : {std::pair{past_limit, past_limit}, std::pair{past_limit, KvnValue::number(2)},
                                      std::pair{KvnValue::number(2), past_limit}}) {
      Result<KvnValue> refused = KvnInterpreter::eval_binary_op_vals(ast::BinOp::Mul, left, right);
      ASSERT_FALSE(refused.has_value());
      EXPECT_EQ(refused.error().display(), "Values nest deeper than 10000 levels");
    }
    Result<KvnValue> converted = KvnInterpreter::convert_value_to_unit(past_limit, RationalUnit::base("m"));
    ASSERT_FALSE(converted.has_value());
    EXPECT_EQ(converted.error().display(), "Values nest deeper than 10000 levels");
  });
  stack_test::run_with_stack(256 * 1024, [] {
    const KvnValue deep = nested(10000);
    Result<KvnValue> sum = KvnInterpreter::eval_binary_op_vals(ast::BinOp::Add, deep, deep);
    ASSERT_FALSE(sum.has_value());
    EXPECT_EQ(sum.error().display(), "Values nest too deep for the thread's stack");
    Result<KvnValue> converted = KvnInterpreter::convert_value_to_unit(deep, RationalUnit::base("m"));
    ASSERT_FALSE(converted.has_value());
    EXPECT_EQ(converted.error().display(), "Values nest too deep for the thread's stack");
  });
}

// An end stays a Number only when it was given as one and takes no unit; every other
// end is a Quantity, in the unit it has after reconciliation.
TEST(MakeRange, KeepsNumberEndsOnlyWhileTheyStayWithoutDimensions) {
  const KvnValue metres = KvnValue::quantity(Quantity::new_scalar(RationalUnit::base("m"), 5, 0));
  const KvnValue plain = KvnValue::quantity(Quantity::new_scalar(RationalUnit(), 5, 0));
  struct Row {
    const char* name;
    KvnValue start;
    KvnValue end;
    ValueKind start_kind;
    ValueKind end_kind;
    const char* shown;
  };
  const Row rows[] = {
      {"two Numbers", KvnValue::number(1), KvnValue::number(5), ValueKind::Number, ValueKind::Number, "1.0 .. 5.0"},
      {"a Number and a length", KvnValue::number(1), metres, ValueKind::Quantity, ValueKind::Quantity,
       "1.0 m .. 5.0 m"},
      {"a Number and a dimensionless quantity", KvnValue::number(1), plain, ValueKind::Number, ValueKind::Quantity,
       "1.0 .. 5.0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Result<KvnValue> range = make_range(row.start, row.end);
    ASSERT_TRUE(range.has_value()) << range.error().display();
    EXPECT_EQ(range->as_range().start.kind(), row.start_kind);
    EXPECT_EQ(range->as_range().end.kind(), row.end_kind);
    EXPECT_EQ(range->display(), row.shown);
  }
}

TEST(Conversion, ATargetThatIsOnlyACommentLeavesTheValueAsItIs) {
  const KvnValue length = KvnValue::quantity(Quantity::new_scalar(RationalUnit::base("m"), 150, 0));
  struct Row {
    const char* target;
    const char* shown;
  };
  const Row rows[] = {{"# only a comment", "150.0 m"}, {"// also", "150.0 m"}, {"", "150.0 m"}, {"km # far", "0.15 km"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target);
    Result<KvnValue> value = convert_to_unit_text(length, ast::identifier(row.target));
    ASSERT_TRUE(value.has_value()) << value.error().display();
    EXPECT_EQ(value->display(), row.shown);
  }
}

}  // namespace
}  // namespace korvane::script
