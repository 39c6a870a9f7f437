// Which placeholders of a program's texts the generated code may run: a walk over the
// statements in the order they run, knowing at each text which names are bound there.
#include "script/codegen/placeholders.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <unordered_map>
#include <string>
#include <utility>

#include "script/ast/placeholder_parses.hpp"
#include "script/ast/placeholders.hpp"
#include "script/builtins/core.hpp"
#include "script/builtins/mod.hpp"
#include "script/ast/source_text.hpp"
#include "script/codegen/caller_bindings.hpp"
#include "script/codegen/calls.hpp"
#include "script/codegen/depth.hpp"
#include "script/codegen/inline.hpp"
#include "script/codegen/walker.hpp"
#include "script/interpreter/unit_text.hpp"
#include "script/unit_registry.hpp"

namespace korvane::script::codegen {
namespace {

// Call names that are the language's own forms, never functions.
constexpr std::array<std::string_view, 17> kSyntax{
    "op_or",  "op_and", "op_not", "op_>",   "op_gt",  "op_<",  "op_lt",  "op_>=",        "op_gte",
    "op_<=",  "op_lte", "op_==",  "op_eq",  "op_!=",  "op_neq", "ternary", "if_then_else",
};

// Every name a statement list assigns or takes as a parameter, at any depth.
void collect_assigned(const std::vector<ast::Statement>& statements, NameSet& names, std::size_t depth) {
  if (depth > kMaxCodegenDepth) return;
  for (const ast::Statement& statement : statements) {
    if (const auto* assignment = statement.get_if<ast::Assignment>()) {
      names.insert(assignment->name);
    } else if (const auto* loop = statement.get_if<ast::While>()) {
      collect_assigned(loop->body, names, depth + 1);
    } else if (const auto* def = statement.get_if<ast::FunctionDef>()) {
      names.insert(def->node.name);
      names.insert(def->node.params.begin(), def->node.params.end());
      collect_assigned(def->node.body, names, depth + 1);
    }
  }
}

// The function names of a statement list at any depth, and its assignments of a plain
// name to a name (target, source), in the order they are written.
void collect_name_copies(const std::vector<ast::Statement>& statements, NameSet& functions,
                         std::vector<std::pair<std::string_view, std::string_view>>& copies, std::size_t depth) {
  if (depth > kMaxCodegenDepth) return;
  for (const ast::Statement& statement : statements) {
    if (const auto* assignment = statement.get_if<ast::Assignment>()) {
      if (is_plain_name(assignment->value)) {
        copies.emplace_back(assignment->name, assignment->value.get_if<ast::Identifier>()->name);
      }
    } else if (const auto* loop = statement.get_if<ast::While>()) {
      collect_name_copies(loop->body, functions, copies, depth + 1);
    } else if (const auto* def = statement.get_if<ast::FunctionDef>()) {
      functions.insert(def->node.name);
      collect_name_copies(def->node.body, functions, copies, depth + 1);
    }
  }
}

constexpr std::size_t kNever = static_cast<std::size_t>(-1);
constexpr std::size_t kInLoop = kNever - 1;  // a body defined in a loop of the top level

// Whether evaluating `expr` may run code of the script: a call, a text with placeholders
// (their calls), a raw block. Trees past the depth limit may.
bool may_run_code(const ast::Expr& expr, std::size_t depth) {
  if (!check_depth(depth)) return true;
  if (const auto* identifier = expr.get_if<ast::Identifier>()) return is_raw_block(identifier->name);
  if (const auto* text = expr.get_if<ast::StringLit>()) return text->text.find('{') != std::string::npos;
  if (const auto* binary = expr.get_if<ast::BinaryOp>()) {
    return may_run_code(*binary->left, depth + 1) ||
           (binary->op != ast::BinOp::Convert && may_run_code(*binary->right, depth + 1));
  }
  if (const auto* loop = expr.get_if<ast::ForExpr>()) {
    return may_run_code(*loop->iterable, depth + 1) || may_run_code(*loop->body, depth + 1);
  }
  return expr.is<ast::Call>();
}

// Whether a top-level statement may run code of the script (a definition, an import or
// an export does not; a loop, a guard or a return are taken to).
bool may_run_code(const ast::Statement& statement) {
  if (const auto* assignment = statement.get_if<ast::Assignment>()) return may_run_code(assignment->value, 0);
  if (const auto* expression = statement.get_if<ast::Expression>()) return may_run_code(expression->expr, 0);
  return !(statement.is<ast::FunctionDef>() || statement.is<ast::Import>() || statement.is<ast::Export>());
}

// A placeholder in a body reading a name the top level binds: the top level must bind it
// before the body can first run.
struct GlobalRead {
  std::string code;
  std::string function;
  std::string name;
};

// What is bound at one point of the program.
struct Flow {
  ScopedNameSet bound;  // variables assigned on every path to here, and parameters
  ScopedNameSet maybe;  // variables a loop assigns on some passes only
  std::string_view function;  // the function around, empty at top level
  // In a body: the top-level statement before which the body cannot run (the first after
  // the definition of the outermost function around that may run code), kNever where
  // none does; kInLoop for a function defined in a loop of the top level.
  std::size_t first_run = kNever;
  const ast::FunctionDefNode* def = nullptr;  // the function around, null at top level
  const Flow* outer = nullptr;                // the flow around its definition
};

enum class Status { Bound, Unbound };

// What a placeholder's expression holds, as the planner finds it.
struct Survey {
  bool fails = false;                // a call or conversion fails wherever the script shows it
  std::string_view unbound;          // a name nothing binds, read as its own text
  std::string_view unsure_call;      // a call of no function, on a branch that may not run
};

class Planner {
 public:
  Planner(const std::vector<ast::Statement>& program, std::span<const BuiltinRow> builtins, std::string_view language)
      : program_(program), function_values_(function_values(program)), builtins_(builtins), language_(language) {}

