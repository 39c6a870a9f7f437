// Taylor-mode arithmetic. A series here is the list of Taylor coefficients w(a),
// w'(a), w''(a)/2!, ..., w^(n)(a)/n! of one subexpression w at the point a; a node's list
// comes from its children's by the Cauchy product (uv)_k = Σ u_j v_(k-j) and by
// recurrences derived from it for each function. Carrying the coefficients rather than
// the derivative values keeps them finite where k! times them would overflow (1/(1 - 2x)
// at order 170), and a quotient divides by the leading coefficient alone, so rational
// functions of whole numbers keep whole coefficients exact.
#include "script/symbolic/taylor.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <utility>

#include "script/interpreter/interrupt.hpp"
#include "script/symbolic/double_double.hpp"
#include "script/symbolic/limits.hpp"
#include "script/symbolic/simplify.hpp"

namespace korvane::symbolic {

// The double-double arithmetic runs only where every function value is exact (kFolded),
// so a value it takes is one that long double computes as a whole number, which is then
// exact; any other is NaN, and the coefficients it reaches are not used. Beside
// DoubleDouble rather than in the unnamed namespace, so that the arithmetic's calls find
// them by the argument's namespace.
static DoubleDouble whole_or_nan(long double value) {
  const auto near = static_cast<double>(value);
  if (std::isfinite(value) && value == std::trunc(value) && static_cast<long double>(near) == value) return near;
  return std::numeric_limits<double>::quiet_NaN();
}
static DoubleDouble function_value(NodeKind kind, const DoubleDouble& x) {
  if (x.lo() != 0.0) return std::numeric_limits<double>::quiet_NaN();
  if (kind == NodeKind::Abs) return fabs(x);
  return whole_or_nan(function_value(kind, static_cast<long double>(x.hi())));
}
static DoubleDouble pow(const DoubleDouble& x, const DoubleDouble& y) {
  return whole_or_nan(std::pow(static_cast<long double>(x), static_cast<long double>(y)));
}
static DoubleDouble sin(const DoubleDouble& x) { return whole_or_nan(std::sin(static_cast<long double>(x))); }
static DoubleDouble cos(const DoubleDouble& x) { return whole_or_nan(std::cos(static_cast<long double>(x))); }
static DoubleDouble sinh(const DoubleDouble& x) { return whole_or_nan(std::sinh(static_cast<long double>(x))); }
static DoubleDouble cosh(const DoubleDouble& x) { return whole_or_nan(std::cosh(static_cast<long double>(x))); }

namespace {

using Names = std::span<const std::pair<std::string, double>>;

// Integer powers up to this size are built by repeated products, exactly for integer
// data; larger ones go through the recurrence of a real power.
constexpr double kLargestProductPower = 4294967296.0;
// The most orders the arithmetic is carried to for the coefficients that cancelled
// leading zeros leave unknown, and so the largest pole that a factor may still cancel.
constexpr std::size_t kLargestCarriedOrder = 2 * kMaxSeriesOrder + 1;
// A sum's coefficient, or a function's value, within this much (relative to the terms
// it came from) of 0 is 0: the doubles that the text's decimals and the point round to
// (0.3, 0.09) leave a residue of a few units in the last place of double where the
// exact decimals cancel (x^2 - 0.09 at 0.3), in every precision the arithmetic runs in.
constexpr double kCancelled = 0x1p-50;
// The largest shift of phase, in radians, that the residue kCancelled of a circular
// function's argument may make: 2^-10 (arguments below 2^40).
constexpr double kLargestPhaseResidue = 0x1p-10;
// The extended arithmetic's own error is at most 2^-11 of the double one's where both
// lose digits alike; twice the difference covers it with room.
constexpr long double kErrorMargin = 2;
static_assert(std::numeric_limits<long double>::digits >= std::numeric_limits<double>::digits + 11,
              "the rounding check of the Taylor coefficients needs a long double wider than double");

template <typename Real>
bool is_whole(Real value) {
  return std::isfinite(value) && value == std::trunc(value);
}

// The constants e and pi in the arithmetic's precision.
template <typename Real>
Real euler() {
  return std::numbers::e_v<Real>;
}
template <>
DoubleDouble euler<DoubleDouble>() {
  return {2.718281828459045, 1.4456468917292502e-16};
}
template <typename Real>
Real archimedes() {
  return std::numbers::pi_v<Real>;
}
template <>
DoubleDouble archimedes<DoubleDouble>() {
  return {3.141592653589793, 1.2246467991473532e-16};
}

// The arithmetic in double; in long double to measure the rounding of the double one;
// in double-double where the double one loses too many digits with exact inputs.
template <typename Real>
class TaylorArithmetic {
 public:
  using Series = std::vector<Real>;

  // With `root_side` ±1, the coefficients are those in s of the expression at
  // x = point ± s² (s > 0), which reach past a square root's branch point (acos(x)^2
  // about 1 is 2 s² + ... from below); 0 for the plain series in x - point.
  TaylorArithmetic(std::string_view variable, double point, std::size_t order, FunctionValues values, Names names,
                   double root_side = 0.0)
      : variable_(variable), point_(point), order_(order), values_(values), names_(names), root_side_(root_side) {}

