// The unit-expression parser: a table of texts with their units or exact messages,
// without a registry and against the registry of the default configuration.
#include "core/units/parser.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>
#include <charconv>
#include <string>
#include <variant>
#include <vector>

#include "core/text/unicode.hpp"
#include "core/units/conf.hpp"
#include "core/units/relations.hpp"

namespace korvane {
namespace {

using Exponents = std::vector<std::pair<std::string, Fraction>>;

// The expected unit: each symbol its own dimension with the given exponent, at scale 1 unless
// stated.
RationalUnit coherent(const Exponents& exponents, double scale = 1.0) {
  DimensionMap map;
  for (const auto& [symbol, exponent] : exponents) map.emplace(symbol, exponent);
  RationalUnit unit = RationalUnit::new_from_dimensions(map);
  unit.set_scale(scale);
  return unit;
}

// The message of a ParseError, or a note that the result was something else.
std::string parse_message(const Result<RationalUnit>& result) {
  // A success shows as "<parsed repr>", so rows that parse and rows that fail share one message
  // column.
  if (result) return "<parsed " + result->base_repr() + ">";
  // Errors other than ParseError, such as an unknown unit, show their debug text instead, so a
  // wrong error kind fails visibly.
  if (const auto* parse = std::get_if<error::ParseError>(&result.error().variant())) return parse->text;
  return "<not a ParseError: " + result.error().debug() + ">";
}

// The general chain the parser's product must agree with: the grammar read from the
// lexer's tokens, every factor a unit of its own, combined with the running result by
// exact_product, exact_quotient and exact_power one operation at a time, under the rule
// the unit objects keep for a unit with an offset (the plain number 1 and the power 1
// leave it as it is; any other composition is one of its difference unit, which the
// product, quotient and power give by carrying no offset).
class ChainOracle {
 public:
  static Result<RationalUnit> parse(std::string_view text, const UnitRegistry* registry) {
    // Normalised first, as the parser does; the display name is still built from the text as
    // written.
    const std::string normalised = normalise_unit_text(text);
    ChainOracle oracle(normalised, registry);
    KORVANE_CHECK(oracle.next());
    KORVANE_TRY(RationalUnit unit, oracle.expression());
    // Any token left after a full expression, e.g. the second '^' of m^2^3, is refused with its
    // debug text.
    if (!oracle.at<token::Eof>()) return oracle.fail("Trailing tokens after expression: ");
    unit.set_display_name(shown(normalised, text));
    return unit;
  }

  // The text as written, trimmed; a symbol to the power 1 (m^1, m^(1), m1) is its unit,
  // shown as the symbol.
  static std::string shown(std::string_view normalised, std::string_view text) {
    std::vector<Token> tokens;
    Lexer lexer(normalised);
    Token token = token::Eof{};
    // Collects every token through Eof; a lexer failure falls back to the trimmed text.
    do {
      if (!lexer.read(token)) return std::string(unicode::trim(text));
      tokens.push_back(token);
    } while (!std::holds_alternative<token::Eof>(token));
    const auto* symbol = std::get_if<token::Symbol>(&tokens.front());
    const Token one = token::Number{1, 1};
    if (symbol != nullptr) {
      const std::string_view name = symbol->text;
      // One symbol token then Eof, its name ending in a 1 after a non-digit: "m1" and "degC1" show
      // as "m" and "degC", while "m21" and "m11" keep their text.
      const bool digit_one = tokens.size() == 2 && name.size() > 1 && name.back() == '1' &&
                             std::isdigit(static_cast<unsigned char>(name[name.size() - 2])) == 0;
      if (digit_one) return std::string(name.substr(0, name.size() - 1));
      // A name ending in a digit, such as the "m2" of "m2^1", already carries an exponent, so it
      // is not collapsed.
      const bool plain = std::isdigit(static_cast<unsigned char>(name.back())) == 0;
      // Four tokens are symbol, Pow, 1, Eof (m^1, m**1); six are symbol, Pow, '(', 1, ')', Eof
      // (m^(1)).
      const bool power = tokens.size() == 4 && std::holds_alternative<token::Pow>(tokens[1]) && tokens[2] == one;
      const bool grouped = tokens.size() == 6 && std::holds_alternative<token::Pow>(tokens[1]) &&
                           std::holds_alternative<token::LParen>(tokens[2]) && tokens[3] == one &&
                           std::holds_alternative<token::RParen>(tokens[4]);
      if (plain && (power || grouped)) return std::string(name);
    }
    return std::string(unicode::trim(text));
  }

 private:
  ChainOracle(std::string_view normalised, const UnitRegistry* registry)
      : lexer_(normalised), registry_(registry) {}

  // Tests the kind of the current token without consuming it.
  template <class T>
  bool at() const { return std::holds_alternative<T>(token_); }

  Result<void> next() {
    KORVANE_TRY(token_, lexer_.next_token());
    return {};
  }

