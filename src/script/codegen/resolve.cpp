// What each name of a program stands for where it is used: two walks over the statements
// in the order they run, knowing at each point what every name of the scope holds there.
// The first finds the names each function body takes from the places it is called from
// and which function calls which; those names pass from a body to its callers until they
// reach the scope that binds them; the second walk checks them at every call there.
// A name that no function binds can only come from the top level: it is not passed from
// body to body (a chain of calls would hand each body the names of all the bodies it
// reaches) but checked at each call of the top level by a walk over the functions the
// call reaches, each walked once while the names bound there stay bound.
#include "script/codegen/resolve.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <map>
#include <optional>
#include <unordered_set>
#include <utility>

#include "script/builtins/core.hpp"
#include "script/builtins/mod.hpp"
#include "script/codegen/calls.hpp"
#include "script/codegen/depth.hpp"
#include "script/codegen/walker.hpp"
#include "script/unit_registry.hpp"

namespace korvane::script::codegen {
namespace {

constexpr std::size_t kTop = 0;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// What a name holds at a point of the walk: a variable, or the function whose body is
// that scope (the top level is never one).
using Held = std::size_t;
constexpr Held kVariable = kTop;
// At a call in the scope that binds a function's name by a later definition: the script
// looks for the name further out, where the generated code finds it as well.
constexpr Held kFurtherOut = kNone;
// A member of a built-in family that a `use` binds the name to: it is called before the
// script's own functions from then on, and is no value (a read gives what an unbound
// name gives).
constexpr Held kImport = kNone - 1;

// One scope: the top level, or the body of one function definition; or, as a node of the
// calls only, the group of the functions a scope defines under one name more than once,
// which every call of that name from further in may call (the calls link to the group,
// the group to its functions: not each call to each function).
struct Scope {
  std::size_t parent = kNone;
  const ast::FunctionDefNode* def = nullptr;  // null at the top level; a group's first function
  bool group = false;
  std::string written;                        // the name its definition is written under
  NameSet values;                             // parameters, assigned and imported names, anywhere in it
  NameMap<std::vector<std::size_t>> defines;  // name -> the scopes of the functions defined under it, in order

  // Whether it binds `name`: a value, or a function it defines.
  bool binds(std::string_view name) const { return values.contains(name) || defines.contains(name); }
};

// A name a function body uses without binding it, which the script looks up where the
// function is called: `home` is the scope whose binding the generated code reads.
struct FreeName {
  std::size_t home;
  std::size_t set;  // the uses that must find one and the same binding
  bool read;        // read as a value somewhere, not only called
};

// The names bound at a point of a scope, with what each holds; a loop body's changes are
// undone when the body ends, as a loop may run no pass.
using Flow = ScopedNameMap<Held>;

class Resolver {
 public:
  Resolver(std::string_view target, bool check_reads, const PlaceholderPlan* plan)
      : target_(target), check_reads_(check_reads), plan_(plan) {}

