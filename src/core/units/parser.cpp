// The unit-expression parser: normalisation, the lexer and the recursive-descent rules.
#include "core/units/parser.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <utility>

#include "core/text/unicode.hpp"

namespace korvane {
namespace {

KorvaneError parse_error(std::string message) { return error::ParseError{std::move(message)}; }

// A zero point of its own (a NaN offset counts, as for units).
bool has_offset(double offset) { return !(offset == 0.0); }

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
template <class T>
Result<T> as_parse_error(Result<T> done) {
  if (done) return done;
  return std::unexpected(parse_error(done.error().display()));
}

// The length of a symbol's name and its trailing exponent (two words, handed back in
// registers).
struct SymbolSplit {
  std::size_t name_size;
  std::int64_t exponent;
};

// The split of a symbol such as m2 or cm3 into its name and a trailing non-zero
// exponent: the first position from the second byte on where the rest reads as an
// integer decides; a zero there means no split (m0 and h2o stay names).
SymbolSplit split_symbol_exponent(std::string_view text) {
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (!is_ascii_digit(static_cast<unsigned char>(text[i]))) continue;
    const std::optional<std::int64_t> exponent = read_integer(text.substr(i));
    if (!exponent) continue;
    if (*exponent == 0) break;
    return {i, *exponent};
  }
  return {text.size(), 1};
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
      // A run of ASCII is copied as it stands, in one piece.
      while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) ++pos;
      out.append(text.substr(start, pos - start));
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
  Token token;
  KORVANE_CHECK(read(token));
  return token;
}

Result<void> Lexer::read(Token& token) {
  char32_t c = 0;
  std::size_t start = pos_;
  for (;;) {
    if (pos_ >= text_.size()) {
      token_start_ = pos_;
      token = token::Eof{};
      return {};
    }
    start = pos_;
    c = unicode::next_code_point(text_, pos_);
    if (!unicode::is_whitespace(c)) break;
  }
  token_start_ = start;
  switch (c) {
    case U'(': token = token::LParen{}; return {};
    case U')': token = token::RParen{}; return {};
    case U'/': token = token::Div{}; return {};
    case U'^': token = token::Pow{}; return {};
    case U'*':
      // A doubled asterisk raises to a power, as in Python.
      if (pos_ < text_.size() && text_[pos_] == '*') {
        ++pos_;
        token = token::Pow{};
      } else {
        token = token::Mul{};
      }
      return {};
    default: break;
  }
  if (is_ascii_digit(c)) {
    pos_ = start;
    return number(false, token);
  }
  if (c == U'-') {
    if (pos_ < text_.size() && is_ascii_digit(static_cast<unsigned char>(text_[pos_]))) return number(true, token);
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
    token = token::Symbol{text_.substr(start, end - start)};
    return {};
  }
  std::string character;
  unicode::append_utf8(character, c);
  return std::unexpected(parse_error(fmt::format("Unexpected character '{}'", character)));
}

