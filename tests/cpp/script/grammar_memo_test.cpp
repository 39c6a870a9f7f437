// The KorvaneScript grammar with its memoised `expr` against the same grammar reading
// every expression afresh: the same parse trees and failure texts on generated
// scripts of names that begin with "if", conditionals, ternaries, where clauses,
// calls and nesting, whole and damaged at every depth, and under a tight nesting limit.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "parse_dump.hpp"
#include "script/grammar/grammar.hpp"
#include "script/peg/parse.hpp"

namespace korvane::script {
namespace {

std::string_view name_of(peg::RuleId id) { return rule_name(static_cast<Rule>(id)); }

// The dump of the tree, or "error: " and the failure text, as KvnParser gives them.
std::string outcome(peg::RuleFn entry, std::string_view text, std::size_t max_nesting, bool memoise) {
  const peg::ParseLimits limits{max_nesting, 64 * 1024, memoise};
  auto result = peg::run(text, entry, grammar::skip, limits);
  if (result.has_value()) return testing::dump(ParseTree(std::move(result).value()));
  return "error: " + peg::failure_text(text, result.error(), name_of, limits);
}

class ScriptMaker {
 public:
  explicit ScriptMaker(unsigned seed) : random_(seed) {}

  // An expression nested up to four levels, then often damaged somewhere.
  std::string expression() {
    std::string text = form(4);
    switch (pick(4)) {
      case 0:
        text.resize(pick(text.size() + 1));
        break;
      case 1:
        if (!text.empty()) text.erase(pick(text.size()), 1);
        break;
      case 2:
        text.insert(pick(text.size() + 1), kTokens[pick(std::size(kTokens))]);
        break;
      default:
        break;
    }
    return text;
  }

  // The expression as a script: alone, assigned, as a guarded return, or in a block.
  std::string script(const std::string& expression) {
    switch (pick(4)) {
      case 0: return "y = " + expression;
      case 1: return "if " + expression + " then return 1";
      case 2: return "f(x) =\n  z = " + expression + "\n  z";
      default: return expression;
    }
  }

 private:
  static constexpr const char* kTokens[] = {"if ", "then ", "else ", "(", ")", "?", ":", " where ", ",", "\n",
                                            "=",   "ifft(", "iffy", " "};
  static constexpr const char* kAtoms[] = {"x", "c", "1", "2 m", "iffy", "if_x", "ifx", "ifft", "True", "[1, 2]"};

  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

  std::string form(int depth) {
    if (depth == 0 || pick(5) == 0) return kAtoms[pick(std::size(kAtoms))];
    const int d = depth - 1;
    switch (pick(14)) {
      case 0: return "ifft(" + form(d) + ")";
      case 1: return "iffy(" + form(d) + ", " + form(d) + ")";
      case 2: return "if " + form(d) + " then " + form(d) + " else " + form(d);
      case 3: return "if " + form(d) + "\nthen " + form(d) + "\nelse " + form(d);
      case 4: return form(d) + " ? " + form(d) + " : " + form(d);
      case 5: return form(d) + " where k = " + form(d);
      case 6: return "(" + form(d) + ")";
      case 7: return form(d) + " + " + form(d);
      case 8: return form(d) + " and " + form(d);
      case 9: return "not " + form(d);
      case 10: return "iffy " + form(d);
      case 11: return "if_x.f(" + form(d) + ")";
      case 12: return "for i in " + form(d) + " { " + form(d) + " }";
      default: return "ifft(if " + form(d) + " then " + form(d) + ")";
    }
  }

  std::mt19937 random_;
};

TEST(KvnGrammarMemo, TreesAndFailuresAreThoseOfReadingEveryExpressionAfresh) {
  ScriptMaker maker(20240917);
  int differences = 0;
  int failures = 0;
  const auto compare = [&](Rule rule, peg::RuleFn entry, const std::string& text) {
    // KvnParser's own limit (its result is KvnParser's), and one that refuses some.
    const std::string memo = testing::parse_dump(rule, text);
    const std::string plain = outcome(entry, text, KvnParser::kMaxNesting, false);
    const std::string tight_memo = outcome(entry, text, 8, true);
    const std::string tight_plain = outcome(entry, text, 8, false);
    failures += memo.starts_with("error") ? 1 : 0;
    if ((memo != plain || tight_memo != tight_plain) && ++differences <= 5) {
      ADD_FAILURE() << "rule: " << rule_name(rule) << "\ntext: " << testing::quoted(text) << "\nmemoised:\n"
                    << memo << "\n" << tight_memo << "\nafresh:\n" << plain << "\n" << tight_plain;
    }
  };
  constexpr int kTexts = 400;
  for (int i = 0; i < kTexts; ++i) {
    const std::string expression = maker.expression();
    compare(Rule::expr, grammar::expr, expression);
    compare(Rule::program, grammar::program, maker.script(expression));
  }
  EXPECT_EQ(differences, 0);
  // Both outcomes are well represented.
  EXPECT_GT(failures, kTexts / 4);
  EXPECT_LT(failures, 2 * kTexts - kTexts / 4);
}

}  // namespace
}  // namespace korvane::script