  // The coefficients of `node`, or nothing where the arithmetic does not apply; lost()
  // tells how many at the end it left unknown. A pole at the point (one that no factor
  // or term cancels) gives no coefficients (NaN). Recursion as deep as the tree, which
  // the engine's limits bound.
  std::optional<Series> evaluate(const Node& node) const {
    std::size_t lost = 0;
    root_lost_ = 0;
    std::optional<Laurent> w = evaluate_node(node, lost);
    lost_ = std::min(lost + root_lost_, order_ + 1);
    if (!w) return std::nullopt;
    if (w->pole > 0) return Series(order_ + 1, kNaN);
    return std::move(w->w);
  }

  // How many coefficients at the end the last evaluation left unknown.
  std::size_t lost() const { return lost_; }

  // Whether the evaluations so far met a circular function without a phase.
  bool phase_lost() const { return phase_lost_; }
  // Whether a function value fell below the range of the arithmetic's numbers to 0.
  bool underflowed() const { return underflowed_; }

 private:
  // A Laurent series h^(-pole) Σ w_k h^k about the point (h the displacement): a Taylor
  // series where `pole` is 0. Kept with its leading coefficient not 0 while it has a
  // pole, so that the pole's order is the true one (see `cancelled`).
  struct Laurent {
    Series w;
    std::size_t pole = 0;
  };

  // The coefficients of a child of the node being evaluated, raising `lost` to as many
  // as the child left unknown.
  std::optional<Laurent> child(const Node& node, std::size_t& lost) const {
    std::size_t own = 0;
    std::optional<Laurent> w = evaluate_node(node, own);
    lost = std::max(lost, own);
    return w;
  }

  // The child of a function or a real power, which must have no pole there (exp(1/x) at
  // 0 has no series).
  std::optional<Series> analytic_child(const Node& node, std::size_t& lost) const {
    std::optional<Laurent> w = child(node, lost);
    if (!w) return std::nullopt;
    if (w->pole > 0) return Series(order_ + 1, kNaN);
    return std::move(w->w);
  }

  std::optional<Laurent> evaluate_node(const Node& node, std::size_t& lost) const {
    // Each node is a step of the engine's walks, polled as they are (a node of a long
    // series as several: its products cost (order + 1)² steps of arithmetic): an
    // interrupt ends the arithmetic with nothing, and the caller's next poll reports it.
    for (std::size_t step = 0; step < steps_per_node_; ++step) {
      if (!script::poll_engine_step()) return std::nullopt;
    }
    switch (node.kind()) {
      case NodeKind::Number: return Laurent{constant(node.value())};
      case NodeKind::Symbol: {
        std::optional<Series> w = symbol(node.name());
        if (!w) return std::nullopt;
        return Laurent{std::move(*w)};
      }
      case NodeKind::Add:
      case NodeKind::Mul: {
        const std::span<const Node> operands = node.children();
        if (operands.empty()) return Laurent{constant(node.is(NodeKind::Add) ? 0.0 : 1.0)};
        std::optional<Laurent> w = child(operands.front(), lost);
        for (const Node& operand : operands.subspan(1)) {
          if (!w) return std::nullopt;
          std::optional<Laurent> v = child(operand, lost);
          if (!v) return std::nullopt;
          w = node.is(NodeKind::Add) ? sum(std::move(*w), std::move(*v), 1.0, lost)
                                     : laurent_product(*w, *v, lost);
        }
        return w;
      }
      case NodeKind::Sub: {
        std::optional<Laurent> u = child(node.left(), lost);
        std::optional<Laurent> v = u ? child(node.right(), lost) : std::nullopt;
        if (!v) return std::nullopt;
        return sum(std::move(*u), std::move(*v), -1.0, lost);
      }
      case NodeKind::Div: {
        const std::optional<Laurent> u = child(node.left(), lost);
        const std::optional<Laurent> v = u ? child(node.right(), lost) : std::nullopt;
        if (!v) return std::nullopt;
        if (variable_.empty() || !node.right().depends_on(variable_)) return Laurent{quotient(u->w, v->w), u->pole};
        return divided(*u, *v, lost);
      }
      case NodeKind::Pow: return power_node(node, lost);
      case NodeKind::Quantity:
      case NodeKind::Equation:
      case NodeKind::Integral: return std::nullopt;
      default: {
        const std::optional<Series> u = analytic_child(node.arg(), lost);
        if (!u) return std::nullopt;
        if (is_reciprocal_pole(node.kind(), *u)) return reciprocal_pole(node.kind(), *u, lost);
        std::optional<Series> w = function(node.kind(), *u);
        if (!w) return std::nullopt;
        return Laurent{std::move(*w)};
      }
    }
  }

  static constexpr Real kNaN = static_cast<Real>(std::numeric_limits<double>::quiet_NaN());

  Series constant(Real value) const {
    Series w(order_ + 1, Real{0});
    w[0] = value;
    return w;
  }

  // The variable, a name given a number, or (every value as a number) e or pi.
  std::optional<Series> symbol(std::string_view name) const {
    if (name == variable_) {
      Series w = constant(point_);
      if (root_side_ != 0.0) {
        if (order_ >= 2) w[2] = root_side_;
      } else if (order_ >= 1) {
        w[1] = 1.0;
      }
      return w;
    }
    const auto given = std::ranges::find_if(names_, [&](const auto& entry) { return entry.first == name; });
    if (given != names_.end()) return constant(given->second);
    if (values_ == FunctionValues::kNumbers && name == "e") return constant(euler<Real>());
    if (values_ == FunctionValues::kNumbers && name == "pi") return constant(archimedes<Real>());
    return std::nullopt;
  }

