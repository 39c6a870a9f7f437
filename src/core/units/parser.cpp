// The unit-expression parser: normalisation, the lexer and the recursive-descent rules.
#include "core/units/parser.hpp"

#include <fmt/format.h>

#include <charconv>
#include <optional>
#include <utility>

#include "core/text/unicode.hpp"

namespace korvane {
namespace {

KorvaneError parse_error(std::string message) { return error::ParseError{std::move(message)}; }

// The ASCII replacement of a superscript or subscript digit or minus sign, a middle dot
// or a dot operator; 0 for every other character.
char normalised_ascii(char32_t c) {
  switch (c) {
    case U'\u2070': return '0';
    case U'\u00b9': return '1';
    case U'\u00b2': return '2';
    case U'\u00b3': return '3';
    case U'\u207b':
    case U'\u208b': return '-';
    case U'\u00b7':
    case U'\u22c5': return '*';
    default: break;
  }
  if (c >= U'\u2074' && c <= U'\u2079') return static_cast<char>('4' + (c - U'\u2074'));
  if (c >= U'\u2080' && c <= U'\u2089') return static_cast<char>('0' + (c - U'\u2080'));
  return 0;
}

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

bool is_symbol_start(char32_t c) {
  return c == U'_' || c == U'$' || c == U'%' || c == U'\u00b0' || unicode::is_alphabetic(c);
}

// A run of ASCII digits as a signed 64-bit integer.
std::optional<std::int64_t> read_integer(std::string_view digits) {
  std::int64_t value = 0;
  const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (status != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Unit arithmetic on user input: an exponent leaving 64 bits is refused as a parse error.
Result<RationalUnit> as_parse_error(Result<RationalUnit> unit) {
  if (unit) return unit;
  return std::unexpected(parse_error(unit.error().display()));
}

Result<RationalUnit> raise_to(const RationalUnit& unit, std::int64_t num, std::int64_t den) {
  return as_parse_error(exact_power(unit, num, den));
}

// The split of a symbol such as m2 or cm3 into its name and a trailing non-zero
// exponent: the first position from the second byte on where the rest reads as an
// integer decides; a zero there means no split (m0 and h2o stay names).
std::pair<std::string_view, std::int64_t> split_symbol_exponent(std::string_view text) {
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (!is_ascii_digit(static_cast<unsigned char>(text[i]))) continue;
    const std::optional<std::int64_t> exponent = read_integer(text.substr(i));
    if (!exponent) continue;
    if (*exponent == 0) break;
    return {text.substr(0, i), *exponent};
  }
  return {text, 1};
}

}  // namespace

std::string token_debug(const Token& token) {
  struct Visitor {
    std::string operator()(const token::Symbol& t) const { return "Symbol(" + debug_quote(t.text) + ")"; }
    std::string operator()(const token::Number& t) const { return fmt::format("Number({}, {})", t.num, t.den); }
    std::string operator()(token::Mul) const { return "Mul"; }
    std::string operator()(token::Div) const { return "Div"; }
    std::string operator()(token::Pow) const { return "Pow"; }
    std::string operator()(token::LParen) const { return "LParen"; }
    std::string operator()(token::RParen) const { return "RParen"; }
    std::string operator()(token::Eof) const { return "Eof"; }
  };
  return std::visit(Visitor{}, token);
}

std::string normalise_unit_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      out += text[pos++];
      continue;
    }
    const char replacement = normalised_ascii(unicode::next_code_point(text, pos));
    if (replacement != 0)
      out += replacement;
    else
      out.append(text.substr(start, pos - start));
  }
  return out;
}

// --- Lexer -------------------------------------------------------------------------

Result<Token> Lexer::next_token() {
  char32_t c = 0;
  std::size_t start = pos_;
  for (;;) {
    if (pos_ >= text_.size()) return token::Eof{};
    start = pos_;
    c = unicode::next_code_point(text_, pos_);
    if (!unicode::is_whitespace(c)) break;
  }
  switch (c) {
    case U'(': return token::LParen{};
    case U')': return token::RParen{};
    case U'/': return token::Div{};
    case U'^': return token::Pow{};
    case U'*':
      // A doubled asterisk raises to a power, as in Python.
      if (pos_ < text_.size() && text_[pos_] == '*') {
        ++pos_;
        return token::Pow{};
      }
      return token::Mul{};
    default: break;
  }
  if (is_ascii_digit(c)) {
    pos_ = start;
    return number(false);
  }
  if (c == U'-') {
    if (pos_ < text_.size() && is_ascii_digit(static_cast<unsigned char>(text_[pos_]))) return number(true);
    return std::unexpected(parse_error("Unexpected character '-'"));
  }
  if (is_symbol_start(c)) {
    std::size_t end = pos_;
    while (end < text_.size()) {
      std::size_t next = end;
      const char32_t d = unicode::next_code_point(text_, next);
      if (!is_symbol_start(d) && !is_ascii_digit(d)) break;
      end = next;
    }
    pos_ = end;
    return token::Symbol{std::string(text_.substr(start, end - start))};
  }
  std::string character;
  unicode::append_utf8(character, c);
  return std::unexpected(parse_error(fmt::format("Unexpected character '{}'", character)));
}

