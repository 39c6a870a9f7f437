// The expression builders: precedence and grouping at every level, the reserved calls,
// terms with the two-bare-names refusal, factors, primaries and calls, and the depth
// limit on the trees they make.
#include <gtest/gtest.h>

#include <pthread.h>

#include <string>

#include <fmt/format.h>

#include "ast_dump.hpp"
#include "script/ast/expressions.hpp"

namespace korvane::script {
namespace {

using testing::check_dumps;
using testing::DumpRow;
using testing::program_dump;

TEST(ExpressionBuilder, FoldsEachLevelInTheGrammarsPrecedence) {
  const DumpRow rows[] = {
      {"a + b < c", "1:(+ a (op_< b c))"},
      {"not a == b", "1:(op_not (op_== a b))"},
      {"a < b < c", "1:(op_< (op_< a b) c)"},
      {"-x^2", "1:(* -1 (^ x 2))"},
      {"x.f(1).g()", "1:(g (f x 1))"},
      {"[1, 2].f(3)", "1:(f (vector 1 2) 3)"},
      {"c ? a : b where a = 1, b = 2", "1:(let a 1 (let b 2 (ternary c a b)))"},
      {"if c then a else b where b = 1", "1:(if_then_else c a (let b 1 b))"},
      {"1 .. 5 :.2f", "1:(format (.. 1 5) .2f)"},
      {"x =>  km ", "1:(=> x km)"},
      {"[1, 2] m", "1:(* (vector 1 2) m)"},
      {"f(a=1, b: 2, a=3)", "1:(f a=1 b=2 a=3)"},
      // One operand builds to itself: no single-argument calls.
      {"x", "1:x"},
      {"a or b or c", "1:(op_or (op_or a b) c)"},
      {"a and b and c", "1:(op_and (op_and a b) c)"},
      {"a or b and c", "1:(op_or a (op_and b c))"},
      {"not not x", "1:(op_not (op_not x))"},
      {"not a .. b", "1:(op_not (.. a b))"},
      {"a - b - c", "1:(- (- a b) c)"},
      {"a + b => m", "1:(=> (+ a b) m)"},
      {"x => km + y", "1:(+ (=> x km) y)"},
      {"x => km/h", "1:(=> x km/h)"},
      {"x => km // note", "1:(=> x km)"},
      {"a / b * c", "1:(* (/ a b) c)"},
      {"a >= b", "1:(op_>= a b)"},
      {"a \u2248 b", "1:(op_≈ a b)"},
      {"a != b", "1:(op_!= a b)"},
      {"x:base", "1:(format x base)"},
      {"x : .3e", "1:(format x .3e)"},
      {"if a then b else c", "1:(if_then_else a b c)"},
      {"if a then b else c ? d : e", "1:(if_then_else a b (ternary c d e))"},
      {"for x in xs { x ^ 2 }", "1:(for x xs (^ x 2))"},
  };
  check_dumps(rows);
}

TEST(ExpressionBuilder, BuildsFactorsPrimariesAndCalls) {
  const DumpRow rows[] = {
      {"-2", "1:(* -1 2)"},
      {"-x", "1:(* -1 x)"},
      {"x^y", "1:(^ x y)"},
      {"x^f(2)", "1:(^ x (f 2))"},
      {"x^(a + 1)", "1:(^ x (+ a 1))"},
      {"x 2", "1:(* x 2)"},
      // A number and a name form one literal, whose unregistered unit becomes a product.
      {"2 x y", "1:(* (* 2 x) y)"},
      {"x f(y)", "1:(* x (f y))"},
      {"x \"s\"", "1:(* x \"s\")"},
      // A minus sign after an operand is always a difference, never a negated factor.
      {"x -y", "1:(- x y)"},
      {"2 -x", "1:(- 2 x)"},
      {"\"\"", "1:\"\""},
      {"\"a b\"", "1:\"a b\""},
      {"True", "1:True"},
      {"False", "1:False"},
      {"[]", "1:(vector)"},
      {"f()", "1:(f)"},
      {"f(x, k: 1, y)", "1:(f x y k=1)"},
      {"[1].f(2).g(h=3)", "1:(g (f (vector 1) 2) h=3)"},
      {"f''(x)", "1:(f'' x)"},
      // Names on separate lines are two statements, never a refused product.
      {"x\ny", "1:x; 2:y"},
  };
  check_dumps(rows);
}

// A written minus and a written product with -1 dump alike; only the first is a negation.
TEST(ExpressionBuilder, TellsALeadingMinusFromAProductWithMinusOne) {
  struct Row {
    const char* source;
    const char* dump;
    bool negation;  // of the top node
  };
  const Row rows[] = {
      {"-x", "1:(* -1 x)", true},
      {"-5 degC", "1:(* -1 (lit 5 \"degC\"))", true},
      {"-(x + 1)", "1:(* -1 (+ x 1))", true},
      {"-x^2", "1:(* -1 (^ x 2))", true},
      {"-1 * x", "1:(* (* -1 1) x)", false},
      {"x * -1", "1:(* x (* -1 1))", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    EXPECT_EQ(program_dump(row.source), row.dump);
    Result<ast::Program> program = parse_kvn(row.source);
    ASSERT_TRUE(program.has_value());
    const auto* expression = program->statements.at(0).get_if<ast::Expression>();
    ASSERT_NE(expression, nullptr);
    const auto* top = expression->expr.get_if<ast::BinaryOp>();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->negation, row.negation);
  }
}

TEST(ExpressionBuilder, RefusesTwoBareNamesSideBySide) {
  const DumpRow rows[] = {
      {"x y",
       "error: --> 1:3\nMissing operator between 'x' and 'y': KorvaneScript does not read two bare names side by "
       "side as a product. Write `x * y` if you meant to multiply them, or add whatever operator belongs between "
       "them."},
      {"a * b c",
       "error: --> 1:7\nMissing operator between 'b' and 'c': KorvaneScript does not read two bare names side by "
       "side as a product. Write `b * c` if you meant to multiply them, or add whatever operator belongs between "
       "them."},
      // A parenthesised name counts as the name it builds to; columns count characters.
      {"z = (\u03b1) (\u03b2)",
       "error: --> 1:9\nMissing operator between 'α' and 'β': KorvaneScript does not read two bare names side by "
       "side as a product. Write `α * β` if you meant to multiply them, or add whatever operator belongs between "
       "them."},
  };
  check_dumps(rows);
}

TEST(ExpressionBuilder, RefusesTreesBeyondTheDepthLimit) {
  // A chain of n additions is n levels deep; nesting of parentheses is not involved.
  const auto chain = [](std::size_t operators) {
    std::string text = "x";
    for (std::size_t i = 0; i < operators; ++i) text += "+x";
    return text;
  };
  EXPECT_TRUE(parse_kvn(chain(ast::kMaxExprDepth - 1)).has_value());
  const auto refused = parse_kvn(chain(ast::kMaxExprDepth));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display(),
            fmt::format("Parse error: expression nested deeper than {} levels at line 1, column {}",
                        ast::kMaxExprDepth, 2 * ast::kMaxExprDepth));
  // Long chains of every folding level stop at the limit instead of exhausting the stack.
  for (const std::string_view op : {"*", " and ", " or ", " < "}) {
    std::string text = "x";
    for (std::size_t i = 0; i < 2 * ast::kMaxExprDepth; ++i) text += std::string(op) + "x";
    SCOPED_TRACE(std::string(op));
    const auto result = parse_kvn(text);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().display().starts_with("Parse error: expression nested deeper than")) << result.error().display();
  }
}

