// Taylor-mode arithmetic. A series here is the list of Taylor coefficients w(a),
// w'(a), w''(a)/2!, ..., w^(n)(a)/n! of one subexpression w at the point a; a node's list
// comes from its children's by the Cauchy product (uv)_k = Σ u_j v_(k-j) and by
// recurrences derived from it for each function. Carrying the coefficients rather than
// the derivative values keeps them finite where k! times them would overflow (1/(1 - 2x)
// at order 170), and a quotient divides by the leading coefficient alone, so rational
// functions of whole numbers keep whole coefficients exact.
#include "script/symbolic/taylor.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <type_traits>
#include <numbers>
#include <utility>

#include "script/interpreter/interrupt.hpp"
#include "script/symbolic/double_double.hpp"
#include "script/symbolic/limits.hpp"
#include "script/symbolic/simplify.hpp"

namespace korvane::symbolic {

// The double-double arithmetic runs only where every function value is exact (kFolded),
// so a value it takes is one that long double computes as a whole number, which is then
// exact, or a square root, which it computes itself; any other is NaN, and the
// coefficients it reaches are not used. Beside
// DoubleDouble rather than in the unnamed namespace, so that the arithmetic's calls find
// them by the argument's namespace.
static DoubleDouble whole_or_nan(long double value) {
  const auto near = static_cast<double>(value);
  if (std::isfinite(value) && value == std::trunc(value) && static_cast<long double>(near) == value) return near;
  return std::numeric_limits<double>::quiet_NaN();
}
static DoubleDouble function_value(NodeKind kind, const DoubleDouble& x) {
  // A square root of any positive value: the double root and one Newton step, whose
  // residue x - s² the double-double product holds exactly.
  if (kind == NodeKind::Sqrt && x.hi() > 0.0 && std::isfinite(x.hi())) {
    const DoubleDouble root = std::sqrt(x.hi());
    return root + (x - root * root) / (DoubleDouble(2.0) * root);
  }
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
// The same share where the arithmetic runs in long double with every number read as the
// decimal it is written as (0.3 as 0.3 to 64 bits): the residue of those decimals is a
// few units in the last place of long double, and a value past this share of its terms
// is no residue (sqrt(x^2 + 1) - x about 1e8 is 5e-9, 2^-55 of its terms).
constexpr double kWrittenCancelled = 0x1p-58;
// The same share in double-double where every number is exact: its own residue, some
// 2^-100 of the terms (sqrt(x^2 + 1) - x about 1e9, 2^-62 of its terms, is no residue).
constexpr double kExactCancelled = 0x1p-96;
// The share of the largest coefficient known apart from 0 below which a double-double
// coefficient is its residue (some 2^-104 of the terms it came from).
constexpr double kExactResidue = 0x1p-90;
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

// A number of the text, the point or a name's value as the arithmetic takes it: the
// double itself, or (read as written) the decimal it stands for in the arithmetic's
// precision: its 15 significant digits where those give it back within kWrittenUlps
// units in the last place (0.16000000000000003, simplification's 0.4^2, stands for
// 0.16), else the shortest decimal that gives it.
constexpr double kWrittenUlps = 2.0;

template <typename Real>
Real as_written(double value) {
  if constexpr (std::is_same_v<Real, long double>) {
    if (!std::isfinite(value) || value == 0.0) return value;
    char text[64];
    const std::to_chars_result fifteen =
        std::to_chars(text, text + sizeof text - 1, value, std::chars_format::scientific, 14);
    *fifteen.ptr = '\0';
    const long double decimal = std::strtold(text, nullptr);
    const double ulp = std::nextafter(std::fabs(value), std::numeric_limits<double>::infinity()) - std::fabs(value);
    if (std::fabs(decimal - static_cast<long double>(value)) <= kWrittenUlps * ulp) return decimal;
    const std::to_chars_result shortest = std::to_chars(text, text + sizeof text - 1, value);
    *shortest.ptr = '\0';
    return std::strtold(text, nullptr);
  } else {
    return value;
  }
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
  // `written`: every number read as the decimal it is written as (as_written), with
  // kWrittenCancelled as the share of a sum's terms that is a residue, or in
  // double-double where every number is exact (no `decimals`), kExactCancelled; where
  // some number is itself rounded (`rounded`: 0.7692307692307692, simplification's
  // 1/1.3), its residue is that of double, kCancelled.
  TaylorArithmetic(std::string_view variable, double point, std::size_t order, FunctionValues values, Names names,
                   double root_side = 0.0, bool written = false, bool decimals = true, bool rounded = false)
      : variable_(variable),
        point_(written ? as_written<Real>(point) : static_cast<Real>(point)),
        order_(order),
        values_(values),
        names_(names),
        root_side_(root_side),
        written_(written),
        residue_(!written || rounded ? kCancelled
                 : decimals || !std::is_same_v<Real, DoubleDouble> ? kWrittenCancelled
                                                                  : kExactCancelled) {}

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
  // Whether a sum or a function value was read as 0 where its terms or its argument were
  // not (a cancellation): only then may a coefficient be 0 by rounding alone.
  bool cancelled_any() const { return cancelled_any_; }
  // Whether a sum of values lost one of them whole beside the other.
  bool absorbed_any() const { return absorbed_any_; }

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
      case NodeKind::Number: return Laurent{constant(number(node.value()))};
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

  Real number(double value) const { return written_ ? as_written<Real>(value) : static_cast<Real>(value); }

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
    if (given != names_.end()) return constant(number(given->second));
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
      const Real before = u.w[k];
      u.w[k] += sign * v.w[k];
      // One value lost whole beside the other (1e20 + 1 in long double); the later
      // coefficients carry the residue of the arithmetic, which such sums lose alike.
      if (k == 0 && before != Real{0} && v.w[k] != Real{0} && (u.w[k] == before || u.w[k] == sign * v.w[k]))
        absorbed_any_ = true;
      if (isfinite(terms) && terms != Real{0} && fabs(u.w[k]) <= residue_ * terms) {
        u.w[k] = Real{0};
        cancelled_any_ = true;
      }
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
  Real near_zero_as_zero(NodeKind kind, Real u0, Real value) const {
    using std::fabs;
    using std::isfinite;
    if (!isfinite(value) || value == 0.0 || u0 == 0.0) return value;
    constexpr double kStep = 0x1p-20;
    const Real above = function_value(kind, u0 + u0 * kStep);
    const Real below = function_value(kind, u0 - u0 * kStep);
    const Real moved = fabs(above - below) / (2 * kStep);
    if (!isfinite(moved) || fabs(value) > residue_ * moved) return value;
    cancelled_any_ = true;
    return Real{0};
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
  bool written_;
  double residue_;
  mutable bool cancelled_any_ = false;
  mutable bool absorbed_any_ = false;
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
// order does, and the orders carried at most double per pass. `cancelled`, where given,
// tells whether the last pass read a cancellation as 0 (cancelled_any), `absorbed`
// whether it lost a term whole (absorbed_any); `written` reads every number as written
// (see TaylorArithmetic).
template <typename Real>
std::optional<std::vector<Real>> carried_coefficients(const Node& expression, std::string_view variable, double point,
                                                      std::size_t order, FunctionValues values, Names names,
                                                      std::size_t& start, double root_side = 0.0,
                                                      bool* cancelled = nullptr, bool written = false,
                                                      bool* absorbed = nullptr, bool decimals = true,
                                                      bool rounded = false) {
  for (;;) {
    const TaylorArithmetic<Real> arithmetic(variable, point, start, values, names, root_side, written, decimals,
                                            rounded);
    std::optional<std::vector<Real>> coefficients = arithmetic.evaluate(expression);
    if (!coefficients) return std::nullopt;
    if (cancelled != nullptr) *cancelled = arithmetic.cancelled_any();
    if (absorbed != nullptr) *absorbed = arithmetic.absorbed_any();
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

// The share of the double arithmetic's rounding bound taken as the bound of a long
// double coefficient that stands in for it: its error is some 2^-11 of the double one's
// where both lose digits alike, and recurrences that amplify the functions' own
// rounding leave less room than kExtendedShare does.
constexpr long double kTakenShare = 0x1p-6L;

// Where the double arithmetic lost more than kFullPrecision of a coefficient and the
// long double one keeps it to that precision (its bound kTakenShare of the double
// one's), the long double value with that bound: sin(x)/x about 1.7 loses four digits
// to order 8 in either precision.
void take_extended(const std::vector<long double>& extended, const std::vector<double>& rounding,
                   std::vector<double>& values, std::vector<double>& errors) {
  for (std::size_t k = 0; k < values.size(); ++k) {
    const long double check = extended[k];
    // Not where double-double gave the coefficient (its bound is no longer the double one).
    if (errors[k] != rounding[k] || !imprecise(values[k], errors[k]) || !std::isfinite(check)) continue;
    const long double bound = kTakenShare * errors[k];
    if (bound > kFullPrecision * std::fabs(check)) continue;
    values[k] = static_cast<double>(check);
    errors[k] = static_cast<double>(bound + std::fabs(check - static_cast<long double>(values[k])));
  }
}

// The share of the double arithmetic's rounding bound within which the long double
// arithmetic, its numbers read as written, bears out a 0 that double-double gave: a
// value that the double arithmetic lost lies near half that bound, while the long
// double one's own residue is some 2^-11 of it.
constexpr long double kBorneOutShare = 0x1p-4L;

// Which coefficients that are 0 within their rounding bound the arithmetic shows to be
// 0: each one that the double arithmetic gave as exactly 0 with no cancellation on the
// way (`cancelled` false); each one that double-double gave as a value within its own
// bound (`errors` no longer `rounding`, the double arithmetic's bound against the plain
// long double one) that is not 0, its residue never read as 0; and each one that the
// arithmetic with every number read as written (in double-double where every number is
// exact and it reaches the coefficient, else in long double, whose residue is that of
// double where a number is itself rounded) gives as 0, or (in
// double-double) within kExactResidue of the largest coefficient known apart from 0, or within
// kExtendedShare of `rounding` (its own rounding), or kBorneOutShare of it where
// double-double gave 0. A value that cancelled below the rounding of double in double
// and long double alike is shown by none: cos(x) - 1 about 1e8 is 0 in both, -5e-17 as
// written. Every other coefficient counts as shown.
// Whether some number of `node` (or `point`) read as written is not the double it is
// (0.3, not 1e9 or 0.25). Recursion as deep as the tree, which the engine's limits bound.
bool holds_decimals(const Node& node) {
  if (node.is(NodeKind::Number)) return as_written<long double>(node.value()) != node.value();
  return std::ranges::any_of(node.children(), holds_decimals);
}

// Whether `value` needs more than 15 significant digits: a rounded result rather than a
// decimal as written.
bool is_rounded(double value) {
  if (!std::isfinite(value) || value == 0.0) return false;
  char text[64];
  const std::to_chars_result fifteen =
      std::to_chars(text, text + sizeof text - 1, value, std::chars_format::scientific, 14);
  double back = 0.0;
  std::from_chars(text, fifteen.ptr, back);
  return back != value;
}

// Whether some number of `node` is rounded (is_rounded). Recursion as deep as the tree.
bool holds_rounded(const Node& node) {
  if (node.is(NodeKind::Number)) return is_rounded(node.value());
  return std::ranges::any_of(node.children(), holds_rounded);
}

std::vector<bool> shown_zeros(const Node& expression, std::string_view variable, double point, std::size_t order,
                              std::size_t carried, double root_side, bool cancelled, const std::vector<double>& values,
                              const std::vector<double>& errors, const std::vector<double>& rounding) {
  std::vector<bool> shown(values.size(), true);
  const auto within = [&](std::size_t k) { return std::isfinite(values[k]) && std::fabs(values[k]) <= errors[k]; };
  // The size of the coefficients that are no candidates, which the double-double
  // residue of the others (its products' rounding, read as no 0) stays far below.
  double scale = 0.0;
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (!within(k) && std::isfinite(values[k])) scale = std::max(scale, std::fabs(values[k]));
  }
  std::optional<std::optional<std::vector<long double>>> written;
  std::optional<std::vector<DoubleDouble>> exact;
  bool absorbed = false;
  bool exact_absorbed = false;
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (!within(k) || (!cancelled && values[k] == 0.0 && errors[k] == 0.0)) continue;
    if (errors[k] != rounding[k] && values[k] != 0.0) continue;
    if (!written) {
      const bool decimals = as_written<long double>(point) != point || holds_decimals(expression);
      if (!decimals && !is_rounded(point) && !holds_rounded(expression))
        exact = carried_coefficients<DoubleDouble>(expression, variable, point, order, FunctionValues::kNumbers, {},
                                                   carried, root_side, nullptr, true, &exact_absorbed, false);
      written = carried_coefficients<long double>(expression, variable, point, order, FunctionValues::kNumbers, {},
                                                  carried, root_side, nullptr, true, &absorbed, true,
                                                  is_rounded(point) || holds_rounded(expression));
    }
    // Every number exact: double-double, where it reaches the coefficient, decides.
    if (exact && isfinite((*exact)[k]) && std::isfinite((*exact)[k].lo())) {
      const DoubleDouble& value = (*exact)[k];
      const double size = std::fabs(value.hi());
      shown[k] = !exact_absorbed && (size == 0.0 || size <= kExtendedShare * rounding[k] || size <= kExactResidue * scale);
      continue;
    }
    // A pass that lost a term whole shows no 0: the term may be what the 0 lacks
    // (sqrt(x^2 + 1) - x about 1e10 loses the 1 in long double too).
    if (absorbed) {
      shown[k] = false;
      continue;
    }
    const long double value = *written ? (**written)[k] : std::numeric_limits<long double>::quiet_NaN();
    const long double share = errors[k] != rounding[k] ? kBorneOutShare : kExtendedShare;
    shown[k] = value == 0.0L || std::fabs(value) <= share * rounding[k];
  }
  return shown;
}

}  // namespace

std::optional<double> exact_function_value(NodeKind kind, double argument) {
  const double value = function_value(kind, argument);
  // A root is exact where its square is the argument with no rounding (sqrt(7e10) squared
  // rounds back to 7e10).
  const bool exact = kind == NodeKind::Abs || (kind == NodeKind::Sqrt && std::fma(value, value, -argument) == 0.0);
  if (exact || is_whole(value)) return value;
  return std::nullopt;
}

std::optional<TaylorCoefficients> taylor_coefficients(const Node& expression, std::string_view variable, double point,
                                                     std::uint64_t order, FunctionValues values, double root_side) {
  const auto n = static_cast<std::size_t>(order);
  std::size_t carried = n;
  bool cancelled = false;
  std::optional<std::vector<double>> coefficients =
      carried_coefficients<double>(expression, variable, point, n, values, {}, carried, root_side, &cancelled);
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
  const std::vector<double> rounding = errors;
  if (values == FunctionValues::kFolded && extended)
    widen_imprecise(expression, variable, point, n, carried, *extended, *coefficients, errors, root_side);
  if (extended) take_extended(*extended, rounding, *coefficients, errors);
  std::vector<bool> zero_shown =
      shown_zeros(expression, variable, point, n, carried, root_side, cancelled, *coefficients, errors, rounding);
  return TaylorCoefficients{std::move(*coefficients), std::move(errors),
                            extended ? *extended : std::vector<long double>{}, std::move(zero_shown)};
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
