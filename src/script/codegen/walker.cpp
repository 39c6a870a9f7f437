// The one walk over the syntax tree: expressions through a target's table, names
// through its rules.
#include "script/codegen/walker.hpp"

#include <fmt/args.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/text/number_text.hpp"
#include "core/text/unicode.hpp"
#include "core/units/relations.hpp"
#include "script/ast/source_text.hpp"
#include "script/builtins/mod.hpp"
#include "script/codegen/calls.hpp"
#include "script/codegen/depth.hpp"
#include "script/interpreter/unit_text.hpp"

namespace korvane::script::codegen {
namespace {

// The names that statements assign values of more than one kind, at any depth (a name's
// kind as each assignment leaves it, in the order they are written).
void collect_mixed_kinds(const std::vector<ast::Statement>& statements, TypedScope& kinds, NameSet& mixed,
                         std::size_t depth) {
  if (depth > kMaxCodegenDepth) return;
  for (const ast::Statement& statement : statements) {
    if (const auto* def = statement.get_if<ast::FunctionDef>()) {
      collect_mixed_kinds(def->node.body, kinds, mixed, depth + 1);
    } else if (const auto* loop = statement.get_if<ast::While>()) {
      collect_mixed_kinds(loop->body, kinds, mixed, depth + 1);
    } else if (const auto* assignment = statement.get_if<ast::Assignment>()) {
      const ValueKind kind = value_kind(assignment->value, kinds);
      if (const auto known = kinds.kinds.find(assignment->name); known != kinds.kinds.end() && known->second != kind) {
        mixed.insert(assignment->name);
      }
      kinds.kinds.insert_or_assign(assignment->name, kind);
      if (kind == ValueKind::Bool) kinds.bools.insert(assignment->name);
    }
  }
}

// The parameters of every function, at any depth.
void collect_parameters(const std::vector<ast::Statement>& statements, NameSet& names, std::size_t depth) {
  if (depth > kMaxCodegenDepth) return;
  for (const ast::Statement& statement : statements) {
    if (const auto* def = statement.get_if<ast::FunctionDef>()) {
      names.insert(def->node.params.begin(), def->node.params.end());
      collect_parameters(def->node.body, names, depth + 1);
    } else if (const auto* loop = statement.get_if<ast::While>()) {
      collect_parameters(loop->body, names, depth + 1);
    }
  }
}

// Each kind of value, one bit each, in the order messages name them.
constexpr std::array<Kinds, 5> kEachKind{kQuantityKind, kBoolKind, kStringKind, kVectorKind, kNoneKind};

// One kind with its article, as a comparison's refusal names it: "a Quantity", "a Bool",
// "a String", "a vector", or the target's word for nothing.
std::string kind_phrase(Kinds kind, std::string_view nothing) {
  switch (kind) {
    case kQuantityKind: return "a Quantity";
    case kBoolKind: return "a Bool";
    case kStringKind: return "a String";
    case kNoneKind: return std::string(nothing);
    default: return "a vector";
  }
}

// Whether a placeholder of `plan` may compare, add or subtract, raise to a power or call a
// built-in that takes only a plain number: its code writes such an operator, the name of
// a comparison or the name of such a built-in.
bool may_compare(const PlaceholderPlan& plan) {
  static constexpr std::array<std::string_view, 7> kNames{"op_", "sin", "cos", "tan", "exp", "ln", "log"};
  for (const auto& [text, parts] : plan) {
    for (const StrPart& part : parts) {
      const auto* embedded = std::get_if<Embedded>(&part);
      if (embedded == nullptr) continue;
      const std::string& code = embedded->code;
      if (code.find_first_of("<>=+-^") != std::string::npos ||
          std::ranges::any_of(kNames, [&](std::string_view name) { return code.find(name) != std::string::npos; })) {
        return true;
      }
    }
  }
  return false;
}

// The calls of a program (its placeholders' among them) that the script makes a
// composition of when their argument is a function given as a value: a call of a name
// of the program's own, not a built-in nor one of the language's forms, with one
// positional argument and no keyword; and the names the program reads as values.
class OneArgumentCalls {
 public:
  OneArgumentCalls(const PlaceholderPlan& plan, const NameSet& bound) : plan_(plan), bound_(bound) {}

  void statements(const std::vector<ast::Statement>& body, std::size_t depth) {
    if (!check_depth(depth)) return;
    const auto expression = [&](const ast::Expr& value) -> Generated<void> {
      expr(value, depth + 1);
      return {};
    };
    for (const ast::Statement& statement : body) {
      (void)own_expressions(statement, expression);
      if (const auto* loop = statement.get_if<ast::While>()) {
        statements(loop->body, depth + 1);
      } else if (const auto* def = statement.get_if<ast::FunctionDef>()) {
        functions_.insert(def->node.name);
        statements(def->node.body, depth + 1);
      }
    }
  }

  // The calls found, none unless the program reads a function of its own as a value.
  std::vector<std::pair<const ast::Call*, std::string_view>> found() && {
    const bool reads_a_function =
        std::ranges::any_of(read_, [&](std::string_view name) { return functions_.contains(name); });
    if (!reads_a_function) calls_.clear();
    return std::move(calls_);
  }

 private:
  void expr(const ast::Expr& expr, std::size_t depth) {
    if (!check_depth(depth)) return;
    if (const auto* identifier = expr.get_if<ast::Identifier>()) {
      if (is_raw_block(identifier->name)) return text(identifier, depth);
      read_.push_back(identifier->name);
    } else if (const auto* text = expr.get_if<ast::StringLit>()) {
      this->text(text, depth);
    } else if (const auto* binary = expr.get_if<ast::BinaryOp>()) {
      this->expr(*binary->left, depth + 1);
      if (binary->op != ast::BinOp::Convert) this->expr(*binary->right, depth + 1);
    } else if (const auto* call = expr.get_if<ast::Call>()) {
      if (call->args.size() == 1 && call->kwargs.empty() && !call->name.starts_with("op_") &&
          call->name != ast::reserved::format && call->name != ast::reserved::vector &&
          !calls_builtin(call->name, bound_)) {
        calls_.emplace_back(call, code_);
      }
      for (const ast::Expr& arg : call->args) this->expr(arg, depth + 1);
      for (const auto& [keyword, value] : call->kwargs) this->expr(value, depth + 1);
    } else if (const auto* loop = expr.get_if<ast::ForExpr>()) {
      this->expr(*loop->iterable, depth + 1);
      this->expr(*loop->body, depth + 1);
    }
  }

  void text(const void* key, std::size_t depth) {
    const auto planned = plan_.find(key);
    if (planned == plan_.end()) return;
    const std::string_view outer = code_;
    for (const StrPart& part : planned->second) {
      if (const auto* embedded = std::get_if<Embedded>(&part)) {
        code_ = embedded->code;
        expr(embedded->expr, depth + 1);
      }
    }
    code_ = outer;
  }

