// Display and debug texts of every KorvaneError variant.
#include "core/error.hpp"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// Each error paired with its display text and its debug text.
struct Row {
  KorvaneError error;
  std::string display;
  std::string debug;
};

// Debug texts name the variant, quote strings, show fields by name when the variant has them, and
// show an optional suggestion as None or Some(...).
TEST(KorvaneError, DisplayAndDebugTextsOfEveryVariant) {
  const Row rows[] = {
      {error::UnitMismatch{"m", "s"}, "Unit mismatch: expected 'm', got 's'",
       R"(UnitMismatch { expected: "m", actual: "s" })"},
      {error::UnknownUnit{"xyz", std::nullopt}, "Unknown unit 'xyz'",
       R"(UnknownUnit { symbol: "xyz", suggestion: None })"},
      {error::UnknownUnit{"xyz", "m"}, "Unknown unit 'xyz' \u2014 did you mean 'm'?",
       R"(UnknownUnit { symbol: "xyz", suggestion: Some("m") })"},
      {error::IncompatibleDimensions{"addition", "m", "s"}, "Incompatible dimensions in addition: 'm' vs 's'",
       R"(IncompatibleDimensions { op: "addition", dim1: "m", dim2: "s" })"},
      {error::DivisionByZero{"x / 0"}, "Division by zero: x / 0", R"(DivisionByZero("x / 0"))"},
      {error::DomainError{""}, "Domain error: ", R"(DomainError(""))"},
      {error::NonConstantExponent{"x^y"}, "Non-constant exponent: x^y", R"(NonConstantExponent("x^y"))"},
      {error::NonLinearArgument{"sin"}, "Non-linear argument in integration for sin",
       R"(NonLinearArgument { function: "sin" })"},
      {error::UnsupportedIntegration{"x^x"}, "Unsupported integration pattern: x^x",
       R"(UnsupportedIntegration("x^x"))"},
      {error::ArrowError{"bad"}, "Arrow error: bad", R"(ArrowError("bad"))"},
      {error::CovarianceError{"bad"}, "Covariance error: bad", R"(CovarianceError("bad"))"},
      {error::ParseError{"oops"}, "Parse error: oops", R"(ParseError("oops"))"},
      {KorvaneError::generic("Parse error: oops"), "Parse error: oops", R"(Generic("Parse error: oops"))"},
      {error::ContractViolation{"requires", "x > 0"}, "@requires violated: x > 0",
       R"(ContractViolation { decorator: "requires", message: "x > 0" })"},
      {error::AssertionFailed{"assert", "1 != 2"}, "assert failed: 1 != 2",
       R"(AssertionFailed { kind: "assert", message: "1 != 2" })"},
  };
  for (const Row& row : rows) {
    // Traced by the debug text because two rows share a display text.
    SCOPED_TRACE(row.debug);
    EXPECT_EQ(row.error.display(), row.display);
    EXPECT_EQ(row.error.debug(), row.debug);
  }
}

TEST(KorvaneError, DebugTextEscapesControlsAndKeepsPrintableLetters) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  // The nul case passes a length because the literal alone would end at the nul.
  const Case cases[] = {
      {"tab\there", R"("tab\there")"},
      {"line\nfeed\r", R"("line\nfeed\r")"},
      {std::string("nul\0", 4), R"("nul\0")"},
      {"quote \" and \\", R"("quote \" and \\")"},
      {"\x01\x7f", R"("\u{1}\u{7f}")"},
      {"\u00b5F \u03a9 \u2014", "\"\u00b5F \u03a9 \u2014\""},
      {"zero\u200bwidth", R"("zero\u{200b}width")"},
      {"nb\u00a0sp", R"("nb\u{a0}sp")"},
      {"e\u0301", R"("e\u{301}")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(debug_quote(c.text), c.quoted);
  }
}

// Only the debug text tells a generic error that begins with "Parse error: " from a ParseError,
// whose display carries that same prefix.
TEST(KorvaneError, GenericParseMessageAndParseErrorDisplayAlikeButDebugApart) {
  const KorvaneError grammar = KorvaneError::generic("Parse error: unexpected token");
  const KorvaneError units = error::ParseError{"unexpected token"};
  EXPECT_EQ(grammar.display(), units.display());
  EXPECT_NE(grammar.debug(), units.debug());
}

Result<int> half(int value) {
  // Odd values fail, so halving twice succeeds only for multiples of four.
  if (value % 2 != 0) return std::unexpected(KorvaneError::generic("odd"));
  return value / 2;
}

// KORVANE_TRY returns the first error unchanged: 6 halves to 3, and half(3) fails with "odd",
// while 8 gives 4 and then 2.
Result<int> quarter(int value) {
  KORVANE_TRY(const int h, half(value));
  KORVANE_TRY(const int q, half(h));
  return q;
}

TEST(KorvaneError, TryReturnsTheFirstErrorOrTheValue) {
  EXPECT_EQ(quarter(8).value(), 2);
  EXPECT_EQ(quarter(6).error().display(), "odd");
}

}  // namespace
}  // namespace korvane
