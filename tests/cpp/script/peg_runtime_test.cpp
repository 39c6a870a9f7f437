// The PEG runtime on small grammars of its own: rule kinds and the implicit skip,
// node positions, the attempt record behind failure messages, the failure text, the
// read-once prefix choice and the nesting guards.
#include <gtest/gtest.h>
#include <pthread.h>

#include <random>
#include <string>

#include "script/peg/combinators.hpp"
#include "script/peg/parse.hpp"

namespace korvane::peg {
namespace {

// NOLINTBEGIN(readability-identifier-naming): rules are named after their productions.
enum class T : RuleId { word, num, pair, inner, marked, group, call, item, list, EOI, bang };

std::string_view t_name(RuleId id) {
  static constexpr std::string_view names[] = {"word", "num",  "pair", "inner", "marked", "group",
                                               "call", "item", "list", "EOI",   "bang"};
  return names[id];
}

bool word(State& s);
bool num(State& s);
bool pair(State& s);
bool inner(State& s);
bool marked(State& s);
bool group(State& s);
bool call(State& s);
bool item(State& s);
bool list(State& s);
bool EOI(State& s);
bool bang(State& s);
bool spaced(State& s);

bool is_lower(char32_t c) { return c >= 'a' && c <= 'z'; }
constexpr auto LOWER = char_class(is_lower);
constexpr auto DIGIT = range('0', '9');

// The implicit skip of these grammars takes line breaks too.
void blanks(State& s) { match(s, silent_atomic(star(choice(" ", "\t", "\n", "\r")))); }

// word = @{ LOWER+ }
bool word(State& s) { return match(s, atomic(T::word, plus(LOWER))); }
// num = { DIGIT+ }   (normal: blanks may stand between the digits)
bool num(State& s) { return match(s, normal(T::num, plus(DIGIT))); }
// pair = ${ word ~ "=" ~ num }
bool pair(State& s) { return match(s, compound_atomic(T::pair, seq(word, "=", num))); }
// inner = !{ DIGIT ~ DIGIT }
bool inner(State& s) { return match(s, non_atomic(T::inner, seq(DIGIT, DIGIT))); }
// marked = @{ "<" ~ inner ~ ">" }
bool marked(State& s) { return match(s, atomic(T::marked, seq("<", inner, ">"))); }
// group = { "(" ~ item ~ ( "," ~ item )* ~ ")" }
bool group(State& s) { return match_nested(s, normal(T::group, seq("(", item, star(seq(",", item)), ")"))); }
// base = _{ group | word | !"-" ~ num }
constexpr auto base = silent(choice(group, word, seq(not_ahead("-"), num)));
// call = { base ~ ( "." ~ word ~ "(" ~ item? ~ ")" )+ }
constexpr auto links = plus(seq(".", word, "(", opt(item), ")"));
bool call(State& s) { return match(s, normal(T::call, seq(base, links))); }
// item = { call | base }: read once, or (for comparison) as the plain choice
bool plain_choice = false;
bool item(State& s) {
  if (plain_choice) return match(s, normal(T::item, choice(call, base)));
  return match(s, normal(T::item, wrapped_or_bare(T::call, base, links)));
}
// list = { item ~ ( "," ~ item )* ~ !bang }
bool list(State& s) { return match(s, normal(T::list, seq(item, star(seq(",", item)), not_ahead(bang)))); }
// bang = { "!" }
bool bang(State& s) { return match(s, normal(T::bang, "!")); }
bool EOI(State& s) { return match(s, normal(T::EOI, end_of_input)); }
// spaced = _{ SOI ~ ( pair | marked | list ) ~ EOI }
bool spaced(State& s) { return match(s, silent(seq(start_of_input, choice(pair, marked, list), EOI))); }
// NOLINTEND(readability-identifier-naming)

std::string dump(const TreeData& tree, std::size_t first, std::size_t last) {
  std::string out;
  for (std::size_t i = first; i < last; i = tree.nodes[i].next) {
    const NodeData& n = tree.nodes[i];
    if (!out.empty()) out += " ";
    out += std::string(t_name(n.rule)) + "@" + std::to_string(n.line) + ":" + std::to_string(n.column);
    if (i + 1 < n.next) out += "(" + dump(tree, i + 1, n.next) + ")";
  }
  return out;
}

std::string outcome(std::string_view text, RuleFn entry = spaced, ParseLimits limits = {}) {
  auto result = run(text, entry, blanks, limits);
  if (result.has_value()) return dump(*result, 0, result->nodes.size());
  return failure_text(text, result.error(), t_name, limits);
}

TEST(PegRuntime, RuleKindsDecideNodesAndSkipping) {
  struct Row {
    std::string_view text;
    std::string expected;
  };
  const Row rows[] = {
      // A compound-atomic rule keeps its inner nodes but skips nothing.
      {"ab=12", "pair@1:1(word@1:1 num@1:4) EOI@1:6"},
      {"ab = 12", " --> 1:4\n  |\n1 | ab = 12\n  |    ^---\n  |\n  = expected EOI"},
      // A normal rule called from a compound-atomic one does not skip either.
      {"ab=1 2", " --> 1:6\n  |\n1 | ab=1 2\n  |      ^---\n  |\n  = expected EOI"},
      // An atomic rule hides its inner nodes; a non-atomic rule inside it skips again.
      {"<1 2>", "marked@1:1 EOI@1:6"},
      {"<1\t 2>", "marked@1:1 EOI@1:7"},
      // A normal rule skips between the items of its repetition.
      {"1 2 3", "list@1:1(item@1:1(num@1:1)) EOI@1:6"},
      // An atomic rule does not.
      {"ab cd", " --> 1:4\n  |\n1 | ab cd\n  |    ^---\n  |\n  = expected EOI"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(outcome(row.text), row.expected);
  }
}

TEST(PegRuntime, NodesCarryLineAndCodePointColumn) {
  auto result = run("(ab,\r\n   ü.x(), \n cd)", spaced, blanks, {});
  ASSERT_FALSE(result.has_value());  // "ü" is no word: the failure is at it
  EXPECT_EQ(result.error().location.line, 2u);
  EXPECT_EQ(result.error().location.column, 4u);
  // A carriage return alone is an ordinary character of the line.
  EXPECT_EQ(line_column("a\rb\nc", 3).line, 1u);
  EXPECT_EQ(line_column("a\rb\nc", 3).column, 4u);
  EXPECT_EQ(line_column("a\rb\nc", 4).line, 2u);
  EXPECT_EQ(line_column("\u00fc\u00fcx", 4).column, 3u);
  EXPECT_EQ(outcome("(ab,\n\tcd)"), "list@1:1(item@1:1(group@1:1(item@1:2(word@1:2) item@2:2(word@2:2)))) EOI@2:5");
}

TEST(PegRuntime, FailureListsFollowTheAttemptRecord) {
  struct Row {
    std::string_view text;
    std::string message;
  };
  const Row rows[] = {
      // One inner entry stands for the rule that called it: `item` fails only because
      // `group` did, and `group` because of the `item` inside it.
      {"(", "1:2 expected item"},
      // Several entries at one position make the caller the entry.
      {"(a,", "1:4 expected item"},
      {"-1", "1:1 expected word, marked, or item"},
      {"a.b(", "1:5 expected item"},
      {"a.b(1!", "1:5 expected word, group, or call"},
      // A success inside a negative lookahead is unexpected.
      {"a!", "1:2 unexpected bang"},
      // A rule inside a compound-atomic rule is recorded.
      {"ab=", "1:4 expected num"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto result = run(row.text, spaced, blanks, {});
    ASSERT_FALSE(result.has_value());
    const std::string text = failure_text(row.text, result.error(), t_name, {});
    const std::string message = text.substr(text.rfind("= ") + 2);
    const auto [line, column] = result.error().location;
    EXPECT_EQ(std::to_string(line) + ":" + std::to_string(column) + " " + message, row.message);
  }
}

// A negative lookahead over a rule: a success inside it lists the rule as unexpected,
// and a negative inside a negative counts as positive again.
// probe = _{ !word ~ num | !!num ~ word }
bool probe(State& s) {
  return match(s, silent(choice(seq(not_ahead(word), num), seq(not_ahead(not_ahead(num)), word))));
}

TEST(PegRuntime, NegativeLookaheadParityDecidesTheList) {
  auto a = run("ab", probe, blanks, {});
  ASSERT_FALSE(a.has_value());
  // `!word` saw word succeed (unexpected); `!!num` saw num fail in a positive state (expected).
  EXPECT_EQ(failure_text("ab", a.error(), t_name, {}),
            " --> 1:1\n  |\n1 | ab\n  | ^---\n  |\n  = unexpected word; expected num");
  auto b = run("!", probe, blanks, {});
  ASSERT_FALSE(b.has_value());
  EXPECT_EQ(failure_text("!", b.error(), t_name, {}), " --> 1:1\n  |\n1 | !\n  | ^---\n  |\n  = expected num");
}

TEST(PegRuntime, FailureMessagesEnumerateRules) {
  Failure failure;
  const auto message_of = [&](std::vector<RuleId> expected, std::vector<RuleId> unexpected) {
    failure.expected = std::move(expected);
    failure.unexpected = std::move(unexpected);
    const std::string text = failure_text("x", failure, t_name, {});
    return text.substr(text.rfind("= ") + 2);
  };
  EXPECT_EQ(message_of({}, {}), "unknown parsing error");
  EXPECT_EQ(message_of({0}, {}), "expected word");
  EXPECT_EQ(message_of({0, 1}, {}), "expected word or num");
  EXPECT_EQ(message_of({0, 1, 2}, {}), "expected word, num, or pair");
  EXPECT_EQ(message_of({}, {3, 4, 5, 6}), "unexpected inner, marked, group, or call");
  EXPECT_EQ(message_of({7}, {8, 9}), "unexpected list or EOI; expected item");
}

// The read-once choice gives the tree and the failure text of the plain choice, on
// every short text over the grammar's characters and on longer random ones.
TEST(PegRuntime, ReadOncePrefixChoiceMatchesThePlainChoice) {
  const std::string alphabet = "a(),.1-! ";
  std::vector<std::string> texts = {"", "((((a))))", "((((a)).b()).c(1)", "(a.b(c.d((e))),1).f(", "a.b(c).d(e.f(",
                                    "((a,b).c(-1), 1)!", "((((a", "(a.b((c.d(", "1 2.x(a)"};
  std::vector<std::string> frontier = {""};
  for (int length = 1; length <= 5; ++length) {
    std::vector<std::string> next;
    for (const std::string& prefix : frontier) {
      for (char c : alphabet) next.push_back(prefix + c);
    }
    texts.insert(texts.end(), next.begin(), next.end());
    frontier = std::move(next);
  }
  std::mt19937 random(20240611);
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    const auto length = std::uniform_int_distribution<int>(6, 24)(random);
    for (int k = 0; k < length; ++k) text += alphabet[std::uniform_int_distribution<std::size_t>(0, 8)(random)];
    texts.push_back(text);
  }
  int differences = 0;
  for (const std::string& text : texts) {
    plain_choice = false;
    const std::string memo = outcome(text);
    plain_choice = true;
    const std::string plain = outcome(text);
    plain_choice = false;
    if (memo != plain && ++differences <= 5) {
      ADD_FAILURE() << "text: " << text << "\nread once:\n" << memo << "\nplain:\n" << plain;
    }
  }
  EXPECT_EQ(differences, 0);
}

TEST(PegRuntime, NestingBeyondTheLimitIsRefusedWithItsPlace) {
  const ParseLimits limits{3, 64 * 1024};
  // A level counts from the attempt to open it: inside the third group the attempt to
  // read a fourth is refused.
  EXPECT_EQ(outcome("((a))", spaced, limits), "list@1:1(item@1:1(group@1:1(item@1:2(group@1:2(item@1:3(word@1:3))))))"
                                              " EOI@1:6");
  EXPECT_EQ(outcome("(((a)))", spaced, limits), "nesting deeper than 3 levels at line 1, column 4");
}

TEST(PegRuntime, DeepNestingOnASmallStackFailsCleanly) {
  const std::string text = std::string(100000, '(') + "a" + std::string(100000, ')');
  const ParseLimits limits{1000000, 64 * 1024};  // only the stack can stop it
  std::string result;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 512 * 1024);
  pthread_t thread;
  struct Job {
    const std::string* text;
    ParseLimits limits;
    std::string* result;
  } job{&text, limits, &result};
  ASSERT_EQ(pthread_create(&thread, &attributes, +[](void* raw) -> void* {
    auto* j = static_cast<Job*>(raw);
    *j->result = outcome(*j->text, spaced, j->limits);
    return nullptr;
  }, &job), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_TRUE(result.starts_with("nesting too deep for the parser's stack at line 1, column ")) << result;
}

}  // namespace
}  // namespace korvane::peg
