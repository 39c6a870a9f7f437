// Equation compilation over the scratch run of the script: the equation table filled as
// the statements run, keyword calls rewritten, the checks that keep one generated
// function per equation faithful to the script.
#include "script/codegen/equations.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "core/fault.hpp"
#include "core/units/conf.hpp"
#include "script/ast/parse_kvn.hpp"
#include "script/ast/placeholders.hpp"
#include "script/ast/sexpr.hpp"
#include "script/ast/source_text.hpp"
#include "script/codegen/depth.hpp"
#include "script/interpreter/equations.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script/interpreter/unit_text.hpp"

namespace korvane::script::codegen {

using symbolic::Node;
using symbolic::NodeKind;

namespace {

std::string_view function_name(NodeKind kind) {
  switch (kind) {
    case NodeKind::Sin: return "sin";
    case NodeKind::Cos: return "cos";
    case NodeKind::Tan: return "tan";
    case NodeKind::Cot: return "cot";
    case NodeKind::Sec: return "sec";
    case NodeKind::Csc: return "csc";
    case NodeKind::Arcsin: return "arcsin";
    case NodeKind::Arccos: return "arccos";
    case NodeKind::Arctan: return "arctan";
    case NodeKind::Arccot: return "arccot";
    case NodeKind::Arcsec: return "arcsec";
    case NodeKind::Arccsc: return "arccsc";
    case NodeKind::Sinh: return "sinh";
    case NodeKind::Cosh: return "cosh";
    case NodeKind::Tanh: return "tanh";
    case NodeKind::Coth: return "coth";
    case NodeKind::Sech: return "sech";
    case NodeKind::Csch: return "csch";
    case NodeKind::Ln: return "ln";
    case NodeKind::Exp: return "exp";
    case NodeKind::Abs: return "abs";
    case NodeKind::Sqrt: return "sqrt";
    default: return {};
  }
}

bool holds_integral(const Node& node) {
  if (node.is(NodeKind::Integral)) return true;
  return std::ranges::any_of(node.children(), holds_integral);
}

}  // namespace

ast::Expr node_to_expr(const Node& node, const std::vector<std::string>& units) {
  const auto fold = [&](ast::BinOp op) {
    const std::span<const Node> terms = node.children();
    if (terms.empty()) throw InternalFault("node_to_expr: a sum or product without terms");
    ast::Expr out = node_to_expr(terms[0], units);
    for (std::size_t i = 1; i < terms.size(); ++i) out = ast::binary(op, std::move(out), node_to_expr(terms[i], units));
    return out;
  };
  const auto two = [&](ast::BinOp op) {
    ast::Expr left = node_to_expr(node.left(), units);
    return ast::binary(op, std::move(left), node_to_expr(node.right(), units));
  };
  switch (node.kind()) {
    case NodeKind::Number: return ast::number(node.value());
    case NodeKind::Symbol:
    case NodeKind::Quantity:
      if (std::ranges::binary_search(units, node.name())) {
        return ast::Expr{ast::QuantityLiteral{1.0, std::nullopt, std::nullopt, node.name(), false}};
      }
      return ast::identifier(node.name());
    case NodeKind::Add: return fold(ast::BinOp::Add);
    case NodeKind::Mul: return fold(ast::BinOp::Mul);
    case NodeKind::Sub: return two(ast::BinOp::Sub);
    case NodeKind::Div: return two(ast::BinOp::Div);
    case NodeKind::Pow: return two(ast::BinOp::Pow);
    case NodeKind::Equation: return two(ast::BinOp::Sub);
    case NodeKind::Integral: return ast::call("integrate", {node_to_expr(node.arg(), units)});
    default: {
      std::vector<ast::Expr> args;
      args.push_back(node_to_expr(node.arg(), units));
      return ast::call(std::string(function_name(node.kind())), std::move(args));
    }
  }
}

namespace {

using OrderedNames = std::set<std::string, std::less<>>;

// The state of one compilation.
class Compiler {
 public:
  Generated<ast::Program> run(const std::vector<const ast::Statement*>& statements, std::size_t* generated);

 private:
  // Whether the call being rewritten sees `name` bound: its keywords, or the globals
  // the statement ran with (the assigned name only when it was bound before).
  struct Scope {
    std::string_view target;
    bool target_was_bound;
  };

