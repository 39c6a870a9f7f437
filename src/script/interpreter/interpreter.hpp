// KvnInterpreter: the state in which KorvaneScript programs run (globals, the module
// resolver, natives registered from Python, plug-in state, domain imports, plug-in
// functions, debugger state) and the statement and expression evaluation over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "script/ast/tree.hpp"
#include "script/interpreter/debug.hpp"
#include "script/interpreter/environment.hpp"
#include "script/interpreter/native_fn.hpp"
#include "script/interpreter/plugin.hpp"
#include "script/interpreter/resolver.hpp"
#include "script/interpreter/saturating.hpp"
#include "script/interpreter/shared_table.hpp"
#include "script/interpreter/value.hpp"

namespace korvane::script {

// A family member imported by `use`: its domain ("array", "calc", "plot") and name.
struct DomainMember {
  std::string domain;
  std::string member;
};

// What a statement left: its value, and whether it was a return that ran (a `return`,
// or a guarded return whose condition held), which ends an enclosing loop.
struct StatementOutcome {
  KvnValue value;
  bool returned = false;
};

class KvnInterpreter {
 public:
  using NativeTable = std::map<std::string, NativeFn, std::less<>>;
  using DomainImports = std::map<std::string, DomainMember, std::less<>>;

  // `KvnInterpreter::new`: empty globals and tables, a fresh plug-in state, no base
  // folder, no debugger hook.
  explicit KvnInterpreter(std::shared_ptr<const ModuleResolver> resolver);
  // `KvnInterpreter::default`: a file module resolver rooted at the working folder.
  static KvnInterpreter make_default();

  // `KvnInterpreter::clone`: globals and natives copied (the callables shared); the
  // resolver, plug-in state, domain imports, plug-in functions and debugger state shared.
  KvnInterpreter clone() const { return *this; }

  // Reads configuration (its settings hold for the whole source), parses `source` and
  // runs its statements in order, each committed to the globals on success; stops at the
  // first failure (earlier statements stay committed).
  Result<std::vector<KvnValue>> eval_str(std::string_view source);

  // Reads configuration, then runs one top-level statement on a copy of the globals,
  // which replaces them only when the statement succeeds.
  Result<KvnValue> eval_statement(const ast::Statement& statement);

  // `eval_statement` without reading configuration first: for a caller that holds a
  // ConfigurationRun across many statements and reads configuration itself.
  Result<KvnValue> commit_statement(const ast::Statement& statement);

  // Runs `statement` in `env` (which it may change); `line` is its 1-based source line or
  // 0. Reads the interpreter only.
  Result<KvnValue> eval_statement_with_env_at(const ast::Statement& statement, Environment& env,
                                              std::size_t line) const;
  // The same, telling also whether a return ran (for loops and function bodies).
  Result<StatementOutcome> execute_statement(const ast::Statement& statement, Environment& env,
                                             std::size_t line) const;

  // Executes a `use`/`import` statement in `env`: a domain's members, a script module's
  // lets and functions (bound in `env`), or a native plug-in's functions. None or an error.
  Result<KvnValue> resolve_use(const ast::Import& statement, Environment& env) const;

  // The value of `expr` in `env`; `env` is not changed.
  Result<KvnValue> eval_expr(const ast::Expr& expr, const Environment& env) const;

  // One two-operand operation on evaluated operands (no interpreter state is read).
  static Result<KvnValue> eval_binary_op_vals(ast::BinOp op, KvnValue left, KvnValue right) {
    return binary_op(op, left, right);
  }
  // The same on borrowed operands.
  static Result<KvnValue> binary_op(ast::BinOp op, const KvnValue& left, const KvnValue& right);
  // A leading minus on an evaluated operand: a Quantity in an affine unit negated in
  // that unit (-(5 degC) is -5 degC, where the product with -1 is taken in kelvin), the
  // items of a Vector one by one, anything else the product of -1 and the value.
  static Result<KvnValue> negate(const KvnValue& value);

  // `value` in `unit`: a Quantity converted (a unit mismatch when the dimensions
  // differ), a Vector item by item, a Range end by end (checked again); every other
  // kind, a plain Number included, as it is. No interpreter state is read.
  static Result<KvnValue> convert_value_to_unit(KvnValue value, const RationalUnit& unit);

  // Step 2 of call resolution: a call of a name bound to an Equation, or to a String
  // that reads as one (`bound`, what the name is bound to in `env`), evaluates the side
  // whose names the keyword arguments supply. Nothing when it is neither.
  std::optional<Result<KvnValue>> eval_equation_call(const ast::Call& call, const KvnValue& bound,
                                                     const Environment& env) const;
  // Step 10: f'(x), the derivative of order `order` of the String or Function bound to
  // `base`; nothing when `base` is bound to neither.
  std::optional<Result<KvnValue>> eval_prime_function_call(std::string_view base, std::size_t order,
                                                           std::span<const KvnValue> args,
                                                           std::span<const ast::Expr> arg_exprs,
                                                           const Environment& env) const;

  // One call of a script-defined function with positional `args` (handed over), on a
  // copy of the caller's `env`.
  Result<KvnValue> call_function_node_at(const ast::FunctionDefNode& function, std::vector<KvnValue> args,
                                         const Environment& env) const;