  Generated<NameResolution> run(const std::vector<ast::Statement>& statements) {
    scopes_.emplace_back();
    KORVANE_CHECK(index(statements, kTop, 0));
    name_definitions(statements);
    {
      Flow top;
      top.reserve(statements.size());  // about a name per statement
      KORVANE_CHECK(walk(statements, kTop, top, 0));
    }
    KORVANE_CHECK(spread());
    // The second walk checks the names bodies take from where they are called, and finds
    // nothing else the first did not: without such names it has nothing to do.
    if (!free_.empty() || !top_reads_.empty()) {
      checking_ = true;
      checked_.assign(scopes_.size(), false);
      Flow top;
      top.reserve(statements.size());
      KORVANE_CHECK(walk(statements, kTop, top, 0));
    }
    NameResolution out;
    out.fresh = std::move(fresh_);
    for (std::size_t scope = 1; scope < scopes_.size(); ++scope) {
      if (scopes_[scope].group) continue;
      if (scopes_[scope].written != scopes_[scope].def->name) out.written.emplace(scopes_[scope].def, scopes_[scope].written);
    }
    // A member imported in a body is imported for the rest of the run, wherever it is
    // called from: its calls call the member.
    const auto decided = [&](std::string_view name) {
      return family_imports_.contains(name) && !importers_.contains(name);
    };
    for (const auto& [node, name] : member_calls_) {
      if (decided(name)) out.calls_import.emplace(node, true);
    }
    for (const auto& [node, use] : resolved_) {
      if (scopes_[use.second].written != use.first) out.written.insert_or_assign(node, scopes_[use.second].written);
      if (decided(use.first)) out.calls_import.insert_or_assign(node, false);
    }
    // A `use` in a body binds its name for the rest of the run once the body runs, and
    // the generated code in the body only: a call it does not bind calls the function
    // where no such body may have run.
    for (const auto& [node, name] : calls_not_imported_) {
      for (const std::size_t body : importers_.find(name)->second) {
        const std::string& function = scopes_[body].def->name;
        if (!mentioned_.contains(function)) continue;
        return refuse(fmt::format(
            "'{0}' is bound by a `use` in function '{1}', which the script keeps for the rest of the run once '{1}' has "
            "run: {2} codegen binds it inside '{1}' only, and cannot write this call of '{0}' as the script makes it",
            name, function, target_));
      }
      out.calls_import.insert_or_assign(node, false);
    }
    for (const Pending& use : pending_) {
      const std::optional<Held>& held = sets_[find(free_[use.scope].find(use.name)->second.set)].held;
      if (held && decided(use.name)) out.calls_import.insert_or_assign(use.node, *held == kImport);
      if (held && *held != kVariable && *held != kFurtherOut && *held != kImport && scopes_[*held].written != use.name) {
        out.written.insert_or_assign(use.node, scopes_[*held].written);
      }
    }
    return out;
  }

 private:
  // A use whose function is known only from the calls of its scope.
  struct Pending {
    const void* node;
    std::size_t scope;
    std::string name;
  };
  // A set of uses of a name that must find one binding, and the one they found.
  struct Set {
    std::size_t parent;
    std::optional<Held> held;
    std::size_t origin;  // the function whose body uses the name
  };

  Generated<void> index(const std::vector<ast::Statement>& body, std::size_t scope, std::size_t depth) {
    KORVANE_CHECK(check_depth(depth));
    for (const ast::Statement& statement : body) {
      if (const auto* def = statement.get_if<ast::FunctionDef>()) {
        const std::size_t inner = scopes_.size();
        scopes_.emplace_back();
        scopes_[inner].parent = scope;
        scopes_[inner].def = &def->node;
        scopes_[inner].written = def->node.name;
        scopes_[inner].values.insert(def->node.params.begin(), def->node.params.end());
        scopes_[scope].defines[def->node.name].push_back(inner);
        functions_.insert(def->node.name);
        KORVANE_CHECK(index(def->node.body, inner, depth + 1));
      } else if (const auto* assignment = statement.get_if<ast::Assignment>()) {
        scopes_[scope].values.insert(assignment->name);
      } else if (const auto* loop = statement.get_if<ast::While>()) {
        if (scope == kTop) ++top_loops_;
        Generated<void> done = index(loop->body, scope, depth + 1);
        if (scope == kTop) --top_loops_;
        KORVANE_CHECK(std::move(done));
      } else if (const auto* import = statement.get_if<ast::Import>()) {
        if (const auto* symbols = std::get_if<ast::ImportSymbols>(&import->specifier)) {
          const bool family = domain_members(import->path).has_value();
          for (const ast::ImportSymbol& symbol : symbols->symbols) {
            if (family) {
              family_imports_.insert(symbol.alias.value_or(symbol.name));
              if (scope != kTop) importers_[symbol.alias.value_or(symbol.name)].push_back(scope);
              if (scope == kTop && top_loops_ > 0) loop_imports_.insert(symbol.alias.value_or(symbol.name));
            } else {
              scopes_[scope].values.insert(symbol.alias.value_or(symbol.name));
            }
          }
        } else if (const auto* alias = std::get_if<ast::ImportAlias>(&import->specifier)) {
          scopes_[scope].values.insert(alias->name);
        }
      }
    }
    return {};
  }