  const PlaceholderPlan& plan_;
  const NameSet& bound_;
  std::string_view code_;  // the placeholder the walk is in, if any
  std::vector<std::pair<const ast::Call*, std::string_view>> calls_;
  std::vector<std::string_view> read_;
  NameSet functions_;
};

bool is_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether `text` is an identifier: a first code point of XID_Start or "_", then XID_Continue.
// In ASCII those are the letters, then the letters, digits and "_".
bool is_identifier(std::string_view text) {
  if (text.empty()) return false;
  if (is_ascii(text)) {
    if (text.front() != '_' && !is_ascii_letter(text.front())) return false;
    return std::ranges::all_of(text, [](char c) { return c == '_' || is_ascii_letter(c) || (c >= '0' && c <= '9'); });
  }
  std::size_t pos = 0;
  const char32_t first = unicode::next_code_point(text, pos);
  if (first != '_' && !unicode::is_xid_start(first)) return false;
  while (pos < text.size()) {
    if (!unicode::is_xid_continue(unicode::next_code_point(text, pos))) return false;
  }
  return true;
}

}  // namespace

bool is_format_spec(std::string_view text) {
  if (text == "base" || text == "frac" || text == "ifrac") return true;
  if (text.empty() || text.front() != '.') return false;
  std::size_t i = 1;
  const std::size_t digits_start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == digits_start) return false;
  while (i < text.size() && ((text[i] >= 'a' && text[i] <= 'z') || (text[i] >= 'A' && text[i] <= 'Z'))) ++i;
  return i == text.size();
}

void append_indented(std::string& out, std::string_view text, std::string_view indent) {
  for (const std::string_view line : split_lines(text)) {
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += indent;
    out += line;
  }
}

bool is_conditional(const ast::Call& call) {
  return (call.name == ast::reserved::if_then_else || call.name == ast::reserved::ternary) && call.args.size() == 3 &&
         call.kwargs.empty();
}

std::string_view raw_block_text(std::string_view block) {
  while (!block.empty() && block.front() == '`') block.remove_prefix(1);
  while (!block.empty() && block.back() == '`') block.remove_suffix(1);
  return unicode::trim(block);
}

bool is_plain_name(const ast::Expr& expr) {
  const auto* identifier = expr.get_if<ast::Identifier>();
  if (identifier == nullptr) return false;
  return !is_raw_block(identifier->name);
}

Walker::Walker(const Spelling& spelling, const std::vector<ast::Statement>& program, bool check_reads)
    : spelling_(spelling),
      placeholders_(plan_placeholders(program, spelling.builtins, spelling.language)),
      // The one resolution of the program; without a plan, only to find a read to refuse.
      resolution_(placeholders_      ? resolve_names(program, spelling.word, check_reads, &*placeholders_)
                  : check_reads ? resolve_names(program, spelling.word, true, nullptr)
                                          : NameResolution{}) {
  bound_ = bound_names(program);
  // The kind flow takes the names the program binds, without the fresh ones.
  const bool adds_fresh = resolution_ && !resolution_->fresh.empty();
  const NameSet program_bound = adds_fresh ? bound_ : NameSet{};
  if (adds_fresh) bound_.insert(resolution_->fresh.begin(), resolution_->fresh.end());
  collect_imports(program, 0);
  TypedScope kinds;
  collect_mixed_kinds(program, kinds, mixed_kinds_, 0);
  if (!spelling_.run_time_truth_test.empty()) {
    run_time_kinds_ = mixed_kinds_;
    // A parameter holds whatever the caller passes; a name holds what it is assigned, so
    // a value of a kind the run tells makes it one too (twice over: a name may take its
    // value from one assigned later in the text, inside a loop).
    collect_parameters(program, run_time_kinds_, 0);
    for (const auto& [name, imported] : imports_) run_time_kinds_.insert(name);  // what its module gives
    for (int pass = 0; pass < 2; ++pass) collect_run_time_kinds(program, 0);
  }
  if (placeholders_) {
    OneArgumentCalls calls(*placeholders_, bound_);
    calls.statements(program, 0);
    one_argument_calls_ = std::move(calls).found();
  }
  // Every target reads the dimensions placeholders compare and whether a call may compose;
  // the untyped ones the rest.
  if (placeholders_ && (!spelling_.run_time_truth_test.empty() || may_compare(*placeholders_) ||
                        !one_argument_calls_.empty())) {
    flow_ = KindFlow(program, *placeholders_, adds_fresh ? program_bound : bound_);
  }
  // Nearly every name written is a bound one: room for them all, so that the tables
  // never grow in the walk.
  written_.reserve(bound_.size());
  normal_owner_.reserve(bound_.size());
  const NameRules& rules = spelling_.names;
  reserved_words_.insert(rules.reserved.begin(), rules.reserved.end());
  kept_words_ = reserved_words_;
  kept_words_.insert(rules.file_names.begin(), rules.file_names.end());
  kept_words_.insert(rules.predefined.begin(), rules.predefined.end());
}

Generated<void> Walker::ready() const {
  if (!placeholders_) {
    // A read nothing binds is refused first, as where the plan has nothing to refuse.
    if (!resolution_) return refuse(resolution_.error());
    return refuse(placeholders_.error());
  }
  if (!resolution_) return refuse(resolution_.error());
  // The script composes a function with a function given as its one argument, into a
  // function that calls the second and passes on the result; the targets would call it.
  for (const auto& [call, code] : one_argument_calls_) {
    if ((flow_.kinds(call->args.front()) & kFunctionKind) == 0) continue;
    const std::string where = code.empty() ? std::string() : fmt::format(" in the placeholder {{{}}}", code);
    return refuse(fmt::format(
        "The call '{}'{} passes '{}', which may be a function given as a value, as the one argument of '{}': the script "
        "makes the composition of the two functions, which the generated code cannot write",
        ast::expr_to_kvn_string(ast::Expr{*call}), where, ast::expr_to_kvn_string(call->args.front()), call->name));
  }
  return {};
}

bool Walker::calls_import(const void* node) const {
  if (!resolution_) return true;
  const auto found = resolution_->calls_import.find(node);
  return found == resolution_->calls_import.end() || found->second;
}

std::string_view Walker::written_name(const void* node, std::string_view script_name) const {
  if (!resolution_) return script_name;
  const auto written = resolution_->written.find(node);
  return written == resolution_->written.end() ? script_name : std::string_view(written->second);
}

Generated<std::string> Walker::function_name(const ast::FunctionDefNode& def) {
  return name(written_name(&def, def.name));
}

Generated<std::string> Walker::text_code(const void* key, std::string_view text, std::size_t depth, bool raw) {
  const std::vector<StrPart>* parts = nullptr;
  if (placeholders_) {
    if (const auto planned = placeholders_->find(key); planned != placeholders_->end()) parts = &planned->second;
  }
  // A text without planned placeholders, such as one inside a placeholder's own code
  // ("}" ends the outer one).
  std::vector<StrPart> split;
  if (parts == nullptr) {
    split = split_interpolated(text);
    parts = &split;
  }
  // A raw block without placeholders keeps its own form.
  if (raw && parts->size() == 1) {
    if (const auto* literal = std::get_if<Literal>(&parts->front())) return spelling_.raw_block(*this, literal->text);
  }
  return spelling_.string_literal(*this, *parts, depth);
}

std::string Walker::number(double value) const {
  if (!std::isfinite(value)) return spelling_.non_finite(value);
  return text::float_literal_text(value);
}

