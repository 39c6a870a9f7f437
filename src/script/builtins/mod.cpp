// The built-in dispatch and the member tables of the three families; the writer of
// expression trees as text and the splicing of user functions into expression texts.
#include "script/builtins/mod.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <charconv>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/fault.hpp"
#include "core/text/number_text.hpp"
#include "core/text/unicode.hpp"
#include "script/ast/expressions.hpp"
#include "script/ast/parse_kvn.hpp"
#include "script/ast/placeholders.hpp"
#include "script/builtins/array.hpp"
#include "script/builtins/calc/calc.hpp"
#include "script/builtins/core.hpp"
#include "script/builtins/calc/placeholder_texts.hpp"
#include "script/builtins/plot.hpp"
#include "script/interpreter/interrupt.hpp"

namespace korvane::script {

namespace {

constexpr std::string_view kArrayMembers[] = {
    "linspace", "gradient",  "trapz",  "dot",     "cross",     "norm",         "unit_vector",    "transpose",
    "matmul",   "det",       "sym_det", "sym_trace", "sym_charpoly", "sym_eigenvalues", "sym_transpose",
};

constexpr std::string_view kCalcMembers[] = {
    "deriv",     "diff",     "integral", "integrate", "solve",   "substitute", "sub",
    "limit",     "lim",      "grad",     "gradient",  "div",     "divergence", "curl",
    "laplacian", "simplify", "expand",   "series",    "taylor",  "dsolve",     "laplace",
    "inv_laplace", "inverse_laplace", "sym_det", "sym_trace", "sym_charpoly", "sym_eigenvalues", "sym_transpose",
};

constexpr std::string_view kPlotMembers[] = {"plot", "plot3d", "export3d", "export_3d", "plot_field", "plot_nd"};

// A family's entry: what it receives of a call routed to it.
using FamilyEntry = BuiltinOutcome (*)(std::string_view member, std::span<const KvnValue> args,
                                       const KeywordArgs& kwargs, const KvnInterpreter& interpreter,
                                       const Environment& env);

BuiltinOutcome array_family(std::string_view member, std::span<const KvnValue> args, const KeywordArgs&,
                            const KvnInterpreter&, const Environment&) {
  return eval_array_builtin(member, args);
}

BuiltinOutcome calc_family(std::string_view member, std::span<const KvnValue> args, const KeywordArgs&,
                           const KvnInterpreter& interpreter, const Environment&) {
  return eval_calc_builtin(member, args, interpreter);
}

struct DomainRow {
  std::string_view name;
  std::span<const std::string_view> members;
  FamilyEntry entry;
};

// "array" receives the member and arguments, "calc" also the interpreter, "plot" also
// the keyword arguments and the environment (each family entry takes what it needs).
constexpr DomainRow kDomains[] = {
    {"array", kArrayMembers, array_family},
    {"calc", kCalcMembers, calc_family},
    {"plot", kPlotMembers, eval_plot_builtin_with_kwargs},
};

const DomainRow* find_domain(std::string_view name) {
  for (const DomainRow& row : kDomains) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

// ---- Expression trees as text -------------------------------------------------------

// How loosely a written expression binds, from a conditional to a primary, as the
// grammar's levels nest; an operand binding more loosely than its place asks is put in
// parentheses.
enum Binding : int {
  kConditionalLevel,  // if … then … else, ? :, where
  kOrLevel,
  kAndLevel,
  kNotLevel,
  kFormatLevel,  // value : spec
  kRangeLevel,
  kSumLevel,
  kCompareLevel,
  kProductLevel,
  kFactorLevel,
  kPrimaryLevel,
};

// Parameters of a spliced function and the argument texts that stand for them (each a
// name, a number or a parenthesised text, so a primary).
using Substitutions = std::vector<std::pair<std::string, std::string>>;

// The script forms that the parser builds as calls of reserved names.
enum class Form { kCall, kIf, kTernary, kWhere, kOr, kAnd, kNot, kFormat, kCompare };

constexpr std::string_view kComparisonCalls[] = {"op_==", "op_!=", "op_>=", "op_<=", "op_>", "op_<", "op_≈"};

bool is_format_word_at(std::string_view text) {
  for (const std::string_view word : {"base", "ifrac", "frac"}) {
    if (!text.starts_with(word)) continue;
    const std::size_t end = word.size();
    const bool word_ends = end == text.size() || !(std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_');
    if (word_ends) return true;
  }
  return false;
}

// `text` begins as a format spec does: "." and a digit, or a format word.
bool starts_as_format_spec(std::string_view text) {
  if (text.size() >= 2 && text[0] == '.' && text[1] >= '0' && text[1] <= '9') return true;
  return is_format_word_at(text);
}

bool is_name_char(char32_t c) { return c == U'_' || (c >= U'0' && c <= U'9') || unicode::is_letter(c); }

// The character that ends just before `pos` is a name character.
bool name_char_before(std::string_view text, std::size_t pos) {
  if (pos == 0) return false;
  std::size_t start = pos - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return is_name_char(unicode::next_code_point(text, start));
}

// `text` begins with the word "if" run into a longer name ("ifx").
bool begins_with_if(std::string_view text) {
  if (!text.starts_with("if") || text.size() == 2) return false;
  std::size_t pos = 2;
  return is_name_char(unicode::next_code_point(text, pos));
}

// The form a call stands for: a reserved name with the arguments the parser gives it
// and no keyword arguments; any other call is written as a call.
Form form_of(const ast::Call& call) {
  if (!call.kwargs.empty()) return Form::kCall;
  const std::size_t count = call.args.size();
  const std::string_view name = call.name;
  if (count == 3 && name == ast::reserved::if_then_else) return Form::kIf;
  if (count == 3 && name == ast::reserved::ternary) return Form::kTernary;
  if (count == 3 && name == ast::reserved::let && call.args[0].is<ast::Identifier>()) return Form::kWhere;
  if (count == 2 && name == ast::reserved::op_or) return Form::kOr;
  if (count == 2 && name == ast::reserved::op_and) return Form::kAnd;
  if (count == 1 && name == ast::reserved::op_not) return Form::kNot;
  if (count == 2 && name == ast::reserved::format) {
    const auto* spec = call.args[1].get_if<ast::Identifier>();
    if (spec != nullptr && starts_as_format_spec(spec->name)) return Form::kFormat;
  }
  if (count == 2 && std::ranges::find(kComparisonCalls, name) != std::end(kComparisonCalls)) return Form::kCompare;
  return Form::kCall;
}

int binding_of(const ast::Expr& expr) {
  if (const auto* op = expr.get_if<ast::BinaryOp>()) {
    switch (op->op) {
      case ast::BinOp::Range: return kRangeLevel;
      case ast::BinOp::Add:
      case ast::BinOp::Sub:
      case ast::BinOp::Convert: return kSumLevel;
      case ast::BinOp::Mul:
      case ast::BinOp::Div: return kProductLevel;
      case ast::BinOp::Pow: return kFactorLevel;
    }
  }
  // A negative number is written with a leading "-", which reads as a negation.
  if (const auto* literal = expr.get_if<ast::QuantityLiteral>()) {
    return std::signbit(literal->value) ? kFactorLevel : kPrimaryLevel;
  }
  if (const auto* call = expr.get_if<ast::Call>()) {
    switch (form_of(*call)) {
      case Form::kIf:
      case Form::kTernary:
      case Form::kWhere: return kConditionalLevel;
      case Form::kOr: return kOrLevel;
      case Form::kAnd: return kAndLevel;
      case Form::kNot: return kNotLevel;
      case Form::kFormat: return kFormatLevel;
      case Form::kCompare: return kCompareLevel;
      case Form::kCall: break;
    }
  }
  return kPrimaryLevel;
}

// The unit text of a value written before a unit (a product marked group_before_unit):
// the unit's name, or the name to the power 1 as `degC^1`. None for any other operation.
std::optional<std::string> unit_after_value(const ast::BinaryOp& op) {
  if (!op.group_before_unit || op.op != ast::BinOp::Mul) return std::nullopt;
  if (const auto* unit = op.right->get_if<ast::Identifier>()) return unit->name;
  const auto* power = op.right->get_if<ast::BinaryOp>();
  if (power == nullptr || power->op != ast::BinOp::Pow) return std::nullopt;
  const auto* unit = power->left->get_if<ast::Identifier>();
  if (unit == nullptr) return std::nullopt;
  return unit->name + "^1";  // the builder marks a power only when it is 1
}

// A literal with a unit, or a value in parentheses before a unit: written beside "*",
// "/" or "^" the unit would take the operator in.
bool is_unit_literal(const ast::Expr& expr) {
  if (const auto* group = expr.get_if<ast::BinaryOp>()) return group->group_before_unit;
  const auto* literal = expr.get_if<ast::QuantityLiteral>();
  return literal != nullptr && literal->unit && !literal->unit->empty();
}

Substitutions without(const Substitutions& substitutions, std::string_view name) {
  Substitutions kept;
  for (const auto& entry : substitutions) {
    if (entry.first != name) kept.push_back(entry);
  }
  return kept;
}

// `text` names `name`: it holds `name` with no name character on either side.
bool text_mentions(std::string_view text, std::string_view name) {
  for (std::size_t pos = text.find(name); pos != std::string_view::npos; pos = text.find(name, pos + 1)) {
    std::size_t end = pos + name.size();
    const bool continued = end < text.size() && (text[end] == '\'' || is_name_char(unicode::next_code_point(text, end)));
    if (!continued && !name_char_before(text, pos)) return true;
  }
  return false;
}

// `expr` names `name` anywhere: as a name read, bound or called.
bool tree_mentions(const ast::Expr& expr, std::string_view name) {
  switch (expr.kind()) {
    case ast::ExprKind::Identifier: return expr.get_if<ast::Identifier>()->name == name;
    case ast::ExprKind::BinaryOp: {
      const auto& op = *expr.get_if<ast::BinaryOp>();
      return tree_mentions(*op.left, name) || tree_mentions(*op.right, name);
    }
    case ast::ExprKind::Call: {
      const auto& call = *expr.get_if<ast::Call>();
      return call.name == name ||
             std::ranges::any_of(call.args, [&](const ast::Expr& arg) { return tree_mentions(arg, name); }) ||
             std::ranges::any_of(call.kwargs, [&](const ast::KeywordArg& arg) { return tree_mentions(arg.value, name); });
    }
    case ast::ExprKind::ForExpr: {
      const auto& loop = *expr.get_if<ast::ForExpr>();
      return loop.variable == name || tree_mentions(*loop.iterable, name) || tree_mentions(*loop.body, name);
    }
    default: return false;
  }
}

// A name ("x", "y'") or an unsigned number ("2", "1.5e-3"): text that stands as an
// operand anywhere without parentheses.
bool stands_alone(std::string_view text) {
  if (text.empty()) return false;
  std::size_t pos = 0;
  const char32_t first = unicode::next_code_point(text, pos);
  if (first == U'_' || unicode::is_letter(first)) {
    while (pos < text.size()) {
      const std::size_t at = pos;
      const char32_t c = unicode::next_code_point(text, pos);
      if (!is_name_char(c)) {
        pos = at;
        break;
      }
    }
    while (pos < text.size() && text[pos] == '\'') ++pos;
    return pos == text.size();
  }
  const auto digits = [&](std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    return end;
  };
  pos = digits(0);
  if (pos == 0) return false;
  if (pos < text.size() && text[pos] == '.') {
    const std::size_t end = digits(pos + 1);
    if (end == pos + 1) return false;
    pos = end;
  }
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    std::size_t from = pos + 1;
    if (from < text.size() && (text[from] == '+' || text[from] == '-')) ++from;
    const std::size_t end = digits(from);
    if (end == from) return false;
    pos = end;
  }
  return pos == text.size();
}

// A global function as splicing sees it: the expression its last statement gives (a
// value, an expression, a returned value), or none when calls of it stay as written.
struct SplicedFunction {
  std::string_view name;
  const ast::FunctionDefNode* definition;
  const ast::Expr* body;
};

const ast::Expr* body_expression(const ast::FunctionDefNode& definition) {
  if (definition.body.empty()) return nullptr;
  const ast::Statement& last = definition.body.back();
  if (const auto* assignment = last.get_if<ast::Assignment>()) return &assignment->value;
  if (const auto* expression = last.get_if<ast::Expression>()) return &expression->expr;
  if (const auto* returned = last.get_if<ast::Return>()) return &returned->value;
  return nullptr;
}

// The text an argument stands as where a parameter is read: as written when it stands
// alone, else in parentheses.
std::string as_operand(std::string_view arg) {
  if (stands_alone(arg)) return std::string(arg);
  std::string operand;
  operand.reserve(arg.size() + 2);
  operand += '(';
  operand += arg;
  operand += ')';
  return operand;
}

// A function whose body is a lone string, taking `count` arguments, among `functions`.
const SplicedFunction* lone_string_function(std::span<const SplicedFunction> functions, std::string_view name,
                                            std::size_t count) {
  for (const SplicedFunction& function : functions) {
    if (function.name == name && function.body != nullptr && function.body->is<ast::StringLit>() &&
        function.definition->params.size() == count) {
      return &function;
    }
  }
  return nullptr;
}

// The names of the whole text and of every function body, and those that splicing has
// made up so far: a binding renamed in a spliced body takes a name none of them uses.
struct SpliceNames {
  std::set<std::string> known;
  std::set<std::string> made;
  // Per name, the index its next fresh name tries first (the earlier ones are taken).
  std::map<std::string, std::size_t, std::less<>> next_index;
  // The names the text is sampled in, which it reads as variables also inside a unit.
  std::span<const std::string_view> variables;
  // The global functions spliced: a call of one whose body is a lone string is written
  // in a spliced body as that string.
  std::span<const SplicedFunction> functions;

  // The first of name_1, name_2, … that the text, the bodies and earlier choices leave
  // unused; it is then used.
  std::string fresh(std::string_view name) {
    auto [entry, added] = next_index.try_emplace(std::string(name), 1);
    for (std::size_t& i = entry->second;; ++i) {
      std::string candidate = fmt::format("{}_{}", name, i);
      if (known.contains(candidate) || made.contains(candidate)) continue;
      made.insert(candidate);
      ++i;
      return candidate;
    }
  }
};

// A binding of `name` (a where binding, a for variable) over `scope`, written where the
// parameters stand for the texts of `subs`: `scope`'s substitutions, and the name the
// binding is written with. That is `name` itself unless the text of another parameter
// names it, which the binding would capture; then the first of name_1, name_2, … that
// neither those texts nor `scope` name, and in a spliced body (`names`) that nothing in
// the whole text or the bodies names.
std::pair<Substitutions, std::string> bind_in(const Substitutions& subs, const std::string& name,
                                              const ast::Expr& scope, SpliceNames* names) {
  Substitutions inner = without(subs, name);
  const auto named_by_texts = [&](std::string_view candidate) {
    return std::ranges::any_of(inner, [&](const auto& entry) { return text_mentions(entry.second, candidate); });
  };
  if (!named_by_texts(name)) return {std::move(inner), name};
  std::string fresh;
  if (names != nullptr) {
    fresh = names->fresh(name);
  } else {
    for (std::size_t i = 1;; ++i) {
      fresh = fmt::format("{}_{}", name, i);
      if (!named_by_texts(fresh) && !tree_mentions(scope, fresh)) break;
    }
  }
  inner.emplace_back(name, fresh);
  return {std::move(inner), std::move(fresh)};
}

// Writes a tree as text; in a spliced body (`names` given) a string is written in
// quotes, as the script reads it, and bindings are renamed as bind_in says.
class ExprWriter {
 public:
  ExprWriter(std::string& out, SpliceNames* names) : out_(out), names_(names) {}

  void write(const ast::Expr& expr, const Substitutions& subs, std::size_t depth) {
    // Parsed trees are at most kMaxExprDepth deep; a deeper one is no tree of a script.
    if (depth > ast::kMaxExprDepth + 1) throw InternalFault("expression tree deeper than the parser builds");
    switch (expr.kind()) {
      case ast::ExprKind::QuantityLiteral: {
        const auto& literal = *expr.get_if<ast::QuantityLiteral>();
        if (names_ != nullptr && !names_->variables.empty() && (literal.uncertainty || literal.minus_uncertainty)) {
          write_uncertain_literal(literal);
          return;
        }
        if (literal.unit && names_ != nullptr && unit_names_variable(*literal.unit)) {
          // The body's literal keeps the unit it has in the script where the text reads
          // the word as a variable: the unit is written as the text the script converts.
          out_ += '(';
          out_ += text::plain_number_text(literal.value);
          out_ += " * \"";
          out_ += *literal.unit;
          out_ += "\")";
          return;
        }
        out_ += text::plain_number_text(literal.value);
        if (literal.unit && !literal.unit->empty()) {
          out_ += ' ';
          out_ += *literal.unit;
        }
        return;
      }
      case ast::ExprKind::Identifier: {
        const std::string& name = expr.get_if<ast::Identifier>()->name;
        const auto it = std::find_if(subs.begin(), subs.end(), [&](const auto& entry) { return entry.first == name; });
        out_ += it == subs.end() ? name : it->second;
        return;
      }
      case ast::ExprKind::StringLit: {
        // The script's strings hold no '"' (its literals have no escapes), so the
        // quotes enclose the text as it is.
        const std::string& text = expr.get_if<ast::StringLit>()->text;
        if (names_ == nullptr) {
          out_ += text;
        } else {
          write_string(text, subs);
        }
        return;
      }
      case ast::ExprKind::BoolLit: out_ += expr.get_if<ast::BoolLit>()->value ? "True" : "False"; return;
      case ast::ExprKind::BinaryOp: write_binary(*expr.get_if<ast::BinaryOp>(), subs, depth); return;
      case ast::ExprKind::Call: write_call(*expr.get_if<ast::Call>(), subs, depth); return;
      case ast::ExprKind::ForExpr: {
        const auto& loop = *expr.get_if<ast::ForExpr>();
        const auto [inner, variable] = bind_in(subs, loop.variable, *loop.body, names_);
        out_ += "for ";
        out_ += variable;
        out_ += " in ";
        write(*loop.iterable, subs, depth + 1);
        out_ += " { ";
        write(*loop.body, inner, depth + 1);
        out_ += " }";
        return;
      }
    }
  }

 private:
  // A string of a spliced body in quotes, each placeholder reading what it reads in the
  // function: its code written again with the parameters standing for the argument
  // texts. An argument text that a string could not hold (a string, a brace: a call
  // nested in a call's argument) is bound to a fresh name around the string, which the
  // placeholder reads: '("{x_1 * 2}" where x_1 = (…))'. A placeholder whose code is no
  // expression, or whose new text a string still could not hold, stays as written.
  void write_string(std::string_view text, const Substitutions& subs) {
    Substitutions held = subs;
    Substitutions bindings;  // fresh name, the argument text it stands for
    for (auto& [parameter, argument] : held) {
      if (!unholdable(argument)) continue;
      std::string fresh = names_->fresh(parameter);
      bindings.emplace_back(fresh, std::move(argument));
      argument = std::move(fresh);
    }
    std::string quoted = "\"";
    ast::scan_placeholders(
        text, [&](std::string_view literal) { quoted += literal; },
        [&](std::string_view code) {
          quoted += '{';
          quoted += held.empty() ? std::string(code) : renamed_placeholder(code, held);
          quoted += '}';
        });
    quoted += '"';
    std::erase_if(bindings, [&](const auto& binding) { return !text_mentions(quoted, binding.first); });
    for (std::size_t i = 0; i < bindings.size(); ++i) out_ += '(';
    out_ += quoted;
    for (const auto& [name, argument] : bindings) {
      out_ += " where ";
      out_ += name;
      out_ += " = ";
      out_ += argument;
      out_ += ')';
    }
  }

  static bool unholdable(std::string_view text) { return text.find_first_of("\"{}") != std::string_view::npos; }

  std::string renamed_placeholder(std::string_view code, const Substitutions& subs) {
    const Result<ast::Program> program = parse_kvn(code);
    if (!program || program->statements.empty()) return std::string(code);
    const auto* expression = program->statements.front().get_if<ast::Expression>();
    if (expression == nullptr) return std::string(code);
    std::string renamed;
    ExprWriter(renamed, names_).write(expression->expr, subs, 0);
    if (unholdable(renamed)) return std::string(code);
    return renamed;
  }

  // A call, in a spliced body, of a function whose body is a lone string: the string
  // that call gives, not its text read as an expression.
  bool write_lone_string_call(const ast::Call& call, const Substitutions& subs, std::size_t depth) {
    const SplicedFunction* function = lone_string_function(names_->functions, call.name, call.args.size());
    if (function == nullptr) return false;
    Substitutions parameters;
    for (std::size_t i = 0; i < call.args.size(); ++i) {
      std::string argument;
      ExprWriter(argument, names_).write_argument(call.args[i], subs, depth);
      parameters.emplace_back(function->definition->params[i], as_operand(argument));
    }
    write_string(function->body->get_if<ast::StringLit>()->text, parameters);
    return true;
  }

  bool unit_names_variable(std::string_view unit) const {
    return std::ranges::any_of(names_->variables, [&](std::string_view name) { return text_mentions(unit, name); });
  }

  void write_binary(const ast::BinaryOp& op, const Substitutions& subs, std::size_t depth) {
    if (const std::optional<std::string> unit = unit_after_value(op)) {
      // '(value) unit', which a unit with an offset reads as a number of that unit.
      out_ += '(';
      write(*op.left, subs, depth + 1);
      out_ += ") ";
      out_ += *unit;
      return;
    }
    int left = kSumLevel;
    int right = kSumLevel;
    bool unit_beside = false;  // a literal with a unit would take the operator into its unit
    switch (op.op) {
      case ast::BinOp::Range: break;
      case ast::BinOp::Add:
      case ast::BinOp::Sub:
      case ast::BinOp::Convert: right = kProductLevel; break;
      case ast::BinOp::Mul:
      case ast::BinOp::Div:
        left = kProductLevel;
        right = kFactorLevel;
        unit_beside = true;
        break;
      case ast::BinOp::Pow:
        left = kPrimaryLevel;
        right = kPrimaryLevel;
        unit_beside = true;
        break;
    }
    write_infix(*op.left, left, ast::bin_op_text(op.op), *op.right, right, unit_beside, subs, depth);
  }

  // left, the operator text between blanks, right.
  void write_infix(const ast::Expr& left, int left_level, std::string_view text, const ast::Expr& right,
                   int right_level, bool unit_beside, const Substitutions& subs, std::size_t depth) {
    write_operand(left, left_level, unit_beside, subs, depth);
    out_ += ' ';
    out_ += text;
    out_ += ' ';
    write_operand(right, right_level, unit_beside, subs, depth);
  }

  void write_operand(const ast::Expr& operand, int needed, bool unit_beside, const Substitutions& subs,
                     std::size_t depth) {
    const bool parenthesise = binding_of(operand) < needed || (unit_beside && is_unit_literal(operand));
    if (parenthesise) out_ += '(';
    write(operand, subs, depth + 1);
    if (parenthesise) out_ += ')';
  }

  // A literal with an uncertainty in a text the script samples, which reads it as the
  // same measurement: '(2 ± 0.1)', '(2 ± (0.1, 0.2))', '(2 ± 2σ)', '(2 m ± 0.1)', or
  // where its unit names a variable of the text '(2 ± 0.1 * "m")'.
  void write_uncertain_literal(const ast::QuantityLiteral& literal) {
    const auto amount = [&](std::optional<double> value) {
      return text::plain_number_text(value.value_or(0.0)) + (literal.sigma_bound ? "σ" : "");
    };
    const bool quoted_unit = literal.unit && unit_names_variable(*literal.unit);
    const bool unit = literal.unit && !literal.unit->empty() && !quoted_unit;
    out_ += '(';
    out_ += text::plain_number_text(literal.value);
    if (unit) {
      out_ += ' ';
      out_ += *literal.unit;
    }
    out_ += " ± ";
    if (literal.minus_uncertainty) {
      out_ += '(' + amount(literal.uncertainty) + ", " + amount(literal.minus_uncertainty) + ')';
    } else {
      out_ += amount(literal.uncertainty);
    }
    if (quoted_unit) {
      out_ += " * \"";
      out_ += *literal.unit;
      out_ += '"';
    }
    out_ += ')';
  }

  // An operand as write_operand writes it, put in parentheses when its text satisfies
  // `misread`.
  void write_grouped_when(const ast::Expr& operand, int needed, bool (*misread)(std::string_view),
                          const Substitutions& subs, std::size_t depth) {
    const std::size_t start = out_.size();
    write_operand(operand, needed, false, subs, depth);
    if (!misread(std::string_view(out_).substr(start))) return;
    out_.insert(start, 1, '(');
    out_ += ')';
  }

  void write_call(const ast::Call& call, const Substitutions& subs, std::size_t depth) {
    const std::vector<ast::Expr>& args = call.args;
    switch (form_of(call)) {
      case Form::kIf:
        // The three parts are whole expressions; a conditional among them is grouped,
        // and so is one that begins with a name such as "ifx", which the parser would
        // take for a conditional that runs into this one's "then".
        out_ += "if ";
        write_grouped_when(args[0], kOrLevel, begins_with_if, subs, depth);
        out_ += " then ";
        write_grouped_when(args[1], kOrLevel, begins_with_if, subs, depth);
        out_ += " else ";
        write_operand(args[2], kOrLevel, false, subs, depth);
        return;
      case Form::kTernary:
        // An else branch that begins like a format spec would be read as the
        // format of the then branch.
        write_operand(args[0], kOrLevel, false, subs, depth);
        out_ += " ? ";
        write_operand(args[1], kFormatLevel, false, subs, depth);
        out_ += " : ";
        write_grouped_when(args[2], kFormatLevel, starts_as_format_spec, subs, depth);
        return;
      case Form::kWhere: {
        // body where name = value; the body sees the binding (renamed where it would
        // capture an argument), the value does not.
        const auto [inner, name] = bind_in(subs, args[0].get_if<ast::Identifier>()->name, args[2], names_);
        write_operand(args[2], kOrLevel, false, inner, depth);
        out_ += " where ";
        out_ += name;
        out_ += " = ";
        write_operand(args[1], kFormatLevel, false, subs, depth);
        return;
      }
      case Form::kOr: write_infix(args[0], kOrLevel, "or", args[1], kAndLevel, false, subs, depth); return;
      case Form::kAnd: write_infix(args[0], kAndLevel, "and", args[1], kNotLevel, false, subs, depth); return;
      case Form::kNot:
        out_ += "not ";
        write_operand(args[0], kNotLevel, false, subs, depth);
        return;
      case Form::kFormat:
        write_operand(args[0], kRangeLevel, false, subs, depth);
        out_ += " : ";
        out_ += args[1].get_if<ast::Identifier>()->name;
        return;
      case Form::kCompare: {
        const std::string_view op = std::string_view(call.name).substr(3);  // after "op_"
        write_infix(args[0], kCompareLevel, op, args[1], kProductLevel, false, subs, depth);
        return;
      }
      case Form::kCall: break;
    }
    // The script's log is base 10; the symbolic parser reads log as the natural one.
    if (call.name == "log" && args.size() == 1) {
      out_ += "(ln(";
      write_argument(args[0], subs, depth);
      out_ += ") / ln(10))";
      return;
    }
    if (names_ != nullptr && call.kwargs.empty() && write_lone_string_call(call, subs, depth)) return;
    out_ += call.name;
    out_ += '(';
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i > 0) out_ += ", ";
      write_argument(args[i], subs, depth);
    }
    out_ += ')';
  }

