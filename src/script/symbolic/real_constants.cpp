// Constant subexpressions without a real value: the script's own errors for them.
#include "script/symbolic/real_constants.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <string_view>

#include "core/text/number_text.hpp"
#include "script/symbolic/recursion_guard.hpp"
#include "script/symbolic/simplify.hpp"

namespace korvane::symbolic {
namespace {

// Builds a DomainError whose text names the failing case and the point x, written with the
// script's plain number text.
std::unexpected<KorvaneError> undefined(std::string_view what, double x) {
  return std::unexpected(KorvaneError(
      error::DomainError{fmt::format("{} ({}) is undefined for real numbers", what, text::plain_number_text(x))}));
}

std::unexpected<KorvaneError> division_by_zero() {
  return std::unexpected(KorvaneError::generic("Division by zero"));
}

// The value of the function `kind` at x, or the error of a point outside its real domain.
Result<double> function_at(NodeKind kind, double x) {
  const std::string_view word = function_word(kind);
  switch (kind) {
    case NodeKind::Sqrt:
      if (x < 0) return undefined("sqrt of a negative value", x);
      break;
    case NodeKind::Ln:
      if (x <= 0) return undefined("ln of a non-positive value", x);
      break;
    case NodeKind::Arcsin:
    case NodeKind::Arccos:
      // Arcsin and arccos accept only [-1, 1]: at 1.5 the fabs test gives 1.5 > 1 and the call
      // fails with 1.5 in its message, while 1 itself passes.
      if (std::fabs(x) > 1) return undefined(fmt::format("{} of a value outside [-1, 1]", word), x);
      break;
    case NodeKind::Arcsec:
    case NodeKind::Arccsc:
      if (std::fabs(x) < 1) return undefined(fmt::format("{} of a value inside (-1, 1)", word), x);
      break;
    case NodeKind::Cot:
    case NodeKind::Csc:
    case NodeKind::Coth:
    case NodeKind::Csch:
      // These four functions divide by a value that is zero at exactly 0, so x == 0 gives the
      // script's own division error rather than a domain error.
      if (x == 0) return division_by_zero();
      break;
    default: break;
  }
  // Only points inside the domain reach function_value, which computes the number.
  return function_value(kind, x);
}

// The value of a constant subtree; nothing for a subtree holding a name, whose
// constant parts are checked all the same. Each level counts against `guard`, so a tree
// deeper than the engine's limit fails with its limit error.
Result<std::optional<double>> constant_value(const Node& node, RecursionGuard& guard) {
  // The level is held until this call returns, so the guard counts the depth of nesting, not the
  // number of nodes visited.
  KORVANE_TRY(const RecursionGuard::Level level, guard.enter());
  switch (node.kind()) {
    case NodeKind::Number: return std::optional(node.value());
    case NodeKind::Add:
    case NodeKind::Mul: {
      const bool sum = node.is(NodeKind::Add);
      // A sum starts at 0 and a product at 1. Once one child has no value, the result stays empty,
      // but later children are still visited. In 2*x*(1/0), x clears the value and 1/0 still
      // fails.
      std::optional<double> value = sum ? 0.0 : 1.0;
      for (const Node& child : node.children()) {
        KORVANE_TRY(const std::optional<double> operand, constant_value(child, guard));
        if (value && operand) {
          value = sum ? *value + *operand : *value * *operand;
        } else {
          value.reset();
        }
      }
      return value;
    }
    case NodeKind::Sub:
    case NodeKind::Div:
    case NodeKind::Pow: {
      KORVANE_TRY(const std::optional<double> left, constant_value(node.left(), guard));
      KORVANE_TRY(const std::optional<double> right, constant_value(node.right(), guard));
      // The zero divisor is tested before the missing-value check, so x/0 fails even though x has
      // no value.
      if (node.is(NodeKind::Div) && right && *right == 0) return division_by_zero();
      if (!left || !right) return std::optional<double>();
      if (node.is(NodeKind::Sub)) return std::optional(*left - *right);
      if (node.is(NodeKind::Div)) return std::optional(*left / *right);
      const double a = *left;
      const double b = *right;
      // A negative base with a fractional exponent is refused. For (-8)^0.5, b - trunc(b) is 0.5
      // and the call fails, while (-8)^2 gives 64.
      if (a < 0.0 && b - std::trunc(b) != 0.0) {
        return std::unexpected(KorvaneError(error::DomainError{
            fmt::format("{}^{} cannot be computed for a negative base with a non-integer exponent",
                        text::plain_number_text(a), text::plain_number_text(b))}));
      }
      return std::optional(std::pow(a, b));
    }
    default: break;
  }
  if (is_function(node.kind())) {
    KORVANE_TRY(const std::optional<double> argument, constant_value(node.arg(), guard));
    // A NaN argument, such as an earlier fold, leaves the function without a value and raises no
    // error.
    if (!argument || std::isnan(*argument)) return std::optional<double>();
    KORVANE_TRY(const double value, function_at(node.kind(), *argument));
    return std::optional(value);
  }
  // Any other kind has no value of its own, but its children are still checked for constant
  // errors.
  for (const Node& child : node.children()) KORVANE_CHECK(constant_value(child, guard));
  return std::optional<double>();
}

}  // namespace

// Each call uses a fresh guard. Values are discarded; only the first error found, if any, is
// returned.
Result<void> check_real_constants(const Node& tree) {
  RecursionGuard guard;
  KORVANE_CHECK(constant_value(tree, guard));
  return {};
}

}  // namespace korvane::symbolic
