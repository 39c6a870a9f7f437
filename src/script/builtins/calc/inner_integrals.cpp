// Definite integrals inside an integrand's text in closed form. The rewrite is decided
// twice: on the script's tree as written (before the engine simplifies anything away,
// sqrt(t)^2 included) and on the engine's trees of the integrand and of its
// antiderivative, so that G(hi) - G(lo) is the integral at every value of the bounds.
#include "script/builtins/calc/inner_integrals.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "script/ast/expressions.hpp"
#include "script/ast/parse_kvn.hpp"
#include "script/ast/placeholder_parses.hpp"
#include "script/ast/placeholders.hpp"
#include "script/builtins/calc/calc_notation.hpp"
#include "script/builtins/magnitude.hpp"
#include "script/builtins/mod.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script/interpreter/interrupt.hpp"
#include "script/interpreter/unit_text.hpp"
#include "script/symbolic/parser.hpp"
#include "script/symbolic/simplify.hpp"

namespace korvane::script {

namespace {

using symbolic::Node;
using symbolic::NodeKind;

// Integrals nested deeper than this inside integrands keep their calls.
constexpr std::size_t kMaxNesting = 8;
// A closed form longer than this keeps its call (each level writes G twice).
constexpr std::size_t kMaxClosedText = std::size_t{1} << 16;
// Inner integrals one text may put in closed form, at every level together: functions
// that each call several others' integrals would otherwise multiply the work by their
// number at every level.
constexpr std::size_t kMaxInnerIntegrals = 256;

// The one-argument functions that are entire and that the script evaluates.
bool entire_function(std::string_view name) { return name == "exp" || name == "sin" || name == "cos"; }

// A literal number without unit or uncertainty.
const ast::QuantityLiteral* plain_literal(const ast::Expr& expr) {
  const auto* literal = expr.get_if<ast::QuantityLiteral>();
  if (literal == nullptr || literal->uncertainty || literal->unit || !std::isfinite(literal->value)) return nullptr;
  return literal;
}

// A plain literal, or a leading minus before one.
std::optional<double> literal_value(const ast::Expr& expr) {
  if (const ast::QuantityLiteral* literal = plain_literal(expr)) return literal->value;
  const auto* op = expr.get_if<ast::BinaryOp>();
  if (op == nullptr || !op->negation) return std::nullopt;
  const ast::QuantityLiteral* literal = plain_literal(*op->right);
  return literal != nullptr ? std::optional<double>(-literal->value) : std::nullopt;
}

bool non_negative_integer(double value) { return value >= 0.0 && value == std::floor(value) && value < 1e6; }

// The script's tree as written is an entire function of its names: plain literals,
// names, +, -, *, division by a non-zero literal, a power with a non-negative integer
// literal exponent or a positive literal base, and the entire functions of one argument.
bool entire_as_written(const ast::Expr& expr, std::size_t depth) {
  if (depth > ast::kMaxExprDepth + 1) throw InternalFault("expression tree deeper than the parser builds");
  if (expr.is<ast::Identifier>()) return true;
  if (expr.is<ast::QuantityLiteral>()) return plain_literal(expr) != nullptr;
  if (const auto* call = expr.get_if<ast::Call>()) {
    return entire_function(call->name) && call->args.size() == 1 && call->kwargs.empty() &&
           entire_as_written(call->args[0], depth + 1);
  }
  const auto* op = expr.get_if<ast::BinaryOp>();
  if (op == nullptr || op->group_before_unit) return false;
  switch (op->op) {
    case ast::BinOp::Add:
    case ast::BinOp::Sub:
    case ast::BinOp::Mul:
      return entire_as_written(*op->left, depth + 1) && entire_as_written(*op->right, depth + 1);
    case ast::BinOp::Div: {
      const std::optional<double> divisor = literal_value(*op->right);
      return divisor && *divisor != 0.0 && entire_as_written(*op->left, depth + 1);
    }
    case ast::BinOp::Pow: {
      const std::optional<double> exponent = literal_value(*op->right);
      const std::optional<double> base = literal_value(*op->left);
      if (exponent && non_negative_integer(*exponent)) return entire_as_written(*op->left, depth + 1);
      return base && *base > 0.0 && entire_as_written(*op->right, depth + 1);
    }
    default: return false;
  }
}

// The engine's tree is an entire function of its symbols, in the same terms.
bool entire_tree(const Node& root) {
  std::vector<const Node*> pending{&root};
  while (!pending.empty()) {
    const Node& node = *pending.back();
    pending.pop_back();
    switch (node.kind()) {
      case NodeKind::Number:
        if (!std::isfinite(node.value())) return false;
        continue;
      case NodeKind::Symbol: continue;
      case NodeKind::Add:
      case NodeKind::Mul:
      case NodeKind::Sub:
      case NodeKind::Exp:
      case NodeKind::Sin:
      case NodeKind::Cos: break;
      case NodeKind::Div:
        if (!node.right().is(NodeKind::Number) || node.right().value() == 0.0) return false;
        pending.push_back(&node.left());
        continue;
      case NodeKind::Pow: {
        const Node& base = node.left();
        const Node& exponent = node.right();
        if (exponent.is(NodeKind::Number) && non_negative_integer(exponent.value())) {
          pending.push_back(&base);
        } else if (base.is(NodeKind::Number) && base.value() > 0.0) {
          pending.push_back(&exponent);
        } else {
          return false;
        }
        continue;
      }
      default: return false;
    }
    for (const Node& child : node.children()) pending.push_back(&child);
  }
  return true;
}

// The finite number a global is bound to, with no unit and no uncertainty; nothing for
// anything else.
std::optional<double> plain_number(const KvnValue* bound) {
  if (bound == nullptr || !is_numeric(*bound) || has_own_unit(*bound)) return std::nullopt;
  double value = 0.0;
  if (bound->is(ValueKind::Number)) {
    value = bound->as_number();
  } else if (bound->as_quantity().value().is_exact()) {
    value = bound->as_quantity().mean();
  } else {
    return std::nullopt;
  }
  return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// The one expression statement `text` holds; nothing where it holds anything else or
// does not parse, unless the failure ends the evaluation (the interrupt).
Result<std::optional<ast::Expr>> only_expression(std::string_view text, std::span<const std::string_view> variables) {
  Result<ast::Program> program = parse_kvn(text, variables);
  if (!program) {
    if (ends_evaluation(program.error())) return std::unexpected(std::move(program).error());
    return std::nullopt;
  }
  if (program->statements.size() != 1) return std::nullopt;
  auto* statement = program->statements.front().get_if<ast::Expression>();
  if (statement == nullptr) return std::nullopt;
  return std::optional<ast::Expr>(std::move(statement->expr));
}

// The range of values an expression takes over the interval of its variable, by
// interval arithmetic on doubles, each step widened outwards by a few units of rounding;
// an end may be infinite, and the whole line stands for a range nothing is known of.
struct Range {
  double lo = -std::numeric_limits<double>::infinity();
  double hi = std::numeric_limits<double>::infinity();
  // A bound on the rounding error of the value as the script computes it at a point of
  // the interval (infinite where the range is unknown).
  double rounding = 0.0;

  static Range point(double value) { return {value, value}; }
  static Range whole() { return {}; }
  // The range holds no zero and no point near one within its own rounding.
  bool away_from_zero() const { return lo > 0.0 || hi < 0.0; }
  bool positive() const { return lo > 0.0; }
  bool holds(double x) const { return lo < x && x < hi; }
  double size() const { return std::max(std::fabs(lo), std::fabs(hi)); }
};

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
// Where exp's value is 0 in doubles (e^-746 is below the least subnormal).
constexpr double kExpUnderflow = -746.0;

// `r` with a rounding of `carried` from its operands and one rounding of its own.
Range rounded(Range r, double carried) {
  r.rounding = carried + kEpsilon * r.size();
  if (std::isnan(r.rounding)) r.rounding = std::numeric_limits<double>::infinity();
  return r;
}
// A product of a size and a rounding: 0 where the rounding is 0, whatever the size.
double scaled(double size, double rounding) { return rounding == 0.0 ? 0.0 : size * rounding; }

Range widened(double lo, double hi) {
  if (std::isnan(lo) || std::isnan(hi)) return Range::whole();
  if (lo > hi) std::swap(lo, hi);
  const auto outwards = [](double x, double direction) {
    if (std::isinf(x)) return x;
    return x + direction * (4.0 * std::numeric_limits<double>::epsilon() * std::fabs(x) +
                            std::numeric_limits<double>::denorm_min());
  };
  return {outwards(lo, -1.0), outwards(hi, 1.0)};
}

Range sum(const Range& a, const Range& b) {
  return rounded(widened(a.lo + b.lo, a.hi + b.hi), a.rounding + b.rounding);
}
Range difference(const Range& a, const Range& b) {
  return rounded(widened(a.lo - b.hi, a.hi - b.lo), a.rounding + b.rounding);
}
Range product(const Range& a, const Range& b) {
  if (a.lo == 0.0 && a.hi == 0.0 && a.rounding == 0.0) return Range::point(0.0);
  if (b.lo == 0.0 && b.hi == 0.0 && b.rounding == 0.0) return Range::point(0.0);
  const double ends[] = {a.lo * b.lo, a.lo * b.hi, a.hi * b.lo, a.hi * b.hi};
  const double carried = scaled(a.size(), b.rounding) + scaled(b.size(), a.rounding);
  if (std::ranges::any_of(ends, [](double x) { return std::isnan(x); })) {
    return rounded(Range::whole(), std::numeric_limits<double>::infinity());
  }
  return rounded(widened(std::ranges::min(ends), std::ranges::max(ends)), carried);
}
// b away from zero.
Range quotient(const Range& a, const Range& b) {
  const double nearest = std::min(std::fabs(b.lo), std::fabs(b.hi));
  const Range inverse = rounded(widened(1.0 / b.hi, 1.0 / b.lo), scaled(1.0 / (nearest * nearest), b.rounding));
  return product(a, inverse);
}
Range hull(const Range& a, const Range& b) {
  return {std::min(a.lo, b.lo), std::max(a.hi, b.hi), std::max(a.rounding, b.rounding)};
}

// A monotone function's range: `f` at both ends; `slope` bounds |f'| over the range.
template <class F>
Range monotone(const Range& a, F f, double slope) {
  return rounded(widened(f(a.lo), f(a.hi)), scaled(slope, a.rounding));
}

// a^n for a whole n >= 0.
Range whole_power(const Range& a, double n) {
  if (n == 0.0) return Range::point(1.0);
  const double lo = std::pow(a.lo, n);
  const double hi = std::pow(a.hi, n);
  const bool even = std::fmod(n, 2.0) == 0.0;
  const double carried = scaled(n * std::pow(a.size(), n - 1.0), a.rounding) + n * kEpsilon * std::max(std::fabs(lo), std::fabs(hi));
  if (even && a.lo < 0.0 && a.hi > 0.0) return rounded(widened(0.0, std::max(lo, hi)), carried);
  return rounded(widened(lo, hi), carried);
}

// The a and b of a * v + b, an expression affine in the variable v as written (plain
// literals, globals bound to plain numbers, sums, differences, products by and
// division by such constants); nothing for anything else.
struct Affine {
  double slope;
  double offset;
};

// A kink or a jump of an integrand, or of an integral inside it, at a point of its
// variable, and the integral's value range of one level.
class Level {
 public:
  // `coherent`: the variable's range is in coherent units, and so is each literal with
  // a unit and each unit the splice writes (`(1 * "s")`), so that the values and their
  // rounding are those of the integrand in its coherent unit.
  Level(std::string_view variable, Range range, const KvnInterpreter& interpreter, std::size_t nesting,
        std::size_t& integrals, bool coherent = false)
      : variable_(variable),
        range_(range),
        interpreter_(interpreter),
        nesting_(nesting),
        integrals_(integrals),
        coherent_(coherent) {}

  Result<Range> text(std::string_view text) {
    const std::string_view variables[] = {variable_};
    KORVANE_TRY(const std::optional<ast::Expr> expr, only_expression(text, variables));
    if (!expr) return refuse();
    return of(*expr, 0);
  }

  bool smooth() const { return smooth_; }
  double variation() const { return variation_; }
  // The breaks found inside the variable's range, sorted, each once.
  std::vector<double> breaks() const {
    std::vector<double> sorted = breaks_;
    std::ranges::sort(sorted);
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    return sorted;
  }

 private:
  Range refuse() {
    smooth_ = false;
    return {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::infinity()};
  }

  std::optional<Affine> affine(const ast::Expr& expr, std::size_t depth) const {
    if (depth > ast::kMaxExprDepth + 1) throw InternalFault("expression tree deeper than the parser builds");
    if (const ast::QuantityLiteral* literal = plain_literal(expr)) return Affine{0.0, literal->value};
    if (const auto* name = expr.get_if<ast::Identifier>()) {
      if (name->name == variable_) return Affine{1.0, 0.0};
      if (const Range* range = held(name->name)) {
        if (range->lo != range->hi) return std::nullopt;
        return Affine{0.0, range->lo};
      }
      const std::optional<double> value = plain_number(interpreter_.globals().find(name->name));
      if (!value) return std::nullopt;
      return Affine{0.0, *value};
    }
    const auto* op = expr.get_if<ast::BinaryOp>();
    if (op == nullptr || op->group_before_unit) return std::nullopt;
    const std::optional<Affine> left = affine(*op->left, depth + 1);
    const std::optional<Affine> right = affine(*op->right, depth + 1);
    if (!left || !right) return std::nullopt;
    switch (op->op) {
      case ast::BinOp::Add: return Affine{left->slope + right->slope, left->offset + right->offset};
      case ast::BinOp::Sub: return Affine{left->slope - right->slope, left->offset - right->offset};
      case ast::BinOp::Mul:
        if (left->slope == 0.0) return Affine{left->offset * right->slope, left->offset * right->offset};
        if (right->slope == 0.0) return Affine{right->offset * left->slope, right->offset * left->offset};
        return std::nullopt;
      case ast::BinOp::Div:
        if (right->slope != 0.0 || right->offset == 0.0) return std::nullopt;
        return Affine{left->slope / right->offset, left->offset / right->offset};
      default: return std::nullopt;
    }
  }

  // The variation of a function over the interval, summed: how far an argument of exp,
  // sin or cos moves (e-folds, radians), and for a divisor, a root's or a logarithm's
  // argument, kept away from 0, the ratio of its largest size to its smallest, less 1.
  void vary(double amount) { variation_ += std::isfinite(amount) ? amount : std::numeric_limits<double>::infinity(); }
  void vary_by_ratio(const Range& argument) {
    const double nearest = std::min(std::fabs(argument.lo), std::fabs(argument.hi));
    const double farthest = std::max(std::fabs(argument.lo), std::fabs(argument.hi));
    vary(farthest / nearest - 1.0);
  }

  // Where `argument`, whose range holds 0, changes sign inside the interval: a break
  // where it is affine in the variable, else the integrand is not shown smooth.
  void break_at_zero(const ast::Expr& argument, std::size_t depth) {
    const std::optional<Affine> form = affine(argument, depth + 1);
    if (!form) {
      smooth_ = false;
      return;
    }
    if (form->slope == 0.0) return;  // a constant: one side throughout
    const double zero = -form->offset / form->slope;
    if (range_.holds(zero)) breaks_.push_back(zero);
  }

  Result<Range> of(const ast::Expr& expr, std::size_t depth) {
    if (depth > ast::kMaxExprDepth + 1) throw InternalFault("expression tree deeper than the parser builds");
    if (const auto* name = expr.get_if<ast::Identifier>()) {
      if (name->name == variable_) return range_;
      if (const Range* range = held(name->name)) return *range;
      const KvnValue* bound = interpreter_.globals().find(name->name);
      if (coherent_ && bound != nullptr && bound->is(ValueKind::Quantity) && bound->as_quantity().std_dev() == 0.0) {
        return in_coherent_unit(bound->as_quantity().mean(), bound->as_quantity().unit());
      }
      return global(bound);
    }
    if (const auto* literal = expr.get_if<ast::QuantityLiteral>()) {
      if (!std::isfinite(literal->value)) return refuse();
      if (plain_literal(expr) != nullptr) return Range::point(literal->value);
      if (coherent_ && literal->unit && !literal->uncertainty && !literal->sigma_bound) {
        return in_coherent_unit(literal->value, *literal->unit);
      }
      return sign_of(literal->value);
    }
    // A unit as the splice writes one beside the number before it (`(1 * "s")` for a
    // unit whose name the variable also spells): a positive factor.
    if (const auto* unit = expr.get_if<ast::StringLit>()) {
      if (coherent_) return in_coherent_unit(1.0, unit->text);
      return sign_of(1.0);
    }
    if (const auto* call = expr.get_if<ast::Call>()) return function(*call, depth);
    const auto* op = expr.get_if<ast::BinaryOp>();
    if (op == nullptr || op->group_before_unit) return refuse();
    switch (op->op) {
      case ast::BinOp::Add:
      case ast::BinOp::Sub:
      case ast::BinOp::Mul: {
        KORVANE_TRY(const Range left, of(*op->left, depth + 1));
        KORVANE_TRY(const Range right, of(*op->right, depth + 1));
        if (op->op == ast::BinOp::Add) return sum(left, right);
        if (op->op == ast::BinOp::Sub) return difference(left, right);
        return product(left, right);
      }
      case ast::BinOp::Div: {
        KORVANE_TRY(const Range left, of(*op->left, depth + 1));
        KORVANE_TRY(const Range right, of(*op->right, depth + 1));
        if (!right.away_from_zero()) return refuse();
        vary_by_ratio(right);
        return quotient(left, right);
      }
      case ast::BinOp::Pow: return power(*op, depth);
      default: return refuse();
    }
  }

  // `value` in the unit `unit_text` names, as a number of the coherent unit; the
  // conversion rounds once. A unit with an offset (degC) or one that does not resolve
  // is a range nothing is known of.
  Range in_coherent_unit(double value, std::string_view unit_text) {
    const std::string_view text = strip_unit_comment(unit_text);
    if (text.empty()) return Range::point(value);
    Result<RationalUnit> unit = resolve_unit_text(text);
    if (!unit) return refuse();
    return in_coherent_unit(value, *unit);
  }
  Range in_coherent_unit(double value, const RationalUnit& unit) {
    if (unit.offset() != 0.0 || !(unit.scale() > 0.0) || !std::isfinite(unit.scale())) return refuse();
    const double coherent = value * unit.scale();
    if (!std::isfinite(coherent)) return refuse();
    return rounded(Range::point(coherent), 0.0);
  }

  // A number's sign, where a unit or an uncertainty hides its size.
  static Range sign_of(double value) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    if (value > 0.0) return {std::numeric_limits<double>::min(), inf, inf};
    if (value < 0.0) return {-inf, -std::numeric_limits<double>::min(), inf};
    return Range::point(0.0);
  }

  // A global's value: a plain number, or the sign of a quantity's mean; anything else
  // (a name the text cannot see fails as it is sampled) is a range nothing is known of.
  static Range global(const KvnValue* bound) {
    if (const std::optional<double> value = plain_number(bound)) return Range::point(*value);
    if (bound != nullptr && bound->is(ValueKind::Quantity) && std::isfinite(bound->as_quantity().mean())) {
      return sign_of(bound->as_quantity().mean());
    }
    return {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::infinity()};
  }

  Result<Range> power(const ast::BinaryOp& op, std::size_t depth) {
    const std::optional<double> exponent = literal_value(*op.right);
    KORVANE_TRY(const Range base, of(*op.left, depth + 1));
    if (exponent && *exponent == std::floor(*exponent) && std::fabs(*exponent) < 1e6) {
      if (*exponent >= 0.0) return whole_power(base, *exponent);
      if (!base.away_from_zero()) return refuse();
      vary_by_ratio(base);
      return quotient(Range::point(1.0), whole_power(base, -*exponent));
    }
    if (exponent && *exponent > 0.0 && !base.positive()) return root_of_shown_zero(*op.left, base, *exponent, depth);
    KORVANE_TRY(const Range power, of(*op.right, depth + 1));
    if (!base.positive()) return refuse();
    vary_by_ratio(base);
    // base^power = exp(power ln base)
    const Range logarithm = monotone(base, [](double x) { return std::log(x); }, 1.0 / base.lo);
    const Range scaled_log = product(power, logarithm);
    return monotone(scaled_log, [](double x) { return std::exp(x); }, std::exp(scaled_log.hi));
  }

  Result<Range> function(const ast::Call& call, std::size_t depth) {
    if (call.name == "integral") return integral(call, depth);
    if (call.name == ast::reserved::ternary || call.name == ast::reserved::if_then_else) return conditional(call, depth);
    if ((call.name == "min" || call.name == "max") && call.args.size() == 2 && call.kwargs.empty()) {
      return extremum(call, depth);
    }
    if (call.args.size() != 1 || !call.kwargs.empty()) return refuse();
    KORVANE_TRY(const Range argument, of(call.args[0], depth + 1));
    const std::string& name = call.name;
    if (name == "sqrt" && !argument.positive()) return root_of_shown_zero(call.args[0], argument, 0.5, depth);
    if (name == "sin" || name == "cos") vary(argument.hi - argument.lo);
    // Below e^-746 exp is 0 in doubles: a rule meets nothing to resolve there.
    if (name == "exp") vary(std::max(0.0, argument.hi - std::max(argument.lo, kExpUnderflow)));
    if (name == "sqrt" || name == "ln" || name == "log") vary_by_ratio(argument);
    if (name == "exp") return monotone(argument, [](double x) { return std::exp(x); }, std::exp(argument.hi));
    if (coherent_ && name == "sin" && argument.lo >= -1.5 && argument.hi <= 1.5) {
      // Increasing there: the value's own rounding is that of its size, not of 1.
      return monotone(argument, [](double x) { return std::sin(x); }, 1.0);
    }
    if (name == "sin" || name == "cos") return rounded(Range{-1.0, 1.0}, argument.rounding);
    if (name == "sqrt") {
      if (!argument.positive()) return refuse();
      return monotone(argument, [](double x) { return std::sqrt(x); }, 0.5 / std::sqrt(argument.lo));
    }
    if (name == "ln" || name == "log") {
      if (!argument.positive()) return refuse();
      return monotone(argument, [](double x) { return std::log(x); }, 1.0 / argument.lo);
    }
    if (name == "tan") {
      const double pi = std::numbers::pi;
      if (!std::isfinite(argument.lo) || !std::isfinite(argument.hi) ||
          std::floor(argument.lo / pi - 0.5) != std::floor(argument.hi / pi - 0.5)) {
        return refuse();
      }
      const double steepest = std::max(std::fabs(std::tan(argument.lo)), std::fabs(std::tan(argument.hi)));
      vary((1.0 + steepest * steepest) * (argument.hi - argument.lo));
      return monotone(argument, [](double x) { return std::tan(x); }, 1.0 + steepest * steepest);
    }
    if (name == "abs") {
      if (argument.lo >= 0.0) return argument;
      if (argument.hi <= 0.0) return Range{-argument.hi, -argument.lo, argument.rounding};
      break_at_zero(call.args[0], depth);
      return Range{0.0, std::max(-argument.lo, argument.hi), argument.rounding};
    }
    return refuse();
  }

  // min(a, b) or max(a, b): a kink where a - b, affine in the variable, is 0; where it
  // is not affine and the two ranges meet, the integrand is not shown smooth.
  Result<Range> extremum(const ast::Call& call, std::size_t depth) {
    KORVANE_TRY(const Range a, of(call.args[0], depth + 1));
    KORVANE_TRY(const Range b, of(call.args[1], depth + 1));
    const bool larger = call.name == "max";
    if (a.hi < b.lo || b.hi < a.lo) return (a.hi < b.lo) == larger ? b : a;  // one side throughout
    const std::optional<Affine> left = affine(call.args[0], depth + 1);
    const std::optional<Affine> right = affine(call.args[1], depth + 1);
    if (!left || !right) {
      smooth_ = false;
    } else if (const double slope = left->slope - right->slope; slope != 0.0) {
      const double zero = (right->offset - left->offset) / slope;
      if (range_.holds(zero)) breaks_.push_back(zero);
    }
    const auto pick = [&](double x, double y) { return larger ? std::max(x, y) : std::min(x, y); };
    return Range{pick(a.lo, b.lo), pick(a.hi, b.hi), std::max(a.rounding, b.rounding)};
  }

  // base^exponent (exponent > 0, no whole number; sqrt is ^0.5) of a base that reaches 0:
  // analytic but at the points where the base is 0, which are breaks (or ends) where the
  // text shows them, each piece meeting the rule with a singular end there. Anything
  // else, and a base that can be negative, is not shown smooth.
  Result<Range> root_of_shown_zero(const ast::Expr& base_expr, const Range& base, double exponent, std::size_t depth) {
    if (!non_negative(base_expr, base, depth) || !zeros_shown(base_expr, depth)) return refuse();
    vary(1.0);
    // A rounding d of the base moves a root (exponent below 1) by at most d^exponent, a
    // power by at most its slope at the top of the range times d.
    const double carried = exponent < 1.0 ? std::pow(base.rounding, exponent)
                                          : exponent * std::pow(base.hi, exponent - 1.0) * base.rounding;
    return rounded(Range{0.0, std::pow(base.hi, exponent)}, carried);
  }

  // The base is nowhere negative on the interval: by its range, or, affine, at both ends.
  bool non_negative(const ast::Expr& expr, const Range& range, std::size_t depth) const {
    if (range.lo >= 0.0) return true;
    const std::optional<Affine> form = affine(expr, depth + 1);
    return form && std::isfinite(range_.lo) && std::isfinite(range_.hi) &&
           form->slope * range_.lo + form->offset >= 0.0 && form->slope * range_.hi + form->offset >= 0.0;
  }

  // Every zero of `expr` on the interval is a point the text shows (an affine piece's
  // zero, that of abs's argument, or of either side of min or max), kept as a break;
  // false where it is of any other form.
  bool zeros_shown(const ast::Expr& expr, std::size_t depth) {
    if (depth > ast::kMaxExprDepth + 1) throw InternalFault("expression tree deeper than the parser builds");
    if (const std::optional<Affine> form = affine(expr, depth + 1)) {
      if (form->slope != 0.0) {
        const double zero = -form->offset / form->slope;
        if (range_.holds(zero)) breaks_.push_back(zero);
      }
      return true;
    }
    const auto* call = expr.get_if<ast::Call>();
    if (call == nullptr || !call->kwargs.empty()) return false;
    if (call->name == "abs" && call->args.size() == 1) return zeros_shown(call->args[0], depth + 1);
    if ((call->name == "min" || call->name == "max") && call->args.size() == 2) {
      return zeros_shown(call->args[0], depth + 1) && zeros_shown(call->args[1], depth + 1);
    }
    return false;
  }

  // `c ? a : b` (or `a if c else b`) with c a comparison of two sides whose difference
  // is affine in the variable: a jump where that difference is 0.
  Result<Range> conditional(const ast::Call& call, std::size_t depth) {
    if (call.args.size() != 3 || !call.kwargs.empty()) return refuse();
    const auto* condition = call.args[0].get_if<ast::Call>();
    static constexpr std::string_view kComparisons[] = {"op_<", "op_>", "op_<=", "op_>="};
    if (condition == nullptr || condition->args.size() != 2 || !condition->kwargs.empty() ||
        std::ranges::find(kComparisons, condition->name) == std::end(kComparisons)) {
      return refuse();
    }
    const std::optional<Affine> left = affine(condition->args[0], depth + 1);
    const std::optional<Affine> right = affine(condition->args[1], depth + 1);
    if (!left || !right) return refuse();
    const double slope = left->slope - right->slope;
    if (slope != 0.0) {
      const double zero = (right->offset - left->offset) / slope;
      if (range_.holds(zero)) breaks_.push_back(zero);
    }
    KORVANE_TRY(const Range then, of(call.args[1], depth + 1));
    KORVANE_TRY(const Range otherwise, of(call.args[2], depth + 1));
    return hull(then, otherwise);
  }

  // integral("g", "t", lo, hi): g, spliced, analysed over the range its bounds span; a
  // break of g at c is a break of the integral where a bound, affine in the variable,
  // meets c. Its range is (hi - lo) times g's.
  Result<Range> integral(const ast::Call& call, std::size_t depth) {
    if (coherent_) return refuse();
    if (call.args.size() != 4 || !call.kwargs.empty() || nesting_ + 1 >= kMaxNesting) return refuse();
    if (++integrals_ > kMaxInnerIntegrals || !calls_calc_integral(interpreter_)) return refuse();
    const auto* integrand_text = call.args[0].get_if<ast::StringLit>();
    const auto* variable_text = call.args[1].get_if<ast::StringLit>();
    if (integrand_text == nullptr || variable_text == nullptr) return refuse();
    KORVANE_TRY(const Range lo, of(call.args[2], depth + 1));
    KORVANE_TRY(const Range hi, of(call.args[3], depth + 1));
    const Range span = hull(lo, hi);
    if (!std::isfinite(span.lo) || !std::isfinite(span.hi)) return refuse();
    std::vector<std::pair<std::string, Range>> held;
    KORVANE_TRY(const std::optional<std::string> written, held_placeholders(integrand_text->text, held));
    if (!written) return refuse();
    const std::string variable = variable_as_written(variable_text->text, *written);
    if (!symbolic::check_variable_name(variable) || variable == "integral") return refuse();
    const std::string_view variables[] = {variable};
    Result<std::string> spliced = preprocess_symbolic_expression(*written, interpreter_.globals(), variables);
    if (!spliced) {
      if (ends_evaluation(spliced.error())) return std::unexpected(std::move(spliced).error());
      return refuse();
    }
    Level inner(variable, span, interpreter_, nesting_ + 1, integrals_);
    inner.held_ = held;
    KORVANE_TRY(const Range values, inner.text(*spliced));
    if (!inner.smooth()) return refuse();
    // As the variable moves, the integral changes as g does where its bounds move (its
    // derivative is g at the bounds times theirs): a bound that stays put adds nothing,
    // one that moves over a short stretch only what g does there.
    double moved = 0.0;
    for (const Range& at : {lo, hi}) {
      if (at.lo == at.hi || moved >= inner.variation()) continue;
      Level over(variable, at, interpreter_, nesting_ + 1, integrals_);
      over.held_ = held;
      Result<Range> values_there = over.text(*spliced);
      if (!values_there) return std::unexpected(std::move(values_there).error());
      moved += over.smooth() ? over.variation() : std::numeric_limits<double>::infinity();
    }
    vary(std::min(inner.variation(), moved));
    for (const double c : inner.breaks()) {
      for (const std::size_t bound : {2, 3}) {
        const Range at = bound == 2 ? lo : hi;
        if (!at.holds(c) && !(at.lo == c && at.hi == c)) continue;
        const std::optional<Affine> form = affine(call.args[bound], depth + 1);
        if (!form || form->slope == 0.0) {
          if (form && form->offset == c) continue;  // the bound stands at the break
          return refuse();
        }
        const double meets = (c - form->offset) / form->slope;
        if (range_.holds(meets)) breaks_.push_back(meets);
      }
    }
    return product(difference(hi, lo), hull(values, Range::point(0.0)));
  }

  // The range of a name that stands for a placeholder of the text around this level.
  const Range* held(std::string_view name) const {
    const auto found = std::ranges::find_if(held_, [&](const auto& entry) { return entry.first == name; });
    return found == held_.end() ? nullptr : &found->second;
  }

  // An inner integrand `text` with each placeholder, whose code this level evaluates
  // where the inner integral is called, written as a fresh name bound in `held` to the
  // code's range here (in parentheses, as the call writes the name it binds); nothing
  // where a code is not an expression or the fresh names run out.
  Result<std::optional<std::string>> held_placeholders(std::string_view text,
                                                       std::vector<std::pair<std::string, Range>>& held) {
    std::string written;
    std::size_t number = 0;
    bool complete = true;
    std::optional<KorvaneError> failure;
    ast::scan_placeholders(
        text, [&](std::string_view literal) { written += literal; },
        [&](std::string_view code) {
          if (!complete || failure) return;
          const std::shared_ptr<const Result<ast::Program>> parsed = parse_placeholder(code);
          const Result<ast::Program>& program = *parsed;
          const ast::Expression* expression =
              program && !program->statements.empty() ? program->statements.front().get_if<ast::Expression>() : nullptr;
          if (expression == nullptr) {
            complete = false;
            return;
          }
          Result<Range> range = of(expression->expr, 0);
          if (!range) {
            failure = std::move(range).error();
            return;
          }
          std::string name;
          do {
            name = fmt::format("_held{}", number++);
          } while (text.find(name) != std::string_view::npos || interpreter_.globals().find(name) != nullptr);
          written += '(';
          written += name;
          written += ')';
          held.emplace_back(std::move(name), *range);
        });
    if (failure) return std::unexpected(std::move(*failure));
    if (!complete) return std::optional<std::string>();
    return std::optional<std::string>(std::move(written));
  }

  std::string_view variable_;
  Range range_;
  std::vector<std::pair<std::string, Range>> held_;
  const KvnInterpreter& interpreter_;
  std::size_t nesting_;
  std::size_t& integrals_;  // integral calls met so far, at every level
  bool coherent_;
  bool smooth_ = true;
  double variation_ = 0.0;
  std::vector<double> breaks_;
};

class ClosedForms {
 public:
  explicit ClosedForms(const KvnInterpreter& interpreter) : interpreter_(interpreter) {}

