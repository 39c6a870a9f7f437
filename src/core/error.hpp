// KorvaneError: the one error type of the system, and the helpers that carry it
// through std::expected results.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/fault.hpp"

namespace korvane {

// The fourteen variants, in declaration order. Field names appear in the debug text.
namespace error {
struct UnitMismatch {
  std::string expected; std::string actual;
  bool operator==(const UnitMismatch&) const = default;
};
struct UnknownUnit {
  std::string symbol; std::optional<std::string> suggestion;
  bool operator==(const UnknownUnit&) const = default;
};
struct IncompatibleDimensions {
  std::string_view op; std::string dim1; std::string dim2;
  bool operator==(const IncompatibleDimensions&) const = default;
};
struct DivisionByZero {
  std::string text;
  bool operator==(const DivisionByZero&) const = default;
};
struct DomainError {
  std::string text;
  bool operator==(const DomainError&) const = default;
};
struct NonConstantExponent {
  std::string text;
  bool operator==(const NonConstantExponent&) const = default;
};
struct NonLinearArgument {
  std::string_view function;
  bool operator==(const NonLinearArgument&) const = default;
};
struct UnsupportedIntegration {
  std::string text;
  bool operator==(const UnsupportedIntegration&) const = default;
};
struct ArrowError {
  std::string text;
  bool operator==(const ArrowError&) const = default;
};
struct CovarianceError {
  std::string text;
  bool operator==(const CovarianceError&) const = default;
};
struct ParseError {
  std::string text;
  bool operator==(const ParseError&) const = default;
};
struct Generic {
  std::string text;
  bool operator==(const Generic&) const = default;
};
struct ContractViolation {
  std::string decorator; std::string message;
  bool operator==(const ContractViolation&) const = default;
};
struct AssertionFailed {
  std::string_view kind; std::string message;
  bool operator==(const AssertionFailed&) const = default;
};
}  // namespace error

class KorvaneError {
 public:
  using Variant = std::variant<error::UnitMismatch, error::UnknownUnit, error::IncompatibleDimensions,
                               error::DivisionByZero, error::DomainError, error::NonConstantExponent,
                               error::NonLinearArgument, error::UnsupportedIntegration, error::ArrowError,
                               error::CovarianceError, error::ParseError, error::Generic,
                               error::ContractViolation, error::AssertionFailed>;

  template <class V>
    requires std::is_constructible_v<Variant, V&&>
  KorvaneError(V&& v) : value_(std::forward<V>(v)) {}  // NOLINT: implicit from any variant

  // The common case: a full-sentence message.
  static KorvaneError generic(std::string message) { return error::Generic{std::move(message)}; }

  const Variant& variant() const { return value_; }
  template <class V>
  bool is() const { return std::holds_alternative<V>(value_); }

  // What users see: the variant's display template filled in.
  std::string display() const;
  // The structural form: variant name and fields, texts quoted and escaped.
  std::string debug() const;

  friend bool operator==(const KorvaneError&, const KorvaneError&) = default;

 private:
  Variant value_;
};

template <class T>
using Result = std::expected<T, KorvaneError>;

// Quotes `text` the way the debug form shows texts: double quotes, backslash escapes
// for quotes, backslashes and common controls, \u{..} for other unprintable code points.
std::string debug_quote(std::string_view text);

}  // namespace korvane

#define KORVANE_CONCAT_INNER(a, b) a##b
#define KORVANE_CONCAT(a, b) KORVANE_CONCAT_INNER(a, b)

// KORVANE_TRY(auto x, expr): evaluates a Result; on error returns it from the enclosing
// function, otherwise declares x with the value.
#define KORVANE_TRY(decl, expr) KORVANE_TRY_IMPL(KORVANE_CONCAT(korvane_try_, __LINE__), decl, expr)
#define KORVANE_TRY_IMPL(tmp, decl, expr)                  \
  auto tmp = (expr);                                       \
  if (!tmp.has_value()) return std::unexpected(std::move(tmp).error()); \
  decl = std::move(tmp).value()

// KORVANE_CHECK(expr): evaluates a Result<void> (or any Result whose value is unused)
// and returns its error from the enclosing function.
#define KORVANE_CHECK(expr)                                                   \
  do {                                                                        \
    auto korvane_check_result = (expr);                                       \
    if (!korvane_check_result.has_value())                                    \
      return std::unexpected(std::move(korvane_check_result).error());        \
  } while (false)
