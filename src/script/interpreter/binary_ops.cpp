// Two-operand operations on evaluated values, by rules tried in order: the range
// operator, range scaling, function arithmetic, vectors element by element, number and
// quantity arithmetic (a Number beside a Quantity taken as the exact dimensionless
// quantity), arithmetic with unit texts, and the refusal of every other pairing; the
// rules of equations (and of Strings that read as equations) are in equations.hpp.
#include <cmath>
#include <fmt/format.h>

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text/number_text.hpp"
#include "script/interpreter/equations.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script/interpreter/plain_arithmetic.hpp"
#include "script/interpreter/ranges.hpp"
#include "script/interpreter/unit_text.hpp"
#include "script/interpreter/value_nesting.hpp"

namespace korvane::script {

namespace {

KorvaneError invalid_operands() { return KorvaneError::generic("Invalid operand types for binary operation"); }

// Number op Number gives a Number.
Result<KvnValue> number_arithmetic(ast::BinOp op, double a, double b) {
  switch (op) {
    case ast::BinOp::Add: return KvnValue::number(a + b);
    case ast::BinOp::Sub: return KvnValue::number(a - b);
    case ast::BinOp::Mul: return KvnValue::number(a * b);
    case ast::BinOp::Div:
      if (b == 0.0) return std::unexpected(KorvaneError::generic("Division by zero"));
      return KvnValue::number(a / b);
    case ast::BinOp::Pow:
      if (a < 0.0 && b - std::trunc(b) != 0.0) {
        return std::unexpected(error::DomainError{
            fmt::format("{}^{} cannot be computed for a negative base with a non-integer exponent",
                        text::plain_number_text(a), text::plain_number_text(b))});
      }
      return KvnValue::number(std::pow(a, b));
    default:
      return std::unexpected(invalid_operands());
  }
}

bool is_plain_dimensionless(const RationalUnit& unit) {
  return unit.id() == 0 && unit.scale() == 1.0 && unit.offset() == 0.0;
}

// Quantity op Quantity gives a Quantity; the exponent of a power must be a
// dimensionless constant.
Result<KvnValue> quantity_arithmetic(ast::BinOp op, const Quantity& a, const Quantity& b) {
  // The sum or difference of two exact quantities of one (non-affine) unit is the exact
  // quantity of the sum in that unit, as Quantity::add would make it, without the
  // propagation machinery.
  if ((op == ast::BinOp::Add || op == ast::BinOp::Sub) && same_unit(a.unit(), b.unit()) && !is_affine(a.unit()) &&
      a.value().is_exact() && b.value().is_exact()) {
    const double mean = op == ast::BinOp::Add ? a.mean() + b.mean() : a.mean() - b.mean();
    return KvnValue::quantity(UncertaintyValue::exact(mean), a.shared_unit());
  }
  Result<Quantity> result = [&]() -> Result<Quantity> {
    switch (op) {
      case ast::BinOp::Add: return a.add(b);
      case ast::BinOp::Sub: return a.sub(b);
      case ast::BinOp::Mul: return a.mul(b);
      case ast::BinOp::Div: return a.div(b);
      case ast::BinOp::Pow:
        if (!is_plain_dimensionless(b.unit()) || b.std_dev() != 0.0) {
          return std::unexpected(KorvaneError::generic("Exponent must be a dimensionless constant"));
        }
        return a.pow(b.mean());
      default:
        return std::unexpected(invalid_operands());
    }
  }();
  if (!result) return std::unexpected(std::move(result).error());
  return KvnValue::quantity(std::move(*result));
}

Quantity exact_dimensionless(double value) { return Quantity(UncertaintyValue::exact(value), RationalUnit()); }

// A Number or a Quantity as a quantity (a Number as the exact dimensionless one).
std::optional<Quantity> as_quantity(const KvnValue& value) {
  if (value.is(ValueKind::Number)) return exact_dimensionless(value.as_number());
  if (value.is(ValueKind::Quantity)) return value.as_quantity();
  return std::nullopt;
}

// The word of an operator in the name of a combined function.
std::optional<std::string_view> function_word(ast::BinOp op) {
  switch (op) {
    case ast::BinOp::Add: return "add";
    case ast::BinOp::Sub: return "sub";
    case ast::BinOp::Mul: return "mul";
    case ast::BinOp::Div: return "div";
    case ast::BinOp::Pow: return "op";
    default: return std::nullopt;
  }
}

// f op g for Functions: a Function named f_word_g whose body is f(params) op g(params),
// with f's parameters (g's when f has none). Both are looked up by name when it is
// called.
Result<KvnValue> combine_functions(ast::BinOp op, const ast::FunctionDefNode& f, const ast::FunctionDefNode& g) {
  const std::optional<std::string_view> word = function_word(op);
  if (!word) return std::unexpected(invalid_operands());
  const ast::FunctionDefNode& shape = f.params.empty() ? g : f;
  ast::FunctionDefNode combined;
  combined.name = fmt::format("{}_{}_{}", f.name, *word, g.name);
  combined.params = shape.params;
  combined.param_units = shape.param_units;
  auto call_of = [&](const std::string& name) {
    std::vector<ast::Expr> args;
    args.reserve(combined.params.size());
    for (const std::string& param : combined.params) args.push_back(ast::identifier(param));
    return ast::call(name, std::move(args));
  };
  combined.body.push_back(ast::Statement{ast::Expression{ast::binary(op, call_of(f.name), call_of(g.name))}});
  return KvnValue::function(std::move(combined));
}

KorvaneError unsupported_with_unit_text() { return KorvaneError::generic("Unsupported op with unit string"); }

// A unit text beside a Number or a Quantity: the text, without its comment, resolved
// first (its failure wins even for a refused code), then 1 U in quantity arithmetic:
// q * U, q / U, U * q and U ^ q (the exponent a dimensionless constant, as for any
// quantity power); any other code is refused.
Result<KvnValue> unit_text_arithmetic(ast::BinOp op, const KvnValue& left, const KvnValue& right) {
  const bool text_on_left = left.is(ValueKind::String);
  const std::string& text = text_on_left ? left.as_string() : right.as_string();
  KORVANE_TRY(RationalUnit unit, resolve_unit_text(strip_unit_comment(text)));
  const Quantity one_unit(UncertaintyValue::exact(1.0), std::move(unit));
  const Quantity other = *as_quantity(text_on_left ? right : left);
  if (text_on_left) {
    if (op != ast::BinOp::Mul && op != ast::BinOp::Pow) return std::unexpected(unsupported_with_unit_text());
    return quantity_arithmetic(op, one_unit, other);
  }
  if (op != ast::BinOp::Mul && op != ast::BinOp::Div) return std::unexpected(unsupported_with_unit_text());
  return quantity_arithmetic(op, other, one_unit);
}

bool is_number_or_quantity(ValueKind kind) { return kind == ValueKind::Number || kind == ValueKind::Quantity; }

Result<KvnValue> binary_op_at(ast::BinOp op, const KvnValue& left, const KvnValue& right, std::size_t depth);

// Item i of the result is items_i op other (or other op items_i).
Result<KvnValue> each_item(ast::BinOp op, std::span<const KvnValue> items, const KvnValue& other, bool items_on_left,
                           std::size_t depth) {
  KORVANE_CHECK(check_value_nesting(depth + 1));
  std::vector<KvnValue> out;
  out.reserve(items.size());
  for (const KvnValue& item : items) {
    KORVANE_TRY(KvnValue value, items_on_left ? binary_op_at(op, item, other, depth + 1)
                                              : binary_op_at(op, other, item, depth + 1));
    out.push_back(std::move(value));
  }
  return KvnValue::vector(std::move(out));
}

Result<KvnValue> binary_op_at(ast::BinOp op, const KvnValue& left, const KvnValue& right, std::size_t depth) {
  const ValueKind l = left.kind();
  const ValueKind r = right.kind();
  // Plain numbers meet no rule before 9a and 9b: they go there at once, those of 9b
  // without the unit and propagation work that exact dimensionless operands never need.
  if (l == ValueKind::Number && r == ValueKind::Number && op != ast::BinOp::Range) {
    return number_arithmetic(op, left.as_number(), right.as_number());
  }
  if (double a = 0.0, b = 0.0; plain_operand(left, a) && plain_operand(right, b)) {
    if (std::optional<Result<KvnValue>> plain = plain_quantity_arithmetic(op, a, b)) return std::move(*plain);
  }
  // Two quantities meet no rule before 9b but the range operator's: the common case
  // goes there at once.
  if (l == ValueKind::Quantity && r == ValueKind::Quantity && op != ast::BinOp::Range) {
    return quantity_arithmetic(op, left.as_quantity(), right.as_quantity());
  }
  // 1. The range operator.
  if (op == ast::BinOp::Range) return make_range(left, right);
  // 2. A String whose text is an equation takes part as that Equation.
  if (l == ValueKind::String || r == ValueKind::String) {
    std::optional<KvnValue> left_equation = string_as_equation(left);
    std::optional<KvnValue> right_equation = string_as_equation(right);
    if (left_equation || right_equation) {
      return binary_op_at(op, left_equation ? *left_equation : left, right_equation ? *right_equation : right, depth);
    }
  }
  // 3. Range scaling: both ends scaled, the range checked again.
  if (l == ValueKind::Range && (op == ast::BinOp::Mul || op == ast::BinOp::Div)) {
    const RangeValue& range = left.as_range();
    KORVANE_TRY(KvnValue start, binary_op_at(op, range.start, right, depth + 1));
    KORVANE_TRY(KvnValue end, binary_op_at(op, range.end, right, depth + 1));
    return make_range(std::move(start), std::move(end));
  }
  // 4. Function arithmetic.
  if (l == ValueKind::Function && r == ValueKind::Function) {
    return combine_functions(op, left.as_function(), right.as_function());
  }
  // 5. An Equation on the left.
  if (l == ValueKind::Equation) return equation_op_left(op, left.as_equation(), right);
  // 6. Two vectors, item by item.
  if (l == ValueKind::Vector && r == ValueKind::Vector) {
    const std::span<const KvnValue> a = left.as_vector();
    const std::span<const KvnValue> b = right.as_vector();
    if (a.size() != b.size()) return std::unexpected(KorvaneError::generic("Vector length mismatch in binary operation"));
    KORVANE_CHECK(check_value_nesting(depth + 1));
    std::vector<KvnValue> out;
    out.reserve(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      KORVANE_TRY(KvnValue value, binary_op_at(op, a[i], b[i], depth + 1));
      out.push_back(std::move(value));
    }
    return KvnValue::vector(std::move(out));
  }
  // 7. An Equation on the right.
  if (r == ValueKind::Equation) return equation_op_right(op, left, right.as_equation());
  // 8. A vector on the left, 9. on the right: every item against the other operand.
  if (l == ValueKind::Vector) return each_item(op, left.as_vector(), right, true, depth);
  if (r == ValueKind::Vector) return each_item(op, right.as_vector(), left, false, depth);
  // 9a, 9b. Numbers and quantities.
  if (l == ValueKind::Number && r == ValueKind::Number) return number_arithmetic(op, left.as_number(), right.as_number());
  if (l == ValueKind::Quantity && r == ValueKind::Quantity) {
    return quantity_arithmetic(op, left.as_quantity(), right.as_quantity());
  }
  if (l == ValueKind::Number && r == ValueKind::Quantity) {
    return quantity_arithmetic(op, exact_dimensionless(left.as_number()), right.as_quantity());
  }
  if (l == ValueKind::Quantity && r == ValueKind::Number) {
    return quantity_arithmetic(op, left.as_quantity(), exact_dimensionless(right.as_number()));
  }
  // 9c. A unit text beside a number or a quantity.
  if ((l == ValueKind::String && is_number_or_quantity(r)) || (is_number_or_quantity(l) && r == ValueKind::String)) {
    return unit_text_arithmetic(op, left, right);
  }
  // 10. Nothing else combines.
  return std::unexpected(invalid_operands());
}

Result<KvnValue> negate_at(const KvnValue& value, std::size_t depth) {
  // -1 * x for a plain x, without making the -1.
  if (double number = 0.0; plain_operand(value, number)) return *plain_quantity_arithmetic(ast::BinOp::Mul, -1.0, number);
  const KvnValue minus_one = KvnValue::quantity(exact_dimensionless(-1.0));
  if (value.is(ValueKind::Quantity) && is_affine(value.as_quantity().unit())) {
    // The product's propagation, minus_one on the left as in -1 * x, in the value's unit.
    const Quantity& quantity = value.as_quantity();
    KORVANE_TRY(UncertaintyValue negated, minus_one.as_quantity().value().propagate_mul(quantity.value()));
    return KvnValue::quantity(Quantity(std::move(negated), quantity.unit()));
  }
  if (value.is(ValueKind::Vector)) {
    KORVANE_CHECK(check_value_nesting(depth + 1));
    std::vector<KvnValue> out;
    out.reserve(value.as_vector().size());
    for (const KvnValue& item : value.as_vector()) {
      KORVANE_TRY(KvnValue negated, negate_at(item, depth + 1));
      out.push_back(std::move(negated));
    }
    return KvnValue::vector(std::move(out));
  }
  return binary_op_at(ast::BinOp::Mul, minus_one, value, depth);
}

}  // namespace

// What quantity_arithmetic gives for two exact dimensionless quantities, worked on the
// means alone. Both operands are exact, so every propagation gives the exact number of
// the plain arithmetic, and every unit operation the plain dimensionless unit; the
// checks and their messages are those of the propagation (a zero divisor) and of
// Quantity::pow (a negative base), and a power keeps the exact zero of the power rule.
std::optional<Result<KvnValue>> plain_quantity_arithmetic(ast::BinOp op, double a, double b) {
  double result = 0.0;
  switch (op) {
    case ast::BinOp::Add: result = a + b; break;
    case ast::BinOp::Sub: result = a - b; break;
    case ast::BinOp::Mul: result = a * b; break;
    case ast::BinOp::Div:
      if (b == 0.0) return std::unexpected(error::DivisionByZero{"Uncertainty propagation denominator is zero"});
      result = a / b;
      break;
    case ast::BinOp::Pow:
      if (a < 0.0 && b - std::trunc(b) != 0.0) {
        return std::unexpected(error::DomainError{
            fmt::format("{}^{} cannot be computed for a negative base with a non-integer exponent",
                        text::plain_number_text(a), text::plain_number_text(b))});
      }
      result = power_gives_exact_zero(a, b) ? 0.0 : std::pow(a, b);
      break;
    default:
      return std::nullopt;
  }
  return KvnValue::quantity(UncertaintyValue::exact(result), SharedUnit());
}

Result<KvnValue> KvnInterpreter::binary_op(ast::BinOp op, const KvnValue& left, const KvnValue& right) {
  return binary_op_at(op, left, right, 0);
}

Result<KvnValue> KvnInterpreter::negate(const KvnValue& value) { return negate_at(value, 0); }

}  // namespace korvane::script