std::string Walker::characters(std::string_view script_name) const {
  std::string out(script_name);
  const bool ascii = is_ascii(script_name);
  for (const CharacterRow& row : spelling_.names.characters) {
    if (ascii && !is_ascii(row.character)) continue;  // cannot occur in the name
    std::size_t at = 0;
    while ((at = out.find(row.character, at)) != std::string::npos) {
      out.replace(at, row.character.size(), row.text);
      at += row.text.size();
    }
  }
  if (spelling_.names.camel_case) out = snake_to_camel(out);
  return out;
}

Generated<std::string> Walker::name(std::string_view script_name) {
  if (const auto known = written_.find(script_name); known != written_.end()) return known->second;
  const std::string key(script_name);
  std::string code = characters(script_name);
  // NFKC leaves ASCII text as it is.
  std::string normal = is_ascii(code) ? code : unicode::nfkc(code);
  if (bound_.contains(script_name) && kept_words_.contains(normal)) {
    code += '_';
    normal += '_';
  }
  if (!is_identifier(code) || !is_identifier(normal) || reserved_words_.contains(normal)) {
    return refuse(fmt::format("'{}' cannot be written as a {} identifier", script_name, spelling_.word));
  }
  const auto [owner, fresh] = normal_owner_.try_emplace(normal, key);
  if (!fresh) {
    return refuse(fmt::format("'{}' and '{}' would both be written as '{}' in {} codegen", owner->second, script_name,
                              normal, spelling_.word));
  }
  written_.emplace(key, code);
  return code;
}

Generated<std::string> Walker::expr(const ast::Expr& expr, std::size_t depth) {
  KORVANE_CHECK(check_depth(depth));
  if (const auto* literal = expr.get_if<ast::QuantityLiteral>()) {
    if (literal->minus_uncertainty) return asymmetric_not_transpilable(*literal);
    return spelling_.quantity_literal(*this, *literal);
  }
  if (const auto* identifier = expr.get_if<ast::Identifier>()) {
    const std::string& text = identifier->name;
    if (!is_plain_name(expr)) {
      // A raw block interpolates like a string.
      return text_code(identifier, raw_block_text(text), depth, true);
    }
    KORVANE_CHECK(check_not_from_a_module(text));
    if (readable_ != nullptr && !readable_->contains(text) && std::ranges::find(loop_variables_, text) == loop_variables_.end()) {
      return refuse(fmt::format(
          "'{}' is not a variable in scope here ({} codegen reads only parameters and earlier variables of the same "
          "function)",
          text, spelling_.word));
    }
    return name(written_name(identifier, text));
  }
  if (const auto* text = expr.get_if<ast::StringLit>()) {
    return text_code(text, text->text, depth, false);
  }
  if (const auto* boolean = expr.get_if<ast::BoolLit>()) {
    return std::string(boolean->value ? spelling_.true_text : spelling_.false_text);
  }
  if (const auto* binary = expr.get_if<ast::BinaryOp>()) {
    if (binary->op <= ast::BinOp::Pow) {
      if (!binary->negation) KORVANE_CHECK(check_arithmetic_operand(*binary->left, *binary, depth));
      KORVANE_CHECK(check_arithmetic_operand(*binary->right, *binary, depth));
    }
    const bool vector = binary->op != ast::BinOp::Range && may_be_vector(expr);
    KORVANE_TRY(std::optional<std::string> run, vector ? elementwise_chain(*binary, depth) : n_ary(*binary, depth));
    if (run) return std::move(*run);
    KORVANE_TRY(std::string left, this->expr(*binary->left, depth + 1));
    if (vector) return elementwise(*binary, std::move(left), depth);
    switch (binary->op) {
      case ast::BinOp::Convert:
        // The script converts a Bool to any unit it reads as the Bool itself.
        if (kind_here(*binary->left) == ValueKind::Bool) {
          const std::string unit = ast::expr_to_unit_string(*binary->right);
          const std::string_view text = strip_unit_comment(unit);
          if (text.empty() || resolve_unit_text(text)) return left;
        }
        return fmt::format(fmt::runtime(spelling_.convert), left, quote(ast::expr_to_unit_string(*binary->right)));
      case ast::BinOp::Pow: return spelling_.power(*this, *binary, std::move(left));
      case ast::BinOp::Range: return range_is_not_transpilable();
      default: break;
    }
    KORVANE_TRY(std::string right, this->expr(*binary->right, depth + 1));
    return fmt::format(fmt::runtime(spelling_.arithmetic[static_cast<std::size_t>(binary->op)]), left, right);
  }
  if (const auto* call = expr.get_if<ast::Call>()) return this->call(*call, depth);
  const auto& loop = *expr.get_if<ast::ForExpr>();
  if (spelling_.for_expr.empty()) {
    return refuse(fmt::format("for-expressions are not supported for {}", spelling_.language));
  }
  KORVANE_TRY(std::string iterable, value(*loop.iterable, depth + 1));
  loop_variables_.push_back(loop.variable);
  Generated<std::string> body = this->expr(*loop.body, depth + 1);
  loop_variables_.pop_back();
  if (!body) return refuse(std::move(body.error()));
  KORVANE_CHECK(check_element_not_nothing(*loop.body));
  KORVANE_TRY(std::string variable, name(loop.variable));
  return fmt::format(fmt::runtime(spelling_.for_expr), iterable, variable, *body);
}

Generated<std::optional<std::string>> Walker::n_ary(const ast::BinaryOp& binary, std::size_t depth) {
  constexpr std::size_t kShortestRun = 3;
  const auto group = [](ast::BinOp op) { return op == ast::BinOp::Add || op == ast::BinOp::Sub ? 0 : 1; };
  const bool chains = !spelling_.chain_operators[0].empty();
  const auto joins = [&](const ast::BinaryOp& inner) {
    if (inner.negation) return false;
    if (chains) return inner.op <= ast::BinOp::Div && group(inner.op) == group(binary.op);
    return inner.op == binary.op;
  };
  if ((binary.op != ast::BinOp::Add && binary.op != ast::BinOp::Mul && !chains) || binary.op > ast::BinOp::Div ||
      !joins(binary)) {
    return std::nullopt;
  }
  // The parser nests a run to the left: ((a + b) - c) + d.
  std::vector<const ast::BinaryOp*> links{&binary};
  while (const auto* inner = links.back()->left->get_if<ast::BinaryOp>()) {
    if (!joins(*inner)) break;
    links.push_back(inner);
  }
  if (links.size() + 1 < kShortestRun) return std::nullopt;
  KORVANE_CHECK(check_arithmetic_operand(*links.back()->left, *links.back(), depth));
  for (const ast::BinaryOp* link : links) KORVANE_CHECK(check_arithmetic_operand(*link->right, *link, depth));
  const std::size_t which = group(binary.op);
  KORVANE_TRY(std::string joined, this->expr(*links.back()->left, depth + 1));
  joined = fmt::format(fmt::runtime(spelling_.n_ary_term), joined);
  for (auto link = links.rbegin(); link != links.rend(); ++link) {
    KORVANE_TRY(std::string code, this->expr(*(*link)->right, depth + 1));
    // A flat chain writes each operator; a run of one operator joins its terms.
    joined += chains ? spelling_.chain_operators[static_cast<std::size_t>((*link)->op)] : spelling_.n_ary_joiner[which];
    joined += fmt::format(fmt::runtime(spelling_.n_ary_term), code);
  }
  return fmt::format(fmt::runtime(spelling_.n_ary[which]), joined);
}

