// Statement execution: whole sources, top-level statements committed on success, any
// statement in a given environment, and the while loop.
#include <fmt/format.h>

#include "core/units/conf.hpp"
#include "script/ast/parse_kvn.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script/interpreter/interrupt.hpp"
#include "script/interpreter/plain_arithmetic.hpp"

namespace korvane::script {

namespace {

// The value an assignment binds: an operation on plain numbers at hand is worked at once.
Result<KvnValue> assigned_value(const KvnInterpreter& interpreter, const ast::Assignment& assignment,
                                const Environment& env) {
  if (std::optional<Result<KvnValue>> plain = plain_operation_in_place(assignment.value, env)) {
    return std::move(*plain);
  }
  return interpreter.eval_expr(assignment.value, env);
}

}  // namespace

Result<std::vector<KvnValue>> KvnInterpreter::eval_str(std::string_view source) {
  // The settings of korvane.conf hold from the first statement on, whether or not the
  // source has a unit text that would read it.
  const ConfigurationRun run;
  KORVANE_TRY(const ast::Program program, parse_kvn(source));
  std::vector<KvnValue> results;
  results.reserve(program.statements.size());
  for (const ast::Statement& statement : program.statements) {
    KORVANE_TRY(KvnValue value, commit_statement(statement));
    results.push_back(std::move(value));
  }
  return results;
}

Result<KvnValue> KvnInterpreter::eval_statement(const ast::Statement& statement) {
  const ConfigurationRun run;
  return commit_statement(statement);
}

Result<KvnValue> KvnInterpreter::commit_statement(const ast::Statement& statement) {
  Environment working = globals_;
  KORVANE_TRY(KvnValue value, eval_statement_with_env_at(statement, working, 0));
  KORVANE_CHECK(interrupt_failure());  // an interrupted statement leaves nothing behind
  globals_ = std::move(working);
  globals_.freeze();  // the old globals are gone, so this usually folds in place
  return value;
}

Result<KvnValue> KvnInterpreter::eval_statement_with_env_at(const ast::Statement& statement, Environment& env,
                                                            std::size_t line) const {
  KORVANE_TRY(StatementOutcome outcome, execute_statement(statement, env, line));
  return std::move(outcome.value);
}

Result<StatementOutcome> KvnInterpreter::execute_statement(const ast::Statement& statement, Environment& env,
                                                           std::size_t line) const {
  if (debug_hook_) KORVANE_CHECK(debug_checkpoint(line, env));
  switch (statement.kind()) {
    case ast::StmtKind::Import:
    {
      KORVANE_TRY(KvnValue value, resolve_use(*statement.get_if<ast::Import>(), env));
      return StatementOutcome{std::move(value)};
    }
    case ast::StmtKind::Export:
      return StatementOutcome{};
    case ast::StmtKind::FunctionDef: {
      const ast::FunctionDefNode& definition = statement.get_if<ast::FunctionDef>()->node;
      env.bind(definition.name, KvnValue::function(definition));
      return StatementOutcome{};
    }
    case ast::StmtKind::Assignment: {
      const auto& assignment = *statement.get_if<ast::Assignment>();
      KORVANE_TRY(KvnValue value, assigned_value(*this, assignment, env));
      env.bind(assignment.name, value);
      return StatementOutcome{std::move(value)};
    }
    case ast::StmtKind::Expression: {
      KORVANE_TRY(KvnValue value, eval_expr(statement.get_if<ast::Expression>()->expr, env));
      return StatementOutcome{std::move(value)};
    }
    case ast::StmtKind::Return: {
      KORVANE_TRY(KvnValue value, eval_expr(statement.get_if<ast::Return>()->value, env));
      return StatementOutcome{std::move(value), true};
    }
    case ast::StmtKind::GuardIf: {
      const auto& guard = *statement.get_if<ast::GuardIf>();
      KORVANE_TRY(const bool holds, condition_holds(guard.condition, env));
      if (!holds) return StatementOutcome{};
      KORVANE_TRY(KvnValue value, eval_expr(guard.value, env));
      return StatementOutcome{std::move(value), true};
    }
    case ast::StmtKind::While:
      return run_while(*statement.get_if<ast::While>(), env);
  }
  throw InternalFault("a statement of no known kind");
}

// The body runs in `env` itself, so its assignments are seen by the condition. A return
// in the body (at any depth of nested loops) ends the loop with the returned value; the
// loop's value is otherwise that of the last statement it ran (None if it ran none).
// An assignment's value is the binding it leaves in `env`, which nothing changes before
// the next statement or the condition (which only reads `env`): the loop reads it from
// there when it ends after that assignment, instead of keeping a second reference to
// every assigned value.
Result<StatementOutcome> KvnInterpreter::run_while(const ast::While& loop, Environment& env) const {
  StatementOutcome result;
  const std::string* last_assigned = nullptr;  // the name the last statement run assigned
  InterruptPoller interrupt;
  for (std::size_t iterations = 0;; ++iterations) {
    KORVANE_CHECK(interrupt.poll());
    KORVANE_TRY(const bool holds, condition_holds(loop.condition, env));
    if (!holds) {
      if (last_assigned == nullptr) return result;
      const KvnValue* bound = env.find(*last_assigned);
      if (bound == nullptr) throw InternalFault("a while loop's assigned name is not bound");
      return StatementOutcome{*bound};
    }
    if (iterations == kMaxWhileIterations) {
      return std::unexpected(
          KorvaneError::generic(fmt::format("while loop did not converge after {} iterations", kMaxWhileIterations)));
    }
    for (std::size_t i = 0; i < loop.body.size(); ++i) {
      const std::size_t line = i < loop.body_lines.size() ? loop.body_lines[i] : 0;
      if (const auto* assignment = loop.body[i].get_if<ast::Assignment>()) {
        if (debug_hook_) KORVANE_CHECK(debug_checkpoint(line, env));
        KORVANE_TRY(KvnValue value, assigned_value(*this, *assignment, env));
        env.bind(assignment->name, std::move(value));
        last_assigned = &assignment->name;
        continue;
      }
      last_assigned = nullptr;
      KORVANE_TRY(result, execute_statement(loop.body[i], env, line));
      if (result.returned) return result;
    }
  }
}

}  // namespace korvane::script