  // A call's argument; a format is put in parentheses, as 'name : spec' there reads as
  // a keyword argument.
  void write_argument(const ast::Expr& arg, const Substitutions& subs, std::size_t depth) {
    write_operand(arg, binding_of(arg) == kFormatLevel ? kRangeLevel : kConditionalLevel, false, subs, depth);
  }

  std::string& out_;
  SpliceNames* names_;
};

std::string write_expr(const ast::Expr& expr, const Substitutions& subs, SpliceNames* names) {
  std::string out;
  ExprWriter(out, names).write(expr, subs, 0);
  return out;
}

// ---- Splicing user functions into expression texts ------------------------------

constexpr std::size_t kMaxSpliceRounds = 16;
constexpr std::size_t kMaxSplicedText = std::size_t{1} << 20;


// The position just past the string that opens with the '"' at `open` (the end of the
// text when it is not closed).
std::size_t past_string(std::string_view text, std::size_t open) {
  const std::size_t close = text.find('"', open + 1);
  return close == std::string_view::npos ? text.size() : close + 1;
}

// The position of the ")" that closes the "(" at `open`; nothing when it is not closed.
// Brackets inside strings do not count.
std::optional<std::size_t> closing_paren(std::string_view text, std::size_t open) {
  std::size_t depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    if (text[i] == '"') {
      i = past_string(text, i) - 1;
    } else if (text[i] == '(') {
      ++depth;
    } else if (text[i] == ')' && --depth == 0) {
      return i;
    }
  }
  return std::nullopt;
}

