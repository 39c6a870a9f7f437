// The statement shapes the typed targets (Rust, Java, JavaScript/TypeScript) share: a
// condition, a return, a guarded return and a while loop, each written through the
// target's forms. A target keeps only what really differs: its declarations, its
// assertions, its functions and the layout of its file.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "script/ast/tree.hpp"
#include "script/codegen/helpers.hpp"
#include "script/codegen/scope.hpp"
#include "script/codegen/walker.hpp"

namespace korvane::script::codegen {

// How a typed target writes its statement shapes. Templates are fmt format strings
// with numbered fields.
struct StatementForms {
  std::string_view return_value;  // {0} the value
  std::string_view guard;         // {0} the test, {1} the value
  std::string_view while_loop;    // {0} the test, {1} the body's indented lines
  bool returns_by_value = false;  // returned values through Walker::value, else Walker::expr
};

// The forms of the targets whose conditions stand in parentheses and whose values have
// `isTruthy` (Java, JavaScript/TypeScript).
inline constexpr StatementForms kParenthesisedForms{
    .return_value = "return {0}",
    .guard = "if ({0}) {{ return {1}; }}",
    .while_loop = "while ({0}) {{\n{1}\n}}",
};

// Nothing when the function's last statement gives its value (an expression, an
// assignment or a return), else "Function '{}' does not end in a value, which {} codegen
// must return": a typed target's function must return on every path. An untyped target
// (`typed` false) may end in a statement that gives nothing, as the script does, but not
// in a loop or a guard, whose last value the script gives and the generated code drops,
// nor in a function definition, which gives the script no value it can compute with.
Generated<void> check_ends_in_value(const ast::FunctionDefNode& function, std::string_view target,
                                    bool typed = true);

// Nothing when each parameter of `function` has a name of its own, else "Function '{}'
// takes the parameter '{}' more than once, which {} codegen cannot write": the script
// binds the last argument of such a name, where none of the targets accepts the definition.
Generated<void> check_distinct_parameters(const ast::FunctionDefNode& function, std::string_view target);

// Nothing unless the body of `function` (with the bodies of the functions inside it)
// calls one of its parameters, else "parameter '{}' of '{}' is called as a function, which
// {} codegen cannot write": a target that types every parameter as a Quantity cannot call
// one. A call of a core built-in, which the script resolves first, or of a function the
// body defines under that name, is no call of the parameter.
Generated<void> check_parameters_not_called(const ast::FunctionDefNode& function, std::string_view target);

// Whether a statement's text already ends as a statement (";" or "}").
bool ends_statement(std::string_view text);

// A condition: a Bool as it is, any other value through the target's truth test.
Generated<std::string> condition(Walker& walker, const ast::Expr& expr, const TypedScope& scope);

// `return value`.
Generated<std::string> return_statement(Walker& walker, const StatementForms& forms, const ast::Return& ret);

// `if condition: return value`.
Generated<std::string> guard_statement(Walker& walker, const StatementForms& forms, const ast::GuardIf& guard,
                                       const TypedScope& scope);

// The lines of a loop body: each statement through `generate` (a callable from a
// statement to Generated<std::string>), empty ones left out, each ended as a statement and
// indented by two spaces.
template <class Generate>
Generated<std::string> loop_body(const std::vector<ast::Statement>& body, Generate&& generate) {
  std::string out;
  for (const ast::Statement& statement : body) {
    KORVANE_TRY(std::string text, generate(statement));
    if (text.empty()) continue;
    if (!ends_statement(text)) text += ';';
    append_indented(out, text, "  ");
  }
  return out;
}

// The loop's text from its test and body lines.
std::string while_text(const StatementForms& forms, std::string_view test, std::string_view body);

// A while loop whose body's own names end with the loop: the condition, then the body
// through `generate`.
template <class Generate>
Generated<std::string> scoped_while(Walker& walker, const StatementForms& forms, const ast::While& loop,
                                    TypedScope& scope, Generate&& generate) {
  KORVANE_TRY(std::string test, condition(walker, loop.condition, scope));
  const std::size_t mark = loop_mark(scope);
  Generated<std::string> body = loop_body(loop.body, generate);
  end_loop(scope, mark);
  if (!body) return body;
  return while_text(forms, test, *body);
}

// What a function of a typed target may return: its functions are declared to return a
// Quantity. An empty `target` (an untyped one) returns any value.
struct ReturnCheck {
  const TypedScope& scope;  // the function's names so far
  std::string_view function;
  std::string_view target;
};

// Refuses a value `check`'s function cannot return.
Generated<void> check_returned(const ReturnCheck& check, const ast::Expr& value);

// The statements of a function body, each through `generate` (a callable from a
// statement to Generated<std::string>) and its text handed to `line`. The body gives its
// value as the script does: a last expression is the result, and so is the name a last
// assignment assigns; the result's code is handed to `result`. Each value the body
// returns passes `returns`.
template <class Generate, class Line, class Result>
Generated<void> function_body(Walker& walker, const std::vector<ast::Statement>& body, const ReturnCheck& returns,
                              Generate&& generate, Line&& line, Result&& result) {
  for (std::size_t i = 0; i < body.size(); ++i) {
    const ast::Statement& statement = body[i];
    const bool last = i + 1 == body.size();
    if (const auto* expression = statement.get_if<ast::Expression>(); last && expression != nullptr) {
      KORVANE_CHECK(check_returned(returns, expression->expr));
      KORVANE_TRY(std::string value, walker.expr(expression->expr));
      result(value);
      continue;
    }
    if (const auto* ret = statement.get_if<ast::Return>()) KORVANE_CHECK(check_returned(returns, ret->value));
    if (const auto* guard = statement.get_if<ast::GuardIf>()) KORVANE_CHECK(check_returned(returns, guard->value));
    KORVANE_TRY(std::string text, generate(statement));
    line(text);
    if (const auto* assignment = statement.get_if<ast::Assignment>(); last && assignment != nullptr) {
      KORVANE_CHECK(check_returned(returns, assignment->value));
      KORVANE_TRY(std::string name, walker.name(assignment->name));
      result(name);
    }
  }
  return {};
}

// How a target whose top level becomes a `main` writes it.
struct MainForms {
  std::string_view indent;            // before each line of `main`
  std::string_view function_end;      // after each function
  std::string_view label_end;         // after the script name in a printed assignment's label
  std::string_view print_assignment;  // {0} the quoted label, {1} the name
  std::string_view print_value;       // {0} the expression's code
};

// A program's top level: its functions, and the lines of `main`.
struct MainProgram {
  std::string functions;
  std::vector<std::string> main_lines;
};

// The top level of a program, each statement through the target's callables: `function`
// (a function definition's node), `assign` (an assignment's name, value and the scope;
// the line without indentation), `expression` (an expression statement's expression and
// the scope) and `loop` (a while statement and the scope). Every assignment and every
// expression that is no assertion is printed; imports, exports, returns and guarded
// returns mean nothing at the top of a file.
template <class Function, class Assign, class Expression, class Loop>
Generated<MainProgram> main_walk(Walker& walker, const MainForms& forms, const std::vector<ast::Statement>& statements,
                                 TypedScope& top, Function&& function, Assign&& assign, Expression&& expression,
                                 Loop&& loop) {
  MainProgram program;
  program.main_lines.reserve(2 * statements.size());
  const auto indented = [&forms](std::string_view text) { return std::string(forms.indent) + std::string(text); };
  for (const ast::Statement& statement : statements) {
    if (const auto* def = statement.get_if<ast::FunctionDef>()) {
      KORVANE_TRY(std::string text, function(def->node));
      program.functions += text;
      program.functions += forms.function_end;
    } else if (const auto* assignment = statement.get_if<ast::Assignment>()) {
      const ValueKind kind = value_kind(assignment->value, top);
      KORVANE_TRY(std::string line, assign(assignment->name, assignment->value, top));
      KORVANE_TRY(std::string name, walker.name(assignment->name));
      program.main_lines.push_back(indented(line));
      const std::string label = walker.quote(assignment->name + std::string(forms.label_end));
      program.main_lines.push_back(
          indented(fmt::format(fmt::runtime(forms.print_assignment), label, walker.shown(std::move(name), kind))));
    } else if (const auto* expr = statement.get_if<ast::Expression>()) {
      const bool assertion = as_assert_call(expr->expr, top.bools).has_value();
      KORVANE_TRY(std::string text, expression(expr->expr, top));
      program.main_lines.push_back(assertion ? indented(text + ";")
                                             : indented(fmt::format(fmt::runtime(forms.print_value),
                                                                    walker.shown(std::move(text),
                                                                                 value_kind(expr->expr, top)))));
    } else if (statement.is<ast::While>()) {
      KORVANE_TRY(std::string text, loop(statement, top));
      program.main_lines.push_back(indented(text));
    }
  }
  return program;
}

// How a typed target writes the assertions `as_assert_call` finds.
struct AssertForms {
  std::string_view plain;                // {0} the condition
  std::string_view with_message;         // {0} the condition, {1} the message
  std::string_view compare;              // {0} the first value, {1} the method, {2} the second, {3} the suffix
  std::string_view assert_method;        // the method that "assert" calls
  std::string_view exact_assert_method;  // the method that "exact_assert" calls
};

// The assertion's code; `suffix` ends a comparing one.
Generated<std::string> assertion_statement(Walker& walker, const AssertForms& forms, const AssertCall& assertion,
                                           std::string_view suffix = {});

// Notes whether `name`, now given a value of `kind`, holds a Bool.
void note_bool(TypedScope& scope, std::string_view name, ValueKind kind);

// Points the walker's scope check at a scope for as long as it lives.
class ScopeGuard {
 public:
  // `reads_only_scope`: a name read must be declared in the scope.
  ScopeGuard(Walker& walker, const TypedScope& scope, bool reads_only_scope)
      : walker_(walker), outer_(walker.scope()), outer_kinds_(walker.kinds()) {
    walker_.set_scope(reads_only_scope ? &scope.declared : nullptr);
    walker_.set_kinds(&scope);
  }
  ~ScopeGuard() {
    walker_.set_scope(outer_);
    walker_.set_kinds(outer_kinds_);
  }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

 private:
  Walker& walker_;
  const NameSet* outer_;
  const TypedScope* outer_kinds_;
};

}  // namespace korvane::script::codegen
