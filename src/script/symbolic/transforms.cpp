// Laplace transforms: the forward table by the kind of the simplified expression, the
// inverse table by the shape of a quotient's denominator.
#include "script/symbolic/transforms.hpp"

#include <cmath>

#include "script/symbolic/build.hpp"
#include "script/symbolic/limits.hpp"
#include "script/symbolic/parser.hpp"
#include "script/symbolic/recursion_guard.hpp"

namespace korvane::symbolic {
namespace {

using namespace build;

// The highest whole power of t transformed: 170! is the largest factorial a double holds.
constexpr double kMaxPowerOfT = 170;

KorvaneError no_forward_row(const Node& f) {
  return KorvaneError::generic(fmt::format("Laplace transform not implemented for expression '{}'", f));
}

KorvaneError no_inverse_row(const Node& f) {
  return KorvaneError::generic(fmt::format("Inverse Laplace transform not implemented for expression '{}'", f));
}

KorvaneError failed_fraction() { return KorvaneError::generic("Failed to invert Laplace fraction"); }

// The argument of sin, cos, sinh, cosh (named by their function word) or exp is no
// multiple of t.
KorvaneError unsupported_argument(NodeKind kind) {
  if (kind == NodeKind::Exp) return KorvaneError::generic("Unsupported exponent in exp for laplace");
  return KorvaneError::generic(fmt::format("Unsupported inner arg in {} for laplace", function_word(kind)));
}

// A Number other than 0 and NaN: a divisor that keeps a quotient linear.
bool is_nonzero_number(const Node& node) {
  return node.is(NodeKind::Number) && node.value() != 0 && !std::isnan(node.value());
}

// Node is s^2: a power of the symbol s with the exponent Number 2.
bool is_square_of(const Node& node, const Node& s) {
  return node.is(NodeKind::Pow) && node.left().eq(s) && node.right().is_number(2);
}

class Laplace {
 public:
  Laplace(std::string_view t, std::string_view s, RecursionGuard& guard)
      : t_name_(t), t_(sym(std::string(t))), s_(sym(std::string(s))), guard_(guard) {}

  Result<Node> forward(const Node& expression) {
    KORVANE_TRY(const auto level, guard_.enter());
    KORVANE_TRY(Node result, forward_row(expression.simplify()));
    return within_limits(std::move(result));
  }

 private:
  Result<Node> forward_row(const Node& f) {
    switch (f.kind()) {
      case NodeKind::Number: return div(f, s_).simplify();
      case NodeKind::Symbol:
        if (f.name() == t_name_) return div(num(1), pow(s_, num(2))).simplify();
        return div(f, s_).simplify();
      case NodeKind::Add: {
        KORVANE_TRY(std::vector<Node> terms,
                    map_within_size(f.children(), [&](const Node& term) { return forward(term); }));
        return add(std::move(terms)).simplify();
      }
      case NodeKind::Mul: return product(f);
      case NodeKind::Div: return quotient(f);
      case NodeKind::Pow: return power(f);
      case NodeKind::Sin:
      case NodeKind::Cos:
      case NodeKind::Sinh:
      case NodeKind::Cosh:
      case NodeKind::Exp: return function(f);
      default: return std::unexpected(no_forward_row(f));
    }
  }

  // C·D with C free of t: C times the transform of D. A D that stays a product of
  // functions of t (t·sin(t)) has no row.
  Result<Node> product(const Node& f) {
    std::vector<Node> constant, dependent;
    for (const Node& factor : f.children()) (factor.depends_on(t_name_) ? dependent : constant).push_back(factor);
    const Node c = product_of_list(std::move(constant));
    const Node d = product_of_list(std::move(dependent));
    if (d.is(NodeKind::Mul)) return std::unexpected(no_forward_row(f));
    KORVANE_TRY(const Node transform, forward(d));
    return mul({c, transform}).simplify();
  }

  // F/c for a non-zero number c (the form simplification gives 0.5 * F): L(F)/c.
  Result<Node> quotient(const Node& f) {
    if (!is_nonzero_number(f.right())) return std::unexpected(no_forward_row(f));
    KORVANE_TRY(const Node transform, forward(f.left()));
    return div(transform, f.right()).simplify();
  }

  // t^n for a whole n from 0 to 170: n!/s^(n+1).
  Result<Node> power(const Node& f) {
    if (!f.left().eq(t_)) return std::unexpected(no_forward_row(f));
    const Node& exponent = f.right();
    const double n = exponent.is(NodeKind::Number) ? exponent.value() : -1;
    if (!(n >= 0) || n - std::trunc(n) != 0 || n > kMaxPowerOfT)
      return std::unexpected(KorvaneError::generic("Unsupported exponent for t^n in laplace"));
    double factorial = 1.0;
    for (double k = 2; k <= n; ++k) factorial *= k;
    return div(num(factorial), pow(s_, num(n + 1))).simplify();
  }

  Result<Node> function(const Node& f) {
    const std::optional<Node> a = extract_linear_coeff(f.arg(), t_name_);
    if (!a) return std::unexpected(unsupported_argument(f.kind()));
    if (f.is(NodeKind::Exp)) {
      // exp(-2.4·t) is 1/(s + 2.4), as it is written, not 1/(s - -2.4).
      if (a->is(NodeKind::Number) && a->value() < 0) return div(num(1), add({s_, num(-a->value())}));
      return div(num(1), sub(s_, *a).simplify()).simplify();
    }
    const Node square = mul({*a, *a}).simplify();
    const Node s_squared = pow(s_, num(2));
    const bool circular = f.is(NodeKind::Sin) || f.is(NodeKind::Cos);
    const Node denominator = (circular ? add({s_squared, square}) : sub(s_squared, square)).simplify();
    const bool odd = f.is(NodeKind::Sin) || f.is(NodeKind::Sinh);
    return div(odd ? *a : s_, denominator).simplify();
  }