  Series negated(Series w) const {
    for (Real& value : w) value = -value;
    return w;
  }

  // 1 + s·u² for s = ±1, and u² - 1.
  Series one_plus_square(const Series& u, Real sign) const {
    Series w = product(u, u);
    for (Real& value : w) value *= sign;
    w[0] += 1.0;
    return w;
  }
  Series square_minus_one(const Series& u) const {
    Series w = product(u, u);
    w[0] -= 1.0;
    return w;
  }

  // (uv)_k = Σ_j u_j v_(k-j).
  Series product(const Series& u, const Series& v) const {
    Series w(order_ + 1, Real{0});
    for (std::size_t k = 0; k <= order_; ++k) {
      Real sum = 0;
      for (std::size_t j = 0; j <= k; ++j) sum += u[j] * v[k - j];
      w[k] = sum;
    }
    return w;
  }

  // w = u / v from u = w v: w_k = (u_k - Σ_{j<k} w_j v_(k-j)) / v_0. Where v(a) = 0 the
  // quotient has no value, so no coefficients (`divided` cancels leading zeros first).
  Series quotient(const Series& u, const Series& v) const {
    if (v[0] == 0.0) return Series(order_ + 1, kNaN);
    Series w(order_ + 1, Real{0});
    for (std::size_t k = 0; k <= order_; ++k) {
      Real sum = u[k];
      for (std::size_t j = 0; j < k; ++j) sum -= w[j] * v[k - j];
      w[k] = sum / v[0];
    }
    return w;
  }

  // How many coefficients of `w` are known: all but the last `lost`.
  std::size_t known_count(std::size_t lost) const { return order_ + 1 - std::min(lost, order_ + 1); }

  // Every coefficient unknown.
  Laurent unknown(std::size_t& lost) const {
    lost = order_ + 1;
    return Laurent{Series(order_ + 1, kNaN)};
  }

  // `w` moved `by` places toward the start (divided by h^by): the last `by` coefficients
  // become unknown.
  void shift_down(Series& w, std::size_t by) const {
    w.erase(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(by));
    w.resize(order_ + 1, kNaN);
  }
  // `w` moved `by` places toward the end (times h^by), zeros before it.
  void shift_up(Series& w, std::size_t by) const {
    w.insert(w.begin(), std::min(by, order_ + 1), Real{0});
    w.resize(order_ + 1);
  }

  // `u` with its pole cancelled as far as its leading coefficients are exactly 0
  // (x · csc(x) at 0 has none): each place costs one coefficient at the end.
  Laurent cancelled(Laurent u, std::size_t& lost) const {
    std::size_t zeros = 0;
    while (zeros < u.pole && zeros < known_count(lost) && u.w[zeros] == 0.0) ++zeros;
    if (zeros == 0) return u;
    if (zeros >= known_count(lost)) return unknown(lost);
    shift_down(u.w, zeros);
    u.pole -= zeros;
    lost += zeros;
    return u;
  }

  // u + sign·v, both brought to the larger pole; a coefficient within kCancelled of
  // the two it came from is 0. A term past the range of double cancels nothing: its sum
  // stays infinite (or NaN), so the series says the range was passed.
  Laurent sum(Laurent u, Laurent v, Real sign, std::size_t& lost) const {
    using std::fabs;
    using std::isfinite;
    const std::size_t pole = std::max(u.pole, v.pole);
    shift_up(u.w, pole - u.pole);
    shift_up(v.w, pole - v.pole);
    for (std::size_t k = 0; k <= order_; ++k) {
      const Real terms = fabs(u.w[k]) + fabs(v.w[k]);
      u.w[k] += sign * v.w[k];
      if (isfinite(terms) && fabs(u.w[k]) <= kCancelled * terms) u.w[k] = Real{0};
    }
    u.pole = pole;
    return cancelled(std::move(u), lost);
  }

  Laurent laurent_product(const Laurent& u, const Laurent& v, std::size_t& lost) const {
    return cancelled(Laurent{product(u.w, v.w), u.pole + v.pole}, lost);
  }

  // u / v. Where v(a) = 0 it vanishes to some order m, and its leading zeros cancel with
  // as many of u's (sin(x)/x at 0): w_k = (u_(k+z) - Σ_{j<k} w_j v_(k-j+m)) / v_m, with
  // z ≤ m the zeros cancelled from u, and m more coefficients at the end are unknown;
  // the m - z left over are a pole, which a later factor may cancel (x · csc(x)). Where v
  // vanishes on all it knows, its order is not seen and every coefficient is unknown.
  Laurent divided(Laurent u, Laurent v, std::size_t& lost) const {
    std::size_t m = 0;
    while (m < known_count(lost) && v.w[m] == 0.0) ++m;
    if (m >= known_count(lost)) return unknown(lost);
    std::size_t z = 0;
    if (u.pole == 0) {
      while (z < m && u.w[z] == 0.0) ++z;
    }
    shift_down(u.w, z);
    shift_down(v.w, m);
    lost += m;
    Laurent w{quotient(u.w, v.w)};
    // The quotient stands at the power v.pole - u.pole - m + z; a negative one is a pole.
    const auto power = static_cast<std::ptrdiff_t>(v.pole + z) - static_cast<std::ptrdiff_t>(u.pole + m);
    if (power >= 0) {
      shift_up(w.w, static_cast<std::size_t>(power));
      return w;
    }
    w.pole = static_cast<std::size_t>(-power);
    return cancelled(std::move(w), lost);
  }

