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
#include <utility>

#include "script/ast/placeholder_parses.hpp"
#include "script/ast/placeholders.hpp"
#include "script/codegen/calls.hpp"
#include "script/codegen/depth.hpp"
#include "script/codegen/walker.hpp"

namespace korvane::script::codegen {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// A part of the program that runs with names of its own bound: a function's body (its
// parameters, and what it assigns, defines or imports), or the body of a for-expression
// or a `where` (its one name). A region runs the regions written inside it, but not the
// bodies of the functions defined there.
struct Region {
  std::size_t function = kNone;  // the function whose body it is or lies in; kNone at the top level
  std::vector<std::string_view> calls;  // the names it calls itself
  std::vector<std::size_t> inner;       // the for and `where` regions written directly inside it
};

struct Function {
  const ast::FunctionDefNode* def;
  std::size_t parent;  // the function around it, or kNone
  std::size_t region;
  NameSet own;   // its parameters, and the names it assigns, defines or imports
  NameSet read;  // the names it reads without binding them
};

// A binding of a name other than the top level's, in force while `region` runs.
struct Binding {
  std::string_view name;
  std::size_t region;
  std::size_t binder;  // the function whose own name it is, or kNone for a for or `where` name
};

// A name a function's body reads without binding it.
struct Read {
  std::string_view name;
  std::size_t function;
  std::size_t home;  // the function around it that binds the name, or kNone (the top level)
};

// The names a body binds itself, each once in the order first written: what it
// assigns, defines or imports, at any depth of its loops.
void own_bindings(const std::vector<ast::Statement>& body, NameSet& names, std::vector<std::string_view>& order,
                  std::size_t depth) {
  if (depth > kMaxCodegenDepth) return;
  const auto add = [&](const std::string& name) {
    if (names.insert(name).second) order.push_back(name);
  };
  for (const ast::Statement& statement : body) {
    if (const auto* assignment = statement.get_if<ast::Assignment>()) {
      add(assignment->name);
    } else if (const auto* def = statement.get_if<ast::FunctionDef>()) {
      add(def->node.name);
    } else if (const auto* loop = statement.get_if<ast::While>()) {
      own_bindings(loop->body, names, order, depth + 1);
    } else if (const auto* import = statement.get_if<ast::Import>()) {
      if (const auto* symbols = std::get_if<ast::ImportSymbols>(&import->specifier)) {
        for (const ast::ImportSymbol& symbol : symbols->symbols) add(symbol.alias ? *symbol.alias : symbol.name);
      } else if (const auto* alias = std::get_if<ast::ImportAlias>(&import->specifier)) {
        add(alias->name);
      }
    }
  }
}

class Checker {
 public:
  explicit Checker(std::string_view target) : target_(target) {}

