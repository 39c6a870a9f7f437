// A real number carried as the unevaluated sum of two doubles (hi + lo, |lo| at most half
// an ulp of hi): about 106 bits of precision from double arithmetic alone, by the
// error-free sum and product (Knuth's two-sum, the product's rounding error by fma).
// Enough arithmetic for the Taylor-mode recurrences: + - * /, comparisons, and the
// checks those need. A result whose leading part is not finite is that part alone. The
// arithmetic is sound where no intermediate value comes near the ends of double's range.
#pragma once

#include <cmath>
#include <concepts>

namespace korvane::symbolic {

class DoubleDouble {
 public:
  constexpr DoubleDouble() = default;
  constexpr DoubleDouble(double value) : hi_(value) {}  // NOLINT(google-explicit-constructor): a double is one
  constexpr DoubleDouble(double hi, double lo) : hi_(hi), lo_(lo) {}
  // A count, which the recurrences keep below 2^53.
  template <std::integral Count>
  explicit constexpr DoubleDouble(Count count) : hi_(static_cast<double>(count)) {}

  constexpr double hi() const { return hi_; }
  constexpr double lo() const { return lo_; }
  explicit operator double() const { return hi_; }
  explicit operator long double() const { return static_cast<long double>(hi_) + static_cast<long double>(lo_); }

  friend DoubleDouble operator-(const DoubleDouble& x) { return {-x.hi_, -x.lo_}; }

  friend DoubleDouble operator+(const DoubleDouble& x, const DoubleDouble& y) {
    const DoubleDouble high = two_sum(x.hi_, y.hi_);
    const DoubleDouble low = two_sum(x.lo_, y.lo_);
    const DoubleDouble first = fast_two_sum(high.hi_, high.lo_ + low.hi_);
    return fast_two_sum(first.hi_, first.lo_ + low.lo_);
  }
  friend DoubleDouble operator-(const DoubleDouble& x, const DoubleDouble& y) { return x + -y; }

  friend DoubleDouble operator*(const DoubleDouble& x, const DoubleDouble& y) {
    const double product = x.hi_ * y.hi_;
    if (!std::isfinite(product)) return product;
    const double error = std::fma(x.hi_, y.hi_, -product);
    return fast_two_sum(product, error + (x.hi_ * y.lo_ + x.lo_ * y.hi_));
  }

  // Three quotient digits, each from the remainder of the ones before.
  friend DoubleDouble operator/(const DoubleDouble& x, const DoubleDouble& y) {
    const double q1 = x.hi_ / y.hi_;
    if (!std::isfinite(q1)) return q1;
    DoubleDouble remainder = x - y * q1;
    const double q2 = remainder.hi_ / y.hi_;
    remainder = remainder - y * q2;
    const double q3 = remainder.hi_ / y.hi_;
    return fast_two_sum(q1, q2) + q3;
  }

  DoubleDouble& operator+=(const DoubleDouble& y) { return *this = *this + y; }
  DoubleDouble& operator-=(const DoubleDouble& y) { return *this = *this - y; }
  DoubleDouble& operator*=(const DoubleDouble& y) { return *this = *this * y; }
  DoubleDouble& operator/=(const DoubleDouble& y) { return *this = *this / y; }

  // Normalised values compare by their parts in order.
  friend bool operator==(const DoubleDouble& x, const DoubleDouble& y) { return x.hi_ == y.hi_ && x.lo_ == y.lo_; }
  friend bool operator<(const DoubleDouble& x, const DoubleDouble& y) {
    return x.hi_ < y.hi_ || (x.hi_ == y.hi_ && x.lo_ < y.lo_);
  }
  friend bool operator>(const DoubleDouble& x, const DoubleDouble& y) { return y < x; }
  friend bool operator<=(const DoubleDouble& x, const DoubleDouble& y) { return x < y || x == y; }

  friend bool isfinite(const DoubleDouble& x) { return std::isfinite(x.hi_); }
  friend DoubleDouble fabs(const DoubleDouble& x) { return x.hi_ < 0 ? -x : x; }
  // Both parts whole: a hi with a fraction is below 2^52, where lo (at most half its ulp)
  // cannot make up that fraction.
  friend bool is_whole(const DoubleDouble& x) {
    return std::isfinite(x.hi_) && x.hi_ == std::trunc(x.hi_) && x.lo_ == std::trunc(x.lo_);
  }

 private:
  // a + b exactly, for any a and b.
  static DoubleDouble two_sum(double a, double b) {
    const double sum = a + b;
    if (!std::isfinite(sum)) return sum;
    const double b_part = sum - a;
    return {sum, (a - (sum - b_part)) + (b - b_part)};
  }
  // a + b exactly, where |a| ≥ |b| or a is 0.
  static DoubleDouble fast_two_sum(double a, double b) {
    const double sum = a + b;
    if (!std::isfinite(sum)) return sum;
    return {sum, b - (sum - a)};
  }

  double hi_ = 0.0;
  double lo_ = 0.0;
};

}  // namespace korvane::symbolic