  // `text` with its integral calls in closed form; nothing where it has none or one
  // stays.
  Result<std::optional<std::string>> rewrite(std::string_view text, std::span<const std::string_view> variables,
                                             std::size_t nesting) {
    if (text.find("integral") == std::string_view::npos || nesting >= kMaxNesting) return std::nullopt;
    KORVANE_TRY(std::optional<ast::Expr> expr, only_expression(text, variables));
    if (!expr) return std::nullopt;
    bool rewritten = false;
    KORVANE_TRY(const bool complete, replace(*expr, variables, nesting, rewritten, 0));
    if (!complete || !rewritten) return std::nullopt;
    std::string closed = expr_to_string(*expr);
    if (closed.size() > kMaxClosedText) return std::nullopt;
    return closed;
  }

 private:
  // Replaces the integral calls under `expr`; false where one stays or a string is left
  // (the text written back would lose its quotes). Logs become natural ones, which the
  // text written back keeps.
  Result<bool> replace(ast::Expr& expr, std::span<const std::string_view> variables, std::size_t nesting,
                       bool& rewritten, std::size_t depth) {
    if (depth > ast::kMaxExprDepth + 1) throw InternalFault("expression tree deeper than the parser builds");
    if (expr.is<ast::StringLit>()) return false;
    if (auto* op = expr.get_if<ast::BinaryOp>()) {
      KORVANE_TRY(const bool left, replace(*op->left, variables, nesting, rewritten, depth + 1));
      if (!left) return false;
      return replace(*op->right, variables, nesting, rewritten, depth + 1);
    }
    if (expr.is<ast::ForExpr>()) return false;
    auto* call = expr.get_if<ast::Call>();
    if (call == nullptr) return true;
    if (call->name == "integral") {
      KORVANE_TRY(std::optional<ast::Expr> closed, closed_call(*call, variables, nesting));
      if (!closed) return false;
      expr = std::move(*closed);
      rewritten = true;
      return true;
    }
    if (call->name == "log") call->name = "ln";
    if (!call->kwargs.empty()) return false;
    for (ast::Expr& arg : call->args) {
      KORVANE_TRY(const bool complete, replace(arg, variables, nesting, rewritten, depth + 1));
      if (!complete) return false;
    }
    return true;
  }