  Generated<void> run(const std::vector<ast::Statement>& statements) {
    regions_.emplace_back();  // the top level
    KORVANE_CHECK(this->statements(statements, 0, 0));
    build_graph();
    for (const Read& read : reads_) {
      if (read.home != kNone && functions_read_.contains(functions_[read.function].def->name)) {
        return refuse(fmt::format(
            "Function '{0}' reads '{1}' of '{2}' around it and is read as a value, so a call may run it where "
            "another '{1}' is bound: {3} codegen cannot write what the script reads",
            functions_[read.function].def->name, read.name, functions_[read.home].def->name, target_));
      }
    }
    NameMap<std::vector<std::size_t>> readers;  // name -> the functions reading it so
    for (const Read& read : reads_) readers[std::string(read.name)].push_back(read.function);
    // The bindings of each name read so, in the order the names are first bound.
    NameMap<std::vector<std::size_t>> bound;
    std::vector<std::string_view> order;
    for (std::size_t index = 0; index < bindings_.size(); ++index) {
      const std::string_view name = bindings_[index].name;
      if (!readers.contains(name)) continue;
      std::vector<std::size_t>& of_name = bound[std::string(name)];
      if (of_name.empty()) order.push_back(name);
      of_name.push_back(index);
    }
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
      if (const auto* assignment = statement.get_if<ast::Assignment>()) {
        KORVANE_CHECK(expression(assignment->value));
      } else if (const auto* line = statement.get_if<ast::Expression>()) {
        KORVANE_CHECK(expression(line->expr));
      } else if (const auto* ret = statement.get_if<ast::Return>()) {
        KORVANE_CHECK(expression(ret->value));
      } else if (const auto* guard = statement.get_if<ast::GuardIf>()) {
        KORVANE_CHECK(expression(guard->condition));
        KORVANE_CHECK(expression(guard->value));
      } else if (const auto* loop = statement.get_if<ast::While>()) {
        KORVANE_CHECK(expression(loop->condition));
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
    Function& added = functions_.emplace_back(Function{&def, parent, region, {}, {}});
    std::vector<std::string_view> order;
    for (const std::string& param : def.params) {
      if (added.own.insert(param).second) order.push_back(param);
      parameters_.insert(param);
    }
    own_bindings(def.body, added.own, order, depth);
    defined_[def.name].push_back(index);
    for (const std::string_view name : order) bindings_.push_back({name, region, index});
    const std::vector<std::string_view> outer = std::exchange(bound_, {});
    Generated<void> done = statements(def.body, region, depth + 1);
    bound_ = outer;
    return done;
  }

  // A for or `where` region inside `region`, binding `name` while `body` runs.
  Generated<void> bound_region(std::string_view name, const ast::Expr& body, std::size_t region, std::size_t depth) {
    const std::size_t inner = regions_.size();
    regions_.emplace_back().function = regions_[region].function;
    regions_[region].inner.push_back(inner);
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
      return bound_region(call->args[0].get_if<ast::Identifier>()->name, call->args[2], region, depth);
    }
    regions_[region].calls.push_back(call->name);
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

  void read(std::string_view name, std::size_t region) {
    read_names_.emplace(name);
    const std::size_t function = regions_[region].function;
    if (function == kNone || std::ranges::find(bound_, name) != bound_.end()) return;
    if (functions_[function].own.contains(name) || !functions_[function].read.emplace(name).second) return;
    std::size_t home = functions_[function].parent;
    while (home != kNone && !functions_[home].own.contains(name)) home = functions_[home].parent;
    reads_.push_back({name, function, home});
  }

  // The nodes: the regions, then one per function name (running any function of that
  // name), then one running any function read as a value (what a call of a parameter may run).
  void build_graph() {
    std::size_t next = regions_.size();
    for (auto& [name, functions] : defined_) name_nodes_.emplace(name, next++);
    const std::size_t any = next++;
    forward_.assign(next, {});
    for (std::size_t region = 0; region < regions_.size(); ++region) {
      std::vector<std::size_t>& edges = forward_[region];
      edges = regions_[region].inner;
      bool through_value = false;
      for (const std::string_view name : regions_[region].calls) {
        if (const auto node = name_nodes_.find(name); node != name_nodes_.end()) edges.push_back(node->second);
        through_value = through_value || parameters_.contains(name);
      }
      if (through_value) edges.push_back(any);
    }
    for (const auto& [name, functions] : defined_) {
      std::vector<std::size_t>& edges = forward_[name_nodes_.find(name)->second];
      for (const std::size_t function : functions) edges.push_back(functions_[function].region);
      if (read_names_.contains(name)) {
        functions_read_.insert(name);
        forward_[any].push_back(name_nodes_.find(name)->second);
      }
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
    return caller_binding_refusal(functions_[reader].def->name, true, binding.name, caller, target_);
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
  NameMap<std::vector<std::size_t>> defined_;  // function name -> its functions
  NameSet parameters_;                         // every parameter's name
  NameSet read_names_;                         // every name read as a value
  NameSet functions_read_;                     // the function names among them
  std::vector<std::shared_ptr<const Result<ast::Program>>> parses_;  // the placeholders' trees
  NameMap<std::size_t> name_nodes_;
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

Generated<void> check_caller_bindings(const std::vector<ast::Statement>& statements, std::string_view target) {
  Checker checker(target);
  return checker.run(statements);
}

}  // namespace korvane::script::codegen
