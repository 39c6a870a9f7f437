// What users see when a script does not parse: the six-line failure text, the
// whole-word statement and infinity words, and the refusal of excessive nesting.
#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <optional>
#include <string>

#include "parse_dump.hpp"

namespace korvane::script {
namespace {

using testing::parse_dump;

std::string failure_of(std::string_view text) {
  auto result = KvnParser::parse(Rule::program, text);
  // An unexpected success shows its tree behind "parsed: ", so the failing comparison displays
  // what was parsed.
  if (result.has_value()) return "parsed: " + testing::dump(*result);
  return result.error().to_error().display();
}

std::string six_lines(std::string_view location, std::string_view line_number, std::string_view shown,
                      std::string_view underline, std::string_view message) {
  const std::string pad(line_number.size(), ' ');
  // The layout is "Parse error: " with the arrow and location, an empty gutter line, the numbered
  // source line, the underline, another empty gutter line and the "= message" line.
  return "Parse error: " + pad + "--> " + std::string(location) + "\n" + pad + " |\n" + std::string(line_number) +
         " | " + std::string(shown) + "\n" + pad + " | " + std::string(underline) + "\n" + pad + " |\n" + pad + " = " +
         std::string(message);
}

TEST(KvnParseFailure, TextShowsPlaceLineUnderlineAndRules) {
  struct Row {
    std::string text;
    std::string failure;
  };
  const std::string eleven_lines = "x = 1\ny = 2\n\n# note\nz = x\n\n\n\nw = 3\nv = 4\nu = 5\n";
  const Row rows[] = {
      // A decorator sign alone: the name is missing after it.
      {"@", six_lines("1:2", "1", "@", " ^---", "expected identifier")},
      // Line 12 pads the other lines by two blanks.
      {eleven_lines + "y = 2^-1",
       six_lines("12:7", "12", "y = 2^-1", "      ^---", "expected identifier, number, _bool_word, method_call, or _for_kw")},
      // At a line break the breaks of the shown line become visible.
      {"a *\nb", six_lines("1:4", "1", "a *\u240a", "   ^---", "expected factor")},
      {"a *\r\nb", six_lines("1:4", "1", "a *\u240d\u240a", "   ^---", "expected factor")},
      // Elsewhere they are dropped.
      {"a * )\r\nb", six_lines("1:5", "1", "a * )", "    ^---", "expected factor")},
      // A tab before the failure is a tab in the underline.
      {"x =\t(1 +)", six_lines("1:9", "1", "x =\t(1 +)", "   \t    ^---", "expected factor")},
      // Columns count characters, not bytes.
      {"\u00b5 = \u03c9 +", six_lines("1:8", "1", "\u00b5 = \u03c9 +", "       ^---", "expected factor")},
      // A conditional without its else part inside calls of names that begin with "if".
      {"ifft(if c then a)",
       six_lines("1:17", "1", "ifft(if c then a)", "                ^---", "expected _and_kw or _or_kw")},
      {"ifft(iffy(if c\nthen a else ))", six_lines("2:13", "2", "then a else ))", "            ^---", "expected not_expr")},
  };
  for (const Row& row : rows) {
    // Quoting escapes line breaks and tabs so each row's trace stays on one line.
    SCOPED_TRACE(testing::quoted(row.text));
    EXPECT_EQ(failure_of(row.text), row.failure);
  }
}

TEST(KvnParseFailure, EverydayMistakesNameWhatWasExpected) {
  struct Row {
    std::string_view text;
    std::string location;
    std::string message;
  };
  // Each row gives the text, its one-based line:column and the list of expected rules the message
  // ends with.
  const Row rows[] = {
      // The exponent is a primary: a negative one needs parentheses.
      {"2^-1", "1:3", "expected identifier, number, _bool_word, method_call, or _for_kw"},
      {"--x", "1:2", "expected identifier, number, _bool_word, method_call, or _for_kw"},
      {"f(a, )", "1:6", "expected identifier or call_arg"},
      {"f(x,) = x", "1:5", "expected identifier or call_arg"},
      {"x = \"abc", "1:5", "expected not_expr"},
      {"c ? a and b : d", "1:7", "expected factor"},
      {"[1, 2,]", "1:7", "expected not_expr"},
      {"x =", "1:4", "expected not_expr"},
      {"return", "1:7", "expected not_expr"},
      {"1 + if c then a else b", "1:5", "expected factor"},
      {"a ** b", "1:4", "expected factor"},
      {"for x in xs { }", "1:15", "expected not_expr"},
      {"use f from a.b", "1:13", "expected EOI or stmt"},
      {"while c { a = 1; b = 2 }", "1:16", "expected factor, _and_kw, _or_kw, or stmt"},
      {"if c then return a else b", "1:20", "expected EOI, _and_kw, _or_kw, or stmt"},
      {"f(2) = 3", "1:6", "expected EOI, _and_kw, _or_kw, or stmt"},
      {"@stable\nprint(x)", "2:1", "expected assignment, assignment_fn, function_def, or decorator"},
      // Three slashes open no comment: a documentation line wants a definition after it.
      {"x = 5 /// note", "1:15", "expected identifier, factor, function_def, decorator, or doc_comment"},
      {"forα", "1:1", "expected EOI or stmt"},
      // Conditionals, ternaries, where clauses, operators, calls and statements that the grammar refuses.
      {"if c then a", "1:12", "expected factor, _and_kw, or _or_kw"},
      {"c\n? a : b", "2:1", "expected EOI, _and_kw, _or_kw, or stmt"},
      {"x\nwhere k = 1", "2:1", "expected EOI, _and_kw, _or_kw, or stmt"},
      {"x where k = a and b", "1:15", "expected EOI, factor, or stmt"},
      {"x where k = not a", "1:13", "expected factor"},
      {"x where k = c ? a : b", "1:15", "expected EOI or stmt"},
      {"x where k = if c then a else b", "1:13", "expected factor"},
      {"a .. b .. c", "1:8", "expected EOI, _and_kw, _or_kw, or stmt"},
      {"c ? 1 : frac", "1:5", "expected identifier, _bool_word, or method_call"},
      {"2^3^4", "1:4", "expected EOI, factor, _and_kw, _or_kw, or stmt"},
      {"+1", "1:1", "expected EOI or stmt"},
      {"+x", "1:1", "expected EOI or stmt"},
      {"f(\na)", "1:3", "expected identifier, not_expr, or call_arg"},
      {"f(a,\nb)", "1:5", "expected identifier or call_arg"},
      {"f(a\n)", "2:1", "expected _and_kw or _or_kw"},
      {"x\n.f()", "2:1", "expected EOI, _and_kw, _or_kw, or stmt"},
      {"for x in xs { y = x }", "1:17", "expected _and_kw or _or_kw"},
      {"for(x in xs) { x }", "1:4", "expected identifier"},
      {"forx in xs { x }", "1:12", "expected EOI, _and_kw, _or_kw, or stmt"},
      {"f(x) =\ny = x * 2\ny + 1", "1:7", "expected not_expr or _nl_indent"},
      {"return\nx", "1:7", "expected not_expr"},
      {"y = while c { }", "1:5", "expected not_expr"},
      {"```\na * b", "1:1", "expected EOI or stmt"},
      {"@requires(x > 0,\nx < 10)\nf(x) = x", "1:17", "expected not_expr"},
      {"@stable\n/// doc\nf(x) = x", "2:1", "expected identifier, function_def, or decorator"},
      {"/// doc\nx + 1", "2:1", "expected assignment, assignment_fn, function_def, decorator, or doc_comment"},
      {"f(x\n) = x", "2:1", "expected _and_kw or _or_kw"},
      {"use *, a from m", "1:6", "expected factor"},
      {"/// doc", "1:8", "expected identifier, function_def, decorator, or doc_comment"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto result = KvnParser::parse(Rule::program, row.text);
    ASSERT_FALSE(result.has_value());
    const ParseFailure& failure = result.error();
    // Every row must fail in the grammar itself, not on the nesting or stack limits.
    EXPECT_EQ(failure.kind, ParseFailureKind::grammar);
    EXPECT_EQ(std::to_string(failure.line) + ":" + std::to_string(failure.column), row.location);
    // The message follows the last " = " of the failure text, so rfind plus the three characters
    // of " = " lands on its first word.
    EXPECT_EQ(failure.text.substr(failure.text.rfind(" = ") + 3), row.message);
  }
}

TEST(KvnParseFailure, FailureCarriesSortedRuleLists) {
  auto result = KvnParser::parse(Rule::program, "2^-1");
  ASSERT_FALSE(result.has_value());
  const std::vector<Rule> expected = {Rule::identifier, Rule::number, Rule::_bool_word, Rule::method_call,
                                      Rule::_for_kw};
  // The expected rules keep the order the message lists them in, identifier first and _for_kw
  // last, and nothing unexpected is recorded.
  EXPECT_EQ(result.error().expected, expected);
  EXPECT_TRUE(result.error().unexpected.empty());
  // position is a zero-based offset: in "2^-1" the "-" is index 2, while line:column for the same
  // place is 1:3.
  EXPECT_EQ(result.error().position, 2u);
  EXPECT_TRUE(result.error().to_error().is<error::Generic>());
}

// Statement words and infinity words are whole words; keywords are otherwise unchanged.
TEST(KvnParseFailure, StatementAndInfinityWordsMatchOnlyAsWholeWords) {
  struct Row {
    std::string_view text;
    std::string tree;
  };
  // Each row gives the text and its dump, or "error" for a text that does not parse.
  const Row rows[] = {
      {"fnord(x) = 1",
       R"(stmt/assignment_fn[identifier "fnord", params/param_item/identifier "x", expr..factor/quantity/number "1"]; EOI)"},
      {"fn_2(x) = 1",
       R"(stmt/assignment_fn[identifier "fn_2", params/param_item/identifier "x", expr..factor/quantity/number "1"]; EOI)"},
      {"fn\u03b1(x) = 1",
       R"(stmt/assignment_fn[identifier "fnα", params/param_item/identifier "x", expr..factor/quantity/number "1"]; EOI)"},
      {"fn f(x) = 1",
       R"(stmt/function_def[identifier "f", params/param_item/identifier "x", expr..factor/quantity/number "1"]; EOI)"},
      {"fn(x) = x", R"(stmt/assignment_fn[identifier "fn", params/param_item/identifier "x", expr..factor/identifier "x"]; EOI)"},
      {"importance = 1", R"(stmt/assignment[identifier "importance", expr..factor/quantity/number "1"]; EOI)"},
      {"imported", R"(stmt/expr..factor/identifier "imported"; EOI)"},
      {"import m", R"(stmt/import_stmt/identifier "m"; EOI)"},
      {"import\"m\"", R"(stmt/import_stmt/string_lit "\"m\""; EOI)"},
      {"exports = 2", R"(stmt/assignment[identifier "exports", expr..factor/quantity/number "2"]; EOI)"},
      {"export f", R"(stmt/export_stmt/identifier "f"; EOI)"},
      {"returns + 1",
       R"(stmt/expr..conv_expr[comp_expr..factor/identifier "returns", op_add "+", comp_expr..factor/quantity/number "1"]; EOI)"},
      {"returnvalue", R"(stmt/expr..factor/identifier "returnvalue"; EOI)"},
      {"return(x)", R"(stmt/return_stmt/expr..factor/quantity/expr..factor/identifier "x"; EOI)"},
      {"if x then return 1",
       R"(stmt/guard_if_stmt[expr..factor/identifier "x", return_stmt/expr..factor/quantity/number "1"]; EOI)"},
      {"info", R"(stmt/expr..factor/identifier "info"; EOI)"},
      {"inflow", R"(stmt/expr..factor/identifier "inflow"; EOI)"},
      {"oops", R"(stmt/expr..factor/identifier "oops"; EOI)"},
      {"infinity_2", R"(stmt/expr..factor/identifier "infinity_2"; EOI)"},
      {"info(x)", R"(stmt/expr..factor/function_call[identifier "info", call_arg/expr..factor/identifier "x"]; EOI)"},
      {"-infinity", R"(stmt/expr..factor[op_sub "-", quantity/number "infinity"]; EOI)"},
      {"2^-oo", R"(stmt/expr..factor[quantity/number "2", op_pow "^", quantity/number "-oo"]; EOI)"},
      {"inf m", R"(stmt/expr..factor/quantity[number "inf", unit_expr/unit_term "m"]; EOI)"},
      // Unchanged: the keywords' boundary is ASCII, "use" and "from" are bare letters.
      {"for\u03b1", "error"},
      {"if\u03b2", "error"},
      {"True\u03b1", R"(stmt/expr..term[factor/bool_lit "True", factor/identifier "α"]; EOI)"},
      {"True_", R"(stmt/expr..factor/identifier "True_"; EOI)"},
      {"ifx", R"(stmt/expr..factor/identifier "ifx"; EOI)"},
      {"use x fromy", R"(stmt/import_stmt[import_symbols/import_symbol_item/identifier "x", identifier "y"]; EOI)"},
  };
  // fnord, fn_2 and fnα are names that begin with fn, while "fn f(x)" is a function definition and
  // "fn(x)" an ordinary function named fn; the same whole-word rule holds for import, export,
  // return and the infinity words, so "inf m" is a number with a unit.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const std::string dump = parse_dump(Rule::program, row.text);
    // Any failure text is cut to "error", so such rows check only that the text is refused; forα
    // and ifβ fail, Trueα reads as a term of the factors True and α, and "fromy" still splits into
    // from and y.
    EXPECT_EQ(dump.starts_with("error") ? "error" : dump, row.tree);
  }
}

// depth opening parentheses, a 1, and as many closing ones.
std::string nested(std::size_t depth) { return std::string(depth, '(') + "1" + std::string(depth, ')'); }

// A statement and its expression take two levels; every parenthesis one more.
TEST(KvnParseFailure, NestingIsRefusedPastTheLimit) {
  // 254 parentheses reach 2 + 254 = 256 levels and parse; 255 reach 257 and are refused at column
  // 256, the 1 just past the last parenthesis.
  EXPECT_TRUE(KvnParser::parse(Rule::program, nested(254)).has_value());
  auto refused = KvnParser::parse(Rule::program, nested(255));
  ASSERT_FALSE(refused.has_value());
  // Nesting has its own failure kind, too_deep, separate from grammar failures, and its generic
  // error names the limit and the place.
  EXPECT_EQ(refused.error().kind, ParseFailureKind::too_deep);
  EXPECT_EQ(refused.error().to_error(),
            KorvaneError::generic("Parse error: nesting deeper than 256 levels at line 1, column 256"));
  // Parenthesised unit groups nest too.
  auto units = KvnParser::parse(Rule::program, "5 m/" + std::string(300, '(') + "s" + std::string(300, ')'));
  ASSERT_FALSE(units.has_value());
  // With 300 groups the unit side alone is past the limit, and the failure is the same too_deep
  // kind.
  EXPECT_EQ(units.error().kind, ParseFailureKind::too_deep);
  // Tried as a conditional, every "ifft(" opens two levels: the call's expression and
  // the "ft(...)" after the letters "if". A guarded return is tried first and reads the
  // outermost "ft(...)" at the statement's level: the name inside 128 calls stands at
  // level 257 there, inside 127 calls at level 256 at most.
  const auto ifft_calls = [](std::size_t depth) {
    std::string text;
    for (std::size_t level = 0; level < depth; ++level) text += "ifft(";
    return text + "x" + std::string(depth, ')');
  };
  EXPECT_TRUE(KvnParser::parse(Rule::program, ifft_calls(127)).has_value());
  auto refused_calls = KvnParser::parse(Rule::program, ifft_calls(128));
  ASSERT_FALSE(refused_calls.has_value());
  // Each "ifft(" is five characters, so the x inside 128 calls stands at column 128 * 5 + 1 = 641,
  // the column the refusal names.
  EXPECT_EQ(refused_calls.error().text, "nesting deeper than 256 levels at line 1, column 641");
  // Blocks inside blocks.
  std::string blocks;
  // Line n is indented by n blanks and opens another block with "f() =", and the 1 sits under the
  // 300th, so 300 blocks are open at once.
  for (std::size_t level = 0; level < 300; ++level) blocks += std::string(level, ' ') + "f() =\n";
  blocks += std::string(300, ' ') + "1";
  auto deep_blocks = KvnParser::parse(Rule::program, blocks);
  ASSERT_FALSE(deep_blocks.has_value());
  EXPECT_EQ(deep_blocks.error().kind, ParseFailureKind::too_deep);
}

// Past crashes: nesting that once would have exhausted the stack.
// Runs `body` on a new thread whose stack holds `bytes`.
void on_thread_with_stack(std::size_t bytes, const std::function<void()>& body) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // The attributes carry the stack size the new thread gets.
  pthread_attr_setstacksize(&attributes, bytes);
  pthread_t thread;
  // The captureless lambda becomes a plain function pointer through unary +, and body's address
  // travels through the void* argument, which is why the const is cast away.
  ASSERT_EQ(pthread_create(&thread, &attributes, +[](void* raw) -> void* {
    (*static_cast<const std::function<void()>*>(raw))();
    return nullptr;
  }, const_cast<std::function<void()>*>(&body)), 0);
  // Joining before returning keeps body, held by reference, alive for the thread's whole run.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

TEST(KvnParseFailure, HundredThousandParenthesesFailCleanlyAlsoOnASmallStack) {
  const std::string text = nested(100000);
  // On the main thread the depth limit refuses 100000 parentheses as too_deep.
  auto main_thread = KvnParser::parse(Rule::program, text);
  ASSERT_FALSE(main_thread.has_value());
  EXPECT_EQ(main_thread.error().kind, ParseFailureKind::too_deep);

  std::string message;
  // A 256 KiB stack still ends in the nesting refusal rather than a crash, and the message starts
  // with "Parse error: nesting ".
  on_thread_with_stack(256 * 1024, [&] {
    auto result = KvnParser::parse(Rule::program, text);
    message = result.has_value() ? "parsed" : result.error().to_error().display();
  });
  EXPECT_TRUE(message.starts_with("Parse error: nesting ")) << message;
}

TEST(KvnParseFailure, StackExhaustionNamesTheLevelsOpenWhenItStopped) {
  // Within the nesting limit, but far deeper than a 96 KiB stack holds in any build.
  const std::string text = "x = " + nested(200);
  std::optional<ParseFailure> failure;
  on_thread_with_stack(96 * 1024, [&] {
    auto result = KvnParser::parse(Rule::program, text);
    if (!result.has_value()) failure = result.error();
  });
  ASSERT_TRUE(failure.has_value());
  ASSERT_EQ(failure->kind, ParseFailureKind::stack_exhausted);
  const std::string& message = failure->text;
  const std::size_t open = message.rfind('(');
  ASSERT_NE(open, std::string::npos) << message;
  // The count of open levels is the number after the last "(" of the text; stoul reads its digits
  // and stops at the blank after them, and the test demands a count from 1 to 200.
  const std::size_t levels = std::stoul(message.substr(open + 1));
  EXPECT_GT(levels, 0u) << message;
  EXPECT_LE(levels, 200u) << message;
  EXPECT_TRUE(message.ends_with(" levels open)")) << message;
  EXPECT_TRUE(message.starts_with("nesting too deep for the parser's stack at line 1, column ")) << message;
}

}  // namespace
}  // namespace korvane::script