  // The neutral factor: dimensionless, scale 1 and no offset, as "1" and "m/m" are.
  static bool is_one(const RationalUnit& unit) {
    return unit.is_dimensionless() && unit.scale() == 1.0 && !is_affine(unit);
  }

  // `base` to the power num/den.
  static Result<RationalUnit> power(const RationalUnit& base, std::int64_t num, std::int64_t den) {
    // A power equal to 1, such as 1/1 or 2/2, returns the base untouched, offset included, so
    // degC^(2/2) stays degC.
    if (num == den) return base;
    return checked(exact_power(base, num, den));
  }

  // A parse error; a non-empty `lead` is followed by the current token's debug text.
  static std::unexpected<KorvaneError> error(const std::string& message) {
    return std::unexpected(KorvaneError(error::ParseError{message}));
  }
  std::unexpected<KorvaneError> fail(const std::string& lead) const { return error(lead + token_debug(token_)); }

  static Result<RationalUnit> checked(Result<RationalUnit> unit) {
    // Errors from the unit operations are rewrapped as ParseErrors carrying their display text,
    // e.g. "Exponent of 'm' does not fit 64-bit integers".
    if (!unit) return error(unit.error().display());
    return unit;
  }

  Result<RationalUnit> expression() {
    // An empty text is the dimensionless unit.
    if (at<token::Eof>()) return RationalUnit();
    KORVANE_TRY(RationalUnit result, factor());
    // A symbol or '(' right after a factor means implicit multiplication, left to right: "J/kg K"
    // reads as (J/kg)·K.
    while (at<token::Mul>() || at<token::Div>() || at<token::Symbol>() || at<token::LParen>()) {
      const bool divide = at<token::Div>();
      if (at<token::Mul>() || at<token::Div>()) KORVANE_CHECK(next());
      KORVANE_TRY(const RationalUnit operand, factor());
      // Offset rule: a neutral operand is dropped (degC*1, degF/1), and a neutral left times an
      // operand becomes that operand (1*degC, m/m*degC); anything else, 1/degC included, goes to
      // the exact operation, which carries no offset.
      if (is_affine(result) || is_affine(operand)) {
        if (is_one(operand)) continue;
        if (!divide && is_one(result)) {
          result = operand;
          continue;
        }
      }
      KORVANE_TRY(result, checked(divide ? exact_quotient(result, operand) : exact_product(result, operand)));
    }
    return result;
  }

  Result<RationalUnit> factor() {
    RationalUnit unit;
    if (at<token::LParen>()) {
      // Depth is counted before descending, so kMaxDepth nested levels parse and one more is
      // refused.
      if (++depth_ > Parser::kMaxDepth) return error("Unit expression nests parentheses deeper than 256 levels");
      KORVANE_CHECK(next());
      KORVANE_TRY(unit, expression());
      if (!at<token::RParen>()) return error("Expected ')'");
      --depth_;
      KORVANE_CHECK(next());
    } else if (at<token::Symbol>()) {
      // Copied before next() replaces the current token.
      const std::string text(std::get<token::Symbol>(token_).text);
      KORVANE_CHECK(next());
      KORVANE_TRY(unit, symbol(text));
    } else if (!at<token::Number>() || std::get<token::Number>(token_) != token::Number{1, 1}) {
      return fail("Unexpected token in factor: ");
    } else {
      KORVANE_CHECK(next());
    }
    // A number straight after a factor is its exponent, as in "m 2" and "(m/s)2".
    if (at<token::Number>()) {
      const token::Number exponent = std::get<token::Number>(token_);
      KORVANE_CHECK(next());
      return power(unit, exponent.num, exponent.den);
    }
    // Without '^' the factor ends here, so "m^2^3" leaves its second '^' as a trailing token.
    if (!at<token::Pow>()) return unit;
    KORVANE_CHECK(next());
    if (at<token::Number>()) {
      const token::Number exponent = std::get<token::Number>(token_);
      KORVANE_CHECK(next());
      return power(unit, exponent.num, exponent.den);
    }
    if (!at<token::LParen>()) return fail("Expected exponent number after '^', got ");
    KORVANE_CHECK(next());
    if (!at<token::Number>()) return fail("Expected exponent number inside '(', got ");
    const std::int64_t num = std::get<token::Number>(token_).num;
    std::int64_t den = 1;
    KORVANE_CHECK(next());
    // The denominator's sign is taken as given, so "m^(2/-4)" is m to the −1/2.
    if (at<token::Div>()) {
      KORVANE_CHECK(next());
      if (!at<token::Number>()) return fail("Expected denominator inside '(', got ");
      den = std::get<token::Number>(token_).num;
      KORVANE_CHECK(next());
    }
    if (!at<token::RParen>()) return error("Expected ')'");
    KORVANE_CHECK(next());
    // Checked only after ')' is consumed, so an unclosed "(1/0" reports the missing ')' rather
    // than the zero.
    if (den == 0) return error("Zero denominator in exponent (" + std::to_string(num) + "/0)");
    return power(unit, num, den);
  }

