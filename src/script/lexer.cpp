// The expression tokenizer: one pass over the text, the first applicable test deciding
// each token (blank, comment, raw block, superscript run, root sign, string, number,
// name, operator), and a message naming the first character that starts none.
#include "script/lexer.hpp"

#include <array>

#include <fmt/format.h>

#include "core/text/unicode.hpp"
#include "core/text/number_text.hpp"
#include "script/interpreter/interrupt.hpp"

namespace korvane::script {
namespace {

constexpr std::string_view kFence = "```";
constexpr std::string_view kRootSign = "\u221a";

// The operators, tried in this order; the first the input begins with is taken.
constexpr std::array<std::string_view, 35> kOperators = {
    "```", "+/-", "\u00b1", "<=", ">=", "!=", "==", "=>", "->", "\u2248", "**", "..",
    "+",   "-",   "*",      "/",  "^",  "(",  ")",  "=",  "?",  "<",      ">",  "\u00d7",
    "\u00f7", ",", ":",     ";",  ".",  "|",  "[",  "]",  "{",  "}",      "`",
};

bool is_superscript(char32_t c) {
  return c == 0x2070 || c == 0x00B9 || c == 0x00B2 || c == 0x00B3 || (c >= 0x2074 && c <= 0x2079) || c == 0x207B;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Tokens and blanks read between two polls of the interrupt, each some tens of
// nanoseconds (counted as a sixty-fourth of a loop iteration each).
constexpr std::size_t kStepsPerPoll = 1024;

class Scanner {
 public:
  explicit Scanner(KvnLexer& lexer) : lexer_(lexer), input_(lexer.input) {}

  Result<std::vector<KvnToken>> run() {
    std::vector<KvnToken> tokens;
    std::size_t& pos = lexer_.pos;
    std::size_t until_poll = kStepsPerPoll;
    while (pos < input_.size()) {
      // A text of a megabyte takes tens of milliseconds: the interrupt is polled on the way.
      if (--until_poll == 0) {
        KORVANE_CHECK(poll_interrupt_after(kStepsPerPoll / 64));
        until_poll = kStepsPerPoll;
      }
      const std::size_t start = pos;
      std::size_t after = pos;
      const char32_t c = unicode::next_code_point(input_, after);
      const std::string_view rest = input_.substr(start);

      if (unicode::is_whitespace(c)) {
        pos = after;
      } else if (c == '#' || rest.starts_with("//")) {
        const std::size_t line_feed = input_.find('\n', start);
        pos = line_feed == std::string_view::npos ? input_.size() : line_feed + 1;
      } else if (rest.starts_with(kFence) && input_.find(kFence, start + kFence.size()) != std::string_view::npos) {
        const std::size_t close = input_.find(kFence, start + kFence.size());
        const std::string_view body = input_.substr(start + kFence.size(), close - start - kFence.size());
        tokens.push_back({TokenKind::String, std::string(body), start});
        tokens.push_back({TokenKind::Op, std::string(kFence), start});
        pos = close + kFence.size();
      } else if (is_superscript(c)) {
        std::size_t end = after;
        while (end < input_.size()) {
          std::size_t next = end;
          if (!is_superscript(unicode::next_code_point(input_, next))) break;
          end = next;
        }
        tokens.push_back({TokenKind::Sup, std::string(input_.substr(start, end - start)), start});
        pos = end;
      } else if (rest.starts_with(kRootSign)) {
        tokens.push_back({TokenKind::Sqrt, std::string(kRootSign), start});
        pos = after;
      } else if (c == '"' || c == '\'') {
        const std::size_t close = input_.find(static_cast<char>(c), start + 1);
        if (close == std::string_view::npos)
          return std::unexpected(KorvaneError::generic(fmt::format("Unclosed string literal starting at column {}", start)));
        tokens.push_back({TokenKind::String, std::string(input_.substr(start + 1, close - start - 1)), start});
        pos = close + 1;
      } else if (is_digit(rest[0]) || (rest[0] == '.' && rest.size() > 1 && is_digit(rest[1]))) {
        KORVANE_TRY(KvnToken token, number(start));
        tokens.push_back(std::move(token));
      } else if (c == '_' || unicode::is_alphabetic(c)) {
        tokens.push_back(name(start));
      } else if (!operator_token(start, tokens)) {
        return std::unexpected(unexpected_character(c, start));
      }
    }
    return tokens;
  }

 private:
  // Digits, at most one point (before any exponent) and one exponent, whose "e" counts
  // only when a digit follows it, directly or after a sign.
  Result<KvnToken> number(std::size_t start) {
    std::size_t end = start;
    bool point = false, exponent = false;
    while (end < input_.size()) {
      const char ch = input_[end];
      if (is_digit(ch)) {
        ++end;
      } else if (ch == '.' && !point && !exponent) {
        point = true;
        ++end;
      } else if ((ch == 'e' || ch == 'E') && !exponent) {
        std::size_t digits_at = end + 1;
        if (digits_at < input_.size() && (input_[digits_at] == '+' || input_[digits_at] == '-')) ++digits_at;
        if (digits_at >= input_.size() || !is_digit(input_[digits_at])) break;
        exponent = true;
        end = digits_at;
      } else {
        break;
      }
    }
    const std::string_view written = input_.substr(start, end - start);
    const std::optional<double> value = text::parse_float(written);
    if (!value) return std::unexpected(KorvaneError::generic(fmt::format("Invalid number literal: '{}'", written)));
    lexer_.pos = end;
    return KvnToken{TokenKind::Number, std::string(written), start, *value};
  }

  // Letters, numeric characters and "_", then any number of primes.
  KvnToken name(std::size_t start) {
    std::size_t end = start;
    while (end < input_.size()) {
      std::size_t next = end;
      const char32_t c = unicode::next_code_point(input_, next);
      if (c != '_' && !unicode::is_alphabetic(c) && !unicode::is_numeric(c)) break;
      end = next;
    }
    while (end < input_.size() && input_[end] == '\'') ++end;
    lexer_.pos = end;
    return {TokenKind::Ident, std::string(input_.substr(start, end - start)), start};
  }

  bool operator_token(std::size_t start, std::vector<KvnToken>& tokens) {
    const std::string_view rest = input_.substr(start);
    for (const std::string_view op : kOperators) {
      if (!rest.starts_with(op)) continue;
      const std::string_view text = op == "\u00d7" ? "*" : op == "\u00f7" ? "/" : op;
      tokens.push_back({TokenKind::Op, std::string(text), start});
      lexer_.pos = start + op.size();
      return true;
    }
    return false;
  }

  KorvaneError unexpected_character(char32_t c, std::size_t start) const {
    std::string shown;
    unicode::append_utf8(shown, c);
    return KorvaneError::generic(
        fmt::format("Unexpected character '{}' at column {} in: '{}'", shown, start, debug_quote(input_)));
  }

  KvnLexer& lexer_;
  std::string_view input_;
};

}  // namespace

std::string_view token_kind_word(TokenKind kind) {
  switch (kind) {
#define KORVANE_TOKEN_KIND_WORD(name, word) \
  case TokenKind::name:                     \
    return word;
    KORVANE_TOKEN_KINDS(KORVANE_TOKEN_KIND_WORD)
#undef KORVANE_TOKEN_KIND_WORD
  }
  throw InternalFault("token_kind_word: no such kind");
}

Result<std::vector<KvnToken>> KvnLexer::tokenize() { return Scanner(*this).run(); }

}  // namespace korvane::script
