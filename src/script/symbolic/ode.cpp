// ODE solving: the terms of left - right are read by three pattern methods in a fixed
// order; the first that applies gives the solution.
#include "script/symbolic/ode.hpp"

#include <cmath>
#include <set>

#include "script/symbolic/build.hpp"
#include "script/symbolic/limits.hpp"
#include "script/symbolic/parser.hpp"
#include "script/symbolic/simplify.hpp"

namespace korvane::symbolic {
namespace {

using namespace build;

// Which of y'', y' and y a term mentions, by its free names: y followed by two or more
// primes mentions all three, y' followed by primes y' and y, y alone y alone. Names
// that merely contain y (ya) mention nothing.
struct Mentions {
  bool second = false;
  bool first = false;
  bool function = false;
};

// One ODE in the function `dependent` of `independent`.
class OdeSolver {
 public:
  OdeSolver(std::string_view dependent, std::string_view independent)
      : y_(dependent), y1_(fmt::format("{}'", dependent)), y2_(fmt::format("{}''", dependent)), x_(independent) {}

  // Method 1: a·y'' + b·y' + c·y = q with numbers a != 0, b and c, and q either 0 or a
  // number (with c != 0) for a constant particular solution.
  std::optional<Node> second_order(const std::vector<Node>& terms) const {
    double a = 0.0, b = 0.0, c = 0.0;
    std::vector<Node> right_side;
    for (const Node& term : terms) {
      const Mentions m = mentions(term);
      double* accumulator = m.second ? &a : m.first ? &b : m.function ? &c : nullptr;
      if (accumulator == nullptr) {
        right_side.push_back(negate(term).simplify());
        continue;
      }
      const std::optional<double> k = extract_const_coeff(term, m.second ? y2_ : m.first ? y1_ : y_);
      if (!k) return std::nullopt;
      *accumulator += *k;
    }
    // Coefficients past the range of a double give no roots.
    if (a == 0 || !std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) return std::nullopt;
    const Node q = sum_of_list(std::move(right_side)).simplify();
    if (q.is_number(0)) return Node::equation(sym(y_), homogeneous(a, b, c));
    // A forcing term that is no number, or a number with c = 0, has no constant
    // particular solution; the homogeneous part alone would solve nothing.
    if (!q.is(NodeKind::Number) || c == 0) return std::nullopt;
    return Node::equation(sym(y_), add({homogeneous(a, b, c), num(q.value() / c)}).simplify());
  }

  // Method 2: y' + P(x)·y = Q(x), solved with the integrating factor exp(∫P dx).
  Result<std::optional<Node>> first_order_linear(const std::vector<Node>& terms) const {
    double a1 = 0.0;
    std::vector<Node> p, q;
    for (const Node& term : terms) {
      const Mentions m = mentions(term);
      if (m.first) {
        const std::optional<double> k = extract_const_coeff(term, y1_);
        if (!k) return std::nullopt;
        a1 += *k;
      } else if (m.function) {
        std::optional<Node> coefficient = coefficient_of_function(term);
        if (!coefficient) return std::nullopt;
        p.push_back(std::move(*coefficient));
      } else {
        q.push_back(negate(term).simplify());
      }
    }
    if (a1 != 1.0) return std::nullopt;
    KORVANE_TRY(const Node p_integral, sum_of_list(std::move(p)).integrate_node(x_));
    KORVANE_TRY(const Node factor, within_limits(fn(NodeKind::Exp, p_integral).simplify()));
    KORVANE_TRY(const Node forced, within_limits(mul({factor, sum_of_list(std::move(q))}).simplify()));
    KORVANE_TRY(const Node q_integral, forced.integrate_node(x_));
    KORVANE_TRY(const Node numerator, within_limits(add({q_integral, sym("C1")}).simplify()));
    KORVANE_TRY(const Node solution, within_limits(div(numerator, factor).simplify()));
    return Node::equation(sym(y_), solution);
  }

