// The symbolic parser: levels and their binding, implicit multiplication, the e-split,
// quotes and strings, function names and aliases, calculus calls, every message, the
// equation entry, and nesting against the limits.
#include "script/symbolic/parser.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "script/symbolic/limits.hpp"
#include "small_stack.hpp"
#include "symbolic_test_support.hpp"

namespace korvane::symbolic {
namespace {

using namespace testing;
using enum NodeKind;

// Shared symbols for the expected trees. The name e is an ordinary symbol here, and the rows check
// that the parser reads the text e as this same node.
const Node x = sym("x"), y = sym("y"), a = sym("a"), b = sym("b"), e = sym("e");

// One case: a text to parse and the tree it must equal.
struct Row {
  const char* text;
  Node expected;  // the parse before simplification; compared after simplifying both
};

// Parses each text and compares debug texts. Only the expected tree is simplified here, so
// parse_str's own result must already be in simplified form: "(-2)^2" must come back as Number 4,
// not as a power.
void check_rows(std::span<const Row> rows) {
  for (const Row& row : rows) {
    // Names the row's text in any failure message, so a failing row can be found among many.
    SCOPED_TRACE(row.text);
    const Result<Node> result = SymbolicParser::parse_str(row.text);
    // The streamed message is evaluated only when the assertion fails, so error() is read only
    // when there is one. An ASSERT in this helper returns from check_rows, so the rows after a
    // failed parse go unchecked.
    ASSERT_TRUE(result.has_value()) << result.error().display();
    EXPECT_EQ(result->debug(), row.expected.simplify().debug());
  }
}

// A text that must fail, and the full text of the message it must display.
struct ErrorRow {
  const char* text;
  std::string message;
};

// The refusal of a word or operator of the script that has no symbolic form.
std::string no_symbolic_form(std::string_view token) {
  // The rows compare whole messages, so any change to this wording must be made here and in the
  // parser together.
  return fmt::format(
      "Cannot represent '{}' symbolically: conditionals, comparisons, and/or/not, where and format specifications "
      "are evaluated numerically only",
      token);
}

void check_errors(std::span<const ErrorRow> rows) {
  for (const ErrorRow& row : rows) {
    SCOPED_TRACE(row.text);
    const Result<Node> result = SymbolicParser::parse_str(row.text);
    // On failure the parse succeeded, so the stream shows the tree that was wrongly accepted.
    ASSERT_FALSE(result.has_value()) << result->debug();
    EXPECT_EQ(result.error().display(), row.message);
  }
}

TEST(SymbolicParser, LevelsAndBinding) {
  // Power is right-associative ("2^3^2" is 2^9), and "**" means the same as "^". A leading minus
  // sits below the power. A product written by juxtaposition right after "^" stays in the
  // exponent: "x^2y" is x^(2y), not x^2 * y. Both "=" and "==" build an equation, nested to the
  // left.
  const Row rows[] = {
      {"x + y - a", sub(add({x, y}), a)},
      {"a/b c", mul({div(a, b), sym("c")})},
      {"2x^2", mul({num(2), pow(x, num(2))})},
      {"2^3^2", pow(num(2), pow(num(3), num(2)))},
      {"2 ** 3", pow(num(2), num(3))},
      // A leading minus negates the whole power after it, as in the script.
      {"-x^2", mul({num(-1), pow(x, num(2))})},
      {"-2^2", num(-4)},
      {"(-x)^2", pow(mul({num(-1), x}), num(2))},
      {"(-2)^2", num(4)},
      {"exp(-x^2)", fn(Exp, mul({num(-1), pow(x, num(2))}))},
      {"2 * -x^2", mul({num(2), mul({num(-1), pow(x, num(2))})})},
      {"2^-x", pow(num(2), mul({num(-1), x}))},
      {"2^-x^2", pow(num(2), mul({num(-1), pow(x, num(2))}))},
      {"-2^3^2", mul({num(-1), pow(num(2), pow(num(3), num(2)))})},
      {"--x", mul({num(-1), mul({num(-1), x})})},
      {"+x", x},
      {"++-x", mul({num(-1), x})},
      {"e^2x", pow(e, mul({num(2), x}))},
      {"x^2y^3", pow(x, mul({num(2), pow(y, num(3))}))},
      {"x^2y", pow(x, mul({num(2), y}))},
      {"a = b", eqn(a, b)},
      {"a == b", eqn(a, b)},
      {"a = b = c", eqn(eqn(a, b), sym("c"))},
      {"(a = b)*2", mul({eqn(a, b), num(2)})},
      {"5 m", mul({num(5), sym("m")})},
      // Runs of "+" and of "*" are one node; "-" and "/" take what came before whole.
      {"a + b - c + x", add({sub(add({a, b}), sym("c")), x})},
      {"a * b / c * x", mul({div(mul({a, b}), sym("c")), x})},
      {"2(x + 1)", mul({num(2), add({x, num(1)})})},
      {"x y", mul({x, y})},
  };
  check_rows(rows);
}

TEST(SymbolicParser, NamesQuotesAndStrings) {
  // Before "^", a trailing e splits off ("xe^x", "ee^x"), while "phase", "time", "rate" and a bare
  // "xe" stay whole names. Outer double quotes are dropped. Single quotes group like parentheses
  // ("2 * 'x + 1'" is 2(x + 1)). Primes and superscripts stay part of a name.
  const Row rows[] = {
      {"xe^x", mul({x, pow(e, x)})},
      {"e^x", pow(e, x)},
      {"e", e},
      {"ee^x", mul({e, pow(e, x)})},
      {"phase^2", pow(sym("phase"), num(2))},
      {"time^2", pow(sym("time"), num(2))},
      {"rate^2", pow(sym("rate"), num(2))},
      {"xe", sym("xe")},
      {"x²", sym("x²")},
      {"y''", sym("y''")},
      {"  \"x + 1\"  ", add({x, num(1)})},
      {"'y'", y},
      {"'a'b'", mul({a, sym("b'")})},
      {"2 * 'x + 1'", mul({num(2), add({x, num(1)})})},
      {"\"'y'\"", y},
      // Double quotes that enclose a whole text or a single-quoted text still read.
      {"2 * '\"x + 1\"'", mul({num(2), add({x, num(1)})})},
  };
  check_rows(rows);
}

TEST(SymbolicParser, FunctionsAndAliases) {
  struct AliasRow {
    const char* name;
    NodeKind kind;
  };
  // Every accepted spelling and the kind it must produce: log reads as Ln, cosec as Csc, and both
  // the a- and arc- spellings as the inverse kinds.
  const AliasRow rows[] = {
      {"ln", Ln},         {"log", Ln},         {"sin", Sin},       {"cos", Cos},       {"tan", Tan},
      {"cot", Cot},       {"sec", Sec},        {"csc", Csc},       {"cosec", Csc},     {"exp", Exp},
      {"abs", Abs},       {"sqrt", Sqrt},      {"asin", Arcsin},   {"arcsin", Arcsin}, {"acos", Arccos},
      {"arccos", Arccos}, {"atan", Arctan},    {"arctan", Arctan}, {"acot", Arccot},   {"arccot", Arccot},
      {"asec", Arcsec},   {"arcsec", Arcsec},  {"acsc", Arccsc},   {"arccsc", Arccsc}, {"sinh", Sinh},
      {"cosh", Cosh},     {"tanh", Tanh},      {"coth", Coth},     {"sech", Sech},     {"csch", Csch},
  };
  for (const AliasRow& row : rows) {
    SCOPED_TRACE(row.name);
    // A sum is used as the argument so that the call wraps a real subtree, not a bare leaf.
    EXPECT_EQ(SymbolicParser::parse_str(fmt::format("{}(x + a)", row.name))->debug(),
              fn(row.kind, add({x, a})).simplify().debug());
  }
  // An unclosed call is accepted at the very end of the text ("sin(x"), but not before a stray
  // character. Calculus calls are worked out while parsing: y and y' differ, so d(y^2)/dy' is 0,
  // and y' differentiates to y''. A differentiated equation differentiates both sides. An integral
  // with no rule, such as one of sqrt(x), stays an Integral node.
  const Row more[] = {
      {"sin(x", fn(Sin, x)},
      {"sin(x y", fn(Sin, mul({x, y}))},
      {"√(x)", fn(Sqrt, x)},
      {"2√(x)", mul({num(2), fn(Sqrt, x)})},
      {"√(x", fn(Sqrt, x)},
      {"diff(x^2, x)", mul({num(2), x})},
      {"deriv(sin(t), t)", fn(Cos, sym("t"))},
      {"diff(y^2, y')", num(0)},
      {"diff(y', x)", sym("y''")},
      {"diff(y = x^2, x)", eqn(sym("y'"), mul({num(2), x}))},
      {"diff(x^3, x) + 1", add({mul({num(3), pow(x, num(2))}), num(1)})},
      {"integral(x^2, x)", div(pow(x, num(3)), num(3))},
      {"integrate(cos(x), x) + 1", add({fn(Sin, x), num(1)})},
      {"integral(sqrt(x), x)", integral(fn(Sqrt, x), "x")},
  };
  check_rows(more);
}

// The script's infinity words and the display's NaN read as numbers, so that a display
// text holding them reads back with its value; other spellings stay names.
TEST(SymbolicParser, NumberWords) {
  const double inf = std::numeric_limits<double>::infinity();
  struct WordRow {
    const char* text;
    std::string debug;
  };
  // The number words are case-sensitive and must be whole: "Inf" and "nan" are names, and so are
  // "info" and "ooze", which only begin with a number word.
  const WordRow rows[] = {
      {"inf", "Number(inf)"},
      {"infinity", "Number(inf)"},
      {"oo", "Number(inf)"},
      {"-inf", "Number(-inf)"},
      {"NaN", "Number(NaN)"},
      {"inf * y", mul({num(inf), y}).simplify().debug()},
      {"x^-oo", pow(x, num(-inf)).debug()},
      {"Inf", R"(Symbol("Inf"))"},
      {"nan", R"(Symbol("nan"))"},
      {"info", R"(Symbol("info"))"},
      {"ooze", R"(Symbol("ooze"))"},
  };
  for (const WordRow& row : rows) {
    SCOPED_TRACE(row.text);
    const Result<Node> result = SymbolicParser::parse_str(row.text);
    ASSERT_TRUE(result.has_value()) << result.error().display();
    EXPECT_EQ(result->debug(), row.debug);
  }
  // The display text of 1e400 * y reads back with the same value.
  const Result<Node> parsed = SymbolicParser::parse_str("1e400 * y");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().display();
  const Node product = *parsed;
  // 1e400 is beyond the largest double, about 1.8e308, so it reads as infinity and displays as the
  // word inf.
  ASSERT_EQ(product.to_kvn_string(), "inf * y");
  // Reading the display text back must give the same tree, which the words inf and NaN make
  // possible.
  const Result<Node> back = SymbolicParser::parse_str(product.to_kvn_string());
  ASSERT_TRUE(back.has_value()) << back.error().display();
  EXPECT_EQ(back->debug(), product.debug());
  // The infinity sign is no token of symbolic text.
  EXPECT_FALSE(SymbolicParser::parse_str("∞").has_value());
}

// The variable of a derivative or integral call is a name; any other text is refused
// with that text, not taken as the name of a symbol.
TEST(SymbolicParser, CalculusVariablesAreNames) {
  // The message shows the parsed argument's display text, not the raw text. "-x" is reported as
  // '-1 * x', the form the leading minus takes after parsing.
  const ErrorRow rows[] = {
      {"integral(x, 2)", "Invalid variable name '2'"},
      {"diff(x^2, 2)", "Invalid variable name '2'"},
      {"deriv(x^2, 2 * y)", "Invalid variable name '2 * y'"},
      {"integrate(x, x + 1)", "Invalid variable name 'x + 1'"},
      {"diff(x^2, sin(x))", "Invalid variable name 'sin(x)'"},
      {"integral(x, inf)", "Invalid variable name 'inf'"},
      {"integral(x, -x)", "Invalid variable name '-1 * x'"},
  };
  check_errors(rows);
  // A quoted name, a primed name and a name in parentheses are accepted, since each parses to a
  // single symbol.
  const Row named[] = {
      {"integral(x, 'x')", div(pow(x, num(2)), num(2))},
      {"diff(y'^2, y')", mul({num(2), sym("y'")})},
      {"diff(x^2, (x))", mul({num(2), x})},
  };
  check_rows(named);
  struct NameRow {
    std::string_view text;
    bool is_name;
  };
  // check_variable_name is whole-text and case-sensitive. Surrounding spaces, number words,
  // quotes, the refused script words and True, False, e and pi fail. Longer names and other cases
  // pass: iff, order, Inf, true, E, Pi, pi2.
  const NameRow names[] = {
      {"x", true},  {"theta", true}, {"y'", true}, {"x_1", true},  {"2", false},     {"", false},
      {" x", false}, {"x y", false}, {"x+1", false}, {"inf", false}, {"NaN", false}, {"'x'", false},
      // The script's words that the symbolic parser refuses are no names either; names
      // that merely begin with one are.
      {"if", false}, {"then", false}, {"else", false}, {"where", false}, {"not", false}, {"and", false},
      {"or", false}, {"iff", true},   {"order", true}, {"Inf", true},   {"α", true},
      // Names of values: the booleans and the constants e and pi; longer names and
      // other spellings are names.
      {"True", false}, {"False", false}, {"e", false}, {"pi", false}, {"true", true}, {"E", true},
      {"Pi", true},    {"ee", true},     {"pi2", true}, {"e'", true},
  };
  for (const NameRow& row : names) {
    SCOPED_TRACE(row.text);
    const Result<void> checked = check_variable_name(row.text);
    EXPECT_EQ(checked.has_value(), row.is_name);
    if (!checked) {
      // The refusal quotes the text verbatim, so the empty text gives "Invalid variable name ''".
      EXPECT_EQ(checked.error().display(), fmt::format("Invalid variable name '{}'", row.text));
    }
  }
}

TEST(SymbolicParser, EveryMessage) {
  // Columns count from zero: in "x + 'y" the quote is at column 4 (x 0, space 1, + 2, space 3). In
  // "a $ b" the $ is at column 2. Arity messages use one name per function whatever was written:
  // "cosec()" reports csc, "acos" reports arccos, "log" reports ln/log. Calculus calls report
  // deriv or integral.
  const ErrorRow rows[] = {
      {"", "Unexpected end of expression while parsing AST"},
      {"   ", "Unexpected end of expression while parsing AST"},
      {"-", "Unexpected end of expression while parsing AST"},
      {"x +", "Unexpected end of expression while parsing AST"},
      {"²", "Unexpected token '²' in expression"},
      {")", "Unexpected token ')' in expression"},
      {"*x", "Unexpected token '*' in expression"},
      {"(x", "Expected closing ')'"},
      {"(x y;", "Expected closing ')'"},
      {"sin(x;", "Expected closing ')' after function arguments"},
      {"√x", "Expected '(' after sqrt"},
      {"f(x)", "Unknown symbolic function 'f'"},
      {"Sin(x)", "Unknown symbolic function 'Sin'"},
      {"sin(x, y)", "sin requires 1 argument"},
      {"sin()", "sin requires 1 argument"},
      {"log(x, 10)", "ln/log requires 1 argument"},
      {"cosec()", "csc requires 1 argument"},
      {"arcsin(1, 2)", "arcsin requires 1 argument"},
      {"cos(x, y)", "cos requires 1 argument"},
      {"tan()", "tan requires 1 argument"},
      {"cot(x, y)", "cot requires 1 argument"},
      {"sec()", "sec requires 1 argument"},
      {"csc(x, y)", "csc requires 1 argument"},
      {"exp(x, 1)", "exp requires 1 argument"},
      {"abs()", "abs requires 1 argument"},
      {"sqrt(x, 2)", "sqrt requires 1 argument"},
      {"√(x, 2)", "sqrt requires 1 argument"},
      {"acos(x, y)", "arccos requires 1 argument"},
      {"arctan()", "arctan requires 1 argument"},
      {"acot(x, y)", "arccot requires 1 argument"},
      {"arcsec()", "arcsec requires 1 argument"},
      {"acsc(x, y)", "arccsc requires 1 argument"},
      {"sinh()", "sinh requires 1 argument"},
      {"cosh(x, y)", "cosh requires 1 argument"},
      {"tanh()", "tanh requires 1 argument"},
      {"coth(x, y)", "coth requires 1 argument"},
      {"sech()", "sech requires 1 argument"},
      {"csch(x, y)", "csch requires 1 argument"},
      {"ln()", "ln/log requires 1 argument"},
      {"integral(x, x, x)", "integral requires 2 arguments: expr, var"},
      {"diff(x)", "deriv requires 2 arguments: expr, var"},
      {"deriv(x, y, z)", "deriv requires 2 arguments: expr, var"},
      {"integrate(x)", "integral requires 2 arguments: expr, var"},
      {"integral(sin(x^2), x)", "Non-linear argument in integration for sin"},
      {"integral(ln(x^2), x)", "Unsupported integration pattern: ln(u) only supports linear argument"},
      {"x + 'y", "Unclosed string literal starting at column 4"},
      {"a $ b", R"(Unexpected character '$' at column 2 in: '"a $ b"')"},
      {"2 * '(x'", "Expected closing ')'"},
      // Tokens after a complete expression are refused.
      {"x 2", "Unexpected token '2' in expression"},
      {"2 3", "Unexpected token '3' in expression"},
      // The script's comparisons, conditionals, logic, where and formats have no
      // symbolic form.
      {"a < b", no_symbolic_form("<")},
      {"(if x > 0 then x else 0)", no_symbolic_form("if")},
      {"y * 2 where y = x", no_symbolic_form("where")},
      {"not x", no_symbolic_form("not")},
      {"x and y", no_symbolic_form("and")},
      {"x or y", no_symbolic_form("or")},
      {"c ? x : 0", no_symbolic_form("?")},
      {"x : .2f", no_symbolic_form(":")},
      {"x != 1", no_symbolic_form("!=")},
      {"(a+b)²", "Unexpected token '²' in expression"},
      {"x ²", "Unexpected token '²' in expression"},
      {"'", "Unclosed string literal starting at column 0"},
      // A string in double quotes inside the text is the script's string (a spliced
      // body holds one); expression text inside a text comes in single quotes.
      {"x * \"2\"", "Cannot represent '\"2\"' symbolically: strings are evaluated numerically only"},
      {"'x' + \"y\" + 1", "Cannot represent '\"y\"' symbolically: strings are evaluated numerically only"},
      {"(integral(\"t^2\", \"t\", 0, x))",
       "Cannot represent '\"t^2\"' symbolically: strings are evaluated numerically only"},
      {"\"\" + x", "Cannot represent '\"\"' symbolically: strings are evaluated numerically only"},
      {"'\"x\" * 2' + 1", "Cannot represent '\"x\"' symbolically: strings are evaluated numerically only"},
  };
  check_errors(rows);
  const Result<Node> unknown = SymbolicParser::parse_str("f(x)");
  // Besides its text, the unknown-function refusal must have the Generic error kind.
  EXPECT_TRUE(unknown.error().is<error::Generic>());
}

TEST(SymbolicParser, EquationEntry) {
  using Sides = std::optional<std::pair<Node, Node>>;
  // Gives the two sides' debug texts joined by " | ". It gives "nothing" when there is no equation
  // or when parsing failed; a failure also trips the EXPECT. Rows that must fail therefore read
  // error() directly instead.
  const auto sides = [](const char* text) {
    const Result<Sides> result = SymbolicParser::parse_equation_str(text);
    EXPECT_TRUE(result.has_value()) << result.error().display();
    if (!result || !*result) return std::string("nothing");
    return fmt::format("{} | {}", (*result)->first.debug(), (*result)->second.debug());
  };
  EXPECT_EQ(sides("a = b"), R"(Symbol("a") | Symbol("b"))");
  EXPECT_EQ(sides("a == b"), R"(Symbol("a") | Symbol("b"))");
  // Outer double quotes are dropped, and each side comes back simplified: x + x becomes 2 * x.
  EXPECT_EQ(sides(" \"y = x + x\" "), R"(Symbol("y") | Mul([Number(2.0), Symbol("x")]))");
  EXPECT_EQ(sides("a + b"), "nothing");
  // Only a top-level "=" makes an equation. Parenthesized, it is no equation for this entry, and a
  // text without "=" gives an empty optional, not an error.
  EXPECT_EQ(sides("(a = b)"), "nothing");
  EXPECT_EQ(SymbolicParser::parse_equation_str("a <= b").error().display(), no_symbolic_form("<="));
  EXPECT_EQ(sides("a b c"), "nothing");
  // parse_str accepts "a = b = c" as a nested equation, but the equation entry refuses the second
  // "=".
  EXPECT_EQ(SymbolicParser::parse_equation_str("a = b = c").error().display(),
            "Unexpected token '=' in expression");
  EXPECT_EQ(SymbolicParser::parse_equation_str("a = b c)").error().display(),
            "Unexpected token ')' in expression");
  EXPECT_EQ(SymbolicParser::parse_equation_str("a = ").error().display(),
            "Unexpected end of expression while parsing AST");
  EXPECT_EQ(SymbolicParser::parse_equation_str("(a").error().display(), "Expected closing ')'");
}

TEST(SymbolicParser, NestingCountsAgainstTheDepthLimit) {
  // Wraps x in n copies of open and close. For example, nested(2, "abs(", ")") gives "abs(abs(x))"
  // and nested(2, "-", "") gives "--x".
  const auto nested = [](std::size_t n, std::string_view open, std::string_view close) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += open;
    text += "x";
    for (std::size_t i = 0; i < n; ++i) text += close;
    return text;
  };
  // Taken from depth_limit_error itself, so the test follows that function's wording.
  const std::string deepest_error = depth_limit_error().display();
  struct NestRow {
    const char* name;
    std::string_view open, close;
  };
  // Four ways to nest: brackets, function calls, unary signs, and right-associative powers, where
  // "2^2^x" nests to the right.
  const NestRow rows[] = {
      {"parentheses", "(", ")"}, {"calls", "abs(", ")"}, {"signs", "-", ""}, {"exponents", "2^", ""},
  };
  for (const NestRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Ten levels under kMaxDepth must parse; kMaxDepth + 1 levels must fail with the depth
    // message.
    EXPECT_TRUE(SymbolicParser::parse_str(nested(kMaxDepth - 10, row.open, row.close)).has_value());
    EXPECT_EQ(SymbolicParser::parse_str(nested(kMaxDepth + 1, row.open, row.close)).error().display(),
              deepest_error);
  }
  // A chain of differences or quotients nests one level per operand.
  for (const char* op : {" - ", "/"}) {
    SCOPED_TRACE(op);
    std::string chain = "x";
    // Subtraction and division group to the left, so kMaxDepth operators nest that deep. With 3
    // operators, "x/y/y/y" is ((x/y)/y)/y.
    for (std::uint32_t i = 0; i < kMaxDepth; ++i) chain += std::string(op) + "y";
    EXPECT_EQ(SymbolicParser::parse_str(chain).error().display(), deepest_error);
  }
}

// A long sum or product is flat, however many operands it has: the depth limit counts
// real nesting only.
TEST(SymbolicParser, LongSumsAndProductsAreFlat) {
  // Distinct names, so no like terms merge: joined(3, " * ") gives "x0 * x1 * x2".
  const auto joined = [](std::size_t n, std::string_view separator) {
    std::string text = "x0";
    for (std::size_t i = 1; i < n; ++i) text += fmt::format("{}x{}", separator, i);
    return text;
  };
  struct FlatRow {
    std::size_t operands;
    const char* separator;
    NodeKind kind;
  };
  // A sum one operand past kMaxDepth, products written with "*" and by juxtaposition, and a sum of
  // 100,000 terms. None of them may count toward the depth limit.
  const FlatRow rows[] = {
      {kMaxDepth + 1, " + ", Add}, {600, " * ", Mul}, {600, " ", Mul}, {100'000, " + ", Add},
  };
  for (const FlatRow& row : rows) {
    SCOPED_TRACE(fmt::format("{} operands joined by '{}'", row.operands, row.separator));
    const Result<Node> result = SymbolicParser::parse_str(joined(row.operands, row.separator));
    ASSERT_TRUE(result.has_value()) << result.error().display();
    EXPECT_TRUE(result->is(row.kind));
    // One child per operand, with nothing merged, and a height of 2: the root over its leaves.
    EXPECT_EQ(result->children().size(), row.operands);
    EXPECT_EQ(result->height(), 2u);
  }
  // Like terms of a long sum are collected into one flat sum.
  std::string alike = "x";
  // Odd i adds y and even i adds x. Counting the leading x, that is 1 + 49,999 x terms and 50,000
  // y terms.
  for (int i = 1; i < 100'000; ++i) alike += i % 2 == 0 ? " + x" : " + y";
  const Result<Node> collected = SymbolicParser::parse_str(alike);
  ASSERT_TRUE(collected.has_value()) << collected.error().display();
  EXPECT_EQ(collected->to_kvn_string(), "50000 * x + 50000 * y");
}

TEST(SymbolicParser, LimitsOnAOneMebibyteStack) {
  const std::string parentheses = std::string(100'000, '(') + "x" + std::string(100'000, ')');
  // Both the 100,000 nested brackets and the integral of x^100000 * exp(x) must end in a limit
  // error, not in a result.
  const auto check = [&] {
    const Result<Node> result = SymbolicParser::parse_str(parentheses);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(is_limit_error(result.error())) << result.error().display();
    const Result<Node> product = SymbolicParser::parse_str("integral(x^100000 * exp(x), x)");
    ASSERT_FALSE(product.has_value());
    EXPECT_TRUE(is_limit_error(product.error())) << product.error().display();
  };
  check();
  // The same checks run again on a 1 MiB stack, so both limits must stop the parser before a small
  // stack runs out.
  stack_test::run_with_stack(stack_test::kOneMebibyte, check);
}

}  // namespace
}  // namespace korvane::symbolic