// The arguments written between a call's parentheses, split at the commas outside any
// bracket or string and trimmed; none for blank text.
std::vector<std::string_view> call_arguments(std::string_view inner) {
  std::vector<std::string_view> args;
  if (unicode::trim(inner).empty()) return args;
  std::size_t depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    const char c = inner[i];
    if (c == '"') {
      i = past_string(inner, i) - 1;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if ((c == ')' || c == ']' || c == '}') && depth > 0) {
      --depth;
    } else if (c == ',' && depth == 0) {
      args.push_back(unicode::trim(inner.substr(start, i - start)));
      start = i + 1;
    }
  }
  args.push_back(unicode::trim(inner.substr(start)));
  return args;
}

// The first place at or after `from` (which is outside any string) where `pattern`
// begins outside a string; npos when there is none.
std::size_t find_outside_strings(std::string_view text, std::string_view pattern, std::size_t from) {
  for (std::size_t i = from; i < text.size();) {
    if (text[i] == '"') {
      i = past_string(text, i);
    } else if (text.substr(i).starts_with(pattern)) {
      return i;
    } else {
      ++i;
    }
  }
  return std::string_view::npos;
}

// Every name written in `text`: a letter or "_", then name characters and primes.
void add_names(std::string_view text, std::set<std::string>& names) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t first = unicode::next_code_point(text, pos);
    if (!(first == U'_' || unicode::is_letter(first))) continue;
    while (pos < text.size()) {
      std::size_t next = pos;
      if (!is_name_char(unicode::next_code_point(text, next))) break;
      pos = next;
    }
    while (pos < text.size() && text[pos] == '\'') ++pos;
    names.emplace(text.substr(start, pos - start));
  }
}

