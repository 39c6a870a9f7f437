// The integration rules. One `Integrator` carries the variable and the recursion guard
// through a call; the public rule functions each start one.
#include "script/symbolic/integrate.hpp"

#include <cmath>
#include <optional>

#include "script/symbolic/build.hpp"
#include "script/symbolic/limits.hpp"
#include "script/symbolic/recursion_guard.hpp"

namespace korvane::symbolic {
namespace {

using namespace build;

// One function rule: F(u), the antiderivative for the plain variable, and the name a
// non-linear argument is refused with.
struct FunctionRule {
  NodeKind kind;
  std::string_view name;
  Node (*antiderivative)(const Node& u);
};

constexpr FunctionRule kFunctionRules[] = {
    {NodeKind::Sin, "sin", [](const Node& u) { return negate(fn(NodeKind::Cos, u)); }},
    {NodeKind::Cos, "cos", [](const Node& u) { return fn(NodeKind::Sin, u); }},
    {NodeKind::Tan, "tan", [](const Node& u) { return fn(NodeKind::Ln, fn(NodeKind::Abs, fn(NodeKind::Sec, u))); }},
    {NodeKind::Cot, "cot", [](const Node& u) { return fn(NodeKind::Ln, fn(NodeKind::Abs, fn(NodeKind::Sin, u))); }},
    {NodeKind::Sec, "sec",
     [](const Node& u) {
       return fn(NodeKind::Ln, fn(NodeKind::Abs, add({fn(NodeKind::Sec, u), fn(NodeKind::Tan, u)})));
     }},
    {NodeKind::Csc, "csc",
     [](const Node& u) {
       return negate(fn(NodeKind::Ln, fn(NodeKind::Abs, add({fn(NodeKind::Csc, u), fn(NodeKind::Cot, u)}))));
     }},
    {NodeKind::Sinh, "sinh", [](const Node& u) { return fn(NodeKind::Cosh, u); }},
    {NodeKind::Cosh, "cosh", [](const Node& u) { return fn(NodeKind::Sinh, u); }},
    {NodeKind::Tanh, "tanh", [](const Node& u) { return fn(NodeKind::Ln, fn(NodeKind::Cosh, u)); }},
    {NodeKind::Ln, "ln", [](const Node& u) { return sub(mul({u, fn(NodeKind::Ln, u)}), u); }},
    {NodeKind::Exp, "exp", [](const Node& u) { return fn(NodeKind::Exp, u); }},
};

const FunctionRule* function_rule_of(NodeKind kind) {
  for (const FunctionRule& rule : kFunctionRules)
    if (rule.kind == kind) return &rule;
  return nullptr;
}

// The value of a step whose failure only skips it: nothing for an ordinary error, the
// error itself for a limit error, which ends the whole operation.
Result<std::optional<Node>> skip_on_error(Result<Node> result) {
  if (result) return std::optional<Node>(std::move(*result));
  if (is_limit_error(result.error())) return std::unexpected(std::move(result).error());
  return std::optional<Node>();
}

// The value of a number exponent: a Number, or a quotient of two numbers, the way
// simplification writes -0.5 (as -1/2); nothing for anything else or a zero divisor.
std::optional<double> number_value(const Node& e) {
  if (e.is(NodeKind::Number)) return e.value();
  if (e.is(NodeKind::Div) && e.left().is(NodeKind::Number) && e.right().is(NodeKind::Number) &&
      e.right().value() != 0)
    return e.left().value() / e.right().value();
  return std::nullopt;
}

// The numbers c and Pow(v, 2) of a two-term sum c + v^2 (either order), v of an
// admitted form; nothing for other shapes or c <= 0.
struct SquarePlusConstant {
  Node v;
  ArgClass v_class;
  double c;
};

class Integrator {
 public:
  Integrator(std::string_view variable, RecursionGuard& guard) : var_(variable), x_(sym(std::string(variable))), guard_(guard) {}

  Result<Node> integrate(const Node& node) {
    KORVANE_TRY(const auto level, guard_.enter());
    KORVANE_TRY(Node result, integrate_kind(node));
    return within_limits(std::move(result));
  }

