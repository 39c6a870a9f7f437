// Substitution of a name by an expression, and Taylor series: the coefficients at the
// point by Taylor-mode arithmetic about a number where it applies, else by repeated
// differentiation and evaluation, each derivative's value divided by k!.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "script/interpreter/interrupt.hpp"
#include "script/symbolic/build.hpp"
#include "script/symbolic/limits.hpp"
#include "script/symbolic/taylor.hpp"

namespace korvane::symbolic {
namespace {

using namespace build;

// What `node` becomes when nothing below it needs a visit: a number stays, a name is
// replaced or kept, an Integral over the name keeps it bound. Nothing for the rest.
std::optional<Node> substituted_leaf(const Node& node, std::string_view variable, const Node& replacement) {
  switch (node.kind()) {
    case NodeKind::Number: return node;
    case NodeKind::Symbol:
    case NodeKind::Quantity: return node.name() == variable ? replacement : node;
    case NodeKind::Integral:
      if (node.variable() == variable) return node;
      return std::nullopt;
    default: return std::nullopt;
  }
}

// abs of a number and the square root of a number whose root is exact, as numbers: the
// values that simplification keeps as abs(0.25) and sqrt(0.0625) (it folds whole values
// only). Recursion as deep as the tree, which the engine's limits bound.
Node with_exact_values(const Node& node) {
  const std::span<const Node> children = node.children();
  if (children.empty()) return node;
  std::vector<Node> rebuilt;
  rebuilt.reserve(children.size());
  bool changed = false;
  for (const Node& child : children) {
    rebuilt.push_back(with_exact_values(child));
    changed = changed || !rebuilt.back().same_node(child);
  }
  Node result = changed ? node.with_children(std::move(rebuilt)) : node;
  if (is_function(result.kind()) && result.arg().is(NodeKind::Number)) {
    const std::optional<double> value = exact_function_value(result.kind(), result.arg().value());
    if (value) return num(*value);
  }
  return result;
}

// The node's value at the point: simplify(subst(node, variable, point)), with exact
// values of abs and sqrt folded.
Result<Node> value_at(const Node& node, std::string_view variable, const Node& point) {
  KORVANE_TRY(const Node substituted, within_limits(node.subst(variable, point)));
  KORVANE_TRY(const Node simplified, within_limits(substituted.simplify()));
  const Node folded = with_exact_values(simplified);
  if (folded.same_node(simplified)) return simplified;
  return within_limits(folded.simplify());
}

// Values given to the names of a coefficient to compute it: distinct for each name and
// unrelated to one another, tried at both signs and two scales.
constexpr double kNameScales[] = {1.0, -1.0, 0.01, -100.0};

// The names of `tree` other than `variable` and the constants e and pi.
std::set<std::string> names_to_give(const Node& tree, std::string_view variable) {
  std::set<std::string> free;
  tree.free_symbols(free);
  free.erase(std::string(variable));
  free.erase("e");
  free.erase("pi");
  return free;
}

// Some value of `number` (one of the names' values for each scale of kNameScales) is
// finite; false where every value is not; nothing where `number` gives none.
template <typename Number>
std::optional<bool> finite_for_some_names(const std::set<std::string>& free, const Number& number) {
  std::vector<std::pair<std::string, double>> names;
  for (const double scale : kNameScales) {
    names.clear();
    for (const std::string& name : free)
      names.emplace_back(name, scale * std::sqrt(2.0 + static_cast<double>(names.size())));
    const std::optional<double> value = number(names);
    if (!value) return std::nullopt;
    if (std::isfinite(*value)) return true;
    if (free.empty()) return false;
  }
  return false;
}

// A coefficient is finite and real: a Number that is, or a tree whose value (each
// function value and the constants e and pi computed as numbers) is for some values of
// the names it holds, or a tree whose value cannot be computed (a Quantity, an
// integral). A coefficient holding 1/0, 0/0, ln(0) or sqrt(-1) beside a value that
// stays symbolic (sin(1)/0, a/0) has none.
bool has_finite_value(const Node& value) {
  if (value.is(NodeKind::Number)) return std::isfinite(value.value());
  return finite_for_some_names(names_to_give(value, {}), [&](const auto& names) {
           return numeric_value(value, names);
         }).value_or(true);
}

// The coefficient of order k has a finite value by Taylor-mode arithmetic about the
// number `point` (each function value a number, the names given values as above). The
// derivative trees keep the powers that quotients leave (the tenth derivative of ln(x)
// stands over x^1024), so their values at a number can pass the range of double where
// the coefficient is finite; then the trees, not the series, are past the engine's reach.
bool arithmetic_finds_finite(const Node& expression, std::string_view variable, double point, std::uint64_t k) {
  return finite_for_some_names(names_to_give(expression, variable), [&](const auto& names) {
           return numeric_taylor_coefficient(expression, variable, point, k, names);
         }).value_or(false);
}

KorvaneError no_series(const Node& expression, std::string_view variable, const Node& point) {
  return KorvaneError::generic(fmt::format("Series of {} about {} = {} does not exist", expression.to_kvn_string(),
                                           variable, point.to_kvn_string()));
}

// A series as it is returned, and the coefficient of each power of (x - a) that its
// terms were built from (a Number, or the tree whose value it is), for its check.
struct FoundSeries {
  Node polynomial;
  std::vector<Node> coefficients;
};

// The terms so far and their size, against the node limit, with the coefficient of the
// power each term holds.
class Terms {
 public:
  Result<void> append(Node term, std::size_t power, Node coefficient) {
    KORVANE_TRY(Node simplified, within_limits(term.simplify()));
    size_ += simplified.unfolded_size();
    if (size_ > kMaxNodes) return std::unexpected(size_limit_error());
    terms_.push_back(std::move(simplified));
    note(power, std::move(coefficient));
    return {};
  }

