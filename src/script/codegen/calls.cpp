// The names a program's code calls and reads: a walk over the statements in the order
// they run, knowing at each call which functions are defined there.
#include "script/codegen/calls.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "script/builtins/core.hpp"
#include "script/builtins/mod.hpp"
#include "script/codegen/depth.hpp"
#include "script/codegen/resolve.hpp"
#include "script/codegen/walker.hpp"

namespace korvane::script::codegen {
namespace {

// Whether an assignment's value is a text the target keeps as an equation, which a call
// of its name without named arguments uses.
bool is_equation_text(const ast::Expr& value) {
  // Only a string literal counts, and only when its text holds an '=': "y = 2*x" qualifies,
  // "ratio" does not, and a text computed at run time never does.
  const auto* text = value.get_if<ast::StringLit>();
  return text != nullptr && text->text.find('=') != std::string::npos;
}

// Only for-expression variables bind inside an expression. They are found at any depth of
// operators and call arguments. Identifiers and texts bind nothing.
void collect_bound(const ast::Expr& expr, NameSet& names, std::size_t depth) {
  if (depth > kMaxCodegenDepth) return;  // the walks refuse such a tree themselves
  if (const auto* binary = expr.get_if<ast::BinaryOp>()) {
    collect_bound(*binary->left, names, depth + 1);
    collect_bound(*binary->right, names, depth + 1);
  } else if (const auto* call = expr.get_if<ast::Call>()) {
    for (const ast::Expr& arg : call->args) collect_bound(arg, names, depth + 1);
    for (const auto& [keyword, value] : call->kwargs) collect_bound(value, names, depth + 1);
  } else if (const auto* loop = expr.get_if<ast::ForExpr>()) {
    names.insert(loop->variable);
    collect_bound(*loop->iterable, names, depth + 1);
    collect_bound(*loop->body, names, depth + 1);
  }
}

// Every name goes into one flat set with no scoping. A parameter of one function or a name
// assigned in any body counts as bound for the whole program.
void collect_bound(const std::vector<ast::Statement>& statements, NameSet& names, std::size_t depth) {
  if (depth > kMaxCodegenDepth) return;
  for (const ast::Statement& statement : statements) {
    if (const auto* def = statement.get_if<ast::FunctionDef>()) {
      names.insert(def->node.name);
      names.insert(def->node.params.begin(), def->node.params.end());
      collect_bound(def->node.body, names, depth + 1);
    } else if (const auto* assignment = statement.get_if<ast::Assignment>()) {
      names.insert(assignment->name);
      // An expression's walk restarts at depth 0 whatever the statement depth, because its nesting
      // is limited on its own.
      collect_bound(assignment->value, names, 0);
    } else if (const auto* expression = statement.get_if<ast::Expression>()) {
      collect_bound(expression->expr, names, 0);
    } else if (const auto* ret = statement.get_if<ast::Return>()) {
      collect_bound(ret->value, names, 0);
    } else if (const auto* guard = statement.get_if<ast::GuardIf>()) {
      collect_bound(guard->condition, names, 0);
      collect_bound(guard->value, names, 0);
    } else if (const auto* loop = statement.get_if<ast::While>()) {
      collect_bound(loop->condition, names, 0);
      collect_bound(loop->body, names, depth + 1);
    } else if (const auto* import = statement.get_if<ast::Import>()) {
      if (const auto* symbols = std::get_if<ast::ImportSymbols>(&import->specifier)) {
        // An aliased symbol binds its alias, not its original name.
        for (const ast::ImportSymbol& symbol : symbols->symbols) names.insert(symbol.alias.value_or(symbol.name));
      } else if (const auto* alias = std::get_if<ast::ImportAlias>(&import->specifier)) {
        names.insert(alias->name);
      }
    }
  }
}

// The walk of `check_calls`.
class CallChecker {
 public:
  // Top-level function names are gathered before the walk, so a body may call a top-level function
  // that is defined after it.
  explicit CallChecker(const std::vector<ast::Statement>& statements) : program_(statements) {
    defined_.reserve(statements.size());
    for (const ast::Statement& statement : statements) {
      if (const auto* def = statement.get_if<ast::FunctionDef>()) top_functions_.insert(def->node.name);
    }
  }