  // The debugger's checkpoint before every statement; returns at once without a hook.
  Result<void> debug_checkpoint(std::size_t line, const Environment& env) const;

  // Installs a debug hook and replaces the breakpoint list (shared with copies made
  // afterwards). Nothing in the system calls these: they serve an embedding debugger and
  // the tests.
  void set_debug_hook(DebugHook hook) { debug_hook_ = std::make_shared<const DebugHook>(std::move(hook)); }
  void set_breakpoints(std::vector<Breakpoint> breakpoints);
  bool has_debug_hook() const { return debug_hook_ != nullptr; }

  // Python's register_function: binds `name` in this interpreter's natives (copies made
  // earlier do not see it).
  void register_native(std::string name, NativeFn function) { natives_[std::move(name)] = std::move(function); }

  const Environment& globals() const { return globals_; }
  // Binds `name` in the globals of this interpreter alone (a copy that a built-in runs a
  // text with, the text's own names bound).
  void bind_global(std::string_view name, KvnValue value) { globals_.bind(name, std::move(value)); }
  // Folds the globals' own bindings into their shared layer, so that copies of them
  // (one per sample of a text) stay cheap however many names were bound.
  void freeze_globals() { globals_.freeze(); }
  const NativeTable& natives() const { return natives_; }
  Guarded<DomainImports>& domain_imports() const { return *domain_imports_; }
  Guarded<NativeTable>& plugin_functions() const { return *plugin_functions_; }
  Guarded<PluginState>& plugins() const { return *plugins_; }
  const std::shared_ptr<const ModuleResolver>& resolver() const { return resolver_; }
  const std::optional<std::string>& base_dir() const { return base_dir_; }
  void set_base_dir(std::optional<std::string> folder) { base_dir_ = std::move(folder); }

 private:
  // An evaluated operand: a variable's value borrowed from the environment, or a value
  // computed for the occasion.
  struct Operand {
    const KvnValue* borrowed;
    KvnValue owned;
    const KvnValue* get() const { return borrowed != nullptr ? borrowed : &owned; }
  };
  Result<Operand> eval_operand(const ast::Expr& expr, const Environment& env) const;
  // A leading minus (a BinaryOp marked as a negation): `negate` of the operand's value.
  Result<KvnValue> eval_negation(const ast::Expr& operand, const Environment& env) const;
  // A value in parentheses, or a vector literal, before a unit (a BinaryOp marked
  // group_before_unit): before a unit with an offset, the value (without dimensions) read
  // as a number of that unit, a vector element by element; before any other, the product.
  Result<KvnValue> eval_group_before_unit(const ast::BinaryOp& binary, const Environment& env) const;
  // A product the parser marked as another written form: either of the two above.
  Result<KvnValue> eval_marked_product(const ast::BinaryOp& binary, const Environment& env) const;
  // The truth of `condition`'s value in `env`.
  Result<bool> condition_holds(const ast::Expr& condition, const Environment& env) const;
  Result<KvnValue> eval_call(const ast::Call& call, const Environment& env) const;
  // call_function_node_at on arguments it moves from.
  Result<KvnValue> call_user_function(const ast::FunctionDefNode& function, std::span<KvnValue> args,
                                      const Environment& env) const;
  Result<KvnValue> differentiate_function(std::string_view base, const ast::FunctionDefNode& function, std::size_t order,
                                          std::span<const KvnValue> args, const Environment& env) const;
  Result<KvnValue> call_equation(const ast::Call& call, const EquationValue& equation, const Environment& env) const;
  Result<StatementOutcome> run_while(const ast::While& loop, Environment& env) const;
  Result<KvnValue> eval_for(const ast::ForExpr& loop, const Environment& env) const;
  Result<void> check_contracts(const ast::FunctionDefNode& function, std::string_view which,
                               const Environment& env) const;
  Result<KvnValue> finish_call(const ast::FunctionDefNode& function, KvnValue value, const Environment& call_env) const;
  // With a hook: pushes the call's frame and returns the guard that pops it.
  std::optional<CallStackGuard> enter_frame(const ast::FunctionDefNode& function) const;
  Result<void> use_module(const ast::Import& statement, const ModuleExport& module, Environment& env) const;
  Result<void> use_plugin(const ast::Import& statement) const;

  Environment globals_;
  std::shared_ptr<const ModuleResolver> resolver_;
  NativeTable natives_;
  std::shared_ptr<Guarded<PluginState>> plugins_;
  std::optional<std::string> base_dir_;
  std::shared_ptr<Guarded<DomainImports>> domain_imports_;
  std::shared_ptr<Guarded<NativeTable>> plugin_functions_;
  std::shared_ptr<const DebugHook> debug_hook_;
  std::shared_ptr<CallStack> call_stack_;
  std::shared_ptr<Guarded<std::shared_ptr<const std::vector<Breakpoint>>>> breakpoints_;
  std::shared_ptr<Guarded<std::optional<StepMode>>> step_mode_;
};

// The fixed bound on the iterations of one while loop.
inline constexpr std::size_t kMaxWhileIterations = 10000;

}  // namespace korvane::script
