// Display and debug texts of KorvaneError.
#include "core/error.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <vector>

#include "core/overloaded.hpp"
#include "core/text/unicode.hpp"

namespace korvane {
namespace {

// A field's value in the debug text.
std::string debug_value(std::string_view text) { return debug_quote(text); }
// An exact overload for std::string: such an argument converts equally well to string_view and to
// optional<string>, so without it the call would be ambiguous.
std::string debug_value(const std::string& text) { return debug_quote(text); }
std::string debug_value(const std::optional<std::string>& text) {
  // An optional text shows as Some("...") when present and as None when absent.
  return text ? fmt::format("Some({})", debug_quote(*text)) : std::string("None");
}

}  // namespace

// std::visit calls the lambda whose parameter matches the held alternative, so each variant gets
// its own template.
std::string KorvaneError::display() const {
  return std::visit(
      Overloaded{
          [](const error::UnitMismatch& e) {
            return fmt::format("Unit mismatch: expected '{}', got '{}'", e.expected, e.actual);
          },
          [](const error::UnknownUnit& e) {
            // The suggestion, when present, is added as a question after the symbol.
            return e.suggestion
                       ? fmt::format("Unknown unit '{}' \u2014 did you mean '{}'?", e.symbol, *e.suggestion)
                       : fmt::format("Unknown unit '{}'", e.symbol);
          },
          [](const error::IncompatibleDimensions& e) {
            return fmt::format("Incompatible dimensions in {}: '{}' vs '{}'", e.op, e.dim1, e.dim2);
          },
          [](const error::DivisionByZero& e) { return "Division by zero: " + e.text; },
          [](const error::DomainError& e) { return "Domain error: " + e.text; },
          [](const error::NonConstantExponent& e) { return "Non-constant exponent: " + e.text; },
          [](const error::NonLinearArgument& e) {
            return fmt::format("Non-linear argument in integration for {}", e.function);
          },
          [](const error::UnsupportedIntegration& e) { return "Unsupported integration pattern: " + e.text; },
          [](const error::ArrowError& e) { return "Arrow error: " + e.text; },
          [](const error::CovarianceError& e) { return "Covariance error: " + e.text; },
          [](const error::ParseError& e) { return "Parse error: " + e.text; },
          [](const error::Generic& e) { return e.text; },
          [](const error::ContractViolation& e) { return fmt::format("@{} violated: {}", e.decorator, e.message); },
          [](const error::AssertionFailed& e) { return fmt::format("{} failed: {}", e.kind, e.message); },
      },
      value_);
}

// The lambdas are generated from error_kinds.inc: a text-only variant gives Name("text"), and any
// other gives Name { field: value, ... }, each value formatted by the debug_value overload for its
// type.
std::string KorvaneError::debug() const {
  return std::visit(
      Overloaded{
#define KORVANE_FIELD(type, name) fields.push_back(fmt::format(#name ": {}", debug_value(e.name)));
#define KORVANE_ERROR_TEXT(Name) \
  [](const error::Name& e) { return fmt::format(#Name "({})", debug_value(e.text)); },
#define KORVANE_ERROR_FIELDS(Name, each_field)                          \
  [](const error::Name& e) {                                            \
    std::vector<std::string> fields;                                    \
    each_field return fmt::format(#Name " {{ {} }}", fmt::join(fields, ", ")); \
  },
#include "core/error_kinds.inc"
#undef KORVANE_ERROR_FIELDS
#undef KORVANE_ERROR_TEXT
#undef KORVANE_FIELD
      },
      value_);
}

// Walks the text one code point at a time; for example, a\tb becomes "a\tb" with the tab written
// as backslash-t.
std::string debug_quote(std::string_view text) {
  std::string out;
  // Two extra bytes cover the quotes; escapes may still grow the string past this.
  out.reserve(text.size() + 2);
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < text.size()) {
    // The start is kept so the code point's original bytes can be copied out unchanged.
    const std::size_t start = pos;
    const char32_t c = unicode::next_code_point(text, pos);
    switch (c) {
      // next_code_point has already advanced pos, so continue goes straight to the next code
      // point.
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\0': out += "\\0"; continue;
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      default: break;
    }
    // The replacement character is returned both for malformed bytes and for a real encoded
    // U+FFFD; comparing the bytes tells them apart, so a real one falls through to the next
    // branches.
    if (c == unicode::kReplacement && text.substr(start, pos - start) != "\xEF\xBF\xBD") {
      // Malformed UTF-8 never reaches here from our own texts; show the bytes' stand-in.
      out += "\\u{fffd}";
    } else if (unicode::needs_debug_escape(c)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    } else {
      // Printable code points keep their original UTF-8 bytes.
      out.append(text.substr(start, pos - start));
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace korvane