std::optional<std::string> Walker::shown_vector(const std::string& code, const ast::Expr& value) {
  if (spelling_.run_time_vector_text.empty() || (flow_.kinds(value) & kVectorKind) == 0) return std::nullopt;
  uses_shown_helper_ = true;
  return fmt::format(fmt::runtime(spelling_.run_time_vector_text), code);
}

bool Walker::may_be_vector(const ast::Expr& expr) const {
  return !spelling_.elementwise.empty() && (flow_.kinds(expr) & kVectorKind) != 0;
}

Generated<std::optional<std::string>> Walker::elementwise_chain(const ast::BinaryOp& binary, std::size_t depth) {
  if (spelling_.elementwise_chain.empty() || binary.op > ast::BinOp::Div) return std::nullopt;
  // The parser nests a run to the left: ((a + b) * c) - d.
  std::vector<const ast::BinaryOp*> links{&binary};
  while (const auto* inner = links.back()->left->get_if<ast::BinaryOp>()) {
    if (inner->op > ast::BinOp::Div || !may_be_vector(*links.back()->left)) break;
    links.push_back(inner);
  }
  if (links.size() < 2) return std::nullopt;
  KORVANE_CHECK(check_arithmetic_operand(*links.back()->left, *links.back(), depth));
  for (const ast::BinaryOp* link : links) KORVANE_CHECK(check_arithmetic_operand(*link->right, *link, depth));
  KORVANE_TRY(std::string first, this->expr(*links.back()->left, depth + 1));
  std::vector<std::string> steps;
  steps.reserve(links.size());
  for (auto link = links.rbegin(); link != links.rend(); ++link) {
    KORVANE_TRY(std::string operand, this->expr(*(*link)->right, depth + 1));
    const std::string operation =
        fmt::format(fmt::runtime(spelling_.arithmetic[static_cast<std::size_t>((*link)->op)]), "x", "y");
    steps.push_back(fmt::format(fmt::runtime(spelling_.elementwise_step), operation, operand));
  }
  uses_elementwise_helper_ = true;
  return fmt::format(fmt::runtime(spelling_.elementwise_chain), first, fmt::join(steps, ", "));
}

Generated<std::string> Walker::elementwise(const ast::BinaryOp& binary, std::string left, std::size_t depth) {
  std::string right;
  std::string operation;
  if (binary.op == ast::BinOp::Convert) {
    right = spelling_.elementwise_nothing;
    operation = fmt::format(fmt::runtime(spelling_.convert), "x", quote(ast::expr_to_unit_string(*binary.right)));
  } else {
    KORVANE_TRY(right, this->expr(*binary.right, depth + 1));
    const std::string_view form = binary.op == ast::BinOp::Pow ? spelling_.elementwise_power
                                                               : spelling_.arithmetic[static_cast<std::size_t>(binary.op)];
    operation = fmt::format(fmt::runtime(form), "x", "y");
  }
  uses_elementwise_helper_ = true;
  return fmt::format(fmt::runtime(spelling_.elementwise), left, right, operation);
}

Generated<std::string> Walker::embedded(const Embedded& part, std::size_t depth) {
  KORVANE_CHECK(check_shown_operands(part.expr, part.code, depth));
  if ((flow_.kinds(part.expr) & kFunctionKind) != 0) {
    return refuse(fmt::format(
        "The placeholder {{{}}} may show a function given as a value, which the generated code cannot show as the "
        "script does",
        part.code));
  }
  KORVANE_TRY(std::string code, this->expr(part.expr, depth));
  const ValueKind kind = kind_here(part.expr);
  // Nothing shows as no text in the script.
  if (!spelling_.run_time_none_text.empty() && (flow_.kinds(part.expr) & kNoneKind) != 0) {
    return fmt::format(fmt::runtime(spelling_.run_time_none_text), code);
  }
  if (kind == ValueKind::Bool || spelling_.run_time_bool_text.empty()) return shown(std::move(code), kind);
  if (std::optional<std::string> vector = shown_vector(code, part.expr)) return std::move(*vector);
  if ((flow_.kinds(part.expr) & kBoolKind) != 0) return fmt::format(fmt::runtime(spelling_.run_time_bool_text), code);
  return shown(std::move(code), kind);
}

namespace {

// "a Bool", "a Quantity or a String", "a Quantity, a String or a vector".
std::string kinds_text(Kinds kinds) {
  static constexpr std::array<std::pair<Kinds, std::string_view>, 5> kWords{{
      {kQuantityKind, "a Quantity"}, {kBoolKind, "a Bool"}, {kStringKind, "a String"}, {kVectorKind, "a vector"},
      {kNoneKind, "nothing"}}};
  std::vector<std::string_view> words;
  for (const auto& [kind, word] : kWords) {
    if ((kinds & kind) != 0) words.push_back(word);
  }
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += i + 1 == words.size() ? " or " : ", ";
    out += words[i];
  }
  return out;
}

// "a plain number", "a quantity in m * s^-1", "quantities of more than one dimension".
std::string shown_dimensions_text(const ShownDimensions& shown) {
  if (shown.shown == Shown::kSeveral) return "quantities of more than one dimension";
  if (shown.unit.is_dimensionless()) return "a plain number";
  return fmt::format("a quantity in {}", shown.unit.base_repr());
}

}  // namespace

Generated<void> Walker::check_run_time_operand(const ast::Expr& value, std::string_view operation,
                                               std::string_view code, Kinds refused) const {
  if (spelling_.run_time_truth_test.empty() || !kind_known_at_run_time(value, 0)) return {};
  const Kinds held = flow_.kinds(value) & refused;
  if (held == 0) return {};
  return refuse(fmt::format(
      "The placeholder {{{}}} applies '{}' to '{}', which may hold {} when the code runs: the generated code cannot "
      "show it as the script does",
      code, operation, ast::expr_to_kvn_string(value), kinds_text(held)));
}

Generated<void> Walker::check_vector_operand(const ast::Expr& value, std::string_view operation,
                                             std::string_view code) const {
  if (spelling_.run_time_truth_test.empty()) return {};
  const Kinds kinds = flow_.kinds(value);
  if ((kinds & kVectorKind) == 0 || !followed(kinds)) return {};
  // Arithmetic and conversions go element by element; a format or a method takes none.
  const bool elementwise = std::ranges::find(kQuantityMethods, operation, &BuiltinRow::name) == kQuantityMethods.end() &&
                           operation != ast::reserved::format;
  const Kinds held = element_kinds(kinds) & (kBoolKind | kStringKind | kNoneKind);
  if (elementwise && held == 0) return {};
  return refuse(fmt::format(
      "The placeholder {{{}}} applies '{}' to '{}', which may hold a vector{} when the code runs: the generated code "
      "cannot show it as the script does",
      code, operation, ast::expr_to_kvn_string(value), elementwise ? " holding " + kinds_text(held) : std::string()));
}

