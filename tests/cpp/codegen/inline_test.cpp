// Binding inlining: where-bindings replaced by their values (inner ones first, call
// names and string texts untouched, for-variables hiding the name), and the bindings
// whose inlining would change the result refused.
#include <gtest/gtest.h>

#include <string>

#include "codegen_support.hpp"
#include "script/codegen/inline.hpp"
#include "statement_text.hpp"

namespace korvane::script::codegen {
namespace {

using testing::parsed_program;
using testing::program_text;

// The inlined program as text, or "error: " and the refusal.
std::string inlined(std::string_view source) {
  // Statements are inlined one at a time. The first refusal ends the run with its message, and
  // nothing from earlier statements is printed.
  std::vector<ast::Statement> out;
  for (const ast::Statement& statement : parsed_program(source).statements) {
    Generated<ast::Statement> copy = inline_bindings_stmt(statement);
    if (!copy) return "error: " + copy.error();
    out.push_back(std::move(*copy));
  }
  return program_text(out);
}

TEST(InlineBindings, ReplacesEachBoundNameByItsValue) {
  struct Row {
    const char* source;
    const char* result;
  };
  // A later binding sees an earlier one (b = a becomes 1). A for-variable with the bound name
  // hides it inside the loop body, but the iterable still gets the value. Placeholder text is left
  // untouched. Bindings are also inlined in function bodies, guards and while conditions, while a
  // binding inside a decorator argument keeps its let form. A call of a bound name is renamed to
  // the name in its value, except under a for-variable of that name.
  const Row rows[] = {
      {"y = x * 2 where x = 3", "y = (3 * 2)"},
      {"a + b where a = 1, b = a", "(1 + 1)"},
      {"(for x in x { x * 2 }) where x = [1, 2]", "for x in vector(1, 2) { (x * 2) }"},
      {"(for i in v { i * k }) where k = 3", "for i in v { (i * 3) }"},
      {"\"k = {k}\" where j = 2", "k = {k}"},
      {"f(x) = y where y = x * 2", "f(x) { (x * 2); }"},
      {"f(x) = x\nif a then return b where b = 1", "f(x) { x; }\nif a then return 1"},
      {"while n < m where m = 3 {\n  n = n + d where d = 1\n}", "while op_<(n, 3) { n = (n + 1); }"},
      {"@requires(k > 0 where k = 1, \"positive\")\nf(x) = x", "@requires(let(k, 1, op_>(k, 0)), positive) f(x) { x; }"},
      {"a * 2 where a = 5 ± 1", "(5 * 2)"},
      {"x = 1\nexport x", "x = 1\nexport x"},
      // A call of the bound name calls what its value names; one under a for-variable of
      // the bound name calls the variable.
      {"a(1) + a(a(2)) where a = d", "(d(1) + d(d(2)))"},
      {"a(x = 3) * 2 where a = e", "(e() * 2)"},
      {"(for a in v { a(2) }) + a where a = 3", "(for a in v { a(2) } + 3)"},
      {"(for i in v { a(i) }) where a = d", "for i in v { d(i) }"},
      {"f(x) = a(x) where a = d", "f(x) { d(x); }"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    EXPECT_EQ(inlined(row.source), row.result);
  }
}

TEST(InlineBindings, KeepsALeadingMinusMarkedAsOne) {
  struct Row {
    const char* source;
    bool negation;
  };
  const Row rows[] = {
      {"-b where b = 2", true},
      {"-(b * c) where b = 2, c = 3", true},
      {"-1 * b where b = 2", false},
      {"-b", true},
  };
  // ASSERT_NE and ASSERT_TRUE return from the whole test function, so a row that fails them also
  // skips the rows after it.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    const ast::Program program = parsed_program(row.source);
    const auto* statement = program.statements.front().get_if<ast::Expression>();
    ASSERT_NE(statement, nullptr);
    Generated<ast::Expr> out = inline_bindings(statement->expr);
    ASSERT_TRUE(out.has_value()) << out.error();
    const auto* binary = out->get_if<ast::BinaryOp>();
    ASSERT_NE(binary, nullptr);
    // "-b" parses as a BinaryOp carrying the negation mark, and the mark has to survive
    // substitution. "-1 * b" is a real product, so its flag stays false.
    EXPECT_EQ(binary->negation, row.negation);
  }
}

TEST(InlineBindings, LeavesOtherCallsOfLetAsTheyAre) {
  ast::Call keyword{"let", {ast::identifier("a"), ast::number(1), ast::identifier("a")}, {}};
  keyword.kwargs.emplace_back("k", ast::number(2));
  struct Row {
    ast::Expr call;
    const char* result;
  };
  // Only let(name, value, body) counts as a binding: exactly three positional arguments, an
  // identifier first, and no keyword arguments. Each of these calls breaks one of those conditions
  // and comes back unchanged.
  const Row rows[] = {
      {ast::Expr{keyword}, "let(a, 1, a)"},
      {ast::call("let", {ast::identifier("a"), ast::number(1)}), "let(a, 1)"},
      {ast::call("let", {ast::number(2), ast::number(1), ast::identifier("a")}), "let(2, 1, a)"},
      {ast::call("let", {ast::identifier("a"), ast::number(1), ast::identifier("a"), ast::number(4)}),
       "let(a, 1, a, 4)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.result);
    Generated<ast::Expr> out = inline_bindings(row.call);
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_EQ(ast::expr_to_kvn_string(*out), row.result);
  }
}

TEST(InlineBindings, RefusesBindingsWhoseInliningChangesTheResult) {
  const std::string prefix = "error: The where binding 'a' cannot be inlined without changing the result: ";
  const std::string uncertain =
      "its value holds an uncertain literal and it is used more than once, which would make each use an "
      "independent measurement";
  struct Row {
    const char* source;
    std::string reason;
  };
  // The bindings are refused in these cases: an uncertain value used more than once, any read or
  // call from a string placeholder, a for-variable that would capture a name in the value, and a
  // call of the bound name whose value is not a plain function name, such as a number, a string or
  // another call.
  const Row rows[] = {
      {"a - a where a = 5 ± 1", uncertain},
      {"(for i in v { a }) where a = 1 ± 0.1", uncertain},
      {"\"v = {a}\" where a = 1", "a string placeholder reads it, and text is never substituted"},
      {"(for i in v { i + a }) where a = i * 2",
       "the for-variable 'i' around a use would capture that name in its value"},
      // A call of the bound name, where the value names nothing to call or the call cannot be renamed.
      {"a(1) + 0 where a = 5", "the body calls 'a', and its value names no function the call could call"},
      {"a(x = 3) where a = \"y = 3 * x\"", "the body calls 'a', and its value names no function the call could call"},
      {"a(2) where a = d(1)", "the body calls 'a', and its value names no function the call could call"},
      {"\"{a(1)}\" where a = d", "a string placeholder calls it, and text is never substituted"},
      {"(for d in v { a(d) }) where a = d", "the for-variable 'd' around a call would capture the name of its value"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    EXPECT_EQ(inlined(row.source), prefix + row.reason);
  }
}

TEST(InlineBindings, LeavesTheProgramItReadsAsItWas) {
  const ast::Program program = parsed_program("y = x * 2 where x = 3");
  // The input statement is passed by const reference, and the later check confirms the parsed
  // program still holds its let form. This also shows that a where binding parses as let(x, 3,
  // body).
  ASSERT_TRUE(inline_bindings_stmt(program.statements[0]).has_value());
  EXPECT_EQ(program_text(program.statements), "y = let(x, 3, (x * 2))");
}

TEST(InlineBindings, RefusesTreesBeyondTheDepthLimit) {
  ast::Expr deep = ast::identifier("x");
  // 5000 nested additions go past the limit of 4000 levels named in the message.
  for (int i = 0; i < 5000; ++i) deep = ast::binary(ast::BinOp::Add, std::move(deep), ast::number(1));
  Generated<ast::Expr> out = inline_bindings(deep);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error(), "The expression nests deeper than 4000 levels, more than code generation follows");
  // inlining_keeps also answers false for a tree past the limit, instead of calling it kept; this
  // is the last use of deep, so it can be moved.
  EXPECT_FALSE(inlining_keeps(ast::Statement{ast::Expression{std::move(deep)}}));
}

// A statement that inlining keeps is the same after it; the others hold a binding (in a
// body too, never inside a text) or an operation whose copy loses its mark.
TEST(InlineBindings, KnowsTheStatementsItKeeps) {
  struct Row {
    const char* source;
    bool keeps;
  };
  // Kept statements have no binding at all, or have one only inside a placeholder text. The
  // statements that are not kept include bindings at top level, inside call arguments, in function
  // bodies and in loop bodies, and the unit-applied "(t) degC".
  const Row rows[] = {
      {"y = x * 2", true},
      {"a = -x", true},
      {"r = 1 < 0 ? f(1) : 0", true},
      {"v = for i in v { i * 2 }", true},
      {"s = \"{q where q = 1}\"", true},
      {"f(x) =\n  y = x * 2\n  y + 1", true},
      {"y = x * 2 where x = 3", false},
      {"v = (for i in v { i * k }) where k = 3", false},
      {"g(f(2) where f = 3)", false},
      {"a = (t) degC", false},
      {"f(x) =\n  y = q where q = x\n  y", false},
      {"while n {\n  n = n - q where q = 1\n}", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    const ast::Program program = parsed_program(row.source);
    ASSERT_EQ(program.statements.size(), 1U);
    EXPECT_EQ(inlining_keeps(program.statements[0]), row.keeps);
    // For kept statements the inlined text must equal the parsed text, so "kept" means inlining
    // leaves the statement unchanged.
    if (row.keeps) EXPECT_EQ(inlined(row.source), program_text(program.statements));
  }
}

}  // namespace
}  // namespace korvane::script::codegen