  // integral("g", "t", lo, hi) as the tree of (G(hi) - G(lo)) in the script's terms.
  Result<std::optional<ast::Expr>> closed_call(const ast::Call& call, std::span<const std::string_view> variables,
                                               std::size_t nesting) {
    if (call.args.size() != 4 || !call.kwargs.empty() || !calls_calc_integral(interpreter_)) return std::nullopt;
    if (++integrals_ > kMaxInnerIntegrals) return std::nullopt;
    const auto* integrand_text = call.args[0].get_if<ast::StringLit>();
    const auto* variable_text = call.args[1].get_if<ast::StringLit>();
    if (integrand_text == nullptr || variable_text == nullptr) return std::nullopt;
    if (!entire_as_written(call.args[2], 0) || !entire_as_written(call.args[3], 0)) return std::nullopt;
    const std::string variable = variable_as_written(variable_text->text, integrand_text->text);
    if (!symbolic::check_variable_name(variable) || variable == "integral") return std::nullopt;
    KORVANE_TRY(std::optional<Node> integrand, inner_integrand(integrand_text->text, variable, nesting));
    if (!integrand) return std::nullopt;
    Result<Node> antiderivative = integrand->integrate_node(variable);
    if (!antiderivative) return std::nullopt;
    const Node G = antiderivative->simplify();
    std::set<std::string> names;
    G.free_symbols(names);
    if (!entire_tree(G) || std::ranges::any_of(names, [&](const std::string& name) { return name != variable; })) {
      return std::nullopt;
    }
    Result<Node> lo = symbolic::SymbolicParser::parse_str(expr_to_string(call.args[2]));
    Result<Node> hi = symbolic::SymbolicParser::parse_str(expr_to_string(call.args[3]));
    if (!lo || !hi || !entire_tree(*lo) || !entire_tree(*hi)) return std::nullopt;
    const Node closed = Node::sub(G.subst(variable, *hi), G.subst(variable, *lo));
    const std::string text = "(" + closed.to_string() + ")";
    if (text.size() > kMaxClosedText) return std::nullopt;
    return only_expression(text, variables);
  }

