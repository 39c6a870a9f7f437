// The KorvaneScript grammar: the parse trees of snippets that between them touch every
// rule that leaves a node, with the edge cases of the lexical, operator, expression and
// statement rules.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "parse_dump.hpp"

namespace korvane::script {
namespace {

using testing::parse_dump;

// One case of a table: an input text and the exact dump expected for it. The dump is compared as
// one whole string, so any change in node names, nesting or failure wording made to the grammar
// shows up as a mismatch in these rows.
struct Row {
  // A view of the input; every table holds string literals, so the viewed characters live for the
  // whole run.
  std::string_view text;
  // Top-level nodes are joined by "; ", and in each successful program row the last is EOI; rows
  // read from a narrower entry rule, such as number, op_format or expr, carry no stmt or EOI
  // around them.
  std::string tree;  // dump of the top-level nodes, or "error: " and the failure text
};

// Parses the row's text from the given entry rule and compares the dump with the expected text.
// The rule decides how much input must match: program rows read to the end, expr rows stop after
// one expression.
void check(Rule rule, const Row& row) {
  // Labels any failure below with the quoted input, so a mismatch inside a loop over many rows
  // names the row that caused it.
  SCOPED_TRACE(testing::quoted(row.text));
  // EXPECT rather than ASSERT: a wrong row is reported and the loop goes on, so one run lists
  // every row that differs.
  EXPECT_EQ(parse_dump(rule, row.text), row.tree);
}

TEST(KvnGrammar, RuleListNumbersAndNamesEveryRuleOnce) {
  // Pins the rule table: its size, the names of a few rules, that program is the last id, and that
  // no two ids share a name. Adding or removing a rule changes the count of 107, and program must
  // stay at the end of the enumeration for the index check below to hold.
  EXPECT_EQ(kRuleCount, 107u);
  // The count covers EOI and underscore-named rules such as _unit_ws; underscore names also reach
  // dumps where they leave a node, as _and_kw and _nl_indent do in later rows.
  EXPECT_EQ(rule_name(Rule::EOI), "EOI");
  EXPECT_EQ(rule_name(Rule::_unit_ws), "_unit_ws");
  EXPECT_EQ(rule_name(Rule::program), "program");
  // With 107 rules program's id is 106, the highest of the ids 0 to 106 that the loop below
  // visits.
  EXPECT_EQ(static_cast<std::size_t>(Rule::program), kRuleCount - 1);
  std::set<std::string_view> names;
  // Casting each index from 0 to kRuleCount - 1 to a Rule treats the ids as consecutive from zero,
  // and rule_name must give a name for every one of them.
  for (std::size_t i = 0; i < kRuleCount; ++i) names.insert(rule_name(static_cast<Rule>(i)));
  // The set drops repeats, so two ids with the same name would leave 106 entries and fail here.
  EXPECT_EQ(names.size(), kRuleCount);
}

// Whitespace, comments, numbers, units, uncertainties, vectors, strings and booleans, each read as
// a whole program.
TEST(KvnGrammar, LexicalRulesAndLiterals) {
  // Rows worth noting: "1.5e" with no exponent digits leaves "e" as a unit, "1_000" reads as 1
  // with the unit "_000", "1/s" right after a number is the unit s while "2 1/2" multiplies and
  // divides three numbers, a string literal keeps its newline and the "//" inside it as text, and
  // "Trueish" is one name rather than True followed by letters.
  const Row rows[] = {
      {"", "EOI"},
      {"// only a comment\n# another\n\n", "EOI"},
      {"x = 5 // note", R"(stmt/assignment[identifier "x", expr..factor/quantity/number "5"]; EOI)"},
      {"x = 5 # note\n", R"(stmt/assignment[identifier "x", expr..factor/quantity/number "5"]; EOI)"},
      // A comment right after a number ends the search for a unit.
      {"5 # m", R"(stmt/expr..factor/quantity/number "5"; EOI)"},
      {"5\nm", R"(stmt/expr..factor/quantity/number "5"; stmt/expr..factor/identifier "m"; EOI)"},
      {"f''", R"(stmt/expr..factor/identifier "f''"; EOI)"},
      {"format", R"(stmt/expr..factor/identifier "format"; EOI)"},
      {"1.5e-3", R"(stmt/expr..factor/quantity/number "1.5e-3"; EOI)"},
      {"1.5e", R"(stmt/expr..factor/quantity[number "1.5", unit_expr/unit_term "e"]; EOI)"},
      {"1_000", R"(stmt/expr..factor/quantity[number "1", unit_expr/unit_term "_000"]; EOI)"},
      {"+inf", R"(stmt/expr..factor/quantity/number "+inf"; EOI)"},
      {"\u221e s", R"(stmt/expr..factor/quantity[number "∞", unit_expr/unit_term "s"]; EOI)"},
      {"5 %", R"(stmt/expr..factor/quantity[number "5", unit_expr/unit_term "%"]; EOI)"},
      {"5 $", R"(stmt/expr..factor/quantity[number "5", unit_expr/unit_term "$"]; EOI)"},
      {"(a + b)",
       R"(stmt/expr..factor/quantity/expr..conv_expr[comp_expr..factor/identifier "a", op_add "+", comp_expr..factor/identifier "b"]; EOI)"},
      // The unit is squared, not the quantity.
      {"5 m ^ 2", R"(stmt/expr..factor/quantity[number "5", unit_expr/unit_term "m ^ 2"]; EOI)"},
      {"5 kg*m/s^2",
       R"(stmt/expr..factor/quantity[number "5", unit_expr[unit_term "kg", unit_term "m", unit_term "s^2"]]; EOI)"},
      {"5 kg / (m*s)",
       R"(stmt/expr..factor/quantity[number "5", unit_expr[unit_term "kg", unit_expr[unit_term "m", unit_term "s"]]]; EOI)"},
      // Side by side, units are no product: m is a second factor.
      {"5 kg m",
       R"(stmt/expr..term[factor/quantity[number "5", unit_expr/unit_term "kg"], factor/identifier "m"]; EOI)"},
      {"5 \u00b0C", R"(stmt/expr..factor/quantity[number "5", unit_expr/unit_term "°C"]; EOI)"},
      // The reciprocal of a unit after a number is the literal's unit; "1/" before no unit
      // word is arithmetic.
      {"120 1/s", R"(stmt/expr..factor/quantity[number "120", unit_expr/unit_term "s"]; EOI)"},
      {"2 1 / (m*s)",
       R"(stmt/expr..factor/quantity[number "2", unit_expr/unit_expr[unit_term "m", unit_term "s"]]; EOI)"},
      {"2 1/2",
       R"(stmt/expr..term[factor/quantity/number "2", factor/quantity/number "1", op_div "/", factor/quantity/number "2"]; EOI)"},
      {"x => 1/s",
       R"(stmt/expr..conv_expr[comp_expr..factor/identifier "x", op_convert "=>", unit_expr/unit_term "s"]; EOI)"},
      {"5 \u00b1 (0.1, 0.2)",
       R"(stmt/expr..factor/quantity[number "5", uncertainty[uncertainty_op "±", uncertainty_pair[uncertainty_val/number "0.1", uncertainty_val/number "0.2"]]]; EOI)"},
      {"5 +/- 5 % m",
       R"(stmt/expr..factor/quantity[number "5", uncertainty[uncertainty_op "+/-", uncertainty_val/number "5"], unit_expr/unit_term "m"]; EOI)"},
      {"2 m \u00b1 2 sigma",
       R"(stmt/expr..factor/quantity[number "2", unit_expr/unit_term "m", uncertainty[uncertainty_op "±", uncertainty_val[number "2", sigma_op "sigma"]]]; EOI)"},
      {"(2 + 3) m",
       R"(stmt/expr..factor/quantity[expr..conv_expr[comp_expr..factor/quantity/number "2", op_add "+", comp_expr..factor/quantity/number "3"], unit_expr/unit_term "m"]; EOI)"},
      {"[1, 2, 3] m",
       R"(stmt/expr..factor/vector_literal[expr..factor/quantity/number "1", expr..factor/quantity/number "2", expr..factor/quantity/number "3", unit_expr/unit_term "m"]; EOI)"},
      {"[]", R"(stmt/expr..factor/vector_literal "[]"; EOI)"},
      {"s = \"a\n// b\\\"", R"(stmt/assignment[identifier "s", expr..factor/string_lit "\"a\n// b\\\""]; EOI)"},
      {"True and False",
       R"(stmt/expr..and_expr[not_expr..factor/bool_lit "True", _and_kw "and", not_expr..factor/bool_lit "False"]; EOI)"},
      {"Trueish", R"(stmt/expr..factor/identifier "Trueish"; EOI)"},
  };
  // Each row is parsed as a whole program, so dumps start with stmt nodes and end with EOI; an
  // empty text, or one holding only comments and blank lines, gives EOI alone.
  for (const Row& row : rows) check(Rule::program, row);
}

// A sign belongs to a number only in front of an infinity word.
TEST(KvnGrammar, NumberRuleTakesASignOnlyBeforeAnInfinityWord) {
  // The sign forms pass, while "-5" fails at the very first column: the expected text gives the
  // position as line:column, repeats the source line, puts a caret under that column and names the
  // rule that was wanted, number.
  const Row rows[] = {
      {"oo", R"(number "oo")"},
      {"-inf", R"(number "-inf")"},
      {"+\u221e", R"(number "+∞")"},
      {"-5", "error:  --> 1:1\n  |\n1 | -5\n  | ^---\n  |\n  = expected number"},
  };
  // Parsing from number itself, each dump is the bare number node; the minus of "-5" is left to
  // op_sub in wider rules, as "-2^2" shows in the next test.
  for (const Row& row : rows) check(Rule::number, row);
}

// Conversion, comparison, range, format, power, sign, product and sum levels, and where a line
// break, a comment or a following word ends an expression.
TEST(KvnGrammar, OperatorsAndArithmeticLevels) {
  // Juxtaposition is a product, but spacing decides it: "(a) -b" subtracts b, since a minus joins
  // a number only before an infinity word, yet "(a) +inf" multiplies because "+inf" is a number.
  // Comparisons chain in one comp_expr, as "a < b < c" shows, and each => takes a unit_expr on its
  // right. "(a + 1)\n(b - 1)" splits into two statements at the line break, and "a // b" keeps
  // only a, the rest being a comment.
  const Row rows[] = {
      {"x => km => m",
       R"(stmt/expr..conv_expr[comp_expr..factor/identifier "x", op_convert "=>", unit_expr/unit_term "km", op_convert "=>", unit_expr/unit_term "m"]; EOI)"},
      {"a >= b", R"(stmt/expr..comp_expr[term/factor/identifier "a", op_compare ">=", term/factor/identifier "b"]; EOI)"},
      {"a \u2248 b", R"(stmt/expr..comp_expr[term/factor/identifier "a", op_compare "≈", term/factor/identifier "b"]; EOI)"},
      // Comparisons bind tighter than + and -.
      {"1 + 2 > 2",
       R"(stmt/expr..conv_expr[comp_expr..factor/quantity/number "1", op_add "+", comp_expr[term/factor/quantity/number "2", op_compare ">", term/factor/quantity/number "2"]]; EOI)"},
      {"1..5",
       R"(stmt/expr..base_expr[conv_expr..factor/quantity/number "1", op_range "..", conv_expr..factor/quantity/number "5"]; EOI)"},
      {"x:.2f", R"(stmt/expr..base_expr[conv_expr..factor/identifier "x", op_format/format_spec ".2f"]; EOI)"},
      {"x : base", R"(stmt/expr..base_expr[conv_expr..factor/identifier "x", op_format/format_spec "base"]; EOI)"},
      {"-2^2", R"(stmt/expr..factor[op_sub "-", quantity/number "2", op_pow "^", quantity/number "2"]; EOI)"},
      {"2^(-1)",
       R"(stmt/expr..factor[quantity/number "2", op_pow "^", quantity/expr..factor[op_sub "-", quantity/number "1"]]; EOI)"},
      {"(a)(-b)",
       R"(stmt/expr..term[factor/quantity/expr..factor/identifier "a", factor/quantity/expr..factor[op_sub "-", identifier "b"]]; EOI)"},
      {"a / b * c",
       R"(stmt/expr..term[factor/identifier "a", op_div "/", factor/identifier "b", op_mul "*", factor/identifier "c"]; EOI)"},
      {"(a) - b",
       R"(stmt/expr..conv_expr[comp_expr..factor/quantity/expr..factor/identifier "a", op_sub "-", comp_expr..factor/identifier "b"]; EOI)"},
      {"a > b + c",
       R"(stmt/expr..conv_expr[comp_expr[term/factor/identifier "a", op_compare ">", term/factor/identifier "b"], op_add "+", comp_expr..factor/identifier "c"]; EOI)"},
      {"a < b < c",
       R"(stmt/expr..comp_expr[term/factor/identifier "a", op_compare "<", term/factor/identifier "b", op_compare "<", term/factor/identifier "c"]; EOI)"},
      {"x => km + y",
       R"(stmt/expr..conv_expr[comp_expr..factor/identifier "x", op_convert "=>", unit_expr/unit_term "km", op_add "+", comp_expr..factor/identifier "y"]; EOI)"},
      {"a + b => m",
       R"(stmt/expr..conv_expr[comp_expr..factor/identifier "a", op_add "+", comp_expr..factor/identifier "b", op_convert "=>", unit_expr/unit_term "m"]; EOI)"},
      {"(a + 1)(b - 1)",
       R"(stmt/expr..term[factor/quantity/expr..conv_expr[comp_expr..factor/identifier "a", op_add "+", comp_expr..factor/quantity/number "1"], factor/quantity/expr..conv_expr[comp_expr..factor/identifier "b", op_sub "-", comp_expr..factor/quantity/number "1"]]; EOI)"},
      {"x sin(y)",
       R"(stmt/expr..term[factor/identifier "x", factor/function_call[identifier "sin", call_arg/expr..factor/identifier "y"]]; EOI)"},
      {"1 .. n + 1",
       R"(stmt/expr..base_expr[conv_expr..factor/quantity/number "1", op_range "..", conv_expr[comp_expr..factor/identifier "n", op_add "+", comp_expr..factor/quantity/number "1"]]; EOI)"},
      {"x : .2f",
       R"(stmt/expr..base_expr[conv_expr..factor/identifier "x", op_format/format_spec ".2f"]; EOI)"},
      {"a .. b : .2f",
       R"(stmt/expr..base_expr[conv_expr..factor/identifier "a", op_range "..", conv_expr..factor/identifier "b", op_format/format_spec ".2f"]; EOI)"},
      {"(a) -b",
       R"(stmt/expr..conv_expr[comp_expr..factor/quantity/expr..factor/identifier "a", op_sub "-", comp_expr..factor/identifier "b"]; EOI)"},
      {"(a) +inf",
       R"(stmt/expr..term[factor/quantity/expr..factor/identifier "a", factor/quantity/number "+inf"]; EOI)"},
      {"(a) + inf",
       R"(stmt/expr..conv_expr[comp_expr..factor/quantity/expr..factor/identifier "a", op_add "+", comp_expr..factor/quantity/number "inf"]; EOI)"},
      {"(a + 1)\n(b - 1)",
       R"(stmt/expr..factor/quantity/expr..conv_expr[comp_expr..factor/identifier "a", op_add "+", comp_expr..factor/quantity/number "1"]; stmt/expr..factor/quantity/expr..conv_expr[comp_expr..factor/identifier "b", op_sub "-", comp_expr..factor/quantity/number "1"]; EOI)"},
      {"(a + 1) // note\n(b - 1)",
       R"(stmt/expr..factor/quantity/expr..conv_expr[comp_expr..factor/identifier "a", op_add "+", comp_expr..factor/quantity/number "1"]; stmt/expr..factor/quantity/expr..conv_expr[comp_expr..factor/identifier "b", op_sub "-", comp_expr..factor/quantity/number "1"]; EOI)"},
      // "else" at the start of a name stops the product: the name is a statement of its own.
      {"x elsewhere", R"(stmt/expr..factor/identifier "x"; stmt/expr..factor/identifier "elsewhere"; EOI)"},
      {"a // b",
       R"(stmt/expr..factor/identifier "a"; EOI)"},
      {"a == b",
       R"(stmt/expr..comp_expr[term/factor/identifier "a", op_compare "==", term/factor/identifier "b"]; EOI)"},
  };
  // As in the lexical test, every row is a program, so expressions sit under stmt/expr.
  for (const Row& row : rows) check(Rule::program, row);
}

// A format is a point with digits and optional letters, or a whole format word.
TEST(KvnGrammar, FormatSuffixTakesPointFormsAndWholeFormatWords) {
  // Read from op_format, so each text begins with the colon. Failures name format_spec at the
  // column after the colon and any spaces: 2 for ":.f", which has no digits, and 3 for ": . 2f",
  // whose space after the point is refused. "base" is accepted in an earlier row, yet ":base2",
  // ":fraction" and ":frac_" fail, so a format word must end where the word ends; an empty text
  // fails on op_format itself at 1:1.
  const Row rows[] = {
      {":.2f", R"(op_format/format_spec ".2f")"},
      {": .10", R"(op_format/format_spec ".10")"},
      {":.3eg", R"(op_format/format_spec ".3eg")"},
      {":ifrac", R"(op_format/format_spec "ifrac")"},
      {":frac", R"(op_format/format_spec "frac")"},
      {":.f", "error:  --> 1:2\n  |\n1 | :.f\n  |  ^---\n  |\n  = expected format_spec"},
      {": . 2f", "error:  --> 1:3\n  |\n1 | : . 2f\n  |   ^---\n  |\n  = expected format_spec"},
      {":base2", "error:  --> 1:2\n  |\n1 | :base2\n  |  ^---\n  |\n  = expected format_spec"},
      {":fraction", "error:  --> 1:2\n  |\n1 | :fraction\n  |  ^---\n  |\n  = expected format_spec"},
      {":frac_", "error:  --> 1:2\n  |\n1 | :frac_\n  |  ^---\n  |\n  = expected format_spec"},
      {"", "error:  --> 1:1\n  |\n1 | \n  | ^---\n  |\n  = expected op_format"},
  };
  // Each expected tree is the op_format node with its format_spec child, or the failure text, with
  // nothing around it.
  for (const Row& row : rows) check(Rule::op_format, row);
}

// Function and method calls, named arguments, for expressions, nested powers and signs, and names
// that merely begin with a keyword.
TEST(KvnGrammar, PrimariesCallsAndForExpressions) {
  // A chain such as x.f(1).g() dumps as one method_call holding the receiver, each method name and
  // its arguments in order. "f(x = 1)" is a named argument, not a comparison; "a (b)" is a call
  // despite the space, while "x sin(y)" and "True(1)" are products, a boolean literal not being
  // called. "for x inxs" still reads in and then the name xs, and "--inf" negates the number -inf.
  const Row rows[] = {
      {"x.f(1).g()",
       R"(stmt/expr..factor/method_call[identifier "x", identifier "f", call_arg/expr..factor/quantity/number "1", identifier "g"]; EOI)"},
      {"[1, 2].f()",
       R"(stmt/expr..factor/method_call[vector_literal[expr..factor/quantity/number "1", expr..factor/quantity/number "2"], identifier "f"]; EOI)"},
      {"f(a, b = 2, c: 3)",
       R"(stmt/expr..factor/function_call[identifier "f", call_arg/expr..factor/identifier "a", call_arg[identifier "b", expr..factor/quantity/number "2"], call_arg[identifier "c", expr..factor/quantity/number "3"]]; EOI)"},
      {"f()", R"(stmt/expr..factor/function_call/identifier "f"; EOI)"},
      {"f(a == b)",
       R"(stmt/expr..factor/function_call[identifier "f", call_arg/expr..comp_expr[term/factor/identifier "a", op_compare "==", term/factor/identifier "b"]]; EOI)"},
      {"f(x => m)",
       R"(stmt/expr..factor/function_call[identifier "f", call_arg/expr..conv_expr[comp_expr..factor/identifier "x", op_convert "=>", unit_expr/unit_term "m"]]; EOI)"},
      {"f(x:.2f)",
       R"(stmt/expr..factor/function_call[identifier "f", call_arg/expr..base_expr[conv_expr..factor/identifier "x", op_format/format_spec ".2f"]]; EOI)"},
      {"f(x = 1)",
       R"(stmt/expr..factor/function_call[identifier "f", call_arg[identifier "x", expr..factor/quantity/number "1"]]; EOI)"},
      {"for_each",
       R"(stmt/expr..factor/identifier "for_each"; EOI)"},
      {"f'(x)", R"(stmt/expr..factor/function_call[identifier "f'", call_arg/expr..factor/identifier "x"]; EOI)"},
      {"a (b)", R"(stmt/expr..factor/function_call[identifier "a", call_arg/expr..factor/identifier "b"]; EOI)"},
      {"for x\n  in 1..10\n{\n  x^2\n}",
       R"(stmt/expr..factor/for_expr[_for_kw "for", identifier "x", expr..base_expr[conv_expr..factor/quantity/number "1", op_range "..", conv_expr..factor/quantity/number "10"], expr..factor[identifier "x", op_pow "^", quantity/number "2"]]; EOI)"},
      {"y = for x in xs { x + 1 }",
       R"(stmt/assignment[identifier "y", expr..factor/for_expr[_for_kw "for", identifier "x", expr..factor/identifier "xs", expr..conv_expr[comp_expr..factor/identifier "x", op_add "+", comp_expr..factor/quantity/number "1"]]]; EOI)"},
      {"2^(3^4)",
       R"(stmt/expr..factor[quantity/number "2", op_pow "^", quantity/expr..factor[quantity/number "3", op_pow "^", quantity/number "4"]]; EOI)"},
      {"-(-x)",
       R"(stmt/expr..factor[op_sub "-", quantity/expr..factor[op_sub "-", identifier "x"]]; EOI)"},
      {"--inf",
       R"(stmt/expr..factor[op_sub "-", quantity/number "-inf"]; EOI)"},
      {"2^-inf",
       R"(stmt/expr..factor[quantity/number "2", op_pow "^", quantity/number "-inf"]; EOI)"},
      {"sin (x)",
       R"(stmt/expr..factor/function_call[identifier "sin", call_arg/expr..factor/identifier "x"]; EOI)"},
      {"x . f ()",
       R"(stmt/expr..factor/method_call[identifier "x", identifier "f"]; EOI)"},
      {"true",
       R"(stmt/expr..factor/identifier "true"; EOI)"},
      {"False_",
       R"(stmt/expr..factor/identifier "False_"; EOI)"},
      {"True1",
       R"(stmt/expr..factor/identifier "True1"; EOI)"},
      {"True(1)",
       R"(stmt/expr..term[factor/bool_lit "True", factor/quantity/expr..factor/quantity/number "1"]; EOI)"},
      {"(x + 1)",
       R"(stmt/expr..factor/quantity/expr..conv_expr[comp_expr..factor/identifier "x", op_add "+", comp_expr..factor/quantity/number "1"]; EOI)"},
      {"oo",
       R"(stmt/expr..factor/quantity/number "oo"; EOI)"},
      {"forx",
       R"(stmt/expr..factor/identifier "forx"; EOI)"},
      {"format(x)",
       R"(stmt/expr..factor/function_call[identifier "format", call_arg/expr..factor/identifier "x"]; EOI)"},
      {"for x inxs { x }",
       R"(stmt/expr..factor/for_expr[_for_kw "for", identifier "x", expr..factor/identifier "xs", expr..factor/identifier "x"]; EOI)"},
      {"for x in xs { x * 2 }",
       R"(stmt/expr..factor/for_expr[_for_kw "for", identifier "x", expr..factor/identifier "xs", expr..term[factor/identifier "x", op_mul "*", factor/quantity/number "2"]]; EOI)"},
  };
  // Every row is parsed as a whole program.
  for (const Row& row : rows) check(Rule::program, row);
}

// or, and, not, if-then-else, the ?: ternary and where bindings, and names that start with those
// keywords.
TEST(KvnGrammar, ConditionalLogicalAndWhereForms) {
  // The letters after "if" are not kept as one name when then and else follow: "ifx then y else z"
  // is a conditional on x. A ternary or where after else belongs to the else branch, and line
  // breaks may follow if, then and else. "x wherey = 2" binds y, while "a or_b", "a andb" and
  // "notx" are plain names, the first two multiplied by a.
  const Row rows[] = {
      {"a and not b or c",
       R"(stmt/expr/or_expr[and_expr[not_expr..factor/identifier "a", _and_kw "and", not_expr[_not_kw "not", base_expr..factor/identifier "b"]], _or_kw "or", and_expr..factor/identifier "c"]; EOI)"},
      {"a\n  or b", R"(stmt/expr/or_expr[and_expr..factor/identifier "a", _or_kw "or", and_expr..factor/identifier "b"]; EOI)"},
      {"if c\nthen a\nelse b",
       R"(stmt/expr/if_expr[expr..factor/identifier "c", expr..factor/identifier "a", expr..factor/identifier "b"]; EOI)"},
      {"c ? a + 1 : b > 2",
       R"(stmt/expr[or_expr..factor/identifier "c", ternary_op[base_expr/conv_expr[comp_expr..factor/identifier "a", op_add "+", comp_expr..factor/quantity/number "1"], base_expr..comp_expr[term/factor/identifier "b", op_compare ">", term/factor/quantity/number "2"]]]; EOI)"},
      {"x * k where k = 2, m = 3",
       R"(stmt/expr[or_expr..term[factor/identifier "x", op_mul "*", factor/identifier "k"], where_expr[where_bind[identifier "k", base_expr..factor/quantity/number "2"], where_bind[identifier "m", base_expr..factor/quantity/number "3"]]]; EOI)"},
      // Names that begin with the letters "if" are tried as a conditional first, then read as names.
      {"ifft(ifft(x))",
       R"(stmt/expr..factor/function_call[identifier "ifft", call_arg/expr..factor/function_call[identifier "ifft", call_arg/expr..factor/identifier "x"]]; EOI)"},
      {"iffy + 1",
       R"(stmt/expr..conv_expr[comp_expr..factor/identifier "iffy", op_add "+", comp_expr..factor/quantity/number "1"]; EOI)"},
      {"if_x", R"(stmt/expr..factor/identifier "if_x"; EOI)"},
      {"ifft(if c then a else b)",
       R"(stmt/expr..factor/function_call[identifier "ifft", call_arg/expr/if_expr[expr..factor/identifier "c", expr..factor/identifier "a", expr..factor/identifier "b"]]; EOI)"},
      {"if c then a else b",
       R"(stmt/expr/if_expr[expr..factor/identifier "c", expr..factor/identifier "a", expr..factor/identifier "b"]; EOI)"},
      {"if\nc then\na else\nb",
       R"(stmt/expr/if_expr[expr..factor/identifier "c", expr..factor/identifier "a", expr..factor/identifier "b"]; EOI)"},
      {"ifx then y else z",
       R"(stmt/expr/if_expr[expr..factor/identifier "x", expr..factor/identifier "y", expr..factor/identifier "z"]; EOI)"},
      {"if c then a else b ? d : e",
       R"(stmt/expr/if_expr[expr..factor/identifier "c", expr..factor/identifier "a", expr[or_expr..factor/identifier "b", ternary_op[base_expr..factor/identifier "d", base_expr..factor/identifier "e"]]]; EOI)"},
      {"if c then a else b where k = 1",
       R"(stmt/expr/if_expr[expr..factor/identifier "c", expr..factor/identifier "a", expr[or_expr..factor/identifier "b", where_expr/where_bind[identifier "k", base_expr..factor/quantity/number "1"]]]; EOI)"},
      {"c ? a : b",
       R"(stmt/expr[or_expr..factor/identifier "c", ternary_op[base_expr..factor/identifier "a", base_expr..factor/identifier "b"]]; EOI)"},
      {"c ?\na\n:\nb",
       R"(stmt/expr[or_expr..factor/identifier "c", ternary_op[base_expr..factor/identifier "a", base_expr..factor/identifier "b"]]; EOI)"},
      {"c ? (a and b) : d",
       R"(stmt/expr[or_expr..factor/identifier "c", ternary_op[base_expr..factor/quantity/expr..and_expr[not_expr..factor/identifier "a", _and_kw "and", not_expr..factor/identifier "b"], base_expr..factor/identifier "d"]]; EOI)"},
      {"a or_b",
       R"(stmt/expr..term[factor/identifier "a", factor/identifier "or_b"]; EOI)"},
      {"a andb",
       R"(stmt/expr..term[factor/identifier "a", factor/identifier "andb"]; EOI)"},
      {"notx",
       R"(stmt/expr..factor/identifier "notx"; EOI)"},
      {"not(x)",
       R"(stmt/expr..not_expr[_not_kw "not", base_expr..factor/quantity/expr..factor/identifier "x"]; EOI)"},
      {"not not x",
       R"(stmt/expr..not_expr[_not_kw "not", _not_kw "not", base_expr..factor/identifier "x"]; EOI)"},
      {"c ? a : b where k = 1",
       R"(stmt/expr[or_expr..factor/identifier "c", ternary_op[base_expr..factor/identifier "a", base_expr..factor/identifier "b"], where_expr/where_bind[identifier "k", base_expr..factor/quantity/number "1"]]; EOI)"},
      {"x wherey = 2",
       R"(stmt/expr[or_expr..factor/identifier "x", where_expr/where_bind[identifier "y", base_expr..factor/quantity/number "2"]]; EOI)"},
  };
  // Each row runs through check with program as the entry, one after another.
  for (const Row& row : rows) check(Rule::program, row);
}

// Assignments, returns, guards, function definitions and their indented blocks, imports, exports,
// decorators, doc comments, raw blocks and while loops.
TEST(KvnGrammar, StatementsBlocksAndProgramStructure) {
  // After "=" and a line break, indented lines form block_body, each newline and indent kept as
  // _nl_indent whether spaces or a tab. An empty line, ";" or a line holding only a comment ends
  // the block, so the indented y after it is a program statement; a comment after code on a line
  // does not. "if ... then return" is a guard statement but "if ... then 1 else 2" an expression,
  // and words that only begin with a keyword, such as whiles, user or import2, are names.
  const Row rows[] = {
      {"x = 1;; \n\ny = 2",
       R"(stmt/assignment[identifier "x", expr..factor/quantity/number "1"]; stmt/assignment[identifier "y", expr..factor/quantity/number "2"]; EOI)"},
      {"x = 1 return x",
       R"(stmt/assignment[identifier "x", expr..factor/quantity/number "1"]; stmt/return_stmt/expr..factor/identifier "x"; EOI)"},
      {"x =\n1 + 2",
       R"(stmt/assignment[identifier "x", expr..conv_expr[comp_expr..factor/quantity/number "1", op_add "+", comp_expr..factor/quantity/number "2"]]; EOI)"},
      {"if x > 0 then return 1",
       R"(stmt/guard_if_stmt[expr..comp_expr[term/factor/identifier "x", op_compare ">", term/factor/quantity/number "0"], return_stmt/expr..factor/quantity/number "1"]; EOI)"},
      {"fn f(x: m, t: s) = x / t",
       R"(stmt/function_def[identifier "f", params[param_item[identifier "x", unit_expr/unit_term "m"], param_item[identifier "t", unit_expr/unit_term "s"]], expr..term[factor/identifier "x", op_div "/", factor/identifier "t"]]; EOI)"},
      {"f(x) =\n  y = x * 2\n\ty + 1",
       R"(stmt/assignment_fn[identifier "f", params/param_item/identifier "x", block_body[_nl_indent "\n  ", stmt/assignment[identifier "y", expr..term[factor/identifier "x", op_mul "*", factor/quantity/number "2"]], _nl_indent "\n\t", stmt/expr..conv_expr[comp_expr..factor/identifier "y", op_add "+", comp_expr..factor/quantity/number "1"]]]; EOI)"},
      // An empty line ends a block; the indented line after it is a statement of the program.
      {"f(x) =\n  x\n\n  y",
       R"(stmt/assignment_fn[identifier "f", params/param_item/identifier "x", block_body[_nl_indent "\n  ", stmt/expr..factor/identifier "x"]]; stmt/expr..factor/identifier "y"; EOI)"},
      // So does ";".
      {"g() =\n  a = 1; b = 2",
       R"(stmt/assignment_fn[identifier "g", block_body[_nl_indent "\n  ", stmt/assignment[identifier "a", expr..factor/quantity/number "1"]]]; stmt/assignment[identifier "b", expr..factor/quantity/number "2"]; EOI)"},
      {"use a as b, c from \"m\"",
       R"(stmt/import_stmt[import_symbols[import_symbol_item[identifier "a", identifier "b"], import_symbol_item/identifier "c"], string_lit "\"m\""]; EOI)"},
      {"use * from m", R"(stmt/import_stmt[import_symbols "*", identifier "m"]; EOI)"},
      {"import \"lib/geo\" as g", R"(stmt/import_stmt[string_lit "\"lib/geo\"", identifier "g"]; EOI)"},
      {"export f as \"g h\"", R"(stmt/export_stmt[identifier "f", string_lit "\"g h\""]; EOI)"},
      {"@stable\n@requires(x > 0, x < 10) # note\nf(x) = x",
       R"(stmt/decorated_stmt[decorator/identifier "stable", decorator[identifier "requires", expr..comp_expr[term/factor/identifier "x", op_compare ">", term/factor/quantity/number "0"], expr..comp_expr[term/factor/identifier "x", op_compare "<", term/factor/quantity/number "10"]], assignment_fn[identifier "f", params/param_item/identifier "x", expr..factor/identifier "x"]]; EOI)"},
      {"/// Adds one.\n\n/// Second line.\n@stable fn f(x) = x",
       R"(stmt/documented_stmt[doc_comment "/// Adds one.", doc_comment "/// Second line.", decorated_stmt[decorator/identifier "stable", function_def[identifier "f", params/param_item/identifier "x", expr..factor/identifier "x"]]]; EOI)"},
      {"```\na * b\n```", R"(stmt/raw_block "```\na * b\n```"; EOI)"},
      // Without its closing fence a raw block is no statement.
      {"```\na * b", "error:  --> 1:1\n  |\n1 | ```\n  | ^---\n  |\n  = expected EOI or stmt"},
      {"whiles = 1", R"(stmt/assignment[identifier "whiles", expr..factor/quantity/number "1"]; EOI)"},
      {"while i < 3 {\n  i = i + 1\n}",
       R"(stmt/while_stmt[_while_kw "while", expr..comp_expr[term/factor/identifier "i", op_compare "<", term/factor/quantity/number "3"], stmt/assignment[identifier "i", expr..conv_expr[comp_expr..factor/identifier "i", op_add "+", comp_expr..factor/quantity/number "1"]]]; EOI)"},
      {"while c { }", R"(stmt/while_stmt[_while_kw "while", expr..factor/identifier "c"]; EOI)"},
      {"whilex",
       R"(stmt/expr..factor/identifier "whilex"; EOI)"},
      {"while\nc\n{ x = 1 return x }",
       R"(stmt/while_stmt[_while_kw "while", expr..factor/identifier "c", stmt/assignment[identifier "x", expr..factor/quantity/number "1"], stmt/return_stmt/expr..factor/identifier "x"]; EOI)"},
      {"@stable() @experimental f(x) = x",
       R"(stmt/decorated_stmt[decorator/identifier "stable", decorator/identifier "experimental", assignment_fn[identifier "f", params/param_item/identifier "x", expr..factor/identifier "x"]]; EOI)"},
      {"use = 1",
       R"(stmt/assignment[identifier "use", expr..factor/quantity/number "1"]; EOI)"},
      {"from = 2",
       R"(stmt/assignment[identifier "from", expr..factor/quantity/number "2"]; EOI)"},
      {"import m asn",
       R"(stmt/import_stmt[identifier "m", identifier "n"]; EOI)"},
      {"export f as g",
       R"(stmt/export_stmt[identifier "f", identifier "g"]; EOI)"},
      {"x == 5",
       R"(stmt/expr..comp_expr[term/factor/identifier "x", op_compare "==", term/factor/quantity/number "5"]; EOI)"},
      {"f(x) = // note\n  x",
       R"(stmt/assignment_fn[identifier "f", params/param_item/identifier "x", block_body[_nl_indent "\n  ", stmt/expr..factor/identifier "x"]]; EOI)"},
      {"f(x) =\n  x // note\n  y",
       R"(stmt/assignment_fn[identifier "f", params/param_item/identifier "x", block_body[_nl_indent "\n  ", stmt/expr..factor/identifier "x", _nl_indent "\n  ", stmt/expr..factor/identifier "y"]]; EOI)"},
      {"f(x) =\n  if x\nthen 1 else 2",
       R"(stmt/assignment_fn[identifier "f", params/param_item/identifier "x", block_body[_nl_indent "\n  ", stmt/expr/if_expr[expr..factor/identifier "x", expr..factor/quantity/number "1", expr..factor/quantity/number "2"]]]; EOI)"},
      {"x =\n  1 + 2",
       R"(stmt/assignment[identifier "x", expr..conv_expr[comp_expr..factor/quantity/number "1", op_add "+", comp_expr..factor/quantity/number "2"]]; EOI)"},
      {"fn = 3",
       R"(stmt/assignment[identifier "fn", expr..factor/quantity/number "3"]; EOI)"},
      {"user = 1",
       R"(stmt/assignment[identifier "user", expr..factor/quantity/number "1"]; EOI)"},
      {"fromage = 2",
       R"(stmt/assignment[identifier "fromage", expr..factor/quantity/number "2"]; EOI)"},
      {"import2 = 1",
       R"(stmt/assignment[identifier "import2", expr..factor/quantity/number "1"]; EOI)"},
      {"f(x) =\n  x\n  // note\n  y",
       R"(stmt/assignment_fn[identifier "f", params/param_item/identifier "x", block_body[_nl_indent "\n  ", stmt/expr..factor/identifier "x"]]; stmt/expr..factor/identifier "y"; EOI)"},
      {"f(x) =\n  g(y) =\n    y + 1\n  g(x)",
       R"(stmt/assignment_fn[identifier "f", params/param_item/identifier "x", block_body[_nl_indent "\n  ", stmt/assignment_fn[identifier "g", params/param_item/identifier "y", block_body[_nl_indent "\n    ", stmt/expr..conv_expr[comp_expr..factor/identifier "y", op_add "+", comp_expr..factor/quantity/number "1"], _nl_indent "\n  ", stmt/expr..factor/function_call[identifier "g", call_arg/expr..factor/identifier "x"]]]]]; EOI)"},
      {"use * from \"m\"",
       R"(stmt/import_stmt[import_symbols "*", string_lit "\"m\""]; EOI)"},
      {"  x = 1",
       R"(stmt/assignment[identifier "x", expr..factor/quantity/number "1"]; EOI)"},
      {"returns = 1",
       R"(stmt/assignment[identifier "returns", expr..factor/quantity/number "1"]; EOI)"},
      {"if x > 0 then 1 else 2",
       R"(stmt/expr/if_expr[expr..comp_expr[term/factor/identifier "x", op_compare ">", term/factor/quantity/number "0"], expr..factor/quantity/number "1", expr..factor/quantity/number "2"]; EOI)"},
      {"if x > 0\nthen return 1",
       R"(stmt/guard_if_stmt[expr..comp_expr[term/factor/identifier "x", op_compare ">", term/factor/quantity/number "0"], return_stmt/expr..factor/quantity/number "1"]; EOI)"},
      {"while (i < 3) { i = i + 1 }",
       R"(stmt/while_stmt[_while_kw "while", expr..factor/quantity/expr..comp_expr[term/factor/identifier "i", op_compare "<", term/factor/quantity/number "3"], stmt/assignment[identifier "i", expr..conv_expr[comp_expr..factor/identifier "i", op_add "+", comp_expr..factor/quantity/number "1"]]]; EOI)"},
      {"while a {\n  while b { }\n  for x in xs { x }\n}",
       R"(stmt/while_stmt[_while_kw "while", expr..factor/identifier "a", stmt/while_stmt[_while_kw "while", expr..factor/identifier "b"], stmt/expr..factor/for_expr[_for_kw "for", identifier "x", expr..factor/identifier "xs", expr..factor/identifier "x"]]; EOI)"},
      {"@precision(3)\ny = 2.5",
       R"(stmt/decorated_stmt[decorator[identifier "precision", expr..factor/quantity/number "3"], assignment[identifier "y", expr..factor/quantity/number "2.5"]]; EOI)"},
      {"@stable\n# note\nf(x) = x",
       R"(stmt/decorated_stmt[decorator/identifier "stable", assignment_fn[identifier "f", params/param_item/identifier "x", expr..factor/identifier "x"]]; EOI)"},
      {"/// doc\n// note\nf(x) = x",
       R"(stmt/documented_stmt[doc_comment "/// doc", assignment_fn[identifier "f", params/param_item/identifier "x", expr..factor/identifier "x"]]; EOI)"},
      {"//// text\nf(x) = x",
       R"(stmt/documented_stmt[doc_comment "//// text", assignment_fn[identifier "f", params/param_item/identifier "x", expr..factor/identifier "x"]]; EOI)"},
      {"x = 1 //\ny = 2",
       R"(stmt/assignment[identifier "x", expr..factor/quantity/number "1"]; stmt/assignment[identifier "y", expr..factor/quantity/number "2"]; EOI)"},
  };
  // All rows parse as programs and so must read to the end: "x = 1 return x" is two statements
  // with no separator, and the unclosed raw block fails at 1:1 expecting EOI or stmt.
  for (const Row& row : rows) check(Rule::program, row);
}

// Read from expr, parsing stops after the longest expression and whatever follows is not looked
// at.
TEST(KvnGrammar, ExprEntryReadsOneExpressionAndIgnoresTheRest) {
  // "2 * x ) rest" ends before the parenthesis and "a = b" yields only a, with no error for the
  // rest; a text that cannot start an expression fails at 1:1 naming not_expr. "m/s" is a division
  // of two names here, since no number comes first to take it as a unit.
  const Row rows[] = {
      {"m/s", R"(expr..term[factor/identifier "m", op_div "/", factor/identifier "s"])"},
      {"2 * x ) rest", R"(expr..term[factor/quantity/number "2", op_mul "*", factor/identifier "x"])"},
      {") x", "error:  --> 1:1\n  |\n1 | ) x\n  | ^---\n  |\n  = expected not_expr"},
      {"a = b",
       R"(expr..factor/identifier "a")"},
      {"iffy + 1 where k = 2",
       R"(expr[or_expr..conv_expr[comp_expr..factor/identifier "iffy", op_add "+", comp_expr..factor/quantity/number "1"], where_expr/where_bind[identifier "k", base_expr..factor/quantity/number "2"]])"},
  };
  // Expected dumps start at expr with no stmt or EOI, since the entry is the expression rule
  // alone.
  for (const Row& row : rows) check(Rule::expr, row);
}

}  // namespace
}  // namespace korvane::script