// The names of `text` and of every function body.
SpliceNames splice_names(std::string_view text, std::span<const SplicedFunction> functions) {
  SpliceNames names;
  add_names(text, names.known);
  for (const SplicedFunction& function : functions) {
    if (function.body != nullptr) add_names(write_expr(*function.body, {}, nullptr), names.known);
  }
  return names;
}

// The text a call of `function` is replaced by, its parameters standing for `args`. A
// body that is a lone string is its text as it stands (so a function returning an
// expression's text splices as that expression) where `as_text`; any other, and a lone
// string elsewhere, is written with its strings in quotes and its bindings renamed
// where they could capture a name.
std::string spliced_body(const SplicedFunction& function, std::span<const std::string_view> args, SpliceNames& names,
                         bool as_text) {
  const auto* text = function.body->get_if<ast::StringLit>();
  if (text != nullptr && as_text) return text->text;
  Substitutions subs;
  subs.reserve(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) subs.emplace_back(function.definition->params[i], as_operand(args[i]));
  return write_expr(*function.body, subs, &names);
}

// The comparison operators of the script, longest first.
constexpr std::string_view kComparisonSigns[] = {"==", "!=", ">=", "<=", "≈", ">", "<"};

// The calls of one function in a text that are operands of a comparison, decided on the
// parsed tree (parentheses, spaces and the side of the operator do not count): each
// call's name is replaced by a marker that no name of the text begins with, the marked
// text is parsed once, and a marked call whose parent node is a comparison is one.
class ComparisonOperands {
 public:
  // The calls of `name` in `text` (outside strings, no name character before the name);
  // `variables` are read as variables inside units, as the member reads the text.
  ComparisonOperands(std::string_view text, std::string_view name, std::span<const std::string_view> variables) {
    const std::string pattern = std::string(name) + "(";
    const std::string prefix = marker_prefix(text);
    std::string marked;
    std::size_t copied = 0;
    for (std::size_t pos = 0; (pos = find_outside_strings(text, pattern, pos)) != std::string_view::npos;
         pos += name.size()) {
      if (name_char_before(text, pos)) continue;
      marked.append(text.substr(copied, pos - copied));
      marked += prefix;
      marked += std::to_string(positions_.size());
      copied = pos + name.size();
      positions_.push_back(pos);
    }
    marked.append(text.substr(copied));
    beside_.assign(positions_.size(), false);
    // Without a comparison sign outside strings no call is an operand of one: the text
    // need not be parsed (a recursive body grows the text at every round).
    parsed_ = std::ranges::none_of(kComparisonSigns, [&](std::string_view sign) {
      return find_outside_strings(text, sign, 0) != std::string_view::npos;
    });
    if (parsed_) return;
    const Result<ast::Program> program = parse_kvn(marked, variables);
    parsed_ = program.has_value();
    if (!parsed_) return;
    for (const ast::Statement& statement : program->statements) {
      if (const auto* expression = statement.get_if<ast::Expression>()) mark(expression->expr, prefix, false, 0);
    }
  }

