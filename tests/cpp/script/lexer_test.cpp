// The expression tokenizer: token kinds, texts and byte columns for each kind of token
// and the order of its tests, number values, and the three failure messages.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "script/lexer.hpp"

namespace korvane::script {
namespace {

// "KIND text@column" per token, joined by blanks; or "error: " and the message.
std::string tokens_of(std::string_view input) {
  KvnLexer lexer{input};
  auto tokens = lexer.tokenize();
  // A failed tokenize yields the error's display text alone, so failure rows compare the whole
  // message and never a partial token list.
  if (!tokens) return "error: " + tokens.error().display();
  std::string out;
  for (const KvnToken& token : *tokens) {
    if (!out.empty()) out += ' ';
    // Columns count bytes of the UTF-8 input, not characters: in "a ± 1" the ± starts at byte 2
    // and takes two bytes, so 1 is at column 5.
    out += std::string(token_kind_word(token.kind)) + ' ' + token.text + '@' + std::to_string(token.column);
  }
  return out;
}

struct Row {
  std::string_view input;
  std::string tokens;
};

void check(const Row& row) {
  // The trace prints the row's input with any failure, since one test body checks every row of its
  // table.
  SCOPED_TRACE(std::string(row.input));
  EXPECT_EQ(tokens_of(row.input), row.tokens);
}

// The rows show where a superscript goes: ² right after a letter stays in that name (x²), while
// after a closing parenthesis or a digit, and ⁻¹ after y, it becomes a SUP token. A STRING's
// column is that of its opening quote, and its text drops the quotes.
TEST(KvnLexer, SplitsEachKindOfToken) {
  const Row rows[] = {
      {"", ""},
      {"  \t\n", ""},
      {"a \u00b1 1", "IDENT a@0 OP ±@2 NUMBER 1@5"},
      {"x\u00b2+y\u207b\u00b9", "IDENT x²@0 OP +@3 IDENT y@4 SUP ⁻¹@5"},
      {"(a+b)\u00b2", "OP (@0 IDENT a@1 OP +@2 IDENT b@3 OP )@4 SUP ²@5"},
      {"2\u00b3", "NUMBER 2@0 SUP ³@1"},
      {"f''(x)", "IDENT f''@0 OP (@3 IDENT x@4 OP )@5"},
      {"'abc'", "STRING abc@0"},
      {"\"\"", "STRING @0"},
      {"'say \"hi\"'", "STRING say \"hi\"@0"},
      {"\"two\nlines\"", "STRING two\nlines@0"},
      {"\u221ax", "SQRT √@0 IDENT x@3"},
      {"\u03c3 \u03c0 \u00b5s _x1", "IDENT σ@0 IDENT π@3 IDENT µs@6 IDENT _x1@10"},
      // Digits of other scripts continue a name but start no number.
      {"x\u0663", "IDENT x٣@0"},
  };
  for (const Row& row : rows) check(row);
}

// In "1..5" the first dot ends the number 1. and the second starts .5 at column 2; an exponent
// marker with no digits after it, as in 2e and 2e+x, ends the number before the e, which then
// becomes a name.
TEST(KvnLexer, ReadsNumbersUpToTheirFirstNonNumberCharacter) {
  const Row rows[] = {
      {"1..5", "NUMBER 1.@0 NUMBER .5@2"},
      {".5", "NUMBER .5@0"},
      {"1.e5", "NUMBER 1.e5@0"},
      {"2e", "NUMBER 2@0 IDENT e@1"},
      {"2e+x", "NUMBER 2@0 IDENT e@1 OP +@2 IDENT x@3"},
      {"2E-3", "NUMBER 2E-3@0"},
      {"1e5.3", "NUMBER 1e5@0 NUMBER .3@3"},
      {"1.5.2", "NUMBER 1.5@0 NUMBER .2@3"},
      {"3x", "NUMBER 3@0 IDENT x@1"},
      {". 5", "OP .@0 NUMBER 5@2"},
  };
  for (const Row& row : rows) check(row);
}

// 1e999 saturates to HUGE_VAL and 1e-400 underflows to 0, while 3e-324 rounds to the smallest
// subnormal double 5e-324; 9007199254740993 is 2^53 + 1, halfway between two doubles, and rounds
// to the even one, 2^53.
TEST(KvnLexer, NumberValuesAreCorrectlyRoundedAndSaturate) {
  struct ValueRow {
    std::string_view input;
    double value;
  };
  const ValueRow rows[] = {
      {"0.1", 0.1},
      {"1.", 1.0},
      {".5", 0.5},
      {"1e999", HUGE_VAL},
      {"1e-400", 0.0},
      {"3e-324", 5e-324},
      {"9007199254740993", 9007199254740992.0},
  };
  for (const ValueRow& row : rows) {
    SCOPED_TRACE(std::string(row.input));
    KvnLexer lexer{row.input};
    auto tokens = lexer.tokenize();
    // The asserts stop the row before (*tokens)[0] is read on a failed or empty result.
    ASSERT_TRUE(tokens.has_value());
    ASSERT_EQ(tokens->size(), 1U);
    EXPECT_EQ((*tokens)[0].kind, TokenKind::Number);
    EXPECT_EQ((*tokens)[0].number, row.value);
  }
}

// A longer operator is taken over its prefix: <= over <, +/- over +, ** over *. × and ÷ come out
// as * and / yet keep their two-byte widths, so b in "a × b" is at column 5.
TEST(KvnLexer, ReadsOperatorsLongestListedFirst) {
  const Row rows[] = {
      {"a <= b", "IDENT a@0 OP <=@2 IDENT b@5"},
      {"a=>b", "IDENT a@0 OP =>@1 IDENT b@3"},
      {"a +/- b", "IDENT a@0 OP +/-@2 IDENT b@6"},
      {"a \u00d7 b \u00f7 c", "IDENT a@0 OP *@2 IDENT b@5 OP /@7 IDENT c@10"},
      {"a ** 2", "IDENT a@0 OP **@2 NUMBER 2@5"},
      {"f -> g", "IDENT f@0 OP ->@2 IDENT g@5"},
      {"a \u2248 b != c == d", "IDENT a@0 OP ≈@2 IDENT b@6 OP !=@8 IDENT c@11 OP ==@13 IDENT d@16"},
      {"x^2 ? [a] : {b}; c | d",
       "IDENT x@0 OP ^@1 NUMBER 2@2 OP ?@4 OP [@6 IDENT a@7 OP ]@8 OP :@10 OP {@12 IDENT b@13 OP }@14 OP ;@15 "
       "IDENT c@17 OP |@19 IDENT d@21"},
      {"a . b, c = d < e > f `", "IDENT a@0 OP .@2 IDENT b@4 OP ,@5 IDENT c@7 OP =@9 IDENT d@11 OP <@13 IDENT e@15 "
                                 "OP >@17 IDENT f@19 OP `@21"},
      {"a / b", "IDENT a@0 OP /@2 IDENT b@4"},
  };
  for (const Row& row : rows) check(row);
}

// Skipped text still counts toward columns: "# note\n" is seven bytes, so x is at 7; the no-break
// space takes two bytes and the ideographic space three, which puts b at 3 and c at 7.
TEST(KvnLexer, SkipsCommentsAndUnicodeBlanks) {
  const Row rows[] = {
      {"# note\nx", "IDENT x@7"},
      {"// note\nx // more", "IDENT x@8"},
      {"a\u00a0b\u3000c", "IDENT a@0 IDENT b@3 IDENT c@7"},
      {"a\u2028b", "IDENT a@0 IDENT b@4"},
  };
  for (const Row& row : rows) check(row);
}

// A fence that closes gives a STRING of the enclosed text and a triple-backtick OP, both at the
// opening column; without a closing fence the backticks stay an operator and the rest is read as
// usual.
TEST(KvnLexer, ReadsRawBlocksWhenTheFenceCloses) {
  const Row rows[] = {
      {"```raw text```", "STRING raw text@0 OP ```@0"},
      {"x ```a``` y", "IDENT x@0 STRING a@2 OP ```@2 IDENT y@10"},
      {"```open", "OP ```@0 IDENT open@3"},
      {"`x`", "OP `@0 IDENT x@1 OP `@2"},
  };
  for (const Row& row : rows) check(row);
}

// Columns in the messages are byte offsets as well: the $ in "a ± $" is at 5.
TEST(KvnLexer, RefusesWhatStartsNoToken) {
  const Row rows[] = {
      {"\"abc", "error: Unclosed string literal starting at column 0"},
      {"x + 'ab", "error: Unclosed string literal starting at column 4"},
      {"a \u00b1 $", R"(error: Unexpected character '$' at column 5 in: '"a ± $"')"},
      {"2\u00b7x", R"(error: Unexpected character '·' at column 1 in: '"2·x"')"},
      {"5 \u00b0C", R"(error: Unexpected character '°' at column 2 in: '"5 °C"')"},
      {"5 %", R"(error: Unexpected character '%' at column 2 in: '"5 %"')"},
      {"\u221e", R"(error: Unexpected character '∞' at column 0 in: '"∞"')"},
      {"a \u2212 b", R"(error: Unexpected character '−' at column 2 in: '"a − b"')"},
      {"\u0663", R"(error: Unexpected character '٣' at column 0 in: '"٣"')"},
      {"x\u207a", R"(error: Unexpected character '⁺' at column 1 in: '"x⁺"')"},
      // The quoted input escapes quotes, backslashes and controls, not single quotes.
      {"'a'\t\"b\" \\ @\n", R"(error: Unexpected character '\' at column 8 in: '"'a'\t\"b\" \\ @\n"')"},
      {"@\u0301", R"(error: Unexpected character '@' at column 0 in: '"@\u{301}"')"},
  };
  for (const Row& row : rows) check(row);
}

TEST(KvnLexer, StartsAtItsPosition) {
  // The second argument is the byte offset to start from; the token's column still counts from the
  // input's start, and pos ends at the input's length, 5.
  KvnLexer lexer{"ab cd", 3};
  auto tokens = lexer.tokenize();
  ASSERT_TRUE(tokens.has_value());
  ASSERT_EQ(tokens->size(), 1U);
  EXPECT_EQ((*tokens)[0], (KvnToken{TokenKind::Ident, "cd", 3}));
  EXPECT_EQ(lexer.pos, 5U);
}

}  // namespace
}  // namespace korvane::script