  // The name and the trailing exponent: the first digit from the second byte on after
  // which the rest reads as a 64-bit integer decides; zero there means no split.
  Result<RationalUnit> symbol(const std::string& text) const {
    std::string name = text;
    std::int64_t exponent = 1;
    // Worked: "co2" splits at i = 2 into co², "h2o" never reads to the end and stays whole, and
    // "m" plus twenty 9s overflows at i = 1 and 2, then splits at i = 3 as "m99" to the power
    // 999999999999999999.
    for (std::size_t i = 1; i < text.size(); ++i) {
      if (text[i] < '0' || text[i] > '9') continue;
      std::int64_t value = 0;
      const auto [end, status] = std::from_chars(text.data() + i, text.data() + text.size(), value);
      if (status != std::errc() || end != text.data() + text.size()) continue;
      // A zero exponent is never split off: "m0" and "m00" stay symbols of their own.
      if (value != 0) name = text.substr(0, i), exponent = value;
      break;
    }
    RationalUnit unit;
    // With a registry an unknown name fails with its error unchanged, not rewrapped; without one
    // every name is its own dimension.
    if (registry_ != nullptr) {
      KORVANE_TRY(unit, registry_->require_unit(name));
    } else {
      unit = RationalUnit::new_from_dimensions({{name, Fraction{1, 1}}});
    }
    // An unsplit name returns the looked-up unit, offset and all; a split one goes through
    // power(), so "degC1" keeps the offset and "degC2" does not.
    if (name.size() == text.size()) return unit;
    return power(unit, exponent, 1);
  }