  // A definition is written under a fresh name where its name is already a function of
  // the top level defined before it, or, inside a body, where a scope around it binds
  // the name, or its own body binds it otherwise or defined it before.
  void name_definitions(const std::vector<ast::Statement>& statements) {
    std::optional<NameSet> taken;  // the names the program binds, and their camel case: collected when first needed
    // By name, the number its next fresh name starts from (the ones below are taken).
    NameMap<std::size_t> next;
    const auto fresh_name = [&](const std::string& name) {
      if (!taken) {
        taken = bound_names(statements);
        for (const std::string& bound : NameSet(*taken)) taken->insert(snake_to_camel(bound));
      }
      std::size_t& start = next.try_emplace(name, 2).first->second;
      for (std::size_t k = start;; ++k) {
        std::string candidate = fmt::format("{}_{}", name, k);
        std::string camel = snake_to_camel(candidate);
        if (taken->contains(candidate) || taken->contains(camel) || find_core_builtin(candidate) != nullptr) continue;
        start = k + 1;
        taken->insert(std::move(camel));
        taken->insert(candidate);
        return candidate;
      }
    };
    for (std::size_t inner = 1; inner < scopes_.size(); ++inner) {
      Scope& scope = scopes_[inner];
      const Scope& around = scopes_[scope.parent];
      const std::string& name = scope.def->name;
      bool fresh = around.defines.find(name)->second.front() != inner;
      if (scope.parent != kTop) {
        fresh = fresh || around.values.contains(name);
        for (std::size_t outer = around.parent; !fresh && outer != kNone; outer = scopes_[outer].parent) {
          fresh = scopes_[outer].binds(name);
        }
      }
      if (!fresh) continue;
      scope.written = fresh_name(name);
      fresh_.insert(scope.written);
    }
    for (std::size_t inner = 1; inner < scopes_.size(); ++inner) {
      local_names_.insert(scopes_[inner].values.begin(), scopes_[inner].values.end());
      for (const auto& [name, defined] : scopes_[inner].defines) local_names_.insert(name);
    }
    NameMap<std::size_t> definitions;
    for (std::size_t inner = 1; inner < scopes_.size(); ++inner) ++definitions[scopes_[inner].def->name];
    for (const auto& [name, defined] : scopes_[kTop].defines) {
      if (definitions.find(name)->second == 1 && !scopes_[kTop].values.contains(name) && !family_imports_.contains(name)) {
        single_top_functions_.insert(name);
      }
    }
  }

  // Whether `scope` binds `name` itself: a value, or a function it defines under that
  // name first (one written under a fresh name leaves the name to the scopes around).
  bool owns(std::size_t scope, std::string_view name) const {
    if (scopes_[scope].values.contains(name)) return true;
    const auto defined = scopes_[scope].defines.find(name);
    return defined != scopes_[scope].defines.end() && scopes_[defined->second.front()].written == name;
  }

  Generated<void> walk(const std::vector<ast::Statement>& body, std::size_t scope, Flow& flow, std::size_t depth) {
    KORVANE_CHECK(check_depth(depth));
    const auto expression = [&](const ast::Expr& value) { return expr(value, scope, flow, depth + 1); };
    for (const ast::Statement& statement : body) {
      if (const auto* assignment = statement.get_if<ast::Assignment>()) {
        KORVANE_CHECK(expression(assignment->value));
        flow.bind(assignment->name, kVariable);
      } else if (const auto* line = statement.get_if<ast::Expression>()) {
        KORVANE_CHECK(expression(line->expr));
      } else if (const auto* ret = statement.get_if<ast::Return>()) {
        KORVANE_CHECK(expression(ret->value));
      } else if (const auto* guard = statement.get_if<ast::GuardIf>()) {
        KORVANE_CHECK(expression(guard->condition));
        KORVANE_CHECK(expression(guard->value));
      } else if (const auto* loop = statement.get_if<ast::While>()) {
        // From its second pass on, and after it, the loop's `use` statements are in force.
        const bool outermost = scope == kTop && !in_top_loop_;
        if (outermost && !loop_imports_.empty()) loop_imports(loop->body, depth + 1);
        KORVANE_CHECK(expression(loop->condition));
        const std::size_t mark = flow.open();
        const std::size_t checked_mark = checked_log_.size();
        if (outermost) in_top_loop_ = true;
        Generated<void> done = walk(loop->body, scope, flow, depth + 1);
        if (outermost) in_top_loop_ = false;
        flow.close(mark);
        if (scope == kTop) {
          // What the body bound is unbound again: the functions found with it are not.
          for (; checked_log_.size() > checked_mark; checked_log_.pop_back()) checked_[checked_log_.back()] = false;
        }
        KORVANE_CHECK(std::move(done));
      } else if (const auto* def = statement.get_if<ast::FunctionDef>()) {
        const std::size_t inner = scope_of(&def->node);
        // An imported member of a family stays before the function.
        if (const Held* held = flow.find(def->node.name); held == nullptr || *held != kImport) flow.bind(def->node.name, inner);
        Flow own;
        for (const std::string& param : def->node.params) own.bind(param, kVariable);
        KORVANE_CHECK(walk(def->node.body, inner, own, depth + 1));
      } else if (const auto* import = statement.get_if<ast::Import>()) {
        if (const auto* symbols = std::get_if<ast::ImportSymbols>(&import->specifier)) {
          const Held held = domain_members(import->path) ? kImport : kVariable;
          for (const ast::ImportSymbol& symbol : symbols->symbols) flow.bind(symbol.alias.value_or(symbol.name), held);
        } else if (const auto* alias = std::get_if<ast::ImportAlias>(&import->specifier)) {
          flow.bind(alias->name, kVariable);
        }
      }
    }
    return {};
  }

