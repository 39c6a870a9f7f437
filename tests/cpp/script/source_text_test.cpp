// Expression trees written back as unit text and as script source: byte-exact rows for
// parsed and hand-built trees, the plain number form, and trees deeper than any stack.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "script/ast/parse_kvn.hpp"
#include "script/ast/source_text.hpp"
#include "small_stack.hpp"

namespace korvane::script::ast {
namespace {

// The expression of the single expression statement of `source`.
Expr parsed(const std::string& source) {
  // parse_kvn parses the whole source, and a failure becomes an exception that carries the
  // parser's own display text, so a bad row fails the test with that message rather than with an
  // empty tree.
  Result<Program> program = parse_kvn(source);
  if (!program) throw std::runtime_error(program.error().display());
  // Only a program of exactly one Expression statement is accepted; an assignment or a second line
  // throws, because every row compares the written form of one expression.
  if (program->statements.size() != 1 || !program->statements[0].is<Expression>()) {
    throw std::runtime_error("not one expression statement: " + source);
  }
  return program->statements[0].get_if<Expression>()->expr;
}

// Builds a quantity literal from a value with an optional unit and spread; the third and fifth
// fields are always passed as nullopt and false here.
Expr literal(double value, std::optional<std::string> unit = std::nullopt, std::optional<double> spread = {}) {
  return Expr{QuantityLiteral{value, spread, std::nullopt, std::move(unit), false}};
}

// One tree with both of its expected texts; name only labels the failure trace.
struct Row {
  const char* name;
  Expr tree;
  const char* unit_text;
  const char* kvn_text;
};

TEST(SourceText, WritesEachKindOfNodeByteForByte) {
  // The call is built by hand so that it can carry the keyword argument tol, which the kvn writer
  // leaves out: the expected text is solve(x).
  Call with_keywords{"solve", {}, {}};
  with_keywords.args.push_back(identifier("x"));
  with_keywords.kwargs.push_back({"tol", number(0.5)});
  // A loop over i in the range 0..3 with the body 2 * i.
  ForExpr loop{"i", binary(BinOp::Range, number(0), number(3)), binary(BinOp::Mul, number(2), identifier("i"))};

  // Unit text writes operators without spaces, keeps digits ("2"), gives "" for calls and strings,
  // and keeps only the unit of a quantity ("m", with the spread 0.1 dropped). Kvn text wraps every
  // binary operator in parentheses and writes / and ^ without spaces: "a + b - c * d / e ^ f"
  // becomes "((a + b) - ((c * d)/(e^f)))".
  const Row rows[] = {
      {"km/h", binary(BinOp::Div, identifier("km"), identifier("h")), "km/h", "(km/h)"},
      {"1000 m", literal(1000, "m"), "m", "1000 m"},
      {"2", number(2), "2", "2"},
      {"a call", call("f", {identifier("x"), number(1)}), "", "f(x, 1)"},
      {"a call without arguments", call("now", {}), "", "now()"},
      {"2.5 m with an uncertainty", literal(2.5, "m", 0.1), "m", "2.5 m"},
      {"sin(x) + 1", parsed("sin(x) + 1"), "+1", "(sin(x) + 1)"},
      {"2 * x", parsed("2 * x"), "2*x", "(2 * x)"},
      {"x^2", parsed("x^2"), "x^2", "(x^2)"},
      {"every operator", parsed("a + b - c * d / e ^ f"), "a+b-c*d/e^f", "((a + b) - ((c * d)/(e^f)))"},
      {"conversion and range", binary(BinOp::Range, binary(BinOp::Convert, identifier("a"), identifier("m")), number(1)),
       "a=>m..1", "((a => m) .. 1)"},
      {"keyword arguments left unwritten", Expr{with_keywords}, "", "solve(x)"},
      {"a string", Expr{StringLit{"hi there"}}, "", "hi there"},
      {"booleans", call("op_and", {Expr{BoolLit{true}}, Expr{BoolLit{false}}}), "", "op_and(True, False)"},
      {"a for-expression", Expr{loop}, "", "for i in (0 .. 3) { (2 * i) }"},
      {"a string inside a unit", binary(BinOp::Mul, identifier("m"), Expr{StringLit{"s"}}), "m*", "(m * s)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(expr_to_unit_string(row.tree), row.unit_text);
    EXPECT_EQ(expr_to_kvn_string(row.tree), row.kvn_text);
  }
}

// Each value is checked in unit text, kvn text and as a quantity. Large and small magnitudes are
// written as full decimals rather than exponents (1e21 as 22 digits, 1e-7 as 0.0000001), the sign
// of -0 is kept, and infinity and NaN get the fixed words inf and NaN.
TEST(SourceText, WritesNumbersInThePlainNumberForm) {
  struct NumberRow {
    double value;
    const char* text;
  };
  const NumberRow rows[] = {
      {1e21, "1000000000000000000000"},
      {0.5, "0.5"},
      {-0.0, "-0"},
      {2.0, "2"},
      {1e-7, "0.0000001"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {std::nan(""), "NaN"},
  };
  for (const NumberRow& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(expr_to_unit_string(number(row.value)), row.text);
    EXPECT_EQ(expr_to_kvn_string(number(row.value)), row.text);
    // A quantity is its number followed by one space and the unit, for example 0.5 and "s" giving
    // "0.5 s".
    EXPECT_EQ(expr_to_kvn_string(literal(row.value, "s")), std::string(row.text) + " s");
  }
}

// A chain deeper than the parser allows (the interpreter can build such trees) is
// written without recursion, on a small stack.
TEST(SourceText, WritesDeepTreesOnASmallStack) {
  // Each step wraps the previous tree as the left operand, so the result is a left chain 20000 Pow
  // nodes deep.
  constexpr int kDepth = 20000;
  Expr tree = identifier("x");
  for (int i = 0; i < kDepth; ++i) tree = binary(BinOp::Pow, std::move(tree), number(2));
  std::string kvn;
  std::string unit;
  // The thread has only 256 KiB of stack, so both writers must avoid a stack frame per level for
  // this depth to finish.
  stack_test::run_with_stack(256 * 1024, [&] {
    kvn = expr_to_kvn_string(tree);
    unit = expr_to_unit_string(tree);
  });
  // For a depth of 2 the expected kvn text is "((x^2)^2)": one opening parenthesis per level, then
  // x, then "^2)" once per level.
  EXPECT_EQ(kvn, std::string(kDepth, '(') + "x" + [] {
    std::string tail;
    for (int i = 0; i < kDepth; ++i) tail += "^2)";
    return tail;
  }());
  // Unit text has no parentheses, so it is "x" plus two characters per level: 1 + 2 × 20000 =
  // 40001.
  EXPECT_EQ(unit.size(), std::size_t{kDepth} * 2 + 1);
  EXPECT_EQ(unit.substr(0, 5), "x^2^2");
  // The tree's own release recurses; take it apart from the root first.
  while (auto* node = tree.get_if<BinaryOp>()) {
    // The left child is moved out before tree is assigned, because the assignment destroys the
    // node that holds it. The old root then goes with only a number child, one level at a time.
    Expr left = std::move(*node->left);
    tree = std::move(left);
  }
}

}  // namespace
}  // namespace korvane::script::ast