  ArgClass classify(const Node& u) const {
    if ((u.is(NodeKind::Symbol) || u.is(NodeKind::Quantity)) && u.name() == var_) return {ArgForm::Variable};
    if (!u.depends_on(var_)) return {ArgForm::Constant};
    const auto pair = u.linear_coeff(var_);
    if (pair && pair->first != 0) return {ArgForm::Linear, pair->first};
    return {ArgForm::NonLinear};
  }

  Result<Node> function(NodeKind kind, const Node& u) const {
    const FunctionRule* rule = function_rule_of(kind);
    if (rule == nullptr) throw InternalFault(fmt::format("no integration rule for {}", kind_name(kind)));
    const ArgClass form = classify(u);
    switch (form.form) {
      case ArgForm::Variable: return rule->antiderivative(u);
      case ArgForm::Linear: return div(rule->antiderivative(u), num(form.coefficient));
      case ArgForm::Constant: return mul({fn(kind, u), x_});
      case ArgForm::NonLinear: break;
    }
    if (kind == NodeKind::Ln)
      return std::unexpected(error::UnsupportedIntegration{"ln(u) only supports linear argument"});
    return std::unexpected(error::NonLinearArgument{rule->name});
  }

  Node power(const Node& b, const Node& e) const {
    const Node unevaluated = Node::integral(pow(b, e), std::string(var_));
    if (!b.depends_on(var_) && e.depends_on(var_)) {
      const ArgClass form = classify(e);
      if (form.form == ArgForm::Variable) return div(pow(b, e), fn(NodeKind::Ln, b));
      if (form.form == ArgForm::Linear) return div(pow(b, e), mul({num(form.coefficient), fn(NodeKind::Ln, b)}));
      return unevaluated;
    }
    const std::optional<double> exponent = number_value(e);
    if (!exponent) return unevaluated;
    const double n = *exponent;
    if (auto squared = squared_trigonometric(b, n)) return std::move(*squared);
    const ArgClass form = classify(b);
    if (n != -1) {
      if (n == -0.5 && is_one_minus_square_of_variable(b)) return fn(NodeKind::Arcsin, b.right().left());
      switch (form.form) {
        case ArgForm::Variable: return div(pow(b, num(n + 1)), num(n + 1));
        case ArgForm::Linear: return div(pow(b, num(n + 1)), num((n + 1) * form.coefficient));
        case ArgForm::Constant: return mul({pow(b, e), x_});
        case ArgForm::NonLinear: return unevaluated;
      }
    }
    if (auto square = square_plus_constant(b, true)) {
      const double s = std::sqrt(square->c);
      Node r = mul({div(num(1), num(s)), fn(NodeKind::Arctan, div(square->v, num(s)))});
      if (square->v_class.form == ArgForm::Variable) return r;
      return div(std::move(r), num(square->v_class.coefficient));
    }
    switch (form.form) {
      case ArgForm::Variable: return fn(NodeKind::Ln, b);
      case ArgForm::Linear: return div(fn(NodeKind::Ln, b), num(form.coefficient));
      case ArgForm::Constant: return mul({pow(b, e), x_});
      case ArgForm::NonLinear: break;
    }
    return unevaluated;
  }

  // n / d by the quotient forms; else, when n and d hold number factors or d is a
  // power, those numbers times the antiderivative of what is left (0.5/(x^2 + 9) is
  // 1/(2 * (9 + x^2)), 2/x^2 is 2 * x^-2).
  Result<Node> quotient(const Node& n, const Node& d) {
    Result<Node> r = quotient_forms(n, d);
    if (r || is_limit_error(r.error())) return r;
    KORVANE_TRY(std::optional<Node> scaled, scaled_quotient(n, d));
    if (scaled) return std::move(*scaled);
    return r;
  }