  // Marks the names the `use` statements of a top-level loop's body bind to members as reached.
  void loop_imports(const std::vector<ast::Statement>& body, std::size_t depth) {
    if (depth > kMaxCodegenDepth) return;
    for (const ast::Statement& statement : body) {
      if (const auto* loop = statement.get_if<ast::While>()) {
        loop_imports(loop->body, depth + 1);
      } else if (const auto* import = statement.get_if<ast::Import>()) {
        if (const auto* symbols = std::get_if<ast::ImportSymbols>(&import->specifier)) {
          for (const ast::ImportSymbol& symbol : symbols->symbols) {
            if (loop_imports_.contains(symbol.alias.value_or(symbol.name))) {
              loop_imports_reached_.insert(symbol.alias.value_or(symbol.name));
            }
          }
        }
      }
    }
  }

  std::size_t scope_of(const ast::FunctionDefNode* def) {
    if (scope_index_.empty()) {
      for (std::size_t scope = 1; scope < scopes_.size(); ++scope) {
        if (!scopes_[scope].group) scope_index_.emplace(scopes_[scope].def, scope);
      }
    }
    return scope_index_.find(def)->second;
  }

  Generated<void> expr(const ast::Expr& expr, std::size_t scope, Flow& flow, std::size_t depth) {
    KORVANE_CHECK(check_depth(depth));
    if (const auto* identifier = expr.get_if<ast::Identifier>()) {
      if (is_raw_block(identifier->name)) return text(identifier, raw_block_text(identifier->name), scope, flow, depth);
      if (!checking_ && !importers_.empty()) mentioned_.insert(identifier->name);
      if (std::ranges::find(loop_variables_, identifier->name) != loop_variables_.end()) return {};
      return use(identifier, identifier->name, true, scope, flow);
    }
    if (const auto* text = expr.get_if<ast::StringLit>()) return this->text(text, text->text, scope, flow, depth);
    if (const auto* binary = expr.get_if<ast::BinaryOp>()) {
      KORVANE_CHECK(this->expr(*binary->left, scope, flow, depth + 1));
      if (binary->op == ast::BinOp::Convert) return {};  // the unit is text
      if (const auto* unit = binary->right->get_if<ast::Identifier>(); unit != nullptr && binary->group_before_unit) {
        units_after_values_.insert(unit->name);
      }
      return this->expr(*binary->right, scope, flow, depth + 1);
    }
    if (const auto* call = expr.get_if<ast::Call>()) {
      if (!checking_ && !importers_.empty()) mentioned_.insert(call->name);
      if (functions_.contains(call->name) && find_core_builtin(call->name) == nullptr) KORVANE_CHECK(use(call, call->name, false, scope, flow));
      for (std::size_t i = 0; i < call->args.size(); ++i) {
        if (i == 1 && call->name == ast::reserved::format && call->args[i].is<ast::Identifier>()) continue;  // a code
        KORVANE_CHECK(this->expr(call->args[i], scope, flow, depth + 1));
      }
      for (const auto& [keyword, value] : call->kwargs) KORVANE_CHECK(this->expr(value, scope, flow, depth + 1));
      return {};
    }
    if (const auto* loop = expr.get_if<ast::ForExpr>()) {
      KORVANE_CHECK(this->expr(*loop->iterable, scope, flow, depth + 1));
      loop_variables_.push_back(loop->variable);
      Generated<void> body = this->expr(*loop->body, scope, flow, depth + 1);
      loop_variables_.pop_back();
      return body;
    }
    return {};  // literals
  }