  // The coefficient of a power whose term another term holds (the folded start).
  void note(std::size_t power, Node coefficient) {
    if (coefficients_.size() <= power) coefficients_.resize(power + 1, num(0));
    coefficients_[power] = std::move(coefficient);
  }

  Result<FoundSeries> sum() && {
    if (terms_.empty()) return FoundSeries{num(0), {}};
    KORVANE_TRY(Node polynomial, within_limits(add(std::move(terms_)).simplify()));
    return FoundSeries{std::move(polynomial), std::move(coefficients_)};
  }

 private:
  std::vector<Node> terms_;
  std::vector<Node> coefficients_;
  std::uint64_t size_ = 1;  // the sum's node and its terms so far
};

// The largest k whose k! a double holds exactly, and the widest whole number that
// stays exact.
constexpr std::size_t kLargestExactFactorial = 22;
constexpr double kLargestExactWhole = 9007199254740992.0;  // 2^53
// How near c·k! must come to a whole number to be taken as one.
constexpr double kWholeTolerance = 1e-12;

// The term c h^k. A coefficient that is n/k! for a whole n (the derivative's value is
// whole, as for exp, sin or ln(1 + x) about 0) is the quotient of n by k!, which
// simplification writes in lowest terms, so that the rounding of the arithmetic's k
// steps does not show (x^18/6402373705728000).
Node power_term(double c, std::size_t k, double factorial, const Node& displacement) {
  if (k == 0) return num(c);
  Node power = pow(displacement, num(static_cast<double>(k)));
  if (k >= 2 && k <= kLargestExactFactorial) {
    const double derivative = c * factorial;
    const double whole = std::round(derivative);
    if (whole != 0 && std::fabs(whole) < kLargestExactWhole &&
        std::fabs(derivative - whole) <= kWholeTolerance * std::fabs(whole))
      return div(mul({num(whole), std::move(power)}), num(factorial));
  }
  return mul({num(c), std::move(power)});
}

// The series exists but a coefficient is no double (exp(x) about 1000, exp(-x) about 800).
KorvaneError out_of_double_range(const Node& expression, std::string_view variable, const Node& point) {
  return KorvaneError::generic(
      fmt::format("Series of {} about {} = {} cannot be computed: a coefficient passes the range of double",
                  expression.to_kvn_string(), variable, point.to_kvn_string()));
}

// Whether the coefficient of order k, where it is 0 within its rounding bound, is shown
// to be 0 (see TaylorCoefficients::zero_shown).
bool zero_shown(const TaylorCoefficients& coefficients, std::size_t k) {
  return k < coefficients.zero_shown.size() && coefficients.zero_shown[k];
}

KorvaneError imprecise_series(const Node& expression, std::string_view variable, const Node& point, std::size_t order) {
  return KorvaneError::generic(fmt::format("Series of {} about {} = {} cannot be computed to full precision at order {}",
                                           expression.to_kvn_string(), variable, point.to_kvn_string(), order));
}

// Whether `error` is the series' own refusal (no_series or imprecise_series), not a
// limit of the engine or an interrupt.
bool refuses_series(const KorvaneError& error, const Node& expression, std::string_view variable,
                    const Node& point) {
  const std::string text = error.display();
  const std::string start =
      fmt::format("Series of {} about {} = {} ", expression.to_kvn_string(), variable, point.to_kvn_string());
  return text.starts_with(start) &&
         (text.ends_with("does not exist") || text.find("cannot be computed to full precision") != std::string::npos);
}

// The start c_0 + c_1 (x - a) of a series about the number a written in x, as c_1 x plus
// one number, where c_1 a and c_0 - c_1 a are exact and either c_1 is 1 (abs(x) about
// 0.25 is x, not 0.25 + x - 0.25) or the series ends there, every later order asked
// being 0 (abs(x) * 2 about 0.25 is 2 * x, abs(x) about -0.5 is -x). Nothing for any
// other start.
struct FoldedStart {
  double slope;
  double constant;
};
std::optional<FoldedStart> folded_start(const TaylorCoefficients& coefficients, const Node& displacement) {
  const std::vector<double>& values = coefficients.values;
  if (values.size() < 2 || !displacement.is(NodeKind::Sub) || !displacement.right().is(NodeKind::Number))
    return std::nullopt;
  const double c0 = values[0];
  const double c1 = values[1];
  if (!std::isfinite(c0) || !std::isfinite(c1) || c1 == 0.0 ||
      coefficients.errors[1] > kFullPrecision * std::fabs(c1) || std::fabs(c0) <= coefficients.errors[0])
    return std::nullopt;
  // Ends within the orders asked: a series cut at order 1 may go on.
  const auto ends = [&] {
    if (values.size() < 3) return false;
    for (std::size_t k = 2; k < values.size(); ++k) {
      if (!(std::fabs(values[k]) <= coefficients.errors[k])) return false;
    }
    return true;
  };
  if (c1 != 1.0 && !ends()) return std::nullopt;
  const double a = displacement.right().value();
  const double product = c1 * a;
  if (std::fma(c1, a, -product) != 0.0) return std::nullopt;
  // The rounding error of c0 - c1 a, exactly (Knuth's two-sum).
  const double difference = c0 - product;
  const double back = difference - c0;
  if ((c0 - (difference - back)) + (-product - back) != 0.0) return std::nullopt;
  return FoldedStart{c1, difference};
}

// c_0 + c_1 h + ... + c_n h^n from the Taylor coefficients. A coefficient within its
// rounding error of 0 is 0 where the arithmetic shows it to be (sin(x)^2 + cos(x)^2 is
// 1, with no residue of the arithmetic as terms), else unknown, and the series is not
// given; one whose error passes kFullPrecision of it is not shown.
Result<FoundSeries> polynomial(const TaylorCoefficients& coefficients, const Node& displacement,
                               const Node& expression, std::string_view variable, const Node& point) {
  const std::optional<FoldedStart> folded = folded_start(coefficients, displacement);
  Terms terms;
  double factorial = 1.0;
  for (std::size_t k = 0; k < coefficients.values.size(); ++k) {
    KORVANE_CHECK(script::poll_interrupt());
    if (k >= 1) factorial *= static_cast<double>(k);
    const double c = coefficients.values[k];
    const double error = coefficients.errors[k];
    if (!std::isfinite(c)) {
      if (error == 0.0) return std::unexpected(no_series(expression, variable, point));
      return std::unexpected(imprecise_series(expression, variable, point, k));
    }
    if (std::fabs(c) <= error) {
      if (!zero_shown(coefficients, k)) return std::unexpected(imprecise_series(expression, variable, point, k));
      continue;
    }
    if (error > kFullPrecision * std::fabs(c))
      return std::unexpected(imprecise_series(expression, variable, point, k));
    if (folded && k <= 1) {
      // c_1 x + (c_0 - c_1 a) is c_0 + c_1 (x - a) exactly.
      if (k == 1)
        KORVANE_CHECK(terms.append(folded->slope == 1.0 ? displacement.left()
                                                        : mul({num(folded->slope), displacement.left()}),
                                   1, num(c)));
      if (k == 0 && folded->constant != 0.0) KORVANE_CHECK(terms.append(num(folded->constant), 0, num(c)));
      if (k == 0) terms.note(0, num(c));
      continue;
    }
    KORVANE_CHECK(terms.append(power_term(c, k, factorial, displacement), k, num(c)));
  }
  return std::move(terms).sum();
}

// A coefficient the derivative path found, checked against the Taylor-mode arithmetic
// with every value a number (`numbers`, whose rounding bound says how far to trust it).
// Nothing where it stands: its value within kFullPrecision (and the arithmetic's bound)
// of the arithmetic's, or no number to compare. A Number that is not (the derivative
// trees' numbers rounded, as 10!/1.25^10/10! does) is replaced by the arithmetic's term
// where that is precise; a coefficient that is 0 within the arithmetic's rounding is 0
// (no term) where the derivative is the number 0, or where the arithmetic shows it 0
// and it lies as near to it or is a Number. Anything else (a
// tree whose numbers cancel, as the ninth derivative of e/x at 0.5 does) is past what
// the trees can give: the node limit's error, so that the arithmetic answers with every
// value a number, or refuses where it is not precise either.
Result<std::optional<Node>> checked_term(const Node& coefficient, std::size_t k, double factorial,
                                         const TaylorCoefficients& numbers, const Node& displacement) {
  const double theirs = numbers.values[k];
  const double bound = numbers.errors[k];
  const std::optional<double> value = numeric_value(coefficient, {});
  if (!value || !std::isfinite(*value) || !std::isfinite(theirs) || !std::isfinite(bound)) return std::nullopt;
  const double mine = *value / factorial;
  const double difference = std::fabs(mine - theirs);
  if (std::fabs(theirs) <= bound) {
    // 0 within the arithmetic's rounding: 0 where the derivative is 0 symbolically, or
    // where the arithmetic shows it 0 and the tree's value is as near (or a Number).
    if (coefficient.is_number(0)) return num(0);
    if (zero_shown(numbers, k) && (difference <= bound || coefficient.is(NodeKind::Number))) return num(0);
    return std::unexpected(size_limit_error());
  }
  // Where the arithmetic in double loses digits, a tree may hold rounding in its own
  // numbers too: simplification folds cos(3.7e7 * x) about -1.38 into
  // cos(51059999.99999999), 1e-8 off. The tree in long double stands where it agrees
  // with the long double arithmetic (whose error is some 2^-11 of the double one's);
  // else it is past what the trees can give, so that the arithmetic answers or refuses.
  if (!coefficient.is(NodeKind::Number) && bound > kFullPrecision * std::fabs(theirs)) {
    const std::optional<RoundedValue> wide = rounded_numeric_value(coefficient, {});
    if (!wide || k >= numbers.extended.size() || !std::isfinite(numbers.extended[k]))
      return std::unexpected(size_limit_error());
    const long double reference = numbers.extended[k];
    const long double off = std::fabs(wide->value / factorial - reference);
    if (off > kFullPrecision * std::fabs(reference) + wide->error / factorial + kExtendedShare * bound)
      return std::unexpected(size_limit_error());
  }
  // A Number that the arithmetic bears out only within a bound past kFullPrecision is
  // no more than that: the derivative trees fold their numbers in double too
  // (1000000/sqrt(1000000000003) - 1 keeps five digits).
  if (coefficient.is(NodeKind::Number) && bound > kFullPrecision * std::fabs(theirs))
    return std::unexpected(size_limit_error());
  if (difference <= kFullPrecision * std::fabs(theirs) + bound) return std::nullopt;
  if (coefficient.is(NodeKind::Number) && bound <= kFullPrecision * std::fabs(theirs))
    return power_term(theirs, k, factorial, displacement);
  return std::unexpected(size_limit_error());
}

// The series from the derivatives: each built, evaluated at the point and divided by k!.
// A coefficient without a finite value fails as not existing; about a number where the
// arithmetic finds it finite, its tree's numbers passed the range of double or it is a
// limit (0/0 cancelled), and the trees are taken as past the node limit (so the
// arithmetic answers where it applies). About a number, every coefficient is checked
// against the arithmetic with every value a number (see checked_term), likewise.
Result<FoundSeries> differentiated(const Node& expression, std::string_view variable, const Node& point,
                                   std::optional<double> number, std::uint64_t order, const Node& displacement) {
  Node derivative = expression;
  double factorial = 1.0;
  Terms terms;
  const std::optional<TaylorCoefficients> numbers =
      number ? taylor_coefficients(expression, variable, *number, order, FunctionValues::kNumbers) : std::nullopt;
  for (std::uint64_t k = 0; k <= order; ++k) {
    KORVANE_CHECK(script::poll_interrupt());
    if (k >= 1) {
      KORVANE_TRY(const Node next, derivative.diff_node_implicit(variable));
      KORVANE_TRY(derivative, within_limits(next.simplify()));
      factorial *= static_cast<double>(k);
    }
    KORVANE_TRY(Node coefficient, value_at(derivative, variable, point));
    if (!has_finite_value(coefficient)) {
      if (number && arithmetic_finds_finite(expression, variable, *number, k))
        return std::unexpected(size_limit_error());
      return std::unexpected(no_series(expression, variable, point));
    }
    // A 0 is checked like the rest: the derivative trees' numbers at the point leave
    // a residue that a function can turn into 0 (0/ln(0.9999999999999999) is 0 where
    // the value of (x - 0.239)/ln(x/0.239) at 0.239 is 0.239).
    if (numbers) {
      KORVANE_TRY(std::optional<Node> replaced, checked_term(coefficient, k, factorial, *numbers, displacement));
      if (replaced) {
        if (!replaced->is_number(0)) KORVANE_CHECK(terms.append(std::move(*replaced), k, num(numbers->values[k])));
        continue;
      }
    }
    if (coefficient.is_number(0)) continue;
    Node own = factorial != 1.0 ? div(coefficient, num(factorial)) : coefficient;
    Node term = k == 0 ? std::move(coefficient)
                       : mul({std::move(coefficient), pow(displacement, num(static_cast<double>(k)))});
    if (factorial != 1.0) term = div(std::move(term), num(factorial));
    KORVANE_CHECK(terms.append(std::move(term), k, std::move(own)));
  }
  return std::move(terms).sum();
}

// The numerator and the denominator of `tree` written as one quotient at its top: a
// quotient, or a product whose factors hold quotients, csc, cot, csch, coth or negative
// whole powers ((x - a) * csc(x - a) is (x - a) / sin(x - a)). Nothing where no factor
// has a denominator.
std::optional<std::pair<Node, Node>> as_quotient(const Node& tree) {
  if (tree.is(NodeKind::Div)) return std::pair{tree.left(), tree.right()};
  if (!tree.is(NodeKind::Mul)) return std::nullopt;
  std::vector<Node> numerator;
  std::vector<Node> denominator;
  for (const Node& factor : tree.children()) {
    switch (factor.kind()) {
      case NodeKind::Div:
        numerator.push_back(factor.left());
        denominator.push_back(factor.right());
        break;
      case NodeKind::Csc: denominator.push_back(fn(NodeKind::Sin, factor.arg())); break;
      case NodeKind::Csch: denominator.push_back(fn(NodeKind::Sinh, factor.arg())); break;
      case NodeKind::Cot:
        numerator.push_back(fn(NodeKind::Cos, factor.arg()));
        denominator.push_back(fn(NodeKind::Sin, factor.arg()));
        break;
      case NodeKind::Coth:
        numerator.push_back(fn(NodeKind::Cosh, factor.arg()));
        denominator.push_back(fn(NodeKind::Sinh, factor.arg()));
        break;
      case NodeKind::Pow:
        if (factor.right().is(NodeKind::Number) && factor.right().value() < 0 &&
            std::trunc(factor.right().value()) == factor.right().value()) {
          denominator.push_back(pow(factor.left(), num(-factor.right().value())));
          break;
        }
        [[fallthrough]];
      default: numerator.push_back(factor);
    }
  }
  if (denominator.empty()) return std::nullopt;
  const auto product = [](std::vector<Node> factors) {
    return factors.size() == 1 ? std::move(factors.front()) : mul(std::move(factors));
  };
  return std::pair{product(std::move(numerator)), product(std::move(denominator))};
}

// The Taylor coefficients f^(k)(a)/k! of one expression, one after another, each from
// the derivative before it.
class DerivativeCoefficients {
 public:
  DerivativeCoefficients(Node expression, std::string_view variable, const Node& point)
      : derivative_(std::move(expression)), variable_(variable), point_(point) {}