Generated<void> Walker::check_compared_dimensions(const Comparison& comparison, std::string_view code,
                                                  std::string_view verb) const {
  const Kinds left = flow_.kinds(*comparison.left);
  const Kinds right = flow_.kinds(*comparison.right);
  const bool plain_left = (left & kPlainNumber) != 0 && (right & kWithDimensions) != 0;
  const bool plain_right = (left & kWithDimensions) != 0 && (right & kPlainNumber) != 0;
  constexpr std::string_view kPlain = "a plain number";
  constexpr std::string_view kDimensioned = "a quantity with dimensions";
  if (!plain_left && !plain_right) {
    // Two dimensions the paths show that differ, the plain number's among them.
    const ShownDimensions left_shown = flow_.dimensions(*comparison.left);
    const ShownDimensions right_shown = flow_.dimensions(*comparison.right);
    if (!may_differ(left_shown, right_shown)) return {};
    return refuse(fmt::format(
        "The placeholder {{{}}} applies '{}' to '{}', which may hold {}, and '{}', which may hold {}: the script cannot "
        "{} them and keeps the text, which the generated code cannot show",
        code, comparison.op, ast::expr_to_kvn_string(*comparison.left), shown_dimensions_text(left_shown),
        ast::expr_to_kvn_string(*comparison.right), shown_dimensions_text(right_shown), verb));
  }
  return refuse(fmt::format(
      "The placeholder {{{}}} applies '{}' to '{}', which may hold {}, and '{}', which may hold {}: the script cannot "
      "{} them and keeps the text, which the generated code cannot show",
      code, comparison.op, ast::expr_to_kvn_string(*comparison.left), plain_left ? kPlain : kDimensioned,
      ast::expr_to_kvn_string(*comparison.right), plain_left ? kDimensioned : kPlain, verb));
}

Generated<void> Walker::check_plain_operand(const ast::Expr& value, std::string_view operation, std::string_view code,
                                            bool angle) const {
  const ShownDimensions shown = flow_.dimensions(value);
  const bool shows_dimensions =
      shown.shown == Shown::kSeveral ||
      (shown.shown == Shown::kOne && !shown.unit.is_dimensionless() && !(angle && is_angle(shown.unit)));
  // A quantity whose dimensions no path shows may be an angle.
  if (!shows_dimensions && (angle || shown.shown != Shown::kNone || (flow_.kinds(value) & kWithDimensions) == 0)) {
    return {};
  }
  return refuse(fmt::format(
      "The placeholder {{{}}} applies '{}' to '{}', which may hold {}: the script takes only a plain number{} there "
      "and keeps the text, which the generated code cannot show",
      code, operation, ast::expr_to_kvn_string(value),
      shows_dimensions ? shown_dimensions_text(shown) : std::string("a quantity with dimensions"),
      angle ? " or an angle" : ""));
}

Generated<void> Walker::check_converted_dimensions(const ast::BinaryOp& binary, std::string_view code) const {
  const ShownDimensions from = flow_.dimensions(*binary.left);
  if (from.shown == Shown::kNone) return {};
  const std::string unit = ast::expr_to_unit_string(*binary.right);
  const std::string_view text = strip_unit_comment(unit);
  if (text.empty()) return {};
  Result<RationalUnit> to = resolve_unit_text(text);
  if (!to || !may_differ(from, ShownDimensions{.shown = Shown::kOne, .unit = std::move(*to)})) return {};
  return refuse(fmt::format(
      "The placeholder {{{}}} converts '{}', which may hold {}, to '{}': the script cannot convert it and keeps the "
      "text, which the generated code cannot show",
      code, ast::expr_to_kvn_string(*binary.left), shown_dimensions_text(from), text));
}

Generated<void> Walker::check_combined_lengths(const ast::BinaryOp& binary, std::string_view operation,
                                              std::string_view code) const {
  const ShownLength left = flow_.length(*binary.left);
  const ShownLength right = flow_.length(*binary.right);
  if (!may_differ(left, right)) return {};
  const auto held = [](const ShownLength& shown) {
    if (shown.shown == Shown::kSeveral) return std::string("vectors of more than one length");
    return fmt::format("a vector of {} element{}", shown.length, shown.length == 1 ? "" : "s");
  };
  return refuse(fmt::format(
      "The placeholder {{{}}} applies '{}' to '{}', which may hold {}, and '{}', which may hold {}: the script cannot "
      "combine them and keeps the text, which the generated code cannot show",
      code, operation, ast::expr_to_kvn_string(*binary.left), held(left), ast::expr_to_kvn_string(*binary.right),
      held(right)));
}

