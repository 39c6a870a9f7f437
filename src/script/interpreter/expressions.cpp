// Expression evaluation: literals, names, operators and the resolution of calls by name
// (let, the logical and conditional forms, composition, core built-ins, imported family
// members, natives and plug-in functions).
#include <fmt/format.h>

#include <array>
#include <bit>
#include <cstdint>

#include "core/text/number_text.hpp"
#include "core/text/unicode.hpp"
#include "core/units/relations.hpp"
#include "script/builtins/core_functions.hpp"
#include "script/builtins/mod.hpp"
#include "script/builtins/relations.hpp"
#include "script/interpreter/depth.hpp"
#include "script/interpreter/interpolate.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script/interpreter/plain_arithmetic.hpp"
#include "script/interpreter/ranges.hpp"
#include "script/interpreter/unit_text.hpp"
#include "script/interpreter/value_nesting.hpp"
#include "script/unit_registry.hpp"

namespace korvane::script {

namespace {

Result<void> check_depth() {
  if (current_depth().nesting > kMaxEvalDepth) return std::unexpected(nesting_too_deep_error());
  return check_eval_stack();
}

// The value of a literal without uncertainty and unit: always the exact dimensionless
// quantity of its number (whatever the propagation mode), so one value per number is
// kept in a small per-thread table and shared. The reference is good until the next
// plain literal on this thread.
const KvnValue& plain_number_literal(double number) {
  struct Slot {
    std::uint64_t bits = 0;
    KvnValue value;
  };
  thread_local std::array<Slot, 64> slots;
  const auto bits = std::bit_cast<std::uint64_t>(number);
  Slot& slot = slots[(bits ^ (bits >> 29) ^ (bits >> 47)) % slots.size()];
  if (slot.value.is(ValueKind::None) || slot.bits != bits) {
    slot.bits = bits;
    slot.value = KvnValue::quantity(UncertaintyValue::exact(number), RationalUnit());
  }
  return slot.value;
}

bool is_plain_literal(const ast::QuantityLiteral& literal) {
  return !literal.uncertainty && !literal.minus_uncertainty && !literal.unit && !literal.sigma_bound;
}

// Whether an operand's own evaluation level, `levels` below the current one, would pass
// the nesting and stack checks: only then may the operand be read in place instead.
bool operand_level_passes(std::size_t levels = 1) {
  return current_depth().nesting + levels <= kMaxEvalDepth && check_eval_stack();
}

// A plain literal as the right operand, read in place when its own evaluation level
// would pass the nesting and stack checks (nothing evaluates between this read and the
// operation); null for any other operand, or when the level is the one that fails.
const ast::QuantityLiteral* plain_literal_in_place(const ast::Expr& operand) {
  const auto* literal = operand.get_if<ast::QuantityLiteral>();
  if (literal == nullptr || !is_plain_literal(*literal)) return nullptr;
  if (!operand_level_passes()) return nullptr;
  return literal;
}

Result<KvnValue> eval_literal(const ast::QuantityLiteral& literal) {
  if (is_plain_literal(literal)) return plain_number_literal(literal.value);
  const double spread = literal.uncertainty.value_or(0.0);
  if (literal.minus_uncertainty) {
    return std::unexpected(KorvaneError::generic(fmt::format(
        "An asymmetric uncertainty (+{}, -{}) parses but cannot be evaluated yet: nothing propagates the third "
        "moment it needs, and using only the upper half would report the measurement as symmetric. Write a single "
        "value like `+/- {}` if that is what you meant.",
        text::plain_number_text(spread), text::plain_number_text(*literal.minus_uncertainty),
        text::plain_number_text(spread))));
  }
  SharedUnit unit;
  if (literal.unit) {
    const std::string_view text = strip_unit_comment(*literal.unit);
    if (!text.empty()) {
      KORVANE_TRY(unit, resolve_shared_unit_text(text));
    }
  }
  Quantity quantity = Quantity::new_scalar(std::move(unit), literal.value, spread);
  if (literal.sigma_bound) return KvnValue::sigma_bound(std::move(quantity), literal.uncertainty.value_or(1.0));
  return KvnValue::quantity(std::move(quantity));
}

// Every level of a deep expression takes one frame of eval_expr: the rarer cases keep
// their locals in functions of their own, so that frame stays small.

// A string literal: its interpolated text.
Result<KvnValue> eval_string(std::string_view text, const KvnInterpreter& interpreter, const Environment& env) {
  return interpolate(text, interpreter, env);
}

bool is_interpolated_name(const std::string& name) {
  if (name.starts_with('`')) return true;
  bool open = false;
  bool close = false;
  for (const char c : name) {
    open |= c == '{';
    close |= c == '}';
  }
  return open && close;
}

// The number of an operand read in place when it is a plain number: a plain literal, or
// a name (not interpolated) bound to a plain number, a Number only when `numbers_too`.
// False for any other operand.
bool plain_in_place(const ast::Expr& operand, const Environment& env, bool numbers_too, double& number) {
  if (const auto* literal = operand.get_if<ast::QuantityLiteral>(); literal != nullptr && is_plain_literal(*literal)) {
    number = literal->value;
    return true;
  }
  const auto* identifier = operand.get_if<ast::Identifier>();
  if (identifier == nullptr || is_interpolated_name(identifier->name)) return false;
  const KvnValue* bound = env.find(identifier->name);
  return bound != nullptr && (numbers_too || bound->is(ValueKind::Quantity)) && plain_operand(*bound, number);
}

// The core built-in `call` names, called on `args` (it answers every call of its name).
Result<KvnValue> core_builtin_call(const KvnInterpreter& interpreter, const ast::Call& call,
                                   std::span<const KvnValue> args, const Environment& env) {
  BuiltinOutcome outcome = eval_core_builtin(call.name, args, interpreter, env);
  if (!outcome.handled()) throw InternalFault("a core built-in of numbers left a call unanswered");
  return std::move(outcome).take();
}

// The relation that a call of a comparison operator, without keywords and with its name
// unbound, states between two plain numbers at hand (plain literals, bound names), when
// the operands' own evaluation levels, `levels` below the current one, would pass their
// checks: the built-in's answer, worked on the numbers. No value otherwise.
std::optional<bool> plain_relation_in_place(const ast::Call& call, const Environment& env, std::size_t levels) {
  if (!call.kwargs.empty() || call.args.size() != 2) return std::nullopt;
  const std::optional<Relation> relation = operator_relation(call.name);
  double x = 0.0;
  double y = 0.0;
  if (!relation || env.find(call.name) != nullptr || !plain_in_place(call.args[0], env, true, x) ||
      !plain_in_place(call.args[1], env, true, y) || !operand_level_passes(levels)) {
    return std::nullopt;
  }
  return relation_holds(*relation, x, y, 1.0);
}

// The numeric core built-ins that call resolution reaches at once for a call without
// keywords whose name nothing binds (no equation, composition or other rule comes
// first): a comparison operator of two operands, an elementary function of one with a
// plain path. Their operands are evaluated as call resolution evaluates them, or read in
// place when they are plain numbers at hand (plain literals and bound names, while the
// operands' own evaluation levels would pass their checks); plain numbers are answered
// by the plain paths of the built-ins, anything else by the built-in itself. Nothing for
// any other call.
std::optional<Result<KvnValue>> numeric_core_call(const KvnInterpreter& interpreter, const ast::Call& call,
                                                  const Environment& env) {
  if (!call.kwargs.empty() || call.args.empty() || call.args.size() > 2) return std::nullopt;
  const std::optional<Relation> relation = call.args.size() == 2 ? operator_relation(call.name) : std::nullopt;
  const PlainFunction function = call.args.size() == 1 ? plain_elementary(call.name) : nullptr;
  if ((!relation && function == nullptr) || env.find(call.name) != nullptr) return std::nullopt;
  if (relation) {
    if (const std::optional<bool> holds = plain_relation_in_place(call, env, 1)) return KvnValue::boolean(*holds);
    KvnValue args[2];
    for (std::size_t i = 0; i < 2; ++i) {
      KORVANE_TRY(args[i], interpreter.eval_expr(call.args[i], env));
    }
    if (double x = 0.0, y = 0.0; plain_operand(args[0], x) && plain_operand(args[1], y)) {
      return KvnValue::boolean(relation_holds(*relation, x, y, 1.0));
    }
    return core_builtin_call(interpreter, call, args, env);
  }
  // A Number keeps the Number rule of the built-in.
  double mean = 0.0;
  if (plain_in_place(call.args[0], env, false, mean) && operand_level_passes()) {
    return plain_elementary_value(function, mean);
  }
  // An operation on plain numbers at hand (`exp(i / 9000)`) is worked at once.
  std::optional<Result<KvnValue>> plain = plain_operation_in_place(call.args[0], env);
  KORVANE_TRY(KvnValue operand, plain ? std::move(*plain) : interpreter.eval_expr(call.args[0], env));
  if (operand.is(ValueKind::Quantity) && plain_operand(operand, mean)) return plain_elementary_value(function, mean);
  return core_builtin_call(interpreter, call, std::span<const KvnValue>(&operand, 1), env);
}

Result<KvnValue> eval_identifier(const KvnInterpreter& interpreter, const std::string& name,
                                 const Environment& env) {
  if (is_interpolated_name(name)) {
    std::string_view text = name;
    while (text.starts_with('`')) text.remove_prefix(1);  // every backtick at both ends
    while (text.ends_with('`')) text.remove_suffix(1);
    return interpolate(unicode::trim(text), interpreter, env);
  }
  if (const KvnValue* bound = env.find(name)) return *bound;
  if (unit_registry().get_unit(name)) {
    if (Result<SharedUnit> unit = resolve_shared_unit_text(name)) {
      return KvnValue::quantity(UncertaintyValue::exact(1.0), *unit);
    }
  }
  return KvnValue::string(name);
}

// Step 3 of call resolution: the logical forms and, evaluated lazily, the conditionals.
// Not handled (no value) for any other call.
std::optional<Result<KvnValue>> eval_logical_form(const KvnInterpreter& interpreter, const ast::Call& call,
                                                  const Environment& env) {
  if (!call.kwargs.empty()) return std::nullopt;
  const std::size_t count = call.args.size();
  if (call.name == ast::reserved::op_not && count == 1) {
    Result<KvnValue> operand = interpreter.eval_expr(call.args[0], env);
    if (!operand) return operand;
    if (!operand->is(ValueKind::Bool)) {
      return std::unexpected(
          KorvaneError::generic(fmt::format("`not` expects a Bool operand, got {}", operand->type_name())));
    }
    return KvnValue::boolean(!operand->as_bool());
  }
  const bool is_and = call.name == ast::reserved::op_and;
  if ((is_and || call.name == ast::reserved::op_or) && count == 2) {
    const std::string_view word = is_and ? "and" : "or";
    Result<KvnValue> left = interpreter.eval_expr(call.args[0], env);
    if (!left) return left;
    if (!left->is(ValueKind::Bool)) {
      return std::unexpected(KorvaneError::generic(
          fmt::format("`{}` expects Bool operands, left side was {}", word, left->type_name())));
    }
    if (left->as_bool() != is_and) return left;  // false and _, true or _
    Result<KvnValue> right = interpreter.eval_expr(call.args[1], env);
    if (!right) return right;
    if (!right->is(ValueKind::Bool)) {
      return std::unexpected(KorvaneError::generic(
          fmt::format("`{}` expects Bool operands, right side was {}", word, right->type_name())));
    }
    return right;
  }
  if ((call.name == ast::reserved::if_then_else || call.name == ast::reserved::ternary) && count == 3) {
    Result<KvnValue> condition = interpreter.eval_expr(call.args[0], env);
    if (!condition) return condition;
    return interpreter.eval_expr(call.args[condition->truthy() ? 1 : 2], env);
  }
  return std::nullopt;
}

// Step 5: f(g) for Functions f and g is the Function f_g, which calls g on g's
// parameters and f on the result (both looked up by name when it is called).
KvnValue compose(const ast::FunctionDefNode& f, const ast::FunctionDefNode& g) {
  ast::FunctionDefNode composed;
  composed.name = fmt::format("{}_{}", f.name, g.name);
  composed.params = g.params;
  composed.param_units = g.param_units;
  std::vector<ast::Expr> g_args;
  g_args.reserve(g.params.size());
  for (const std::string& param : g.params) g_args.push_back(ast::identifier(param));
  std::vector<ast::Expr> f_args;
  f_args.push_back(ast::call(g.name, std::move(g_args)));
  composed.body.push_back(ast::Statement{ast::Expression{ast::call(f.name, std::move(f_args))}});
  return KvnValue::function(std::move(composed));
}

// The evaluated positional arguments of a call: a few in place, more on the heap.
class CallArguments {
 public:
  explicit CallArguments(std::size_t count) : count_(count) {
    if (count > kInPlace) heap_.resize(count);
  }
  std::span<KvnValue> values() { return {count_ > kInPlace ? heap_.data() : in_place_.data(), count_}; }