  Lexer lexer_;
  // May be null, meaning no registry.
  const UnitRegistry* registry_;
  Token token_ = token::Eof{};
  // Open parentheses around the current factor, compared with Parser::kMaxDepth.
  int depth_ = 0;
};

// The debug text of a unit, or of the error in its place.
std::string outcome(const Result<RationalUnit>& result) {
  return result ? result->debug() : "error " + result.error().debug();
}

const RegistryFromConf& default_conf() {
  // Built once on first use and shared by every test below.
  static const RegistryFromConf conf = build_registry_from_conf();
  return conf;
}

TEST(UnitParser, TextsWithoutARegistryBecomeTheirOwnDimensions) {
  struct Row {
    const char* text;
    Exponents exponents;
    const char* display;
  };
  // "J/kg K" puts K in the numerator and "J/(kg K)" in the denominator; "m^0" cancels to no
  // dimensions; the display name is the trimmed text.
  const Row rows[] = {
      {"", {}, ""},
      {" \t ", {}, ""},
      {"kg*m/s^2", {{"kg", {1, 1}}, {"m", {1, 1}}, {"s", {-2, 1}}}, "kg*m/s^2"},
      {"km", {{"km", {1, 1}}}, "km"},
      {"  N\u00b7m ", {{"N", {1, 1}}, {"m", {1, 1}}}, "N\u00b7m"},
      {"kg\u22c5m", {{"kg", {1, 1}}, {"m", {1, 1}}}, "kg\u22c5m"},
      {"m\u00b2", {{"m", {2, 1}}}, "m\u00b2"},
      {"m\u207b\u00b9", {{"m", {-1, 1}}}, "m\u207b\u00b9"},
      {"x\u2082", {{"x", {2, 1}}}, "x\u2082"},
      {"1/s", {{"s", {-1, 1}}}, "1/s"},
      {"m2", {{"m", {2, 1}}}, "m2"},
      {"co2", {{"co", {2, 1}}}, "co2"},
      {"m02", {{"m", {2, 1}}}, "m02"},
      {"h2o", {{"h2o", {1, 1}}}, "h2o"},
      {"m0", {{"m0", {1, 1}}}, "m0"},
      {"m2^3", {{"m", {6, 1}}}, "m2^3"},
      {"m 2", {{"m", {2, 1}}}, "m 2"},
      {"m-2", {{"m", {-2, 1}}}, "m-2"},
      {"(m/s)2", {{"m", {2, 1}}, {"s", {-2, 1}}}, "(m/s)2"},
      {"m**2", {{"m", {2, 1}}}, "m**2"},
      {"m^(1/2)", {{"m", {1, 2}}}, "m^(1/2)"},
      {"s^(-3/2)", {{"s", {-3, 2}}}, "s^(-3/2)"},
      {"m^(2/-4)", {{"m", {-1, 2}}}, "m^(2/-4)"},
      {"m^(2)", {{"m", {2, 1}}}, "m^(2)"},
      {"m^0", {}, "m^0"},
      {"J/kg K", {{"J", {1, 1}}, {"K", {1, 1}}, {"kg", {-1, 1}}}, "J/kg K"},
      {"J/(kg K)", {{"J", {1, 1}}, {"K", {-1, 1}}, {"kg", {-1, 1}}}, "J/(kg K)"},
      {"\u00b5F \u03a9 \u00b0C $ %",
       {{"$", {1, 1}}, {"%", {1, 1}}, {"\u00b0C", {1, 1}}, {"\u00b5F", {1, 1}}, {"\u03a9", {1, 1}}},
       "\u00b5F \u03a9 \u00b0C $ %"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const Result<RationalUnit> unit = Parser::parse_expression_impl(row.text, nullptr);
    ASSERT_TRUE(unit.has_value()) << unit.error().display();
    EXPECT_EQ(unit->dimensions_map(), coherent(row.exponents).dimensions_map());
    // Both the dimension maps and the whole units are compared, so a difference in scale or any
    // other compared field also fails.
    EXPECT_EQ(*unit, coherent(row.exponents));
    EXPECT_EQ(unit->display_name(), std::optional<std::string>(row.display));
  }
}

// Awkward texts: every exponent form, cancelling symbols, parentheses, superscripts,
// middle dots, symbols beyond ASCII, overflow in every place and broken endings. Each is
// parsed with and without the default registry and must give the very unit (debug text:
// entries, scale, offset, id and display name) or error of the chain of unit operations.
TEST(UnitParser, OnePassProductAgreesWithTheChainOfUnitOperations) {
  const std::string max = "9223372036854775807";     // INT64_MAX
  const std::string half = "4611686018427387904";    // 2^62
  const std::string root = "3037000500";             // just above sqrt(INT64_MAX)
  // Exactly kMaxDepth levels, the deepest the parser accepts.
  const std::string deep = std::string(Parser::kMaxDepth, '(') + "m/s" + std::string(Parser::kMaxDepth, ')');
  struct Row {
    std::string text;
    bool parses;  // without a registry
  };
  const Row rows[] = {
      // exponent forms
      {"m2", true}, {"m^2", true}, {"m^-2", true}, {"m-2", true}, {"m 2", true}, {"m**2", true},
      {"m**-2", true}, {"m^(2)", true}, {"m^(1/2)", true}, {"s^(-3/2)", true}, {"m^(2/-4)", true},
      {"m^(6/4)", true}, {"m^(-4/-6)", true}, {"m^(0)", true}, {"m^0", true}, {"m^(0/5)", true},
      {"m0", true}, {"m02", true}, {"m00", true}, {"m2^3", true}, {"m2 3", true}, {"m2^(1/2)", true},
      {"h2o2", true}, {"cm3/s", true}, {"x1y2", true}, {"m1", true}, {"m" + max, true},
      {"m99999999999999999999", true}, {"m 1", true}, {"(m/s)2", true}, {"(m/s)^-1", true},
      {"(m/s)^(1/2)", true}, {"(m^2 s)^(3/2)", true},
      // cancelling symbols and neutral factors
      {"m/m", true}, {"kg*m/kg/m", true}, {"m^2/m/m", true}, {"(m/s)*(s/m)", true},
      {"m^(1/2)*m^(1/2)/m", true}, {"s^(-3/2)*s^(3/2)", true}, {"1/m*m", true}, {"m*1", true}, {"1", true},
      {"1/1", true}, {"(1)", true}, {"1^5", true}, {"((m))", true}, {"m/(m)", true}, {"J/kg K", true},
      {"J/(kg K)", true}, {"a/b/c", true}, {"a/(b/c)", true}, {"a*(b*(c*(d)))", true},
      {"a b c d e f g h i j k l m n o p q r s t u v w x y z a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q", true},
      {"m^(1/3)*m^(1/6)*m^(1/2)", true}, {"(m*s)/(s*m)", true}, {"1/(1/(1/m))", true}, {deep, true},
      // superscripts, subscripts, middle dots, white space and symbols beyond ASCII
      {"N\u00b7m", true}, {"kg\u22c5m", true}, {"m\u00b2\u00b7s\u207b\u00b9", true}, {"m\u207b\u00b9", true},
      {"x\u2082", true}, {"m\u00b2\u00b3", true}, {"m\u2070", true}, {"m\u207b\u2074\u2075", true},
      {"(m/s)\u00b2", true}, {"m^\u207b\u00b2", true}, {"\u00b5F \u03a9 \u00b0C $ %", true},
      {"\u00c5\u00b2/\u03b1\u03b2", true}, {"\u65e5\u672c*\u65e5\u672c", true}, {"a_b2*_", true},
      {"degC*1", true}, {"1*degF", true}, {"m/m*degC", true}, {"degC^(3/3)*1", true}, {"degC*m", true},
      {"s/degF^2", true}, {"(degC)^-1", true}, {"1/degC", true}, {"\u00a0m\u3000", true}, {"m\u2028s", true}, {" \t\n", true}, {"", true}, {"  kg*m/s^2 ", true},
      {"kg\u00b7m\u00b2\u00b7s\u207b\u00b3\u00b7A\u207b\u00b9", true},
      // overflow in every place
      {"m^" + max + "*m", false}, {"m^" + max + "/m", true}, {"m^-" + max + "/m", true},
      {"m^-" + max + "/m/m", false}, {"1/(s/m^" + max + "/m)", false}, {"(m^" + half + ")^2", false},
      {"(m^" + half + ")^-2", true}, {"m" + max + "^2", false}, {"m" + max + "*m", false},
      {"m^(1/" + max + ")*m^(1/9223372036854775806)", false}, {"(m^(1/" + root + "))^(1/" + root + ")", false},
      {"(a^" + max + "*b^" + max + ")^2", false}, {"b^" + max + "*a^" + max + "*(a*b)", false},
      {"(B^" + max + " a^" + max + ")^-2", false}, {"m^" + max + "*(m^-1)*m", true},
      {"(m/m^" + max + ")^-1*m", true}, {"(m/m^" + max + ")^-1*m*m", false},
      // broken endings and refused characters
      {"m*", false}, {"m/", false}, {"m^", false}, {"m^(", false}, {"m^(1", false}, {"m^(1/", false},
      {"m^(1/2", false}, {"m^(1/0)", false}, {"m^(x)", false}, {"m^(1/x)", false}, {"m^(1 2)", false},
      {"m**", false}, {"(m", false}, {"(", false}, {")", false}, {"m)", false}, {"m^2^3", false}, {"m-", false},
      {"m - s", false}, {"-", false}, {"*m", false}, {"2", false}, {"2m", false}, {"m.", false},
      {"m\u00d7s", false}, {"m\u2212\u00b9", false}, {"99999999999999999999", false},
      {"m^99999999999999999999", false}, {"m^-", false}, {"m\xff", false}, {"\xc3", false},
      {"(" + deep + ")", false}, {"(((m^x)))", false}, {"m^(1/2)^2", false},
  };
  const UnitRegistry* registries[] = {nullptr, &default_conf().registry};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text.size() > 60 ? row.text.substr(0, 60) + "..." : row.text);
    // Pins whether the row parses at all, so the parser and the chain failing alike cannot hide a
    // wrong outcome.
    EXPECT_EQ(Parser::parse_expression_impl(row.text, nullptr).has_value(), row.parses);
    for (const UnitRegistry* registry : registries) {
      SCOPED_TRACE(registry == nullptr ? "without a registry" : "with the default registry");
      // Debug texts are compared, so success or failure, and each error's text, must agree.
      EXPECT_EQ(outcome(Parser::parse_expression_impl(row.text, registry)),
                outcome(ChainOracle::parse(row.text, registry)));
    }
  }
}

// A text of 600 factors, drawn from a fixed sequence, against the same chain.
TEST(UnitParser, SixHundredFactorsAgreeWithTheChainOfUnitOperations) {
  struct Row {
    const char* name;
    std::vector<std::string> symbols;
    const UnitRegistry* registry;
  };
  // The second row uses registry symbols, so every factor must resolve; the first has no registry,
  // and its x2 splits to x².
  const Row rows[] = {
      {"own dimensions",
       {"m", "s", "kg", "A", "K", "mol", "cd", "N", "J", "x2", "\u00b5F", "\u03a9", "\u00b0C", "a_b", "q"},
       nullptr},
      {"registry units", {"m", "s", "kg", "A", "K", "mol", "cd", "N", "J", "W", "km", "h", "g", "cm"},
       &default_conf().registry},
  };
  // "*", "/" and the empty exponent appear twice to weight the draws.
  const char* operators[] = {"*", "/", " ", "\u00b7", "*", "/"};
  const char* exponents[] = {"", "^2", "^-1", "\u00b2", "\u207b\u00b3", "^(1/2)", "^(-3/4)", "", "**3", " 2"};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string text = row.symbols[0];
    // A fixed seed and linear congruential step make the 600-factor text the same on every run.
    std::uint32_t state = 12345;
    const auto draw = [&state](std::size_t n) {
      state = state * 1103515245u + 12345u;
      // Shifting out the low 8 bits drops the step's least random bits before the modulus.
      return static_cast<std::size_t>((state >> 8) % n);
    };
    for (int i = 1; i < 600; ++i) {
      text += operators[draw(std::size(operators))];
      const std::string symbol = row.symbols[draw(row.symbols.size())];
      // Every 50th factor is a parenthesised quotient of two drawn symbols.
      text += i % 50 == 0 ? "(" + symbol + "/" + row.symbols[draw(row.symbols.size())] + ")" : symbol;
      text += exponents[draw(std::size(exponents))];
    }
    const Result<RationalUnit> parsed = Parser::parse_expression_impl(text, row.registry);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().display();
    // More than five dimensions shows the text did not collapse to a few cancelling symbols.
    EXPECT_GT(parsed->dimensions().size(), 5u);
    EXPECT_EQ(outcome(parsed), outcome(ChainOracle::parse(text, row.registry)));
  }
}

