// The core functions on numbers and quantities: the elementary functions, min and max,
// round, the uncertainty of a value, the conditional choice, the assertions and the call
// shape of format.
#include <fmt/format.h>

#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "core/text/number_text.hpp"
#include "script/builtins/core_functions.hpp"
#include "core/uncertainty/gaussian.hpp"
#include "script/builtins/magnitude.hpp"
#include "script/interpreter/plain_arithmetic.hpp"
#include "script/interpreter/saturating.hpp"

namespace korvane::script {

namespace {

Result<KvnValue> quantity_result(Result<Quantity> quantity) {
  if (!quantity) return std::unexpected(std::move(quantity).error());
  return KvnValue::quantity(std::move(*quantity));
}

// One elementary function: its name, the checked function of a Number, the quantity
// operation, what that operation gives an exact dimensionless quantity worked on its
// mean alone (null where no such path is kept), and the sentence for an argument of
// another kind.
struct Elementary {
  std::string_view name;
  Result<double> (*on_number)(double x);
  Result<Quantity> (*on_quantity)(const Quantity& q);
  PlainFunction on_plain;
  std::string_view kind_message;
};

BuiltinOutcome elementary(const Elementary& function, std::span<const KvnValue> args) {
  if (args.size() != 1) return KorvaneError::generic(fmt::format("{} expects 1 argument", function.name));
  const KvnValue& arg = args[0];
  if (arg.is(ValueKind::Number)) {
    Result<double> value = function.on_number(arg.as_number());
    if (!value) return std::move(value).error();
    return KvnValue::number(*value);
  }
  // A plain number (a literal's value among them) needs neither unit work nor
  // propagation: its result is the exact dimensionless quantity of the plain function.
  if (double mean = 0.0; function.on_plain != nullptr && arg.is(ValueKind::Quantity) && plain_operand(arg, mean)) {
    return plain_elementary_value(function.on_plain, mean);
  }
  if (arg.is(ValueKind::Quantity)) return quantity_result(function.on_quantity(arg.as_quantity()));
  return KorvaneError::generic(std::string(function.kind_message));
}

KorvaneError domain_error(std::string_view what, double x) {
  return error::DomainError{fmt::format("{} ({}) is undefined for real numbers", what, text::plain_number_text(x))};
}

// NaN is no value <= 0: it passes through as the functions give it.
Result<double> number_ln(double x) {
  if (x <= 0) return std::unexpected(domain_error("ln of a non-positive value", x));
  return std::log(x);
}
Result<double> number_log(double x) {
  if (x <= 0) return std::unexpected(domain_error("log of a non-positive value", x));
  return std::log10(x);
}
Result<double> number_sqrt(double x) {
  if (x < 0) return std::unexpected(domain_error("sqrt of a negative value", x));
  return std::sqrt(x);
}

// The square root of an exact dimensionless quantity as Quantity::sqrt takes it: the
// power 0.5 by the power rule, so either zero gives the exact 0 (where a Number's -0
// stays -0) and the root is pow's.
Result<double> plain_sqrt(double x) {
  if (x < 0) return std::unexpected(domain_error("sqrt of a negative value", x));
  return power_gives_exact_zero(x, 0.5) ? 0.0 : std::pow(x, 0.5);
}

Result<double> plain_exp(double x) { return std::exp(x); }
Result<double> plain_sin(double x) { return std::sin(x); }
Result<double> plain_cos(double x) { return std::cos(x); }
Result<double> plain_tan(double x) { return std::tan(x); }
Result<double> plain_abs(double x) { return std::fabs(x); }

}  // namespace

PlainFunction plain_elementary(std::string_view name) {
  struct Row {
    std::string_view name;
    PlainFunction function;
  };
  static constexpr Row kRows[] = {{"sqrt", plain_sqrt}, {"ln", number_ln},   {"exp", plain_exp}, {"sin", plain_sin},
                                  {"cos", plain_cos},   {"tan", plain_tan}, {"abs", plain_abs}};
  for (const Row& row : kRows) {
    if (row.name == name) return row.function;
  }
  return nullptr;
}

Result<KvnValue> plain_elementary_value(PlainFunction function, double mean) {
  Result<double> value = function(mean);
  if (!value) return std::unexpected(std::move(value).error());
  return KvnValue::quantity(UncertaintyValue::exact(*value), SharedUnit());
}

BuiltinOutcome builtin_ln(std::span<const KvnValue> args, const KvnInterpreter&, const Environment&) {
  static constexpr Elementary kLn{
      "ln", number_ln, [](const Quantity& q) { return q.transcendental("ln", "log"); }, number_ln,
      "ln expects a number or quantity"};
  return elementary(kLn, args);
}

BuiltinOutcome builtin_log(std::span<const KvnValue> args, const KvnInterpreter&, const Environment&) {
  static constexpr Elementary kLog{
      "log", number_log, [](const Quantity& q) { return q.log10(); }, nullptr, "log expects a number or quantity"};
  return elementary(kLog, args);
}

BuiltinOutcome builtin_exp(std::span<const KvnValue> args, const KvnInterpreter&, const Environment&) {
  static constexpr Elementary kExp{"exp", plain_exp, [](const Quantity& q) { return q.transcendental("exp", "exp"); },
                                   plain_exp, "exp expects a number or quantity"};
  return elementary(kExp, args);
}

BuiltinOutcome builtin_sqrt(std::span<const KvnValue> args, const KvnInterpreter&, const Environment&) {
  static constexpr Elementary kSqrt{"sqrt", number_sqrt, [](const Quantity& q) { return q.sqrt(); }, plain_sqrt,
                                    "sqrt expects a number or quantity"};
  return elementary(kSqrt, args);
}

BuiltinOutcome builtin_sin(std::span<const KvnValue> args, const KvnInterpreter&, const Environment&) {
  static constexpr Elementary kSin{"sin", plain_sin, [](const Quantity& q) { return q.trig("sin"); }, plain_sin,
                                   "sin expects a number or quantity"};
  return elementary(kSin, args);
}

BuiltinOutcome builtin_cos(std::span<const KvnValue> args, const KvnInterpreter&, const Environment&) {
  static constexpr Elementary kCos{"cos", plain_cos, [](const Quantity& q) { return q.trig("cos"); }, plain_cos,
                                   "cos expects a number or quantity"};
  return elementary(kCos, args);
}

BuiltinOutcome builtin_tan(std::span<const KvnValue> args, const KvnInterpreter&, const Environment&) {
  static constexpr Elementary kTan{"tan", plain_tan, [](const Quantity& q) { return q.trig("tan"); }, plain_tan,
                                   "tan expects a number or quantity"};
  return elementary(kTan, args);
}

BuiltinOutcome builtin_abs(std::span<const KvnValue> args, const KvnInterpreter&, const Environment&) {
  static constexpr Elementary kAbs{"abs", plain_abs, [](const Quantity& q) { return q.abs(); }, plain_abs,
                                   "abs expects a number or quantity"};
  return elementary(kAbs, args);
}

BuiltinOutcome builtin_ceil(std::span<const KvnValue> args, const KvnInterpreter&, const Environment&) {
  static constexpr Elementary kCeil{"ceil", [](double x) -> Result<double> { return std::ceil(x); },
                                    [](const Quantity& q) { return q.ceil(); }, nullptr,
                                    "ceil expects number or quantity"};
  return elementary(kCeil, args);
}

BuiltinOutcome builtin_floor(std::span<const KvnValue> args, const KvnInterpreter&, const Environment&) {
  static constexpr Elementary kFloor{"floor", [](double x) -> Result<double> { return std::floor(x); },
                                     [](const Quantity& q) { return q.floor(); }, nullptr,
                                     "floor expects number or quantity"};
  return elementary(kFloor, args);
}

namespace {

// The argument of min (`want_larger` false) or max chosen from left to right: a later
// one replaces the choice only when strictly smaller (larger), so the first of equal
// magnitudes stays, and a NaN neither replaces nor is replaced.
BuiltinOutcome choose_extreme(std::string_view name, std::span<const KvnValue> args, bool want_larger) {
  if (args.empty()) return KorvaneError::generic(fmt::format("{} expects arguments", name));
  if (args.size() == 1) return args[0];
  for (const KvnValue& arg : args) {
    if (!is_numeric(arg)) return KorvaneError::generic(fmt::format("{} expects numbers or quantities", name));
  }
  std::size_t chosen = 0;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const auto [current, candidate] = ordering_magnitudes(args[chosen], args[i]);
    if (want_larger ? candidate > current : candidate < current) chosen = i;
  }
  return args[chosen];
}

}  // namespace

