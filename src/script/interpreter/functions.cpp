// Calls of script-defined functions: arity, declared units, `implicit_units`, the
// `requires` and `ensures` contracts, the body's rules for its value, and the ceilings on
// nested calls and on the thread's stack.
#include <fmt/format.h>

#include "script/interpreter/depth.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script/interpreter/interrupt.hpp"
#include "script/interpreter/unit_text.hpp"

namespace korvane::script {

namespace {

bool has_decorator(const ast::FunctionDefNode& function, std::string_view name) {
  for (const ast::DecoratorNode& decorator : function.decorators) {
    if (decorator.name == name) return true;
  }
  return false;
}

// Argument `index` as its parameter receives it: a Quantity for a parameter with a
// declared unit is converted to that unit (or, under `implicit_units`, a dimensionless
// one takes it as it stands); anything else passes unchanged.
Result<KvnValue> bind_declared_unit(const ast::FunctionDefNode& function, std::size_t index, KvnValue argument,
                                    bool implicit_units) {
  if (index >= function.param_units.size() || !function.param_units[index] || !argument.is(ValueKind::Quantity)) {
    return argument;
  }
  const std::string_view text = strip_unit_comment(*function.param_units[index]);
  if (text.empty()) return argument;
  KORVANE_TRY(const RationalUnit declared, resolve_unit_text(text));
  const Quantity& quantity = argument.as_quantity();
  const RationalUnit dimensionless;
  if (implicit_units && quantity.unit() == dimensionless && !(declared == dimensionless)) {
    return KvnValue::quantity(quantity.with_unit(declared));
  }
  Result<Quantity> converted = quantity.convert_to(declared);
  if (!converted) {
    // A conversion names the converted quantity's unit as the expected one; the call
    // expects the declared unit and got the argument's.
    KorvaneError reason = std::move(converted).error();
    if (const auto* mismatch = std::get_if<error::UnitMismatch>(&reason.variant())) {
      reason = error::UnitMismatch{mismatch->actual, mismatch->expected};
    }
    return std::unexpected(KorvaneError::generic(
        fmt::format("Argument for parameter '{}' of function '{}' has a unit incompatible with declared unit '{}': {}",
                    function.params[index], function.name, text, reason.display())));
  }
  return KvnValue::quantity(std::move(*converted));
}

}  // namespace

// Every decorator named `which` ("requires" or "ensures"), in order: a false condition
// fails with the contract's message.
Result<void> KvnInterpreter::check_contracts(const ast::FunctionDefNode& function, std::string_view which,
                                             const Environment& env) const {
  for (const ast::DecoratorNode& decorator : function.decorators) {
    if (decorator.name != which) continue;
    if (decorator.args.size() != 2) {
      return std::unexpected(KorvaneError::generic(fmt::format(
          "@{} expects 2 arguments (condition, message), got {}", decorator.name, decorator.args.size())));
    }
    KORVANE_TRY(const bool holds, condition_holds(decorator.args[0], env));
    if (holds) continue;
    KORVANE_TRY(const KvnValue message, eval_expr(decorator.args[1], env));
    return std::unexpected(KorvaneError(error::ContractViolation{std::string(which), message.display()}));
  }
  return {};
}

Result<KvnValue> KvnInterpreter::call_function_node_at(const ast::FunctionDefNode& function,
                                                       std::vector<KvnValue> args, const Environment& env) const {
  return call_user_function(function, args, env);
}

Result<KvnValue> KvnInterpreter::call_user_function(const ast::FunctionDefNode& function, std::span<KvnValue> args,
                                                    const Environment& env) const {
  if (args.size() != function.params.size()) {
    return std::unexpected(KorvaneError::generic(
        fmt::format("Function {} expects {} args, got {}", function.name, function.params.size(), args.size())));
  }
  if (current_depth().calls >= kMaxCallDepth) return std::unexpected(call_too_deep_error(function.name));
  KORVANE_CHECK(check_eval_stack());
  KORVANE_CHECK(poll_interrupt());
  const CallLevel level;

  const bool implicit_units = has_decorator(function, "implicit_units");
  Environment call_env(env, function.params);
  for (std::size_t i = 0; i < args.size(); ++i) {
    KORVANE_TRY(KvnValue value, bind_declared_unit(function, i, std::move(args[i]), implicit_units));
    call_env.bind(function.params[i], std::move(value));
  }
  if (!function.decorators.empty()) KORVANE_CHECK(check_contracts(function, "requires", call_env));

  const std::optional<CallStackGuard> frame = debug_hook_ ? enter_frame(function) : std::nullopt;
  // The value of the return that ended the body, else of the last statement that ran;
  // a guarded return whose condition is false leaves it as it was.
  KvnValue value;
  for (std::size_t i = 0; i < function.body.size(); ++i) {
    const ast::Statement& statement = function.body[i];
    const std::size_t line = i < function.body_lines.size() ? function.body_lines[i] : 0;
    KORVANE_TRY(StatementOutcome outcome, execute_statement(statement, call_env, line));
    if (outcome.returned) return finish_call(function, std::move(outcome.value), call_env);
    if (statement.kind() != ast::StmtKind::GuardIf) value = std::move(outcome.value);
  }
  return finish_call(function, std::move(value), call_env);
}

// The `ensures` contracts, checked with `result` bound to the function's value.
Result<KvnValue> KvnInterpreter::finish_call(const ast::FunctionDefNode& function, KvnValue value,
                                             const Environment& call_env) const {
  if (!has_decorator(function, "ensures")) return value;
  Environment with_result = call_env;
  with_result.bind("result", value);
  KORVANE_CHECK(check_contracts(function, "ensures", with_result));
  return value;
}

}  // namespace korvane::script