Generated<void> Walker::check_shown_operands(const ast::Expr& expr, std::string_view code, std::size_t depth) const {
  KORVANE_CHECK(check_depth(depth));
  const auto operand = [&](const ast::Expr& value, std::string_view operation) -> Generated<void> {
    if (const auto* name = value.get_if<ast::Identifier>(); name != nullptr && is_plain_name(value) &&
                                                            mixed_kinds_.contains(name->name)) {
      return refuse(fmt::format(
          "The placeholder {{{}}} applies '{}' to '{}', which the program gives values of more than one kind: the "
          "generated code cannot show it as the script does",
          code, operation, name->name));
    }
    const ValueKind kind = kind_here(value);
    if (kind == ValueKind::Bool || kind == ValueKind::String) {
      return refuse(fmt::format(
          "The placeholder {{{}}} applies '{}' to a {}: the generated code cannot show it as the script does", code,
          operation, kind_word(kind)));
    }
    KORVANE_CHECK(check_run_time_operand(value, operation, code));
    return check_vector_operand(value, operation, code);
  };
  if (const auto* binary = expr.get_if<ast::BinaryOp>()) {
    const std::string_view operation = binary->negation ? "-" : ast::bin_op_text(binary->op);
    // The script converts a Bool to any unit it reads as the Bool itself.
    const bool converts_bool = binary->op == ast::BinOp::Convert && kind_here(*binary->left) == ValueKind::Bool;
    if (!binary->negation && !converts_bool) KORVANE_CHECK(operand(*binary->left, operation));
    if (binary->op != ast::BinOp::Convert) KORVANE_CHECK(operand(*binary->right, operation));
    if (binary->op <= ast::BinOp::Pow) KORVANE_CHECK(check_combined_lengths(*binary, operation, code));
    // A sum or a difference takes one dimension on both sides, as a comparison does.
    if (!binary->negation && (binary->op == ast::BinOp::Add || binary->op == ast::BinOp::Sub)) {
      KORVANE_CHECK(check_compared_dimensions(Comparison{operation, &*binary->left, &*binary->right}, code, "add"));
    }
    if (binary->op == ast::BinOp::Convert && !converts_bool) KORVANE_CHECK(check_converted_dimensions(*binary, code));
    if (binary->op == ast::BinOp::Pow) KORVANE_CHECK(check_plain_operand(*binary->right, operation, code));
    KORVANE_CHECK(check_shown_operands(*binary->left, code, depth + 1));
    if (binary->op == ast::BinOp::Convert) return {};  // the right side is unit text
    return check_shown_operands(*binary->right, code, depth + 1);
  }
  if (const auto* call = expr.get_if<ast::Call>()) {
    // An ordering or an equality of what the run tells: the script compares a String or a
    // Bool in its own way.
    if (const std::optional<Comparison> comparison = as_comparison_op(*call)) {
      KORVANE_CHECK(check_run_time_operand(*comparison->left, comparison->op, code));
      KORVANE_CHECK(check_run_time_operand(*comparison->right, comparison->op, code));
      KORVANE_CHECK(check_compared_dimensions(*comparison, code));
    }
    // "not", "and" and "or" take Bools only: the script keeps the text for any other value.
    const bool logical = call->kwargs.empty() && ((call->name == ast::reserved::op_not && call->args.size() == 1) ||
                                                  ((call->name == ast::reserved::op_and ||
                                                    call->name == ast::reserved::op_or) && call->args.size() == 2));
    if (logical) {
      const std::string_view operation = std::string_view(call->name).substr(3);  // after "op_"
      for (const ast::Expr& arg : call->args) {
        if (kind_known_at_run_time(arg, 0)) {
          KORVANE_CHECK(
              check_run_time_operand(arg, operation, code, static_cast<Kinds>((kAnyKind | kNoneKind) & ~kBoolKind)));
        } else if (const ValueKind kind = value_kind(arg, known_kinds()); kind != ValueKind::Bool) {
          return refuse(fmt::format(
              "The placeholder {{{}}} applies '{}' to a {}: the generated code cannot show it as the script does", code,
              operation, kind_word(kind)));
        }
      }
    }
    KORVANE_CHECK(check_texts_passed(*call, code));
    if (const PlainArgument takes = plain_argument(call->name); takes != PlainArgument::kNotSuch &&
                                                                  call->args.size() == 1 && call->kwargs.empty() &&
                                                                  is_script_builtin(call->name)) {
      KORVANE_CHECK(check_plain_operand(call->args.front(), call->name, code, takes == PlainArgument::kPlainOrAngle));
    }
    const bool format = call->name == ast::reserved::format;
    const bool method = std::ranges::any_of(kQuantityMethods, [&](const BuiltinRow& row) { return row.name == call->name; });
    if ((format || method) && !call->args.empty()) KORVANE_CHECK(operand(call->args.front(), call->name));
    for (std::size_t i = 0; i < call->args.size(); ++i) {
      if (format && i == 1) continue;  // the format code
      KORVANE_CHECK(check_shown_operands(call->args[i], code, depth + 1));
    }
    for (const auto& [keyword, value] : call->kwargs) KORVANE_CHECK(check_shown_operands(value, code, depth + 1));
    return {};
  }
  if (const auto* loop = expr.get_if<ast::ForExpr>()) {
    KORVANE_CHECK(check_shown_operands(*loop->iterable, code, depth + 1));
    return check_shown_operands(*loop->body, code, depth + 1);
  }
  return {};
}

Generated<void> Walker::check_arithmetic_operand(const ast::Expr& operand, const ast::BinaryOp& binary,
                                                 std::size_t depth) const {
  if (spelling_.run_time_truth_test.empty() || operand.is<ast::BinaryOp>()) return {};
  // A String is left to the run: the flow gives a parameter what every call of its name
  // passes, calls of a family member bound later under that name too (texts, mostly); so
  // is a value the flow does not follow (every kind: a function passed as a value, an
  // imported name).
  const Kinds kinds = flow_.kinds(operand);
  if ((kinds & kAnyKind) == kAnyKind) return {};
  constexpr Kinds kStopping = kBoolKind | kNoneKind;
  // The elements of a vector, whatever made it, go through the arithmetic one by one.
  const Kinds elements = (kinds & kVectorKind) != 0 ? element_kinds(kinds) & kStopping : 0;
  const Kinds held = kind_known_at_run_time(operand, depth) ? kinds & kStopping : 0;
  if (held == 0 && elements == 0) return {};
  std::string holding = kinds_text(held);
  if (elements != 0) holding += (held != 0 ? " or a vector holding " : "a vector holding ") + kinds_text(elements);
  return refuse(fmt::format(
      "'{}' applies '{}' to '{}', which may hold {} when the code runs, where the script stops (or keeps the text of "
      "the placeholder that reached it): {} codegen cannot do what the script does",
      ast::expr_to_kvn_string(ast::Expr{binary}), binary.negation ? "-" : ast::bin_op_text(binary.op),
      ast::expr_to_kvn_string(operand), holding, spelling_.word));
}

Generated<void> Walker::check_element_not_nothing(const ast::Expr& element) const {
  if (spelling_.run_time_none_text.empty() || (flow_.kinds(element) & kNoneKind) == 0) return {};
  return refuse(fmt::format(
      "The vector element '{}' may be nothing (what a body ending in `use` or `export` gives), which {} codegen cannot "
      "hold as the script does",
      ast::expr_to_kvn_string(element), spelling_.word));
}

Generated<void> Walker::check_texts_passed(const ast::Call& call, std::string_view code) const {
  // The member the call names, as `call` writes it.
  std::string_view member = call.name;
  if (!is_script_builtin(call.name)) {
    const auto imported = imports_.find(call.name);
    if (imported == imports_.end() || !imported->second.family || !calls_import(&call)) return {};
    member = imported->second.member;
  }
  // The calc members of the prelude take the expression and the variable as texts.
  static constexpr std::array<std::string_view, 3> kTakingTexts{"deriv", "integral", "solve"};
  if (std::ranges::find(kTakingTexts, member) == kTakingTexts.end()) return {};
  for (std::size_t i = 0; i < std::min<std::size_t>(call.args.size(), 2); ++i) {
    const ast::Expr& arg = call.args[i];
    if (kind_known_at_run_time(arg, 0)) {
      KORVANE_CHECK(check_run_time_operand(arg, member, code, static_cast<Kinds>(kAnyKind & ~kStringKind)));
    } else if (const ValueKind kind = kind_here(arg); kind != ValueKind::String) {
      return refuse(fmt::format(
          "The placeholder {{{}}} applies '{}' to a {}: the generated code cannot show it as the script does", code,
          member, kind_word(kind)));
    }
  }
  return {};
}

Generated<void> Walker::check_calc_texts(const ast::Call& call, std::string_view member) const {
  const auto calc = domain_members("calc");
  if (!calc || std::ranges::find(*calc, member) == calc->end()) return {};
  for (const ast::Expr& arg : call.args) {
    const auto* text = arg.get_if<ast::StringLit>();
    if (text == nullptr) continue;
    for (const StrPart& part : split_interpolated(text->text)) {
      const auto* embedded = std::get_if<Embedded>(&part);
      if (embedded == nullptr) continue;
      if (!kind_known_at_run_time(embedded->expr, 0) && kind_here(embedded->expr) == ValueKind::String) continue;
      return refuse(fmt::format(
          "The placeholder {{{}}} in a text of '{}' stands for its value (all its digits, its unit and uncertainty), "
          "which {} codegen cannot pass in a text",
          embedded->code, member, spelling_.word));
    }
  }
  return {};
}

std::string Walker::shown(std::string code, ValueKind kind) const {
  if (kind != ValueKind::Bool) return code;
  return fmt::format(fmt::runtime(spelling_.bool_text), code);
}