  // The call whose name begins at `pos` is an operand of a comparison; nothing where
  // the text is no expression of the script.
  std::optional<bool> beside_comparison(std::size_t pos) const {
    if (!parsed_) return std::nullopt;
    const auto it = std::ranges::lower_bound(positions_, pos);
    if (it == positions_.end() || *it != pos) return std::nullopt;
    return beside_[static_cast<std::size_t>(it - positions_.begin())];
  }

 private:
  // One more "_" than the longest run of them in `text`, then a letter: no name of the
  // text begins so.
  static std::string marker_prefix(std::string_view text) {
    std::size_t longest = 0;
    std::size_t run = 0;
    for (const char c : text) {
      run = c == '_' ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    return std::string(longest + 1, '_') + "m";
  }

  void mark(const ast::Expr& expr, std::string_view prefix, bool in_comparison, std::size_t depth) {
    // Parsed trees are at most kMaxExprDepth deep; a deeper one is no tree of a script.
    if (depth > ast::kMaxExprDepth + 1) throw InternalFault("expression tree deeper than the parser builds");
    if (const auto* op = expr.get_if<ast::BinaryOp>()) {
      mark(*op->left, prefix, false, depth + 1);
      mark(*op->right, prefix, false, depth + 1);
    } else if (const auto* loop = expr.get_if<ast::ForExpr>()) {
      mark(*loop->iterable, prefix, false, depth + 1);
      mark(*loop->body, prefix, false, depth + 1);
    } else if (const auto* call = expr.get_if<ast::Call>()) {
      if (call->name.starts_with(prefix)) {
        const std::string_view digits = std::string_view(call->name).substr(prefix.size());
        std::size_t index = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
        if (error == std::errc{} && end == digits.data() + digits.size() && index < beside_.size()) {
          beside_[index] = in_comparison;
        }
      }
      const bool comparison = form_of(*call) == Form::kCompare;
      for (const ast::Expr& arg : call->args) mark(arg, prefix, comparison, depth + 1);
      for (const ast::KeywordArg& arg : call->kwargs) mark(arg.value, prefix, false, depth + 1);
    }
  }

  std::vector<std::size_t> positions_;  // where each marked call's name begins, ascending
  std::vector<bool> beside_;
  bool parsed_ = false;
};

// The text from `begin` to `end` is written beside a comparison: one of its signs stands
// right before or right after it (blanks aside; "=>" is a conversion). Only for a text
// that is no expression of the script, which has no tree to decide on.
bool written_beside_comparison(std::string_view text, std::size_t begin, std::size_t end) {
  const std::string_view before = unicode::trim(text.substr(0, begin));
  const std::string_view after = unicode::trim(text.substr(end));
  for (const std::string_view sign : kComparisonSigns) {
    if (after.starts_with(sign)) return true;
    if (before.ends_with(sign) && !before.ends_with("=>")) return true;
  }
  return false;
}

// A call of `function` whose name begins at `pos` in `text`: its arguments and the
// position of its ")"; `unclosed` when no ")" closes it (nor any later call, as the
// text ends inside this one's parentheses), no arguments when it stays as written (a
// longer name ends there, the function has no body to splice or the argument count
// differs).
struct CallSite {
  std::optional<std::vector<std::string_view>> args;
  std::size_t close = 0;
  bool unclosed = false;
};
CallSite call_at(std::string_view text, std::size_t pos, const SplicedFunction& function) {
  const std::size_t open = pos + function.name.size();
  if (name_char_before(text, pos) || function.body == nullptr) return {};
  const std::optional<std::size_t> close = closing_paren(text, open);
  if (!close) return {std::nullopt, 0, true};
  std::vector<std::string_view> args = call_arguments(text.substr(open + 1, *close - open - 1));
  if (args.size() != function.definition->params.size()) return {};
  return {std::move(args), *close};
}

// `text` holds a call that splicing replaces.
bool holds_spliced_call(std::string_view text, std::span<const SplicedFunction> functions) {
  for (const SplicedFunction& function : functions) {
    const std::string pattern = std::string(function.name) + "(";
    for (std::size_t pos = 0; (pos = find_outside_strings(text, pattern, pos)) != std::string_view::npos; ++pos) {
      const CallSite call = call_at(text, pos, function);
      if (call.args) return true;
      if (call.unclosed) break;
    }
  }
  return false;
}

// One pass over `text` replacing the calls of `function` (outside strings), polling the
// interrupt at each; false when the result would pass kMaxSplicedText. A call whose arguments still hold calls to
// replace waits for a later pass: the arguments are spliced first, so that the body's
// bindings are renamed where they would capture a name the arguments' bodies read (a
// function called inside a body sees that body's bindings, as in the script, so the
// calls of the body itself are spliced after it).
Result<bool> splice_calls(std::string_view text, const SplicedFunction& function,
                          std::span<const SplicedFunction> functions, SpliceNames& names, InterruptPoller& poller,
                          std::string& out, bool& changed) {
  out.clear();
  const std::string pattern = std::string(function.name) + "(";
  std::size_t copied = 0;
  std::size_t pos = 0;
  std::optional<ComparisonOperands> operands;  // made at the first call of a lone string
  while ((pos = find_outside_strings(text, pattern, pos)) != std::string_view::npos) {
    const std::size_t open = pos + function.name.size();
    const CallSite call = call_at(text, pos, function);
    if (call.unclosed) break;
    const auto holds_call = [&](std::string_view arg) { return holds_spliced_call(arg, functions); };
    if (!call.args || std::ranges::any_of(*call.args, holds_call)) {
      pos = open;  // calls inside its arguments are still replaced
      continue;
    }
    KORVANE_CHECK(poller.poll());
    bool beside = false;
    if (function.body->is<ast::StringLit>()) {
      if (!operands) operands.emplace(text, function.name, names.variables);
      beside = operands->beside_comparison(pos).value_or(written_beside_comparison(text, pos, call.close + 1));
    }
    out.append(text.substr(copied, pos - copied));
    out += '(';
    out += spliced_body(function, *call.args, names, !beside);
    out += ')';
    if (out.size() > kMaxSplicedText) return false;
    copied = pos = call.close + 1;
    changed = true;
  }
  out.append(text.substr(copied));
  return out.size() <= kMaxSplicedText;
}

}  // namespace