  Result<Node> quotient_forms(const Node& n, const Node& d) {
    if (!d.depends_on(var_)) {
      KORVANE_TRY(Node numerator, integrate(n));
      return div(std::move(numerator), d);
    }
    if (n.is_number(1)) {
      if (auto r = reciprocal(d)) return std::move(*r);
      return logarithmic_derivative(n, d);
    }
    Result<Node> r = logarithmic_derivative(n, d);
    if (r || is_limit_error(r.error()) || n.depends_on(var_)) return r;
    // c/d with c free of the variable: c times the antiderivative of 1/d (2/x is 2 ln(x)).
    if (auto scaled = reciprocal(d)) return mul({n, std::move(*scaled)});
    return r;
  }

  Result<Node> product(std::span<const Node> factors) {
    std::vector<Node> constants;
    std::vector<Node> dependents;
    for (const Node& factor : factors) (factor.depends_on(var_) ? dependents : constants).push_back(factor);
    if (dependents.empty()) return mul({mul({factors.begin(), factors.end()}), x_});
    // k: the product of the constant factors when all are numbers, else 1 with the
    // constant factors kept in front of the result.
    double k = 1;
    bool numeric_constants = true;
    for (const Node& c : constants) {
      if (c.is(NodeKind::Number))
        k *= c.value();
      else
        numeric_constants = false;
    }
    if (!numeric_constants) k = 1;
    auto in_front = [&](Node r) {
      if (numeric_constants) return r;
      std::vector<Node> out = constants;
      out.push_back(std::move(r));
      return mul(std::move(out));
    };
    if (dependents.size() == 1) {
      KORVANE_TRY(Node r, integrate(dependents.front()));
      if (numeric_constants) return mul({num(k), std::move(r)});
      return in_front(std::move(r));
    }
    if (dependents.size() == 2) {
      const Node& d0 = dependents[0];
      const Node& d1 = dependents[1];
      for (const auto& [f, g] : {std::pair{&d0, &d1}, std::pair{&d1, &d0}}) {
        KORVANE_TRY(std::optional<Node> r, exact_derivative(*f, *g, k));
        if (r) return in_front(std::move(*r));
      }
      for (const auto& [u, dv] : {std::pair{&d0, &d1}, std::pair{&d1, &d0}}) {
        KORVANE_TRY(std::optional<Node> r, by_parts(*u, *dv, k));
        if (r) return in_front(std::move(*r));
      }
    }
    return Node::integral(mul({factors.begin(), factors.end()}), std::string(var_));
  }

 private:
  Result<Node> integrate_kind(const Node& node) {
    switch (node.kind()) {
      case NodeKind::Number: return mul({node, x_});
      case NodeKind::Symbol:
      case NodeKind::Quantity:
        if (node.name() == var_) return div(pow(node, num(2)), num(2));
        return mul({node, x_});
      case NodeKind::Add: return sum(node);
      case NodeKind::Sub: {
        KORVANE_TRY(Node left, integrate(node.left()));
        KORVANE_TRY(Node right, integrate(node.right()));
        return sub(std::move(left), std::move(right));
      }
      case NodeKind::Mul: return product(node.children());
      case NodeKind::Div: return quotient(node.left(), node.right());
      case NodeKind::Pow: return power(node.left(), node.right());
      default:
        if (function_rule_of(node.kind()) != nullptr) return function(node.kind(), node.arg());
        return Node::integral(node, std::string(var_));
    }
  }

  Result<Node> sum(const Node& node) {
    KORVANE_TRY(std::vector<Node> terms, map_within_size(node.children(), [&](const Node& t) { return integrate(t); }));
    return add(std::move(terms));
  }

  // `node` without its number factors (a Number, or the Number operands of a Mul),
  // their product multiplied into `k` (divided into it for a denominator).
  static Node without_numbers(const Node& node, double& k, bool denominator) {
    const auto take = [&](double value) { k = denominator ? k / value : k * value; };
    if (node.is(NodeKind::Number)) {
      take(node.value());
      return num(1);
    }
    if (!node.is(NodeKind::Mul)) return node;
    std::vector<Node> rest;
    for (const Node& factor : node.children()) {
      if (factor.is(NodeKind::Number))
        take(factor.value());
      else
        rest.push_back(factor);
    }
    if (rest.size() == node.children().size()) return node;
    if (rest.empty()) return num(1);
    if (rest.size() == 1) return std::move(rest.front());
    return mul(std::move(rest));
  }