TEST(UnitParser, MalformedTextsFailWithExactMessages) {
  struct Row {
    std::string text;
    std::string message;
  };
  const Row rows[] = {
      {"2/s", "Unexpected token in factor: Number(2, 1)"},
      {"m*", "Unexpected token in factor: Eof"},
      {"/m", "Unexpected token in factor: Div"},
      {"m)", "Trailing tokens after expression: RParen"},
      {"m^2^3", "Trailing tokens after expression: Pow"},
      {"(m", "Expected ')'"},
      {"m^x", "Expected exponent number after '^', got Symbol(\"x\")"},
      {"m^", "Expected exponent number after '^', got Eof"},
      {"m^(x)", "Expected exponent number inside '(', got Symbol(\"x\")"},
      {"m^(1/x)", "Expected denominator inside '(', got Symbol(\"x\")"},
      {"m^(1 2)", "Expected ')'"},
      {"m^0.5", "Unexpected character '.'"},
      {"m - s", "Unexpected character '-'"},
      {"m-", "Unexpected character '-'"},
      {"m+s", "Unexpected character '+'"},
      {"m\u00d7s", "Unexpected character '\u00d7'"},
      {"m\u2212\u00b9", "Unexpected character '\u2212'"},
      {"99999999999999999999", "Invalid integer"},
      {"m^-99999999999999999999", "Invalid integer"},
      {"m^9223372036854775808", "Invalid integer"},
      // The digits after a minus are read before they are negated.
      {"m^-9223372036854775808", "Invalid integer"},
      {"m^(1/0)", "Zero denominator in exponent (1/0)"},
      {"m^(0/0)", "Zero denominator in exponent (0/0)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const Result<RationalUnit> unit = Parser::parse_expression_impl(row.text, nullptr);
    EXPECT_EQ(parse_message(unit), row.message);
    if (!unit) {
      // The display text adds the "Parse error: " prefix to each message.
      EXPECT_EQ(unit.error().display(), "Parse error: " + row.message);
    }
  }
}

TEST(UnitParser, LimitsAreRefusedAsParseErrorsOneStepBeyond) {
  // Exactly kMaxDepth levels parse; wrapping once more is refused.
  const std::string deep_ok = std::string(Parser::kMaxDepth, '(') + "m" + std::string(Parser::kMaxDepth, ')');
  struct Row {
    std::string text;
    const char* message;  // "<parsed ...>" when it parses
  };
  const Row rows[] = {
      {deep_ok, "<parsed m>"},
      {"(" + deep_ok + ")", "Unit expression nests parentheses deeper than 256 levels"},
      // Exponents stay exact 64-bit fractions; one step past the range is refused.
      {"m^9223372036854775807/m", "<parsed m^9223372036854775806>"},
      {"m^9223372036854775807*m", "Exponent of 'm' does not fit 64-bit integers"},
      {"m^4611686018427387904^2", "Trailing tokens after expression: Pow"},
      {"(m^4611686018427387904)^2", "Exponent of 'm' does not fit 64-bit integers"},
      {"(m^4611686018427387903)^2", "<parsed m^9223372036854775806>"},
      {"s/m^9223372036854775807/m", "<parsed m^-9223372036854775808 * s>"},
      {"s/m^9223372036854775807/m/m", "Exponent of 'm' does not fit 64-bit integers"},
      {"1/(s/m^9223372036854775807/m)", "Exponent of 'm' does not fit 64-bit integers"},
  };
  // Worked: max − 1 fits while max + 1 does not; (2^62 − 1)·2 = 9223372036854775806 fits while
  // 2^62·2 = 2^63 does not; −max − 1 is the least 64-bit value and fits, one step below does not,
  // and inverting it under 1/(…) overflows too.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text.size() > 40 ? row.text.substr(0, 40) + "..." : row.text);
    EXPECT_EQ(parse_message(Parser::parse_expression_impl(row.text, nullptr)), row.message);
  }
}

