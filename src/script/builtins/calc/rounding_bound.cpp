// The running error bound: for each operation, its value in doubles, its operands'
// bounds carried through the largest slope the operation has within them, and one
// rounding of its own (a unit in the last place of the result, which the library's
// functions keep to).
#include "script/builtins/calc/rounding_bound.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <unordered_map>

#include "core/fault.hpp"
#include "script/interpreter/environment.hpp"
#include "script/interpreter/unit_text.hpp"
#include "script/interpreter/value.hpp"

namespace korvane::script {

namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Where exp's value is 0 in doubles (e^-746 is below the least subnormal).
constexpr double kExpUnderflow = -746.0;

// `value` with the bound `carried` from its operands and one rounding of its own.
Rounded own(double value, double carried) {
  double bound = carried + kEpsilon * std::fabs(value);
  if (std::isnan(bound) || !std::isfinite(value)) bound = kInf;
  return {value, bound};
}

// The part of its size that `r`'s bound is (infinite for a 0 with a bound).
double relative(const Rounded& r) {
  if (r.bound == 0.0) return 0.0;
  return r.value == 0.0 ? kInf : r.bound / std::fabs(r.value);
}

Rounded product(const Rounded& a, const Rounded& b) {
  return own(a.value * b.value, std::fabs(a.value) * b.bound + std::fabs(b.value) * a.bound + a.bound * b.bound);
}

Rounded quotient(const Rounded& a, const Rounded& b) {
  const double size = std::fabs(b.value);
  if (!(b.bound < size)) return {a.value / b.value, kInf};
  const double carried = (std::fabs(a.value) * b.bound + size * a.bound) / (size * (size - b.bound));
  return own(a.value / b.value, carried);
}

// a^p: p ln|a| moves by at most |p| times ln's move plus |ln|a|| times p's; the power
// by the exponential of that.
Rounded power(const Rounded& a, const Rounded& p) {
  const double value = std::pow(a.value, p.value);
  if (a.bound == 0.0 && p.bound == 0.0) return own(value, 0.0);
  if (p.bound == 0.0 && p.value == 0.0) return {value, 0.0};
  const double r = relative(a);
  if (!(r < 1.0)) return {value, kInf};
  const double moved = std::fabs(p.value) * -std::log1p(-r) + (p.bound == 0.0 ? 0.0 : std::fabs(std::log(std::fabs(a.value))) * p.bound);
  return own(value, std::fabs(value) * std::expm1(moved));
}

}  // namespace

std::optional<Rounded> in_coherent_unit(double value, const RationalUnit& unit) {
  if (unit.offset() != 0.0 || !(unit.scale() > 0.0) || !std::isfinite(unit.scale())) return std::nullopt;
  const double coherent = value * unit.scale();
  if (!std::isfinite(coherent)) return std::nullopt;
  return Rounded{coherent, 0.0};
}

namespace {

// The coherent numbers of the unit texts met, by text: a text is resolved once.
using UnitNumbers = std::unordered_map<std::string, std::optional<double>>;

class Bounds {
 public:
  Bounds(std::string_view variable, Rounded at, const Environment& env, UnitNumbers& units)
      : variable_(variable), at_(at), env_(env), units_(units) {}

  std::optional<Rounded> of(const ast::Expr& expr, std::size_t depth) const {
    if (depth > ast::kMaxExprDepth + 1) throw InternalFault("expression tree deeper than the parser builds");
    if (const auto* name = expr.get_if<ast::Identifier>()) return named(name->name);
    if (const auto* literal = expr.get_if<ast::QuantityLiteral>()) {
      if (!literal->unit) return Rounded{literal->value, 0.0};
      return in_unit(literal->value, *literal->unit);
    }
    if (const auto* unit = expr.get_if<ast::StringLit>()) return in_unit(1.0, unit->text);
    if (const auto* call = expr.get_if<ast::Call>()) return function(*call, depth);
    const auto* op = expr.get_if<ast::BinaryOp>();
    if (op == nullptr || op->group_before_unit) return std::nullopt;
    const std::optional<Rounded> left = of(*op->left, depth + 1);
    if (!left) return std::nullopt;
    const std::optional<Rounded> right = of(*op->right, depth + 1);
    if (!right) return std::nullopt;
    switch (op->op) {
      case ast::BinOp::Add: return own(left->value + right->value, left->bound + right->bound);
      case ast::BinOp::Sub: return own(left->value - right->value, left->bound + right->bound);
      case ast::BinOp::Mul: return product(*left, *right);
      case ast::BinOp::Div: return quotient(*left, *right);
      case ast::BinOp::Pow: return power(*left, *right);
      default: return std::nullopt;
    }
  }