std::string expr_to_string(const ast::Expr& expr) { return write_expr(expr, {}, nullptr); }

Result<std::string> preprocess_symbolic_expression(std::string_view text, const Environment& globals,
                                                   std::span<const std::string_view> variables) {
  std::string working(unicode::trim(text));
  std::vector<SplicedFunction> functions;
  globals.for_each([&](const std::string& name, const KvnValue& value) {
    if (!value.is(ValueKind::Function)) return;
    const ast::FunctionDefNode& definition = value.as_function();
    functions.push_back({name, &definition, body_expression(definition)});
  });
  std::sort(functions.begin(), functions.end(),
            [](const SplicedFunction& a, const SplicedFunction& b) { return a.name < b.name; });
  if (functions.empty()) return working;
  SpliceNames names = splice_names(working, functions);
  names.variables = variables;
  names.functions = functions;
  std::string round_text;
  std::string pass;
  InterruptPoller poller;
  for (std::size_t round = 0; round < kMaxSpliceRounds; ++round) {
    bool changed = false;
    round_text = working;
    for (const SplicedFunction& function : functions) {
      KORVANE_TRY(const bool fits, splice_calls(round_text, function, functions, names, poller, pass, changed));
      if (!fits) return working;
      std::swap(round_text, pass);
    }
    if (!changed) break;
    std::swap(working, round_text);
  }
  return working;
}