Generated<std::string> Walker::value(const ast::Expr& expr, std::size_t depth) {
  KORVANE_TRY(std::string code, this->expr(expr, depth));
  if (spelling_.by_value.empty() || !is_plain_name(expr)) return code;
  return fmt::format(fmt::runtime(spelling_.by_value), code);
}


const TypedScope& Walker::known_kinds() const {
  static const TypedScope kNoNames;
  return kinds_ != nullptr ? *kinds_ : kNoNames;
}

void Walker::collect_run_time_kinds(const std::vector<ast::Statement>& statements, std::size_t depth) {
  if (depth > kMaxCodegenDepth) return;
  for (const ast::Statement& statement : statements) {
    if (const auto* def = statement.get_if<ast::FunctionDef>()) {
      collect_run_time_kinds(def->node.body, depth + 1);
    } else if (const auto* loop = statement.get_if<ast::While>()) {
      collect_run_time_kinds(loop->body, depth + 1);
    } else if (const auto* assignment = statement.get_if<ast::Assignment>();
               assignment != nullptr && kind_known_at_run_time(assignment->value, 0)) {
      run_time_kinds_.insert(assignment->name);
    }
  }
}

bool Walker::kind_known_at_run_time(const ast::Expr& expr, std::size_t depth) const {
  if (depth > kMaxCodegenDepth) return true;
  if (is_plain_name(expr)) {
    // A for-variable holds whatever the elements of its iterable are, as a parameter holds
    // whatever a caller passes.
    const std::string& name = expr.get_if<ast::Identifier>()->name;
    return run_time_kinds_.contains(name) || std::ranges::find(loop_variables_, name) != loop_variables_.end();
  }
  const auto* call = expr.get_if<ast::Call>();
  if (call == nullptr || is_definitely_bool(expr, {})) return false;
  if (is_conditional(*call)) {
    if (kind_known_at_run_time(call->args[1], depth + 1) || kind_known_at_run_time(call->args[2], depth + 1)) {
      return true;
    }
    return value_kind(call->args[1], known_kinds()) != value_kind(call->args[2], known_kinds());
  }
  // The Quantity methods give a Quantity; a script function, a parameter or an imported
  // name gives whatever its body gives.
  return !(is_script_builtin(call->name) && names_builtin(kQuantityMethods, call->name));
}

ValueKind Walker::kind_here(const ast::Expr& expr) const {
  if (const auto* identifier = expr.get_if<ast::Identifier>();
      identifier != nullptr && std::ranges::find(loop_variables_, identifier->name) != loop_variables_.end()) {
    return ValueKind::Quantity;  // what the elements are, which only the run tells
  }
  return value_kind(expr, known_kinds());
}

Generated<std::string> Walker::condition(const ast::Expr& expr, const TypedScope* scope, std::size_t depth) {
  KORVANE_TRY(std::string code, this->expr(expr, depth));
  // A value whose kind only the run tells (a parameter, a for-variable, a call's result, a
  // name a loop gives another kind), or that may be a vector, is tested by the kind it
  // holds when the test runs.
  if (!spelling_.run_time_truth_test.empty() &&
      (kind_known_at_run_time(expr, depth) || (flow_.kinds(expr) & kVectorKind) != 0)) {
    uses_truth_helper_ = true;
    return fmt::format(fmt::runtime(spelling_.run_time_truth_test), code);
  }
  switch (value_kind(expr, scope != nullptr ? *scope : known_kinds())) {
    case ValueKind::Bool: return code;
    case ValueKind::String: return fmt::format(fmt::runtime(spelling_.string_truth_test), code);
    default: return fmt::format(fmt::runtime(spelling_.truth_test), code);
  }
}

// The target's conditional expression: only the branch the test chooses runs, as in the
// script.
Generated<std::string> Walker::conditional(const ast::Call& call, std::size_t depth) {
  KORVANE_TRY(std::string test, condition(call.args[0], nullptr, depth + 1));
  KORVANE_TRY(std::string then, value(call.args[1], depth + 1));
  KORVANE_TRY(std::string otherwise, value(call.args[2], depth + 1));
  if (spelling_.one_kind_per_value) {
    const TypedScope& scope = known_kinds();
    const ValueKind first = value_kind(call.args[1], scope);
    const ValueKind second = value_kind(call.args[2], scope);
    if (first != second) {
      return refuse(fmt::format("The branches of a conditional give a {} and a {}, which {} codegen cannot hold in "
                                "one value",
                                kind_word(first), kind_word(second), spelling_.word));
    }
  }
  return fmt::format(fmt::runtime(spelling_.conditional), test, then, otherwise);
}