  // The placeholders of a text, as the plan writes them. Without a plan, their calls
  // are still calls of the functions (the planner checks the names they read).
  Generated<void> text(const void* key, std::string_view text, std::size_t scope, Flow& flow, std::size_t depth) {
    const bool outer = std::exchange(in_text_, true);
    Generated<void> done;
    if (plan_ != nullptr) {
      if (const auto planned = plan_->find(key); planned != plan_->end()) done = placeholders(planned->second, scope, flow, depth);
    } else if (text.find('{') != std::string_view::npos) {
      done = placeholders(split_interpolated(text), scope, flow, depth);
    }
    in_text_ = outer;
    return done;
  }

  Generated<void> placeholders(const std::vector<StrPart>& parts, std::size_t scope, Flow& flow, std::size_t depth) {
    for (const StrPart& part : parts) {
      if (const auto* embedded = std::get_if<Embedded>(&part)) KORVANE_CHECK(expr(embedded->expr, scope, flow, depth + 1));
    }
    return {};
  }

  std::unexpected<std::string> unbound_read(std::string_view name) const {
    // The script reads a unit's name as one of that unit (after a value written before
    // it, as the unit of that value), any other as its own text.
    const bool unit = unit_registry().get_unit(name).has_value();
    const std::string reading = !unit                                  ? "as its own text"
                                : units_after_values_.contains(name) ? "as the unit of the value written before it"
                                                                       : fmt::format("as 1 {}", name);
    return refuse(fmt::format("'{}' is read where nothing binds it (the script reads it {}), which {} codegen cannot write",
                              name, reading, target_));
  }

  // A read (`read`) or a call of `name` in `scope`, where the walk stands.
  Generated<void> use(const void* node, std::string_view name, bool read, std::size_t scope, const Flow& flow) {
    // A `use` in a top-level loop stays in force once the loop has run: a call where it
    // is not known to be (after the loop, or in a body) may call either.
    if (!read && !checking_ && loop_imports_.contains(name) && (scope != kTop || loop_imports_reached_.contains(name))) {
      if (const Held* held = flow.find(name); held == nullptr || *held != kImport) {
        return refuse(fmt::format(
            "'{0}' is bound by a `use` in a while loop of the top level, which the script keeps for the rest of the "
            "run once the loop has run: {1} codegen binds it inside the loop only, and cannot write this call of '{0}' "
            "as the script makes it",
            name, target_));
      }
    }
    if (!read && !checking_ && importers_.contains(name)) {
      const Held* held = flow.find(name);
      if (held == nullptr || *held != kImport) calls_not_imported_.emplace_back(node, name);
    }
    if (const Held* held = flow.find(name); held != nullptr && !(read && *held == kImport)) {
      if (*held == kVariable) return {};
      if (*held == kImport) {
        if (!checking_) member_calls_.insert_or_assign(node, std::string(name));
        return {};
      }
      if (!checking_) resolved_.insert_or_assign(node, std::pair<std::string, std::size_t>(name, *held));
      return call_site(scope, *held, flow);
    }
    const bool checked = read && check_reads_ && !in_text_;
    if (scope == kTop || owns(scope, name)) return checked ? unbound_read(name) : Generated<void>{};
    std::size_t home = scopes_[scope].parent;
    while (home != kNone && !scopes_[home].binds(name)) home = scopes_[home].parent;
    if (home == kNone) return checked ? unbound_read(name) : Generated<void>{};
    const bool function = functions_.contains(name);
    if (!(check_reads_ && !in_text_) && !function) return {};
    if (!checking_) {
      if (!local_names_.contains(name) && (!function || single_top_functions_.contains(name))) {
        // Only the top level binds it (`home` is the top), and to one value wherever it
        // is bound: only whether it is bound at each call there is in question.
        if (read && check_reads_ && !in_text_) top_reads_[scope].push_back(name);
      } else {
        add_free(scope, name, home, read, scope);
        if (function) pending_.push_back({node, scope, std::string(name)});
      }
    }
    // The function it may call: any defined under that name in a scope around.
    if (!function) return {};
    for (std::size_t outer = scopes_[scope].parent; outer != kNone; outer = scopes_[outer].parent) {
      if (const auto defined = scopes_[outer].defines.find(name); defined != scopes_[outer].defines.end()) {
        KORVANE_CHECK(call_site(scope, defined->second.size() == 1 ? defined->second.front() : group(outer, name), flow));
      }
    }
    return {};
  }