  // defined_ keeps counts rather than a set, so an inner binding's exit does not remove an outer
  // binding of the same name. For example, an outer f counts 1, an inner f makes it 2, and leaving
  // the inner body brings it back to 1, so f stays callable.
  Generated<void> statements(const std::vector<ast::Statement>& body, std::size_t depth) {
    KORVANE_CHECK(check_depth(depth));
    // The names this body defines leave with it.
    std::vector<std::string_view> added;
    const auto define = [&](std::string_view name) {
      ++defined_[std::string(name)];
      added.push_back(name);
    };
    Generated<void> done = walk(body, depth, define);
    // This cleanup also runs when the walk failed, so defined_ stays balanced for the caller's own
    // cleanup.
    for (const std::string_view name : added) {
      if (const auto entry = defined_.find(name); entry != defined_.end() && --entry->second == 0) defined_.erase(entry);
    }
    return done;
  }

 private:
  template <class Define>
  Generated<void> walk(const std::vector<ast::Statement>& body, std::size_t depth, Define& define) {
    for (const ast::Statement& statement : body) {
      // A statement's own expressions are checked before its names are defined. An equation text's
      // assignment therefore cannot make its name callable inside its own value.
      KORVANE_CHECK(own_expressions(statement, [&](const ast::Expr& own) { return expr(own, depth + 1); }));
      if (const auto* def = statement.get_if<ast::FunctionDef>()) {
        define(def->node.name);  // a function may call itself
        // in_body_ lets calls inside any body reach top-level functions defined later. The old
        // value is restored so that leaving a nested definition keeps the outer state.
        const bool outer = std::exchange(in_body_, true);
        // Parameters are counted directly rather than through `define`, so they leave with the
        // function, not with the body around it.
        for (const std::string& param : def->node.params) ++defined_[param];
        Generated<void> inner = statements(def->node.body, depth + 1);
        for (const std::string& param : def->node.params) {
          // The entry is not checked against end because the loop above inserted every parameter.
          // A duplicated parameter is incremented and decremented the same number of times.
          if (const auto entry = defined_.find(param); --entry->second == 0) defined_.erase(entry);
        }
        in_body_ = outer;
        KORVANE_CHECK(std::move(inner));
      } else if (const auto* assignment = statement.get_if<ast::Assignment>()) {
        // Only an equation text makes an assigned name callable. After `g = 3`, a call `g()` is
        // refused unless g is bound some other way.
        if (is_equation_text(assignment->value)) define(assignment->name);
      } else if (const auto* loop = statement.get_if<ast::While>()) {
        // A while body shares the enclosing body's `define`. Its definitions stay in force for the
        // rest of that body and leave with it.
        KORVANE_CHECK(walk(loop->body, depth + 1, define));
      } else if (const auto* import = statement.get_if<ast::Import>()) {
        if (const auto* symbols = std::get_if<ast::ImportSymbols>(&import->specifier)) {
          for (const ast::ImportSymbol& symbol : symbols->symbols) define(symbol.alias ? *symbol.alias : symbol.name);
        } else if (const auto* alias = std::get_if<ast::ImportAlias>(&import->specifier)) {
          define(alias->name);
        }
      }
    }
    return {};
  }

  // Only operators, for-expressions and calls are walked. Every other expression holds no call
  // this walk checks.
  Generated<void> expr(const ast::Expr& expr, std::size_t depth) {
    KORVANE_CHECK(check_depth(depth));
    if (const auto* binary = expr.get_if<ast::BinaryOp>()) {
      KORVANE_CHECK(this->expr(*binary->left, depth + 1));
      return this->expr(*binary->right, depth + 1);
    }
    if (const auto* loop = expr.get_if<ast::ForExpr>()) {
      KORVANE_CHECK(this->expr(*loop->iterable, depth + 1));
      return this->expr(*loop->body, depth + 1);
    }
    const auto* call = expr.get_if<ast::Call>();
    if (call == nullptr) return {};
    // The refusal comes before the arguments are walked, so the outermost undefined call is named.
    // For `h(k(1))` with neither defined, the message names 'h'.
    if (!callable(call->name)) return refuse(fmt::format("Undefined function '{}'", call->name));
    for (const ast::Expr& arg : call->args) KORVANE_CHECK(this->expr(arg, depth + 1));
    for (const auto& [keyword, value] : call->kwargs) KORVANE_CHECK(this->expr(value, depth + 1));
    return {};
  }

