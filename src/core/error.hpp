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

// The fourteen variants (listed in error_kinds.inc), in declaration order. Field names
// appear in the debug text.
namespace error {
#define KORVANE_FIELD(type, name) type name;
#define KORVANE_ERROR_TEXT(Name) KORVANE_ERROR_FIELDS(Name, KORVANE_FIELD(std::string, text))
#define KORVANE_ERROR_FIELDS(Name, fields)     \
  struct Name {                                \
    fields                                     \
    bool operator==(const Name&) const = default; \
  };
#include "core/error_kinds.inc"
#undef KORVANE_ERROR_FIELDS
#undef KORVANE_ERROR_TEXT
#undef KORVANE_FIELD
}  // namespace error

namespace detail {
// std::variant of every type after the first (a list written with leading commas).
template <class Ignored, class... Ts>
struct VariantOfRest {
  using type = std::variant<Ts...>;
};
}  // namespace detail

class KorvaneError {
 public:
  using Variant = detail::VariantOfRest<void
#define KORVANE_ERROR_TEXT(Name) , error::Name
#define KORVANE_ERROR_FIELDS(Name, fields) , error::Name
#include "core/error_kinds.inc"
#undef KORVANE_ERROR_FIELDS
#undef KORVANE_ERROR_TEXT
                                          >::type;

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