// Past crash: a nesting that the parser accepted with little stack to spare overflowed
// the stack while the tree was built. On threads with stacks of many sizes, deep nesting
// either builds or is refused with the nesting message.
TEST(ExpressionBuilder, DeepNestingNeverExhaustsTheStack) {
  const std::string nested = "x = " + std::string(250, '(') + "1 + y" + std::string(250, ')');
  const std::string calls = [] {
    std::string text = "x = ";
    for (int i = 0; i < 250; ++i) text += "f(";
    text += "[1] m";
    for (int i = 0; i < 250; ++i) text += ").g()";
    return text;
  }();
  // A tree as deep as the builders allow, walked by the checks, the dump and the release.
  std::string chain = "x = 1 m";
  for (std::size_t i = 2; i < ast::kMaxExprDepth; ++i) chain += " + 1 m";
  struct Job {
    const std::string* source;
    std::string outcome;
  };
  const auto run = [](void* raw) -> void* {
    auto* job = static_cast<Job*>(raw);
    const auto program = parse_kvn(*job->source);
    job->outcome = program ? (ast::to_sexpr(*program).empty() ? "empty" : "built") : program.error().display();
    return nullptr;
  };
  for (const std::string* source : std::initializer_list<const std::string*>{&nested, &calls, &chain}) {
    for (const std::size_t kib : {1024, 1536, 2048, 3072, 4096, 6144}) {
      SCOPED_TRACE(fmt::format("{} KiB", kib));
      Job job{source, {}};
      pthread_attr_t attributes;
      pthread_attr_init(&attributes);
      pthread_attr_setstacksize(&attributes, kib * 1024);
      pthread_t thread;
      ASSERT_EQ(pthread_create(&thread, &attributes, run, &job), 0);
      pthread_join(thread, nullptr);
      pthread_attr_destroy(&attributes);
      EXPECT_TRUE(job.outcome == "built" || job.outcome.starts_with("Parse error: nesting too deep for the parser's stack"))
          << job.outcome;
    }
  }
}

}  // namespace
}  // namespace korvane::script