  // k times the antiderivative of n' / d', k the number factors of n over those of d:
  // 1 / b^p integrates as b^-p, anything else by the quotient forms once the numbers are
  // out; nothing when no number came out and d is no power, or when n' / d' does not
  // integrate either.
  Result<std::optional<Node>> scaled_quotient(const Node& n, const Node& d) {
    double k = 1;
    const Node top = without_numbers(n, k, false);
    const Node bottom = without_numbers(d, k, true);
    if (!std::isfinite(k) || k == 0) return std::nullopt;
    std::optional<Node> r;
    if (top.is_number(1) && bottom.is(NodeKind::Pow) && bottom.right().is(NodeKind::Number)) {
      Node antiderivative = power(bottom.left(), num(-bottom.right().value()));
      if (!antiderivative.is(NodeKind::Integral)) r = std::move(antiderivative);
    } else if (k != 1) {
      KORVANE_TRY(r, skip_on_error(quotient_forms(top, bottom)));
    }
    if (!r) return std::nullopt;
    if (k == 1) return r;
    return std::optional<Node>(mul({num(k), std::move(*r)}));
  }

  // The antiderivative of 1/d for d the variable, linear in it, or v^2 + c (c > 0, v the
  // variable); nothing for other shapes.
  std::optional<Node> reciprocal(const Node& d) const {
    const ArgClass form = classify(d);
    if (form.form == ArgForm::Variable) return fn(NodeKind::Ln, d);
    if (form.form == ArgForm::Linear) return div(fn(NodeKind::Ln, d), num(form.coefficient));
    if (form.form != ArgForm::NonLinear) return std::nullopt;
    auto square = square_plus_constant(d, false);
    if (!square) return std::nullopt;
    const double s = std::sqrt(square->c);
    if (s == 1) return fn(NodeKind::Arctan, square->v);
    return div(fn(NodeKind::Arctan, div(square->v, num(s))), num(s));
  }

  // sec(u)^2, csc(u)^2, sin(u)^-2 and cos(u)^-2 for u the variable or linear in it.
  std::optional<Node> squared_trigonometric(const Node& b, double n) const {
    NodeKind squared;  // the function whose square b^n is
    if (n == 2 && (b.is(NodeKind::Sec) || b.is(NodeKind::Csc)))
      squared = b.kind();
    else if (n == -2 && b.is(NodeKind::Sin))
      squared = NodeKind::Csc;
    else if (n == -2 && b.is(NodeKind::Cos))
      squared = NodeKind::Sec;
    else
      return std::nullopt;
    const Node& u = b.arg();
    const ArgClass form = classify(u);
    if (form.form != ArgForm::Variable && form.form != ArgForm::Linear) return std::nullopt;
    Node f = squared == NodeKind::Sec ? fn(NodeKind::Tan, u) : negate(fn(NodeKind::Cot, u));
    if (form.form == ArgForm::Variable) return f;
    return div(std::move(f), num(form.coefficient));
  }

  // b = Sub(1, Pow(v, 2)) with v the variable.
  bool is_one_minus_square_of_variable(const Node& b) const {
    if (!b.is(NodeKind::Sub) || !b.left().is_number(1)) return false;
    const Node& square = b.right();
    return square.is(NodeKind::Pow) && square.right().is_number(2) &&
           classify(square.left()).form == ArgForm::Variable;
  }

  // c + v^2 as an Add of exactly two terms with c > 0, v the variable (or, when
  // `linear_admitted`, linear in it).
  std::optional<SquarePlusConstant> square_plus_constant(const Node& b, bool linear_admitted) const {
    if (!b.is(NodeKind::Add) || b.children().size() != 2) return std::nullopt;
    std::optional<double> c;
    std::optional<Node> v;
    ArgClass v_class{ArgForm::NonLinear};
    for (const Node& term : b.children()) {
      if (term.is(NodeKind::Number)) {
        c = term.value();
      } else if (term.is(NodeKind::Pow) && term.right().is_number(2)) {
        const ArgClass form = classify(term.left());
        if (form.form == ArgForm::Variable || (linear_admitted && form.form == ArgForm::Linear)) {
          v = term.left();
          v_class = form;
        }
      }
    }
    if (!c || !v || !(*c > 0)) return std::nullopt;
    return SquarePlusConstant{std::move(*v), v_class, *c};
  }

