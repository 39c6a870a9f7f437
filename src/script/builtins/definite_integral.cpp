// Definite integrals. The numeric rule lays 100 equal panels over the interval (over
// t in (-1, 1) for an infinite bound, with x = t / (1 - t^2)) and samples each at its
// ends, its midpoint and the midpoint ± h/(2√3): the Gauss–Legendre pair and Simpson's
// three points combined as h/30 · (2, 9, 8, 9, 2), which is exact for polynomials up to
// degree 5.
#include "script/builtins/definite_integral.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/text/number_text.hpp"
#include "script/ast/expressions.hpp"
#include "script/ast/parse_kvn.hpp"
#include "script/builtins/mod.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script/symbolic/parser.hpp"

namespace korvane::script {

namespace {

constexpr int kPanels = 100;
constexpr double kInverseSqrt3 = 0.5773502691896257;
// The t-bounds that stand for ±∞, and the |t| from which a node is not sampled.
constexpr double kInfiniteT = 0.999999;
constexpr double kCutOffT = 0.9999999;

// The integrand's script expression: the value of an assignment or the expression of an
// expression statement, first in the program.
const ast::Expr* first_expression(const ast::Program& program) {
  if (program.statements.empty()) return nullptr;
  const ast::Statement& first = program.statements.front();
  if (const auto* assignment = first.get_if<ast::Assignment>()) return &assignment->value;
  if (const auto* expression = first.get_if<ast::Expression>()) return &expression->expr;
  return nullptr;
}

// Calls of log become calls of ln (below: its walk over keyword arguments needs the
// tree's special members instantiated first).
void natural_logs(ast::Expr& expr, std::size_t depth);

// A value read as a real: a Number's value, a Quantity's mean; nothing for other kinds.
std::optional<double> real_of(const KvnValue& value) {
  if (value.is(ValueKind::Number)) return value.as_number();
  if (value.is(ValueKind::Quantity)) return value.as_quantity().mean();
  return std::nullopt;
}

// The tree holds an unevaluated integral somewhere.
bool holds_integral(const symbolic::Node& root) {
  std::vector<const symbolic::Node*> pending{&root};
  while (!pending.empty()) {
    const symbolic::Node* node = pending.back();
    pending.pop_back();
    if (node->is(symbolic::NodeKind::Integral)) return true;
    for (const symbolic::Node& child : node->children()) pending.push_back(&child);
  }
  return false;
}

// F(b) - F(a) for the engine's antiderivative F of `text`, evaluated as a script over
// copies of the globals; nothing when any step fails or gives no real.
std::optional<double> symbolic_integral(const std::string& text, std::string_view variable,
                                        const KvnInterpreter& interpreter, double a, double b) {
  Result<symbolic::Node> parsed = symbolic::SymbolicParser::parse_str(text);
  if (!parsed) return std::nullopt;
  Result<symbolic::Node> antiderivative = parsed->integrate_node(variable);
  if (!antiderivative) return std::nullopt;
  const symbolic::Node simplified = antiderivative->simplify();
  if (holds_integral(simplified)) return std::nullopt;
  Result<ast::Program> program = parse_kvn(simplified.to_string());
  if (!program || program->statements.empty()) return std::nullopt;
  const auto* expression = program->statements.front().get_if<ast::Expression>();
  if (expression == nullptr) return std::nullopt;
  const auto value_at = [&](double x) -> std::optional<double> {
    Environment env(interpreter.globals());
    env.bind(variable, KvnValue::number(x));
    Result<KvnValue> value = interpreter.eval_expr(expression->expr, env);
    return value ? real_of(*value) : std::nullopt;
  };
  const std::optional<double> upper = value_at(b);
  const std::optional<double> lower = value_at(a);
  if (!upper || !lower) return std::nullopt;
  return *upper - *lower;
}

// The integrand sampled through the interpreter, over one copy of the globals.
class Sampler {
 public:
  Sampler(const KvnInterpreter& interpreter, const ast::Expr& integrand, std::string_view variable)
      : interpreter_(interpreter), integrand_(integrand), variable_(variable), env_(interpreter.globals()) {}