  bool callable(std::string_view name) {
    // The lookup order matters. Logical operators come first, then core built-ins, then family
    // members the program leaves unbound, then derivatives, and last the script's own bindings in
    // scope.
    if (name == ast::reserved::op_or || name == ast::reserved::op_and || name == ast::reserved::op_not) return true;
    if (find_core_builtin(name) != nullptr) return true;
    if (names_builtin_family_member(name) && calls_builtin(name, bound())) return true;
    // f'(x): the derivative of what f names, which the generators refuse in their own words.
    if (const std::size_t base = name.find_last_not_of('\''); base + 1 < name.size() && base != std::string_view::npos) {
      return bound().contains(name.substr(0, base + 1));
    }
    return defined_.contains(name) || (in_body_ && top_functions_.contains(name));
  }

  // The names the program binds, collected at the first call that asks.
  const NameSet& bound() {
    // The set is computed on the first derivative or family-member call and reused afterwards.
    if (!bound_) bound_ = bound_names(program_);
    return *bound_;
  }

  // This is a reference: the statements passed to the constructor must outlive the checker, as
  // they do in check_calls.
  const std::vector<ast::Statement>& program_;
  std::optional<NameSet> bound_;
  NameSet top_functions_;
  NameMap<std::size_t> defined_;  // names bound where the walk stands, with how often
  bool in_body_ = false;          // inside a function body
};

}  // namespace

bool names_builtin_family_member(std::string_view name) {
  // The static set is built once, on the first call, from the three families' member lists. A
  // family for which domain_members gives nothing adds no names.
  static const NameSet members = [] {
    NameSet all;
    for (const std::string_view family : {"calc", "array", "plot"}) {
      if (const auto listed = domain_members(family)) all.insert(listed->begin(), listed->end());
    }
    return all;
  }();
  return members.contains(name);
}

// A core built-in wins even when the program binds the same name. A family member counts as a
// built-in only when the program binds it nowhere.
bool calls_builtin(std::string_view name, const NameSet& bound) {
  if (find_core_builtin(name) != nullptr) return true;
  return names_builtin_family_member(name) && !bound.contains(name);
}

NameSet bound_names(const std::vector<ast::Statement>& statements) {
  NameSet names;
  names.reserve(statements.size());
  collect_bound(statements, names, 0);
  return names;
}

Generated<void> check_calls(const std::vector<ast::Statement>& statements) {
  CallChecker checker(statements);
  // The walk starts at depth 0 with in_body_ false, so a top-level call sees only functions
  // defined before it plus equation texts and imports met so far.
  return checker.statements(statements, 0);
}

Generated<void> check_reads(const std::vector<ast::Statement>& statements, std::string_view target) {
  // The resolution's result is discarded; only its refusal matters here.
  KORVANE_CHECK(resolve_names(statements, target, true, nullptr));
  return {};
}

std::unexpected<std::string> caller_binding_refusal(std::string_view function, bool read, std::string_view name,
                                                    std::string_view caller, std::string_view target,
                                                    std::string_view what) {
  // With function "f", read true, name "x", caller "'g'", target "C" and what "Function", the
  // message reads: "Function 'f' reads 'x' as bound where it is called, and 'g' calls it with a
  // 'x' of its own: C codegen cannot write what the script reads". Index {5} puts `what` first.
  const std::string_view verb = read ? "reads" : "calls";
  return refuse(fmt::format(
      "{5} '{0}' {1} '{2}' as bound where it is called, and {3} calls it with a '{2}' of its own: {4} codegen "
      "cannot write what the script {1}",
      function, verb, name, caller, target, what));
}

}  // namespace korvane::script::codegen