TEST(UnitParser, SymbolsResolveThroughTheDefaultRegistry) {
  const UnitRegistry& registry = default_conf().registry;
  // Dereferences get_unit, so each symbol named here must be in the default registry.
  const auto unit = [&](std::string_view symbol) { return *registry.get_unit(symbol); };
  const auto scaled = [](RationalUnit base, double factor) {
    // Multiplies the existing scale as a prefix does: mL is L × 1e-3, kOhm is Ohm × 1e3.
    base.set_scale(base.scale() * factor);
    return base;
  };
  struct Row {
    const char* text;
    RationalUnit expected;
  };
  const Row rows[] = {
      {"  km/h ", unit("km").div(unit("h"))},
      {"kg*m/s^2", unit("N")},
      {"J/kg K", unit("J").mul(unit("K")).div(unit("kg"))},
      {"J/(kg K)", unit("J").div(unit("kg").mul(unit("K")))},
      {"m2", unit("m").pow(2, 1)},
      {"cm3", unit("cm").pow(3, 1)},
      {"m\u00b2", unit("m").pow(2, 1)},
      {"mL", scaled(unit("L"), 1e-3)},
      {"kOhm", scaled(unit("Ohm"), 1e3)},
      {"degC", unit("degC")},
      {"\u03a9", unit("Ohm")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const Result<RationalUnit> parsed = Parser::parse_expression_impl(row.text, &registry);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().display();
    EXPECT_EQ(parsed->dimensions_map(), row.expected.dimensions_map());
    EXPECT_DOUBLE_EQ(parsed->scale(), row.expected.scale());
    EXPECT_EQ(parsed->offset(), row.expected.offset());
    EXPECT_EQ(parsed->display_name(), std::optional<std::string>(std::string(unicode::trim(row.text))));
  }
  // The power 1 and the plain number 1 leave a unit with an offset as it is, offset
  // included; every other composition is one of its difference unit
  // (OffsetUnitsComposeAsTheirDifferenceUnits).
  struct PowerRow {
    const char* text;
    double offset;
    double scale;
  };
  // degF's offset 255.372… is 459.67·5/9 in base; powers of 1 and neutral factors keep each
  // temperature's offset, while km and delta_degC*m have none to keep.
  const PowerRow powers[] = {
      {"degC^1", 273.15, 1.0},      {"degC1", 273.15, 1.0},       {"(degC)^1", 273.15, 1.0},
      {"degC^(2/2)", 273.15, 1.0},  {"degC**1", 273.15, 1.0},     {"degF^1", 255.3722222222222, 5.0 / 9.0},
      {"km^1", 0.0, 1000.0},        {"degC", 273.15, 1.0},        {"degC*1", 273.15, 1.0},
      {"1*degC", 273.15, 1.0},      {"degF/1", 255.3722222222222, 5.0 / 9.0},
      {"(degC*1)^1", 273.15, 1.0},  {"m/m*degC", 273.15, 1.0},    {"delta_degC*m", 0.0, 1.0},
  };
  for (const PowerRow& row : powers) {
    SCOPED_TRACE(row.text);
    const Result<RationalUnit> parsed = Parser::parse_expression_impl(row.text, &registry);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().display();
    EXPECT_DOUBLE_EQ(parsed->offset(), row.offset);
    EXPECT_DOUBLE_EQ(parsed->scale(), row.scale);
  }
  // A symbol to the power 1 is the symbol's unit and is shown as its name; any other text
  // is shown as written.
  const std::pair<const char*, const char*> shown[] = {
      {"degC^1", "degC"}, {"degC1", "degC"},        {"degC**1", "degC"},  {" m^(1) ", "m"},
      {"km^1", "km"},     {"m\u00b9", "m"},          {"m^1*s", "m^1*s"}, {"(degC)^1", "(degC)^1"},
      {"m^2", "m^2"},     {"degC^1/1", "degC^1/1"},
  };
  // "(degC)^1" starts with '(' and "m^1*s" has more tokens, so both keep their text as written.
  for (const auto& [text, name] : shown) {
    SCOPED_TRACE(text);
    const Result<RationalUnit> parsed = Parser::parse_expression_impl(text, &registry);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().display();
    EXPECT_EQ(parsed->display_name(), std::optional<std::string>(name));
  }
}

// Composed with another unit, or to a power other than 1, a unit with an offset is its
// difference unit: each text reads as the same text with delta_degC and delta_degF in
// place of the temperatures (dimensions and scale), with no offset, its display name the
// text as written.
TEST(UnitParser, OffsetUnitsComposeAsTheirDifferenceUnits) {
  const UnitRegistry& registry = default_conf().registry;
  struct Row {
    const char* text;
    const char* difference;
  };
  const Row rows[] = {
      {"degC*m", "delta_degC*m"},
      {"m*degC", "m*delta_degC"},
      {"degC/s", "delta_degC/s"},
      {"km/h * \u00b0F", "km/h * delta_degF"},
      {"degC m", "delta_degC m"},
      {"1/degC", "1/delta_degC"},
      {"m/m/degC", "m/m/delta_degC"},
      {"km/m*degC", "km/m*delta_degC"},
      {"degC*degF", "delta_degC*delta_degF"},
      {"degC/degF", "delta_degC/delta_degF"},
      {"degC*K", "delta_degC*K"},
      {"degC*delta_degC", "delta_degC*delta_degC"},
      {"kg*(degC)", "kg*(delta_degC)"},
      {"(degC*m)^2", "(delta_degC*m)^2"},
      {"degC^1*m", "delta_degC*m"},
      {"J/(kg*degC)", "J/(kg*K)"},
      {"W/(m*degF)", "W/(m*delta_degF)"},
      {"degF/min", "delta_degF/min"},
      {"degF^2", "delta_degF^2"},
      {"degC2", "K^2"},
      {"degC^-1", "K^-1"},
      {"degC^0", "1"},
      {"degC^(1/2)", "K^(1/2)"},
      {"(degC)^3", "K^3"},
      {"(1*degC)^2", "K^2"},
      {"m*degF^2", "m*delta_degF^2"},
      {"fahrenheit**-1", "delta_degF**-1"},
  };
  // Only dimensions and scale are compared, so K may stand for delta_degC in a row, as J/(kg*degC)
  // against J/(kg*K) shows.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const Result<RationalUnit> parsed = Parser::parse_expression_impl(row.text, &registry);
    const Result<RationalUnit> expected = Parser::parse_expression_impl(row.difference, &registry);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().display();
    ASSERT_TRUE(expected.has_value()) << expected.error().display();
    EXPECT_EQ(parsed->dimensions_map(), expected->dimensions_map());
    EXPECT_DOUBLE_EQ(parsed->scale(), expected->scale());
    // Bits are compared, so even a −0.0 offset would fail.
    EXPECT_EQ(double_bits(parsed->offset()), double_bits(0.0));
    EXPECT_EQ(parsed->display_name(), std::optional<std::string>(row.text));
  }
  // The values the rows stand for, written out: a specific heat per degree Celsius is one
  // per kelvin, a heating rate in degF/min is 5/9 K per 60 s.
  const Result<RationalUnit> heat = Parser::parse_expression_impl("J/(kg*degC)", &registry);
  ASSERT_TRUE(heat.has_value());
  const RationalUnit per_kilogram_kelvin =
      registry.get_unit("J")->div(*registry.get_unit("kg")).div(*registry.get_unit("K"));
  EXPECT_EQ(heat->dimensions_map(), per_kilogram_kelvin.dimensions_map());
  EXPECT_DOUBLE_EQ(heat->scale(), 1.0);
  const Result<RationalUnit> rate = Parser::parse_expression_impl("degF/min", &registry);
  ASSERT_TRUE(rate.has_value());
  EXPECT_DOUBLE_EQ(rate->scale(), 5.0 / 9.0 / 60.0);
}

