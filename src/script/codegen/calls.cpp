// The names a program's code calls and reads: a walk over the statements in the order
// they run, knowing at each call which functions are defined there.
#include "script/codegen/calls.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>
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
  const auto* text = value.get_if<ast::StringLit>();
  return text != nullptr && text->text.find('=') != std::string::npos;
}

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

void collect_bound(const std::vector<ast::Statement>& statements, NameSet& names, std::size_t depth) {
  if (depth > kMaxCodegenDepth) return;
  for (const ast::Statement& statement : statements) {
    if (const auto* def = statement.get_if<ast::FunctionDef>()) {
      names.insert(def->node.name);
      names.insert(def->node.params.begin(), def->node.params.end());
      collect_bound(def->node.body, names, depth + 1);
    } else if (const auto* assignment = statement.get_if<ast::Assignment>()) {
      names.insert(assignment->name);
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
        for (const ast::ImportSymbol& symbol : symbols->symbols) names.insert(symbol.alias.value_or(symbol.name));
      } else if (const auto* alias = std::get_if<ast::ImportAlias>(&import->specifier)) {
        names.insert(alias->name);
      }
    }
  }
}

// Runs `check` over each expression `statement` holds itself: a loop's condition, not its
// body; nothing of a function definition.
template <class Check>
Generated<void> own_expressions(const ast::Statement& statement, Check&& check) {
  if (const auto* assignment = statement.get_if<ast::Assignment>()) return check(assignment->value);
  if (const auto* expression = statement.get_if<ast::Expression>()) return check(expression->expr);
  if (const auto* ret = statement.get_if<ast::Return>()) return check(ret->value);
  if (const auto* guard = statement.get_if<ast::GuardIf>()) {
    KORVANE_CHECK(check(guard->condition));
    return check(guard->value);
  }
  if (const auto* loop = statement.get_if<ast::While>()) return check(loop->condition);
  return {};
}

// The walk of `check_calls`.
class CallChecker {
 public:
  explicit CallChecker(const std::vector<ast::Statement>& statements) : program_(statements) {
    defined_.reserve(statements.size());
    for (const ast::Statement& statement : statements) {
      if (const auto* def = statement.get_if<ast::FunctionDef>()) top_functions_.insert(def->node.name);
    }
  }

  Generated<void> statements(const std::vector<ast::Statement>& body, std::size_t depth) {
    KORVANE_CHECK(check_depth(depth));
    // The names this body defines leave with it.
    std::vector<std::string_view> added;
    const auto define = [&](std::string_view name) {
      ++defined_[std::string(name)];
      added.push_back(name);
    };
    Generated<void> done = walk(body, depth, define);
    for (const std::string_view name : added) {
      if (const auto entry = defined_.find(name); entry != defined_.end() && --entry->second == 0) defined_.erase(entry);
    }
    return done;
  }

 private:
  template <class Define>
  Generated<void> walk(const std::vector<ast::Statement>& body, std::size_t depth, Define& define) {
    for (const ast::Statement& statement : body) {
      KORVANE_CHECK(own_expressions(statement, [&](const ast::Expr& own) { return expr(own, depth + 1); }));
      if (const auto* def = statement.get_if<ast::FunctionDef>()) {
        define(def->node.name);  // a function may call itself
        const bool outer = std::exchange(in_body_, true);
        for (const std::string& param : def->node.params) ++defined_[param];
        Generated<void> inner = statements(def->node.body, depth + 1);
        for (const std::string& param : def->node.params) {
          if (const auto entry = defined_.find(param); --entry->second == 0) defined_.erase(entry);
        }
        in_body_ = outer;
        KORVANE_CHECK(std::move(inner));
      } else if (const auto* assignment = statement.get_if<ast::Assignment>()) {
        if (is_equation_text(assignment->value)) define(assignment->name);
      } else if (const auto* loop = statement.get_if<ast::While>()) {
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
    if (!callable(call->name)) return refuse(fmt::format("Undefined function '{}'", call->name));
    for (const ast::Expr& arg : call->args) KORVANE_CHECK(this->expr(arg, depth + 1));
    for (const auto& [keyword, value] : call->kwargs) KORVANE_CHECK(this->expr(value, depth + 1));
    return {};
  }

  bool callable(std::string_view name) {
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
    if (!bound_) bound_ = bound_names(program_);
    return *bound_;
  }

  const std::vector<ast::Statement>& program_;
  std::optional<NameSet> bound_;
  NameSet top_functions_;
  NameMap<std::size_t> defined_;  // names bound where the walk stands, with how often
  bool in_body_ = false;          // inside a function body
};

}  // namespace

bool names_builtin_family_member(std::string_view name) {
  static const NameSet members = [] {
    NameSet all;
    for (const std::string_view family : {"calc", "array", "plot"}) {
      if (const auto listed = domain_members(family)) all.insert(listed->begin(), listed->end());
    }
    return all;
  }();
  return members.contains(name);
}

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
  return checker.statements(statements, 0);
}