  // The group of the functions `outer` defines under `name`, made with its links to them
  // when first asked for.
  std::size_t group(std::size_t outer, std::string_view name) {
    const auto [known, added] = groups_.try_emplace({outer, std::string(name)}, scopes_.size());
    if (!added) return known->second;
    const std::size_t node = known->second;
    const std::vector<std::size_t> defined = scopes_[outer].defines.find(name)->second;
    scopes_.emplace_back();
    scopes_[node].parent = outer;
    scopes_[node].def = scopes_[defined.front()].def;
    scopes_[node].group = true;
    for (const std::size_t callee : defined) {
      callers_[callee].insert(node);
      callees_[node].push_back(callee);
    }
    return node;
  }

  // `caller` may call the function whose body is `callee` where the walk stands.
  Generated<void> call_site(std::size_t caller, std::size_t callee, const Flow& flow) {
    if (!checking_) {
      if (callers_[callee].insert(caller).second) callees_[caller].push_back(callee);
      return {};
    }
    if (caller == kTop) KORVANE_CHECK(check_top_reads(callee, flow));
    const auto names = free_.find(callee);
    if (names == free_.end()) return {};
    for (const auto& [name, free] : names->second) {
      if (free.home != caller) continue;
      const Held* found = flow.find(name);
      if ((found == nullptr || *found == kImport) && free.read && check_reads_) return unbound_read(name);
      if (!functions_.contains(name) || (found == nullptr && caller == kTop)) continue;
      const Held held = found != nullptr ? *found : kFurtherOut;
      Set& set = sets_[find(free.set)];
      if (set.held && *set.held != held) {
        return refuse(fmt::format("Function '{0}' calls '{1}', which names another function at another call of '{0}': "
                                  "{2} codegen cannot write the call as the script makes it",
                                  scopes_[set.origin].def->name, name, target_));
      }
      set.held = held;
    }
    return {};
  }

  // Nothing when every name that only the top level binds and that `callee` or a function
  // it calls, at any depth, reads is bound in `flow`, the top level's at a call of
  // `callee`; else the refusal naming the first other one. A function found so once is
  // not walked again while the names bound here stay bound.
  Generated<void> check_top_reads(std::size_t callee, const Flow& flow) {
    if (top_reads_.empty()) return {};
    std::vector<std::size_t> stack{callee};
    while (!stack.empty()) {
      const std::size_t scope = stack.back();
      stack.pop_back();
      if (checked_[scope]) continue;
      checked_[scope] = true;
      checked_log_.push_back(scope);
      if (const auto reads = top_reads_.find(scope); reads != top_reads_.end()) {
        for (const std::string_view name : reads->second) {
          if (const Held* held = flow.find(name); held == nullptr || *held == kImport) return unbound_read(name);
        }
      }
      if (const auto callees = callees_.find(scope); callees != callees_.end()) {
        for (const std::size_t next : callees->second) {
          if (!checked_[next]) stack.push_back(next);
        }
      }
    }
    return {};
  }

  // Enters `name` as a free name of `scope`, used in the body of `origin`; true when it
  // is new there or newly read.
  bool add_free(std::size_t scope, std::string_view name, std::size_t home, bool read, std::size_t origin) {
    auto& names = free_[scope];
    if (const auto known = names.find(name); known != names.end()) {
      if (!read || known->second.read) return false;
      known->second.read = true;
      return true;
    }
    names.emplace(std::string(name), FreeName{home, sets_.size(), read});
    sets_.push_back({sets_.size(), std::nullopt, origin});
    return true;
  }

  std::size_t find(std::size_t set) {
    while (sets_[set].parent != set) {
      sets_[set].parent = sets_[sets_[set].parent].parent;
      set = sets_[set].parent;
    }
    return set;
  }