  // n / d where n is (a multiple of) the derivative of d: ln|d|.
  Result<Node> logarithmic_derivative(const Node& n, const Node& d) const {
    const auto unsupported = [] {
      return std::unexpected(KorvaneError(error::UnsupportedIntegration{"Quotient integration not supported"}));
    };
    Result<Node> derivative = d.diff_node_implicit(var_);
    if (!derivative) {
      if (is_limit_error(derivative.error())) return std::unexpected(std::move(derivative).error());
      return unsupported();
    }
    const Node p = derivative->simplify();
    const Node q = n.simplify();
    if (q.eq(p)) return fn(NodeKind::Ln, fn(NodeKind::Abs, d));
    if (q.is(NodeKind::Mul) && q.children().size() == 2 && q.children()[0].is(NodeKind::Number) &&
        q.children()[1].eq(p))
      return mul({q.children()[0], fn(NodeKind::Ln, fn(NodeKind::Abs, d))});
    return unsupported();
  }

  // The simplified derivative of `node`, nothing when differentiation fails.
  Result<std::optional<Node>> simplified_derivative(const Node& node) const {
    KORVANE_TRY(std::optional<Node> derivative, skip_on_error(node.diff_node_implicit(var_)));
    if (!derivative) return derivative;
    return std::optional<Node>(derivative->simplify());
  }

  // f * g where f is (k times) the inner derivative that makes g's antiderivative exact.
  Result<std::optional<Node>> exact_derivative(const Node& f, const Node& g, double k) const {
    const auto scaled = [](Node r, double factor) { return factor == 1 ? r : mul({num(factor), std::move(r)}); };
    if (g.is(NodeKind::Pow)) {
      const Node& u = g.left();
      const Node& v = g.right();
      if (!u.depends_on(var_) || !v.depends_on(var_)) return std::nullopt;
      KORVANE_TRY(std::optional<Node> du, simplified_derivative(u));
      KORVANE_TRY(std::optional<Node> dv, simplified_derivative(v));
      if (!du || !dv) return std::nullopt;
      const Node expected = add({mul({*dv, fn(NodeKind::Ln, u)}), div(mul({v, *du}), u)}).simplify();
      if (f.simplify().eq(expected)) return scaled(g, k);
      return std::nullopt;
    }
    if (!g.is(NodeKind::Sin) && !g.is(NodeKind::Cos) && !g.is(NodeKind::Exp)) return std::nullopt;
    const Node& w = g.arg();
    KORVANE_TRY(std::optional<Node> dw, simplified_derivative(w));
    if (!dw) return std::nullopt;
    if (dw->eq(mul({num(k), f}).simplify())) return antiderivative_of_outer(g.kind(), w);
    if (dw->eq(f.simplify())) return scaled(antiderivative_of_outer(g.kind(), w), k);
    return std::nullopt;
  }

  // ∫ u dv = u v - ∫ v du, for u the variable, a positive whole power of it or a
  // logarithm, and dv a power, sine, cosine, logarithm or exponential (or u a logarithm).
  Result<std::optional<Node>> by_parts(const Node& u, const Node& dv, double k) {
    const bool dv_admitted = dv.is(NodeKind::Pow) || dv.is(NodeKind::Sin) || dv.is(NodeKind::Cos) ||
                             dv.is(NodeKind::Ln) || dv.is(NodeKind::Exp);
    if (!(dv_admitted || u.is(NodeKind::Ln)) || !admitted_u(u)) return std::nullopt;
    KORVANE_TRY(std::optional<Node> r1, skip_on_error(integrate(dv)));
    if (!r1) return std::nullopt;
    KORVANE_TRY(std::optional<Node> du, skip_on_error(u.diff_node_implicit(var_)));
    if (!du) return std::nullopt;
    KORVANE_TRY(const Node p, within_limits(mul({*r1, std::move(*du)}).simplify()));
    KORVANE_TRY(std::optional<Node> r2, skip_on_error(integrate(p)));
    if (!r2) return std::nullopt;
    Node r = sub(mul({u, std::move(*r1)}), std::move(*r2));
    if (k == 1) return r;
    return mul({num(k), std::move(r)});
  }