  // The functions that are a reciprocal (csc, csch) or a quotient (cot, coth) of sin or
  // sinh: a pole where that vanishes (at 0), which a factor may cancel (x · csc(x)).
  static bool is_reciprocal_pole(NodeKind kind, const Series& u) {
    using std::sin;
    using std::sinh;
    const bool circular = kind == NodeKind::Csc || kind == NodeKind::Cot;
    const bool hyperbolic = kind == NodeKind::Csch || kind == NodeKind::Coth;
    return (circular && sin(u[0]) == 0.0) || (hyperbolic && sinh(u[0]) == 0.0);
  }
  std::optional<Laurent> reciprocal_pole(NodeKind kind, const Series& u, std::size_t& lost) const {
    using std::cos;
    using std::cosh;
    using std::sin;
    using std::sinh;
    const bool circular = kind == NodeKind::Csc || kind == NodeKind::Cot;
    const NodeKind below = circular ? NodeKind::Sin : NodeKind::Sinh;
    if (values_ == FunctionValues::kFolded && !exact_function_value(below, static_cast<double>(u[0])))
      return std::nullopt;
    auto [s, c] = circular ? rotation(sin(u[0]), cos(u[0]), u, -1.0) : rotation(sinh(u[0]), cosh(u[0]), u, 1.0);
    const bool reciprocal = kind == NodeKind::Csc || kind == NodeKind::Csch;
    return divided(Laurent{reciprocal ? constant(1.0) : std::move(c)}, Laurent{std::move(s)}, lost);
  }

  // The coefficient w_k (k ≥ 1) of w where w' = g·u': Σ_{0<j≤k} j u_j g_(k-j) / k, which
  // reads g only up to g_(k-1) (so g may be built from w itself).
  Real chain_coefficient(std::size_t k, const Series& g, const Series& u) const {
    Real sum = 0;
    for (std::size_t j = 1; j <= k; ++j) sum += static_cast<Real>(j) * u[j] * g[k - j];
    return sum / static_cast<Real>(k);
  }

  // w with w' = g·u' and w(a) = `value`.
  Series chain(Real value, const Series& g, const Series& u) const {
    Series w(order_ + 1, Real{0});
    w[0] = value;
    for (std::size_t k = 1; k <= order_; ++k) w[k] = chain_coefficient(k, g, u);
    return w;
  }

  // u^p by repeated squaring.
  Series whole_power(Series base, std::uint64_t p) const {
    Series w = constant(1.0);
    while (p != 0) {
      if ((p & 1) != 0) w = product(w, base);
      p >>= 1;
      if (p != 0) base = product(base, base);
    }
    return w;
  }

  // u^p for a number p, `value` being u(a)^p: from u w' = p u' w,
  // k u_0 w_k = Σ_{0<j≤k} (p j - (k - j)) u_j w_(k-j).
  // At u(a) = 0 a fractional power has no derivatives when u vanishes to first order
  // (sqrt(x) at 0); a higher-order zero (sqrt(x^4)) is left to the caller.
  std::optional<Series> power(const Series& u, Real p, Real value) const {
    using std::fabs;
    if (is_whole(p) && fabs(p) <= kLargestProductPower) {
      Series w = whole_power(u, static_cast<std::uint64_t>(static_cast<double>(fabs(p))));
      return p < 0 ? quotient(constant(1.0), w) : w;
    }
    const Real u0 = u[0];
    if (u0 == 0.0) {
      if (order_ == 0) return constant(value);
      if (root_side_ != 0.0) return root_power(u, p);
      if (u[1] == 0.0) return std::nullopt;
      Series w(order_ + 1, kNaN);
      w[0] = value;
      return w;
    }
    if (u0 < 0 && !is_whole(p)) return Series(order_ + 1, kNaN);
    Series w(order_ + 1, Real{0});
    w[0] = value;
    for (std::size_t k = 1; k <= order_; ++k) {
      Real sum = 0;
      for (std::size_t j = 1; j <= k; ++j)
        sum += (p * static_cast<Real>(j) - static_cast<Real>(k - j)) * u[j] * w[k - j];
      w[k] = sum / (static_cast<Real>(k) * u0);
    }
    return w;
  }

  // In s (root_side_ ±1): u^p for a u that vanishes at the point to the order j, as
  // s^(jp) g^p with u = s^j g, where jp is a whole number of at least 0 and g(0) > 0
  // (sqrt(2 s² - s⁴) is s sqrt(2 - s²), s being above 0); no coefficients (a branch
  // point) otherwise. The shift leaves j coefficients at the end unknown.
  Series root_power(const Series& u, Real p) const {
    std::size_t j = 0;
    while (j <= order_ && u[j] == 0.0) ++j;
    const Real jp = static_cast<Real>(j) * p;
    if (j > order_ || !is_whole(jp) || jp < 0 || !(u[j] > 0)) return Series(order_ + 1, kNaN);
    Series g = u;
    shift_down(g, j);
    root_lost_ += j;
    using std::pow;
    std::optional<Series> w = power(g, p, pow(g[0], p));
    if (!w) return Series(order_ + 1, kNaN);
    shift_up(*w, static_cast<std::size_t>(static_cast<double>(jp)));
    return std::move(*w);
  }

