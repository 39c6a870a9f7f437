// The names a function body reads from where it is called: one walk collects the regions
// of the program that bind names (function bodies, for-expression bodies, `where`
// bodies), the names each region calls, the functions read as values and the names each
// body reads without binding them; then, for each name both bound by a region and read
// so, the regions that bind it are followed forward and its readers back, in turn, until
// one walk ends (its length bounds the work) or they meet (then each binding's region is
// followed to the readers it reaches).
#include "script/codegen/caller_bindings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "script/ast/placeholder_parses.hpp"
#include "script/ast/placeholders.hpp"
#include "script/builtins/core.hpp"
#include "script/codegen/calls.hpp"
#include "script/codegen/depth.hpp"
#include "script/codegen/walker.hpp"

namespace korvane::script::codegen {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Names as the tree holds them (the tree outlives the check): no copies.
using ViewSet = std::unordered_set<std::string_view, NameHash>;
template <class Value>
using ViewMap = std::unordered_map<std::string_view, Value, NameHash>;

// A part of the program that runs with names of its own bound: a function's body (its
// parameters, and what it assigns, defines or imports), or the body of a for-expression
// or a `where` (its one name). A region runs the regions written inside it, but not the
// bodies of the functions defined there.
struct Region {
  std::size_t function = kNone;  // the function whose body it is or lies in; kNone at the top level
  std::size_t outer = kNone;     // for a for or `where` region, the region it is written in
};

struct Function {
  const ast::FunctionDefNode* def;
  std::size_t parent;  // the function around it, or kNone
  std::size_t region;
  bool equation = false;  // made from an equation called with named arguments
};

// A binding of a name other than the top level's, in force while `region` runs.
struct Binding {
  std::string_view name;
  std::size_t region;
  std::size_t binder;  // the function whose own name it is, or kNone for a for or `where` name
};

// A name a function's body reads or calls without binding it.
struct Read {
  std::string_view name;
  std::size_t function;
  std::size_t home;  // the function around it that binds the name, or kNone (the top level)
  bool value;        // read as a value somewhere, not only called
};

// Whether a call of `name` is a built-in or one of the language's own forms, which the
// interpreter finds before any binding.
bool calls_a_form(std::string_view name) {
  return find_core_builtin(name) != nullptr || name.starts_with("op_") || name == ast::reserved::if_then_else ||
         name == ast::reserved::ternary || name == ast::reserved::let;
}

class Checker {
 public:
  explicit Checker(std::string_view target) : target_(target) {}

  Generated<void> run(const std::vector<ast::Statement>& statements, std::span<const ast::Statement> equations) {
    regions_.emplace_back();  // the top level
    for (const ast::Statement& equation : equations) {
      if (const auto* def = equation.get_if<ast::FunctionDef>()) {
        KORVANE_CHECK(function(def->node, kNone, 1));
        functions_.back().equation = true;
      }
    }
    KORVANE_CHECK(this->statements(statements, 0, 0));
    escaping();
    for (const Read& read : reads_) {
      if (read.value && read.home != kNone && functions_read_.contains(functions_[read.function].def->name)) {
        return refuse(fmt::format(
            "Function '{0}' reads '{1}' of '{2}' around it and is read as a value, so a call may run it where "
            "another '{1}' is bound: {3} codegen cannot write what the script reads",
            functions_[read.function].def->name, read.name, functions_[read.home].def->name, target_));
      }
    }
    // The functions reading each name that a region binds, and the bindings of each name
    // read so, in the order the names are first bound.
    ViewSet bound_names;
    bound_names.reserve(bindings_.size());
    for (const Binding& binding : bindings_) bound_names.insert(binding.name);
    ViewMap<std::vector<std::size_t>> readers;
    for (const Read& read : reads_) {
      if (bound_names.contains(read.name)) readers[read.name].push_back(read.function);
    }
    if (readers.empty()) return {};
    ViewMap<std::vector<std::size_t>> bound;
    std::vector<std::string_view> order;
    for (std::size_t index = 0; index < bindings_.size(); ++index) {
      const std::string_view name = bindings_[index].name;
      if (!readers.contains(name)) continue;
      std::vector<std::size_t>& of_name = bound[name];
      if (of_name.empty()) order.push_back(name);
      of_name.push_back(index);
    }
    build_graph();
    for (const std::string_view name : order) {
      const std::vector<std::size_t>& bindings = bound.find(name)->second;
      const std::vector<std::size_t>& reading = readers.find(name)->second;
      if (may_meet(bindings, reading)) KORVANE_CHECK(check_name(bindings, reading));
    }
    return {};
  }

