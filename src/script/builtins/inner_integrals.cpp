// Definite integrals inside an integrand's text in closed form. The rewrite is decided
// twice: on the script's tree as written (before the engine simplifies anything away,
// sqrt(t)^2 included) and on the engine's trees of the integrand and of its
// antiderivative, so that G(hi) - G(lo) is the integral at every value of the bounds.
#include "script/builtins/inner_integrals.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "script/ast/expressions.hpp"
#include "script/ast/parse_kvn.hpp"
#include "script/builtins/calc_notation.hpp"
#include "script/builtins/magnitude.hpp"
#include "script/builtins/mod.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script/interpreter/interrupt.hpp"
#include "script/symbolic/parser.hpp"
#include "script/symbolic/simplify.hpp"

namespace korvane::script {

namespace {

using symbolic::Node;
using symbolic::NodeKind;

// Integrals nested deeper than this inside integrands keep their calls.
constexpr std::size_t kMaxNesting = 8;
// A closed form longer than this keeps its call (each level writes G twice).
constexpr std::size_t kMaxClosedText = std::size_t{1} << 16;
// Inner integrals one text may put in closed form, at every level together: functions
// that each call several others' integrals would otherwise multiply the work by their
// number at every level.
constexpr std::size_t kMaxInnerIntegrals = 256;

// The one-argument functions that are entire and that the script evaluates.
bool entire_function(std::string_view name) { return name == "exp" || name == "sin" || name == "cos"; }

// A literal number without unit or uncertainty.
const ast::QuantityLiteral* plain_literal(const ast::Expr& expr) {
  const auto* literal = expr.get_if<ast::QuantityLiteral>();
  if (literal == nullptr || literal->uncertainty || literal->unit || !std::isfinite(literal->value)) return nullptr;
  return literal;
}

// A plain literal, or a leading minus before one.
std::optional<double> literal_value(const ast::Expr& expr) {
  if (const ast::QuantityLiteral* literal = plain_literal(expr)) return literal->value;
  const auto* op = expr.get_if<ast::BinaryOp>();
  if (op == nullptr || !op->negation) return std::nullopt;
  const ast::QuantityLiteral* literal = plain_literal(*op->right);
  return literal != nullptr ? std::optional<double>(-literal->value) : std::nullopt;
}

bool non_negative_integer(double value) { return value >= 0.0 && value == std::floor(value) && value < 1e6; }

// The script's tree as written is an entire function of its names: plain literals,
// names, +, -, *, division by a non-zero literal, a power with a non-negative integer
// literal exponent or a positive literal base, and the entire functions of one argument.
bool entire_as_written(const ast::Expr& expr, std::size_t depth) {
  if (depth > ast::kMaxExprDepth + 1) throw InternalFault("expression tree deeper than the parser builds");
  if (expr.is<ast::Identifier>()) return true;
  if (expr.is<ast::QuantityLiteral>()) return plain_literal(expr) != nullptr;
  if (const auto* call = expr.get_if<ast::Call>()) {
    return entire_function(call->name) && call->args.size() == 1 && call->kwargs.empty() &&
           entire_as_written(call->args[0], depth + 1);
  }
  const auto* op = expr.get_if<ast::BinaryOp>();
  if (op == nullptr || op->group_before_unit) return false;
  switch (op->op) {
    case ast::BinOp::Add:
    case ast::BinOp::Sub:
    case ast::BinOp::Mul:
      return entire_as_written(*op->left, depth + 1) && entire_as_written(*op->right, depth + 1);
    case ast::BinOp::Div: {
      const std::optional<double> divisor = literal_value(*op->right);
      return divisor && *divisor != 0.0 && entire_as_written(*op->left, depth + 1);
    }
    case ast::BinOp::Pow: {
      const std::optional<double> exponent = literal_value(*op->right);
      const std::optional<double> base = literal_value(*op->left);
      if (exponent && non_negative_integer(*exponent)) return entire_as_written(*op->left, depth + 1);
      return base && *base > 0.0 && entire_as_written(*op->right, depth + 1);
    }
    default: return false;
  }
}

// The engine's tree is an entire function of its symbols, in the same terms.
bool entire_tree(const Node& root) {
  std::vector<const Node*> pending{&root};
  while (!pending.empty()) {
    const Node& node = *pending.back();
    pending.pop_back();
    switch (node.kind()) {
      case NodeKind::Number:
        if (!std::isfinite(node.value())) return false;
        continue;
      case NodeKind::Symbol: continue;
      case NodeKind::Add:
      case NodeKind::Mul:
      case NodeKind::Sub:
      case NodeKind::Exp:
      case NodeKind::Sin:
      case NodeKind::Cos: break;
      case NodeKind::Div:
        if (!node.right().is(NodeKind::Number) || node.right().value() == 0.0) return false;
        pending.push_back(&node.left());
        continue;
      case NodeKind::Pow: {
        const Node& base = node.left();
        const Node& exponent = node.right();
        if (exponent.is(NodeKind::Number) && non_negative_integer(exponent.value())) {
          pending.push_back(&base);
        } else if (base.is(NodeKind::Number) && base.value() > 0.0) {
          pending.push_back(&exponent);
        } else {
          return false;
        }
        continue;
      }
      default: return false;
    }
    for (const Node& child : node.children()) pending.push_back(&child);
  }
  return true;
}

// The finite number a global is bound to, with no unit and no uncertainty; nothing for
// anything else.
std::optional<double> plain_number(const KvnValue* bound) {
  if (bound == nullptr || !is_numeric(*bound) || has_own_unit(*bound)) return std::nullopt;
  double value = 0.0;
  if (bound->is(ValueKind::Number)) {
    value = bound->as_number();
  } else if (bound->as_quantity().value().is_exact()) {
    value = bound->as_quantity().mean();
  } else {
    return std::nullopt;
  }
  return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// The one expression statement `text` holds; nothing where it holds anything else or
// does not parse, unless the failure ends the evaluation (the interrupt).
Result<std::optional<ast::Expr>> only_expression(std::string_view text, std::span<const std::string_view> variables) {
  Result<ast::Program> program = parse_kvn(text, variables);
  if (!program) {
    if (ends_evaluation(program.error())) return std::unexpected(std::move(program).error());
    return std::nullopt;
  }
  if (program->statements.size() != 1) return std::nullopt;
  auto* statement = program->statements.front().get_if<ast::Expression>();
  if (statement == nullptr) return std::nullopt;
  return std::optional<ast::Expr>(std::move(statement->expr));
}

// The calc integral is what the name `integral` calls in `interpreter`: imported by
// `use`, bound to nothing else.
bool calls_calc_integral(const KvnInterpreter& interpreter) {
  if (interpreter.globals().find("integral") != nullptr) return false;
  return interpreter.domain_imports().with([](const KvnInterpreter::DomainImports& imports) {
    const auto it = imports.find("integral");
    return it != imports.end() && it->second.domain == "calc" && it->second.member == "integral";
  });
}

// The smoothness of integrands as written: entire_as_written, where literals may carry
// units and uncertainties (factors that break nothing) and calls of the calc integral
// count where their bounds and their integrands, spliced, are smooth in turn.
class Smoothness {
 public:
  explicit Smoothness(const KvnInterpreter& interpreter) : interpreter_(interpreter) {}

  Result<bool> text(std::string_view text, std::span<const std::string_view> variables, std::size_t nesting) {
    KORVANE_TRY(const std::optional<ast::Expr> expr, only_expression(text, variables));
    if (!expr) return false;
    return smooth(*expr, nesting, 0);
  }

 private:
  Result<bool> smooth(const ast::Expr& expr, std::size_t nesting, std::size_t depth) {
    if (depth > ast::kMaxExprDepth + 1) throw InternalFault("expression tree deeper than the parser builds");
    if (expr.is<ast::Identifier>()) return true;
    if (const auto* literal = expr.get_if<ast::QuantityLiteral>()) return std::isfinite(literal->value);
    if (const auto* call = expr.get_if<ast::Call>()) {
      if (call->name == "integral") return integral(*call, nesting, depth);
      if (!entire_function(call->name) || call->args.size() != 1 || !call->kwargs.empty()) return false;
      return smooth(call->args[0], nesting, depth + 1);
    }
    const auto* op = expr.get_if<ast::BinaryOp>();
    if (op == nullptr) return false;
    switch (op->op) {
      case ast::BinOp::Add:
      case ast::BinOp::Sub:
      case ast::BinOp::Mul: {
        KORVANE_TRY(const bool left, smooth(*op->left, nesting, depth + 1));
        if (!left) return false;
        return smooth(*op->right, nesting, depth + 1);
      }
      case ast::BinOp::Div: {
        const std::optional<double> divisor = literal_value(*op->right);
        if (!divisor || *divisor == 0.0) return false;
        return smooth(*op->left, nesting, depth + 1);
      }
      case ast::BinOp::Pow: {
        const std::optional<double> exponent = literal_value(*op->right);
        const std::optional<double> base = literal_value(*op->left);
        if (exponent && non_negative_integer(*exponent)) return smooth(*op->left, nesting, depth + 1);
        if (base && *base > 0.0) return smooth(*op->right, nesting, depth + 1);
        return false;
      }
      default: return false;
    }
  }

  // integral("g", "t", lo, hi) with smooth bounds and g, spliced, smooth in t.
  Result<bool> integral(const ast::Call& call, std::size_t nesting, std::size_t depth) {
    if (call.args.size() != 4 || !call.kwargs.empty() || nesting + 1 >= kMaxNesting) return false;
    if (++integrals_ > kMaxInnerIntegrals || !calls_calc_integral(interpreter_)) return false;
    const auto* integrand_text = call.args[0].get_if<ast::StringLit>();
    const auto* variable_text = call.args[1].get_if<ast::StringLit>();
    if (integrand_text == nullptr || variable_text == nullptr) return false;
    for (const std::size_t bound : {2, 3}) {
      KORVANE_TRY(const bool smooth_bound, smooth(call.args[bound], nesting, depth + 1));
      if (!smooth_bound) return false;
    }
    const std::string variable = variable_as_written(variable_text->text, integrand_text->text);
    if (!symbolic::check_variable_name(variable) || variable == "integral") return false;
    const std::string_view variables[] = {variable};
    Result<std::string> spliced =
        preprocess_symbolic_expression(integrand_text->text, interpreter_.globals(), variables);
    if (!spliced) {
      if (ends_evaluation(spliced.error())) return std::unexpected(std::move(spliced).error());
      return false;
    }
    return text(*spliced, variables, nesting + 1);
  }

  const KvnInterpreter& interpreter_;
  std::size_t integrals_ = 0;  // integral calls met so far
};

class ClosedForms {
 public:
  explicit ClosedForms(const KvnInterpreter& interpreter) : interpreter_(interpreter) {}

  // `text` with its integral calls in closed form; nothing where it has none or one
  // stays.
  Result<std::optional<std::string>> rewrite(std::string_view text, std::span<const std::string_view> variables,
                                             std::size_t nesting) {
    if (text.find("integral") == std::string_view::npos || nesting >= kMaxNesting) return std::nullopt;
    KORVANE_TRY(std::optional<ast::Expr> expr, only_expression(text, variables));
    if (!expr) return std::nullopt;
    bool rewritten = false;
    KORVANE_TRY(const bool complete, replace(*expr, variables, nesting, rewritten, 0));
    if (!complete || !rewritten) return std::nullopt;
    std::string closed = expr_to_string(*expr);
    if (closed.size() > kMaxClosedText) return std::nullopt;
    return closed;
  }

 private:
  // Replaces the integral calls under `expr`; false where one stays or a string is left
  // (the text written back would lose its quotes). Logs become natural ones, which the
  // text written back keeps.
  Result<bool> replace(ast::Expr& expr, std::span<const std::string_view> variables, std::size_t nesting,
                       bool& rewritten, std::size_t depth) {
    if (depth > ast::kMaxExprDepth + 1) throw InternalFault("expression tree deeper than the parser builds");
    if (expr.is<ast::StringLit>()) return false;
    if (auto* op = expr.get_if<ast::BinaryOp>()) {
      KORVANE_TRY(const bool left, replace(*op->left, variables, nesting, rewritten, depth + 1));
      if (!left) return false;
      return replace(*op->right, variables, nesting, rewritten, depth + 1);
    }
    if (expr.is<ast::ForExpr>()) return false;
    auto* call = expr.get_if<ast::Call>();
    if (call == nullptr) return true;
    if (call->name == "integral") {
      KORVANE_TRY(std::optional<ast::Expr> closed, closed_call(*call, variables, nesting));
      if (!closed) return false;
      expr = std::move(*closed);
      rewritten = true;
      return true;
    }
    if (call->name == "log") call->name = "ln";
    if (!call->kwargs.empty()) return false;
    for (ast::Expr& arg : call->args) {
      KORVANE_TRY(const bool complete, replace(arg, variables, nesting, rewritten, depth + 1));
      if (!complete) return false;
    }
    return true;
  }

  // integral("g", "t", lo, hi) as the tree of (G(hi) - G(lo)) in the script's terms.
  Result<std::optional<ast::Expr>> closed_call(const ast::Call& call, std::span<const std::string_view> variables,
                                               std::size_t nesting) {
    if (call.args.size() != 4 || !call.kwargs.empty() || !calls_calc_integral(interpreter_)) return std::nullopt;
    if (++integrals_ > kMaxInnerIntegrals) return std::nullopt;
    const auto* integrand_text = call.args[0].get_if<ast::StringLit>();
    const auto* variable_text = call.args[1].get_if<ast::StringLit>();
    if (integrand_text == nullptr || variable_text == nullptr) return std::nullopt;
    if (!entire_as_written(call.args[2], 0) || !entire_as_written(call.args[3], 0)) return std::nullopt;
    const std::string variable = variable_as_written(variable_text->text, integrand_text->text);
    if (!symbolic::check_variable_name(variable) || variable == "integral") return std::nullopt;
    KORVANE_TRY(std::optional<Node> integrand, inner_integrand(integrand_text->text, variable, nesting));
    if (!integrand) return std::nullopt;
    Result<Node> antiderivative = integrand->integrate_node(variable);
    if (!antiderivative) return std::nullopt;
    const Node G = antiderivative->simplify();
    std::set<std::string> names;
    G.free_symbols(names);
    if (!entire_tree(G) || std::ranges::any_of(names, [&](const std::string& name) { return name != variable; })) {
      return std::nullopt;
    }
    Result<Node> lo = symbolic::SymbolicParser::parse_str(expr_to_string(call.args[2]));
    Result<Node> hi = symbolic::SymbolicParser::parse_str(expr_to_string(call.args[3]));
    if (!lo || !hi || !entire_tree(*lo) || !entire_tree(*hi)) return std::nullopt;
    const Node closed = Node::sub(G.subst(variable, *hi), G.subst(variable, *lo));
    const std::string text = "(" + closed.to_string() + ")";
    if (text.size() > kMaxClosedText) return std::nullopt;
    return only_expression(text, variables);
  }

  // The engine's tree of an inner integrand in `variable`: spliced, its own integral
  // calls in closed form, entire as written and as read, every other name a global bound
  // to a plain number (its value put in: the integrand reads the globals, not the names
  // of the text around the call).
  Result<std::optional<Node>> inner_integrand(std::string_view written, const std::string& variable,
                                              std::size_t nesting) {
    const std::string_view variables[] = {variable};
    Result<std::string> spliced = preprocess_symbolic_expression(written, interpreter_.globals(), variables);
    if (!spliced) {
      if (ends_evaluation(spliced.error())) return std::unexpected(std::move(spliced).error());
      return std::nullopt;
    }
    KORVANE_TRY(std::optional<std::string> nested, rewrite(*spliced, variables, nesting + 1));
    const std::string& text = nested ? *nested : *spliced;
    KORVANE_TRY(const std::optional<ast::Expr> expr, only_expression(text, variables));
    if (!expr || !entire_as_written(*expr, 0)) return std::nullopt;
    Result<Node> tree = symbolic::SymbolicParser::parse_str(text);
    if (!tree || !entire_tree(*tree)) return std::nullopt;
    std::set<std::string> names;
    tree->free_symbols(names);
    Node integrand = std::move(*tree);
    for (const std::string& name : names) {
      if (name == variable) continue;
      const std::optional<double> value = plain_number(interpreter_.globals().find(name));
      if (!value) return std::nullopt;
      integrand = integrand.subst(name, Node::number(*value));
    }
    return std::optional<Node>(integrand.simplify());
  }

  const KvnInterpreter& interpreter_;
  std::size_t integrals_ = 0;  // inner integrals met so far
};

}  // namespace

Result<std::optional<std::string>> inner_integrals_closed(std::string_view text,
                                                          std::span<const std::string_view> variables,
                                                          const KvnInterpreter& interpreter) {
  return ClosedForms(interpreter).rewrite(text, variables, 0);
}

Result<bool> smooth_integrand(std::string_view text, std::span<const std::string_view> variables,
                              const KvnInterpreter& interpreter) {
  return Smoothness(interpreter).text(text, variables, 0);
}

}  // namespace korvane::script
