// The unit-expression parser: unit text such as kg*m/s^2, km/h, m², J/(kg K) or
// m^(1/2) into a RationalUnit, its symbols resolved against a registry or, without
// one, each kept as a base dimension of its own name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <forward_list>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.hpp"
#include "core/units/rational.hpp"
#include "core/units/registry.hpp"

namespace korvane {

namespace token {
struct Symbol {
  std::string_view text;  // a view into the lexer's text
  bool operator==(const Symbol&) const = default;
};
struct Number {
  std::int64_t num;
  std::int64_t den;  // the lexer always writes 1
  bool operator==(const Number&) const = default;
};
struct Mul { bool operator==(const Mul&) const = default; };
struct Div { bool operator==(const Div&) const = default; };
struct Pow { bool operator==(const Pow&) const = default; };
struct LParen { bool operator==(const LParen&) const = default; };
struct RParen { bool operator==(const RParen&) const = default; };
struct Eof { bool operator==(const Eof&) const = default; };
}  // namespace token

using Token = std::variant<token::Symbol, token::Number, token::Mul, token::Div, token::Pow, token::LParen,
                           token::RParen, token::Eof>;

// The form messages quote: Symbol("m"), Number(2, 1), Mul, ..., Eof.
std::string token_debug(const Token& token);

// Unit text with superscript and subscript digits and minus signs turned into ASCII
// digits and "-", and the middle dot and dot operator into "*".
std::string normalise_unit_text(std::string_view text);

// Tokens of normalised unit text, one character of lookahead.
class Lexer {
 public:
  explicit Lexer(std::string_view normalised) : text_(normalised) {}
  // The next token; Eof at the end and on every call after it.
  Result<Token> next_token();
  // The same into `token`, which keeps its value on a failure.
  Result<void> read(Token& token);
  // Where the last token read starts and ends in the text (both the text's length at
  // its end), and the text between two such places.
  std::size_t token_start() const { return token_start_; }
  std::size_t token_end() const { return pos_; }
  std::string_view span(std::size_t start, std::size_t end) const { return text_.substr(start, end - start); }

 private:
  Result<void> number(bool negative, Token& token);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t token_start_ = 0;
};

class Parser {
 public:
  // Parentheses nest at most this deep.
  static constexpr int kMaxDepth = 256;

  // Resolves `text` against a registry built from configuration (which also rewrites
  // the process-wide settings). Defined beside the configuration reader (conf.cpp).
  static Result<RationalUnit> parse_expression(std::string_view text);

  // The parser proper: `registry` null keeps every symbol as a dimension of its own.
  // The unit is displayed as `text` trimmed of white space.
  static Result<RationalUnit> parse_expression_impl(std::string_view text, const UnitRegistry* registry);

 private:
  // A factor or an expression on its way into a unit: its powers, scale and offset.
  struct Term {
    SymbolPowers powers;
    double scale = 1.0;
    double offset = 0.0;
  };

  Parser(std::string_view normalised, const UnitRegistry* registry) : lexer_(normalised), registry_(registry) {}

  // An exponent as written: numerator and denominator (not zero), or none.
  struct Exponent {
    std::int64_t num = 1;
    std::int64_t den = 1;
    bool written = false;
  };

  // The rules write their result into a dimensionless `Term` the caller owns.
  Result<void> advance();
  Result<void> parse_expr(Term& result);
  Result<void> parse_factor(Term& factor);
  static bool keeps_temperature(Term& result, PowerSums& product, const Term& factor, bool divide);
  Result<void> parse_plain_factor(PowerSums& product, bool divide);
  Result<void> parse_symbol(std::string_view text, Term& factor);
  Result<void> parse_exponent(Exponent& exponent);
  // `term` to the power num/den (den not zero), as `exact_power` raises a unit; the power
  // 1 leaves it as it is, its offset included. Any other power of a unit with an offset
  // is that power of its difference unit (no offset).
  static Result<void> raise(Term& term, std::int64_t num, std::int64_t den);

  Token current_ = token::Eof{};
  Lexer lexer_;
  const UnitRegistry* registry_;
  // The units the registry gave, kept whole while terms view their symbols.
  std::forward_list<RationalUnit> resolved_;
  int depth_ = 0;
};

}  // namespace korvane