 private:
  static constexpr std::size_t kInPlace = 4;
  std::array<KvnValue, kInPlace> in_place_;
  std::vector<KvnValue> heap_;
  std::size_t count_;
};

}  // namespace

std::optional<Result<KvnValue>> plain_operation_in_place(const ast::Expr& expr, const Environment& env) {
  const auto* binary = expr.get_if<ast::BinaryOp>();
  if (binary == nullptr || binary->negation || binary->group_before_unit || binary->op == ast::BinOp::Convert) {
    return std::nullopt;
  }
  double a = 0.0;
  double b = 0.0;
  // The right operand first: a literal with a unit turns the path down before any lookup.
  if (!plain_in_place(*binary->right, env, false, b) || !plain_in_place(*binary->left, env, false, a)) {
    return std::nullopt;
  }
  // The operation's own level, and a literal operand's one below it (a bound name is read
  // in place by the general path as well).
  const bool literal_operand = binary->left->is<ast::QuantityLiteral>() || binary->right->is<ast::QuantityLiteral>();
  if (!operand_level_passes(literal_operand ? 2 : 1)) return std::nullopt;
  return plain_quantity_arithmetic(binary->op, a, b);
}

// A comparison of plain numbers at hand is answered without evaluating the call: the
// call's level and its operands' must pass their checks as their evaluation would.
Result<bool> KvnInterpreter::condition_holds(const ast::Expr& condition, const Environment& env) const {
  if (const auto* call = condition.get_if<ast::Call>()) {
    if (const std::optional<bool> holds = plain_relation_in_place(*call, env, 2)) return *holds;
  }
  KORVANE_TRY(const Operand value, eval_operand(condition, env));
  return value.get()->truthy();
}

Result<KvnInterpreter::Operand> KvnInterpreter::eval_operand(const ast::Expr& expr, const Environment& env) const {
  if (const auto* identifier = expr.get_if<ast::Identifier>(); identifier && !is_interpolated_name(identifier->name)) {
    if (const KvnValue* bound = env.find(identifier->name)) return Operand{bound, {}};
  }
  KORVANE_TRY(KvnValue value, eval_expr(expr, env));
  return Operand{nullptr, std::move(value)};
}

Result<KvnValue> KvnInterpreter::eval_negation(const ast::Expr& operand, const Environment& env) const {
  KORVANE_TRY(const Operand value, eval_operand(operand, env));
  return negate(*value.get());
}

Result<KvnValue> KvnInterpreter::eval_marked_product(const ast::BinaryOp& binary, const Environment& env) const {
  if (binary.negation) return eval_negation(*binary.right, env);
  return eval_group_before_unit(binary, env);
}

namespace {

// `value` followed by the unit with an offset `unit`: a plain number (or a number without
// dimensions) is that many of the unit; a vector is the vector of each element followed
// by the unit, and a range runs between its ends followed by the unit, so each element
// is what its own literal gives.
Result<KvnValue> followed_by_offset_unit(const KvnValue& value, const SharedUnit& unit, std::size_t depth) {
  if (value.is(ValueKind::Number)) return KvnValue::quantity(Quantity::new_scalar(unit, value.as_number(), 0.0));
  if (value.is(ValueKind::Vector)) {
    KORVANE_CHECK(check_value_nesting(depth + 1));
    std::vector<KvnValue> items;
    items.reserve(value.as_vector().size());
    for (const KvnValue& item : value.as_vector()) {
      KORVANE_TRY(KvnValue followed, followed_by_offset_unit(item, unit, depth + 1));
      items.push_back(std::move(followed));
    }
    return KvnValue::vector(std::move(items));
  }
  if (value.is(ValueKind::Range)) {
    KORVANE_CHECK(check_value_nesting(depth + 1));
    KORVANE_TRY(KvnValue start, followed_by_offset_unit(value.as_range().start, unit, depth + 1));
    KORVANE_TRY(KvnValue end, followed_by_offset_unit(value.as_range().end, unit, depth + 1));
    return make_range(std::move(start), std::move(end));
  }
  if (!value.is(ValueKind::Quantity)) {
    const KvnValue one = KvnValue::quantity(UncertaintyValue::exact(1.0), unit);
    return KvnInterpreter::eval_binary_op_vals(ast::BinOp::Mul, value, one);
  }
  const Quantity& number = value.as_quantity();
  if (!number.unit().is_dimensionless()) {
    return std::unexpected(KorvaneError(error::UnitMismatch{"", number.unit().repr()}));
  }
  // A scaled ratio (50 cm / 1 m) counts by its plain number; lineage and spread stay.
  KORVANE_TRY(const Quantity plain, number.convert_to(RationalUnit()));
  return KvnValue::quantity(plain.value(), unit);
}

// The unit written after a value when it is one with an offset: a name nothing binds
// (the text of a literal's unit among them, `degC^1`), or such a name to the power 1.
std::optional<SharedUnit> written_offset_unit(const ast::Expr& written, const Environment& env) {
  const ast::Expr* name = &written;
  if (const auto* power = written.get_if<ast::BinaryOp>(); power != nullptr && power->op == ast::BinOp::Pow) {
    const auto* exponent = power->right->get_if<ast::QuantityLiteral>();
    if (exponent == nullptr || !is_plain_literal(*exponent) || exponent->value != 1.0) return std::nullopt;
    name = &*power->left;
  }
  const auto* identifier = name->get_if<ast::Identifier>();
  if (identifier == nullptr || is_interpolated_name(identifier->name) || env.find(identifier->name) != nullptr) {
    return std::nullopt;
  }
  const std::string_view text = strip_unit_comment(identifier->name);
  // A single word of the registry without an offset is settled without resolving it.
  if (const std::optional<RationalUnit> word = unit_registry().get_unit(text); word && !is_affine(*word)) {
    return std::nullopt;
  }
  Result<SharedUnit> unit = resolve_shared_unit_text(text);
  if (!unit || !is_affine(**unit)) return std::nullopt;
  return std::move(*unit);
}

// The unit of the differences of the unit with an offset `unit`: its named difference
// unit when the registry has one (delta_degC for degC), else the same scale without the
// offset.
Result<KvnValue> difference_unit_of(const SharedUnit& unit) {
  if (const std::optional<std::string>& name = unit->display_name()) {
    if (Result<SharedUnit> named = resolve_shared_unit_text("delta_" + *name); named && !is_affine(**named)) {
      return KvnValue::quantity(UncertaintyValue::exact(1.0), *named);
    }
  }
  RationalUnit difference = *unit;
  difference.set_offset(0.0);
  difference.set_display_name(std::nullopt);
  return KvnValue::quantity(UncertaintyValue::exact(1.0), SharedUnit(std::move(difference)));
}

}  // namespace

Result<KvnValue> KvnInterpreter::eval_group_before_unit(const ast::BinaryOp& binary, const Environment& env) const {
  KORVANE_TRY(const Operand left, eval_operand(*binary.left, env));
  const std::optional<SharedUnit> offset_unit = written_offset_unit(*binary.right, env);
  if (!offset_unit) {
    KORVANE_TRY(const Operand right, eval_operand(*binary.right, env));
    return binary_op(binary.op, *left.get(), *right.get());
  }
  if (binary.op == ast::BinOp::Div) {
    KORVANE_TRY(const KvnValue difference, difference_unit_of(*offset_unit));
    return binary_op(binary.op, *left.get(), difference);
  }
  return followed_by_offset_unit(*left.get(), *offset_unit, 0);
}

Result<KvnValue> KvnInterpreter::eval_expr(const ast::Expr& expr, const Environment& env) const {
  const NestingLevel level;
  KORVANE_CHECK(check_depth());
  switch (expr.kind()) {
    case ast::ExprKind::QuantityLiteral:
      return eval_literal(*expr.get_if<ast::QuantityLiteral>());
    case ast::ExprKind::Identifier:
      return eval_identifier(*this, expr.get_if<ast::Identifier>()->name, env);
    case ast::ExprKind::StringLit:
      return eval_string(expr.get_if<ast::StringLit>()->text, *this, env);
    case ast::ExprKind::BoolLit:
      return KvnValue::boolean(expr.get_if<ast::BoolLit>()->value);
    case ast::ExprKind::BinaryOp: {
      const auto& binary = *expr.get_if<ast::BinaryOp>();
      if (binary.op == ast::BinOp::Convert) {
        KORVANE_TRY(KvnValue value, eval_expr(*binary.left, env));
        return convert_to_unit_text(std::move(value), *binary.right);
      }
      // One call for both marked forms keeps this frame, taken once per level, small.
      if (binary.negation || binary.group_before_unit) return eval_marked_product(binary, env);
      KORVANE_TRY(const Operand left, eval_operand(*binary.left, env));
      if (const ast::QuantityLiteral* literal = plain_literal_in_place(*binary.right)) {
        // The literal is the exact dimensionless quantity of its number: beside a plain
        // left operand the operation needs only the numbers.
        if (double number = 0.0; plain_operand(*left.get(), number)) {
          if (std::optional<Result<KvnValue>> plain = plain_quantity_arithmetic(binary.op, number, literal->value)) {
            return std::move(*plain);
          }
        }
        return binary_op(binary.op, *left.get(), plain_number_literal(literal->value));
      }
      KORVANE_TRY(const Operand right, eval_operand(*binary.right, env));
      return binary_op(binary.op, *left.get(), *right.get());
    }
    case ast::ExprKind::Call:
      return eval_call(*expr.get_if<ast::Call>(), env);
    case ast::ExprKind::ForExpr:
      return eval_for(*expr.get_if<ast::ForExpr>(), env);
  }
  throw InternalFault("an expression of no known kind");
}

Result<KvnValue> KvnInterpreter::eval_call(const ast::Call& call, const Environment& env) const {
  // Comparisons and elementary functions of plain numbers are worked on the numbers.
  if (std::optional<Result<KvnValue>> value = numeric_core_call(*this, call, env)) return std::move(*value);
  // 1. let: the body evaluated in a copy that binds the name.
  if (call.name == ast::reserved::let && call.args.size() == 3 && call.args[0].is<ast::Identifier>()) {
    KORVANE_TRY(KvnValue value, eval_expr(call.args[1], env));
    Environment inner = env;
    inner.bind(call.args[0].get_if<ast::Identifier>()->name, std::move(value));
    return eval_expr(call.args[2], inner);
  }
  // What the name is bound to, looked up once: evaluating the arguments leaves `env`
  // as it is.
  const KvnValue* bound = env.find(call.name);
  // 2. A name bound to an equation, called with named arguments.
  if (bound != nullptr) {
    if (std::optional<Result<KvnValue>> equation = eval_equation_call(call, *bound, env)) return std::move(*equation);
  }
  // 3. The logical forms and the lazy conditionals.
  if (std::optional<Result<KvnValue>> logical = eval_logical_form(*this, call, env)) return std::move(*logical);
  // 4. Arguments, positional then keyword, in written order.
  CallArguments arguments(call.args.size());
  const std::span<KvnValue> args = arguments.values();
  for (std::size_t i = 0; i < args.size(); ++i) {
    KORVANE_TRY(args[i], eval_expr(call.args[i], env));
  }
  KeywordArgs kwargs;
  kwargs.reserve(call.kwargs.size());
  for (const auto& [name, arg] : call.kwargs) {
    KORVANE_TRY(KvnValue value, eval_expr(arg, env));
    kwargs.emplace_back(name, std::move(value));
  }
  // format(x, base), format(x, frac), format(x, ifrac) and the `x : frac` they stand
  // for: the word is the format code unless the name holds a String.
  if (call.name == ast::reserved::format && args.size() >= 2 && !args[1].is(ValueKind::String)) {
    if (const auto* word = call.args[1].get_if<ast::Identifier>();
        word != nullptr && (word->name == "base" || word->name == "frac" || word->name == "ifrac")) {
      args[1] = KvnValue::string(word->name);
    }
  }
  // 5. Composition, from the argument value of step 4.
  if (bound != nullptr && bound->is(ValueKind::Function) && args.size() == 1 && kwargs.empty() &&
      args[0].is(ValueKind::Function)) {
    return compose(bound->as_function(), args[0].as_function());
  }
  // 6. Core built-ins.
  if (BuiltinOutcome core = eval_core_builtin(call.name, args, *this, env); core.handled()) {
    return std::move(core).take();
  }
  // 7. Family members imported by `use` (looked up under the lock, called without it).
  if (!domain_imports_->known_empty()) {
    const std::optional<DomainMember> member = domain_imports_->with([&](const DomainImports& imports) {
      auto it = imports.find(call.name);
      return it == imports.end() ? std::nullopt : std::optional<DomainMember>(it->second);
    });
    if (member) {
      BuiltinOutcome outcome =
          eval_domain_builtin_with_kwargs(member->domain, member->member, args, kwargs, *this, env);
      if (outcome.handled()) return std::move(outcome).take();
    }
  }
  // 8. Natives registered from Python, then plug-in functions.
  NativeFn native;
  if (auto it = natives_.empty() ? natives_.end() : natives_.find(call.name); it != natives_.end()) {
    native = it->second;
  } else if (!plugin_functions_->known_empty()) {
    native = plugin_functions_->with([&](const NativeTable& functions) {
      auto found = functions.find(call.name);
      return found == functions.end() ? NativeFn() : found->second;
    });
  }
  if (native) {
    Result<KvnValue> result = native->call(args);
    recheck_configuration_at_next_unit_text();
    return result;
  }
  // 9. User functions.
  if (bound != nullptr && bound->is(ValueKind::Function)) return call_user_function(bound->as_function(), args, env);
  // 10. f'(x): the derivative of the String or Function bound to f.
  if (call.name.ends_with('\'')) {
    const std::size_t base_length = call.name.find_last_not_of('\'') + 1;
    if (std::optional<Result<KvnValue>> derivative = eval_prime_function_call(
            std::string_view(call.name).substr(0, base_length), call.name.size() - base_length, args, call.args, env)) {
      return std::move(*derivative);
    }
  }
  // 11. Nothing answered.
  return std::unexpected(KorvaneError::generic(fmt::format("Undefined function '{}'", call.name)));
}

}  // namespace korvane::script