  // In s: asin(u) or acos(u) (sign ±1) where 1 - u² vanishes at the point: w' = ±u' /
  // sqrt(1 - u²), the root by root_power and the quotient with its leading zeros
  // cancelled (acos(1 - s²) is 2 asin(s/√2)); no coefficients where a pole is left.
  Series root_arcsine(Real value, const Series& u, const Series& radicand, Real sign) const {
    const Series root = root_power(radicand, 0.5);
    Series slope(order_ + 1, kNaN);  // u', its last coefficient unknown
    for (std::size_t k = 0; k < order_; ++k) slope[k] = static_cast<Real>(k + 1) * u[k + 1];
    std::size_t lost = 1;
    const Laurent q = divided(Laurent{std::move(slope)}, Laurent{root}, lost);
    root_lost_ += lost;
    if (q.pole > 0) return Series(order_ + 1, kNaN);
    Series w(order_ + 1, Real{0});
    w[0] = value;
    for (std::size_t k = 1; k <= order_; ++k) w[k] = sign * q.w[k - 1] / static_cast<Real>(k);
    return w;
  }

  // Pow(u, v): a whole power by products (a negative one the reciprocal, a pole where u
  // vanishes), a power with another number exponent, else exp(v ln u) where ln u(a) is
  // taken. A base that is 0 throughout is 0 while the exponent stays above 0 (0^x about
  // 10).
  std::optional<Laurent> power_node(const Node& node, std::size_t& lost) const {
    using std::fabs;
    using std::isfinite;
    using std::pow;
    if (!node.right().depends_on(variable_)) {
      std::optional<Laurent> u = child(node.left(), lost);
      const std::optional<Series> v = u ? analytic_child(node.right(), lost) : std::nullopt;
      if (!v) return std::nullopt;
      const Real p = (*v)[0];
      if (is_whole(p) && fabs(p) <= kLargestProductPower) {
        const auto times = static_cast<std::uint64_t>(static_cast<double>(fabs(p)));
        // A pole no carried order can cancel.
        if (u->pole > 0 && times > kLargestCarriedOrder / u->pole) return Laurent{Series(order_ + 1, kNaN)};
        Laurent w{whole_power(std::move(u->w), times), static_cast<std::size_t>(u->pole * times)};
        return p < 0 ? divided(Laurent{constant(1.0)}, std::move(w), lost) : std::move(w);
      }
      if (u->pole > 0) return Laurent{Series(order_ + 1, kNaN)};
      std::optional<Series> w = power(u->w, p, pow(u->w[0], p));
      if (!w) return std::nullopt;
      return Laurent{std::move(*w)};
    }
    const std::optional<Series> u = analytic_child(node.left(), lost);
    const std::optional<Series> v = u ? analytic_child(node.right(), lost) : std::nullopt;
    if (!v) return std::nullopt;
    const Real u0 = (*u)[0];
    const Real v0 = (*v)[0];
    if (std::ranges::all_of(*u, [](Real c) { return c == 0.0; }))
      return Laurent{v0 > 0 ? constant(0.0) : Series(order_ + 1, kNaN)};
    const Real log_u0 = function_value(NodeKind::Ln, u0);
    if (!isfinite(log_u0)) return Laurent{Series(order_ + 1, kNaN)};
    if (values_ == FunctionValues::kFolded && !is_whole(log_u0)) return std::nullopt;
    return Laurent{exponential(pow(u0, v0), product(*v, logarithm(log_u0, *u)))};
  }

  // exp(t) with w(a) = `value`: w' = w t'.
  Series exponential(Real value, const Series& t) const {
    Series w(order_ + 1, Real{0});
    w[0] = value;
    for (std::size_t k = 1; k <= order_; ++k) w[k] = chain_coefficient(k, w, t);
    return w;
  }

  // ln(u) with w(a) = `value`: from u w' = u',
  // u_0 w_k = u_k - Σ_{0<j<k} (k - j) u_j w_(k-j) / k.
  Series logarithm(Real value, const Series& u) const {
    Series w(order_ + 1, Real{0});
    w[0] = value;
    for (std::size_t k = 1; k <= order_; ++k) {
      Real known = 0;
      for (std::size_t j = 1; j < k; ++j) known += static_cast<Real>(k - j) * u[j] * w[k - j];
      w[k] = (u[k] - known / static_cast<Real>(k)) / u[0];
    }
    return w;
  }

  // The pair (sin u, cos u) with s' = c u', c' = -s u' (sign -1), or (sinh u, cosh u)
  // with s' = c u', c' = s u' (sign +1), from their values at the point.
  std::pair<Series, Series> rotation(Real s0, Real c0, const Series& u, Real sign) const {
    Series s(order_ + 1, Real{0}), c(order_ + 1, Real{0});
    s[0] = s0;
    c[0] = c0;
    for (std::size_t k = 1; k <= order_; ++k) {
      s[k] = chain_coefficient(k, c, u);
      c[k] = sign * chain_coefficient(k, s, u);
    }
    return {std::move(s), std::move(c)};
  }