  std::string_view t_name_;
  Node t_, s_;
  RecursionGuard& guard_;
};

class InverseLaplace {
 public:
  InverseLaplace(std::string_view s, std::string_view t, RecursionGuard& guard)
      : s_name_(s), s_(sym(std::string(s))), t_(sym(std::string(t))), guard_(guard) {}

  Result<Node> inverse(const Node& expression) {
    KORVANE_TRY(const auto level, guard_.enter());
    const Node f = expression.simplify();
    if (f.is(NodeKind::Add)) {
      KORVANE_TRY(std::vector<Node> terms,
                  map_within_size(f.children(), [&](const Node& term) { return inverse(term); }));
      return within_limits(add(std::move(terms)).simplify());
    }
    if (!f.is(NodeKind::Div)) return std::unexpected(no_inverse_row(f));
    KORVANE_TRY(Node result, fraction(f));
    return within_limits(std::move(result));
  }

 private:
  // N/D by the shape of D. A part that should be free of s but mentions it matches no
  // row: its inverse would still hold s.
  Result<Node> fraction(const Node& f) {
    const Node& n = f.left();
    const Node& d = f.right();
    if (d.eq(s_) && !n.depends_on(s_name_)) return n;
    if (is_square_of(d, s_) && n.is_number(1)) return t_;
    if (d.is(NodeKind::Sub) && d.left().eq(s_) && n.is_number(1) && !d.right().depends_on(s_name_))
      return fn(NodeKind::Exp, mul({d.right(), t_}).simplify());
    if (d.is(NodeKind::Add)) {
      if (d.children().size() != 2) return std::unexpected(failed_fraction());
      return over_sum(n, d.children()[0], d.children()[1]);
    }
    return std::unexpected(no_inverse_row(f));
  }

  // N/(s^2 + c): cos(a·t), sin(a·t) or sin(a·t)/a with the frequency a = √c; 1/(s + c).
  Result<Node> over_sum(const Node& n, const Node& t0, const Node& t1) {
    const bool first_has_s = t0.depends_on(s_name_);
    const Node& s_term = first_has_s ? t0 : t1;
    const Node& c = first_has_s ? t1 : t0;
    // 1/(s + c): exp(-c·t).
    if (s_term.eq(s_) && n.is_number(1) && !c.depends_on(s_name_)) {
      Node minus_c = c.is(NodeKind::Number) ? num(-c.value()) : mul({num(-1), c}).simplify();
      return fn(NodeKind::Exp, mul({std::move(minus_c), t_}).simplify());
    }
    if (!is_square_of(s_term, s_)) return std::unexpected(failed_fraction());
    // No real frequency: a constant that mentions s, or a negative (or NaN) number.
    if (c.depends_on(s_name_) || (c.is(NodeKind::Number) && !(c.value() >= 0)))
      return std::unexpected(failed_fraction());
    Node a = c.is(NodeKind::Number)                         ? num(std::sqrt(c.value()))
             : c.is(NodeKind::Pow) && c.right().is_number(2) ? c.left()
                                                              : fn(NodeKind::Sqrt, c);
    Node at = mul({a, t_}).simplify();
    if (n.eq(s_)) return fn(NodeKind::Cos, std::move(at));
    if (n.eq(a)) return fn(NodeKind::Sin, std::move(at));
    if (n.is_number(1)) return div(fn(NodeKind::Sin, std::move(at)), a).simplify();
    return std::unexpected(failed_fraction());
  }

  std::string_view s_name_;
  Node s_, t_;
  RecursionGuard& guard_;
};

}  // namespace

Result<Node> laplace(const Node& expression, std::string_view t, std::string_view s) {
  KORVANE_CHECK(check_limits(expression));
  RecursionGuard guard;
  return Laplace(t, s, guard).forward(expression);
}

Result<Node> inv_laplace(const Node& expression, std::string_view s, std::string_view t) {
  KORVANE_CHECK(check_limits(expression));
  RecursionGuard guard;
  return InverseLaplace(s, t, guard).inverse(expression);
}

Result<std::string> laplace_str(std::string_view expression, std::string_view t, std::string_view s) {
  KORVANE_TRY(const Node tree, SymbolicParser::parse_str(expression));
  KORVANE_TRY(const Node transform, laplace(tree, t, s));
  return transform.to_kvn_string();
}

Result<std::string> inv_laplace_str(std::string_view expression, std::string_view s, std::string_view t) {
  KORVANE_TRY(const Node tree, SymbolicParser::parse_str(expression));
  KORVANE_TRY(const Node inverse, inv_laplace(tree, s, t));
  return inverse.to_kvn_string();
}

std::optional<Node> extract_linear_coeff(const Node& argument, std::string_view t) {
  const Node v = argument.simplify();
  // a·t/c: the coefficient of the dividend over c.
  if (v.is(NodeKind::Div)) {
    if (!is_nonzero_number(v.right())) return std::nullopt;
    std::optional<Node> coefficient = extract_linear_coeff(v.left(), t);
    if (!coefficient) return std::nullopt;
    return div(std::move(*coefficient), v.right()).simplify();
  }
  if (v.is(NodeKind::Symbol)) return v.name() == t ? std::optional(num(1)) : std::nullopt;
  if (!v.is(NodeKind::Mul)) return std::nullopt;
  std::optional<Node> coefficient = cofactor_of_name(v, t);
  if (!coefficient) return std::nullopt;
  // sin(t·exp(t)): a coefficient that mentions t leaves the argument non-linear.
  if (coefficient->depends_on(t)) return std::nullopt;
  return coefficient;
}

}  // namespace korvane::symbolic
