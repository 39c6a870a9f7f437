// The PEG runtime's memo on a small grammar of its own, shaped like an expression
// grammar whose conditional is tried before the plain form on the same text: a rule
// read once per position and context gives the tree and the failure text of reading
// it afresh every time, in every lookahead and atomicity context and under the
// nesting limit, and reads each position once.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "script/peg/combinators.hpp"
#include "script/peg/parse.hpp"

namespace korvane::peg {
namespace {

// NOLINTBEGIN(readability-identifier-naming): rules are named after their productions.
enum class M : RuleId { e, cond, bind, alt, unit, call, group, name, num, packed, boxed, guard, EOI };

std::string_view m_name(RuleId id) {
  static constexpr std::string_view names[] = {"e",    "cond",   "bind",  "alt",   "unit", "call", "group",
                                               "name", "num",    "packed", "boxed", "guard", "EOI"};
  return names[id];
}

bool e(State& s);
bool cond(State& s);
bool bind(State& s);
bool alt(State& s);
bool unit(State& s);
bool group(State& s);
bool name(State& s);
bool num(State& s);
bool packed(State& s);
bool boxed(State& s);
bool guard(State& s);
bool EOI(State& s);

bool is_lower(char32_t c) { return c >= 'a' && c <= 'z'; }

void blanks(State& s) { match(s, silent_atomic(star(choice(" ", "\t", "\n")))); }

// How often the body of `e` ran: reads, not reuses.
int e_reads = 0;

// e = { ( &"i" ~ cond | alt ~ ( "?" ~ alt ~ ":" ~ alt )? ) ~ ( "w" ~ bind )? }   (memoised)
bool e_body(State& s) {
  ++e_reads;
  return match(s, nested(normal(M::e, seq(choice(seq(ahead("i"), cond), seq(alt, opt(seq("?", alt, ":", alt)))),
                                          opt(seq("w", bind))))));
}
bool e(State& s) { return match(s, memoised(M::e, e_body)); }
// cond = { "i" ~ e ~ "t" ~ e ~ "l" ~ e }: "i" is no whole word, so "ix(x)" is tried here first
bool cond(State& s) { return match(s, normal(M::cond, seq("i", e, "t", e, "l", e))); }
// bind = { name ~ "=" ~ alt }
bool bind(State& s) { return match(s, normal(M::bind, seq(name, "=", alt))); }
// alt = { unit ~ ( "|" ~ unit | "&" ~ &e ~ e | "!" ~ !e ~ ANY | "^" ~ ( packed | "<" ~ e )
//                 | "%" ~ ( boxed | "[" ~ e ) )* }
// The tails read `e` in a positive and a negative lookahead, in an atomic and a
// compound-atomic rule, and then again at the same place outside them.
bool alt(State& s) {
  return match(s, normal(M::alt, seq(unit, star(choice(seq("|", unit), seq("&", ahead(e), e),
                                                        seq("!", not_ahead(e), any_char),
                                                        seq("^", choice(packed, seq("<", e))),
                                                        seq("%", choice(boxed, seq("[", e))))))));
}
// unit = { call | base }, base read once; call = { base ~ "(" ~ ( e ~ ( "," ~ e )* )? ~ ")" }
constexpr auto base = silent(choice(group, name, num));
bool unit(State& s) {
  return match(s, normal(M::unit, wrapped_or_bare(M::call, base, seq("(", opt(seq(e, star(seq(",", e)))), ")"))));
}
// group = { "(" ~ ( guard | e ) ~ ")" }
bool group(State& s) { return match(s, normal(M::group, seq("(", choice(guard, e), ")"))); }
// name = @{ LOWER+ }
bool name(State& s) { return match(s, atomic(M::name, plus(char_class(is_lower)))); }
// num = { DIGIT+ }
bool num(State& s) { return match(s, normal(M::num, plus(range('0', '9')))); }
// packed = @{ "<" ~ e ~ ">" }
bool packed(State& s) { return match(s, atomic(M::packed, seq("<", e, ">"))); }
// boxed = ${ "[" ~ e ~ "]" }
bool boxed(State& s) { return match(s, compound_atomic(M::boxed, seq("[", e, "]"))); }
// guard = { "i" ~ e ~ "t" ~ "#" ~ e }: reads the condition one level above cond
bool guard(State& s) { return match(s, normal(M::guard, seq("i", e, "t", "#", e))); }
bool EOI(State& s) { return match(s, normal(M::EOI, end_of_input)); }
// top = _{ SOI ~ ( guard | e ) ~ EOI }
bool top(State& s) { return match(s, silent(seq(start_of_input, choice(guard, e), EOI))); }
// top_e = _{ SOI ~ e ~ EOI }
bool top_e(State& s) { return match(s, silent(seq(start_of_input, e, EOI))); }
// NOLINTEND(readability-identifier-naming)

std::string dump(const TreeData& tree, std::size_t first, std::size_t last) {
  std::string out;
  for (std::size_t i = first; i < last; i = tree.nodes[i].next) {
    const NodeData& n = tree.nodes[i];
    if (!out.empty()) out += " ";
    out += std::string(m_name(n.rule)) + "@" + std::to_string(n.start) + "-" + std::to_string(n.end);
    if (i + 1 < n.next) out += "(" + dump(tree, i + 1, n.next) + ")";
  }
  return out;
}

// The tree, or the failure text (with its lists, which the text sorts and merges).
std::string outcome(std::string_view text, std::size_t max_nesting, bool memoise, RuleFn entry = top) {
  const ParseLimits limits{max_nesting, 64 * 1024, memoise};
  auto result = run(text, entry, blanks, limits);
  if (result.has_value()) return dump(*result, 0, result->nodes.size());
  return failure_text(text, result.error(), m_name, limits);
}

std::vector<std::string> all_texts_up_to(std::string_view alphabet, int length) {
  std::vector<std::string> texts = {""};
  std::vector<std::string> frontier = {""};
  for (int n = 1; n <= length; ++n) {
    std::vector<std::string> next;
    for (const std::string& prefix : frontier) {
      for (char c : alphabet) next.push_back(prefix + c);
    }
    texts.insert(texts.end(), next.begin(), next.end());
    frontier = std::move(next);
  }
  return texts;
}

// Texts of the grammar's shapes, nested a few levels, then often damaged.
class TextMaker {
 public:
  explicit TextMaker(unsigned seed) : random_(seed) {}