  // Method 3: y' + O = 0 with -O = f(x)·g(y), solved by ∫ dy / g(y) = ∫ f(x) dx + C1.
  Result<std::optional<Node>> separable(const std::vector<Node>& terms) const {
    if (terms.size() != 2) return std::nullopt;
    const std::size_t d = mentions(terms[0]).first ? 0 : mentions(terms[1]).first ? 1 : 2;
    if (d == 2 || terms[d].to_kvn_string() != y1_) return std::nullopt;
    const Node& other = terms[1 - d];
    // A second derivative in the other term (y' = y·y'') is no first order equation.
    if (mentions(other).first) return std::nullopt;
    const Node w = negate(other).simplify();
    Node f = num(1), g = num(1);
    if (w.is(NodeKind::Mul)) {
      std::vector<Node> free_of_y, of_y;
      for (const Node& factor : w.children()) {
        const bool on_y = factor.depends_on(y_);
        if (on_y && factor.depends_on(x_)) return std::nullopt;
        (on_y ? of_y : free_of_y).push_back(factor);
      }
      f = product_of_list(std::move(free_of_y));
      g = product_of_list(std::move(of_y));
    } else if (!w.depends_on(y_)) {
      f = w;
    } else if (!w.depends_on(x_)) {
      g = w;
    } else {
      return std::nullopt;
    }
    KORVANE_TRY(const Node reciprocal, within_limits(div(num(1), g).simplify()));
    KORVANE_TRY(const Node g_integral, reciprocal.integrate_node(y_));
    KORVANE_TRY(const Node f_integral, f.integrate_node(x_));
    KORVANE_TRY(const Node k, within_limits(add({f_integral, sym("C1")}).simplify()));
    KORVANE_TRY(const Node relation, within_limits(sub(g_integral, k)));
    Result<Node> solution = relation.solve_equation(y_);
    if (solution) return Node::equation(sym(y_), std::move(*solution));
    if (is_limit_error(solution.error())) return std::unexpected(std::move(solution).error());
    return Node::equation(g_integral, k);
  }

 private:
  Mentions mentions(const Node& term) const {
    std::set<std::string> names;
    term.free_symbols(names);
    Mentions m;
    for (const std::string& name : names) {
      m.second = m.second || is_primed(name, y2_);
      m.first = m.first || is_primed(name, y1_);
      m.function = m.function || is_primed(name, y_);
    }
    return m;
  }

  // The coefficient P of P·y in a term of method 2: 1 for y itself, the product of the
  // other operands for a product with exactly one operand y. Nothing for any other shape,
  // and for a coefficient that mentions y (the term is then not linear in y).
  std::optional<Node> coefficient_of_function(const Node& term) const {
    if (term.is(NodeKind::Symbol) && term.name() == y_) return num(1);
    if (!term.is(NodeKind::Mul)) return std::nullopt;
    std::optional<Node> coefficient = cofactor_of_name(term, y_);
    if (!coefficient) return std::nullopt;
    if (mentions(*coefficient).function) return std::nullopt;
    return coefficient;
  }

  Node exp_of(double rate) const { return fn(NodeKind::Exp, mul({num(rate), sym(x_)}).simplify()); }