  // Passes the free names of every body to its callers, up to the scope that binds them.
  Generated<void> spread() {
    std::vector<std::pair<std::size_t, std::string>> work;
    for (const auto& [scope, names] : free_) {
      for (const auto& [name, free] : names) work.emplace_back(scope, name);
    }
    while (!work.empty()) {
      auto [callee, name] = std::move(work.back());
      work.pop_back();
      const auto callers = callers_.find(callee);
      if (callers == callers_.end()) continue;
      for (const std::size_t caller : callers->second) {
        const FreeName free = free_[callee].find(name)->second;
        if (caller == free.home) continue;
        // A group binds nothing: the scopes between its callers and the name's are
        // checked as the name passes on to them. A name read as a value is checked by
        // name before (check_caller_bindings), for every call however it is made.
        const bool checked = free.read || scopes_[caller].group;
        for (std::size_t between = caller; !checked && between != free.home && between != kNone;
             between = scopes_[between].parent) {
          if (!scopes_[between].binds(name)) continue;
          return caller_binding_refusal(scopes_[callee].def->name, false, name,
                                        fmt::format("'{}'", scopes_[caller].def->name), target_);
        }
        const std::size_t origin = sets_[find(free.set)].origin;
        if (add_free(caller, name, free.home, free.read, origin)) work.emplace_back(caller, name);
        const std::size_t joined = find(free_[caller].find(name)->second.set);
        sets_[find(free.set)].parent = joined;
      }
    }
    return {};
  }

  std::string_view target_;
  bool check_reads_;
  const PlaceholderPlan* plan_;
  bool checking_ = false;  // the second walk
  bool in_text_ = false;   // in a placeholder: the planner checks its reads
  std::vector<Scope> scopes_;
  std::unordered_map<const ast::FunctionDefNode*, std::size_t> scope_index_;
  std::map<std::pair<std::size_t, std::string>, std::size_t> groups_;  // (scope, name) -> the group of its functions
  NameSet functions_;  // every name a function is defined under
  NameSet fresh_;
  std::vector<std::string_view> loop_variables_;
  std::unordered_map<std::size_t, NameMap<FreeName>> free_;
  std::unordered_map<std::size_t, std::unordered_set<std::size_t>> callers_;
  std::unordered_map<std::size_t, std::vector<std::size_t>> callees_;  // the reverse of `callers_`
  NameSet family_imports_;      // names a `use` binds to a member of a built-in family
  // Those a `use` in a function body binds, with the bodies; and the calls of them where
  // no `use` of the body or scope they stand in binds them, with the name.
  NameMap<std::vector<std::size_t>> importers_;
  // Names a `use` in a while loop of the top level binds to a member of a family, and
  // those of them whose loop the walk of the top level has reached.
  NameSet loop_imports_;
  NameSet loop_imports_reached_;
  std::size_t top_loops_ = 0;  // top-level while loops around the indexing
  bool in_top_loop_ = false;   // the walk is in a while loop of the top level
  std::vector<std::pair<const void*, std::string_view>> calls_not_imported_;
  NameSet mentioned_;  // every name called or read as a value, where a body has a `use`
  NameSet units_after_values_;  // unit names read right after a value written before them
  std::unordered_map<const void*, std::string> member_calls_;  // the calls of an imported member, with its name
  NameSet local_names_;  // every name a function body binds (parameters included)
  NameSet single_top_functions_;  // names of one function of the top level that nothing else binds
  // The reads of names only the top level binds, by the scope that makes them.
  std::unordered_map<std::size_t, std::vector<std::string_view>> top_reads_;
  std::vector<bool> checked_;             // by scope: found reading only names bound where the walk stands
  std::vector<std::size_t> checked_log_;  // the scopes found so, in order, to undo at the end of a loop
  std::vector<Set> sets_;
  std::unordered_map<const void*, std::pair<std::string, std::size_t>> resolved_;  // node -> (name, function)
  std::vector<Pending> pending_;
};

}  // namespace

Generated<NameResolution> resolve_names(const std::vector<ast::Statement>& statements, std::string_view target,
                                        bool check_reads, const PlaceholderPlan* plan) {
  Resolver resolver(target, check_reads, plan);
  return resolver.run(statements);
}

}  // namespace korvane::script::codegen
