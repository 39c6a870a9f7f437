// Taylor-mode arithmetic: the Taylor coefficients of an expression at a numeric point,
// carried up the tree by recurrences instead of building derivative trees; and the
// numeric value of a tree, for checking a coefficient that stays symbolic.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "script/symbolic/node.hpp"

namespace korvane::symbolic {

// Which function values at the point the arithmetic takes: only those that
// simplification folds to a number (whole values such as exp(0) = 1, and abs or sqrt of
// a number where the result is exact: abs(0.25), sqrt(0.0625)), or every value as the
// nearest double (ln(2), acos(0)), together with the constants e and pi.
enum class FunctionValues : std::uint8_t { kFolded, kNumbers };

// The largest rounding error, relative to a coefficient, that a series term may carry.
inline constexpr double kFullPrecision = 1e-12;
// The share of the double arithmetic's rounding bound that bounds the long double
// arithmetic's own error (2^-11 of it, with room).
inline constexpr long double kExtendedShare = 0x1p-9L;

// The value of the one-argument function `kind` at the number `argument` where a
// series takes it as a number: a whole value (as simplification folds it), abs of any
// number, the square root of a number whose root is exact; nothing for the rest.
std::optional<double> exact_function_value(NodeKind kind, double argument);

// The Taylor coefficients f^(k)(a)/k! of orders 0 to n, the expression's own value
// first, each with a bound on its rounding error: twice its distance from the same
// arithmetic carried in long double (11 bits more), which measures the digits that
// cancellation or a long recurrence cost the double result (the long double one loses
// the same digits of its own, 2^11 times smaller). The bound is infinite where only one
// of the two has a finite value (a value past the range of double, or one that
// rounding made), and 0 for a coefficient that neither has. Where every function value
// is exact (kFolded) and a coefficient lost more than kFullPrecision of itself, it comes
// from the same arithmetic in double-double instead, with a bound scaled likewise; else,
// where the long double one keeps it to kFullPrecision, from that one.
struct TaylorCoefficients {
  std::vector<double> values;
  std::vector<double> errors;
  // The same coefficients from the long double arithmetic (empty where it gave none).
  std::vector<long double> extended{};
  // For a coefficient within its rounding bound of 0, whether the arithmetic shows it to
  // be 0 (exactly 0 with no cancellation, or recomputed in long double with the numbers
  // as written); true for every other. A coefficient 0 only within its bound is unknown.
  std::vector<bool> zero_shown{};
};

// The Taylor coefficients at `variable` = `point` of orders 0 to `order`. Nothing when
// the arithmetic does not apply and the caller must differentiate symbolically: the
// tree holds a name other than the variable, a Quantity, an equation or an integral,
// or (kFolded) a function value that does not fold, or its value at the point needs a
// limit (a fractional power of something vanishing to second order). A coefficient
// that does not exist (a pole, a branch point, the corner of abs, a function without a
// finite value there such as ln at 0) comes back as NaN or an infinity. A quotient
// whose numerator and denominator both vanish at the point, the numerator to at least
// the denominator's order (sin(x)/x, x/(exp(x) - 1) at 0), has its leading zeros
// cancelled and the arithmetic carried to as many more orders as that costs. Quotients
// divide by the leading coefficient alone, so a rational function of whole numbers
// gives whole coefficients exactly while they stay below 2^53. The tree must be within
// the engine's limits. With `root_side` ±1, the coefficients are those in s of the
// expression at `variable` = point ± s² (s > 0), where a square root of what vanishes
// there to an even order is s^j times a series (acos(x)^2 about 1 from below).
std::optional<TaylorCoefficients> taylor_coefficients(const Node& expression, std::string_view variable, double point,
                                                     std::uint64_t order, FunctionValues values,
                                                     double root_side = 0.0);

// What the expression's value at `variable` = `point` shows before a series is built
// there; nothing where the arithmetic does not apply (another name, a Quantity).
struct PointReading {
  // A circular function (sin, cos, tan, cot, sec, csc) of an argument so large that the
  // residue of its rounding leaves no phase: past 2^40 in size, where a value within its
  // rounding of 0 no longer tells a zero.
  bool phase_lost = false;
  // A function value that is not 0 but falls below the range of double to 0 (exp(-x)
  // about 800): the series exists, its coefficients are no doubles.
  bool underflowed = false;
};
PointReading read_at_point(const Node& expression, std::string_view variable, double point);

// Whether a Taylor coefficient of order 0 to `order` at `variable` = `point`, carried in
// long double with every value a number, is finite and past the range of double
// (exp(x) about 1000): the series exists, its coefficients are no doubles.
bool passes_double_range(const Node& expression, std::string_view variable, double point, std::uint64_t order);

// The Taylor coefficient of order `order` at `variable` = `point`, with each name of
// `names` standing for its number and every function value and the constants e and pi
// as doubles (NaN or an infinity where it does not exist); nothing where the arithmetic
// does not apply (another name, a Quantity, an equation or an integral).
std::optional<double> numeric_taylor_coefficient(const Node& expression, std::string_view variable, double point,
                                                 std::uint64_t order,
                                                 std::span<const std::pair<std::string, double>> names);

// The Taylor coefficients of orders 0 to `order` as numeric_taylor_coefficient computes
// each; nothing where the arithmetic does not apply.
std::optional<std::vector<double>> numeric_taylor_coefficients(const Node& expression, std::string_view variable,
                                                               double point, std::uint64_t order,
                                                               std::span<const std::pair<std::string, double>> names);

// The value that numeric_value computes, carried in long double, with a bound on its
// rounding error: twice its distance from the double value, which measures the digits
// that cancellation cost (the long double value loses 2^11 times fewer).
struct RoundedValue {
  long double value;
  long double error;
};
std::optional<RoundedValue> rounded_numeric_value(const Node& expression,
                                                  std::span<const std::pair<std::string, double>> names);

// The value of `expression` with each name of `names` standing for its number, every
// function value and the constants e and pi as doubles (NaN where there is none, as for
// 0/0 or sqrt(-1)); nothing when the tree holds another name, a Quantity, an equation
// or an integral.
std::optional<double> numeric_value(const Node& expression, std::span<const std::pair<std::string, double>> names);

}  // namespace korvane::symbolic