// The longest run of ASCII digits at the current position, negated when asked.
Result<void> Lexer::number(bool negative, Token& token) {
  const std::size_t start = pos_;
  while (pos_ < text_.size() && is_ascii_digit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  const std::optional<std::int64_t> value = read_integer(text_.substr(start, pos_ - start));
  if (!value) return std::unexpected(parse_error("Invalid integer"));
  token = token::Number{negative ? -*value : *value, 1};
  return {};
}

namespace {

// The symbol of a text that is one symbol to the power 1 (`degC^1`, `m^(1)`, `degC**1`,
// `degC1`, `m¹`): such a unit is the symbol's own and is shown as it. Any other text
// gives nothing.
std::optional<std::string_view> symbol_to_power_one(std::string_view normalised) {
  Lexer lexer(normalised);
  Token token = token::Eof{};
  const auto next = [&]() { return lexer.read(token).has_value(); };
  if (!next()) return std::nullopt;
  const auto* symbol = std::get_if<token::Symbol>(&token);
  if (symbol == nullptr) return std::nullopt;
  const SymbolSplit split = split_symbol_exponent(symbol->text);
  const std::string_view name = symbol->text.substr(0, split.name_size);
  if (!next()) return std::nullopt;
  if (split.name_size != symbol->text.size()) {
    return split.exponent == 1 && std::holds_alternative<token::Eof>(token) ? std::optional(name) : std::nullopt;
  }
  if (!std::holds_alternative<token::Pow>(token) || !next()) return std::nullopt;
  const bool grouped = std::holds_alternative<token::LParen>(token);
  if (grouped && !next()) return std::nullopt;
  const auto* one = std::get_if<token::Number>(&token);
  if (one == nullptr || one->num != one->den || !next()) return std::nullopt;
  if (grouped && (!std::holds_alternative<token::RParen>(token) || !next())) return std::nullopt;
  if (!std::holds_alternative<token::Eof>(token)) return std::nullopt;
  return name;
}

}  // namespace

// --- Parser --------------------------------------------------------------------------

Result<RationalUnit> Parser::parse_expression_impl(std::string_view text, const UnitRegistry* registry) {
  // ASCII text is its own normal form.
  std::string normalised;
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) normalised = normalise_unit_text(text);
  Parser parser(ascii ? text : std::string_view(normalised), registry);
  KORVANE_CHECK(parser.advance());
  Term term;
  KORVANE_CHECK(parser.parse_expr(term));
  if (!std::holds_alternative<token::Eof>(parser.current_))
    return std::unexpected(parse_error("Trailing tokens after expression: " + token_debug(parser.current_)));
  RationalUnit unit = RationalUnit::from_powers(term.powers.view(), term.scale, term.offset);
  const std::optional<std::string_view> symbol = symbol_to_power_one(parser.lexer_.span(0, std::string_view::npos));
  unit.set_display_name(std::string(symbol ? *symbol : unicode::trim(text)));
  return unit;
}

Result<void> Parser::advance() { return lexer_.read(current_); }

// expr <- (factor (('*' / '/')? factor)*)?
// All three products share one precedence and associate to the left: J/kg K is (J/kg)·K.
// The factors are summed in one pass (PowerSums), so long texts cost O(N log N); a
// lone factor is the expression as it stands, offset included, and so is a unit with an
// offset times or over the plain number 1; composed with any other unit, a unit with an
// offset is its difference unit.
Result<void> Parser::parse_expr(Term& result) {
  if (std::holds_alternative<token::Eof>(current_)) return {};
  KORVANE_CHECK(parse_factor(result));
  std::optional<PowerSums> product;
  Term factor;
  for (;;) {
    bool divide = false;
    if (std::holds_alternative<token::Mul>(current_) || std::holds_alternative<token::Div>(current_)) {
      divide = std::holds_alternative<token::Div>(current_);
      KORVANE_CHECK(advance());
    } else if (!std::holds_alternative<token::Symbol>(current_) && !std::holds_alternative<token::LParen>(current_)) {
      if (product) result.powers = std::move(*product).finish();
      return {};
    }
    if (!product) product.emplace(result.powers.view());
    if (registry_ == nullptr && std::holds_alternative<token::Symbol>(current_)) {
      KORVANE_CHECK(parse_plain_factor(*product, divide));
      continue;
    }
    factor.powers.clear();
    factor.scale = 1.0;
    factor.offset = 0.0;
    KORVANE_CHECK(parse_factor(factor));
    if ((has_offset(result.offset) || has_offset(factor.offset)) && keeps_temperature(result, *product, factor, divide))
      continue;
    // Composed with another unit, a unit with an offset is its difference unit: the same
    // scale, no offset (J/(kg*degC) is J/(kg*K), degF/min is delta_degF/min).
    result.offset = 0.0;
    KORVANE_CHECK(as_parse_error(product->apply(factor.powers.view(), divide)));
    result.scale = divide ? result.scale / factor.scale : result.scale * factor.scale;
  }
}

// Whether `result` (its powers summed in `product`) times or over `factor`, one of them
// with an offset, stays the temperature: the plain number 1 leaves a unit with an offset
// as it is (1 over it excepted), and `result` takes the factor's unit whole then.
bool Parser::keeps_temperature(Term& result, PowerSums& product, const Term& factor, bool divide) {
  const bool factor_one = !has_offset(factor.offset) && factor.scale == 1.0 && factor.powers.empty();
  if (factor_one) return true;
  const bool left_one = !has_offset(result.offset) && result.scale == 1.0 && product.all_zero();
  if (!left_one || divide) return false;
  result.powers = factor.powers;
  result.scale = factor.scale;
  result.offset = factor.offset;
  product = PowerSums(result.powers.view());
  return true;
}

