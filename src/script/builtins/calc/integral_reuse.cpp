// The definite integrals kept while one outermost integral runs: the key that proves two
// calls are the same integral, and the thread's store of their values by upper bound.
#include "script/builtins/calc/integral_reuse.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <unordered_map>

#include "script/ast/expressions.hpp"
#include "script/ast/parse_kvn.hpp"
#include "script/ast/placeholder_parses.hpp"
#include "script/ast/placeholders.hpp"
#include "script/builtins/calc/calc_notation.hpp"
#include "script/builtins/calc/inner_integrals.hpp"
#include "script/builtins/mod.hpp"
#include "script/interpreter/interpreter.hpp"

namespace korvane::script {

namespace {

// The functions a text may call and still be keyed: each gives the same value for the
// same arguments (the calc integral is checked apart, as what `integral` names).
constexpr std::string_view kPureFunctions[] = {
    "ln",    "log",   "exp",   "sqrt", "sin",   "cos",   "tan",   "abs",   "ceil",  "floor",
    "round", "min",   "max",   "ternary", "if_then_else", "op_>", "op_gt", "op_<", "op_lt", "op_>=",
    "op_gte", "op_<=", "op_lte", "op_==", "op_eq", "op_!=", "op_neq", "op_and", "op_or", "op_not"};

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Appends to `key` what the value a name is bound to shows; false where the key cannot
// show it (an uncertain value, a function, a vector, ...).
bool append_value(std::string& key, std::string_view name, const KvnValue* value) {
  if (value == nullptr) {
    fmt::format_to(std::back_inserter(key), "\n{}:unbound", name);
    return true;
  }
  if (value->is(ValueKind::Number)) {
    fmt::format_to(std::back_inserter(key), "\n{}:{:x}", name, bits(value->as_number()));
    return true;
  }
  if (value->is(ValueKind::Quantity) && value->as_quantity().value().is_exact()) {
    const RationalUnit& unit = value->as_quantity().unit();
    fmt::format_to(std::back_inserter(key), "\n{}:{:x} {:x} {:x} {}", name, bits(value->as_quantity().mean()),
                   bits(unit.scale()), bits(unit.offset()), unit.repr());
    return true;
  }
  return false;
}

// The integrands of inner integrals a key reads, spliced and parsed once while the
// outermost integral runs: by the interpreters' family, variable and text (placeholders
// written as "(0)"); nothing where the text is not one expression.
using InnerTexts = std::unordered_map<std::string, std::shared_ptr<const ast::Program>>;
inline constexpr std::size_t kMaxInnerTexts = 4096;

// What every interpreter of one family shares (a copy shares it with the interpreter it
// copies): the key shows the values the names read, not which copy read them.
const void* family(const KvnInterpreter& interpreter) { return &interpreter.plugins(); }

// The key's walk: every name the expression reads, every function it calls; the names the
// placeholders of its strings read; and in the integrand of each calc integral it calls,
// the names that integrand reads in turn (to a depth of kMaxKeyedTexts texts).
inline constexpr std::size_t kMaxKeyedTexts = 8;

class KeyWalk {
 public:
  KeyWalk(std::string& key, std::string_view variable, const KvnInterpreter& interpreter, InnerTexts& inner_texts,
          std::size_t nesting = 0)
      : key_(key), variable_(variable), interpreter_(interpreter), inner_texts_(inner_texts), nesting_(nesting) {}

  bool walk(const ast::Expr& expr, std::size_t depth) {
    if (depth > ast::kMaxExprDepth + 1) throw InternalFault("expression tree deeper than the parser builds");
    if (const auto* name = expr.get_if<ast::Identifier>()) {
      if (name->name == variable_) return true;
      return append_value(key_, name->name, interpreter_.globals().find(name->name));
    }
    if (const auto* string = expr.get_if<ast::StringLit>()) return placeholders(string->text);
    if (expr.is<ast::QuantityLiteral>() || expr.is<ast::BoolLit>()) return true;
    if (const auto* op = expr.get_if<ast::BinaryOp>()) {
      if (op->op == ast::BinOp::Range) return false;
      return walk(*op->left, depth + 1) && walk(*op->right, depth + 1);
    }
    const auto* call = expr.get_if<ast::Call>();
    if (call == nullptr || !call->kwargs.empty() || !pure(call->name)) return false;
    if (call->name == "integral" && call->args.size() == 4) {
      const auto* integrand = call->args[0].get_if<ast::StringLit>();
      const auto* variable = call->args[1].get_if<ast::StringLit>();
      if (integrand != nullptr && variable != nullptr) {
        return inner_integrand(integrand->text, variable->text) && walk(call->args[2], depth + 1) &&
               walk(call->args[3], depth + 1);
      }
    }
    return std::ranges::all_of(call->args, [&](const ast::Expr& arg) { return walk(arg, depth + 1); });
  }

 private:
  bool pure(std::string_view name) const {
    if (interpreter_.globals().find(name) != nullptr) return false;
    if (name == "integral") return calls_calc_integral(interpreter_);
    return std::ranges::find(kPureFunctions, name) != std::end(kPureFunctions);
  }

