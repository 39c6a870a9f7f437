// node_op and value_to_symbolic_node: the nodes that equation algebra builds from codes
// and from script values, their refusals, and the symbolic limits on what they build.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "script/interpreter/equations.hpp"
#include "script/interpreter/unit_text.hpp"
#include "script/symbolic/limits.hpp"

namespace korvane::script {
namespace {

using symbolic::Node;

// Renders a build result as its debug text or as "error: " plus the message, so each row compares
// one string whether the build succeeded or was refused.
std::string shown(const Result<Node>& node) {
  return node ? node->debug() : "error: " + node.error().display();
}

TEST(NodeOp, BuildsTheUnsimplifiedNodeOfEachArithmeticCode) {
  struct Row {
    ast::BinOp op;
    const char* expected;
  };
  // Add and Mul show their operands as a list and Sub and Div as a pair, kept in the order given
  // with no simplification; Pow, Convert and Range all give the same refusal.
  const Row rows[] = {
      {ast::BinOp::Add, R"(Add([Symbol("x"), Number(1.0)]))"},
      {ast::BinOp::Sub, R"(Sub(Symbol("x"), Number(1.0)))"},
      {ast::BinOp::Mul, R"(Mul([Symbol("x"), Number(1.0)]))"},
      {ast::BinOp::Div, R"(Div(Symbol("x"), Number(1.0)))"},
      {ast::BinOp::Pow, "error: Pow/Convert are not supported for equation algebra yet"},
      {ast::BinOp::Convert, "error: Pow/Convert are not supported for equation algebra yet"},
      {ast::BinOp::Range, "error: Pow/Convert are not supported for equation algebra yet"},
  };
  for (const Row& row : rows) {
    // Names the operator in a failing row, since all rows share one expectation line.
    SCOPED_TRACE(std::string(ast::bin_op_text(row.op)));
    EXPECT_EQ(shown(node_op(row.op, Node::symbol("x"), Node::number(1.0))), row.expected);
  }
}

// Each Sub with a number adds one level, so the loop stops at one below the limit; one more Sub
// lands exactly on kMaxDepth and is accepted, and a second would pass it and is refused.
TEST(NodeOp, RefusesANodePastTheDepthLimitAndTakesOneAtIt) {
  Node deep = Node::symbol("x");
  while (deep.height() < symbolic::kMaxDepth - 1) deep = Node::sub(deep, Node::number(1.0));
  ASSERT_EQ(deep.height(), symbolic::kMaxDepth - 1);
  const Result<Node> at_limit = node_op(ast::BinOp::Sub, deep, Node::number(2.0));
  ASSERT_TRUE(at_limit) << at_limit.error().display();
  EXPECT_EQ(at_limit->height(), symbolic::kMaxDepth);
  EXPECT_EQ(shown(node_op(ast::BinOp::Sub, *at_limit, Node::number(2.0))),
            "error: Expression nests deeper than 512 levels");
}

TEST(ValueToSymbolicNode, TurnsNumbersQuantitiesAndTextIntoNodes) {
  const RationalUnit metre = *resolve_unit_text("m");
  struct Row {
    const char* title;
    KvnValue value;
    const char* expected;
  };
  // A dimensionless Quantity becomes a bare Number, while one with a unit becomes the product of
  // its mean and the unit's symbol, and its 0.5 uncertainty is lost. A String is parsed, and its
  // node lists Number(1.0) before Symbol("x"), unlike the source order that node_op keeps.
  const std::vector<Row> rows = {
      {"a Number", KvnValue::number(2.5), "Number(2.5)"},
      {"a plain dimensionless Quantity", KvnValue::quantity(UncertaintyValue::exact(3.0), RationalUnit()),
       "Number(3.0)"},
      {"a Quantity with a unit, its uncertainty dropped",
       KvnValue::quantity(Quantity::new_scalar(metre, 5.0, 0.5)), R"(Mul([Number(5.0), Symbol("m")]))"},
      {"a String", KvnValue::string("x + 1"), R"(Add([Number(1.0), Symbol("x")]))"},
      {"a String that does not parse", KvnValue::string("x +"),
       "error: Unexpected end of expression while parsing AST"},
      {"a Vector", KvnValue::vector({KvnValue::number(1.0)}),
       "error: Equation algebra only supports Number, String, Equation, or Quantity operands"},
      {"a Bool", KvnValue::boolean(true),
       "error: Equation algebra only supports Number, String, Equation, or Quantity operands"},
      {"None", KvnValue::none(),
       "error: Equation algebra only supports Number, String, Equation, or Quantity operands"},
      {"an Equation", KvnValue::equation(Node::symbol("x"), Node::number(1.0)),
       "error: Equation algebra only supports Number, String, Equation, or Quantity operands"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title);
    EXPECT_EQ(shown(value_to_symbolic_node(row.value)), row.expected);
  }
}

// Only a String whose text has both sides around its equals sign is read as an equation, and its
// display is written out again with normalised spacing; other values give no result at all rather
// than an error.
TEST(StringAsEquation, ReadsOnlyStringsWithOneTopLevelEqualsSign) {
  const std::optional<KvnValue> equation = string_as_equation(KvnValue::string("y = 2*x"));
  ASSERT_TRUE(equation.has_value());
  EXPECT_EQ(equation->display(), "y = 2 * x");
  EXPECT_FALSE(string_as_equation(KvnValue::string("2*x")).has_value());
  EXPECT_FALSE(string_as_equation(KvnValue::string("y = ")).has_value());
  EXPECT_FALSE(string_as_equation(KvnValue::number(1.0)).has_value());
}

}  // namespace
}  // namespace korvane::script
