// Expression trees written back as text, and the splicing of the script's own functions
// into the expression texts that the calculus built-ins read.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "script/ast/parse_kvn.hpp"
#include "script/ast/sexpr.hpp"
#include "script/builtins/mod.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script/symbolic/parser.hpp"
#include "symbolic_random.hpp"

namespace korvane::script {
namespace {

using symbolic::testing::Random;

// The expression of the single statement of `source`.
ast::Expr parsed_expr(std::string_view source) {
  Result<ast::Program> program = parse_kvn(source);
  if (!program) throw InternalFault("test source does not parse: " + program.error().display());
  const auto* statement = program->statements.at(0).get_if<ast::Expression>();
  if (statement == nullptr) throw InternalFault("test source is no expression");
  return statement->expr;
}

TEST(ExprToString, WritesTreesAsTheParserReadsThem) {
  struct Row {
    const char* source;
    const char* text;
  };
  const Row rows[] = {
      {"2.50 m", "2.5 m"},
      {"3", "3"},
      {"1e20", "100000000000000000000"},
      {"0.1 km/h", "0.1 km/h"},
      {"max(a, b)", "max(a, b)"},
      {"f()", "f()"},
      {"f(x, k = 2)", "f(x)"},
      {"True", "True"},
      {"\"some text\"", "some text"},
      {"a + b * c", "a + b * c"},
      {"(a + b) * c", "(a + b) * c"},
      {"a - b - c", "a - b - c"},
      {"a - (b - c)", "a - (b - c)"},
      {"a / (b * c)", "a / (b * c)"},
      {"a * b / c", "a * b / c"},
      {"(a ^ b) ^ c", "(a ^ b) ^ c"},
      {"a ^ (b ^ c)", "a ^ (b ^ c)"},
      {"(a * b) ^ (c + 1)", "(a * b) ^ (c + 1)"},
      {"-x", "-1 * x"},
      {"-x ^ 2", "-1 * x ^ 2"},
      {"(-x) ^ 2", "(-1 * x) ^ 2"},
      {"a * (-b)", "a * (-1 * b)"},
      {"x * 2 m", "x * (2 m)"},
      {"(2 m) ^ 2", "(2 m) ^ 2"},
      {"2 m + x", "2 m + x"},
      {"x => km", "x => km"},
      {"(a + b) => m", "a + b => m"},
      {"1 .. n + 1", "1 .. n + 1"},
      {"(1 .. 2) + 1", "(1 .. 2) + 1"},
      {"log(x)", "(ln(x) / ln(10))"},
      {"log(x) ^ 2", "(ln(x) / ln(10)) ^ 2"},
      {"log(x, 2)", "log(x, 2)"},
      {"for i in xs { i * 2 }", "for i in xs { i * 2 }"},
      {"[1, 2]", "vector(1, 2)"},
      // The forms the parser builds as calls of reserved names, in their own syntax.
      {"if x > 0 then x else 0", "if x > 0 then x else 0"},
      {"if a then (if b then 1 else 2) else 3", "if a then (if b then 1 else 2) else 3"},
      {"if (ifx) then (iffy + 1) else ifz", "if (ifx) then (iffy + 1) else ifz"},
      {"x > 0 ? x : -x", "x > 0 ? x : -1 * x"},
      {"c ? x : (frac)", "c ? x : (frac)"},
      {"c ? x : (base + 1)", "c ? x : (base + 1)"},
      {"y * 2 where y = x + 1", "y * 2 where y = x + 1"},
      {"(y where y = 2) + 1", "(y where y = 2) + 1"},
      {"(if c then a else b) where a = 1", "(if c then a else b) where a = 1"},
      {"a or b and not c", "a or b and not c"},
      {"(a or b) and c", "(a or b) and c"},
      {"not (a and b)", "not (a and b)"},
      {"x : .2f", "x : .2f"},
      {"f((x : .2f), if a then b else c)", "f((x : .2f), if a then b else c)"},
      {"(x : .2f) + 1", "(x : .2f) + 1"},
      {"1 .. 3 : frac", "1 .. 3 : frac"},
      {"a + b > c", "a + (b > c)"},
      {"(a + b) > c", "(a + b) > c"},
      {"a > b > c", "a > b > c"},
      {"a > (b > c)", "a > (b > c)"},
      {"2 * (a <= b)", "2 * (a <= b)"},
      {"a == b != c ≈ d", "a == b != c ≈ d"},
      {"op_or(a, b, k = 1)", "op_or(a, b)"},
      {"format(x, \".2f\")", "format(x, .2f)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    EXPECT_EQ(expr_to_string(parsed_expr(row.source)), row.text);
  }
}

// ---- Round trip over random trees ----------------------------------------------------

ast::Expr leaf_of(ast::ExprVariant node) { return ast::Expr{{std::move(node)}}; }

ast::Expr literal(double value, std::optional<std::string> unit = std::nullopt) {
  ast::QuantityLiteral lit;
  lit.value = value;
  lit.unit = std::move(unit);
  return leaf_of(std::move(lit));
}

ast::Expr make_binary(ast::BinOp op, ast::Expr left, ast::Expr right) {
  return leaf_of(ast::BinaryOp{op, std::move(left), std::move(right)});
}

// Random trees of what the writer promises to give back: names that are no unit,
// non-negative numbers with or without a unit, booleans, calls without keywords (log
// excepted), the seven operators, (`negations`) unary minus as the parser builds it,
// and (`forms`) the forms the parser builds as calls of reserved names: conditionals,
// ternaries, where bindings, or, and, not, format specs and comparisons.
class TreeMaker {
 public:
  TreeMaker(std::uint64_t seed, bool negations, bool forms = false)
      : random_(seed), negations_(negations), forms_(forms) {}

  ast::Expr make(int depth) {
    if (depth == 0 || random_.below(4) == 0) return leaf();
    if (forms_ && random_.below(2) == 0) return form(depth);
    const std::size_t choice = random_.below(negations_ ? 10 : 9);
    if (choice < 7) {
      constexpr ast::BinOp kOps[] = {ast::BinOp::Add, ast::BinOp::Sub, ast::BinOp::Mul, ast::BinOp::Div,
                                     ast::BinOp::Pow, ast::BinOp::Convert, ast::BinOp::Range};
      const ast::BinOp op = kOps[choice];
      ast::Expr left = make(depth - 1);
      if (op == ast::BinOp::Convert) return make_binary(op, std::move(left), leaf_of(ast::Identifier{random_.pick(kUnits)}));
      return make_binary(op, std::move(left), make(depth - 1));
    }
    if (choice < 9) {
      ast::Call call{random_.pick(kCalls), {}, {}};
      const std::size_t count = random_.below(4);
      for (std::size_t i = 0; i < count; ++i) call.args.push_back(make(depth - 1));
      return leaf_of(std::move(call));
    }
    return make_binary(ast::BinOp::Mul, literal(-1), make(depth - 1));
  }

 private:
  static constexpr const char* kNames[] = {"foo", "bar", "qq", "x_1", "θ", "zeta", "_t", "y'"};
  // Names a format spec or the word "if" begins with, and a where binding's
  // names.
  static constexpr const char* kFormNames[] = {"frac", "base", "ifrac", "baseline", "ifx", "θ"};
  static constexpr const char* kBound[] = {"foo", "qq", "θ", "_t", "frac"};
  static constexpr const char* kSpecs[] = {".2f", ".3e", ".0", ".10g", "frac", "base", "ifrac"};
  static constexpr const char* kComparisons[] = {"op_==", "op_!=", "op_>=", "op_<=", "op_>", "op_<", "op_≈"};
  static constexpr const char* kUnits[] = {"m", "km", "s", "m/s", "m^2"};
  static constexpr const char* kCalls[] = {"f", "g2", "hyp", "vector"};

  ast::Expr call_of(std::string name, std::vector<ast::Expr> args) {
    return leaf_of(ast::Call{std::move(name), std::move(args), {}});
  }

  ast::Expr form(int depth) {
    std::vector<ast::Expr> args;
    const auto operands = [&](std::size_t count) {
      for (std::size_t i = 0; i < count; ++i) args.push_back(make(depth - 1));
    };
    switch (random_.below(8)) {
      case 0: operands(3); return call_of(std::string(ast::reserved::if_then_else), std::move(args));
      case 1: operands(3); return call_of(std::string(ast::reserved::ternary), std::move(args));
      case 2:
        args.push_back(leaf_of(ast::Identifier{random_.pick(kBound)}));
        operands(2);
        return call_of(std::string(ast::reserved::let), std::move(args));
      case 3: operands(2); return call_of(std::string(ast::reserved::op_or), std::move(args));
      case 4: operands(2); return call_of(std::string(ast::reserved::op_and), std::move(args));
      case 5: operands(1); return call_of(std::string(ast::reserved::op_not), std::move(args));
      case 6:
        operands(1);
        args.push_back(leaf_of(ast::Identifier{random_.pick(kSpecs)}));
        return call_of(std::string(ast::reserved::format), std::move(args));
      default: operands(2); return call_of(random_.pick(kComparisons), std::move(args));
    }
  }

  ast::Expr leaf() {
    switch (random_.below(4)) {
      case 0: return leaf_of(ast::Identifier{forms_ && random_.below(3) == 0 ? random_.pick(kFormNames)
                                                                              : random_.pick(kNames)});
      case 1: return leaf_of(ast::BoolLit{random_.below(2) == 0});
      default: {
        constexpr double kValues[] = {0, 1, 2.5, 1e-7, 123456.789, 1e20, 0.1, 3};
        const double value = random_.below(3) == 0 ? random_.uniform(0, 1000) : random_.pick(kValues);
        if (random_.below(2) == 0) return literal(value);
        return literal(value, std::string(random_.pick(kUnits)));
      }
    }
  }

  Random random_;
  bool negations_;
  bool forms_;
};

// `tree` as the parser reads its writing back: each literal -1 is the negation of 1.
ast::Expr as_read_back(const ast::Expr& tree) {
  if (const auto* lit = tree.get_if<ast::QuantityLiteral>(); lit != nullptr && lit->value == -1.0) {
    return make_binary(ast::BinOp::Mul, literal(-1), literal(1));
  }
  ast::Expr copy = tree;
  if (auto* op = copy.get_if<ast::BinaryOp>()) {
    *op->left = as_read_back(*op->left);
    *op->right = as_read_back(*op->right);
  } else if (auto* call = copy.get_if<ast::Call>()) {
    for (ast::Expr& arg : call->args) arg = as_read_back(arg);
  }
  return copy;
}

TEST(ExprToString, RandomTreesReadBackAsThemselves) {
  struct Run {
    std::uint64_t seed;
    bool negations;
    bool forms;
  };
  for (const Run run : {Run{2026, false, false}, Run{2027, true, false}, Run{2028, true, true}}) {
    TreeMaker maker(run.seed, run.negations, run.forms);
    for (int i = 0; i < (run.forms ? 2000 : 400); ++i) {
      const ast::Expr tree = maker.make(5);
      const std::string text = expr_to_string(tree);
      SCOPED_TRACE(text);
      Result<ast::Program> program = parse_kvn(text);
      ASSERT_TRUE(program.has_value()) << program.error().display();
      ASSERT_EQ(program->statements.size(), 1u);
      const auto* read = program->statements[0].get_if<ast::Expression>();
      ASSERT_NE(read, nullptr);
      EXPECT_EQ(ast::to_sexpr(read->expr), ast::to_sexpr(as_read_back(tree)));
    }
  }
}

// ---- Splicing ------------------------------------------------------------------------

// The globals after running `definitions`.
KvnInterpreter defining(std::string_view definitions) {
  KvnInterpreter interpreter(nullptr);
  Result<std::vector<KvnValue>> ran = interpreter.eval_str(definitions);
  if (!ran) throw InternalFault("test definitions fail: " + ran.error().display());
  return interpreter;
}

TEST(SpliceUserFunctions, ReplacesEveryCallWithTheBodyOfItsArguments) {
  struct Row {
    const char* definitions;
    const char* text;
    const char* spliced;
  };
  const Row rows[] = {
      {"f(x) = x^2 + 1", " f(x) * 2 ", "(x ^ 2 + 1) * 2"},
      {"f(x) = x^2 + 1", "f(t)", "(t ^ 2 + 1)"},
      {"f(x) = x^2 + 1", "f(x) + f(x)", "(x ^ 2 + 1) + (x ^ 2 + 1)"},
      {"f(x) = x^2 + 1", "f(2)", "(2 ^ 2 + 1)"},
      {"f(x) = x^2 + 1", "f(1.5e-3)", "(1.5e-3 ^ 2 + 1)"},
      {"f(x) = x^2 + 1", "f(a + b)", "((a + b) ^ 2 + 1)"},
      {"f(x) = x^2 + 1", "f(-1)", "((-1) ^ 2 + 1)"},
      {"f(x) = x^2 + 1", "f( (y) )", "(((y)) ^ 2 + 1)"},
      {"f(x) = x^2 + 1", "2*f(y')", "2*(y' ^ 2 + 1)"},
      {"f(x) = x^2 + 1\ng(x) = 2 * x", "f(g(x))", "(((2 * x)) ^ 2 + 1)"},
      {"p(a, b) = a * b", "p(x, y + 1)", "(x * (y + 1))"},
      {"p(a, b) = a * b", "p(max(x, 1), [1, 2])", "((max(x, 1)) * ([1, 2]))"},
      {"k() = 42", "k() + k( )", "(42) + (42)"},
      {"g(x) = log(x)", "g(x)", "((ln(x) / ln(10)))"},
      {"u(x) = x * 3 m", "u(2)", "(2 * (3 m))"},
      {"s(x) = for x in [1, 2] { x * 2 }", "s(5)", "(for x in vector(1, 2) { x * 2 })"},
      // The script's own forms are written in its syntax; a where binding hides the
      // parameter of its name in the body, not in the value.
      {"f(x) = if x > 0 then x else 0", "f(t) * 2", "(if t > 0 then t else 0) * 2"},
      {"f(x) = x > 0 ? x : -x", "f(a + b)", "((a + b) > 0 ? (a + b) : -1 * (a + b))"},
      {"h(x) = y * 2 where y = x", "h(a + 1)", "(y * 2 where y = (a + 1))"},
      {"h(x) = x * 2 where x = x + 1", "h(q)", "(x * 2 where x = q + 1)"},
      // A binding that an argument's text names is renamed, so that it does not capture
      // the argument (and the new name is one that neither the argument nor the body use).
      {"h(x) = x + k where k = 2", "h(k)", "(k + k_1 where k_1 = 2)"},
      {"h(x) = x + k + k_1 where k = 2", "h(k * k_2)", "((k * k_2) + k_3 + k_1 where k_3 = 2)"},
      {"h(x) = x + k where k = 2", "h(k')", "(k' + k where k = 2)"},
      {"s(x) = for k in [1, 2] { x * k }", "s(k + 1)", "(for k_1 in vector(1, 2) { (k + 1) * k_1 })"},
      {"b(x) = not x < 0 and x <= 1 or x == 3", "b(t)", "(not t < 0 and t <= 1 or t == 3)"},
      {"r(x) = x : .2f", "r(t)", "(t : .2f)"},
      // A name matches only after a character that cannot continue a name.
      {"t(x) = x + 1", "sqrt(x)", "sqrt(x)"},
      {"f(x) = x^2 + 1", "ff(x) + _f(x) + éf(x) + f2(x)", "ff(x) + _f(x) + éf(x) + f2(x)"},
      // Calls stay as written: another argument count, an unclosed call, a body
      // without an expression last.
      {"f(x) = x^2 + 1", "f(1, 2) + f()", "f(1, 2) + f()"},
      {"f(x) = x^2 + 1", "f(1, f(y))", "f(1, (y ^ 2 + 1))"},
      {"f(x) = x^2 + 1", "f(x", "f(x"},
      {"w(x) =\n  while False { }", "w(x) * 2", "w(x) * 2"},
      {"g(x) =\n  if x then return 1", "g(x)", "g(x)"},
      // A block's last statement gives the expression; a return gives its value.
      {"r(x) =\n  y = 2\n  return x + 1", "r(z)", "(z + 1)"},
      {"a(x) =\n  y = x * 2", "a(q)", "(q * 2)"},
      // Globals that are no function, and texts without calls, stay as they are.
      {"f = 2", "f(x)", "f(x)"},
      {"", "  x^2 + y  ", "x^2 + y"},
      // A string is written as the script's string, in quotes; a body that is a lone
      // string is spliced as its text. Calls, brackets and commas inside strings are
      // text, not calls or arguments.
      {"f(x) = \"2\" > \"10\" ? x : 0", "f(t)", "(\"2\" > \"10\" ? t : 0)"},
      {"f(x) = integral(\"t^2\", \"t\", 0, x)", "f(y)", "(integral(\"t^2\", \"t\", 0, y))"},
      {"f(x) = format(x, \".2f\")", "f(y)", "(format(y, \".2f\"))"},
      {"f(x) = \"x^2\"", "f(t)", "(x^2)"},
      {"g(x) = x + 1\nf(x) = x == \"g(x)\" ? 1 : 0", "f(y)", "(y == \"g(x)\" ? 1 : 0)"},
      {"p(a, b) = a * b", "p(\"a,b)\", y)", "((\"a,b)\") * y)"},
      {"f(x) = x + \"a(b\"", "f(y) + f(z)", "(y + \"a(b\") + (z + \"a(b\")"},
      // A placeholder reads its parameter at every level of nesting: an argument text
      // that a string cannot hold (it holds a string) is bound to a fresh name around
      // the string; one it can hold is written into the placeholder.
      {"f(x) = (\"{x * 2}\" > \"10\" ? 3 : 1)", "f(f(y))",
       "((\"{x_1 * 2}\" where x_1 = ((\"{y * 2}\" > \"10\" ? 3 : 1))) > \"10\" ? 3 : 1)"},
      {"n(x) = \"{x}\"\nf(x) = n(x) + n(2)", "f(f(y))",
       "((\"{x_1}\" where x_1 = (((\"{y}\" + \"{2}\")))) + \"{2}\")"},
      {"f(x, y) = \"{x}{y}\" + \"{y}\"", "f(f(a, b), c)",
       "((\"{x_1}{c}\" where x_1 = ((\"{a}{b}\" + \"{b}\"))) + \"{c}\")"},
      // The arguments are spliced before the call, so a binding of the body is renamed
      // where it would capture a name that an argument's body reads; the new name is one
      // that nothing in the text or the bodies uses. A function called inside a body sees
      // the body's bindings, as in the script, so it is spliced into their scope.
      {"t = 1\ng(x) = x + t\nf(x) = (x where t = 10)", "f(g(x))", "(((x + t)) where t_1 = 10)"},
      {"t = 1\nf(x) = (x + t) * (x where t = 10)", "f(f(x))",
       "(((((x + t) * (x where t = 10))) + t) * ((((x + t) * (x where t = 10))) where t_1 = 10))"},
      {"t = 1\ng(x) = x + t\nf(x) = (x where t = 10)", "f(g(x)) + t_1 + f(x)",
       "(((x + t)) where t_2 = 10) + t_1 + (x where t = 10)"},
      {"k = 2\nh(x) = x * k\nf(x) = h(x) where k = 3", "f(y)", "((y * k) where k = 3)"},
      {"q(x) = y where y = x\nr(x) = q(x) * y", "r(2)", "((y where y = 2) * y)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.definitions) + " | " + row.text);
    const KvnInterpreter interpreter = defining(row.definitions);
    EXPECT_EQ(preprocess_symbolic_expression(row.text, interpreter.globals()).value(), row.spliced);
  }
}

// A literal with an uncertainty keeps it in a text the script samples, and reads back
// as the same measurement; the engine, which reads no uncertainty, is given the mean.
TEST(SpliceUserFunctions, AnUncertainLiteralKeepsItsUncertaintyWhereTheScriptSamples) {
  struct Row {
    const char* definitions;
    const char* text;
    const char* sampled;
    const char* for_engine;
  };
  const Row rows[] = {
      {"f(x) = (2 ± 0.1) * x", "f(x)", "((2 ± 0.1) * x)", "(2 * x)"},
      {"f(x) = (2 +/- 5%) * x", "f(t)", "((2 ± 0.1) * t)", "(2 * t)"},
      {"f(x) = (-2 ± 0.1) * x", "f(x)", "(-1 * (2 ± 0.1) * x)", "(-1 * 2 * x)"},
      {"f(x) = x * 2 m ± 10 cm", "f(x)", "(x * ((2 m ± 0.1)))", "(x * (2 m))"},
      {"f(x) = 2 ± (0.1, 0.2)", "f(x)", "((2 ± (0.1, 0.2)))", "(2)"},
      {"f(x) = 2 ± 2σ", "f(x)", "((2 ± 2σ))", "(2)"},
      {"g(x) = x * (3 ± 0.5)\nf(x) = g(x) + 1", "f(x)", "((x * (3 ± 0.5)) + 1)", "((x * 3) + 1)"},
      {"f(p) = (2 ± 0.1 m) * p", "f(m)", "(((2 ± 0.1 * \"m\")) * m)", "((2 m) * m)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.definitions) + " | " + row.text);
    const KvnInterpreter interpreter = defining(row.definitions);
    const std::string_view variable = row.text[2] == 'm' ? "m" : row.text[2] == 't' ? "t" : "x";
    const std::string_view variables[] = {variable};
    EXPECT_EQ(preprocess_symbolic_expression(row.text, interpreter.globals(), variables).value(), row.sampled);
    EXPECT_EQ(preprocess_symbolic_expression(row.text, interpreter.globals()).value(), row.for_engine);
  }
}

// The spliced text computes what the calls compute: the script's value of the text
// with x = 0.3 equals that of the spliced text, strings compared as strings and every
// body seeing the bindings it sees when called.
TEST(SpliceUserFunctions, SplicedTextComputesWhatTheCallsCompute) {
  struct Row {
    const char* definitions;
    const char* text;
  };
  const Row rows[] = {
      {"f(x) = \"2\" > \"10\" ? x : 0", "f(x)"},
      {"f(x) = if \"1e3\" == \"1000\" then 1 else x", "f(x)"},
      {"f(x) = (x : .1f) == \"0.3\" ? 1 : 0", "f(x)"},
      {"t = 1\ng(x) = x + t\nf(x) = (x where t = 10)", "f(g(x))"},
      {"t = 1\nf(x) = (x + t) * (x where t = 10)", "f(f(x))"},
      {"t = 1\nf(x) = (x + t) * (x where t = 10)", "f(f(f(x)))"},
      {"k = 2\nh(x) = x * k\nf(x) = h(x) where k = 3", "f(x) + h(x)"},
      {"y = 5\nq(x) = y where y = x\nr(x) = q(x) * y", "r(x) + q(x)"},
      {"u = 4\ng(x) = x * u\nf(x) = (g(x) where u = 2) + (u where u = 3)", "f(x) + g(x)"},
      {"u = 4\ng(x) = x * u\nf(x) = (x where u = 2) + (u where u = 3)", "f(g(x))"},
      {"k = 7\nt = 4\ns(x) = for k in [1, 2] { x * k + t }\ng(x) = x + k", "s(g(x))"},
      // A placeholder at every level of nesting reads the value its call passes.
      {"f(x) = (\"{x * 2}\" > \"10\" ? 3 : 1)", "f(f(x))"},
      {"f(p) = (\"{p * 2}\" > \"10\" ? 3 : 1)", "f(f(f(x)))"},
      {"n(x) = \"{x}\"\nf(x) = (n(x) > \"0.5\" ? 3 : 1)", "f(f(x)) + f(x)"},
      {"f(x, y) = (\"{x + y}\" == \"2.3\" ? 2 : 1)", "f(f(x, 1), f(1, x))"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.definitions) + " | " + row.text);
    KvnInterpreter interpreter = defining(std::string(row.definitions) + "\nx = 0.3");
    const std::string spliced = preprocess_symbolic_expression(row.text, interpreter.globals()).value();
    Result<std::vector<KvnValue>> called = interpreter.eval_str(row.text);
    Result<std::vector<KvnValue>> computed = interpreter.eval_str(spliced);
    ASSERT_TRUE(called.has_value()) << called.error().display();
    ASSERT_TRUE(computed.has_value()) << spliced << ": " << computed.error().display();
    EXPECT_EQ(computed->back().display(), called->back().display()) << spliced;
  }
}

// A plain number the script gives as a Number or as a Quantity without a unit.
double plain_number(const KvnValue& value) {
  if (value.is(ValueKind::Quantity)) {
    EXPECT_TRUE(value.as_quantity().unit().is_dimensionless()) << value.display();
    return value.as_quantity().mean();
  }
  EXPECT_TRUE(value.is(ValueKind::Number)) << value.display();
  return value.is(ValueKind::Number) ? value.as_number() : std::nan("");
}

// A call of a function whose body is a lone string is that string, in quotes, where its
// parent in the parsed text is a comparison, however the text is written: the rows
// written with random parentheses, spaces, operand order and conditional forms keep
// their integrals.
TEST(SpliceUserFunctions, AComparisonOperandIsDecidedOnTheParsedText) {
  struct Row {
    const char* definitions;
    const char* left;   // the operands of the comparison
    const char* op;
    const char* right;
    const char* yes;  // the branches
    const char* no;
    double integral;  // over 0..1
  };
  const Row rows[] = {
      // Strings compare as strings: "2" > "10".
      {"w(x) = \"2\"\nv(x) = \"10\"", "w(x)", ">", "v(x)", "x", "0", 0.5},
      {"w(x) = \"2\"\nten = \"10\"", "w(x)", ">", "ten", "x", "0", 0.5},
      {"u(x) = \"x + 1\"\nsum = \"x + 1\"", "u(x)", "==", "sum", "x", "0", 0.5},
      // A string is not greater than a number, nor less.
      {"w(x) = \"x + 1\"", "w(x)", ">", "1.5", "1", "0", 0.0},
      {"w(x) = \"x + 1\"", "w(x)", "<", "1.5", "1", "0", 0.0},
  };
  const auto flipped = [](std::string_view op) -> std::string_view {
    if (op == ">") return "<";
    if (op == "<") return ">";
    return op;
  };
  std::mt19937_64 generator(5807);
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(generator() % n); };
  const auto blanks = [&] { return std::string(below(3), ' '); };
  const auto grouped = [&](std::string text) {
    for (std::size_t i = below(4); i > 0; --i) text = "(" + blanks() + text + blanks() + ")";
    return text;
  };
  for (const Row& row : rows) {
    KvnInterpreter interpreter = defining(std::string("use * from calc\n") + row.definitions);
    for (int writing = 0; writing < 24; ++writing) {
      const bool swap = below(2) == 0;
      std::string comparison = grouped(swap ? row.right : row.left) + blanks() +
                               std::string(swap ? flipped(row.op) : row.op) + blanks() +
                               grouped(swap ? row.left : row.right);
      comparison = grouped(comparison);
      std::string text;
      switch (below(3)) {
        case 0: text = comparison + " ? " + row.yes + " : " + row.no; break;
        case 1: text = "if " + comparison + " then " + row.yes + " else " + row.no; break;
        default: text = grouped(grouped(comparison) + " ? " + grouped(row.yes) + " : " + grouped(row.no)); break;
      }
      SCOPED_TRACE(text);
      const Result<std::vector<KvnValue>> value =
          interpreter.eval_str(fmt::format("integral(\"{}\", \"x\", 0, 1)", text));
      ASSERT_TRUE(value.has_value()) << value.error().display();
      EXPECT_NEAR(plain_number(value->back()), row.integral, 1e-12);
    }
  }
}

// The parent decides: an operand of a product beside a comparison is no operand of the
// comparison, so the call splices as its text; the comparison and the limit agree.
TEST(SpliceUserFunctions, OnlyTheComparisonsOwnOperandIsAString) {
  struct Row {
    const char* text;
    double expected;
  };
  const Row rows[] = {
      {"integral(\"((w(x)) > 1.5) ? 1 : 0\", \"x\", 0, 1)", 0.0},
      {"integral(\"(1.5 < (w(x))) ? 1 : 0\", \"x\", 0, 1)", 0.0},
      {"integral(\"if (w(x)) > 1.5 then 1 else 0\", \"x\", 0, 1)", 0.0},
      {"limit(\"((w(x)) > 1.5) ? 1 : 0\", \"x\", 0.9)", 0.0},
      {"limit(\"if 1.5 < ( w(x) ) then 1 else 0\", \"x\", 0.9)", 0.0},
      // w(x) * 2 is (x + 1) * 2, above 3 where x is above 0.5 (a step the rule finds
      // to 1e-12).
      {"integral(\"(3 < w(x) * 2) ? 1 : 0\", \"x\", 0, 1)", 0.5},
      {"integral(\"(w(x) ^ 1 > 1.5) ? 1 : 0\", \"x\", 0, 1)", 0.5},
      {"limit(\"(3 < w(x) * 2) ? 1 : 0\", \"x\", 0.9)", 1.0},
  };
  KvnInterpreter interpreter = defining("use * from calc\nw(x) = \"x + 1\"");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const Result<std::vector<KvnValue>> value = interpreter.eval_str(row.text);
    ASSERT_TRUE(value.has_value()) << value.error().display();
    EXPECT_NEAR(plain_number(value->back()), row.expected, 1e-12);
  }
}

// Each level of f(f(x)) reads its own argument: f(f(0.5)) = f(1) = 3 ("2.0" > "10"), so
// the integral over 0.4..0.6 is 0.6 with the parameter named as the variable or not.
TEST(SpliceUserFunctions, NestedPlaceholdersIntegrateAsTheCallsCompute) {
  for (const char* parameter : {"x", "p"}) {
    SCOPED_TRACE(parameter);
    KvnInterpreter interpreter =
        defining(fmt::format("use * from calc\nf({0}) = (\"{{{0} * 2}}\" > \"10\" ? 3 : 1)", parameter));
    const Result<std::vector<KvnValue>> point = interpreter.eval_str("f(f(0.5))");
    ASSERT_TRUE(point.has_value()) << point.error().display();
    ASSERT_EQ(plain_number(point->back()), 3.0);
    const Result<std::vector<KvnValue>> value = interpreter.eval_str("integral(\"f(f(x))\", \"x\", 0.4, 0.6)");
    ASSERT_TRUE(value.has_value()) << value.error().display();
    EXPECT_NEAR(plain_number(value->back()), 0.6, 1e-12);
  }
}

TEST(SpliceUserFunctions, NestedCallsReadBackAsTheComposition) {
  const KvnInterpreter interpreter = defining("f(x) = x^2 + 1\ng(x) = 2 * x");
  const std::string spliced = preprocess_symbolic_expression("f(g(x))", interpreter.globals()).value();
  const Result<symbolic::Node> read = symbolic::SymbolicParser::parse_str(spliced);
  const Result<symbolic::Node> expected = symbolic::SymbolicParser::parse_str("(2*x)^2 + 1");
  ASSERT_TRUE(read.has_value() && expected.has_value());
  EXPECT_EQ(read->to_kvn_string(), expected->to_kvn_string());
}

TEST(SpliceUserFunctions, RecursionStopsAfterSixteenRoundsOrOneMebibyte) {
  const KvnInterpreter linear = defining("r(x) = r(x) + 1");
  const std::string unrolled = preprocess_symbolic_expression("r(y)", linear.globals()).value();
  std::string expected = "r(y)";
  for (int round = 0; round < 16; ++round) expected = "(" + expected + " + 1)";
  EXPECT_EQ(unrolled, expected);

  const KvnInterpreter branching = defining("h(x) = h(x) + h(x) + h(x)");
  const std::string grown = preprocess_symbolic_expression("h(y)", branching.globals()).value();
  EXPECT_LE(grown.size(), std::size_t{1} << 20);
  EXPECT_GT(grown.size(), std::size_t{1} << 17);  // rounds ran until the next would pass the limit
  EXPECT_NE(grown.find("h(y)"), std::string::npos);
}

TEST(SpliceUserFunctions, LeavesTheGlobalsAsTheyWere) {
  const KvnInterpreter interpreter = defining("f(x) = x^2 + 1\nc = 3");
  const std::size_t before = interpreter.globals().size();
  ASSERT_TRUE(preprocess_symbolic_expression("f(c)", interpreter.globals()).has_value());
  EXPECT_EQ(interpreter.globals().size(), before);
  EXPECT_EQ(preprocess_symbolic_expression("f(c)", interpreter.globals()).value(), "(c ^ 2 + 1)");
}

}  // namespace
}  // namespace korvane::script