BuiltinOutcome builtin_min(std::span<const KvnValue> args, const KvnInterpreter&, const Environment&) {
  return choose_extreme("min", args, false);
}

BuiltinOutcome builtin_max(std::span<const KvnValue> args, const KvnInterpreter&, const Environment&) {
  return choose_extreme("max", args, true);
}

namespace {

// x rounded half away from zero to `decimals` places (negative: to tens, hundreds, ...).
double round_to_decimals(double x, std::int32_t decimals) {
  if (!std::isfinite(x)) return x;
  // 10^|d| by repeated multiplication, stopped once it is infinite (at most 309 steps).
  const std::int64_t steps = decimals < 0 ? -static_cast<std::int64_t>(decimals) : decimals;
  double factor = 1.0;
  for (std::int64_t i = 0; i < steps && !std::isinf(factor); ++i) factor *= 10.0;
  if (decimals >= 0) {
    const double scaled = x * factor;
    if (!std::isfinite(scaled)) return x;  // nothing left to round at that many decimals
    return std::round(scaled) / factor;
  }
  if (std::isinf(factor)) return std::copysign(0.0, x);
  // Dividing keeps whole multiples of the factor exact: round(1234, -2) is 1200.
  return std::round(x / factor) * factor;
}

}  // namespace

BuiltinOutcome builtin_round(std::span<const KvnValue> args, const KvnInterpreter&, const Environment&) {
  if (args.empty()) return KorvaneError::generic("round expects arguments");
  std::int32_t decimals = 0;
  if (args.size() >= 2 && is_numeric(args[1])) decimals = saturating_int32(scaled_magnitude(args[1]));
  const KvnValue& value = args[0];
  if (value.is(ValueKind::Number)) return KvnValue::number(round_to_decimals(value.as_number(), decimals));
  if (value.is(ValueKind::Quantity)) {
    const Quantity& q = value.as_quantity();
    // A fresh source: the rounded value no longer follows the argument's correlations.
    return KvnValue::quantity(Quantity::new_scalar(q.unit(), round_to_decimals(q.mean(), decimals), q.std_dev()));
  }
  return KorvaneError::generic("round expects number or quantity");
}