  // The general solution of a·y'' + b·y' + c·y = 0 by the roots of a·r² + b·r + c.
  Node homogeneous(double a, double b, double c) const {
    const Node x = sym(x_), c1 = sym("C1"), c2 = sym("C2");
    const double delta = (-4.0 * a) * c + b * b;
    if (std::fabs(delta) < 1e-12) {
      const double r = -b / (a + a);
      Node factor = r == 0 ? num(1) : exp_of(r);
      return mul({add({c1, mul({c2, x}).simplify()}), std::move(factor)}).simplify();
    }
    if (delta > 0) {
      const double s = std::sqrt(delta);
      const double r1 = (s - b) / (2.0 * a);
      const double r2 = (-b - s) / (2.0 * a);
      return add({mul({c1, exp_of(r1)}).simplify(), mul({c2, exp_of(r2)}).simplify()}).simplify();
    }
    const double beta = std::sqrt(-delta) / (2.0 * a);
    const double alpha = -b / (2.0 * a);
    Node t1 = mul({c1, fn(NodeKind::Cos, mul({num(beta), x}).simplify())}).simplify();
    Node t2 = mul({c2, fn(NodeKind::Sin, mul({num(beta), x}).simplify())}).simplify();
    Node oscillation = add({std::move(t1), std::move(t2)});
    if (std::fabs(alpha) >= 1e-12) return mul({exp_of(alpha), std::move(oscillation)}).simplify();
    return oscillation.simplify();
  }

  std::string y_, y1_, y2_, x_;
};

}  // namespace

std::vector<Node> to_add_terms(const Node& node) {
  std::vector<Node> terms;
  // Nodes still to split, the next one at the back.
  std::vector<Node> pending{node};
  while (!pending.empty()) {
    Node current = std::move(pending.back());
    pending.pop_back();
    if (current.is(NodeKind::Add)) {
      const std::span<const Node> operands = current.children();
      pending.insert(pending.end(), operands.rbegin(), operands.rend());
    } else if (current.is(NodeKind::Sub)) {
      pending.push_back(negate(current.right()).simplify());
      pending.push_back(current.left());
    } else {
      terms.push_back(std::move(current));
    }
  }
  return terms;
}

std::optional<double> extract_const_coeff(const Node& term, std::string_view name) {
  if (term.is(NodeKind::Symbol)) return term.name() == name ? std::optional(1.0) : std::nullopt;
  if (!term.is(NodeKind::Mul)) return std::nullopt;
  double coefficient = 1.0;
  bool found = false;
  for (const Node& factor : flatten_mul({term.children().begin(), term.children().end()})) {
    if (factor.is(NodeKind::Number)) {
      coefficient *= factor.value();
    } else if (!found && factor.is(NodeKind::Symbol) && factor.name() == name) {
      found = true;
    } else {
      return std::nullopt;
    }
  }
  if (!found) return std::nullopt;
  return coefficient;
}

Result<Node> dsolve_sides(const Node& left, const Node& right, std::string_view equation,
                          std::string_view dependent, std::string_view independent) {
  KORVANE_CHECK(check_limits(left));
  KORVANE_CHECK(check_limits(right));
  KORVANE_TRY(const Node difference, within_limits(sub(left, right).simplify()));
  const std::vector<Node> terms = to_add_terms(difference);
  const OdeSolver solver(dependent, independent);
  if (std::optional<Node> solution = solver.second_order(terms)) return std::move(*solution);
  KORVANE_TRY(std::optional<Node> linear, solver.first_order_linear(terms));
  if (linear) return std::move(*linear);
  KORVANE_TRY(std::optional<Node> separated, solver.separable(terms));
  if (separated) return std::move(*separated);
  return std::unexpected(KorvaneError::generic(fmt::format(
      "Unable to analytically solve ODE '{}' for '{}' with respect to '{}'", equation, dependent, independent)));
}

Result<Node> dsolve(std::string_view equation, std::string_view dependent, std::string_view independent) {
  using Sides = std::optional<std::pair<Node, Node>>;
  KORVANE_TRY(Sides sides, SymbolicParser::parse_equation_str(equation));
  if (!sides) {
    KORVANE_TRY(Node expression, SymbolicParser::parse_str(equation));
    sides.emplace(std::move(expression), num(0));
  }
  return dsolve_sides(sides->first, sides->second, equation, dependent, independent);
}

Result<std::string> dsolve_str(std::string_view equation, std::string_view dependent, std::string_view independent) {
  KORVANE_TRY(const Node solution, dsolve(equation, dependent, independent));
  return solution.to_kvn_string();
}

}  // namespace korvane::symbolic