// The longest run of ASCII digits at the current position, negated when asked.
Result<Token> Lexer::number(bool negative) {
  const std::size_t start = pos_;
  while (pos_ < text_.size() && is_ascii_digit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  const std::optional<std::int64_t> value = read_integer(text_.substr(start, pos_ - start));
  if (!value) return std::unexpected(parse_error("Invalid integer"));
  return token::Number{negative ? -*value : *value, 1};
}

// --- Parser --------------------------------------------------------------------------

Result<RationalUnit> Parser::parse_expression_impl(std::string_view text, const UnitRegistry* registry) {
  const std::string normalised = normalise_unit_text(text);
  Parser parser(normalised, registry);
  KORVANE_CHECK(parser.advance());
  KORVANE_TRY(RationalUnit unit, parser.parse_expr());
  if (!std::holds_alternative<token::Eof>(parser.current_))
    return std::unexpected(parse_error("Trailing tokens after expression: " + token_debug(parser.current_)));
  unit.set_display_name(std::string(unicode::trim(text)));
  return unit;
}

Result<void> Parser::advance() {
  KORVANE_TRY(Token next, lexer_.next_token());
  current_ = std::move(next);
  return {};
}

// expr <- (factor (('*' / '/')? factor)*)?
// All three products share one precedence and associate to the left: J/kg K is (J/kg)·K.
// The factors are merged in one pass (UnitProduct), so long texts cost O(N log N).
Result<RationalUnit> Parser::parse_expr() {
  if (std::holds_alternative<token::Eof>(current_)) return RationalUnit();
  KORVANE_TRY(RationalUnit first, parse_factor());
  UnitProduct product(std::move(first));
  for (;;) {
    bool divide = false;
    if (std::holds_alternative<token::Mul>(current_) || std::holds_alternative<token::Div>(current_)) {
      divide = std::holds_alternative<token::Div>(current_);
      KORVANE_CHECK(advance());
    } else if (!std::holds_alternative<token::Symbol>(current_) && !std::holds_alternative<token::LParen>(current_)) {
      return std::move(product).finish();
    }
    KORVANE_TRY(const RationalUnit factor, parse_factor());
    if (Result<void> applied = product.apply(factor, divide); !applied)
      return std::unexpected(parse_error(applied.error().display()));
  }
}

// factor <- ('1' / '(' expr ')' / symbol) exponent?
Result<RationalUnit> Parser::parse_factor() {
  RationalUnit factor;
  if (const auto* number = std::get_if<token::Number>(&current_)) {
    if (number->num != 1 || number->den != 1)
      return std::unexpected(parse_error("Unexpected token in factor: " + token_debug(current_)));
    KORVANE_CHECK(advance());
  } else if (std::holds_alternative<token::LParen>(current_)) {
    if (depth_ >= kMaxDepth)
      return std::unexpected(
          parse_error(fmt::format("Unit expression nests parentheses deeper than {} levels", kMaxDepth)));
    ++depth_;
    KORVANE_CHECK(advance());
    KORVANE_TRY(factor, parse_expr());
    if (!std::holds_alternative<token::RParen>(current_)) return std::unexpected(parse_error("Expected ')'"));
    --depth_;
    KORVANE_CHECK(advance());
  } else if (auto* symbol = std::get_if<token::Symbol>(&current_)) {
    const std::string text = std::move(symbol->text);
    // The next token is read first: a lexer failure right after the symbol wins.
    KORVANE_CHECK(advance());
    KORVANE_TRY(factor, parse_symbol(text));
  } else {
    return std::unexpected(parse_error("Unexpected token in factor: " + token_debug(current_)));
  }
  return parse_exponent(std::move(factor));
}

// A symbol with its trailing exponent (m2 is m^2), resolved through the registry or
// kept as a dimension of its own.
Result<RationalUnit> Parser::parse_symbol(const std::string& text) {
  const auto [name, exponent] = split_symbol_exponent(text);
  RationalUnit unit;
  if (registry_ != nullptr) {
    KORVANE_TRY(unit, registry_->require_unit(name));
  } else {
    unit = RationalUnit::base(name);
    unit.set_display_name(std::nullopt);
  }
  if (exponent == 1 && name.size() == text.size()) return unit;
  return raise_to(unit, exponent, 1);
}

// exponent <- number / '^' (number / '(' number ('/' number)? ')')
Result<RationalUnit> Parser::parse_exponent(RationalUnit factor) {
  if (const auto* number = std::get_if<token::Number>(&current_)) {
    const token::Number power = *number;
    KORVANE_CHECK(advance());
    return raise_to(factor, power.num, power.den);
  }
  if (!std::holds_alternative<token::Pow>(current_)) return factor;
  KORVANE_CHECK(advance());
  if (const auto* number = std::get_if<token::Number>(&current_)) {
    const token::Number power = *number;
    KORVANE_CHECK(advance());
    return raise_to(factor, power.num, power.den);
  }
  if (!std::holds_alternative<token::LParen>(current_))
    return std::unexpected(parse_error("Expected exponent number after '^', got " + token_debug(current_)));
  KORVANE_CHECK(advance());
  const auto* numerator = std::get_if<token::Number>(&current_);
  if (numerator == nullptr)
    return std::unexpected(parse_error("Expected exponent number inside '(', got " + token_debug(current_)));
  const std::int64_t num = numerator->num;
  std::int64_t den = 1;
  KORVANE_CHECK(advance());
  if (std::holds_alternative<token::Div>(current_)) {
    KORVANE_CHECK(advance());
    const auto* denominator = std::get_if<token::Number>(&current_);
    if (denominator == nullptr)
      return std::unexpected(parse_error("Expected denominator inside '(', got " + token_debug(current_)));
    den = denominator->num;
    KORVANE_CHECK(advance());
  }
  if (!std::holds_alternative<token::RParen>(current_)) return std::unexpected(parse_error("Expected ')'"));
  KORVANE_CHECK(advance());
  if (den == 0) return std::unexpected(parse_error(fmt::format("Zero denominator in exponent ({}/0)", num)));
  return raise_to(factor, num, den);
}

}  // namespace korvane