  Generated<ast::Expr> rewrite(const ast::Expr& expr, const Scope& scope, std::size_t depth);
  Generated<ast::Expr> rewrite_call(const ast::Call& call, const Scope& scope, std::size_t depth);
  Generated<ast::Expr> rewrite_text(const ast::Expr& expr, const Scope& scope, std::size_t depth);
  Generated<std::string> rewrite_code(std::string_view code, const Scope& scope, std::size_t depth);
  bool calls_an_equation(const ast::Expr& expr, std::size_t depth) const;
  Generated<void> compile(const ast::Call& call, const std::vector<std::string>& params, const Scope& scope);
  Generated<void> check_nested_calls(const ast::Statement& statement);
  Generated<void> check_nested_calls(const ast::Expr& expr, std::size_t depth);
  Generated<void> check_other_uses(const std::vector<const ast::Statement*>& statements);
  Generated<void> check_unrun_imports(const std::vector<ast::Statement>& body, std::size_t depth);
  // Notes the names the placeholders of a top-level `text` call that nothing binds yet
  // where it runs; an equation bound to one later is no call the script makes there (it
  // keeps the text), but the generated function is defined before every statement.
  void note_early_calls(std::string_view text);
  Generated<void> check_early_calls() const;

  KvnInterpreter interpreter_ = KvnInterpreter::make_default();
  NameMap<EquationValue> equations_;
  NameMap<std::vector<std::string>> signatures_;
  std::vector<ast::FunctionDefNode> functions_;
  // The statements as they go out (one per input statement, rewritten) and which are dropped.
  std::vector<std::optional<ast::Statement>> out_;
  // For each name, the index of the last assignment of a String that reads as an
  // equation, and the names whose binding was dropped.
  NameMap<std::size_t> string_binding_;
  OrderedNames dropped_;
  std::vector<bool> is_binding_;
  NameMap<std::size_t> bindings_;  // equation bindings per name
  // The names placeholders call before anything binds them, in the order met, each with
  // the code of the first such placeholder.
  std::vector<std::pair<std::string, std::string>> early_calls_;
  NameSet early_called_;
};

std::vector<std::string> unique_keywords(const ast::Call& call) {
  std::vector<std::string> names;
  for (const auto& [name, value] : call.kwargs) {
    if (std::ranges::find(names, name) == names.end()) names.push_back(name);
  }
  return names;
}

std::unexpected<std::string> different_arguments(std::string_view name, const std::vector<std::string>& stored,
                                                 const std::vector<std::string>& here) {
  return refuse(fmt::format(
      "Equation '{}' is called with different arguments in different places ({} vs {}); generating one static "
      "function per equation doesn't support that yet",
      name, quoted_list(stored), quoted_list(here)));
}

bool same_names(std::vector<std::string> a, std::vector<std::string> b) {
  std::ranges::sort(a);
  std::ranges::sort(b);
  return a == b;
}

Generated<ast::Program> Compiler::run(const std::vector<const ast::Statement*>& statements, std::size_t* generated) {
  out_.reserve(statements.size());
  // The scratch run is one run of the script: korvane.conf is read at its start, and
  // again before a statement only where it may have changed since the last reading (the
  // watcher withdrew that reading, or the statement before ran code outside the script).
  const ConfigurationRun run;
  std::uint64_t reading = conf_generation();
  std::uint64_t outside = outside_code_runs();
  for (const ast::Statement* const statement_in : statements) {
    const ast::Statement& statement = *statement_in;
    const std::size_t index = out_.size();
    if (index > 0 && (reading == 0 || conf_generation() != reading || outside_code_runs() != outside)) {
      read_conf_registry(&reading);
      outside = outside_code_runs();
    }
    const auto* assignment = statement.get_if<ast::Assignment>();
    const bool target_was_bound =
        assignment != nullptr && interpreter_.globals().find(assignment->name) != nullptr;
    Result<KvnValue> value = interpreter_.commit_statement(statement);
    if (!value) return refuse(value.error().display());
    if (assignment != nullptr) {
      const Scope scope{assignment->name, target_was_bound};
      std::optional<KvnValue> equation;
      if (value->is(ValueKind::Equation)) {
        ++bindings_[assignment->name];
        equations_.insert_or_assign(assignment->name, value->as_equation());
        dropped_.insert(assignment->name);
        out_.emplace_back(std::nullopt);
        is_binding_.push_back(true);
        continue;
      }
      if ((equation = string_as_equation(*value))) {
        ++bindings_[assignment->name];
        equations_.insert_or_assign(assignment->name, equation->as_equation());
        string_binding_.insert_or_assign(assignment->name, index);
      }
      KORVANE_TRY(ast::Expr rewritten, rewrite(assignment->value, scope, 0));
      out_.emplace_back(ast::Statement{ast::Assignment{assignment->name, assignment->decorators, std::move(rewritten)}});
    } else if (const auto* expression = statement.get_if<ast::Expression>()) {
      const Scope scope{{}, true};
      KORVANE_TRY(ast::Expr rewritten, rewrite(expression->expr, scope, 0));
      out_.emplace_back(ast::Statement{ast::Expression{std::move(rewritten)}});
    } else {
      out_.emplace_back(statement);
    }
    is_binding_.push_back(false);
  }
  // Calls inside function bodies, guards and loops stay keyword calls of the generated
  // functions: they must use the names those were made with.
  for (const ast::Statement* statement : statements) KORVANE_CHECK(check_nested_calls(*statement));
  KORVANE_CHECK(check_other_uses(statements));
  KORVANE_CHECK(check_early_calls());
  // The `use` statements of bodies and loops, which the run may not have reached.
  for (const ast::Statement* statement : statements) {
    if (const auto* def = statement->get_if<ast::FunctionDef>()) {
      KORVANE_CHECK(check_unrun_imports(def->node.body, 1));
    } else if (const auto* loop = statement->get_if<ast::While>()) {
      KORVANE_CHECK(check_unrun_imports(loop->body, 1));
    }
  }

  ast::Program program;
  if (generated != nullptr) *generated = functions_.size();
  program.statements.reserve(functions_.size() + out_.size());
  for (ast::FunctionDefNode& function : functions_) program.statements.push_back({ast::FunctionDef{std::move(function)}});
  for (std::size_t i = 0; i < out_.size(); ++i) {
    if (out_[i] && !is_binding_[i]) program.statements.push_back(std::move(*out_[i]));
  }
  return program;
}

Generated<ast::Expr> Compiler::rewrite(const ast::Expr& expr, const Scope& scope, std::size_t depth) {
  KORVANE_CHECK(check_depth(depth));
  if (const auto* call = expr.get_if<ast::Call>()) return rewrite_call(*call, scope, depth);
  if (expr.is<ast::StringLit>()) return rewrite_text(expr, scope, depth);
  if (const auto* binary = expr.get_if<ast::BinaryOp>()) {
    KORVANE_TRY(ast::Expr left, rewrite(*binary->left, scope, depth + 1));
    KORVANE_TRY(ast::Expr right, rewrite(*binary->right, scope, depth + 1));
    // The marks of a leading minus and of a value before a unit stay.
    ast::Expr out = ast::binary(binary->op, std::move(left), std::move(right));
    out.get_if<ast::BinaryOp>()->negation = binary->negation;
    out.get_if<ast::BinaryOp>()->group_before_unit = binary->group_before_unit;
    return out;
  }
  if (const auto* loop = expr.get_if<ast::ForExpr>()) {
    KORVANE_TRY(ast::Expr iterable, rewrite(*loop->iterable, scope, depth + 1));
    KORVANE_TRY(ast::Expr body, rewrite(*loop->body, scope, depth + 1));
    return ast::Expr{ast::ForExpr{loop->variable, std::move(iterable), std::move(body)}};
  }
  return expr;
}

Generated<ast::Expr> Compiler::rewrite_call(const ast::Call& call, const Scope& scope, std::size_t depth) {
  if (call.kwargs.empty() || !equations_.contains(call.name)) {
    ast::Call out{call.name, {}, {}};
    out.args.reserve(call.args.size());
    for (const ast::Expr& arg : call.args) {
      KORVANE_TRY(ast::Expr rewritten, rewrite(arg, scope, depth + 1));
      out.args.push_back(std::move(rewritten));
    }
    for (const auto& [name, value] : call.kwargs) {
      KORVANE_TRY(ast::Expr rewritten, rewrite(value, scope, depth + 1));
      out.kwargs.emplace_back(name, std::move(rewritten));
    }
    return ast::Expr{std::move(out)};
  }
  const std::vector<std::string> names = unique_keywords(call);
  if (const auto stored = signatures_.find(call.name); stored != signatures_.end()) {
    if (!same_names(stored->second, names)) return different_arguments(call.name, stored->second, names);
  } else {
    KORVANE_CHECK(compile(call, names, scope));
  }
  ast::Call out{call.name, {}, {}};
  for (const std::string& param : signatures_.find(call.name)->second) {
    const ast::Expr* last = nullptr;
    for (const auto& [name, value] : call.kwargs) {
      if (name == param) last = &value;
    }
    KORVANE_TRY(ast::Expr rewritten, rewrite(*last, scope, depth + 1));
    out.args.push_back(std::move(rewritten));
  }
  return ast::Expr{std::move(out)};
}

// Whether `expr` calls an equation with named arguments.
bool Compiler::calls_an_equation(const ast::Expr& expr, std::size_t depth) const {
  if (!check_depth(depth)) return true;
  if (const auto* call = expr.get_if<ast::Call>()) {
    if (!call->kwargs.empty() && equations_.contains(call->name)) return true;
    return std::ranges::any_of(call->args, [&](const ast::Expr& arg) { return calls_an_equation(arg, depth + 1); }) ||
           std::ranges::any_of(call->kwargs, [&](const auto& kwarg) { return calls_an_equation(kwarg.value, depth + 1); });
  }
  if (const auto* binary = expr.get_if<ast::BinaryOp>()) {
    return calls_an_equation(*binary->left, depth + 1) || calls_an_equation(*binary->right, depth + 1);
  }
  if (const auto* loop = expr.get_if<ast::ForExpr>()) {
    return calls_an_equation(*loop->iterable, depth + 1) || calls_an_equation(*loop->body, depth + 1);
  }
  return false;
}

namespace {

bool is_name_character(char c) {
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The offset of the character after the text that starts at `open` ('"'), or npos.
std::size_t after_text(std::string_view code, std::size_t open) {
  for (std::size_t i = open + 1; i < code.size(); ++i) {
    if (code[i] == '\\') {
      ++i;
    } else if (code[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// The offset of the ')' that closes the '(' at `open`, texts skipped, or npos.
std::size_t closing_parenthesis(std::string_view code, std::size_t open) {
  std::size_t depth = 0;
  for (std::size_t i = open; i < code.size();) {
    if (code[i] == '"') {
      i = after_text(code, i);
      continue;
    }
    if (code[i] == '(') ++depth;
    if (code[i] == ')' && --depth == 0) return i;
    ++i;
  }
  return std::string_view::npos;
}

// A name `code` calls: where it starts and ends, and the '(' after it.
struct CalledName {
  std::size_t start;
  std::size_t end;
  std::size_t open;
};

// The first name at or after `from` that `code` calls (a '(' follows it, spaces between),
// texts skipped; nothing when none is left, and `unterminated` set where a text does not
// close.
std::optional<CalledName> next_called_name(std::string_view code, std::size_t from, bool& unterminated) {
  for (std::size_t i = from; i < code.size();) {
    if (code[i] == '"') {
      i = after_text(code, i);
      if (i == std::string_view::npos) {
        unterminated = true;
        return std::nullopt;
      }
      continue;
    }
    if (!is_name_character(code[i]) || (i > 0 && (is_name_character(code[i - 1]) || code[i - 1] == '.'))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < code.size() && is_name_character(code[end])) ++end;
    std::size_t open = end;
    while (open < code.size() && code[open] == ' ') ++open;
    if (open < code.size() && code[open] == '(') return CalledName{i, end, open};
    i = end;
  }
  return std::nullopt;
}

std::unexpected<std::string> unwritable_call(std::string_view code) {
  return refuse(fmt::format(
      "The placeholder {{{}}} calls an equation with named arguments in a form the generated code cannot write as a "
      "call of its function",
      code));
}

// An argument as script source: a leading minus as written ("-(3)"), which reads back
// as one (a product "(-1 * 3)" reads back as a product of a negated 1).
std::string argument_text(const ast::Expr& arg) {
  if (const auto* binary = arg.get_if<ast::BinaryOp>(); binary != nullptr && binary->negation) {
    return "-(" + argument_text(*binary->right) + ")";
  }
  return ast::expr_to_kvn_string(arg);
}

// A positional call as script source.
std::string call_text(const ast::Call& call) {
  std::string out = call.name + "(";
  for (std::size_t i = 0; i < call.args.size(); ++i) {
    if (i > 0) out += ", ";
    out += argument_text(call.args[i]);
  }
  return out + ")";
}

// The one expression `program` holds, or null.
const ast::Expr* only_expression(const Result<ast::Program>& program) {
  if (!program || program->statements.size() != 1) return nullptr;
  const auto* expression = program->statements.front().get_if<ast::Expression>();
  return expression == nullptr ? nullptr : &expression->expr;
}

}  // namespace

// `code` with the text of each call of an equation with named arguments replaced by
// the positional call of its function; each call's written text is checked to read
// back as its rewritten tree, whatever operators stand around the call. Else the
// refusal (a call whose text the scan cannot isolate, or that does not read back).
Generated<std::string> Compiler::rewrite_code(std::string_view code, const Scope& scope, std::size_t depth) {
  const auto refused = [&] { return unwritable_call(code); };
  std::string out;
  std::size_t copied = 0;  // the code before this offset is in `out`
  for (std::size_t i = 0; i < code.size();) {
    bool unterminated = false;
    const std::optional<CalledName> called = next_called_name(code, i, unterminated);
    if (unterminated) return refused();
    if (!called) break;
    if (!equations_.contains(code.substr(called->start, called->end - called->start))) {
      i = called->end;
      continue;
    }
    i = called->start;
    const std::size_t open = called->open;
    const std::size_t close = closing_parenthesis(code, open);
    if (close == std::string_view::npos) return refused();
    const Result<ast::Program> parsed = parse_kvn(code.substr(i, close + 1 - i));
    const ast::Expr* call = only_expression(parsed);
    if (call == nullptr || !call->is<ast::Call>()) return refused();
    if (call->get_if<ast::Call>()->kwargs.empty()) {  // a positional call: its arguments may call one
      i = open + 1;
      continue;
    }
    KORVANE_TRY(const ast::Expr rewritten, rewrite(*call, scope, depth + 1));
    const std::string written = call_text(*rewritten.get_if<ast::Call>());
    const Result<ast::Program> back = parse_kvn(written);
    const ast::Expr* again = only_expression(back);
    if (again == nullptr || ast::to_sexpr(*again) != ast::to_sexpr(rewritten)) return refused();
    out.append(code, copied, i - copied);
    out += written;
    copied = close + 1;
    i = copied;
  }
  out.append(code, copied);
  return out;
}

// A text whose placeholders call equations with named arguments: the script evaluates
// those calls as code, so each such call is written back as a positional call of the
// generated function (its own tree checked to read back the same, and the placeholder's
// whole tree then), the rest of the text as it was.
Generated<ast::Expr> Compiler::rewrite_text(const ast::Expr& expr, const Scope& scope, std::size_t depth) {
  const std::string& text = expr.get_if<ast::StringLit>()->text;
  if (text.find('{') == std::string::npos) return expr;
  note_early_calls(text);
  if (equations_.empty()) return expr;
  std::string out;
  std::size_t copied = 0;  // the text before this offset is in `out`
  Generated<void> done;
  ast::scan_placeholders(
      text, [](std::string_view) {},
      [&](std::string_view code) {
        if (!done || is_lone_ascii_name(code) || code.find('=') == std::string_view::npos) return;
        const Result<ast::Program> program = parse_kvn(code);
        const ast::Expr* first = only_expression(program);
        if (first == nullptr || !calls_an_equation(*first, depth + 1)) return;
        Generated<ast::Expr> rewritten = rewrite(*first, scope, depth + 1);
        if (!rewritten) {
          done = std::unexpected(std::move(rewritten.error()));
          return;
        }
        Generated<std::string> written = rewrite_code(code, scope, depth + 1);
        if (!written) {
          done = std::unexpected(std::move(written.error()));
          return;
        }
        const Result<ast::Program> back = parse_kvn(*written);
        const ast::Expr* again = only_expression(back);
        if (again == nullptr || ast::to_sexpr(*again) != ast::to_sexpr(*rewritten)) {
          done = unwritable_call(code);
          return;
        }
        const auto offset = static_cast<std::size_t>(code.data() - text.data());
        out.append(text, copied, offset - copied);
        out += *written;
        copied = offset + code.size();
      });
  KORVANE_CHECK(std::move(done));
  if (copied == 0) return expr;
  out.append(text, copied);
  return ast::Expr{ast::StringLit{std::move(out)}};
}

void Compiler::note_early_calls(std::string_view text) {
  ast::scan_placeholders(
      text, [](std::string_view) {},
      [&](std::string_view code) {
        bool unterminated = false;
        for (std::optional<CalledName> called = next_called_name(code, 0, unterminated); called;
             called = next_called_name(code, called->end, unterminated)) {
          const std::string_view name = code.substr(called->start, called->end - called->start);
          if (equations_.contains(name) || interpreter_.globals().find(name) != nullptr) continue;
          if (early_called_.emplace(name).second) early_calls_.emplace_back(std::string(name), std::string(code));
        }
      });
}

Generated<void> Compiler::check_early_calls() const {
  for (const auto& [name, code] : early_calls_) {
    if (!equations_.contains(name)) continue;
    return refuse(fmt::format(
        "The placeholder {{{}}} calls '{}' before the script binds it: the script keeps the text, which the generated "
        "code cannot show",
        code, name));
  }
  return {};
}

Generated<void> Compiler::compile(const ast::Call& call, const std::vector<std::string>& params, const Scope& scope) {
  const EquationValue& equation = equations_.find(call.name)->second;
  const NameSet keywords(params.begin(), params.end());
  const auto is_bound = [&](std::string_view name) {
    if (keywords.contains(name)) return true;
    if (name == scope.target && !scope.target_was_bound) return false;
    return interpreter_.globals().find(name) != nullptr;
  };
  Result<EquationSide> chosen = choose_equation_side(call.name, equation, is_bound);
  if (!chosen) return refuse(chosen.error().display());
  if (holds_integral(*chosen->side)) {
    return refuse(fmt::format("Equation '{}' contains an integral, which generated code cannot compute", call.name));
  }
  ast::FunctionDefNode function;
  function.name = call.name;
  function.params = params;
  function.param_units.assign(params.size(), std::nullopt);
  function.body.push_back(ast::Statement{ast::Expression{node_to_expr(*chosen->side, chosen->units)}});
  function.body_lines.push_back(0);
  functions_.push_back(std::move(function));
  signatures_.emplace(call.name, params);
  // A String that reads as the equation is the binding the function replaces.
  if (const auto binding = string_binding_.find(call.name); binding != string_binding_.end()) {
    is_binding_[binding->second] = true;
  }
  dropped_.insert(call.name);
  return {};
}

Generated<void> Compiler::check_nested_calls(const ast::Statement& statement) {
  if (const auto* def = statement.get_if<ast::FunctionDef>()) {
    for (const ast::Statement& inner : def->node.body) KORVANE_CHECK(check_nested_calls(inner));
    for (const ast::Statement& inner : def->node.body) {
      // Top-level statements of a body are nested, whatever their kind.
      if (const auto* assignment = inner.get_if<ast::Assignment>()) KORVANE_CHECK(check_nested_calls(assignment->value, 0));
      if (const auto* expression = inner.get_if<ast::Expression>()) KORVANE_CHECK(check_nested_calls(expression->expr, 0));
    }
  } else if (const auto* ret = statement.get_if<ast::Return>()) {
    KORVANE_CHECK(check_nested_calls(ret->value, 0));
  } else if (const auto* guard = statement.get_if<ast::GuardIf>()) {
    KORVANE_CHECK(check_nested_calls(guard->condition, 0));
    KORVANE_CHECK(check_nested_calls(guard->value, 0));
  } else if (const auto* loop = statement.get_if<ast::While>()) {
    KORVANE_CHECK(check_nested_calls(loop->condition, 0));
    for (const ast::Statement& inner : loop->body) {
      KORVANE_CHECK(check_nested_calls(inner));
      if (const auto* assignment = inner.get_if<ast::Assignment>()) KORVANE_CHECK(check_nested_calls(assignment->value, 0));
      if (const auto* expression = inner.get_if<ast::Expression>()) KORVANE_CHECK(check_nested_calls(expression->expr, 0));
    }
  }
  return {};
}

Generated<void> Compiler::check_nested_calls(const ast::Expr& expr, std::size_t depth) {
  KORVANE_CHECK(check_depth(depth));
  if (const auto* call = expr.get_if<ast::Call>()) {
    if (!call->kwargs.empty() && equations_.contains(call->name)) {
      const auto stored = signatures_.find(call->name);
      if (stored == signatures_.end()) {
        return refuse(fmt::format(
            "Equation '{}' is called with named arguments only inside a function, guard or loop; generating its "
            "function needs such a call at top level",
            call->name));
      }
      if (const std::vector<std::string> names = unique_keywords(*call); !same_names(stored->second, names)) {
        return different_arguments(call->name, stored->second, names);
      }
    }
    for (const ast::Expr& arg : call->args) KORVANE_CHECK(check_nested_calls(arg, depth + 1));
    for (const auto& [name, value] : call->kwargs) KORVANE_CHECK(check_nested_calls(value, depth + 1));
  } else if (const auto* binary = expr.get_if<ast::BinaryOp>()) {
    KORVANE_CHECK(check_nested_calls(*binary->left, depth + 1));
    KORVANE_CHECK(check_nested_calls(*binary->right, depth + 1));
  } else if (const auto* loop = expr.get_if<ast::ForExpr>()) {
    KORVANE_CHECK(check_nested_calls(*loop->iterable, depth + 1));
    KORVANE_CHECK(check_nested_calls(*loop->body, depth + 1));
  } else if (const auto* text = expr.get_if<ast::StringLit>();
             text != nullptr && !equations_.empty() && text->text.find('{') != std::string::npos) {
    // A placeholder's calls are calls the script evaluates.
    for (const StrPart& part : split_interpolated(text->text)) {
      if (const auto* embedded = std::get_if<Embedded>(&part)) KORVANE_CHECK(check_nested_calls(embedded->expr, depth + 1));
    }
  }
  return {};
}

// Finds a use of a dropped or compiled name other than its binding and its keyword calls.
class OtherUses {
 public:
  explicit OtherUses(NameSet names) : names_(std::move(names)) {}

  const std::string* in_statement(const ast::Statement& statement, std::size_t depth) {
    if (!check_depth(depth)) return nullptr;
    if (const auto* def = statement.get_if<ast::FunctionDef>()) {
      if (const std::string* hit = named(def->node.name)) return hit;
      hidden_.insert(hidden_.end(), def->node.params.begin(), def->node.params.end());
      const std::string* hit = in_statements(def->node.body, depth + 1);
      hidden_.resize(hidden_.size() - def->node.params.size());
      return hit;
    }
    if (const auto* assignment = statement.get_if<ast::Assignment>()) {
      if (const std::string* hit = named(assignment->name)) return hit;
      return in_expr(assignment->value, depth + 1);
    }
    if (const auto* expression = statement.get_if<ast::Expression>()) return in_expr(expression->expr, depth + 1);
    if (const auto* ret = statement.get_if<ast::Return>()) return in_expr(ret->value, depth + 1);
    if (const auto* guard = statement.get_if<ast::GuardIf>()) {
      if (const std::string* hit = in_expr(guard->condition, depth + 1)) return hit;
      return in_expr(guard->value, depth + 1);
    }
    if (const auto* loop = statement.get_if<ast::While>()) {
      if (const std::string* hit = in_expr(loop->condition, depth + 1)) return hit;
      return in_statements(loop->body, depth + 1);
    }
    if (const auto* import = statement.get_if<ast::Import>()) {
      if (const auto* symbols = std::get_if<ast::ImportSymbols>(&import->specifier)) {
        for (const ast::ImportSymbol& symbol : symbols->symbols) {
          if (const std::string* hit = named(symbol.alias.value_or(symbol.name))) return hit;
        }
      } else if (const auto* alias = std::get_if<ast::ImportAlias>(&import->specifier)) {
        return named(alias->name);
      }
      return nullptr;
    }
    if (const auto* exported = statement.get_if<ast::Export>()) return named(exported->node.name);
    return nullptr;
  }

  const std::string* in_statements(const std::vector<ast::Statement>& statements, std::size_t depth) {
    for (const ast::Statement& statement : statements) {
      if (const std::string* hit = in_statement(statement, depth)) return hit;
    }
    return nullptr;
  }

 private:
  // Whether a run of name characters in `text` is one of the checked names: a
  // placeholder can read a name only where the text spells it.
  bool mentions_any(std::string_view text) const {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
      const auto c = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
      const bool in_name = c >= 0x80 || c == '_' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
      if (in_name) continue;
      if (i > start && names_.contains(text.substr(start, i - start))) return true;
      start = i + 1;
    }
    return false;
  }

  // The name itself when it is one of the checked names and nothing hides it.
  const std::string* named(std::string_view name) const {
    const auto found = names_.find(name);
    if (found == names_.end() || std::ranges::find(hidden_, name) != hidden_.end()) return nullptr;
    return &*found;
  }

  const std::string* in_expr(const ast::Expr& expr, std::size_t depth) {
    if (!check_depth(depth)) return nullptr;
    if (const auto* identifier = expr.get_if<ast::Identifier>()) return named(identifier->name);
    if (const auto* text = expr.get_if<ast::StringLit>()) {
      if (text->text.find('{') == std::string::npos || !mentions_any(text->text)) return nullptr;
      for (const StrPart& part : split_interpolated(text->text)) {
        if (const auto* embedded = std::get_if<Embedded>(&part)) {
          if (const std::string* hit = in_expr(embedded->expr, depth + 1)) return hit;
        }
      }
      return nullptr;
    }
    if (const auto* binary = expr.get_if<ast::BinaryOp>()) {
      if (const std::string* hit = in_expr(*binary->left, depth + 1)) return hit;
      return in_expr(*binary->right, depth + 1);
    }
    if (const auto* call = expr.get_if<ast::Call>()) {
      if (call->kwargs.empty()) {
        if (const std::string* hit = named(call->name)) return hit;
      }
      for (const ast::Expr& arg : call->args) {
        if (const std::string* hit = in_expr(arg, depth + 1)) return hit;
      }
      for (const auto& [name, value] : call->kwargs) {
        if (const std::string* hit = in_expr(value, depth + 1)) return hit;
      }
      return nullptr;
    }
    if (const auto* loop = expr.get_if<ast::ForExpr>()) {
      if (const std::string* hit = in_expr(*loop->iterable, depth + 1)) return hit;
      hidden_.push_back(loop->variable);
      const std::string* hit = in_expr(*loop->body, depth + 1);
      hidden_.pop_back();
      return hit;
    }
    return nullptr;
  }

  NameSet names_;
  std::vector<std::string_view> hidden_;  // parameters and for-variables in scope
};

}  // namespace

// A `use` naming a module or member the script does not have fails where it runs (and a
// placeholder whose call reaches it keeps its text); the generated code would import it
// or show what the call gives. So each is refused with the script's message, as a `use`
// of the top level is when the run reaches it.
Generated<void> Compiler::check_unrun_imports(const std::vector<ast::Statement>& body, std::size_t depth) {
  KORVANE_CHECK(check_depth(depth));
  for (const ast::Statement& statement : body) {
    if (const auto* import = statement.get_if<ast::Import>()) {
      Environment scratch = interpreter_.globals();
      if (Result<KvnValue> used = interpreter_.resolve_use(*import, scratch); !used) return refuse(used.error().display());
    } else if (const auto* def = statement.get_if<ast::FunctionDef>()) {
      KORVANE_CHECK(check_unrun_imports(def->node.body, depth + 1));
    } else if (const auto* loop = statement.get_if<ast::While>()) {
      KORVANE_CHECK(check_unrun_imports(loop->body, depth + 1));
    }
  }
  return {};
}

Generated<void> Compiler::check_other_uses(const std::vector<const ast::Statement*>& statements) {
  if (dropped_.empty()) return {};
  const auto also_used = [](std::string_view name) {
    return refuse(fmt::format(
        "Equation '{}' is also assigned or used outside its keyword calls; generating one static function per "
        "equation doesn't support that yet",
        name));
  };
  for (const std::string& name : dropped_) {
    if (bindings_[name] > 1) return also_used(name);
  }
  OtherUses uses(NameSet(dropped_.begin(), dropped_.end()));
  for (std::size_t i = 0; i < statements.size(); ++i) {
    if (is_binding_[i]) continue;
    if (const std::string* name = uses.in_statement(*statements[i], 0)) return also_used(*name);
  }
  return {};
}

Generated<ast::Program> compile_equations_to_functions(const std::vector<ast::Statement>& statements) {
  std::vector<const ast::Statement*> pointers;
  pointers.reserve(statements.size());
  for (const ast::Statement& statement : statements) pointers.push_back(&statement);
  return compile_equations_to_functions(pointers);
}

Generated<ast::Program> compile_equations_to_functions(const std::vector<const ast::Statement*>& statements,
                                                       std::size_t* generated) {
  Compiler compiler;
  return compiler.run(statements, generated);
}

}  // namespace korvane::script::codegen