Generated<void> check_reads(const std::vector<ast::Statement>& statements, std::string_view target) {
  KORVANE_CHECK(resolve_names(statements, target, true, nullptr));
  return {};
}

std::unexpected<std::string> caller_binding_refusal(std::string_view function, bool read, std::string_view name,
                                                    std::string_view caller, std::string_view target) {
  const std::string_view verb = read ? "reads" : "calls";
  return refuse(fmt::format(
      "Function '{0}' {1} '{2}' as bound where it is called, and {3} calls it with a '{2}' of its own: {4} codegen "
      "cannot write what the script {1}",
      function, verb, name, caller, target));
}

bool CallerReads::step_back(Walk& walk) {
  if (walk.work.empty()) return false;
  const auto [function, source] = walk.work.back();
  walk.work.pop_back();
  if (const auto callers = callers_.find(function); callers != callers_.end()) {
    for (const std::string& caller : callers->second) {
      if (walk.found.try_emplace(caller, source).second) walk.work.emplace_back(caller, source);
    }
  }
  return true;
}

const NameSet* CallerReads::reads_reached(std::string_view called, Walk& back) {
  if (const auto known = reads_reached_.find(called); known != reads_reached_.end()) return &known->second;
  NameSet names;
  NameSet visited{std::string(called)};
  std::vector<std::string_view> work{called};
  while (!work.empty()) {
    if (!step_back(back)) return nullptr;
    const std::string_view function = work.back();
    work.pop_back();
    if (const auto reads = reads_.find(function); reads != reads_.end()) names.insert(reads->second.begin(), reads->second.end());
    if (const auto callees = callees_.find(function); callees != callees_.end()) {
      for (const std::string& callee : callees->second) {
        if (visited.insert(callee).second) work.push_back(callee);
      }
    }
  }
  return &reads_reached_.emplace(std::string(called), std::move(names)).first->second;
}

const std::string* CallerReads::reader(std::string_view name, std::string_view called) {
  if (!collected_) collect();
  const auto readers = readers_.find(name);
  if (readers == readers_.end()) return nullptr;
  auto walk = walks_.find(name);
  if (walk == walks_.end()) {
    // The functions that run a reader of `name`: from each reader, its callers, once each.
    walk = walks_.emplace(std::string(name), Walk{}).first;
    for (const std::string& function : readers->second) {
      if (walk->second.found.try_emplace(function, function).second) walk->second.work.emplace_back(function, function);
    }
  }
  Walk& back = walk->second;
  if (!back.work.empty()) {
    // Which functions reach a reader of the name, or which names the called one reaches:
    // the two walks go on in turn until one ends (each step of the second is one of the
    // first's kept for the next call). The first ends the answer naming a reader.
    if (const NameSet* reads = reads_reached(called, back); reads != nullptr && !reads->contains(name)) return nullptr;
    while (step_back(back)) {
    }
  }
  const auto function = back.found.find(called);
  return function == back.found.end() ? nullptr : &function->second;
}