  Generated<void> statements(const std::vector<ast::Statement>& body, Flow& flow, std::size_t depth);

  PlaceholderPlan plan;

 private:
  Generated<void> expr(const ast::Expr& expr, const Flow& flow, std::size_t depth);
  Generated<void> text(const void* key, std::string_view text, const Flow& flow);
  Generated<StrPart> placeholder(std::string_view code, const Flow& flow);
  Generated<Status> name(std::string_view code, std::string_view name, bool called, const Flow& flow) const;
  // What the names and calls of `expr` hold (`surely_run`: whether the script evaluates
  // this part whenever it evaluates the placeholder); unbound unit names are replaced by 1
  // in their unit, as the interpreter reads them.
  Generated<void> survey(std::string_view code, ast::Expr& expr, const Flow& flow, bool surely_run, Survey& out,
                         std::size_t depth);

  // Whether `arg` names a script function, or a variable holding one, bound here.
  bool passes_function(const ast::Expr& arg, const Flow& flow) const;
  // Whether the program assigns `name` or takes it as a parameter anywhere.
  bool program_binds(std::string_view name) const;
  // Whether a statement of the top level (not in a loop) assigns `name`.
  bool top_assigns(std::string_view name) const;
  // Whether the function of `flow` or one around it binds `name` in its own body.
  bool bodies_around_bind(const Flow& flow, std::string_view name) const;
  // The first top-level statement after the one at `index` that may run code, or kNever.
  std::size_t first_run_after(std::size_t index);
  // The global reads to check before the top-level statement at `index` runs.
  Generated<void> check_global_reads(std::size_t index, const Flow& flow);