BuiltinOutcome eval_core_builtin(std::string_view name, std::span<const KvnValue> args,
                                 const KvnInterpreter& interpreter, const Environment& env) {
  const CoreBuiltinRow* row = find_core_builtin(name);
  if (row == nullptr) return BuiltinOutcome::not_handled();
  return row->function(args, interpreter, env);
}

BuiltinOutcome eval_domain_builtin_with_kwargs(std::string_view domain, std::string_view member,
                                               std::span<const KvnValue> args, const KeywordArgs& kwargs,
                                               const KvnInterpreter& interpreter, const Environment& env) {
  const DomainRow* row = find_domain(domain);
  if (row == nullptr) return BuiltinOutcome::not_handled();
  // The placeholders of the texts the member reads stand for their values.
  KORVANE_TRY(const std::optional<PlaceholderCall> reread, read_placeholder_texts(domain, member, args, interpreter, env));
  if (!reread) return row->entry(member, args, kwargs, interpreter, env);
  BuiltinOutcome outcome =
      row->entry(member, reread->args(), kwargs, reread->interpreter(interpreter), reread->env(env));
  if (!outcome.handled()) return outcome;
  return reread->restore(std::move(outcome).take());
}

std::optional<std::span<const std::string_view>> domain_members(std::string_view domain) {
  const DomainRow* row = find_domain(domain);
  if (row == nullptr) return std::nullopt;
  return row->members;
}

}  // namespace korvane::script