namespace {

// The names a body binds itself: its parameters, and what it assigns, defines or imports
// at any depth of its loops.
void own_bindings(const std::vector<ast::Statement>& body, NameSet& names, std::size_t depth) {
  if (depth > kMaxCodegenDepth) return;
  for (const ast::Statement& statement : body) {
    if (const auto* assignment = statement.get_if<ast::Assignment>()) {
      names.insert(assignment->name);
    } else if (const auto* def = statement.get_if<ast::FunctionDef>()) {
      names.insert(def->node.name);
    } else if (const auto* loop = statement.get_if<ast::While>()) {
      own_bindings(loop->body, names, depth + 1);
    } else if (const auto* import = statement.get_if<ast::Import>()) {
      if (const auto* symbols = std::get_if<ast::ImportSymbols>(&import->specifier)) {
        for (const ast::ImportSymbol& symbol : symbols->symbols) names.insert(symbol.alias.value_or(symbol.name));
      }
    }
  }
}

// The collection of CallerReads: each function body's reads of names it does not bind,
// and its calls.
class ReadCollector {
 public:
  ReadCollector(NameMap<std::vector<std::string>>& readers, NameMap<std::vector<std::string>>& callers,
                NameMap<std::vector<std::string>>& reads, NameMap<std::vector<std::string>>& callees)
      : readers_(readers), callers_(callers), reads_(reads), callees_(callees) {}

  void statements(const std::vector<ast::Statement>& body, const std::string* function, const NameSet* own,
                  std::size_t depth) {
    if (depth > kMaxCodegenDepth) return;
    for (const ast::Statement& statement : body) {
      if (const auto* def = statement.get_if<ast::FunctionDef>()) {
        NameSet names(def->node.params.begin(), def->node.params.end());
        own_bindings(def->node.body, names, depth + 1);
        NameSet seen;
        std::swap(seen, seen_);
        statements(def->node.body, &def->node.name, &names, depth + 1);
        std::swap(seen, seen_);
      } else if (const auto* loop = statement.get_if<ast::While>()) {
        if (function != nullptr) expr(loop->condition, *function, *own, depth + 1);
        statements(loop->body, function, own, depth + 1);
      } else if (function != nullptr) {
        (void)own_expressions(statement, [&](const ast::Expr& value) -> Generated<void> {
          expr(value, *function, *own, depth + 1);
          return {};
        });
      }
    }
  }

 private:
  void expr(const ast::Expr& expr, const std::string& function, const NameSet& own, std::size_t depth) {
    if (depth > kMaxCodegenDepth) return;
    if (const auto* identifier = expr.get_if<ast::Identifier>()) {
      const std::string& name = identifier->name;
      if (is_raw_block(name) || own.contains(name) || std::ranges::find(bound_, name) != bound_.end()) return;
      if (seen_.insert(name).second) {
        readers_[name].push_back(function);
        reads_[function].push_back(name);
      }
    } else if (const auto* binary = expr.get_if<ast::BinaryOp>()) {
      this->expr(*binary->left, function, own, depth + 1);
      if (binary->op != ast::BinOp::Convert) this->expr(*binary->right, function, own, depth + 1);  // unit text
    } else if (const auto* loop = expr.get_if<ast::ForExpr>()) {
      this->expr(*loop->iterable, function, own, depth + 1);
      bound_.push_back(loop->variable);
      this->expr(*loop->body, function, own, depth + 1);
      bound_.pop_back();
    } else if (const auto* call = expr.get_if<ast::Call>()) {
      if (call->name == ast::reserved::let && call->args.size() == 3 && call->args[0].is<ast::Identifier>()) {
        this->expr(call->args[1], function, own, depth + 1);
        bound_.push_back(call->args[0].get_if<ast::Identifier>()->name);
        this->expr(call->args[2], function, own, depth + 1);
        bound_.pop_back();
        return;
      }
      if (called_.insert({call->name, function}).second) {
        callers_[call->name].push_back(function);
        callees_[function].push_back(call->name);
      }
      for (std::size_t i = 0; i < call->args.size(); ++i) {
        if (i == 1 && call->name == ast::reserved::format && call->args[i].is<ast::Identifier>()) continue;  // a code
        this->expr(call->args[i], function, own, depth + 1);
      }
      for (const auto& [keyword, value] : call->kwargs) this->expr(value, function, own, depth + 1);
    }
  }

