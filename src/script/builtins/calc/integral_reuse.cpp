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
#include <unordered_map>

#include "script/ast/expressions.hpp"
#include "script/builtins/calc/inner_integrals.hpp"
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

// The key's walk: every name the expression reads, every function it calls.
class KeyWalk {
 public:
  KeyWalk(std::string& key, std::string_view variable, const KvnInterpreter& interpreter)
      : key_(key), variable_(variable), interpreter_(interpreter) {}

  bool walk(const ast::Expr& expr, std::size_t depth) {
    if (depth > ast::kMaxExprDepth + 1) throw InternalFault("expression tree deeper than the parser builds");
    if (const auto* name = expr.get_if<ast::Identifier>()) {
      if (name->name == variable_) return true;
      return append_value(key_, name->name, interpreter_.globals().find(name->name));
    }
    if (expr.is<ast::QuantityLiteral>() || expr.is<ast::StringLit>() || expr.is<ast::BoolLit>()) return true;
    if (const auto* op = expr.get_if<ast::BinaryOp>()) {
      if (op->op == ast::BinOp::Range) return false;
      return walk(*op->left, depth + 1) && walk(*op->right, depth + 1);
    }
    const auto* call = expr.get_if<ast::Call>();
    if (call == nullptr || !call->kwargs.empty() || !pure(call->name)) return false;
    return std::ranges::all_of(call->args, [&](const ast::Expr& arg) { return walk(arg, depth + 1); });
  }

 private:
  bool pure(std::string_view name) const {
    if (interpreter_.globals().find(name) != nullptr) return false;
    if (name == "integral") return calls_calc_integral(interpreter_);
    return std::ranges::find(kPureFunctions, name) != std::end(kPureFunctions);
  }

  std::string& key_;
  std::string_view variable_;
  const KvnInterpreter& interpreter_;
};

// The thread's kept integrals, by key, each by upper bound.
struct KeptIntegrals {
  std::unordered_map<std::string, std::map<double, KeptIntegral>> by_key;
  std::size_t count = 0;
  int running = 0;
  IntegralReuseCounts counts;
  IntegralReuseCounts last;
};
thread_local KeptIntegrals t_kept;

}  // namespace

std::optional<std::string> integral_reuse_key(const ast::Expr& expr, std::string_view text,
                                              std::string_view variable, double lower,
                                              const KvnInterpreter& interpreter) {
  std::string key = fmt::format("{}\n{}\n{}\n{:x}", static_cast<const void*>(&interpreter), text, variable,
                                bits(lower));
  KeyWalk walk(key, variable, interpreter);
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