  // The names the placeholders of a string read where the string is evaluated; false
  // where one is not an expression.
  bool placeholders(std::string_view text) {
    bool keyed = true;
    ast::scan_placeholders(
        text, [](std::string_view) {},
        [&](std::string_view code) {
          if (!keyed) return;
          const std::shared_ptr<const Result<ast::Program>> parsed = parse_placeholder(code);
          const Result<ast::Program>& program = *parsed;
          const ast::Expression* expression =
              program && !program->statements.empty() ? program->statements.front().get_if<ast::Expression>() : nullptr;
          keyed = expression != nullptr && walk(expression->expr, 0);
        });
    return keyed;
  }

  // The names the integrand `text` of an inner integral in `given` reads: its
  // placeholders' here, its own (spliced) in its variable over the globals.
  bool inner_integrand(std::string_view text, std::string_view given) {
    if (nesting_ + 1 >= kMaxKeyedTexts || !placeholders(text)) return false;
    std::string neutral;
    ast::scan_placeholders(
        text, [&](std::string_view literal) { neutral += literal; }, [&](std::string_view) { neutral += "(0)"; });
    const std::string variable = variable_as_written(given, neutral);
    const ast::Program* program = inner_program(neutral, variable);
    if (program == nullptr) return false;
    fmt::format_to(std::back_inserter(key_), "\n[{}", variable);
    KeyWalk inner(key_, variable, interpreter_, inner_texts_, nesting_ + 1);
    if (!inner.walk(program->statements.front().get_if<ast::Expression>()->expr, 0)) return false;
    key_ += "\n]";
    return true;
  }

  // `text` in `variable` spliced and parsed, once per family; nothing where it is not one
  // expression or fails (an interrupt then meets the integral itself).
  const ast::Program* inner_program(const std::string& text, const std::string& variable) {
    std::string id = fmt::format("{}\n{}\n{}", family(interpreter_), variable, text);
    if (const auto found = inner_texts_.find(id); found != inner_texts_.end()) return found->second.get();
    if (inner_texts_.size() >= kMaxInnerTexts) return nullptr;
    std::shared_ptr<const ast::Program> read;
    const std::string_view variables[] = {variable};
    if (const Result<std::string> spliced = preprocess_symbolic_expression(text, interpreter_.globals(), variables)) {
      Result<ast::Program> program = parse_kvn(*spliced, variables);
      if (program && program->statements.size() == 1 && program->statements.front().is<ast::Expression>()) {
        read = std::make_shared<const ast::Program>(std::move(*program));
      }
    }
    return inner_texts_.emplace(std::move(id), std::move(read)).first->second.get();
  }

  std::string& key_;
  std::string_view variable_;
  const KvnInterpreter& interpreter_;
  InnerTexts& inner_texts_;
  std::size_t nesting_;
};

// The thread's kept integrals, by key, each by upper bound.
struct KeptIntegrals {
  std::unordered_map<std::string, std::map<double, KeptIntegral>> by_key;
  std::size_t count = 0;
  InnerTexts inner_texts;
  int running = 0;
  IntegralReuseCounts counts;
  IntegralReuseCounts last;
};
thread_local KeptIntegrals t_kept;

}  // namespace

std::optional<std::string> integral_reuse_key(const ast::Expr& expr, std::string_view text,
                                              std::string_view variable, double lower,
                                              const KvnInterpreter& interpreter) {
  std::string key = fmt::format("{}\n{}\n{}\n{:x}", family(interpreter), text, variable, bits(lower));
  KeyWalk walk(key, variable, interpreter, t_kept.inner_texts);
  if (!walk.walk(expr, 0)) return std::nullopt;
  return key;
}

bool within_tolerance(const KeptIntegral& chain) {
  const double tolerance = std::max({1e-10 * std::fabs(chain.value), 1e-14 * chain.magnitude, chain.floor});
  return chain.error <= tolerance;
}

IntegralReuseScope::IntegralReuseScope() {
  if (t_kept.running++ == 0) t_kept.counts = {};
}

IntegralReuseScope::~IntegralReuseScope() {
  if (--t_kept.running == 0) {
    t_kept.by_key.clear();
    t_kept.inner_texts.clear();
    t_kept.count = 0;
    t_kept.last = t_kept.counts;
  }
}

bool IntegralReuseScope::nested() const { return t_kept.running > 1; }

std::vector<NearestKept> kept_neighbours(const std::string& key, double x) {
  std::vector<NearestKept> neighbours;
  const auto found = t_kept.by_key.find(key);
  if (found == t_kept.by_key.end()) return neighbours;
  const std::map<double, KeptIntegral>& points = found->second;
  const auto above = points.lower_bound(x);
  if (above != points.end()) neighbours.push_back({above->first, above->second});
  if (above != points.begin()) {
    const auto below = std::prev(above);
    neighbours.push_back({below->first, below->second});
    if (neighbours.size() == 2 && x - below->first < neighbours.front().upper - x) {
      std::swap(neighbours.front(), neighbours.back());
    }
  }
  return neighbours;
}

void keep_integral(const std::string& key, double upper, const KeptIntegral& integral) {
  if (t_kept.count >= kMaxKeptIntegrals) return;
  if (t_kept.by_key[key].insert_or_assign(upper, integral).second) ++t_kept.count;
}

void count_integral(bool stretch) { ++(stretch ? t_kept.counts.stretches : t_kept.counts.whole); }

IntegralReuseCounts last_integral_reuse_counts() { return t_kept.last; }

}  // namespace korvane::script