 private:
  Generated<void> statements(const std::vector<ast::Statement>& body, std::size_t region, std::size_t depth) {
    KORVANE_CHECK(check_depth(depth));
    const auto expression = [&](const ast::Expr& value) { return expr(value, region, depth + 1); };
    for (const ast::Statement& statement : body) {
      KORVANE_CHECK(own_expressions(statement, expression));
      if (const auto* loop = statement.get_if<ast::While>()) {
        KORVANE_CHECK(statements(loop->body, region, depth + 1));
      } else if (const auto* def = statement.get_if<ast::FunctionDef>()) {
        KORVANE_CHECK(function(def->node, regions_[region].function, depth + 1));
      }
    }
    return {};
  }

  Generated<void> function(const ast::FunctionDefNode& def, std::size_t parent, std::size_t depth) {
    const std::size_t index = functions_.size();
    const std::size_t region = regions_.size();
    regions_.emplace_back().function = index;
    functions_.push_back(Function{&def, parent, region, false});
    // Its own names, each once, as the innermost function binding them while its body is walked.
    std::vector<std::string_view> order(def.params.begin(), def.params.end());
    own_bindings(def.body, order, depth);
    const std::size_t mark = owner_log_.size();
    for (const std::string_view name : order) {
      const auto [held, added] = owner_.try_emplace(name, index);
      if (!added && held->second == index) continue;
      owner_log_.emplace_back(name, added ? kNone : held->second);
      held->second = index;
      bindings_.push_back({name, region, index});
    }
    const std::vector<std::string_view> outer = std::exchange(bound_, {});
    Generated<void> done = statements(def.body, region, depth + 1);
    bound_ = outer;
    for (; owner_log_.size() > mark; owner_log_.pop_back()) {
      const auto& [name, before] = owner_log_.back();
      if (before == kNone) {
        owner_.erase(name);
      } else {
        owner_.find(name)->second = before;
      }
    }
    return done;
  }

  // A for or `where` region inside `region`, binding `name` while `body` runs.
  Generated<void> bound_region(std::string_view name, const ast::Expr& body, std::size_t region, std::size_t depth) {
    const std::size_t inner = regions_.size();
    regions_.push_back(Region{regions_[region].function, region});
    bindings_.push_back({name, inner, kNone});
    bound_.push_back(name);
    Generated<void> done = expr(body, inner, depth + 1);
    bound_.pop_back();
    return done;
  }

  Generated<void> expr(const ast::Expr& expr, std::size_t region, std::size_t depth) {
    KORVANE_CHECK(check_depth(depth));
    if (const auto* identifier = expr.get_if<ast::Identifier>()) {
      if (is_raw_block(identifier->name)) return text(raw_block_text(identifier->name), region, depth);
      read(identifier->name, region);
      return {};
    }
    if (const auto* text = expr.get_if<ast::StringLit>()) return this->text(text->text, region, depth);
    if (const auto* binary = expr.get_if<ast::BinaryOp>()) {
      KORVANE_CHECK(this->expr(*binary->left, region, depth + 1));
      if (binary->op == ast::BinOp::Convert) return {};  // the unit is text
      return this->expr(*binary->right, region, depth + 1);
    }
    if (const auto* loop = expr.get_if<ast::ForExpr>()) {
      KORVANE_CHECK(this->expr(*loop->iterable, region, depth + 1));
      return bound_region(loop->variable, *loop->body, region, depth);
    }
    const auto* call = expr.get_if<ast::Call>();
    if (call == nullptr) return {};  // literals
    if (call->name == ast::reserved::let && call->args.size() == 3 && call->args[0].is<ast::Identifier>()) {
      KORVANE_CHECK(this->expr(call->args[1], region, depth + 1));
      // A call of a `where` name bound to a name calls what that name holds there.
      const std::string_view name = call->args[0].get_if<ast::Identifier>()->name;
      const auto* value = call->args[1].get_if<ast::Identifier>();
      if (value != nullptr) callees_.emplace_back(name, value->name);
      Generated<void> done = bound_region(name, call->args[2], region, depth);
      if (value != nullptr) callees_.pop_back();
      return done;
    }
    std::string_view called = call->name;
    for (auto alias = callees_.rbegin(); alias != callees_.rend(); ++alias) {
      if (alias->first == called) called = alias->second;
    }
    calls_.emplace_back(region, called);
    // A call of a name a body does not bind finds the innermost binding as a read does;
    // the built-ins and the language's own forms come first.
    if (!calls_a_form(called)) read(called, region, false);
    for (std::size_t i = 0; i < call->args.size(); ++i) {
      if (i == 1 && call->name == ast::reserved::format && call->args[i].is<ast::Identifier>()) continue;  // a code
      KORVANE_CHECK(this->expr(call->args[i], region, depth + 1));
    }
    for (const auto& [keyword, value] : call->kwargs) KORVANE_CHECK(this->expr(value, region, depth + 1));
    return {};
  }