  // w with w' = (alpha + beta w²) u' (tan, cot, tanh, coth), from w(a) = `value`.
  Series riccati(Real value, const Series& u, Real alpha, Real beta) const {
    Series w(order_ + 1, Real{0}), q(order_ + 1, 0.0);
    w[0] = value;
    for (std::size_t k = 1; k <= order_; ++k) {
      const std::size_t m = k - 1;  // q_m needs w up to w_m
      Real square = 0;
      for (std::size_t i = 0; i <= m; ++i) square += w[i] * w[m - i];
      q[m] = beta * square + (m == 0 ? alpha : Real{0});
      w[k] = chain_coefficient(k, q, u);
    }
    return w;
  }

  // |u|: ±u where u(a) ≠ 0; at a zero, ±u when the first coefficient that does not
  // vanish has even order (u keeps its sign), no coefficients from an odd one on.
  Series absolute(const Series& u) const {
    std::size_t first = 0;
    while (first <= order_ && u[first] == 0.0) ++first;
    if (first > order_) return constant(0.0);
    if (first % 2 == 1) {
      Series w(order_ + 1, Real{0});
      for (std::size_t k = first; k <= order_; ++k) w[k] = kNaN;
      return w;
    }
    return u[first] < 0 ? negated(u) : u;
  }

  // A circular function (sin, cos, tan and their reciprocals) of an argument so large
  // that the residue the arithmetic reads as noise in a value, kCancelled of it, is a
  // shift of its phase past kLargestPhaseResidue: its value's rounding bound then passes
  // the values that lie near a zero of the function, and a coefficient read as 0 within
  // its bound (or any other) tells nothing. exp(40) holds no phase of sin(exp(40)).
  static bool without_phase(NodeKind kind, Real u0) {
    using std::fabs;
    using std::isfinite;
    switch (kind) {
      case NodeKind::Sin:
      case NodeKind::Cos:
      case NodeKind::Tan:
      case NodeKind::Cot:
      case NodeKind::Sec:
      case NodeKind::Csc: return isfinite(u0) && static_cast<double>(fabs(u0)) * kCancelled >= kLargestPhaseResidue;
      default: return false;
    }
  }

  // f(u0) as 0 where it lies within kCancelled of 0 relative to how far f moves when
  // u0 moves by as much of itself (ln(1.7 * 0.5882352941176471) is ln(1) = 0): the
  // residue of the argument's rounding, as for sums.
  static Real near_zero_as_zero(NodeKind kind, Real u0, Real value) {
    using std::fabs;
    using std::isfinite;
    if (!isfinite(value) || value == 0.0 || u0 == 0.0) return value;
    constexpr double kStep = 0x1p-20;
    const Real above = function_value(kind, u0 + u0 * kStep);
    const Real below = function_value(kind, u0 - u0 * kStep);
    const Real moved = fabs(above - below) / (2 * kStep);
    return isfinite(moved) && fabs(value) <= kCancelled * moved ? Real{0} : value;
  }

  // One function of u: none where its value at the point is not finite (ln(0)), the
  // caller's way where that value is not taken as a number.
  std::optional<Series> function(NodeKind kind, const Series& u) const {
    using std::cos;
    using std::cosh;
    using std::isfinite;
    using std::pow;
    using std::sin;
    using std::sinh;
    const Real u0 = u[0];
    const bool phaseless = without_phase(kind, u0);
    phase_lost_ = phase_lost_ || phaseless;
    // exp(-800) is 0 in double, yet no function value is 0 away from 0 and 1 (sin(0),
    // ln(1)).
    underflowed_ = underflowed_ || (function_value(kind, u0) == Real{0} && u0 != Real{0} && u0 != Real{1});
    const Real value = phaseless ? function_value(kind, u0) : near_zero_as_zero(kind, u0, function_value(kind, u0));
    if (!isfinite(value)) return Series(order_ + 1, kNaN);
    if (values_ == FunctionValues::kFolded && !exact_function_value(kind, static_cast<double>(u0))) return std::nullopt;
    switch (kind) {
      case NodeKind::Sin: return rotation(value, cos(u0), u, -1.0).first;
      case NodeKind::Cos: return rotation(sin(u0), value, u, -1.0).second;
      case NodeKind::Sec: return quotient(constant(1.0), rotation(sin(u0), cos(u0), u, -1.0).second);
      case NodeKind::Csc: return quotient(constant(1.0), rotation(sin(u0), cos(u0), u, -1.0).first);
      case NodeKind::Tan: return riccati(value, u, 1.0, 1.0);
      case NodeKind::Cot: return riccati(value, u, -1.0, -1.0);
      case NodeKind::Sinh: return rotation(value, cosh(u0), u, 1.0).first;
      case NodeKind::Cosh: return rotation(sinh(u0), value, u, 1.0).second;
      case NodeKind::Sech: return quotient(constant(1.0), rotation(sinh(u0), cosh(u0), u, 1.0).second);
      case NodeKind::Csch: return quotient(constant(1.0), rotation(sinh(u0), cosh(u0), u, 1.0).first);
      case NodeKind::Tanh:
      case NodeKind::Coth: return riccati(value, u, 1.0, -1.0);
      case NodeKind::Arcsin:
      case NodeKind::Arccos: {
        // ±u' / sqrt(1 - u²)
        const Series radicand = one_plus_square(u, -1.0);
        if (root_side_ != 0.0 && radicand[0] == 0.0)
          return root_arcsine(value, u, radicand, kind == NodeKind::Arcsin ? 1.0 : -1.0);
        std::optional<Series> g = power(radicand, -0.5, pow(radicand[0], -0.5));
        if (!g) return std::nullopt;
        return chain(value, kind == NodeKind::Arcsin ? *g : negated(std::move(*g)), u);
      }
      case NodeKind::Arctan:
      case NodeKind::Arccot: {
        // ±u' / (1 + u²)
        Series g = quotient(constant(1.0), one_plus_square(u, 1.0));
        return chain(value, kind == NodeKind::Arctan ? g : negated(std::move(g)), u);
      }
      case NodeKind::Arcsec:
      case NodeKind::Arccsc: {
        // ±u' / (|u| sqrt(u² - 1))
        const Series radicand = square_minus_one(u);
        const std::optional<Series> root = power(radicand, -0.5, pow(radicand[0], -0.5));
        if (!root) return std::nullopt;
        Series g = quotient(*root, absolute(u));
        return chain(value, kind == NodeKind::Arcsec ? g : negated(std::move(g)), u);
      }
      case NodeKind::Ln: return logarithm(value, u);
      case NodeKind::Exp: return exponential(value, u);
      case NodeKind::Abs: return absolute(u);
      case NodeKind::Sqrt: return power(u, 0.5, value);
      default: return std::nullopt;
    }
  }