 private:
  std::optional<Rounded> named(const std::string& name) const {
    if (name == variable_) return at_;
    const KvnValue* bound = env_.find(name);
    if (bound == nullptr) {
      if (name == "pi") return own(std::numbers::pi, 0.0);
      if (name == "e") return own(std::numbers::e, 0.0);
      return std::nullopt;
    }
    if (bound->is(ValueKind::Number)) return Rounded{bound->as_number(), 0.0};
    if (!bound->is(ValueKind::Quantity)) return std::nullopt;
    return in_coherent_unit(bound->as_quantity().mean(), bound->as_quantity().unit());
  }

  std::optional<Rounded> in_unit(double value, std::string_view unit_text) const {
    const std::string_view text = strip_unit_comment(unit_text);
    if (text.empty()) return Rounded{value, 0.0};
    auto [found, fresh] = units_.try_emplace(std::string(text));
    if (fresh) {
      // A unit with an offset, or one that does not resolve, is not followed.
      Result<RationalUnit> unit = resolve_unit_text(text);
      if (unit && in_coherent_unit(1.0, *unit)) found->second = unit->scale();
    }
    if (!found->second) return std::nullopt;
    const double coherent = value * *found->second;
    if (!std::isfinite(coherent)) return std::nullopt;
    return Rounded{coherent, 0.0};
  }

  std::optional<Rounded> function(const ast::Call& call, std::size_t depth) const {
    if (call.args.size() != 1 || !call.kwargs.empty()) return std::nullopt;
    const std::optional<Rounded> found = of(call.args.front(), depth + 1);
    if (!found) return std::nullopt;
    const Rounded a = *found;
    const std::string& name = call.name;
    if (name == "abs") return Rounded{std::fabs(a.value), a.bound};
    if (name == "exp") {
      const double value = std::exp(a.value);
      // Far below e^-745 the value underflows to 0 however its argument moves.
      if (a.value + a.bound < kExpUnderflow) return Rounded{value, 0.0};
      return own(value, std::fabs(value) * std::expm1(a.bound));
    }
    if (name == "sin" || name == "cos") {
      const double value = name == "sin" ? std::sin(a.value) : std::cos(a.value);
      const double slope = name == "sin" ? std::fabs(std::cos(a.value)) : std::fabs(std::sin(a.value));
      return own(value, std::min(2.0, a.bound * (slope + 0.5 * a.bound)));
    }
    if (name == "tan") {
      const double value = std::tan(a.value);
      const double moved = a.bound * (1.0 + value * value);
      if (!(moved < 0.1 * (1.0 + std::fabs(value)))) return Rounded{value, kInf};
      return own(value, 2.0 * moved);
    }
    if (name == "ln" || name == "log") {
      const double r = relative(a);
      const double value = std::log(a.value);
      if (!(r < 1.0)) return Rounded{value, kInf};
      if (name == "ln") return own(value, -std::log1p(-r));
      const Rounded natural = own(value, -std::log1p(-r));
      return quotient(natural, own(std::numbers::ln10, 0.0));
    }
    if (name == "sqrt") {
      const double value = std::sqrt(a.value);
      const double r = relative(a);
      if (!(r < 1.0)) return Rounded{value, std::sqrt(std::fabs(a.value) + a.bound)};
      return own(value, std::fabs(value) * r);
    }
    return std::nullopt;
  }

  std::string_view variable_;
  Rounded at_;
  const Environment& env_;
  UnitNumbers& units_;
};

}  // namespace

struct RoundingBounds::Units {
  UnitNumbers numbers;
};

RoundingBounds::RoundingBounds(const ast::Expr& expr, std::string_view variable, const Environment& env)
    : expr_(expr), variable_(variable), env_(env), units_(std::make_unique<Units>()) {}
RoundingBounds::~RoundingBounds() = default;

std::optional<Rounded> RoundingBounds::at(Rounded x) const { return Bounds(variable_, x, env_, units_->numbers).of(expr_, 0); }

std::optional<Rounded> rounding_bound(const ast::Expr& expr, std::string_view variable, Rounded at,
                                      const Environment& env) {
  return RoundingBounds(expr, variable, env).at(at);
}

double bound_in_unit(const Rounded& coherent, double scale) { return coherent.bound / scale; }

}  // namespace korvane::script
