// Definite integrals. The numeric path is the adaptive rule of adaptive_quadrature
// over the interval, or over t in (-1, 1) with x = t / (1 - t^2) when a bound is
// infinite; the antiderivative's F(b) - F(a) is trusted only where that rule's samples
// agree with it, so a pole between the bounds that F jumps over is still caught.
#include "script/builtins/definite_integral.hpp"

#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/quantity/text.hpp"
#include "core/units/relations.hpp"
#include "core/text/number_text.hpp"
#include "core/text/unicode.hpp"
#include "script/builtins/adaptive_quadrature.hpp"
#include "script/ast/expressions.hpp"
#include "script/ast/parse_kvn.hpp"
#include "script/builtins/magnitude.hpp"
#include "script/builtins/mod.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script/symbolic/parser.hpp"
#include "script/symbolic/simplify.hpp"

namespace korvane::script {

namespace {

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

// A value read as a real: a Number's value, a Quantity's mean as its text shows it
// (100 km / 2 h as 13.88… m * s^-1, not 50); nothing for other kinds.
std::optional<double> real_of(const KvnValue& value) {
  if (value.is(ValueKind::Number)) return value.as_number();
  if (value.is(ValueKind::Quantity)) {
    const Quantity& quantity = value.as_quantity();
    return quantity.mean() * text_number_scale(quantity.unit());
  }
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

// The value at `variable` = x of a tree the script cannot evaluate, for the engine's
// functions that have no script name (asin, atan, sinh, ...): numbers, the variable,
// names the globals bind to numbers, sums, differences, products, quotients, powers and
// functions; nothing for anything else.
std::optional<double> tree_value(const symbolic::Node& node, std::string_view variable, double x,
                                 const Environment& globals) {
  using symbolic::NodeKind;
  const auto operand = [&](const symbolic::Node& child) { return tree_value(child, variable, x, globals); };
  switch (node.kind()) {
    case NodeKind::Number: return node.value();
    case NodeKind::Symbol: {
      if (node.name() == variable) return x;
      const KvnValue* bound = globals.find(node.name());
      return bound != nullptr ? real_of(*bound) : std::nullopt;
    }
    case NodeKind::Add:
    case NodeKind::Mul: {
      const bool sum = node.is(NodeKind::Add);
      double value = sum ? 0.0 : 1.0;
      for (const symbolic::Node& child : node.children()) {
        const std::optional<double> term = operand(child);
        if (!term) return std::nullopt;
        value = sum ? value + *term : value * *term;
      }
      return value;
    }
    case NodeKind::Sub:
    case NodeKind::Div:
    case NodeKind::Pow: {
      const std::optional<double> left = operand(node.left());
      const std::optional<double> right = operand(node.right());
      if (!left || !right) return std::nullopt;
      if (node.is(NodeKind::Sub)) return *left - *right;
      if (node.is(NodeKind::Div)) return *left / *right;
      return std::pow(*left, *right);
    }
    default:
      if (!symbolic::is_function(node.kind())) return std::nullopt;
      const std::optional<double> argument = operand(node.arg());
      if (!argument) return std::nullopt;
      return symbolic::function_value(node.kind(), *argument);
  }
}

// The variable's value at x: a Number, or with bounds in a unit a Quantity in it.
KvnValue variable_value(double x, const SharedUnit* unit) {
  return unit != nullptr ? KvnValue::quantity(UncertaintyValue::exact(x), *unit) : KvnValue::number(x);
}

// A numeric value as a Quantity: a Number is dimensionless.
Quantity quantity_of(const KvnValue& value) {
  if (value.is(ValueKind::Quantity)) return value.as_quantity();
  return Quantity(UncertaintyValue::exact(value.as_number()), SharedUnit());
}

// A value of a quantity in `unit` read as its number there; nothing for other kinds and
// other dimensions.
std::optional<double> number_in(const KvnValue& value, const RationalUnit& unit) {
  if (!is_numeric(value)) return std::nullopt;
  Result<Quantity> converted = quantity_of(value).convert_to(unit);
  if (!converted) return std::nullopt;
  return converted->mean();
}

// F(b) - F(a) for the engine's antiderivative F of `text`, evaluated as a script over
// copies of the globals, or where the script has no name for one of its functions as a
// tree; nothing when any step fails or gives no finite real. With bounds in `unit`, F
// is evaluated there and read in `result_unit` (the integrand's unit times the bounds').
std::optional<double> symbolic_integral(const std::string& text, std::string_view variable,
                                        const KvnInterpreter& interpreter, double a, double b,
                                        const SharedUnit* unit, const RationalUnit& result_unit) {
  Result<symbolic::Node> parsed = symbolic::SymbolicParser::parse_str(text);
  if (!parsed) return std::nullopt;
  Result<symbolic::Node> antiderivative = parsed->integrate_node(variable);
  if (!antiderivative) return std::nullopt;
  const symbolic::Node simplified = antiderivative->simplify();
  if (holds_integral(simplified)) return std::nullopt;
  const std::string_view variables[] = {variable};
  Result<ast::Program> program = parse_kvn(simplified.to_string(), variables);
  if (!program || program->statements.empty()) return std::nullopt;
  const auto* expression = program->statements.front().get_if<ast::Expression>();
  if (expression == nullptr) return std::nullopt;
  const auto value_at = [&](double x) -> std::optional<double> {
    Environment env(interpreter.globals());
    env.bind(variable, variable_value(x, unit));
    Result<KvnValue> value = interpreter.eval_expr(expression->expr, env);
    if (unit != nullptr) return value ? number_in(*value, result_unit) : std::nullopt;
    return value ? real_of(*value) : tree_value(simplified, variable, x, interpreter.globals());
  };
  const std::optional<double> upper = value_at(b);
  const std::optional<double> lower = value_at(a);
  if (!upper || !lower || !std::isfinite(*upper) || !std::isfinite(*lower)) return std::nullopt;
  return *upper - *lower;
}

// The integrand sampled through the interpreter, over one copy of the globals. With
// bounds in a unit the variable is a Quantity in it, and every sample is counted in the
// unit of the first (a sample in another unit of that dimension converted into it).
class Sampler {
 public:
  Sampler(const KvnInterpreter& interpreter, const ast::Expr& integrand, std::string_view variable,
          const SharedUnit* unit)
      : interpreter_(interpreter), integrand_(integrand), variable_(variable), unit_(unit), env_(interpreter.globals()) {}

  // The integrand at x, strictly inside the interval: a failure or a value that is no
  // number fails the integral.
  Result<double> operator()(double x) {
    env_.bind(variable_, variable_value(x, unit_));
    Result<KvnValue> value = interpreter_.eval_expr(integrand_, env_);
    if (!value) {
      return std::unexpected(KorvaneError::generic(fmt::format("Cannot integrate: the integrand fails at {} = {}: {}",
                                                               variable_, point_text(x), value.error().display())));
    }
    if (unit_ != nullptr && is_numeric(*value)) return counted(*value, x);
    const std::optional<double> real = real_of(*value);
    if (real) return *real;
    return std::unexpected(KorvaneError::generic(fmt::format("Cannot integrate: the integrand gives a {} at {} = {}, not a number",
                                                             value->type_name(), variable_, point_text(x))));
  }

  // The unit the samples are counted in: the first sample's (none before it).
  const SharedUnit& integrand_unit() const { return integrand_unit_; }

 private:
  std::string point_text(double x) const {
    std::string text = text::plain_number_text(x);
    if (unit_ != nullptr) {
      text += ' ';
      text += (*unit_)->repr();
    }
    return text;
  }

  // A sample in the first sample's unit; a temperature on a scale with an offset
  // (degC) counts from absolute zero, as in the script's products.
  Result<double> counted(const KvnValue& value, double x) {
    Quantity quantity = quantity_of(value);
    if (is_affine(quantity.unit())) {
      KORVANE_TRY(quantity, quantity.to_delta());
    }
    if (!first_point_) {
      first_point_ = x;
      integrand_unit_ = quantity.shared_unit();
      return quantity.mean();
    }
    if (same_unit(quantity.unit(), *integrand_unit_)) return quantity.mean();
    Result<Quantity> converted = quantity.convert_to(*integrand_unit_);
    if (converted) return converted->mean();
    return std::unexpected(KorvaneError::generic(fmt::format(
        "Cannot integrate: the integrand is in '{}' at {} = {} but in '{}' at {} = {}", integrand_unit_->repr(),
        variable_, point_text(*first_point_), quantity.unit().repr(), variable_, point_text(x))));
  }

  const KvnInterpreter& interpreter_;
  const ast::Expr& integrand_;
  std::string_view variable_;
  const SharedUnit* unit_;
  Environment env_;
  SharedUnit integrand_unit_;
  std::optional<double> first_point_;
};

// The t with t / (1 - t^2) = c: ±1 for ±∞ (and for a finite c too large to tell apart).
double t_bound(double c) {
  if (std::isinf(c)) return c > 0 ? 1.0 : -1.0;
  const double root_term = 1.0 + 4.0 * c * c;
  if (std::isinf(root_term)) return std::copysign(1.0, c);
  return 2.0 * c / (1.0 + std::sqrt(root_term));
}

// ∫ from lo to hi, lo < hi, by the adaptive rule: over x, or over t when a bound is
// infinite.
Result<QuadratureResult> numeric_integral(Sampler& f, double lo, double hi) {
  if (!std::isinf(lo) && !std::isinf(hi)) return integrate_adaptive(std::ref(f), lo, hi);
  const auto transformed = [&f](double t) -> Result<double> {
    const double w = 1.0 - t * t;
    KORVANE_TRY(const double y, f(t / w));
    return y * (1.0 + t * t) / (w * w);
  };
  return integrate_adaptive(transformed, t_bound(lo), t_bound(hi));
}

// The unit of the variable's step dx in `unit`: a difference, so an offset (degC) takes
// no part.
RationalUnit step_unit(const RationalUnit& unit) {
  if (!is_affine(unit)) return unit;
  RationalUnit step = unit;
  step.set_offset(0.0);
  step.set_display_name(std::nullopt);
  return step;
}

// The integral as the samples count it, and the unit they were counted in.
struct Integrated {
  double value;
  SharedUnit integrand_unit;
};

// The integral of either entry: bounds in `unit`, or plain numbers where it is null.
Result<Integrated> integrate(std::string_view integrand, std::string_view variable, const KvnInterpreter& interpreter,
                             double a, double b, const SharedUnit* unit) {
  const std::string_view variables[] = {variable};
  KORVANE_TRY(const std::string text, preprocess_symbolic_expression(integrand, interpreter.globals(), variables));
  KORVANE_TRY(const ast::Program program, parse_kvn(text, variables));
  const ast::Expr* first = first_expression(program);
  if (first == nullptr) return std::unexpected(KorvaneError::generic("Failed to parse integrand expression"));

  ast::Expr sampled = *first;
  natural_logs(sampled, 0);
  Sampler f(interpreter, sampled, variable, unit);
  if (a == b) {
    if (unit != nullptr) KORVANE_CHECK(f(a));  // the result's unit is the integrand's there
    return Integrated{0.0, f.integrand_unit()};
  }
  KORVANE_TRY(const QuadratureResult numeric, a < b ? numeric_integral(f, a, b) : numeric_integral(f, b, a));
  const std::string integral = fmt::format("Integral of {} over [{}, {}]", unicode::trim(integrand), a, b);
  if (numeric.stop == QuadratureStop::Growth) {
    return std::unexpected(KorvaneError::generic(integral + " does not converge"));
  }
  const double value = a < b ? numeric.value : -numeric.value;

  // The antiderivative's F(b) - F(a), with F finite at both bounds, is the result where
  // the samples agree with it within their own error bound: also where that bound could
  // not reach the tolerance because the doubles ran out (at an integrable singularity at
  // an end or inside), and where every sample was exactly 0 (they tell nothing against
  // it). The engine reads the whole text: only a text that is one expression is the
  // integrand the numeric rule samples.
  const bool infinite = std::isinf(a) || std::isinf(b);
  if (!infinite && numeric.stop != QuadratureStop::Exhausted && program.statements.size() == 1 &&
      program.statements.front().is<ast::Expression>()) {
    const RationalUnit result_unit =
        unit != nullptr ? exact_product(*f.integrand_unit(), step_unit(**unit)).value_or(RationalUnit()) : RationalUnit();
    const std::optional<double> exact = symbolic_integral(text, variable, interpreter, a, b, unit, result_unit);
    if (exact && (numeric.all_zero || std::fabs(*exact - value) <= std::max(numeric.error, numeric.tolerance))) {
      return Integrated{*exact, f.integrand_unit()};
    }
  }
  if (numeric.stop == QuadratureStop::Converged) return Integrated{value, f.integrand_unit()};
  return std::unexpected(KorvaneError::generic(
      fmt::format("{} did not reach the tolerance within {} samples", integral, kQuadratureBudget)));
}

}  // namespace

Result<double> eval_definite_integral(std::string_view integrand, std::string_view variable,
                                      const KvnInterpreter& interpreter, double a, double b) {
  KORVANE_TRY(const Integrated integrated, integrate(integrand, variable, interpreter, a, b, nullptr));
  return integrated.value;
}

Result<Quantity> eval_definite_integral(std::string_view integrand, std::string_view variable,
                                        const KvnInterpreter& interpreter, double a, double b, const SharedUnit& unit) {
  KORVANE_TRY(const Integrated integrated, integrate(integrand, variable, interpreter, a, b, &unit));
  const Quantity value(UncertaintyValue::exact(integrated.value), integrated.integrand_unit);
  return value.mul(Quantity(UncertaintyValue::exact(1.0), step_unit(*unit)));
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
