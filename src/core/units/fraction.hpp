// Exact fractions of two signed 64-bit integers, the exponents of units: checked
// arithmetic in lowest terms and the one rule that turns a double into a fraction.
#pragma once

#include <cstdint>
#include <optional>

namespace korvane {

// A fraction in lowest terms with a positive denominator (0 is 0/1). Every operation
// below returns that form. The `checked_` functions return no value when the exact
// result does not fit 64 bits; the operators, built on them, throw InternalFault
// there instead of wrapping around.
struct Fraction {
  std::int64_t num = 0;
  std::int64_t den = 1;

  // `num`/`den` reduced; a zero denominator is an internal fault.
  static Fraction reduced(std::int64_t num, std::int64_t den);

  bool is_zero() const { return num == 0; }
  bool is_integer() const { return den == 1; }

  friend Fraction operator+(Fraction a, Fraction b);
  friend Fraction operator-(Fraction a, Fraction b);
  friend Fraction operator*(Fraction a, Fraction b);
  friend Fraction operator-(Fraction a);

  bool operator==(const Fraction&) const = default;
};

namespace detail {
// The general cases of the functions below, on 128-bit intermediates.
std::optional<Fraction> reduced_wide(std::int64_t num, std::int64_t den);
std::optional<Fraction> sum_wide(Fraction a, Fraction b, int sign);
std::optional<Fraction> product_wide(Fraction a, Fraction b);
}  // namespace detail

// `num`/`den` reduced, when that fits; a zero denominator is an internal fault.
// Integers, the common exponents, take the inline paths.
inline std::optional<Fraction> checked_reduced(std::int64_t num, std::int64_t den) {
  if (den == 1) return Fraction{num, 1};  // already in lowest terms
  return detail::reduced_wide(num, den);
}

inline std::optional<Fraction> checked_sum(Fraction a, Fraction b) {
  if (a.den != 1 || b.den != 1) return detail::sum_wide(a, b, 1);
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a.num, b.num, &sum)) return std::nullopt;
  return Fraction{sum, 1};
}

inline std::optional<Fraction> checked_difference(Fraction a, Fraction b) {
  if (a.den != 1 || b.den != 1) return detail::sum_wide(a, b, -1);
  std::int64_t difference = 0;
  if (__builtin_sub_overflow(a.num, b.num, &difference)) return std::nullopt;
  return Fraction{difference, 1};
}

inline std::optional<Fraction> checked_product(Fraction a, Fraction b) {
  if (a.den != 1 || b.den != 1) return detail::product_wide(a, b);
  std::int64_t product = 0;
  if (__builtin_mul_overflow(a.num, b.num, &product)) return std::nullopt;
  return Fraction{product, 1};
}

std::optional<Fraction> checked_negation(Fraction a);

// The greatest common divisor of |a| and |b| (0 when both are 0), without overflow for
// INT64_MIN.
std::uint64_t gcd_magnitude(std::int64_t a, std::int64_t b);

// The rule for unit exponents held as doubles: continued fractions of |x|, at most 30
// terms, stopping once a convergent is within 1e-19 of |x|; the sign of x goes to the
// numerator. No fraction for NaN, for |x| > 2^63 and for 2^63 itself.
std::optional<Fraction> fraction_from_double(double x);

}  // namespace korvane
