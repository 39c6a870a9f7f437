// The unit-expression parser: a table of texts with their units or exact messages,
// without a registry and against the registry of the default configuration.
#include "core/units/parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "core/text/unicode.hpp"
#include "core/units/conf.hpp"

namespace korvane {
namespace {

using Exponents = std::vector<std::pair<std::string, Fraction>>;

RationalUnit coherent(const Exponents& exponents, double scale = 1.0) {
  DimensionMap map;
  for (const auto& [symbol, exponent] : exponents) map.emplace(symbol, exponent);
  RationalUnit unit = RationalUnit::new_from_dimensions(map);
  unit.set_scale(scale);
  return unit;
}

// The message of a ParseError, or a note that the result was something else.
std::string parse_message(const Result<RationalUnit>& result) {
  if (result) return "<parsed " + result->base_repr() + ">";
  if (const auto* parse = std::get_if<error::ParseError>(&result.error().variant())) return parse->text;
  return "<not a ParseError: " + result.error().debug() + ">";
}

const RegistryFromConf& default_conf() {
  static const RegistryFromConf conf = build_registry_from_conf();
  return conf;
}

TEST(UnitParser, TextsWithoutARegistryBecomeTheirOwnDimensions) {
  struct Row {
    const char* text;
    Exponents exponents;
    const char* display;
  };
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
    EXPECT_EQ(*unit, coherent(row.exponents));
    EXPECT_EQ(unit->display_name(), std::optional<std::string>(row.display));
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
      EXPECT_EQ(unit.error().display(), "Parse error: " + row.message);
    }
  }
}

TEST(UnitParser, LimitsAreRefusedAsParseErrorsOneStepBeyond) {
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
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text.size() > 40 ? row.text.substr(0, 40) + "..." : row.text);
    EXPECT_EQ(parse_message(Parser::parse_expression_impl(row.text, nullptr)), row.message);
  }
}

TEST(UnitParser, SymbolsResolveThroughTheDefaultRegistry) {
  const UnitRegistry& registry = default_conf().registry;
  const auto unit = [&](std::string_view symbol) { return *registry.get_unit(symbol); };
  const auto scaled = [](RationalUnit base, double factor) {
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
  // A lone affine symbol keeps its offset; any arithmetic on it drops it.
  EXPECT_EQ(Parser::parse_expression_impl("degC", &registry)->offset(), 273.15);
  EXPECT_EQ(Parser::parse_expression_impl("degC*1", &registry)->offset(), 0.0);
  EXPECT_EQ(Parser::parse_expression_impl("degC2", &registry)->offset(), 0.0);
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
    EXPECT_EQ(parsed.error(), KorvaneError(error::UnknownUnit{row.symbol, registry.closest_symbol(row.symbol)}));
  }
  // metro and meter are both one edit away; metro shares the longer lead.
  EXPECT_EQ(Parser::parse_expression_impl("metr", &registry).error().display(),
            "Unknown unit 'metr' \u2014 did you mean 'metro'?");
  // The token after a symbol is read before the symbol is looked up.
  EXPECT_EQ(parse_message(Parser::parse_expression_impl("xyz.", &registry)), "Unexpected character '.'");
}

TEST(UnitParser, ParseExpressionResolvesAgainstConfiguration) {
  const Result<RationalUnit> parsed = Parser::parse_expression("kOhm");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->dimensions_map(), default_conf().registry.get_unit("Ohm")->dimensions_map());
  EXPECT_DOUBLE_EQ(parsed->scale(), 1000.0);
  // The logarithmic lines of the default text register nothing.
  EXPECT_EQ(Parser::parse_expression("dB").error(),
            KorvaneError(error::UnknownUnit{"dB", default_conf().registry.closest_symbol("dB")}));
}

TEST(UnitLexer, TokensAndTheirDebugTexts) {
  const std::string text = normalise_unit_text("  kg**2 \u00b7(m/\u00b9\u2070)^-3 \"q\"");
  Lexer lexer(text);
  std::vector<std::string> texts;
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
  EXPECT_EQ(token_debug(token::Symbol{"a\"b\\"}), R"(Symbol("a\"b\\"))");
  Lexer empty("");
  EXPECT_EQ(*empty.next_token(), Token(token::Eof{}));
  EXPECT_EQ(*empty.next_token(), Token(token::Eof{}));
}

}  // namespace
}  // namespace korvane
