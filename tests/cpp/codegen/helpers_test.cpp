// The helpers the code generators share: interpolated strings split into pieces,
// comparisons, statement-level assertions, definitely-Bool expressions, the quoted
// string forms and the name conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "codegen_support.hpp"
#include "core/text/number_text.hpp"
#include "script/ast/parse_kvn.hpp"
#include "script/codegen/helpers.hpp"
#include "script/codegen/python.hpp"
#include "script/codegen/walker.hpp"

namespace korvane::script::codegen {
namespace {

using testing::parsed_expr;

// The pieces as L[text] and E[expression as script text].
std::string pieces(std::string_view text) {
  // Each literal piece is wrapped as L[text] and each embedded expression as E[...]. The
  // expression is printed back through expr_to_kvn_string, so the rows show how the placeholder
  // was parsed, e.g. "{ 2 * b }" becomes E[(2 * b)].
  std::string out;
  for (const StrPart& part : split_interpolated(text)) {
    if (const auto* literal = std::get_if<Literal>(&part)) {
      out += "L[" + literal->text + "]";
    } else {
      out += "E[" + ast::expr_to_kvn_string(std::get<Embedded>(part).expr) + "]";
    }
  }
  return out;
}

TEST(SplitInterpolated, SplitsAtPlaceholdersThatHoldAnExpression) {
  struct Row {
    const char* text;
    const char* pieces;
  };
  // A placeholder that holds no expression stays in the literal text with its braces: an empty
  // one, one that fails to parse, an unclosed brace, doubled braces, or an assignment. Such a
  // refused placeholder joins the text next to it into one literal. Its inner spaces are trimmed,
  // so "{ 1 +* }" becomes "L[{1 +*}]". An empty string still yields one empty literal, and two
  // adjacent placeholders yield two E pieces with no literal between them.
  const Row rows[] = {
      {"x = {x} m", "L[x = ]E[x]L[ m]"},
      {"{x}", "E[x]"},
      {"", "L[]"},
      {"plain text", "L[plain text]"},
      {"{}", "L[{}]"},
      {"{ 1 +* }", "L[{1 +*}]"},
      {"a{b", "L[a{b]"},
      {"{{x}}", "L[{{x}}]"},
      {"{a}{ 2 * b }", "E[a]E[(2 * b)]"},
      {"{y = 2} after", "L[{y = 2} after]"},  // an assignment is no expression statement
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(pieces(row.text), row.pieces);
  }
}

// A placeholder of one word splits as the parser reads the word: a name as itself, a
// keyword or a number word as whatever the parser makes of it.
TEST(SplitInterpolated, APlaceholderOfOneWordIsWhatTheParserReadsInIt) {
  // The words mix plain names, keywords, unit names, words that may read as numbers, a prime, a
  // leading digit and non-ASCII letters, so each kind of word gets checked against the parser.
  const char* const words[] = {
      "x",     "_",     "a0",    "Q_",     "x_y",   "info",  "ood",  "fore",   "Truex",  "inf_", "nan",
      "pi",    "m",     "kg",    "import", "export", "from", "for",  "while",  "let",    "if",   "then",
      "else",  "where", "return", "not",   "and",   "or",    "True", "False",  "inf",    "infinity", "oo",
      "x'",    "1x",    "α",     "Δt",
  };
  for (const char* word : words) {
    SCOPED_TRACE(word);
    const Result<ast::Program> program = parse_kvn(word);
    const ast::Expression* first = nullptr;
    // The expected piece comes from the parser itself. Only a parse that succeeds with a first
    // statement that is an expression gives E[...]. A parse error, an empty program or any other
    // statement kind gives the braced literal.
    if (program && !program->statements.empty()) first = program->statements.front().get_if<ast::Expression>();
    const std::string expected =
        first != nullptr ? "E[" + ast::expr_to_kvn_string(first->expr) + "]" : "L[{" + std::string(word) + "}]";
    EXPECT_EQ(pieces(std::string("{") + word + "}"), expected);
  }
}

std::string comparison_of(const ast::Expr& expr) {
  const std::optional<Comparison> comparison = as_comparison_op(expr);
  // Anything that is not a comparison renders as "none"; otherwise the result is left side,
  // operator and right side separated by single spaces.
  if (!comparison) return "none";
  return ast::expr_to_kvn_string(*comparison->left) + " " + std::string(comparison->op) + " " +
         ast::expr_to_kvn_string(*comparison->right);
}

TEST(AsComparisonOp, KnowsBothSpellingsOfEachOperatorAndNothingElse) {
  struct Row {
    const char* name;
    const char* result;
  };
  // Both spellings of an operator give the same symbol, while op_≈ and op_and are calls that are
  // not comparisons.
  const Row rows[] = {
      {"op_>", "a > b"},   {"op_gt", "a > b"},   {"op_<", "a < b"},   {"op_lt", "a < b"},
      {"op_>=", "a >= b"}, {"op_gte", "a >= b"}, {"op_<=", "a <= b"}, {"op_lte", "a <= b"},
      {"op_==", "a == b"}, {"op_eq", "a == b"},  {"op_!=", "a != b"}, {"op_neq", "a != b"},
      {"op_≈", "none"},    {"op_and", "none"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(comparison_of(ast::call(row.name, {ast::identifier("a"), ast::identifier("b")})), row.result);
  }
  // An operator written in source gives the same comparison as a direct op_ call.
  EXPECT_EQ(comparison_of(parsed_expr("a >= b")), "a >= b");
  // A comparison needs exactly two positional arguments, so a one-argument op_> is refused.
  EXPECT_EQ(comparison_of(ast::call("op_>", {ast::identifier("a")})), "none");
  ast::Call keyword{"op_>", {ast::identifier("a"), ast::identifier("b")}, {}};
  // A keyword argument makes the call no comparison, even with two positional arguments present.
  keyword.kwargs.emplace_back("tol", ast::number(1));
  EXPECT_EQ(comparison_of(ast::Expr{keyword}), "none");
}

std::string assertion_of(std::string_view source, const BoolNames& bools) {
  const ast::Expr expr = parsed_expr(source);
  const std::optional<AssertCall> call = as_assert_call(expr, bools);
  if (!call) return "none";
  // The variant is checked alternative by alternative; the last branch reads it as AssertCompare
  // without a further check.
  if (const auto* plain = std::get_if<AssertBool>(&*call)) return "bool " + ast::expr_to_kvn_string(*plain->condition);
  if (const auto* with = std::get_if<AssertBoolMessage>(&*call)) {
    return "bool " + ast::expr_to_kvn_string(*with->condition) + " message " + ast::expr_to_kvn_string(*with->message);
  }
  const auto& compare = std::get<AssertCompare>(*call);
  return std::string(compare.name) + " " + ast::expr_to_kvn_string(*compare.first) + " " +
         ast::expr_to_kvn_string(*compare.second);
}

TEST(AsAssertCall, RecognisesTheThreeStatementForms) {
  struct Row {
    const char* source;
    bool x_is_bool;
    const char* result;
  };
  // A single-argument assert is accepted only when its condition is known to be Bool. With two
  // arguments, a comparison or a known Bool name as the first makes the second a message;
  // otherwise the two values are compared. exact_assert always compares, even when its first
  // argument is a comparison. Three arguments, a single-argument exact_assert, or any other
  // function name give none.
  const Row rows[] = {
      {"assert(x)", false, "none"},
      {"assert(x)", true, "bool x"},
      {"assert(a > b, m)", false, "bool op_>(a, b) message m"},
      {"assert(a, b)", false, "assert a b"},
      {"assert(x, b)", true, "bool x message b"},
      {"exact_assert(a > b, c)", false, "exact_assert op_>(a, b) c"},
      {"assert(a, b, c)", false, "none"},
      {"exact_assert(a)", false, "none"},
      {"check(a, b)", false, "none"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    // Each row builds its own set, so marking x as Bool in one row does not carry into the next.
    BoolNames bools;
    if (row.x_is_bool) bools.insert("x");
    EXPECT_EQ(assertion_of(row.source, bools), row.result);
  }
}

TEST(IsDefinitelyBool, HoldsForLiteralsKnownNamesComparisonsAndLogic) {
  struct Row {
    ast::Expr expr;
    bool result;
  };
  const BoolNames bools{"flag"};
  // not, and, and or count as Bool whatever their operands are, and so do comparisons. An
  // approximate comparison, a conditional (even with Bool branches), a two-argument op_not, a
  // string and arithmetic do not.
  const Row rows[] = {
      {parsed_expr("True"), true},
      {parsed_expr("flag"), true},
      {parsed_expr("other"), false},
      {parsed_expr("not x"), true},
      {parsed_expr("x and y"), true},
      {parsed_expr("x or y"), true},
      {parsed_expr("1 m < x"), true},
      {ast::call("op_≈", {ast::identifier("a"), ast::identifier("b")}), false},
      {ast::call("if_then_else", {ast::identifier("c"), parsed_expr("True"), parsed_expr("False")}), false},
      {ast::call("op_not", {ast::identifier("a"), ast::identifier("b")}), false},
      {parsed_expr("\"text\""), false},
      {parsed_expr("1 + 2"), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ast::expr_to_kvn_string(row.expr));
    EXPECT_EQ(is_definitely_bool(row.expr, bools), row.result);
  }
  // The same name without the set is not Bool, so the result depends on the names passed in.
  EXPECT_FALSE(is_definitely_bool(parsed_expr("flag"), {}));
}

TEST(QuotedForm, EscapesTheEscapeSetInBothForms) {
  struct Row {
    std::string text;
    const char* braced;
    const char* python;
  };
  const Row rows[] = {
      {"e\u0301", R"("e\u{301}")", R"("e\u0301")"},
      {"a\u200Bb", R"("a\u{200b}b")", R"("a\u200bb")"},
      {std::string("\0" "1", 2), R"("\01")", R"("\x001")"},
      {"é", "\"é\"", "\"é\""},
      {"a\tb", R"("a\tb")", R"("a\tb")"},
      {"\r\n", R"("\r\n")", R"("\r\n")"},
      {"say \"hi\" \\ it's", R"("say \"hi\" \\ it's")", R"("say \"hi\" \\ it's")"},
      {"\x7f\x01", R"("\u{7f}\u{1}")", R"("\x7f\x01")"},
      {"\U0001F600 \U000E0001", "\"\U0001F600 \\u{e0001}\"", "\"\U0001F600 \\U000e0001\""},
  };
  // One Walker with the Python spelling serves every row; its quote() supplies the Python form
  // compared next to quoted_string's braced form.
  Walker python(python_spelling(), {});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.braced);
    EXPECT_EQ(quoted_string(row.text), row.braced);
    EXPECT_EQ(python.quote(row.text), row.python);
  }
  EXPECT_EQ(quoted_list({}), "[]");
  // Each entry is quoted like a single string, with its quote escaped, and the entries are joined
  // by ", " inside brackets; an empty list gives just "[]".
  EXPECT_EQ(quoted_list({"x", "y\""}), R"(["x", "y\""])");
}

TEST(NumberForms, BothFormsAndPythonsWordsForNonFiniteValues) {
  struct Row {
    double value;
    std::string plain;
    const char* literal;
    const char* python;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // plain_number_text always writes positional digits, even for 5e-324 (323 zeros after the point)
  // and 1e21. float_literal_text uses an exponent for 9.999e-5 and from 1e16 up, but writes 1e15
  // positionally with ".0". It keeps the sign of -0.0, where the plain form gives "-0". The Python
  // form matches the literal form except that non-finite values become math.inf and math.nan.
  const Row rows[] = {
      {9.999e-5, "0.00009999", "9.999e-5", "9.999e-5"},
      {5e-324, "0." + std::string(323, '0') + "5", "5e-324", "5e-324"},
      {-0.0, "-0", "-0.0", "-0.0"},
      {inf, "inf", "inf", "math.inf"},
      {-inf, "-inf", "-inf", "-math.inf"},
      {std::nan(""), "NaN", "NaN", "math.nan"},
      {1e21, "1" + std::string(21, '0'), "1e21", "1e21"},
      {1e16, "1" + std::string(16, '0'), "1e16", "1e16"},
      {1e15, "1" + std::string(15, '0'), "1000000000000000.0", "1000000000000000.0"},
  };
  Walker python(python_spelling(), {});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.literal);
    EXPECT_EQ(text::plain_number_text(row.value), row.plain);
    EXPECT_EQ(text::float_literal_text(row.value), row.literal);
    EXPECT_EQ(python.number(row.value), row.python);
  }
}

TEST(SnakeToCamel, DropsUnderscoresAndRaisesTheNextAsciiLetter) {
  struct Row {
    const char* text;
    const char* camel;
  };
  // Each underscore is dropped and the ASCII letter after it is raised, so "_x" becomes "X". A
  // digit after it stays as it is, and so does a non-ASCII letter, so "_é" becomes "é". A double
  // underscore acts like one, and a trailing underscore simply disappears.
  const Row rows[] = {
      {"my_long_name", "myLongName"}, {"_x", "X"}, {"a__b", "aB"}, {"x_1", "x1"},
      {"_é", "é"},                    {"plain", "plain"}, {"", ""}, {"tail_", "tail"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(snake_to_camel(row.text), row.camel);
  }
}

TEST(RangeRefusal, IsTheFixedSentence) {
  // The sentence is compared in full; the Python generator's range refusal repeats the same text,
  // so any change in wording must be made in both places.
  EXPECT_EQ(range_is_not_transpilable().error(),
            "A range (`a .. b`) has no equivalent in the generated code: it is an interval for a builtin to sample, "
            "not a value a variable can hold. Pass it to the call that consumes it, or transpile its endpoints "
            "separately.");
}

}  // namespace
}  // namespace korvane::script::codegen
