// Prime-notation calls: f'(x) is the derivative of f at x, found symbolically. A String
// bound to f is differentiated as text; a Function's last expression is differentiated
// with respect to its first parameter and evaluated at a numeric first argument.
#include <fmt/format.h>

#include "script/ast/source_text.hpp"
#include "script/interpreter/equations.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script/symbolic/parser.hpp"

namespace korvane::script {

namespace {

// The n-th derivative of `text` with respect to `variable`.
Result<symbolic::Node> derivative_of_text(std::string_view text, std::string_view variable, std::size_t order) {
  KORVANE_TRY(const symbolic::Node node, symbolic::SymbolicParser::parse_str(text));
  return node.diff_node_n(variable, order);
}

Result<KvnValue> derivative_text(std::string_view text, std::string_view variable, std::size_t order) {
  KORVANE_TRY(const symbolic::Node derivative, derivative_of_text(text, variable, order));
  return KvnValue::string(derivative.to_kvn_string());
}

// The expression a Function computes: its last Expression or Return statement.
const ast::Expr* last_expression(const ast::FunctionDefNode& function) {
  for (auto it = function.body.rbegin(); it != function.body.rend(); ++it) {
    if (const auto* expression = it->get_if<ast::Expression>()) return &expression->expr;
    if (const auto* returned = it->get_if<ast::Return>()) return &returned->value;
  }
  return nullptr;
}

}  // namespace

// Only the first parameter is bound (to the first argument); other names resolve in the
// caller's environment, and the function's decorators and other statements take no part.
Result<KvnValue> KvnInterpreter::differentiate_function(std::string_view base, const ast::FunctionDefNode& function, std::size_t order,
                                                        std::span<const KvnValue> args, const Environment& env) const {
  if (function.params.empty()) {
    return std::unexpected(
        KorvaneError::generic(fmt::format("Function {} has no parameters to differentiate", base)));
  }
  const ast::Expr* body = last_expression(function);
  if (body == nullptr) {
    return std::unexpected(KorvaneError::generic(fmt::format("Cannot extract expression for function {}", base)));
  }
  const std::string& variable = function.params.front();
  KORVANE_TRY(const symbolic::Node derivative, derivative_of_text(ast::expr_to_kvn_string(*body), variable, order));
  std::string text = derivative.to_kvn_string();
  if (!args.empty() && (args.front().is(ValueKind::Number) || args.front().is(ValueKind::Quantity))) {
    Environment bindings = env;
    bindings.bind(variable, args.front());
    KORVANE_TRY(std::optional<KvnValue> value, eval_canonical_text(*this, text, bindings));
    if (value) return std::move(*value);
  }
  return KvnValue::string(std::move(text));
}

std::optional<Result<KvnValue>> KvnInterpreter::eval_prime_function_call(std::string_view base, std::size_t order,
                                                                         std::span<const KvnValue> args,
                                                                         std::span<const ast::Expr> arg_exprs,
                                                                         const Environment& env) const {
  const KvnValue* bound = env.find(base);
  if (bound == nullptr) return std::nullopt;
  if (bound->is(ValueKind::String)) {
    const ast::Identifier* named = arg_exprs.empty() ? nullptr : arg_exprs.front().get_if<ast::Identifier>();
    return derivative_text(bound->as_string(), named != nullptr ? std::string_view(named->name) : "x", order);
  }
  if (bound->is(ValueKind::Function)) return differentiate_function(base, bound->as_function(), order, args, env);
  return std::nullopt;
}

}  // namespace korvane::script