TEST(UnitParser, UnknownSymbolsNameTheSplitNameAndTheClosestSymbol) {
  const UnitRegistry& registry = default_conf().registry;
  struct Row {
    const char* text;
    const char* symbol;
  };
  const Row rows[] = {{"xyz2", "xyz"}, {"h2o", "h2o"}, {"m*Kgg", "Kgg"}, {"metr/s", "metr"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const Result<RationalUnit> parsed = Parser::parse_expression_impl(row.text, &registry);
    ASSERT_FALSE(parsed.has_value());
    // The error names the name after splitting, so "xyz2" reports "xyz" while "h2o" is not split;
    // the suggestion is whatever closest_symbol gives.
    EXPECT_EQ(parsed.error(), KorvaneError(error::UnknownUnit{row.symbol, registry.closest_symbol(row.symbol)}));
  }
  // metro and meter are both one edit away; metro shares the longer lead.
  EXPECT_EQ(Parser::parse_expression_impl("metr", &registry).error().display(),
            "Unknown unit 'metr' \u2014 did you mean 'metro'?");
  // The token after a symbol is read before the symbol is looked up.
  EXPECT_EQ(parse_message(Parser::parse_expression_impl("xyz.", &registry)), "Unexpected character '.'");
}

TEST(UnitParser, ParseExpressionResolvesAgainstConfiguration) {
  // parse_expression resolves against the configuration's registry, so kOhm reads as Ohm × 1000.
  const Result<RationalUnit> parsed = Parser::parse_expression("kOhm");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->dimensions_map(), default_conf().registry.get_unit("Ohm")->dimensions_map());
  EXPECT_DOUBLE_EQ(parsed->scale(), 1000.0);
  // The logarithmic lines of the default text register nothing.
  EXPECT_EQ(Parser::parse_expression("dB").error(),
            KorvaneError(error::UnknownUnit{"dB", default_conf().registry.closest_symbol("dB")}));
}

