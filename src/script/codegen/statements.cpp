// The statement shapes the typed targets share.
#include "script/codegen/statements.hpp"

#include <fmt/format.h>

#include <variant>

#include "script/builtins/core.hpp"
#include "script/codegen/depth.hpp"

namespace korvane::script::codegen {

// A typed target needs the last statement to give a value; an untyped one refuses only a last
// loop, guard or definition. An empty body has no last statement, so neither flag holds: a typed
// target refuses it and an untyped one accepts it.
Generated<void> check_ends_in_value(const ast::FunctionDefNode& function, std::string_view target, bool typed) {
  const ast::Statement* last = function.body.empty() ? nullptr : &function.body.back();
  const bool gives_value =
      last != nullptr && (last->is<ast::Expression>() || last->is<ast::Assignment>() || last->is<ast::Return>());
  const bool drops_value =
      last != nullptr && (last->is<ast::While>() || last->is<ast::GuardIf>() || last->is<ast::FunctionDef>());
  if (typed ? !gives_value : drops_value) {
    return refuse(fmt::format("Function '{}' does not end in a value, which {} codegen must return", function.name,
                              target));
  }
  return {};
}

Generated<void> check_distinct_parameters(const ast::FunctionDefNode& function, std::string_view target) {
  NameSet seen;
  for (const std::string& param : function.params) {
    // `insert` reports false for a name already seen. For the parameters (x, y, x), the walk
    // refuses at the second x and names x in the message.
    if (!seen.insert(param).second) {
      return refuse(fmt::format("Function '{}' takes the parameter '{}' more than once, which {} codegen cannot write",
                                function.name, param, target));
    }
  }
  return {};
}

Generated<void> check_returned(const ReturnCheck& check, const ast::Expr& value) {
  const ValueKind kind = value_kind(value, check.scope);
  // The kind is worked out first, even for an untyped target. An empty target then accepts every
  // kind. A typed one accepts only a Quantity and names any other kind through `kind_word`.
  if (check.target.empty() || kind == ValueKind::Quantity) return {};
  return refuse(fmt::format("Function '{}' returns a {}, where {} codegen returns only a Quantity", check.function,
                            kind_word(kind), check.target));
}

namespace {

// The walk of `check_parameters_not_called`: `params` the parameters not hidden here.
class ParameterCalls {
 public:
  ParameterCalls(const ast::FunctionDefNode& function, std::string_view target)
      : function_(function), target_(target) {}

  // `params` is taken by value, so each nested body can drop the names it hides without changing
  // the set its caller goes on using.
  Generated<void> statements(const std::vector<ast::Statement>& body, NameSet params, std::size_t depth) {
    KORVANE_CHECK(check_depth(depth));
    // A function the body defines under a parameter's name is the one its calls mean.
    for (const ast::Statement& statement : body) {
      if (const auto* def = statement.get_if<ast::FunctionDef>()) {
        // This first pass covers the whole body before anything is walked. A definition placed
        // later in the body still hides the parameter for calls written above it.
        if (const auto found = params.find(def->node.name); found != params.end()) params.erase(found);
      }
    }
    // Once every parameter is hidden, no call in this body or below it can refuse, so the walk
    // stops here.
    if (params.empty()) return {};
    for (const ast::Statement& statement : body) {
      if (const auto* def = statement.get_if<ast::FunctionDef>()) {
        // Each inner function gets its own copy. Its parameters of the same name hide the outer
        // one. With outer f(g) and inner h(g), a call of g inside h refers to h's g.
        NameSet inner = params;
        for (const std::string& param : def->node.params) {
          if (const auto found = inner.find(param); found != inner.end()) inner.erase(found);
        }
        KORVANE_CHECK(statements(def->node.body, std::move(inner), depth + 1));
      } else if (const auto* loop = statement.get_if<ast::While>()) {
        // A loop hides nothing, so its condition and body see the same parameters as the
        // statements around it.
        KORVANE_CHECK(expr(loop->condition, params, depth + 1));
        KORVANE_CHECK(statements(loop->body, params, depth + 1));
      } else if (const auto* assignment = statement.get_if<ast::Assignment>()) {
        KORVANE_CHECK(expr(assignment->value, params, depth + 1));
      } else if (const auto* expression = statement.get_if<ast::Expression>()) {
        KORVANE_CHECK(expr(expression->expr, params, depth + 1));
      } else if (const auto* ret = statement.get_if<ast::Return>()) {
        KORVANE_CHECK(expr(ret->value, params, depth + 1));
      } else if (const auto* guard = statement.get_if<ast::GuardIf>()) {
        KORVANE_CHECK(expr(guard->condition, params, depth + 1));
        KORVANE_CHECK(expr(guard->value, params, depth + 1));
      }
    }
    return {};
  }

