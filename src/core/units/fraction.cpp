// Fractions: exact arithmetic on 128-bit intermediates, checked back into 64 bits.
#include "core/units/fraction.hpp"

#include <cmath>
#include <limits>

#include "core/fault.hpp"

namespace korvane {
namespace {

// Every product of two 64-bit values fits in 128 bits, so the arithmetic below is exact until
// `reduce_wide` checks the result back into 64 bits.
__extension__ typedef __int128 Wide;
__extension__ typedef unsigned __int128 UWide;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Negates in unsigned arithmetic, so the most negative value maps to its magnitude (-2^63 gives
// 2^63) without signed overflow.
UWide magnitude(Wide value) { return value < 0 ? UWide(0) - static_cast<UWide>(value) : static_cast<UWide>(value); }

// Euclid's algorithm; gcd(a, 0) is a, so gcd(0, 0) is 0.
UWide gcd_wide(UWide a, UWide b) {
  while (b != 0) {
    const UWide r = a % b;
    a = b;
    b = r;
  }
  return a;
}

// Lowest terms with a positive denominator, when that fits 64 bits.
std::optional<Fraction> reduce_wide(Wide num, Wide den) {
  if (den == 0) throw InternalFault("unit exponent with a zero denominator");
  if (num == 0) return Fraction{0, 1};
  // `den` is non-zero here, so `g` is at least 1 and the divisions are defined.
  const auto g = static_cast<Wide>(gcd_wide(magnitude(num), magnitude(den)));
  num /= g;
  den /= g;
  if (den < 0) {
    num = -num;
    den = -den;
  }
  // After the sign moves to the numerator, a numerator can reach 2^63 (kMin over -1), which has no
  // 64-bit form and gives no value.
  if (num < kMin || num > kMax || den > kMax) return std::nullopt;
  return Fraction{static_cast<std::int64_t>(num), static_cast<std::int64_t>(den)};
}

Fraction or_fault(std::optional<Fraction> result) {
  if (!result) throw InternalFault("unit exponent arithmetic overflows 64-bit integers");
  return *result;
}

}  // namespace

std::uint64_t gcd_magnitude(std::int64_t a, std::int64_t b) {
  return static_cast<std::uint64_t>(gcd_wide(magnitude(a), magnitude(b)));
}

namespace detail {

std::optional<Fraction> reduced_wide(std::int64_t num, std::int64_t den) { return reduce_wide(num, den); }

// a + sign * b, exactly.
std::optional<Fraction> sum_wide(Fraction a, Fraction b, int sign) {
  const Wide b_num = sign * Wide(b.num);
  // Equal denominators skip the lcm.
  if (a.den == b.den) return reduce_wide(Wide(a.num) + b_num, a.den);
  const auto g = static_cast<Wide>(gcd_magnitude(a.den, b.den));
  // Dividing before multiplying keeps the lcm small: for 1/6 + 1/4, g is 2, lcm is 12, and the sum
  // is 2 + 3 over 12, 5/12.
  const Wide lcm = Wide(a.den) / g * Wide(b.den);
  return reduce_wide(Wide(a.num) * (lcm / a.den) + b_num * (lcm / b.den), lcm);
}

std::optional<Fraction> product_wide(Fraction a, Fraction b) {
  return reduce_wide(Wide(a.num) * Wide(b.num), Wide(a.den) * Wide(b.den));
}

}  // namespace detail

std::optional<Fraction> checked_negation(Fraction a) {
  // -kMin does not fit 64 bits.
  if (a.num == kMin) return std::nullopt;
  return Fraction{-a.num, a.den};
}

Fraction Fraction::reduced(std::int64_t num, std::int64_t den) { return or_fault(checked_reduced(num, den)); }
Fraction operator+(Fraction a, Fraction b) { return or_fault(checked_sum(a, b)); }
Fraction operator-(Fraction a, Fraction b) { return or_fault(checked_difference(a, b)); }
Fraction operator*(Fraction a, Fraction b) { return or_fault(checked_product(a, b)); }
Fraction operator-(Fraction a) { return or_fault(checked_negation(a)); }

std::optional<Fraction> fraction_from_double(double x) {
  if (std::isnan(x)) return std::nullopt;
  constexpr double kTwo63 = 9223372036854775808.0;
  const double a = std::fabs(x);
  if (a > kTwo63) return std::nullopt;

  // Convergents as (numerator, denominator); all non-negative since a >= 0.
  std::int64_t prev_num = 0, prev_den = 1;
  std::int64_t cur_num = 1, cur_den = 0;
  double q = a;
  for (int term = 1; term <= 30; ++term) {
    // Casting a double outside the int64 range is undefined. Here |x| exactly 2^63 breaks before
    // any convergent is taken, leaving cur_den 0 and so no value.
    if (!(q >= -kTwo63 && q < kTwo63)) break;
    const auto t = static_cast<std::int64_t>(q);
    // Refuses a term whose next convergent, t * cur + prev, would overflow.
    if (t != 0 && (cur_num > kMax / t || cur_den > kMax / t || t * cur_num > kMax - prev_num ||
                   t * cur_den > kMax - prev_den))
      break;
    const std::int64_t new_num = t * cur_num + prev_num;
    const std::int64_t new_den = t * cur_den + prev_den;
    const double rest = q - static_cast<double>(t);
    const bool close = std::fabs(static_cast<double>(new_num) / static_cast<double>(new_den) - a) < 1e-19;
    const Fraction next = Fraction::reduced(new_num, new_den);
    // Stops when the convergent is close enough, when q was all but an integer, or at the last
    // term.
    if (close || rest < 0x1p-63 || term == 30) {
      cur_num = next.num;
      cur_den = next.den;
      break;
    }
    prev_num = cur_num;
    prev_den = cur_den;
    cur_num = next.num;
    cur_den = next.den;
    // For 0.5 the first term is 0 (convergent 0/1), q becomes 2, and the next convergent 1/2 is
    // exact.
    q = 1.0 / rest;
  }
  if (cur_den == 0) return std::nullopt;
  Fraction result = Fraction::reduced(cur_num, cur_den);
  // The denominator stays positive.
  if (std::signbit(x)) result.num = -result.num;
  return result;
}

}  // namespace korvane