BuiltinOutcome builtin_uncertainty(std::span<const KvnValue> args, const KvnInterpreter&, const Environment&) {
  if (!args.empty() && args[0].is(ValueKind::Number)) return KvnValue::number(0.0);
  if (!args.empty() && args[0].is(ValueKind::Quantity)) {
    const Quantity& q = args[0].as_quantity();
    return KvnValue::quantity(UncertaintyValue::exact(q.std_dev()), q.unit());
  }
  return KorvaneError::generic("uncertainty expects a quantity");
}

// The shapes of ternary and if_then_else that call resolution leaves to the core (both
// branches already evaluated): a missing chosen branch is not handled.
BuiltinOutcome builtin_choose(std::span<const KvnValue> args, const KvnInterpreter&, const Environment&) {
  if (args.empty()) return BuiltinOutcome::not_handled();
  const std::size_t chosen = args[0].truthy() ? 1 : 2;
  if (args.size() <= chosen) return BuiltinOutcome::not_handled();
  return args[chosen];
}

namespace {

std::string joined_kinds(std::span<const KvnValue> args) {
  std::string out;
  for (const KvnValue& arg : args) {
    if (!out.empty()) out += ", ";
    out += arg.type_name();
  }
  return out;
}

Result<KvnValue> none_when_holds(Result<void> holds) {
  if (!holds) return std::unexpected(std::move(holds).error());
  return KvnValue::none();
}

}  // namespace

BuiltinOutcome builtin_assert(std::span<const KvnValue> args, const KvnInterpreter&, const Environment&) {
  if (args.size() == 1 && args[0].is(ValueKind::Bool)) {
    if (args[0].as_bool()) return KvnValue::none();
    return KorvaneError(error::AssertionFailed{"assert", "condition was False"});
  }
  if (args.size() == 2 && args[0].is(ValueKind::Bool) && args[1].is(ValueKind::String)) {
    if (args[0].as_bool()) return KvnValue::none();
    return KorvaneError(error::AssertionFailed{"assert", args[1].as_string()});
  }
  if (args.size() == 2 && args[0].is(ValueKind::Quantity) && args[1].is(ValueKind::Quantity)) {
    return none_when_holds(args[0].as_quantity().kvn_assert(args[1].as_quantity()));
  }
  return KorvaneError::generic(fmt::format(
      "assert received ({}); expected assert(Bool), assert(Bool, String), or assert(Quantity, Quantity)",
      joined_kinds(args)));
}

BuiltinOutcome builtin_exact_assert(std::span<const KvnValue> args, const KvnInterpreter&, const Environment&) {
  if (args.size() == 2 && args[0].is(ValueKind::Quantity) && args[1].is(ValueKind::Quantity)) {
    return none_when_holds(args[0].as_quantity().kvn_exact_assert(args[1].as_quantity()));
  }
  return KorvaneError::generic(
      fmt::format("exact_assert received ({}); expected exact_assert(Quantity, Quantity)", joined_kinds(args)));
}

BuiltinOutcome builtin_format(std::span<const KvnValue> args, const KvnInterpreter&, const Environment&) {
  if (args.empty()) return BuiltinOutcome::not_handled();
  if (args.size() == 1 || !args[1].is(ValueKind::String)) return args[0];
  return KvnValue::string(apply_format_spec(args[0], args[1].as_string()));
}

}  // namespace korvane::script