  const std::vector<ast::Statement>& program_;
  const NameMap<std::string> function_values_;  // names that hold a function
  std::span<const BuiltinRow> builtins_;
  std::string_view language_;
  mutable std::optional<NameSet> program_names_;  // collected when first asked
  mutable std::optional<NameSet> top_names_;      // the names top-level statements assign, when first asked
  // By function: its parameters and what its own body assigns, defines or imports, when first asked.
  mutable std::unordered_map<const ast::FunctionDefNode*, NameSet> own_names_;
  ScopedNameSet functions_;  // script functions defined before the point of the walk
  ScopedNameSet imported_;   // names imports bind before the point of the walk
  NameSet family_imports_;   // names imported from a built-in family, anywhere before
  std::vector<std::string_view> loop_variables_;  // for-variables around the text
  std::vector<std::size_t> next_run_;  // by top-level statement: first_run_after, made when first asked
  // By top-level statement: the global reads of bodies that cannot run before it.
  mutable std::unordered_map<std::size_t, std::vector<GlobalRead>> global_reads_;
};

bool Planner::passes_function(const ast::Expr& arg, const Flow& flow) const {
  if (!is_plain_name(arg)) return false;
  const std::string_view name = arg.get_if<ast::Identifier>()->name;
  if (std::ranges::find(loop_variables_, name) != loop_variables_.end()) return false;
  if (flow.bound.contains(name)) return function_values_.contains(name);
  return functions_.contains(name);
}

std::size_t Planner::first_run_after(std::size_t index) {
  if (next_run_.empty()) {
    next_run_.assign(program_.size(), kNever);
    for (std::size_t i = program_.size(); i-- > 1;) {
      next_run_[i - 1] = may_run_code(program_[i]) ? i : next_run_[i];
    }
  }
  return next_run_[index];
}

Generated<void> Planner::check_global_reads(std::size_t index, const Flow& flow) {
  const auto reads = global_reads_.find(index);
  if (reads == global_reads_.end()) return {};
  for (const GlobalRead& read : reads->second) {
    if (flow.bound.contains(read.name)) continue;
    return refuse(fmt::format(
        "The placeholder {{{}}} in function '{}' reads '{}', which the top level does not bind before '{}' may first "
        "run: the generated code cannot show it as the script does",
        read.code, read.function, read.name, read.function));
  }
  global_reads_.erase(reads);
  return {};
}

bool Planner::top_assigns(std::string_view name) const {
  if (!top_names_) {
    top_names_.emplace();
    for (const ast::Statement& statement : program_) {
      if (const auto* assignment = statement.get_if<ast::Assignment>()) top_names_->insert(assignment->name);
    }
  }
  return top_names_->contains(name);
}

bool Planner::bodies_around_bind(const Flow& flow, std::string_view name) const {
  for (const Flow* around = &flow; around != nullptr && around->def != nullptr; around = around->outer) {
    auto [own, added] = own_names_.try_emplace(around->def);
    if (added) {
      std::vector<std::string_view> order(around->def->params.begin(), around->def->params.end());
      own_bindings(around->def->body, order, 0);
      own->second.insert(order.begin(), order.end());
    }
    if (own->second.contains(name)) return true;
  }
  return false;
}

bool Planner::program_binds(std::string_view name) const {
  if (!program_names_) {
    program_names_.emplace();
    collect_assigned(program_, *program_names_, 0);
  }
  return program_names_->contains(name);
}

Generated<Status> Planner::name(std::string_view code, std::string_view name, bool called, const Flow& flow) const {
  // A member of a built-in family is only called; read, it is an unbound name.
  if (imported_.contains(name) && (called || !family_imports_.contains(name))) return Status::Bound;
  if (called) {
    if (functions_.contains(name) || names_builtin(builtins_, name) || std::ranges::find(kSyntax, name) != kSyntax.end()) {
      return Status::Bound;
    }
    // The script shows what a built-in gives: one the target cannot write cannot stay text.
    if (find_core_builtin(name) != nullptr) {
      return refuse(fmt::format("built-in '{}' is not supported for {}", name, language_));
    }
  } else {
    const bool loop_variable = std::ranges::find(loop_variables_, name) != loop_variables_.end();
    if (!loop_variable) {
      const auto held = function_values_.find(name);
      if (held != function_values_.end() || (!flow.bound.contains(name) && functions_.contains(name))) {
        return refuse(fmt::format(
            "The placeholder {{{}}} shows the function '{}' as a value, which the generated code cannot show as the "
            "script does",
            code, held != function_values_.end() ? std::string_view(held->second) : name));
      }
    }
    if (loop_variable || flow.bound.contains(name)) return Status::Bound;
    if (flow.maybe.contains(name)) {
      return refuse(fmt::format(
          "The placeholder {{{}}} reads '{}', which a loop binds on some passes and not on others: the generated code "
          "cannot show it as the script does",
          code, name));
    }
  }
  // A global bound before every run of the body reads as the global where no caller
  // binds the name on the way (check_caller_bindings refuses the other calls).
  if (!called && !flow.function.empty() && flow.first_run != kInLoop && top_assigns(name) &&
      !bodies_around_bind(flow, name)) {
    if (flow.first_run != kNever) {
      global_reads_[flow.first_run].push_back({std::string(code), std::string(flow.function), std::string(name)});
    }
    return Status::Bound;
  }
  if (!flow.function.empty() && program_binds(name)) {
    return refuse(fmt::format(
        "The placeholder {{{}}} in function '{}' reads '{}', which only its caller can bind: the generated code cannot "
        "show it as the script does",
        code, flow.function, name));
  }
  return Status::Unbound;
}

Generated<void> Planner::survey(std::string_view code, ast::Expr& expr, const Flow& flow, bool surely_run,
                                Survey& out, std::size_t depth) {
  KORVANE_CHECK(check_depth(depth));
  if (auto* identifier = expr.get_if<ast::Identifier>()) {
    if (is_raw_block(identifier->name)) return {};
    KORVANE_TRY(const Status status, name(code, identifier->name, false, flow));
    if (status == Status::Bound) return {};
    if (!unit_registry().get_unit(identifier->name)) {
      if (out.unbound.empty()) out.unbound = identifier->name;
      return {};
    }
    expr = ast::Expr{ast::QuantityLiteral{.value = 1.0, .uncertainty = {}, .minus_uncertainty = {},
                                          .unit = identifier->name}};
    return {};
  }
  if (auto* binary = expr.get_if<ast::BinaryOp>()) {
    KORVANE_CHECK(survey(code, *binary->left, flow, surely_run, out, depth + 1));
    if (binary->op != ast::BinOp::Convert) return survey(code, *binary->right, flow, surely_run, out, depth + 1);
    // The right side is unit text, never names; one that names no unit fails.
    const std::string text = ast::expr_to_unit_string(*binary->right);
    const std::string_view unit = strip_unit_comment(text);
    if (surely_run && !unit.empty() && !resolve_unit_text(unit)) out.fails = true;
    return {};
  }
  if (auto* call = expr.get_if<ast::Call>()) {
    KORVANE_TRY(const Status status, name(code, call->name, true, flow));
    if (status == Status::Unbound) {
      if (surely_run) {
        out.fails = true;
      } else if (out.unsure_call.empty()) {
        out.unsure_call = call->name;
      }
    }
    // Only the chosen branch of a conditional runs, and the right side of "and" and
    // "or" only when the left does not decide.
    const bool conditional = is_conditional(*call);
    const bool logical = call->name == ast::reserved::op_and || call->name == ast::reserved::op_or;
    // A function handed to a script function (or to a parameter that holds one) is not
    // shown; where the callee shows what it is given, the code refuses it there.
    const bool takes_functions = std::ranges::find(kSyntax, call->name) == kSyntax.end() &&
                                 (functions_.contains(call->name) || flow.bound.contains(call->name));
    for (std::size_t i = 0; i < call->args.size(); ++i) {
      if (i == 1 && call->name == ast::reserved::format && call->args[i].is<ast::Identifier>()) continue;  // a spec
      if (takes_functions && passes_function(call->args[i], flow)) continue;
      const bool runs = surely_run && !(conditional && i > 0) && !(logical && i > 0);
      KORVANE_CHECK(survey(code, call->args[i], flow, runs, out, depth + 1));
    }
    for (auto& [keyword, value] : call->kwargs) KORVANE_CHECK(survey(code, value, flow, surely_run, out, depth + 1));
    return {};
  }
  if (auto* loop = expr.get_if<ast::ForExpr>()) {
    KORVANE_CHECK(survey(code, *loop->iterable, flow, surely_run, out, depth + 1));
    loop_variables_.push_back(loop->variable);
    Generated<void> body = survey(code, *loop->body, flow, false, out, depth + 1);  // no pass for no element
    loop_variables_.pop_back();
    return body;
  }
  return {};  // literals
}

// The expression whose value the script shows for a placeholder's first statement: an
// expression's, or the value a return gives or an assignment binds (in a scratch copy of
// the names, so that nothing stays bound); nothing when the code does not parse.
Generated<std::optional<ast::Expr>> shown_expression(std::string_view code) {
  if (is_lone_ascii_name(code)) return ast::identifier(std::string(code));
  // The tree the interpreter's scratch run parsed, shared: nothing here changes it.
  const std::shared_ptr<const Result<ast::Program>> parsed = parse_placeholder(code);
  const Result<ast::Program>& program = *parsed;
  if (!program || program->statements.empty()) return std::nullopt;
  const ast::Statement& first = program->statements.front();
  const ast::Expr* value = nullptr;
  if (const auto* expression = first.get_if<ast::Expression>()) {
    value = &expression->expr;
  } else if (const auto* ret = first.get_if<ast::Return>()) {
    value = &ret->value;
  } else if (const auto* assignment = first.get_if<ast::Assignment>();
             assignment != nullptr && assignment->decorators.empty()) {
    value = &assignment->value;
  } else {
    return refuse(fmt::format(
        "The placeholder {{{}}} holds a {}, which the generated code cannot show as the script does", code,
        first.is<ast::FunctionDef>() ? "function definition" : "statement that gives no value"));
  }
  // A where-binding gives its body's value, with the bound values in place of the names.
  return inline_bindings(*value);
}

Generated<StrPart> Planner::placeholder(std::string_view code, const Flow& flow) {
  const auto written = [code] { return StrPart{Literal{fmt::format("{{{}}}", code)}}; };
  KORVANE_TRY(std::optional<ast::Expr> parsed, shown_expression(code));
  if (!parsed) return written();
  ast::Expr& expr = *parsed;
  if (const auto* identifier = expr.get_if<ast::Identifier>(); identifier != nullptr && !is_raw_block(identifier->name)) {
    KORVANE_TRY(const Status status, name(code, identifier->name, false, flow));
    if (status == Status::Unbound && !unit_registry().get_unit(identifier->name)) {
      return StrPart{Literal{identifier->name}};  // an unbound name shows as itself
    }
  }
  Survey found;
  KORVANE_CHECK(survey(code, expr, flow, true, found, 0));
  if (found.fails) return written();  // the script keeps the text
  if (!found.unbound.empty()) {
    // The interpreter reads an unbound name as its own text, which the operations around
    // it may take or not: the generated code has no value to write for it.
    return refuse(fmt::format(
        "The placeholder {{{}}} reads '{}', which nothing binds where it stands: the generated code cannot show it "
        "as the script does",
        code, found.unbound));
  }
  if (!found.unsure_call.empty()) {
    return refuse(fmt::format(
        "The placeholder {{{}}} may call '{}', which no function defines where it stands: the generated code cannot "
        "show it as the script does",
        code, found.unsure_call));
  }
  return StrPart{Embedded{std::move(expr), std::string(code)}};
}

Generated<void> Planner::text(const void* key, std::string_view text, const Flow& flow) {
  if (text.find('{') == std::string_view::npos) return {};  // no placeholder: the walker keeps it whole
  std::vector<StrPart> parts;
  std::string buffer;
  std::optional<std::string> failure;
  ast::scan_placeholders(
      text, [&](std::string_view literal) { buffer.append(literal); },
      [&](std::string_view code) {
        if (failure) return;
        Generated<StrPart> part = placeholder(code, flow);
        if (!part) {
          failure = std::move(part.error());
        } else if (auto* literal = std::get_if<Literal>(&*part)) {
          buffer += literal->text;
        } else {
          if (!buffer.empty()) parts.emplace_back(Literal{std::exchange(buffer, {})});
          parts.push_back(std::move(*part));
        }
      });
  if (failure) return refuse(std::move(*failure));
  if (!buffer.empty() || parts.empty()) parts.emplace_back(Literal{std::move(buffer)});
  plan.insert_or_assign(key, std::move(parts));
  return {};
}

Generated<void> Planner::expr(const ast::Expr& expr, const Flow& flow, std::size_t depth) {
  KORVANE_CHECK(check_depth(depth));
  if (const auto* text = expr.get_if<ast::StringLit>()) return this->text(text, text->text, flow);
  if (const auto* identifier = expr.get_if<ast::Identifier>(); identifier != nullptr && is_raw_block(identifier->name)) {
    return text(identifier, raw_block_text(identifier->name), flow);
  }
  if (const auto* binary = expr.get_if<ast::BinaryOp>()) {
    KORVANE_CHECK(this->expr(*binary->left, flow, depth + 1));
    return this->expr(*binary->right, flow, depth + 1);
  }
  if (const auto* call = expr.get_if<ast::Call>()) {
    for (const ast::Expr& arg : call->args) KORVANE_CHECK(this->expr(arg, flow, depth + 1));
    for (const auto& [keyword, value] : call->kwargs) KORVANE_CHECK(this->expr(value, flow, depth + 1));
    return {};
  }
  if (const auto* loop = expr.get_if<ast::ForExpr>()) {
    KORVANE_CHECK(this->expr(*loop->iterable, flow, depth + 1));
    loop_variables_.push_back(loop->variable);
    Generated<void> body = this->expr(*loop->body, flow, depth + 1);
    loop_variables_.pop_back();
    return body;
  }
  return {};
}

Generated<void> Planner::statements(const std::vector<ast::Statement>& body, Flow& flow, std::size_t depth) {
  KORVANE_CHECK(check_depth(depth));
  const bool top = &body == &program_;
  for (std::size_t index = 0; index < body.size(); ++index) {
    const ast::Statement& statement = body[index];
    if (top) KORVANE_CHECK(check_global_reads(index, flow));
    if (const auto* assignment = statement.get_if<ast::Assignment>()) {
      KORVANE_CHECK(expr(assignment->value, flow, depth + 1));
      flow.bound.insert(assignment->name);
      flow.maybe.erase(assignment->name);
    } else if (const auto* expression = statement.get_if<ast::Expression>()) {
      KORVANE_CHECK(expr(expression->expr, flow, depth + 1));
    } else if (const auto* ret = statement.get_if<ast::Return>()) {
      KORVANE_CHECK(expr(ret->value, flow, depth + 1));
    } else if (const auto* guard = statement.get_if<ast::GuardIf>()) {
      KORVANE_CHECK(expr(guard->condition, flow, depth + 1));
      KORVANE_CHECK(expr(guard->value, flow, depth + 1));
    } else if (const auto* def = statement.get_if<ast::FunctionDef>()) {
      functions_.insert(def->node.name);  // a function may call itself
      // The functions the body defines and the names it imports are its own.
      const std::size_t mark = functions_.open();
      const std::size_t imports_mark = imported_.open();
      Flow inner;
      inner.function = def->node.name;
      inner.def = &def->node;
      inner.outer = &flow;
      inner.first_run = !flow.function.empty() ? flow.first_run : top ? first_run_after(index) : kInLoop;
      for (const std::string& param : def->node.params) inner.bound.insert(param);
      Generated<void> planned = statements(def->node.body, inner, depth + 1);
      functions_.close(mark);
      imported_.close(imports_mark);
      if (!planned) return planned;
    } else if (const auto* import = statement.get_if<ast::Import>()) {
      // A name an import binds calls what the module or family gives it; the code writes
      // the call, or refuses it where the target writes no imports.
      if (const auto* symbols = std::get_if<ast::ImportSymbols>(&import->specifier)) {
        const bool family = domain_members(import->path).has_value();
        for (const ast::ImportSymbol& symbol : symbols->symbols) {
          imported_.insert(symbol.alias.value_or(symbol.name));
          if (family) family_imports_.insert(symbol.alias.value_or(symbol.name));
        }
      } else if (const auto* alias = std::get_if<ast::ImportAlias>(&import->specifier)) {
        imported_.insert(alias->name);
      } else if (const auto members = domain_members(import->path)) {
        // All of a family: each member is called, where the target has it, or refused.
        for (const std::string_view member : *members) {
          imported_.insert(member);
          family_imports_.emplace(member);
        }
      }
    } else if (const auto* loop = statement.get_if<ast::While>()) {
      // From the second pass on, what the body assigns is bound: in the condition and
      // the body it holds on some passes only, and after the loop when it ran.
      NameSet assigned;
      collect_assigned(loop->body, assigned, depth + 1);
      for (const std::string& name : assigned) {
        if (!flow.bound.contains(name)) flow.maybe.insert(name);
      }
      KORVANE_CHECK(expr(loop->condition, flow, depth + 1));
      // What one pass binds ends with it; the functions it defines stay.
      const std::size_t bound_mark = flow.bound.open();
      const std::size_t maybe_mark = flow.maybe.open();
      KORVANE_CHECK(statements(loop->body, flow, depth + 1));
      flow.bound.close(bound_mark);
      flow.maybe.close(maybe_mark);
    }
  }
  return {};
}

}  // namespace

NameMap<std::string> function_values(const std::vector<ast::Statement>& statements) {
  NameSet functions;
  std::vector<std::pair<std::string_view, std::string_view>> copies;
  collect_name_copies(statements, functions, copies, 0);
  // The copies made from each name; then, from every function, the names its value
  // reaches through them (a copy in a loop may read one written after it).
  NameMap<std::vector<std::string_view>> made_from;
  for (const auto& [target, source] : copies) made_from[std::string(source)].push_back(target);
  NameMap<std::string> held;
  std::vector<std::pair<std::string_view, std::string_view>> reached;  // name, function
  for (const std::string& function : functions) reached.emplace_back(function, function);
  while (!reached.empty()) {
    const auto [name, function] = reached.back();
    reached.pop_back();
    const auto copied = made_from.find(name);
    if (copied == made_from.end()) continue;
    for (const std::string_view target : copied->second) {
      if (held.emplace(target, function).second) reached.emplace_back(target, function);
    }
  }
  return held;
}

Generated<PlaceholderPlan> plan_placeholders(const std::vector<ast::Statement>& statements,
                                             std::span<const BuiltinRow> builtins, std::string_view language) {
  Planner planner(statements, builtins, language);
  Flow top;
  top.bound.reserve(statements.size());  // about a name per statement
  KORVANE_CHECK(planner.statements(statements, top, 0));
  return std::move(planner.plan);
}

}  // namespace korvane::script::codegen
