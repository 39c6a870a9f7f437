// The decorator check: one rule per known decorator name, then the rules that concern
// the whole list (@stable with @experimental, @ensures with a parameter named result).
#include "script/ast/decorators.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace korvane::script::ast {
namespace {

KorvaneError error(std::string message) { return KorvaneError::generic(std::move(message)); }

// True only for a QuantityLiteral whose value is positive, finite and whole. For example, 3
// passes, while 2.5, 0, -1 and infinity fail. A NaN fails the `> 0` test. Any other expression,
// such as a name or `1 + 2`, fails.
bool is_positive_whole_number(const Expr& arg) {
  const auto* literal = arg.get_if<QuantityLiteral>();
  return literal != nullptr && literal->value > 0 && std::isfinite(literal->value) &&
         literal->value == std::trunc(literal->value);
}

// Facts gathered across one whole list, so the rules that combine decorators can run after each
// decorator has been checked on its own.
struct Marks {
  bool stable = false;
  bool experimental = false;
  bool ensures = false;
};

// Checks one decorator's name, its place (function or assignment) and its argument count, and
// records what the list-wide rules need. An unknown name is an error.
Result<void> check_one(const DecoratorNode& d, const FunctionDefNode* function, Marks& marks) {
  const std::size_t count = d.args.size();
  if (d.name == "stable" || d.name == "experimental") {
    (d.name == "stable" ? marks.stable : marks.experimental) = true;
    if (count > 0) return std::unexpected(error(fmt::format("@{} takes no arguments", d.name)));
  } else if (d.name == "requires" || d.name == "ensures") {
    if (function == nullptr) {
      return std::unexpected(error(fmt::format("@{} (or @range, which desugars into @requires) is only valid on a "
                                               "function definition, not a variable assignment",
                                               d.name)));
    }
    if (count != 2) {
      return std::unexpected(
          error(fmt::format("@{} expects 2 arguments (condition, message), got {}", d.name, count)));
    }
    // @ensures is marked only once its place and its two arguments have passed.
    if (d.name == "ensures") marks.ensures = true;
  } else if (d.name == "precision") {
    if (function != nullptr)
      return std::unexpected(error("@precision is only valid on a variable assignment, not a function definition"));
    if (count != 1) {
      return std::unexpected(
          error(fmt::format("@precision expects exactly 1 argument (a positive integer), got {}", count)));
    }
    if (!is_positive_whole_number(d.args[0]))
      return std::unexpected(error("@precision's argument must be a positive whole number"));
  } else if (d.name == "implicit_units") {
    if (function == nullptr) {
      return std::unexpected(
          error("@implicit_units is only valid on a function definition, not a variable assignment"));
    }
    if (count > 0) return std::unexpected(error("@implicit_units takes no arguments"));
  } else {
    return std::unexpected(error(fmt::format("Unknown decorator '@{}'", d.name)));
  }
  return {};
}

// Stops at the first statement whose decorators fail.
Result<void> check_body(const std::vector<Statement>& body) {
  for (const Statement& statement : body) KORVANE_CHECK(check_statement_decorators(statement));
  return {};
}

}  // namespace

// The per-decorator errors come first, in source order, and only then the combined rules. For
// example, `@stable(1) @experimental` reports the argument error, not the conflict.
Result<void> check_decorator_list(const std::vector<DecoratorNode>& decorators, const FunctionDefNode* function) {
  Marks marks;
  for (const DecoratorNode& d : decorators) KORVANE_CHECK(check_one(d, function, marks));
  if (marks.stable && marks.experimental)
    return std::unexpected(error("A function cannot be both @stable and @experimental"));
  // The `result` parameter rule applies only to a function that carries @ensures.
  if (function != nullptr && marks.ensures &&
      std::find(function->params.begin(), function->params.end(), "result") != function->params.end()) {
    return std::unexpected(error(
        fmt::format("function '{}' cannot use @ensures because it has a parameter literally named 'result', which "
                    "the postcondition needs to refer to the return value",
                    function->name)));
  }
  return {};
}

Result<void> check_statement_decorators(const Statement& statement) {
  // A function's own list is checked before its body. A nested definition in the body goes back
  // through check_statement_decorators, so any depth is reached.
  if (const auto* definition = statement.get_if<FunctionDef>()) {
    KORVANE_CHECK(check_decorator_list(definition->node.decorators, &definition->node));
    return check_body(definition->node.body);
  }
  // An assignment's list is checked with no function, which is what makes function-only decorators
  // fail on it.
  if (const auto* assignment = statement.get_if<Assignment>()) return check_decorator_list(assignment->decorators, nullptr);
  // Decorated statements inside a loop body are checked like any others.
  if (const auto* loop = statement.get_if<While>()) return check_body(loop->body);
  // Any other statement passes here without being examined.
  return {};
}

}  // namespace korvane::script::ast