  Result<Node> next() {
    KORVANE_CHECK(script::poll_interrupt());
    if (k_ >= 1) {
      KORVANE_TRY(const Node next, derivative_.diff_node_implicit(variable_));
      KORVANE_TRY(derivative_, within_limits(next.simplify()));
      factorial_ *= static_cast<double>(k_);
    }
    ++k_;
    KORVANE_TRY(const Node value, value_at(derivative_, variable_, point_));
    return within_limits(div(value, num(factorial_)).simplify());
  }

 private:
  Node derivative_;
  std::string_view variable_;
  const Node& point_;
  std::uint64_t k_ = 0;
  double factorial_ = 1.0;
};

// A coefficient that is 0: simplified to the number 0, or a tree whose value is 0 within
// rounding for every value of the names it holds (sin(a)^2 + cos(a)^2 - 1).
bool is_zero_coefficient(const Node& coefficient) {
  if (coefficient.is(NodeKind::Number)) return coefficient.value() == 0.0;
  constexpr double kRounding = 1e-12;
  return !finite_for_some_names(names_to_give(coefficient, {}), [&](const auto& names) -> std::optional<double> {
            const std::optional<double> value = numeric_value(coefficient, names);
            if (!value) return std::nullopt;
            return std::fabs(*value) <= kRounding ? std::numeric_limits<double>::infinity() : *value;
          }).value_or(true);
}

// The series of a quotient N/D whose denominator vanishes at the point to the order m,
// its numerator to at least m (sin(x - a)/(x - a) about a): the two series divided with
// their m leading zeros cancelled, w_k = (u_(k+m) - Σ_{j<k} w_j v_(k-j+m)) / v_m, each
// coefficient a tree. Nothing where the tree is no such quotient, a coefficient has no
// finite value, or the orders pass what the derivatives reach.
Result<std::optional<FoundSeries>> cancelled_quotient(const Node& expression, std::string_view variable,
                                                      const Node& point, std::uint64_t order,
                                                      const Node& displacement) {
  const std::optional<std::pair<Node, Node>> parts = as_quotient(expression);
  if (!parts) return std::nullopt;
  DerivativeCoefficients numerator(parts->first, variable, point);
  DerivativeCoefficients denominator(parts->second, variable, point);
  std::vector<Node> u;
  std::vector<Node> v;
  // The denominator's order m: its first coefficient that is not 0.
  for (;;) {
    if (v.size() > kMaxSeriesOrder) return std::nullopt;
    KORVANE_TRY(Node coefficient, denominator.next());
    if (!has_finite_value(coefficient)) return std::nullopt;
    const bool zero = is_zero_coefficient(coefficient);
    v.push_back(std::move(coefficient));
    KORVANE_TRY(Node numerator_coefficient, numerator.next());
    if (!has_finite_value(numerator_coefficient)) return std::nullopt;
    if (!zero) {
      u.push_back(std::move(numerator_coefficient));
      break;
    }
    // A numerator that vanishes to a lower order than the denominator: a pole.
    if (!is_zero_coefficient(numerator_coefficient)) return std::nullopt;
    u.push_back(num(0));
  }
  const std::size_t m = v.size() - 1;
  if (m == 0 || m + order > kMaxSeriesOrder) return std::nullopt;
  while (v.size() <= m + order) {
    KORVANE_TRY(Node next_v, denominator.next());
    KORVANE_TRY(Node next_u, numerator.next());
    if (!has_finite_value(next_v) || !has_finite_value(next_u)) return std::nullopt;
    v.push_back(std::move(next_v));
    u.push_back(std::move(next_u));
  }
  std::vector<Node> w;
  Terms terms;
  for (std::size_t k = 0; k <= order; ++k) {
    KORVANE_CHECK(script::poll_interrupt());
    std::vector<Node> known{u[k + m]};
    for (std::size_t j = 0; j < k; ++j) known.push_back(negate(mul({w[j], v[k - j + m]})));
    KORVANE_TRY(Node coefficient, within_limits(div(add(std::move(known)), v[m]).simplify()));
    if (!has_finite_value(coefficient)) return std::nullopt;
    if (!coefficient.is_number(0))
      KORVANE_CHECK(terms.append(
          k == 0 ? coefficient : mul({coefficient, pow(displacement, num(static_cast<double>(k)))}), k, coefficient));
    w.push_back(std::move(coefficient));
  }
  KORVANE_TRY(FoundSeries sum, std::move(terms).sum());
  return std::optional<FoundSeries>(std::move(sum));
}

// The series about the number a of an expression that the plain arithmetic finds no
// series of because a square root inside it has its branch point there: on each side
// (x = a - s², x = a + s², s > 0) where the expression is real, its coefficients in s,
// which must hold only even powers (within rounding) to order 2n + 1, s^(2k) being
// (±(x - a))^k; where both sides are real they must agree. Nothing otherwise (acos(x)
// about 1 is √2 s + ..., a true branch point).
std::optional<TaylorCoefficients> through_root(const Node& expression, std::string_view variable, double point,
                                               std::uint64_t order) {
  std::optional<TaylorCoefficients> found;
  for (const double side : {-1.0, 1.0}) {
    const std::optional<TaylorCoefficients> in_s =
        taylor_coefficients(expression, variable, point, 2 * order + 1, FunctionValues::kNumbers, side);
    if (!in_s) return std::nullopt;
    TaylorCoefficients in_x;
    bool real = true;
    for (std::size_t k = 0; k < in_s->values.size() && real; ++k) {
      const double c = in_s->values[k];
      const double error = in_s->errors[k];
      real = std::isfinite(c) && std::isfinite(error);
      if (real && k % 2 == 1 && std::fabs(c) > error) return std::nullopt;  // an odd power: a branch point
      if (real && k % 2 == 0) {
        const double sign = (k / 2) % 2 == 1 ? side : 1.0;
        in_x.values.push_back(sign * c);
        in_x.errors.push_back(error);
        // The even powers in s are read as before: 0 within their bound is 0 (the
        // long double residue of the root's recurrences stays above what the numbers
        // as written show).
        in_x.zero_shown.push_back(true);
      }
    }
    if (!real) continue;
    if (found) {
      for (std::size_t k = 0; k < in_x.values.size(); ++k) {
        const double bound = found->errors[k] + in_x.errors[k] + kFullPrecision * std::fabs(in_x.values[k]);
        if (std::fabs(found->values[k] - in_x.values[k]) > bound) return std::nullopt;
      }
      continue;
    }
    found = std::move(in_x);
  }
  return found;
}

// The check of a series about a number against its expression beside the point: the
// polynomial P of order n (by Horner's rule in x - a, from the coefficients its terms
// were built from) and the expression f are evaluated at a + h and a + h/8 on each side
// of a, f in long double with its rounding bound. Where P is the series, the
// remainder e = f - P shrinks as h^(n+1), so e(h/8) stays within its rounding and
// kRemainderSlack · 8^-(n+1) · e(h); a coefficient of order j ≤ n that is wrong leaves
// e(h/8) near 8^-j e(h). The step h starts at an eighth of the radius that P's first
// coefficients suggest, never below kNearestStep of the point, and shrinks by 4 up to
// kCheckScales times while a side disagrees (a singularity nearer than those
// coefficients show). A side where f has no value is not checked, nor a P whose
// coefficients have none. Names other than the variable take the values of
// kNameScales' first two scales.
constexpr double kCheckShrink = 8.0;
constexpr double kRemainderSlack = 4.0;
constexpr int kCheckScales = 4;
constexpr double kNearestStep = 0x1p-26;
// The orders of P whose coefficients suggest the radius (the later ones add little).
constexpr std::uint64_t kRadiusOrder = 24;
// Beside P's own precision (kFullPrecision of its terms), a floor for f's rounding
// relative to its value and the point (the residue that the decimals leave where the
// exact ones cancel).
constexpr double kCheckFloor = 0x1p-46;

struct SeriesVerdict {
  bool agrees = true;
  bool grows = false;         // f grows toward the point on a side that disagrees
  std::size_t wrong_order = 0;  // the order that the remainder's decay points to
};

// P's coefficients with the names' values, in long double; nothing where one has no
// finite value (P is then not checked).
std::optional<std::vector<long double>> coefficient_values(std::span<const Node> coefficients,
                                                           std::span<const std::pair<std::string, double>> names) {
  std::vector<long double> values;
  values.reserve(coefficients.size());
  for (const Node& coefficient : coefficients) {
    if (coefficient.is(NodeKind::Number)) {
      values.push_back(coefficient.value());
    } else {
      const std::optional<RoundedValue> value = rounded_numeric_value(coefficient, names);
      if (!value) return std::nullopt;
      values.push_back(value->value);
    }
    if (!std::isfinite(values.back())) return std::nullopt;
  }
  return values;
}

// P(a + h) = c_0 + h (c_1 + h (c_2 + ...)) by Horner's rule, and the sum of its terms'
// sizes |c_k| |h|^k likewise.
std::pair<long double, long double> polynomial_at(const std::vector<long double>& c, long double h) {
  long double value = 0;
  long double size = 0;
  const long double magnitude = std::fabs(h);
  for (auto k = c.size(); k-- > 0;) {
    value = value * h + c[k];
    size = size * magnitude + std::fabs(c[k]);
  }
  return {value, size};
}

// The radius that the coefficients suggest: the smallest (|c_j| / |c_k|)^(1/(k - j))
// over the later orders k up to kRadiusOrder, j the first that is not 0; max(1, |a|)
// where there is none.
double suggested_radius(const std::vector<long double>& c, double point) {
  double radius = std::max(1.0, std::fabs(point));
  const std::size_t end = std::min<std::size_t>(c.size(), kRadiusOrder + 1);
  std::size_t first = 0;
  while (first < end && static_cast<double>(c[first]) == 0.0) ++first;
  for (std::size_t k = first + 1; k < end; ++k) {
    const auto ck = static_cast<double>(c[k]);
    if (ck == 0.0) continue;
    const double r =
        std::pow(std::fabs(static_cast<double>(c[first])) / std::fabs(ck), 1.0 / static_cast<double>(k - first));
    if (std::isfinite(r) && r > 0) radius = std::min(radius, r);
  }
  return radius;
}

// The radius that the check steps from: the one P's coefficients suggest, or where P has
// fewer than kLeastRadiusOrder orders (order 0 has none beyond the value), the one the
// expression's own coefficients up to that order suggest, so that the steps of a low
// order start inside the distance over which the expression changes (sin(x) about
// 1e6 at order 0 from about 0.3, not from 1e6 / 8).
constexpr std::uint64_t kLeastRadiusOrder = 4;

double check_radius(const std::vector<long double>& c, const Node& expression, std::string_view variable,
                    double point, std::span<const std::pair<std::string, double>> names) {
  const double radius = suggested_radius(c, point);
  if (c.size() > kLeastRadiusOrder) return radius;
  const std::optional<std::vector<double>> more =
      numeric_taylor_coefficients(expression, variable, point, kLeastRadiusOrder, names);
  if (!more || !std::all_of(more->begin(), more->end(), [](double v) { return std::isfinite(v); })) return radius;
  return std::min(radius, suggested_radius(std::vector<long double>(more->begin(), more->end()), point));
}

// The verdict for one set of values of the names; agrees where nothing can be checked.
Result<SeriesVerdict> verdict_for_names(const FoundSeries& series, const Node& expression,
                                        std::string_view variable, double point, std::uint64_t order,
                                        std::vector<std::pair<std::string, double>> names) {
  const std::optional<std::vector<long double>> c = coefficient_values(series.coefficients, names);
  if (!c) return SeriesVerdict{};
  const double radius = check_radius(*c, expression, variable, point, names);
  names.emplace_back(std::string(variable), 0.0);
  // f - P at a + target, the bound of its rounding, and f there.
  struct Probe {
    long double remainder;
    long double rounding;
    long double value;
  };
  const auto at = [&](double target) -> std::optional<Probe> {
    const double x = point + target;
    if (x == point) return std::nullopt;
    names.back().second = x;
    const std::optional<RoundedValue> f = rounded_numeric_value(expression, names);
    if (!f || !std::isfinite(f->value) || !std::isfinite(f->error)) return std::nullopt;
    const auto [value, size] = polynomial_at(*c, static_cast<long double>(x) - static_cast<long double>(point));
    const long double rounding =
        f->error + kFullPrecision * size + kCheckFloor * (std::fabs(f->value) + std::max(1.0, std::fabs(point)));
    return Probe{std::fabs(f->value - value), rounding, f->value};
  };
  const long double decay = std::pow(static_cast<long double>(kCheckShrink), -static_cast<long double>(order + 1));
  SeriesVerdict verdict;
  // A radius below half the digits of the point is checked at that distance (nearer
  // steps leave too few digits of x - a to tell anything), and a P that disagrees there
  // is refused as not precise rather than as not existing: its digits cannot tell its
  // own singularity from the expression's.
  const double nearest = kNearestStep * std::max(1.0, std::fabs(point));
  const double suggested = radius / kCheckShrink;
  double step = std::max(suggested, nearest);
  for (int scale = 0; scale < kCheckScales; ++scale, step /= 4) {
    KORVANE_CHECK(script::poll_interrupt());
    bool checked = false;
    verdict = {};
    for (const double side : {1.0, -1.0}) {
      const std::optional<Probe> near = at(side * step);
      const std::optional<Probe> nearer = at(side * step / kCheckShrink);
      if (!near || !nearer) continue;
      checked = true;
      if (nearer->remainder <= nearer->rounding + kRemainderSlack * decay * near->remainder) continue;
      verdict.agrees = false;
      verdict.grows =
          verdict.grows || (suggested >= nearest && std::fabs(nearer->value) > 2 * std::fabs(near->value));
      const long double ratio =
          std::log(near->remainder / nearer->remainder) / std::log(static_cast<long double>(kCheckShrink));
      verdict.wrong_order = static_cast<std::size_t>(
          std::clamp(std::round(static_cast<double>(ratio)), 0.0, static_cast<double>(order)));
    }
    if (!checked || verdict.agrees) return SeriesVerdict{};
  }
  return verdict;
}

// The series of `expression` about the number `point`, where it agrees with the
// expression beside the point; else the error that says why it is not given. Other
// names are given two sets of values; a text with no name but the variable is checked
// once.
Result<Node> checked_series(FoundSeries series, const Node& expression, std::string_view variable, const Node& point,
                            double number, std::uint64_t order) {
  std::set<std::string> free = names_to_give(expression, variable);
  free.merge(names_to_give(series.polynomial, variable));
  for (const double scale : {kNameScales[0], kNameScales[1]}) {
    std::vector<std::pair<std::string, double>> names;
    for (const std::string& name : free)
      names.emplace_back(name, scale * std::sqrt(2.0 + static_cast<double>(names.size())));
    KORVANE_TRY(const SeriesVerdict verdict,
                verdict_for_names(series, expression, variable, number, order, std::move(names)));
    if (!verdict.agrees) {
      if (verdict.grows) return std::unexpected(no_series(expression, variable, point));
      return std::unexpected(imprecise_series(expression, variable, point, verdict.wrong_order));
    }
    if (free.empty()) break;
  }
  return std::move(series.polynomial);
}

// The series of `expression` about `point` (`number` where it is one) as the ways below
// find it, before it is checked.
Result<FoundSeries> found_series(const Node& expression, std::string_view variable, const Node& point,
                                 std::optional<double> number, std::uint64_t order, const Node& displacement) {
  // About a number (-0.5 reads as a product), the coefficients come from Taylor-mode
  // arithmetic where every function value there folds; else each derivative is built
  // and evaluated at the point. Where those trees outgrow the node limit, the
  // arithmetic takes the values that stay symbolic (ln(2)) as numbers.
  const auto coefficients = [&](FunctionValues values) {
    return number ? taylor_coefficients(expression, variable, *number, order, values) : std::nullopt;
  };
  Result<FoundSeries> result = [&]() -> Result<FoundSeries> {
    if (const std::optional<TaylorCoefficients> folded = coefficients(FunctionValues::kFolded))
      return polynomial(*folded, displacement, expression, variable, point);
    Result<FoundSeries> derived = differentiated(expression, variable, point, number, order, displacement);
    if (!derived && derived.error() == size_limit_error()) {
      if (const std::optional<TaylorCoefficients> numbers = coefficients(FunctionValues::kNumbers))
        return polynomial(*numbers, displacement, expression, variable, point);
    }
    return derived;
  }();
  if (result) return result;
  const bool none = result.error() == no_series(expression, variable, point);
  // Past a square root's branch point that the expression does not keep (acos(x)^2
  // about 1): the series in s at x = a ± s², where it holds only even powers.
  if (none && number) {
    if (const std::optional<TaylorCoefficients> even = through_root(expression, variable, *number, order))
      return polynomial(*even, displacement, expression, variable, point);
  }
  // A quotient whose derivatives meet 0/0 at the point (about a symbol, or with another
  // name in it) may still cancel: its numerator's and denominator's series divided.
  if (none || result.error() == size_limit_error()) {
    Result<std::optional<FoundSeries>> quotient = cancelled_quotient(expression, variable, point, order, displacement);
    if (!quotient) return std::unexpected(std::move(quotient.error()));
    if (*quotient) return std::move(**quotient);
  }
  return result;
}

}  // namespace

// A walk with a stack of its own, so a tree of any depth is safe; a node is rebuilt
// only when one of its children changed.
Node Node::subst(std::string_view variable, const Node& replacement) const {
  if (std::optional<Node> leaf = substituted_leaf(*this, variable, replacement)) return std::move(*leaf);
  struct Frame {
    const Node* node;
    std::size_t next = 0;
    std::vector<Node> children{};
    bool changed = false;
  };
  std::vector<Frame> stack;
  stack.push_back({this});
  for (;;) {
    Frame& top = stack.back();
    const std::span<const Node> children = top.node->children();
    if (top.next < children.size()) {
      const Node& child = children[top.next++];
      if (std::optional<Node> leaf = substituted_leaf(child, variable, replacement)) {
        top.changed = top.changed || !leaf->same_node(child);
        top.children.push_back(std::move(*leaf));
      } else {
        stack.push_back({&child});
      }
      continue;
    }
    Node result = top.changed ? top.node->with_children(std::move(top.children)) : *top.node;
    stack.pop_back();
    if (stack.empty()) return result;
    Frame& parent = stack.back();
    parent.changed = parent.changed || !result.same_node(parent.node->children()[parent.next - 1]);
    parent.children.push_back(std::move(result));
  }
}

Result<Node> Node::series(std::string_view variable, const Node& point, std::uint64_t order) const {
  if (order > kMaxSeriesOrder)
    return std::unexpected(
        KorvaneError::generic(fmt::format("Series order {} exceeds the limit of {}", order, kMaxSeriesOrder)));
  KORVANE_CHECK(check_limits(*this));
  KORVANE_CHECK(check_limits(point));
  KORVANE_TRY(const Node displacement, within_limits(sub(sym(std::string(variable)), point).simplify()));
  // About a number (-0.5 reads as a product), no series is given before it agrees with
  // the expression beside the point (a residue that no rule took for 0 leaves garbage
  // or nothing).
  const Node simplified_point = point.simplify();
  const std::optional<double> number =
      simplified_point.is(NodeKind::Number) ? std::optional<double>(simplified_point.value()) : std::nullopt;
  const PointReading reading = number ? read_at_point(*this, variable, *number) : PointReading{};
  if (reading.phase_lost) return std::unexpected(imprecise_series(*this, variable, point, 0));
  if (reading.underflowed) return std::unexpected(out_of_double_range(*this, variable, point));
  Result<FoundSeries> series = found_series(*this, variable, point, number, order, displacement);
  if (series && !number) return std::move(series->polynomial);
  Result<Node> checked = series ? checked_series(std::move(*series), *this, variable, point, *number, order)
                                : std::unexpected(std::move(series.error()));
  // A refusal ("does not exist", "cannot be computed to full precision") where the
  // coefficients exist but pass the range of double says so.
  if (!checked && number && refuses_series(checked.error(), *this, variable, point) &&
      passes_double_range(*this, variable, *number, order))
    return std::unexpected(out_of_double_range(*this, variable, point));
  return checked;
}

}  // namespace korvane::symbolic