// factor <- ('1' / '(' expr ')' / symbol) exponent?
Result<void> Parser::parse_factor(Term& factor) {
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
    KORVANE_CHECK(parse_expr(factor));
    if (!std::holds_alternative<token::RParen>(current_)) return std::unexpected(parse_error("Expected ')'"));
    --depth_;
    KORVANE_CHECK(advance());
  } else if (const auto* symbol = std::get_if<token::Symbol>(&current_)) {
    const std::string_view text = symbol->text;
    // The next token is read first: a lexer failure right after the symbol wins.
    KORVANE_CHECK(advance());
    KORVANE_CHECK(parse_symbol(text, factor));
  } else {
    return std::unexpected(parse_error("Unexpected token in factor: " + token_debug(current_)));
  }
  Exponent exponent;
  KORVANE_CHECK(parse_exponent(exponent));
  if (!exponent.written) return {};
  return raise(factor, exponent.num, exponent.den);
}

// factor <- symbol exponent?, for a symbol that is a dimension of its own (no registry):
// its name and exponent go straight into the product's sums, with no term between.
Result<void> Parser::parse_plain_factor(PowerSums& product, bool divide) {
  const std::string_view text = std::get<token::Symbol>(current_).text;
  KORVANE_CHECK(advance());
  const SymbolSplit split = split_symbol_exponent(text);
  SymbolPower power{text.substr(0, split.name_size), Fraction{split.exponent, 1}};
  Exponent exponent;
  KORVANE_CHECK(parse_exponent(exponent));
  std::size_t count = 1;
  if (exponent.written) {
    KORVANE_TRY(count, as_parse_error(raise_powers({&power, 1}, exponent.num, exponent.den)));
  }
  return as_parse_error(product.apply({&power, count}, divide));
}

// A symbol with its trailing exponent (m2 is m^2), resolved through the registry or
// kept as a dimension of its own.
Result<void> Parser::parse_symbol(std::string_view text, Term& factor) {
  const SymbolSplit split = split_symbol_exponent(text);
  const std::string_view name = text.substr(0, split.name_size);
  if (registry_ != nullptr) {
    KORVANE_TRY(RationalUnit unit, registry_->require_unit(name));
    const RationalUnit& kept = resolved_.emplace_front(std::move(unit));
    factor.powers = kept.powers();
    factor.scale = kept.scale();
    factor.offset = kept.offset();
  } else {
    factor.powers.push_back({name, Fraction{1, 1}});
  }
  if (split.name_size == text.size()) return {};
  return raise(factor, split.exponent, 1);
}

Result<void> Parser::raise(Term& term, std::int64_t num, std::int64_t den) {
  // The power 1 is the unit itself, its offset kept: degC^1 is degC. Any other power of a
  // unit with an offset is a power of its difference unit: degC^2 is K^2.
  if (num == den) return {};
  KORVANE_TRY(const std::size_t kept, as_parse_error(raise_powers({term.powers.data(), term.powers.size()}, num, den)));
  term.powers.truncate(kept);
  // One to any power is one: the common scale skips the call.
  if (term.scale != 1.0) term.scale = std::pow(term.scale, static_cast<double>(num) / static_cast<double>(den));
  term.offset = 0.0;
  return {};
}

// exponent <- number / '^' (number / '(' number ('/' number)? ')')
Result<void> Parser::parse_exponent(Exponent& exponent) {
  if (const auto* number = std::get_if<token::Number>(&current_)) {
    exponent = {number->num, number->den, true};
    return advance();
  }
  if (!std::holds_alternative<token::Pow>(current_)) return {};
  KORVANE_CHECK(advance());
  if (const auto* number = std::get_if<token::Number>(&current_)) {
    exponent = {number->num, number->den, true};
    return advance();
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
  exponent = {num, den, true};
  return {};
}

}  // namespace korvane