  // The engine's tree of an inner integrand in `variable`: spliced, its own integral
  // calls in closed form, entire as written and as read, every other name a global bound
  // to a plain number (its value put in: the integrand reads the globals, not the names
  // of the text around the call).
  Result<std::optional<Node>> inner_integrand(std::string_view written, const std::string& variable,
                                              std::size_t nesting) {
    const std::string_view variables[] = {variable};
    Result<std::string> spliced = preprocess_symbolic_expression(written, interpreter_.globals(), variables);
    if (!spliced) {
      if (ends_evaluation(spliced.error())) return std::unexpected(std::move(spliced).error());
      return std::nullopt;
    }
    KORVANE_TRY(std::optional<std::string> nested, rewrite(*spliced, variables, nesting + 1));
    const std::string& text = nested ? *nested : *spliced;
    KORVANE_TRY(const std::optional<ast::Expr> expr, only_expression(text, variables));
    if (!expr || !entire_as_written(*expr, 0)) return std::nullopt;
    Result<Node> tree = symbolic::SymbolicParser::parse_str(text);
    if (!tree || !entire_tree(*tree)) return std::nullopt;
    std::set<std::string> names;
    tree->free_symbols(names);
    Node integrand = std::move(*tree);
    for (const std::string& name : names) {
      if (name == variable) continue;
      const std::optional<double> value = plain_number(interpreter_.globals().find(name));
      if (!value) return std::nullopt;
      integrand = integrand.subst(name, Node::number(*value));
    }
    return std::optional<Node>(integrand.simplify());
  }