  // The placeholders of a text run where the text stands.
  Generated<void> text(std::string_view text, std::size_t region, std::size_t depth) {
    if (text.find('{') == std::string_view::npos) return {};
    Generated<void> done;
    ast::scan_placeholders(
        text, [](std::string_view) {},
        [&](std::string_view code) {
          if (!done) return;
          if (is_lone_ascii_name(code)) {
            read(code, region);
            return;
          }
          // The tree the interpreter's run shares; kept while the names it holds are.
          std::shared_ptr<const Result<ast::Program>> parsed = parse_placeholder(code);
          if (!*parsed || (*parsed)->statements.empty()) return;
          const ast::Statement& first = (*parsed)->statements.front();
          const ast::Expr* value = nullptr;
          if (const auto* expression = first.get_if<ast::Expression>()) {
            value = &expression->expr;
          } else if (const auto* ret = first.get_if<ast::Return>()) {
            value = &ret->value;
          } else if (const auto* assignment = first.get_if<ast::Assignment>()) {
            value = &assignment->value;
          }
          if (value == nullptr) return;  // the placeholder planner refuses it
          parses_.push_back(std::move(parsed));
          done = expr(*value, region, depth + 1);
        });
    return done;
  }

  // A read of `name` as a value (`value`), or a call of it, in `region`.
  void read(std::string_view name, std::size_t region, bool value = true) {
    if (value) read_names_.emplace(name);
    const std::size_t function = regions_[region].function;
    if (function == kNone || std::ranges::find(bound_, name) != bound_.end()) return;
    const auto owner = owner_.find(name);
    const std::size_t home = owner == owner_.end() ? kNone : owner->second;
    if (home == function) return;
    // The same read again, next to the last one, is left out (others are found twice).
    if (!reads_.empty() && reads_.back().function == function && reads_.back().name == name) {
      reads_.back().value = reads_.back().value || value;
      return;
    }
    reads_.push_back({name, function, home, value});
  }

  // The nodes: the regions, then one per function name (running any function of that
  // name), then one running any function read as a value (what a call of a parameter may run).
  // The function names read as values.
  void escaping() {
    for (const Function& function : functions_) {
      if (read_names_.contains(function.def->name)) functions_read_.insert(function.def->name);
    }
  }

  void build_graph() {
    std::size_t next = regions_.size();
    ViewSet parameters;
    for (const Function& function : functions_) {
      if (name_nodes_.try_emplace(function.def->name, next).second) ++next;
      parameters.insert(function.def->params.begin(), function.def->params.end());
    }
    const std::size_t any = next++;
    forward_.assign(next, {});
    for (std::size_t region = 1; region < regions_.size(); ++region) {
      if (regions_[region].outer != kNone) forward_[regions_[region].outer].push_back(region);
    }
    for (const auto& [region, name] : calls_) {
      if (const auto node = name_nodes_.find(name); node != name_nodes_.end()) forward_[region].push_back(node->second);
      if (parameters.contains(name)) forward_[region].push_back(any);
    }
    for (const Function& function : functions_) {
      const std::size_t node = name_nodes_.find(function.def->name)->second;
      forward_[node].push_back(function.region);
      // Once for each name: its node's first function.
      if (functions_read_.contains(function.def->name) && forward_[node].size() == 1) forward_[any].push_back(node);
    }
    backward_.assign(next, {});
    for (std::size_t node = 0; node < next; ++node) {
      for (const std::size_t to : forward_[node]) backward_[to].push_back(node);
    }
    forward_mark_.assign(next, 0);
    backward_mark_.assign(next, 0);
    reader_mark_.assign(functions_.size(), 0);
    around_mark_.assign(functions_.size(), 0);
    function_of_.assign(next, kNone);
    for (std::size_t function = 0; function < functions_.size(); ++function) function_of_[functions_[function].region] = function;
  }