TEST(UnitLexer, TokensAndTheirDebugTexts) {
  // The text covers "**" as Pow, the middle dot as Mul, superscript digits as one number
  // (Number(10, 1)) and '^' before a signed number, ending at a quote the lexer refuses.
  const std::string text = normalise_unit_text("  kg**2 \u00b7(m/\u00b9\u2070)^-3 \"q\"");
  Lexer lexer(text);
  std::vector<std::string> texts;
  // At most 16 reads, so a lexer that never reaches Eof cannot loop forever.
  for (int i = 0; i < 16; ++i) {
    const Result<Token> token = lexer.next_token();
    if (!token) {
      texts.push_back(token.error().display());
      break;
    }
    texts.push_back(token_debug(*token));
    if (std::holds_alternative<token::Eof>(*token)) break;
  }
  const std::vector<std::string> expected = {"Symbol(\"kg\")", "Pow",   "Number(2, 1)",  "Mul",  "LParen",
                                             "Symbol(\"m\")",  "Div",   "Number(10, 1)", "RParen", "Pow",
                                             "Number(-3, 1)",  "Parse error: Unexpected character '\"'"};
  EXPECT_EQ(texts, expected);
  // Quotes and backslashes in a symbol are escaped in its debug text.
  EXPECT_EQ(token_debug(token::Symbol{"a\"b\\"}), R"(Symbol("a\"b\\"))");
  Lexer empty("");
  // Reading past the end keeps returning Eof rather than failing.
  EXPECT_EQ(*empty.next_token(), Token(token::Eof{}));
  EXPECT_EQ(*empty.next_token(), Token(token::Eof{}));
}

}  // namespace
}  // namespace korvane