  std::string_view variable_;
  Real point_;
  std::size_t order_;
  FunctionValues values_;
  Names names_;
  Real root_side_;
  // The coefficients at the end that the shifts of root_power left unknown.
  mutable std::size_t root_lost_ = 0;
  // A circular function's argument has lost its phase (without_phase).
  mutable bool phase_lost_ = false;
  mutable bool underflowed_ = false;
  // The engine steps that one node counts as: one per kProductsPerStep products of its
  // series.
  static constexpr std::size_t kProductsPerStep = 1024;
  std::size_t steps_per_node_ = 1 + (order_ + 1) * (order_ + 1) / kProductsPerStep;
  // How many coefficients at the end the last evaluated subtree left unknown: the most
  // that any chain of quotients with cancelled leading zeros through it lost.
  mutable std::size_t lost_ = 0;
};

// The coefficients of orders 0 to `order`, the arithmetic carried from `start` (at
// least `order`) to as many more orders as its quotients with cancelled leading zeros
// lose (doubling where a divisor's order was not seen), at most kLargestCarriedOrder;
// `start` becomes the order it was carried to. Each pass costs what one pass at that
// order does, and the orders carried at most double per pass.
template <typename Real>
std::optional<std::vector<Real>> carried_coefficients(const Node& expression, std::string_view variable, double point,
                                                      std::size_t order, FunctionValues values, Names names,
                                                      std::size_t& start, double root_side = 0.0) {
  for (;;) {
    const TaylorArithmetic<Real> arithmetic(variable, point, start, values, names, root_side);
    std::optional<std::vector<Real>> coefficients = arithmetic.evaluate(expression);
    if (!coefficients) return std::nullopt;
    // Without a variable every series is a constant, and a divisor that is 0 stays 0 at
    // any order: the value it leaves unknown has none.
    if (variable.empty() && arithmetic.lost() > 0) {
      coefficients->assign(order + 1, static_cast<Real>(std::numeric_limits<double>::quiet_NaN()));
      return coefficients;
    }
    if (order + arithmetic.lost() <= start || start >= kLargestCarriedOrder) {
      coefficients->resize(order + 1);
      return coefficients;
    }
    start = std::min(order + arithmetic.lost(), kLargestCarriedOrder);
  }
}

// The double-double arithmetic's error, from how far the long double result lies from
// it and the double one from the long double one: each loses the digits the one before
// it loses, 2^-42 and 2^-53 as many; the factors leave 2^3 and 2^9 of room.
constexpr long double kWideFromExtended = 0x1p-39L;
constexpr long double kWideFromDouble = 0x1p-44L;

// A double coefficient that lost more than kFullPrecision of itself to rounding, or
// whose rounding bound makes it 0 only within that bound.
bool imprecise(double value, double error) {
  return std::isfinite(value) && std::isfinite(error) && error > kFullPrecision * std::fabs(value);
}

// Where the double arithmetic lost digits (cancelling sums, as of exp(x)·sin(x) past
// order 30) with exact inputs, the coefficients it lost them on from the same steps in
// double-double, carried to `carried` orders as the others were, each with its bound
// against `extended`; a coefficient double-double does not reach (a function value it
// cannot take exactly) keeps its double value and bound.
void widen_imprecise(const Node& expression, std::string_view variable, double point, std::size_t order,
                     std::size_t carried, const std::vector<long double>& extended, std::vector<double>& values,
                     std::vector<double>& errors, double root_side) {
  const auto lost = [&](std::size_t k) { return imprecise(values[k], errors[k]) && std::isfinite(extended[k]); };
  bool any = false;
  for (std::size_t k = 0; k < values.size() && !any; ++k) any = lost(k);
  if (!any) return;
  const std::optional<std::vector<DoubleDouble>> wide =
      carried_coefficients<DoubleDouble>(expression, variable, point, order, FunctionValues::kFolded, {}, carried,
                                         root_side);
  if (!wide) return;
  for (std::size_t k = 0; k < values.size(); ++k) {
    const DoubleDouble& coefficient = (*wide)[k];
    if (!lost(k) || !isfinite(coefficient) || !std::isfinite(coefficient.lo())) continue;
    const long double check = extended[k];
    const long double bound = kWideFromExtended * std::fabs(static_cast<long double>(coefficient) - check) +
                              kWideFromDouble * std::fabs(check - static_cast<long double>(values[k])) +
                              std::fabs(static_cast<long double>(coefficient.lo()));
    values[k] = coefficient.hi();
    errors[k] = static_cast<double>(bound);
  }
}

}  // namespace

std::optional<double> exact_function_value(NodeKind kind, double argument) {
  const double value = function_value(kind, argument);
  const bool exact = kind == NodeKind::Abs || (kind == NodeKind::Sqrt && value * value == argument);
  if (exact || is_whole(value)) return value;
  return std::nullopt;
}

std::optional<TaylorCoefficients> taylor_coefficients(const Node& expression, std::string_view variable, double point,
                                                     std::uint64_t order, FunctionValues values, double root_side) {
  const auto n = static_cast<std::size_t>(order);
  std::size_t carried = n;
  std::optional<std::vector<double>> coefficients =
      carried_coefficients<double>(expression, variable, point, n, values, {}, carried, root_side);
  if (!coefficients) return std::nullopt;
  // The same steps with 11 more bits, from the order the double ones were carried to:
  // where the double result took the arithmetic's way, every function value there is a
  // number to the extended one too.
  const std::optional<std::vector<long double>> extended = carried_coefficients<long double>(
      expression, variable, point, n, FunctionValues::kNumbers, {}, carried, root_side);
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  std::vector<double> errors(coefficients->size(), kInfinity);
  for (std::size_t k = 0; extended && k < errors.size(); ++k) {
    const double value = (*coefficients)[k];
    const long double check = (*extended)[k];
    if (!std::isfinite(value))
      errors[k] = std::isfinite(check) ? kInfinity : 0.0;
    else if (std::isfinite(check))
      errors[k] = static_cast<double>(kErrorMargin * std::fabs(check - static_cast<long double>(value)));
  }
  if (values == FunctionValues::kFolded && extended)
    widen_imprecise(expression, variable, point, n, carried, *extended, *coefficients, errors, root_side);
  return TaylorCoefficients{std::move(*coefficients), std::move(errors),
                            extended ? *extended : std::vector<long double>{}};
}

PointReading read_at_point(const Node& expression, std::string_view variable, double point) {
  const TaylorArithmetic<double> arithmetic(variable, point, 0, FunctionValues::kNumbers, {});
  if (!arithmetic.evaluate(expression)) return {};
  return {arithmetic.phase_lost(), arithmetic.underflowed()};
}

bool passes_double_range(const Node& expression, std::string_view variable, double point, std::uint64_t order) {
  std::size_t carried = static_cast<std::size_t>(order);
  const std::optional<std::vector<long double>> extended = carried_coefficients<long double>(
      expression, variable, point, static_cast<std::size_t>(order), FunctionValues::kNumbers, {}, carried);
  if (!extended) return false;
  constexpr auto kLargest = static_cast<long double>(std::numeric_limits<double>::max());
  return std::ranges::any_of(*extended, [&](long double c) { return std::isfinite(c) && std::fabs(c) > kLargest; });
}

std::optional<std::vector<double>> numeric_taylor_coefficients(const Node& expression, std::string_view variable,
                                                               double point, std::uint64_t order, Names names) {
  const auto n = static_cast<std::size_t>(order);
  std::size_t carried = n;
  return carried_coefficients<double>(expression, variable, point, n, FunctionValues::kNumbers, names, carried);
}

std::optional<double> numeric_taylor_coefficient(const Node& expression, std::string_view variable, double point,
                                                 std::uint64_t order, Names names) {
  const std::optional<std::vector<double>> coefficients =
      numeric_taylor_coefficients(expression, variable, point, order, names);
  if (!coefficients) return std::nullopt;
  return coefficients->back();
}

std::optional<RoundedValue> rounded_numeric_value(const Node& expression, Names names) {
  const std::optional<double> value = numeric_value(expression, names);
  std::size_t carried = 0;
  const std::optional<std::vector<long double>> extended =
      carried_coefficients<long double>(expression, {}, 0.0, 0, FunctionValues::kNumbers, names, carried);
  if (!value || !extended) return std::nullopt;
  const long double wide = extended->front();
  return RoundedValue{wide, kErrorMargin * std::fabs(wide - static_cast<long double>(*value))};
}

std::optional<double> numeric_value(const Node& expression, Names names) {
  return numeric_taylor_coefficient(expression, {}, 0.0, 0, names);
}

}  // namespace korvane::symbolic