 private:
  Generated<void> expr(const ast::Expr& expr, const NameSet& params, std::size_t depth) {
    KORVANE_CHECK(check_depth(depth));
    if (const auto* binary = expr.get_if<ast::BinaryOp>()) {
      KORVANE_CHECK(this->expr(*binary->left, params, depth + 1));
      return this->expr(*binary->right, params, depth + 1);
    }
    if (const auto* loop = expr.get_if<ast::ForExpr>()) {
      KORVANE_CHECK(this->expr(*loop->iterable, params, depth + 1));
      return this->expr(*loop->body, params, depth + 1);
    }
    // Only binary operations, for-expressions and calls are descended into. Any other expression
    // ends the search on its branch.
    const auto* call = expr.get_if<ast::Call>();
    if (call == nullptr) return {};
    // The script resolves a core built-in before a parameter. A parameter that shares a built-in's
    // name therefore does not make the call refused.
    if (params.contains(call->name) && find_core_builtin(call->name) == nullptr) {
      return refuse(fmt::format("parameter '{}' of '{}' is called as a function, which {} codegen cannot write",
                                call->name, function_.name, target_));
    }
    // The callee is checked first, then each positional argument, then each keyword value, in that
    // order.
    for (const ast::Expr& arg : call->args) KORVANE_CHECK(this->expr(arg, params, depth + 1));
    for (const auto& [keyword, value] : call->kwargs) KORVANE_CHECK(this->expr(value, params, depth + 1));
    return {};
  }

  // Both are references into the caller's data, used only to name the function and the target in a
  // refusal. They must outlive the walk.
  const ast::FunctionDefNode& function_;
  std::string_view target_;
};

}  // namespace

Generated<void> check_parameters_not_called(const ast::FunctionDefNode& function, std::string_view target) {
  // The walk starts at depth 0 with every parameter of the function, duplicates already collapsed
  // by the set.
  NameSet params(function.params.begin(), function.params.end());
  return ParameterCalls(function, target).statements(function.body, std::move(params), 0);
}

// An empty text is never a statement. "x = 1" needs a ";" added, while text ending in "}" (a loop)
// does not.
bool ends_statement(std::string_view text) { return !text.empty() && (text.back() == ';' || text.back() == '}'); }

Generated<std::string> condition(Walker& walker, const ast::Expr& expr, const TypedScope& scope) {
  // The scope's kinds decide the test. A known Bool is written as it is, and any other value goes
  // through the target's truth test.
  return walker.condition(expr, &scope);
}

Generated<std::string> return_statement(Walker& walker, const StatementForms& forms, const ast::Return& ret) {
  // With `returns_by_value`, the value goes through `Walker::value`, which may wrap a plain name
  // in the target's by-value form. Otherwise it goes through `Walker::expr` as written.
  KORVANE_TRY(std::string value, forms.returns_by_value ? walker.value(ret.value) : walker.expr(ret.value));
  return fmt::format(fmt::runtime(forms.return_value), value);
}

Generated<std::string> guard_statement(Walker& walker, const StatementForms& forms, const ast::GuardIf& guard,
                                       const TypedScope& scope) {
  // The test goes through `condition`, so a guard on a Quantity or a String gets the target's
  // truth test rather than the raw value.
  KORVANE_TRY(std::string test, condition(walker, guard.condition, scope));
  KORVANE_TRY(std::string value, forms.returns_by_value ? walker.value(guard.value) : walker.expr(guard.value));
  return fmt::format(fmt::runtime(forms.guard), test, value);
}

std::string while_text(const StatementForms& forms, std::string_view test, std::string_view body) {
  return fmt::format(fmt::runtime(forms.while_loop), test, body);
}

Generated<std::string> assertion_statement(Walker& walker, const AssertForms& forms, const AssertCall& assertion,
                                           std::string_view suffix) {
  if (const auto* plain = std::get_if<AssertBool>(&assertion)) {
    KORVANE_TRY(std::string test, walker.expr(*plain->condition));
    return fmt::format(fmt::runtime(forms.plain), test);
  }
  if (const auto* with_message = std::get_if<AssertBoolMessage>(&assertion)) {
    KORVANE_TRY(std::string test, walker.expr(*with_message->condition));
    KORVANE_TRY(std::string message, walker.expr(*with_message->message));
    return fmt::format(fmt::runtime(forms.with_message), test, message);
  }
  // Any alternative other than the two handled above is read as a comparing assertion.
  const auto& compare = std::get<AssertCompare>(assertion);
  KORVANE_TRY(std::string a, walker.expr(*compare.first));
  KORVANE_TRY(std::string b, walker.expr(*compare.second));
  // Only the exact name "assert" picks `assert_method`; any other comparing name picks
  // `exact_assert_method`.
  const std::string_view method = compare.name == "assert" ? forms.assert_method : forms.exact_assert_method;
  return fmt::format(fmt::runtime(forms.compare), a, method, b, suffix);
}

void note_bool(TypedScope& scope, std::string_view name, ValueKind kind) {
  // A name assigned a Bool joins `bools`. A later value of any other kind removes it: after x =
  // true and then x = 2, x is no longer treated as a Bool.
  if (kind == ValueKind::Bool) {
    scope.bools.emplace(name);
  } else if (const auto known = scope.bools.find(name); known != scope.bools.end()) {
    scope.bools.erase(known);
  }
}

}  // namespace korvane::script::codegen