  bool admitted_u(const Node& u) const {
    if (u.is(NodeKind::Ln) || u.eq(x_)) return true;
    if (!u.is(NodeKind::Pow) || !u.left().eq(x_) || !u.right().is(NodeKind::Number)) return false;
    const double n = u.right().value();
    return n > 0 && n - std::trunc(n) == 0;
  }

  std::string_view var_;
  Node x_;
  RecursionGuard& guard_;
};

// Runs `body` on a fresh integrator over `variable`.
template <class Body>
auto with_integrator(std::string_view variable, Body body) {
  RecursionGuard guard;
  Integrator integrator(variable, guard);
  return body(integrator);
}

Result<Node> integrate_function(NodeKind kind, const Node& u, std::string_view variable) {
  return with_integrator(variable, [&](Integrator& i) { return i.function(kind, u); });
}

}  // namespace

ArgClass arg_form(const Node& u, std::string_view variable) {
  return with_integrator(variable, [&](Integrator& i) { return i.classify(u); });
}

Node integrate_pow(const Node& base, const Node& exponent, std::string_view variable) {
  return with_integrator(variable, [&](Integrator& i) { return i.power(base, exponent); });
}

Result<Node> integrate_div(const Node& numerator, const Node& denominator, std::string_view variable) {
  return with_integrator(variable, [&](Integrator& i) { return i.quotient(numerator, denominator); });
}

Result<Node> integrate_mul(std::span<const Node> factors, std::string_view variable) {
  return with_integrator(variable, [&](Integrator& i) { return i.product(factors); });
}

Node antiderivative_of_outer(NodeKind outer, const Node& w) {
  switch (outer) {
    case NodeKind::Sin: return negate(fn(NodeKind::Cos, w));
    case NodeKind::Cos: return fn(NodeKind::Sin, w);
    case NodeKind::Exp: return fn(NodeKind::Exp, w);
    default: throw InternalFault(fmt::format("no outer antiderivative for {}", kind_name(outer)));
  }
}

Result<Node> integrate_sin(const Node& u, std::string_view v) { return integrate_function(NodeKind::Sin, u, v); }
Result<Node> integrate_cos(const Node& u, std::string_view v) { return integrate_function(NodeKind::Cos, u, v); }
Result<Node> integrate_tan(const Node& u, std::string_view v) { return integrate_function(NodeKind::Tan, u, v); }
Result<Node> integrate_cot(const Node& u, std::string_view v) { return integrate_function(NodeKind::Cot, u, v); }
Result<Node> integrate_sec(const Node& u, std::string_view v) { return integrate_function(NodeKind::Sec, u, v); }
Result<Node> integrate_csc(const Node& u, std::string_view v) { return integrate_function(NodeKind::Csc, u, v); }
Result<Node> integrate_sinh(const Node& u, std::string_view v) { return integrate_function(NodeKind::Sinh, u, v); }
Result<Node> integrate_cosh(const Node& u, std::string_view v) { return integrate_function(NodeKind::Cosh, u, v); }
Result<Node> integrate_tanh(const Node& u, std::string_view v) { return integrate_function(NodeKind::Tanh, u, v); }
Result<Node> integrate_ln(const Node& u, std::string_view v) { return integrate_function(NodeKind::Ln, u, v); }
Result<Node> integrate_exp(const Node& u, std::string_view v) { return integrate_function(NodeKind::Exp, u, v); }

Result<Node> Node::integrate_node(std::string_view variable) const {
  KORVANE_CHECK(check_limits(*this));
  return with_integrator(variable, [&](Integrator& i) { return i.integrate(*this); });
}

}  // namespace korvane::symbolic