  // Whether a region of `bindings` may reach a function of `readers`: false when the walk
  // forward from the regions binding the name, or the walk back from its readers, ends before
  // they meet (each taking a step in turn).
  bool may_meet(const std::vector<std::size_t>& bindings, const std::vector<std::size_t>& readers) {
    ++epoch_;
    std::vector<std::size_t> ahead;
    std::vector<std::size_t> back;
    for (const std::size_t index : bindings) {
      const std::size_t region = bindings_[index].region;
      if (forward_mark_[region] != epoch_) {
        forward_mark_[region] = epoch_;
        ahead.push_back(region);
      }
    }
    for (const std::size_t function : readers) {
      const std::size_t region = functions_[function].region;
      if (forward_mark_[region] == epoch_) return true;
      if (backward_mark_[region] != epoch_) {
        backward_mark_[region] = epoch_;
        back.push_back(region);
      }
    }
    const auto step = [&](std::vector<std::size_t>& work, const std::vector<std::vector<std::size_t>>& edges,
                          std::vector<std::uint64_t>& mine, const std::vector<std::uint64_t>& theirs) {
      const std::size_t node = work.back();
      work.pop_back();
      for (const std::size_t next : edges[node]) {
        if (theirs[next] == epoch_) return true;
        if (mine[next] != epoch_) {
          mine[next] = epoch_;
          work.push_back(next);
        }
      }
      return false;
    };
    while (!ahead.empty() && !back.empty()) {
      if (step(ahead, forward_, forward_mark_, backward_mark_)) return true;
      if (!back.empty() && step(back, backward_, backward_mark_, forward_mark_)) return true;
    }
    return false;
  }

  // Whether `function` is written inside the body of `outer`, at any depth.
  bool inside(std::size_t function, std::size_t outer) const {
    for (std::size_t around = functions_[function].parent; around != kNone; around = functions_[around].parent) {
      if (around == outer) return true;
    }
    return false;
  }

  // The refusal of `binding`, in force where `reader` runs.
  std::unexpected<std::string> refused(const Binding& binding, std::size_t reader) const {
    const std::size_t around = regions_[binding.region].function;
    const std::string caller =
        around == kNone ? std::string("the top level") : fmt::format("'{}'", functions_[around].def->name);
    const bool value = std::ranges::any_of(reads_, [&](const Read& read) {
      return read.function == reader && read.name == binding.name && read.value;
    });
    return caller_binding_refusal(functions_[reader].def->name, value, binding.name, caller, target_,
                                  functions_[reader].equation ? "Equation" : "Function");
  }