  std::string make() {
    std::string text = form(4);
    switch (pick(4)) {
      case 0:  // cut short
        text.resize(pick(text.size() + 1));
        break;
      case 1:  // one character dropped
        if (!text.empty()) text.erase(pick(text.size()), 1);
        break;
      case 2:  // a stray token
        text.insert(pick(text.size() + 1), kTokens[pick(std::size(kTokens))]);
        break;
      default:
        break;
    }
    return text;
  }

 private:
  static constexpr const char* kTokens[] = {"i", "t", "l", "#", "(", ")", "?", ":", "w", "=", ",", " ", "\n", "!", "<"};

  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

  std::string form(int depth) {
    if (depth == 0) return pick(2) == 0 ? "x" : "1";
    const int d = depth - 1;
    switch (pick(13)) {
      case 0: return "ix(" + form(d) + ")";  // a name that begins with the conditional's letter
      case 1: return "i " + form(d) + " t " + form(d) + " l " + form(d);
      case 2: return "i" + form(d) + "\nt" + form(d) + "l" + form(d);
      case 3: return form(d) + " ? " + form(d) + " : " + form(d);
      case 4: return form(d) + " w k = " + form(d);
      case 5: return "(" + form(d) + ")";
      case 6: return "f(" + form(d) + ", " + form(d) + ")";
      case 7: return form(d) + " & " + form(d);
      case 8: return form(d) + " ! " + form(d);
      case 9: return form(d) + "^<" + form(d) + (pick(2) == 0 ? ">" : "");
      case 10: return form(d) + "%[" + form(d) + (pick(2) == 0 ? "]" : "");
      case 11: return "i " + form(d) + " t # " + form(d);
      default: return form(d) + " | " + form(d);
    }
  }

  std::mt19937 random_;
};

TEST(PegMemo, TreesAndFailuresAreThoseOfReadingAfresh) {
  std::vector<std::string> texts = all_texts_up_to("ix tl()?:w=|&!^<>%[],1", 3);
  TextMaker maker(20240917);
  for (int i = 0; i < 4000; ++i) texts.push_back(maker.make());
  int differences = 0;
  for (const std::string& text : texts) {
    // Without a tight limit, and with one that refuses some of them part-way.
    for (std::size_t max_nesting : {std::size_t{256}, std::size_t{5}}) {
      const std::string memo = outcome(text, max_nesting, true);
      const std::string plain = outcome(text, max_nesting, false);
      if (memo != plain && ++differences <= 5) {
        ADD_FAILURE() << "text: " << text << "\nlimit: " << max_nesting << "\nmemoised:\n" << memo << "\nafresh:\n"
                      << plain;
      }
    }
  }
  EXPECT_EQ(differences, 0);
}

// Without the memo, `e` at a level of "ix(ix(...x...))" is read once for itself, and the
// conditional and the call each read the next level: 3 * 2^depth - 2 reads. With it,
// `e` is read once at each place it is tried: "ix(...)" and "x(...)" at every level,
// and the innermost "x".
TEST(PegMemo, EachPlaceIsReadOnce) {
  struct Row {
    int depth;
    int plain_reads;
    int memo_reads;
  };
  const Row rows[] = {{1, 4, 3}, {2, 10, 5}, {10, 3070, 21}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.depth);
    std::string text;
    for (int level = 0; level < row.depth; ++level) text += "ix(";
    text += "x" + std::string(static_cast<std::size_t>(row.depth), ')');
    e_reads = 0;
    const std::string plain = outcome(text, 256, false, top_e);
    EXPECT_EQ(e_reads, row.plain_reads);
    e_reads = 0;
    EXPECT_EQ(outcome(text, 256, true, top_e), plain);
    EXPECT_EQ(e_reads, row.memo_reads);
  }
}

// `guard` reads "((x))" one level above where `cond` reads it again: that reuse fits
// under a limit of 4 levels but not of 3, where reading afresh is refused. In the last
// rows the inner conditional takes its condition from the inner guard's read; the
// outer conditional reuses the inner one, whose levels include those of that reuse:
// 7 at most, one too many under a limit of 6.
TEST(PegMemo, ReuseDeeperDownKeepsTheNestingLimit) {
  struct Row {
    std::string_view text;
    std::size_t max_nesting;
    bool refused;
  };
  const Row rows[] = {
      {"i ((x)) t 1 l 1", 3, true},
      {"i ((x)) t 1 l 1", 4, false},
      {"i ((x)) t # 1", 2, true},
      {"i ((x)) t # 1", 3, false},
      {"(i (i ((x)) t 1 l 1) t 1 l 1)", 6, true},
      {"(i (i ((x)) t 1 l 1) t 1 l 1)", 7, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.text) + " within " + std::to_string(row.max_nesting));
    const std::string memo = outcome(row.text, row.max_nesting, true);
    EXPECT_EQ(memo, outcome(row.text, row.max_nesting, false));
    EXPECT_EQ(memo.starts_with("nesting deeper than "), row.refused) << memo;
  }
}

}  // namespace
}  // namespace korvane::peg