  NameMap<std::vector<std::string>>& readers_;
  NameMap<std::vector<std::string>>& callers_;
  NameMap<std::vector<std::string>>& reads_;
  NameMap<std::vector<std::string>>& callees_;
  NameSet seen_;                          // the names the body being collected reads, each entered once
  std::set<std::pair<std::string, std::string>> called_;  // (callee, caller), each entered once
  std::vector<std::string_view> bound_;   // for-variables and `where` names around the expression
};

// The walk of check_caller_bindings: the names bound around each call.
class BindingChecker {
 public:
  BindingChecker(CallerReads& reads, std::string_view target) : reads_(reads), target_(target) {}

  Generated<void> statements(const std::vector<ast::Statement>& body, std::string_view function, std::size_t depth) {
    KORVANE_CHECK(check_depth(depth));
    for (const ast::Statement& statement : body) {
      KORVANE_CHECK(own_expressions(statement, [&](const ast::Expr& value) { return expr(value, function, depth + 1); }));
      if (const auto* def = statement.get_if<ast::FunctionDef>()) {
        KORVANE_CHECK(statements(def->node.body, def->node.name, depth + 1));
      } else if (const auto* loop = statement.get_if<ast::While>()) {
        KORVANE_CHECK(statements(loop->body, function, depth + 1));
      }
    }
    return {};
  }

  Generated<void> expr(const ast::Expr& expr, std::string_view function, std::size_t depth) {
    KORVANE_CHECK(check_depth(depth));
    if (const auto* binary = expr.get_if<ast::BinaryOp>()) {
      KORVANE_CHECK(this->expr(*binary->left, function, depth + 1));
      return this->expr(*binary->right, function, depth + 1);
    }
    if (const auto* loop = expr.get_if<ast::ForExpr>()) {
      KORVANE_CHECK(this->expr(*loop->iterable, function, depth + 1));
      bound_.push_back(loop->variable);
      Generated<void> done = this->expr(*loop->body, function, depth + 1);
      bound_.pop_back();
      return done;
    }
    if (const auto* text = expr.get_if<ast::StringLit>(); text != nullptr && !bound_.empty()) {
      // A placeholder runs with the names bound around its text (the texts outside any
      // binding are checked as their placeholders are planned).
      if (text->text.find('{') == std::string::npos) return {};
      for (const StrPart& part : split_interpolated(text->text)) {
        if (const auto* embedded = std::get_if<Embedded>(&part)) KORVANE_CHECK(this->expr(embedded->expr, function, depth + 1));
      }
      return {};
    }
    const auto* call = expr.get_if<ast::Call>();
    if (call == nullptr) return {};
    if (call->name == ast::reserved::let && call->args.size() == 3 && call->args[0].is<ast::Identifier>()) {
      KORVANE_CHECK(this->expr(call->args[1], function, depth + 1));
      bound_.push_back(call->args[0].get_if<ast::Identifier>()->name);
      Generated<void> done = this->expr(call->args[2], function, depth + 1);
      bound_.pop_back();
      return done;
    }
    for (const std::string_view name : bound_) {
      if (const std::string* reader = reads_.reader(name, call->name)) {
        return caller_binding_refusal(*reader, true, name,
                                      function.empty() ? std::string("the top level") : fmt::format("'{}'", function),
                                      target_);
      }
    }
    for (const ast::Expr& arg : call->args) KORVANE_CHECK(this->expr(arg, function, depth + 1));
    for (const auto& [keyword, value] : call->kwargs) KORVANE_CHECK(this->expr(value, function, depth + 1));
    return {};
  }

 private:
  CallerReads& reads_;
  std::string_view target_;
  std::vector<std::string_view> bound_;  // for-variables and `where` names around the expression
};

}  // namespace

void CallerReads::collect() {
  collected_ = true;
  ReadCollector collector(readers_, callers_, reads_, callees_);
  collector.statements(program_, nullptr, nullptr, 0);
}

Generated<void> check_caller_bindings(const ast::Expr& expr, std::string_view function, CallerReads& reads,
                                      std::string_view target) {
  BindingChecker checker(reads, target);
  return checker.expr(expr, function, 0);
}

Generated<void> check_caller_bindings(const std::vector<ast::Statement>& statements, CallerReads& reads,
                                      std::string_view target) {
  BindingChecker checker(reads, target);
  return checker.statements(statements, {}, 0);
}

}  // namespace korvane::script::codegen