  // The bindings of `name` (indices into bindings_, in the order they are written)
  // followed forward to the readers they reach: a reader written inside the function
  // that binds the name reads that binding in the generated code too. The bindings of
  // functions with no reader inside them are followed together, each other one alone.
  Generated<void> check_name(const std::vector<std::size_t>& bindings, const std::vector<std::size_t>& readers) {
    ++epoch_;
    for (const std::size_t function : readers) reader_mark_[function] = epoch_;
    for (const std::size_t reader : readers) {
      for (std::size_t around = functions_[reader].parent; around != kNone && around_mark_[around] != epoch_;
           around = functions_[around].parent) {
        around_mark_[around] = epoch_;
      }
    }
    const auto holds_a_reader = [&](std::size_t binder) { return around_mark_[binder] == epoch_; };
    std::vector<std::pair<std::size_t, std::size_t>> work;  // node, the binding whose walk reached it
    const auto walk = [&](std::size_t binder) -> Generated<void> {
      while (!work.empty()) {
        const auto [node, origin] = work.back();
        work.pop_back();
        const std::size_t function = function_of_[node];
        if (function != kNone && reader_mark_[function] == epoch_ && (binder == kNone || !inside(function, binder))) {
          return refused(bindings_[origin], function);
        }
        for (const std::size_t next : forward_[node]) {
          if (forward_mark_[next] != epoch_) {
            forward_mark_[next] = epoch_;
            work.emplace_back(next, origin);
          }
        }
      }
      return {};
    };
    std::vector<std::size_t> alone;
    for (auto index = bindings.rbegin(); index != bindings.rend(); ++index) {
      const Binding& binding = bindings_[*index];
      if (binding.binder != kNone && holds_a_reader(binding.binder)) {
        alone.push_back(*index);
      } else if (forward_mark_[binding.region] != epoch_) {
        forward_mark_[binding.region] = epoch_;
        work.emplace_back(binding.region, *index);
      }
    }
    KORVANE_CHECK(walk(kNone));
    for (auto index = alone.rbegin(); index != alone.rend(); ++index) {
      ++epoch_;
      for (const std::size_t function : readers) reader_mark_[function] = epoch_;
      const Binding& binding = bindings_[*index];
      forward_mark_[binding.region] = epoch_;
      work.emplace_back(binding.region, *index);
      KORVANE_CHECK(walk(binding.binder));
    }
    return {};
  }

  std::string_view target_;
  std::vector<Region> regions_;
  std::vector<Function> functions_;
  std::vector<Binding> bindings_;
  std::vector<Read> reads_;
  std::vector<std::string_view> bound_;  // for and `where` names around the walk, in the function it is in
  // The `where` names around the walk bound to names, each with the name it is bound to.
  std::vector<std::pair<std::string_view, std::string_view>> callees_;
  ViewMap<std::size_t> owner_;  // name -> the innermost function around the walk binding it
  std::vector<std::pair<std::string_view, std::size_t>> owner_log_;  // name, the owner before: to undo
  std::vector<std::pair<std::size_t, std::string_view>> calls_;      // region, the name it calls
  ViewSet read_names_;                         // every name read as a value
  ViewSet functions_read_;                     // the function names among them
  std::vector<std::shared_ptr<const Result<ast::Program>>> parses_;  // the placeholders' trees
  ViewMap<std::size_t> name_nodes_;
  std::vector<std::vector<std::size_t>> forward_;
  std::vector<std::vector<std::size_t>> backward_;
  std::vector<std::uint64_t> forward_mark_;
  std::vector<std::uint64_t> backward_mark_;
  std::vector<std::uint64_t> reader_mark_;  // by function: reads the name being checked
  std::vector<std::uint64_t> around_mark_;  // by function: holds a reader of it in its body
  std::vector<std::size_t> function_of_;    // by node: the function whose body it is, or kNone
  std::uint64_t epoch_ = 0;
};

}  // namespace

void own_bindings(const std::vector<ast::Statement>& body, std::vector<std::string_view>& order, std::size_t depth) {
  if (depth > kMaxCodegenDepth) return;
  const auto add = [&](const std::string& name) { order.push_back(name); };
  for (const ast::Statement& statement : body) {
    if (const auto* assignment = statement.get_if<ast::Assignment>()) {
      add(assignment->name);
    } else if (const auto* def = statement.get_if<ast::FunctionDef>()) {
      add(def->node.name);
    } else if (const auto* loop = statement.get_if<ast::While>()) {
      own_bindings(loop->body, order, depth + 1);
    } else if (const auto* import = statement.get_if<ast::Import>()) {
      if (const auto* symbols = std::get_if<ast::ImportSymbols>(&import->specifier)) {
        for (const ast::ImportSymbol& symbol : symbols->symbols) add(symbol.alias ? *symbol.alias : symbol.name);
      } else if (const auto* alias = std::get_if<ast::ImportAlias>(&import->specifier)) {
        add(alias->name);
      }
    }
  }
}

Generated<void> check_caller_bindings(const std::vector<ast::Statement>& statements, std::string_view target,
                                      std::span<const ast::Statement> equations) {
  Checker checker(target);
  return checker.run(statements, equations);
}

}  // namespace korvane::script::codegen