Generated<std::string> Walker::call(const ast::Call& call, std::size_t depth) {
  static constexpr std::array<std::string_view, 6> kOperators{">", "<", ">=", "<=", "==", "!="};
  if (const std::optional<Comparison> comparison = as_comparison_op(call)) {
    KORVANE_TRY(std::string left, expr(*comparison->left, depth + 1));
    KORVANE_TRY(std::string right, expr(*comparison->right, depth + 1));
    const auto index = static_cast<std::size_t>(std::ranges::find(kOperators, comparison->op) - kOperators.begin());
    const ValueKind first = kind_here(*comparison->left);
    const ValueKind second = kind_here(*comparison->right);
    const Kinds left_kinds = compared_kinds(*comparison->left, first, depth);
    const Kinds right_kinds = compared_kinds(*comparison->right, second, depth);
    const auto refused = [&](std::string_view one, std::string_view other) {
      return refuse(fmt::format("Comparing {} with {} by '{}' is not supported in {} codegen", one, other,
                                comparison->op, spelling_.word));
    };
    if (left_kinds == 0 || right_kinds == 0) {
      return refused(fmt::format("a {}", kind_word(first)), fmt::format("a {}", kind_word(second)));
    }
    // Two Quantities are compared, two Bools or two Strings are equal or not; the script
    // gives a pair of any other kinds no answer the written comparison would, so every
    // pair that may meet when the code runs must be one of those.
    for (const Kinds one : kEachKind) {
      for (const Kinds other : kEachKind) {
        if ((left_kinds & one) == 0 || (right_kinds & other) == 0) continue;
        const bool compared =
            one == other && (one == kQuantityKind || (one != kVectorKind && one != kNoneKind && index >= 4));
        if (!compared) return refused(kind_phrase(one, spelling_.nothing_word), kind_phrase(other, spelling_.nothing_word));
      }
    }
    if (left_kinds == kQuantityKind) return fmt::format(fmt::runtime(spelling_.comparison[index]), left, right);
    return fmt::format(fmt::runtime(spelling_.plain_equality[index - 4]), left, right);
  }
  if (!call.kwargs.empty() && spelling_.keyword_argument.empty()) {
    return refuse(fmt::format("Named arguments are not supported in {} codegen (call to '{}')", spelling_.word,
                              call.name));
  }
  if (call.kwargs.empty()) {
    const std::size_t arity = call.args.size();
    if ((call.name == ast::reserved::op_or || call.name == ast::reserved::op_and) && arity == 2) {
      KORVANE_TRY(std::string left, expr(call.args[0], depth + 1));
      KORVANE_TRY(std::string right, expr(call.args[1], depth + 1));
      return fmt::format(
          fmt::runtime(call.name == ast::reserved::op_or ? spelling_.logical_or : spelling_.logical_and), left, right);
    }
    if (call.name == ast::reserved::op_not && arity == 1) {
      // A chain of "not"s is written by its parity: one or two of them give what any
      // number does, and the code nests no deeper for a long chain.
      const ast::Expr* operand = &call.args[0];
      std::size_t count = 1;
      while (const auto* inner = operand->get_if<ast::Call>()) {
        if (inner->name != ast::reserved::op_not || inner->args.size() != 1 || !inner->kwargs.empty()) break;
        operand = &inner->args[0];
        ++count;
      }
      KORVANE_TRY(std::string code, expr(*operand, depth + 1));
      code = fmt::format(fmt::runtime(spelling_.logical_not), code);
      if (count % 2 == 0) code = fmt::format(fmt::runtime(spelling_.logical_not), code);
      return code;
    }
    if (is_conditional(call)) return conditional(call, depth);
    if ((call.name == "assert" || call.name == "exact_assert") && (arity == 1 || arity == 2)) {
      return assert_not_standalone(call.name);
    }
  }
  // A name a `use … from` binds calls the family's member it names.
  std::string_view builtin = call.name;
  bool builtin_call = is_script_builtin(call.name);
  const auto imported = imports_.find(call.name);
  if (!builtin_call && imported != imports_.end() && calls_import(&call)) {
    builtin_call = imported->second.family;
    if (builtin_call) builtin = imported->second.member;
    KORVANE_CHECK(check_not_from_a_module(call.name));
  }
  if (builtin_call) {
    if (builtin == "vector") {
      for (const ast::Expr& element : call.args) KORVANE_CHECK(check_element_not_nothing(element));
    }
    const BuiltinRow* row = find_builtin(spelling_.builtins, builtin, call.args.size());
    if (row == nullptr || (!call.kwargs.empty() && row->arity != BuiltinRow::kAnyArity)) {
      return builtin_not_supported(builtin);
    }
    KORVANE_CHECK(check_calc_texts(call, builtin));
    KORVANE_TRY(std::vector<std::string> args, arguments(call, depth));
    if (row->arity == BuiltinRow::kAnyArity) return fmt::format(fmt::runtime(row->code), fmt::join(args, ", "));
    fmt::dynamic_format_arg_store<fmt::format_context> store;
    for (const std::string& arg : args) store.push_back(arg);
    return fmt::vformat(row->code, store);
  }
  const std::string_view written = written_name(&call, call.name);
  if (spelling_.variables_hide_functions && written == call.name && readable_ != nullptr &&
      readable_->contains(call.name)) {
    return refuse(fmt::format(
        "'{}' names both a function and a variable: {} codegen cannot call the function where the variable is in scope",
        call.name, spelling_.word));
  }
  KORVANE_TRY(std::string callee, name(written));
  if (spelling_.one_kind_per_value) {
    // Its functions take Quantities: a String or a Bool would not compile there.
    for (const ast::Expr& arg : call.args) {
      if (const ValueKind kind = value_kind(arg, known_kinds()); kind == ValueKind::String || kind == ValueKind::Bool) {
        return refuse(fmt::format("function '{}' takes Quantities in {} codegen, but is passed a {}", call.name,
                                  spelling_.language, kind_word(kind)));
      }
    }
  }
  KORVANE_TRY(std::vector<std::string> args, arguments(call, depth));
  return fmt::format("{}({})", callee, fmt::join(args, ", "));
}

Kinds Walker::compared_kinds(const ast::Expr& operand, ValueKind kind, std::size_t depth) const {
  Kinds kinds = 0;
  switch (kind) {
    case ValueKind::Quantity: kinds = kQuantityKind; break;
    case ValueKind::Bool: kinds = kBoolKind; break;
    case ValueKind::String: kinds = kStringKind; break;
    default: return 0;
  }
  if (spelling_.run_time_truth_test.empty()) return kinds;
  // What the run tells, and a value the flow shows may be a vector (a name holding one).
  const Kinds held = flow_.kinds(operand);
  if (!kind_known_at_run_time(operand, depth) && ((held & kVectorKind) == 0 || !followed(held))) return kinds;
  return (held & kValueKinds) != 0 ? held & kValueKinds : kinds;  // nothing reaches an operand no call runs
}

Generated<std::vector<std::string>> Walker::arguments(const ast::Call& call, std::size_t depth) {
  std::vector<std::string> out;
  out.reserve(call.args.size() + call.kwargs.size());
  for (std::size_t i = 0; i < call.args.size(); ++i) {
    const auto* spec = call.args[i].get_if<ast::Identifier>();
    if (i == 1 && call.name == ast::reserved::format && spec != nullptr && is_format_spec(spec->name) &&
        !binds(spec->name)) {
      out.push_back(quote(spec->name));  // a format code is text, never code
      continue;
    }
    KORVANE_TRY(std::string arg, value(call.args[i], depth + 1));
    out.push_back(std::move(arg));
  }
  for (const auto& [keyword_name, keyword_value] : call.kwargs) {
    KORVANE_TRY(std::string keyword, name(keyword_name));
    KORVANE_TRY(std::string value, expr(keyword_value, depth + 1));
    out.push_back(fmt::format(fmt::runtime(spelling_.keyword_argument), keyword, value));
  }
  return out;
}

// The interpreter resolves a core built-in before any script function, and a member of
// the calc, array and plot families (once imported) before the script's own functions.
bool Walker::is_script_builtin(std::string_view name) const { return calls_builtin(name, bound_); }

void Walker::collect_imports(const std::vector<ast::Statement>& statements, std::size_t depth) {
  if (depth > kMaxCodegenDepth) return;
  for (const ast::Statement& statement : statements) {
    if (const auto* def = statement.get_if<ast::FunctionDef>()) {
      collect_imports(def->node.body, depth + 1);
    } else if (const auto* loop = statement.get_if<ast::While>()) {
      collect_imports(loop->body, depth + 1);
    } else if (const auto* import = statement.get_if<ast::Import>()) {
      const bool family = domain_members(import->path).has_value();
      if (const auto* symbols = std::get_if<ast::ImportSymbols>(&import->specifier)) {
        for (const ast::ImportSymbol& symbol : symbols->symbols) {
          imports_.insert_or_assign(symbol.alias.value_or(symbol.name), Imported{import->path, symbol.name, family});
        }
      } else if (const auto* alias = std::get_if<ast::ImportAlias>(&import->specifier)) {
        imports_.insert_or_assign(alias->name, Imported{import->path, alias->name, family});
      }
    }
  }
}

Generated<void> Walker::check_not_from_a_module(std::string_view name) const {
  if (spelling_.writes_imports) return {};
  const auto imported = imports_.find(name);
  if (imported == imports_.end() || imported->second.family) return {};
  return refuse(fmt::format("'{}' is imported from '{}', and {} codegen writes no imports", name,
                            imported->second.path, spelling_.language));
}

std::unexpected<std::string> Walker::builtin_not_supported(std::string_view name) const {
  return refuse(fmt::format("built-in '{}' is not supported for {}", name, spelling_.language));
}

}  // namespace korvane::script::codegen