  const KvnInterpreter& interpreter_;
  std::size_t integrals_ = 0;  // inner integrals met so far
};

}  // namespace

bool calls_calc_integral(const KvnInterpreter& interpreter) {
  if (interpreter.globals().find("integral") != nullptr) return false;
  return interpreter.domain_imports().with([](const KvnInterpreter::DomainImports& imports) {
    const auto it = imports.find("integral");
    return it != imports.end() && it->second.domain == "calc" && it->second.member == "integral";
  });
}


Result<std::optional<std::string>> inner_integrals_closed(std::string_view text,
                                                          std::span<const std::string_view> variables,
                                                          const KvnInterpreter& interpreter) {
  return ClosedForms(interpreter).rewrite(text, variables, 0);
}

Result<IntegrandPieces> integrand_pieces(std::string_view text, std::string_view variable, double lo, double hi,
                                         const KvnInterpreter& interpreter) {
  std::size_t integrals = 0;
  Level level(variable, Range{lo, hi}, interpreter, 0, integrals);
  KORVANE_TRY(const Range values, level.text(text));
  const double rounding = std::isfinite(values.rounding) ? values.rounding : 0.0;
  return IntegrandPieces{level.smooth(), level.breaks(), rounding, level.variation()};
}

Result<double> coherent_rounding(std::string_view text, std::string_view variable, double lo, double hi,
                                 const RationalUnit& unit, const KvnInterpreter& interpreter) {
  if (unit.offset() != 0.0 || !(unit.scale() > 0.0) || !std::isfinite(unit.scale())) return 0.0;
  std::size_t integrals = 0;
  // The variable's number in `unit` converted, with the rounding of that conversion.
  const Range range = rounded(widened(lo * unit.scale(), hi * unit.scale()), 0.0);
  Level level(variable, range, interpreter, 0, integrals, true);
  KORVANE_TRY(const Range values, level.text(text));
  return std::isfinite(values.rounding) ? values.rounding : 0.0;
}

}  // namespace korvane::script