  // The integrand at x. At an end of the interval (`at_end`) a failure or a value that
  // is no number counts as 0, as the integrand may be undefined exactly there (sin(x)/x
  // from 0); anywhere else it fails the integral.
  Result<double> operator()(double x, bool at_end) {
    env_.bind(variable_, KvnValue::number(x));
    Result<KvnValue> value = interpreter_.eval_expr(integrand_, env_);
    if (!value) {
      if (at_end) return 0.0;
      return std::unexpected(KorvaneError::generic(fmt::format("Cannot integrate: the integrand fails at {} = {}: {}",
                                                               variable_, text::plain_number_text(x),
                                                               value.error().display())));
    }
    const std::optional<double> real = real_of(*value);
    if (real) return *real;
    if (at_end) return 0.0;
    return std::unexpected(KorvaneError::generic(fmt::format("Cannot integrate: the integrand gives a {} at {} = {}, not a number",
                                                             value->type_name(), variable_, text::plain_number_text(x))));
  }

 private:
  const KvnInterpreter& interpreter_;
  const ast::Expr& integrand_;
  std::string_view variable_;
  Environment env_;
};

// Σ over 100 panels of [lo, hi] of h/30 · (2, 9, 8, 9, 2) · the node values that
// `node(t, at_end)` gives at L, M - g, M, M + g, R.
template <class NodeValue>
Result<double> panel_sum(double lo, double hi, NodeValue&& node) {
  const double h = (hi - lo) / kPanels;
  const double g = kInverseSqrt3 * (0.5 * h);
  double sum = 0.0;
  for (int j = 0; j < kPanels; ++j) {
    const double left = j * h + lo;
    const double right = h + left;
    const double mid = (left + right) * 0.5;
    KORVANE_TRY(const double f0, node(left, j == 0));
    KORVANE_TRY(const double f1, node(mid - g, false));
    KORVANE_TRY(const double f2, node(mid, false));
    KORVANE_TRY(const double f3, node(mid + g, false));
    KORVANE_TRY(const double f4, node(right, j == kPanels - 1));
    sum += (2.0 * f0 + 9.0 * f1 + 8.0 * f2 + 9.0 * f3 + 2.0 * f4) / 30.0 * h;
  }
  return sum;
}

// The t with t / (1 - t^2) = c: ±0.999999 for ±∞.
double t_bound(double c) {
  if (std::isinf(c)) return c > 0 ? kInfiniteT : -kInfiniteT;
  const double root_term = 1.0 + 4.0 * c * c;
  if (std::isinf(root_term)) return std::copysign(1.0, c);  // beyond the cut-off either way
  return 2.0 * c / (1.0 + std::sqrt(root_term));
}

}  // namespace

Result<double> eval_definite_integral(std::string_view integrand, std::string_view variable,
                                      const KvnInterpreter& interpreter, double a, double b) {
  const std::string text = preprocess_symbolic_expression(integrand, interpreter.globals());
  KORVANE_TRY(const ast::Program program, parse_kvn(text));
  const ast::Expr* first = first_expression(program);
  if (first == nullptr) return std::unexpected(KorvaneError::generic("Failed to parse integrand expression"));

  const bool infinite = std::isinf(a) || std::isinf(b);
  // The engine reads the whole text: only a text that is one expression is the
  // integrand the numeric rule would sample.
  if (!infinite && program.statements.size() == 1 && program.statements.front().is<ast::Expression>()) {
    if (const std::optional<double> exact = symbolic_integral(text, variable, interpreter, a, b)) return *exact;
  }

  ast::Expr sampled = *first;
  natural_logs(sampled, 0);
  Sampler f(interpreter, sampled, variable);
  if (!infinite) return panel_sum(a, b, f);
  return panel_sum(t_bound(a), t_bound(b), [&f](double t, bool at_end) -> Result<double> {
    if (std::abs(t) >= kCutOffT) return 0.0;
    const double w = 1.0 - t * t;
    KORVANE_TRY(const double y, f(t / w, at_end));
    if (!std::isfinite(y)) return 0.0;
    return y * (1.0 + t * t) / (w * w);
  });
}

namespace {

// In integrand text log is the natural logarithm, as the symbolic parser reads it.
void natural_logs(ast::Expr& expr, std::size_t depth) {
  if (depth > ast::kMaxExprDepth + 1) throw InternalFault("expression tree deeper than the parser builds");
  if (auto* call = expr.get_if<ast::Call>()) {
    if (call->name == "log") call->name = "ln";
    for (ast::Expr& arg : call->args) natural_logs(arg, depth + 1);
    for (auto& [name, arg] : call->kwargs) natural_logs(arg, depth + 1);
  } else if (auto* op = expr.get_if<ast::BinaryOp>()) {
    natural_logs(*op->left, depth + 1);
    natural_logs(*op->right, depth + 1);
  } else if (auto* loop = expr.get_if<ast::ForExpr>()) {
    natural_logs(*loop->iterable, depth + 1);
    natural_logs(*loop->body, depth + 1);
  }
}

}  // namespace

}  // namespace korvane::script
