// Which kinds of value each expression may give: a graph whose nodes are the program's
// expressions, variables, parameters and function results, each with the kinds it gives
// itself and edges along which values pass (as they are, into a vector's elements, out of
// them, or through arithmetic); the kinds spread along the edges until nothing changes,
// each node taking at most fourteen bits. Beside the kinds, each node holds the dimensions
// and vector lengths its paths show, each none, one or several, so a node changes a
// bounded number of times and the spread stays linear in the edges.
#include "script/codegen/kind_flow.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "core/units/parser.hpp"
#include "core/units/relations.hpp"
#include "script/ast/source_text.hpp"
#include "script/codegen/calls.hpp"
#include "script/codegen/depth.hpp"
#include "script/codegen/walker.hpp"
#include "script/interpreter/unit_text.hpp"
#include "script/unit_registry.hpp"

namespace korvane::script::codegen {
namespace {

// A comparison, or "and", "or" and "not": a Bool whatever the operands.
bool gives_bool(const ast::Call& call) {
  if (as_comparison_op(call)) return true;
  if (!call.kwargs.empty()) return false;
  const std::size_t arity = call.args.size();
  return ((call.name == ast::reserved::op_or || call.name == ast::reserved::op_and) && arity == 2) ||
         (call.name == ast::reserved::op_not && arity == 1);
}

// The number `expr` writes, if it is plain literals under negations, sums, differences,
// products and quotients (`1/2`), a few levels deep.
std::optional<double> plain_number(const ast::Expr& expr, int levels = 4) {
  if (const auto* literal = expr.get_if<ast::QuantityLiteral>()) {
    if (literal->unit && !literal->unit->empty()) return std::nullopt;
    return literal->value;
  }
  const auto* binary = expr.get_if<ast::BinaryOp>();
  if (binary == nullptr || levels == 0) return std::nullopt;
  const std::optional<double> right = plain_number(*binary->right, levels - 1);
  if (!right) return std::nullopt;
  if (binary->negation) return -*right;
  const std::optional<double> left = plain_number(*binary->left, levels - 1);
  if (!left) return std::nullopt;
  switch (binary->op) {
    case ast::BinOp::Add: return *left + *right;
    case ast::BinOp::Sub: return *left - *right;
    case ast::BinOp::Mul: return *left * *right;
    case ast::BinOp::Div: return *left / *right;
    default: return std::nullopt;
  }
}

// Whether `condition` holds, where it orders two plain numbers (plain_number) apart.
std::optional<bool> known_condition(const ast::Expr& condition) {
  const std::optional<Comparison> comparison = as_comparison_op(condition);
  if (!comparison) return std::nullopt;
  const std::optional<double> left = plain_number(*comparison->left);
  const std::optional<double> right = plain_number(*comparison->right);
  if (!left || !right || !std::isfinite(*left) || !std::isfinite(*right)) return std::nullopt;
  // Numbers this close may order otherwise where the run rounds differently.
  if (std::fabs(*left - *right) <= 1e-9 * std::fmax(std::fabs(*left), std::fabs(*right))) return std::nullopt;
  const std::string_view op = comparison->op;
  if (op == ">") return *left > *right;
  if (op == "<") return *left < *right;
  if (op == ">=") return *left >= *right;
  if (op == "<=") return *left <= *right;
  return std::nullopt;  // equality has the script's tolerance
}

// The built-ins whose result has their (first) argument's dimensions.
constexpr std::array<std::string_view, 4> kKeepingDimensions{"abs", "floor", "ceil", "round"};

template <class Trait, class Same>
bool join_shown(Shown& shown, Trait& held, Shown other_shown, const Trait& other, Same same) {
  if (other_shown == Shown::kNone || shown == Shown::kSeveral) return false;
  if (shown == Shown::kNone) {
    shown = other_shown;
    held = other;
    return true;
  }
  if (other_shown == Shown::kOne && same(held, other)) return false;
  shown = Shown::kSeveral;
  return true;
}

ShownDimensions one_dimension(RationalUnit unit) { return {.shown = Shown::kOne, .unit = std::move(unit)}; }

ShownDimensions several_dimensions() { return {.shown = Shown::kSeveral, .unit = {}}; }

}  // namespace

PlainArgument plain_argument(std::string_view builtin) {
  if (builtin == "sin" || builtin == "cos" || builtin == "tan") return PlainArgument::kPlainOrAngle;
  if (builtin == "exp" || builtin == "ln" || builtin == "log") return PlainArgument::kPlain;
  return PlainArgument::kNotSuch;
}

bool ShownDimensions::join(const ShownDimensions& other) {
  return join_shown(shown, unit, other.shown, other.unit,
                    [](const RationalUnit& a, const RationalUnit& b) { return same_dimensions(a, b); });
}

bool ShownLength::join(const ShownLength& other) {
  return join_shown(shown, length, other.shown, other.length, std::equal_to<>());
}

bool may_differ(const ShownDimensions& left, const ShownDimensions& right) {
  if (left.shown == Shown::kNone || right.shown == Shown::kNone) return false;
  return left.shown == Shown::kSeveral || right.shown == Shown::kSeveral || !same_dimensions(left.unit, right.unit);
}

bool may_differ(const ShownLength& left, const ShownLength& right) {
  if (left.shown == Shown::kNone || right.shown == Shown::kNone) return false;
  return left.shown == Shown::kSeveral || right.shown == Shown::kSeveral || left.length != right.length;
}

class KindFlowBuilder {
 public:
  KindFlowBuilder(const std::vector<ast::Statement>& program, const PlaceholderPlan& plan, const NameSet& bound)
      : plan_(plan), bound_(bound) {
    names_.reserve(program.size());  // about a name per statement
    collect_functions(program, 0);
  }

  void build(const std::vector<ast::Statement>& program, KindFlow& flow) {
    statements(program, nullptr, 0);
    spread();
    flow.complete_ = complete_;
    flow.known_.reserve(expressions_.size());
    for (const auto& [expr, node] : expressions_) {
      const auto at = static_cast<std::size_t>(node);
      flow.known_.push_back({expr, kinds_[at], dimensions_[at], lengths_[at]});
    }
    // By address; an expression registered again (a text split twice) keeps its nodes in
    // the order registered, and `kinds` takes the last.
    std::ranges::stable_sort(flow.known_, {}, &KindFlow::Known::expr);
  }

 private:
  // How a value changes along an edge.
  enum class Pass : std::uint8_t {
    kSame,        // as it is
    kInto,        // an element of a vector made there (a vector literal, a for-expression)
    kOutOf,       // an element of a vector iterated (anything else fails to iterate)
    kArithmetic,  // arithmetic of a vector operand: a vector of Quantities (of vectors)
    kDimensions,  // the evidence of dimensions alone (a sum keeps its terms')
    kConverted,   // as it is, but for the dimensions, which a conversion sets
    kLength,      // the length alone (a for-expression has its iterable's)
    kCombined,    // an operand of a product, quotient or power: its dimensions combine
  };
  struct Edge {
    int from;
    int to;
    Pass pass;
  };
  // How a product, a quotient or a power by a number combines its operands' dimensions.
  struct Combination {
    ast::BinOp op;
    int left;
    int right;
    std::optional<double> exponent;  // of a power whose exponent is a plain number
  };

  // The kinds `from` gives the node at the end of an edge that passes it so.
  static Kinds passed(Kinds from, Pass pass) {
    switch (pass) {
      case Pass::kSame: return from;
      case Pass::kInto:
        return static_cast<Kinds>(as_elements(from) | (from & (kElementBits | kFunctionElements)) |
                                  ((from & kFunctionKind) != 0 ? kFunctionElements : 0));
      case Pass::kOutOf: {
        if ((from & kVectorKind) == 0) return 0;
        // An element that is a vector holds what the elements hold at any depth.
        const Kinds element =
            static_cast<Kinds>(element_kinds(from) | ((from & kFunctionElements) != 0 ? kFunctionKind : 0));
        return static_cast<Kinds>(
            element | ((element & kVectorKind) != 0 ? from & (kElementBits | kFunctionElements) : 0));
      }
      case Pass::kArithmetic:
        if ((from & kVectorKind) == 0) return 0;
        return static_cast<Kinds>(kVectorKind | as_elements(kQuantityKind) | (from & as_elements(kVectorKind)));
      case Pass::kDimensions: return static_cast<Kinds>(from & kDimensionEvidence);
      case Pass::kConverted: return from;
      case Pass::kLength:
      case Pass::kCombined: return 0;
    }
    return from;
  }

  // The dimensions of `combination`'s result from what its operands show now.
  ShownDimensions combined(const Combination& combination) const {
    const ShownDimensions& left = dimensions_[static_cast<std::size_t>(combination.left)];
    const ShownDimensions& right = dimensions_[static_cast<std::size_t>(combination.right)];
    if (combination.op == ast::BinOp::Pow) {
      if (left.shown == Shown::kNone) return {};
      const bool plain = left.shown == Shown::kOne && left.unit.is_dimensionless();
      // An exponent that may vary gives a base with dimensions a dimension per value.
      if (!combination.exponent) return plain ? left : several_dimensions();
      const double exponent = *combination.exponent;
      if (exponent == 0.0 || plain) return one_dimension(RationalUnit());
      if (left.shown == Shown::kSeveral) return several_dimensions();
      // Whole and half powers, as exact exponents; any other leaves the dimensions unshown.
      constexpr double kLargest = 1 << 20;
      const double halves = exponent * 2.0;
      if (!(std::abs(halves) <= kLargest) || halves != std::trunc(halves)) return {};
      auto powered = exact_power(left.unit, static_cast<std::int64_t>(halves), 2);
      return powered ? one_dimension(std::move(*powered)) : ShownDimensions{};
    }
    if (left.shown == Shown::kNone || right.shown == Shown::kNone) return {};
    if (left.shown == Shown::kSeveral || right.shown == Shown::kSeveral) return several_dimensions();
    auto unit = combination.op == ast::BinOp::Mul ? exact_product(left.unit, right.unit)
                                                  : exact_quotient(left.unit, right.unit);
    return unit ? one_dimension(std::move(*unit)) : ShownDimensions{};
  }

  // Passes what `from` shows along `edge`; whether its end changed.
  bool pass_shown(int from, const Edge& edge) {
    const auto at = static_cast<std::size_t>(from);
    const auto to = static_cast<std::size_t>(edge.to);
    switch (edge.pass) {
      case Pass::kSame: {
        const bool own = dimensions_[to].join(dimensions_[at]);
        const bool elements = element_dimensions_[to].join(element_dimensions_[at]);
        return lengths_[to].join(lengths_[at]) || own || elements;
      }
      case Pass::kInto: {
        const bool own = element_dimensions_[to].join(dimensions_[at]);
        return element_dimensions_[to].join(element_dimensions_[at]) || own;
      }
      case Pass::kOutOf: {
        if ((kinds_[at] & kVectorKind) == 0) return false;
        const bool own = dimensions_[to].join(element_dimensions_[at]);
        const bool deeper = (element_kinds(kinds_[at]) & kVectorKind) != 0 &&
                            element_dimensions_[to].join(element_dimensions_[at]);
        return own || deeper;
      }
      case Pass::kArithmetic:
        return (kinds_[at] & kVectorKind) != 0 && lengths_[to].join(lengths_[at]);
      case Pass::kDimensions: return dimensions_[to].join(dimensions_[at]);
      case Pass::kConverted:
      case Pass::kLength: return lengths_[to].join(lengths_[at]);
      case Pass::kCombined: return dimensions_[to].join(combined(combinations_.at(edge.to)));
    }
    return false;
  }

  int node(Kinds kinds = 0) {
    kinds_.push_back(kinds);
    dimensions_.emplace_back();
    element_dimensions_.emplace_back();
    lengths_.emplace_back();
    return static_cast<int>(kinds_.size() - 1);
  }
  void edge(int from, int to, Pass pass = Pass::kSame) { edges_.push_back({from, to, pass}); }

  int name_node(std::string_view name) {
    if (const auto found = names_.find(name); found != names_.end()) return found->second;
    const int created = node();
    names_.emplace(name, created);
    return created;
  }
  // What the calls of the functions named `function` pass as the argument at `position`,
  // or under `keyword`: one node per name that passes it on to the parameter of every
  // definition of that name, so that a call's arguments take edges in number of their own
  // however often the name is defined.
  int passed_node(std::string_view function, std::size_t position, std::string_view keyword) {
    Passed& passed = passed_[function];
    int* slot = nullptr;
    if (keyword.empty()) {
      if (position >= passed.positions.size()) passed.positions.resize(position + 1, -1);
      slot = &passed.positions[position];
    } else {
      slot = &passed.keywords.try_emplace(keyword, -1).first->second;
    }
    if (*slot >= 0) return *slot;
    const int created = node();
    *slot = created;
    for (const ast::FunctionDefNode* def : definitions_.find(function)->second) {
      const std::vector<int>& params = params_.at(def);
      if (keyword.empty()) {
        if (position < params.size()) edge(created, params[position]);
      } else if (const auto at = std::ranges::find(def->params, keyword); at != def->params.end()) {
        edge(created, params[static_cast<std::size_t>(at - def->params.begin())]);
      }
    }
    return created;
  }
  int result_node(std::string_view function) {
    if (const auto found = results_.find(function); found != results_.end()) return found->second;
    const int created = node();
    results_.emplace(function, created);
    return created;
  }

  // The evidence of a literal's dimensions: a plain number without a unit or with a unit
  // without dimensions, else with dimensions; none where the unit does not read.
  Kinds literal_dimensions(const ast::QuantityLiteral& literal, int self) {
    if (!literal.unit || literal.unit->empty()) {
      dimensions_[static_cast<std::size_t>(self)] = one_dimension(RationalUnit());
      return kPlainNumber;
    }
    const ShownDimensions& shown = unit_shown(*literal.unit);
    dimensions_[static_cast<std::size_t>(self)] = shown;
    if (shown.shown == Shown::kNone) return 0;
    return shown.unit.is_dimensionless() ? kPlainNumber : kWithDimensions;
  }

  // The dimensions of a unit's text, none where it does not read.
  const ShownDimensions& unit_shown(std::string_view text) {
    const auto [known, fresh] = unit_dimensions_.try_emplace(std::string(text));
    if (fresh) {
      if (auto unit = Parser::parse_expression_impl(text, &unit_registry())) known->second = one_dimension(*unit);
    }
    return known->second;
  }

  // Every function definition at any depth, with a node per parameter.
  void collect_functions(const std::vector<ast::Statement>& statements, std::size_t depth) {
    if (depth > kMaxCodegenDepth) {
      complete_ = false;
      return;
    }
    for (const ast::Statement& statement : statements) {
      if (const auto* def = statement.get_if<ast::FunctionDef>()) {
        definitions_[def->node.name].push_back(&def->node);
        std::vector<int>& params = params_[&def->node];
        for (std::size_t i = 0; i < def->node.params.size(); ++i) params.push_back(node());
        collect_functions(def->node.body, depth + 1);
      } else if (const auto* loop = statement.get_if<ast::While>()) {
        collect_functions(loop->body, depth + 1);
      }
    }
  }

  // The node of the parameter `name` of the innermost function around that takes one, or
  // -1; also -1 where a body around, once the walk has passed a definition of a function
  // of that name in it, means that function by the name.
  int parameter(std::string_view name) const {
    for (std::size_t level = enclosing_.size(); level-- > 0;) {
      if (defined_so_far_[level].contains(name)) return -1;
      const auto& params = enclosing_[level]->params;
      if (const auto at = std::ranges::find(params, name); at != params.end()) {
        return params_.at(enclosing_[level])[static_cast<std::size_t>(at - params.begin())];
      }
    }
    return -1;
  }

  // Where a value assigned to or read from `name` lives here.
  int variable(std::string_view name) {
    const int param = parameter(name);
    return param >= 0 ? param : name_node(name);
  }

  void statements(const std::vector<ast::Statement>& body, const ast::FunctionDefNode* function, std::size_t depth) {
    if (depth > kMaxCodegenDepth) {
      complete_ = false;
      return;
    }
    const auto gives = [&](int value) {
      if (function != nullptr) edge(value, result_node(function->name));
    };
    for (std::size_t i = 0; i < body.size(); ++i) {
      const ast::Statement& statement = body[i];
      const bool last = i + 1 == body.size();
      if (const auto* assignment = statement.get_if<ast::Assignment>()) {
        const int value = expr(assignment->value, 0);
        edge(value, variable(assignment->name));
        if (last) gives(value);
      } else if (const auto* expression = statement.get_if<ast::Expression>()) {
        const int value = expr(expression->expr, 0);
        if (last) gives(value);
      } else if (const auto* ret = statement.get_if<ast::Return>()) {
        gives(expr(ret->value, 0));
      } else if (const auto* guard = statement.get_if<ast::GuardIf>()) {
        expr(guard->condition, 0);
        gives(expr(guard->value, 0));
      } else if (const auto* loop = statement.get_if<ast::While>()) {
        expr(loop->condition, 0);
        statements(loop->body, function, depth + 1);
      } else if (const auto* def = statement.get_if<ast::FunctionDef>()) {
        enclosing_.push_back(&def->node);
        defined_so_far_.emplace_back();
        statements(def->node.body, &def->node, depth + 1);
        enclosing_.pop_back();
        defined_so_far_.pop_back();
        if (!defined_so_far_.empty()) defined_so_far_.back().emplace(def->node.name);
      } else if (const auto* import = statement.get_if<ast::Import>()) {
        // An imported name holds what its module gives it.
        if (const auto* symbols = std::get_if<ast::ImportSymbols>(&import->specifier)) {
          for (const ast::ImportSymbol& symbol : symbols->symbols) {
            kinds_[name_node(symbol.alias.value_or(symbol.name))] = kUnknownKinds;
          }
        } else if (const auto* alias = std::get_if<ast::ImportAlias>(&import->specifier)) {
          kinds_[name_node(alias->name)] = kUnknownKinds;
        }
      }
    }
    // A body ending in `use` or `export` gives nothing.
    if (function != nullptr && &body == &function->body && !body.empty() &&
        (body.back().is<ast::Import>() || body.back().is<ast::Export>())) {
      kinds_[static_cast<std::size_t>(result_node(function->name))] |= kNoneKind;
    }
  }

  // The pieces of a text: their calls pass values as any other call does.
  void text(const void* key, std::string_view text, std::size_t depth) {
    if (const auto planned = plan_.find(key); planned != plan_.end()) {
      for (const StrPart& part : planned->second) {
        if (const auto* embedded = std::get_if<Embedded>(&part)) expr(embedded->expr, depth + 1);
      }
      return;
    }
    if (text.find('{') == std::string_view::npos) return;
    // A text inside a placeholder's code, split again where it is written: its
    // expressions pass values, but live only here.
    const bool outer = std::exchange(registering_, false);
    for (const StrPart& part : split_interpolated(text)) {
      if (const auto* embedded = std::get_if<Embedded>(&part)) expr(embedded->expr, depth + 1);
    }
    registering_ = outer;
  }

  // A new node for `expr`, known by its address while the expression is the program's.
  int expr(const ast::Expr& expr, std::size_t depth) {
    const int self = node();
    if (registering_) expressions_.emplace_back(&expr, self);
    if (depth > kMaxCodegenDepth) {
      complete_ = false;
      return self;
    }
    if (const auto* literal = expr.get_if<ast::QuantityLiteral>()) {
      kinds_[self] = kQuantityKind | literal_dimensions(*literal, self);
    } else if (expr.is<ast::BoolLit>()) {
      kinds_[self] = kBoolKind;
    } else if (const auto* string = expr.get_if<ast::StringLit>()) {
      kinds_[self] = kStringKind;
      text(string, string->text, depth);
    } else if (const auto* identifier = expr.get_if<ast::Identifier>()) {
      name(identifier->name, identifier, self, depth);
    } else if (const auto* binary = expr.get_if<ast::BinaryOp>()) {
      const int left = this->expr(*binary->left, depth + 1);
      if (binary->op == ast::BinOp::Convert) {
        // A conversion gives a Bool, a String or a vector of its own kind; a Quantity, or
        // the elements, in the unit's dimensions.
        edge(left, self, Pass::kConverted);
        const std::string unit = ast::expr_to_unit_string(*binary->right);
        if (const std::string_view text = strip_unit_comment(unit); text.empty()) {
          edge(left, self);
        } else {
          const ShownDimensions& shown = unit_shown(text);
          dimensions_[static_cast<std::size_t>(self)] = shown;
          element_dimensions_[static_cast<std::size_t>(self)] = shown;
        }
      } else if (binary->op == ast::BinOp::Range) {
        kinds_[self] = kUnknownKinds;
        this->expr(*binary->right, depth + 1);
      } else {
        // Arithmetic gives a Quantity, or a vector where an operand is one; a sum or a
        // difference has its terms' dimensions (a negation its operand's).
        kinds_[self] = kQuantityKind;
        const int right = this->expr(*binary->right, depth + 1);
        edge(left, self, Pass::kArithmetic);
        edge(right, self, Pass::kArithmetic);
        if (binary->op == ast::BinOp::Add || binary->op == ast::BinOp::Sub) {
          if (!binary->negation) edge(left, self, Pass::kDimensions);
          edge(right, self, Pass::kDimensions);
        } else {
          // A product, a quotient or a power: a negation is a product by -1.
          combinations_.emplace(self, Combination{binary->op, left, right,
                                                  binary->op == ast::BinOp::Pow ? plain_number(*binary->right)
                                                                                : std::nullopt});
          edge(left, self, Pass::kCombined);
          edge(right, self, Pass::kCombined);
        }
      }
    } else if (const auto* call = expr.get_if<ast::Call>()) {
      this->call(*call, self, depth);
    } else if (const auto* loop = expr.get_if<ast::ForExpr>()) {
      // A vector of what the body gives for each element of what is iterated.
      kinds_[self] = kVectorKind;
      const int element = node();
      const int iterable = this->expr(*loop->iterable, depth + 1);
      edge(iterable, element, Pass::kOutOf);
      edge(iterable, self, Pass::kLength);
      loop_variables_.emplace_back(loop->variable, element);
      edge(this->expr(*loop->body, depth + 1), self, Pass::kInto);
      loop_variables_.pop_back();
    }
    return self;
  }

  void name(std::string_view name, const ast::Identifier* identifier, int self, std::size_t depth) {
    if (is_raw_block(name)) {
      kinds_[self] = kStringKind;
      text(identifier, raw_block_text(name), depth);
      return;
    }
    for (auto loop = loop_variables_.rbegin(); loop != loop_variables_.rend(); ++loop) {
      if (loop->first != name) continue;
      edge(loop->second, self);  // an element of what is iterated
      return;
    }
    if (const int param = parameter(name); param >= 0) {
      edge(param, self);
      return;
    }
    if (const auto defined = definitions_.find(name); defined != definitions_.end()) {
      // A function as a value is called with what a call of a parameter passes at each
      // position (the edges made once per name).
      if (handed_.insert(defined->first).second) {
        for (const ast::FunctionDefNode* def : defined->second) {
          const std::vector<int>& params = params_.at(def);
          for (std::size_t i = 0; i < params.size(); ++i) edge(passed_on(i), params[i]);
        }
      }
      kinds_[self] = kUnknownKinds | kFunctionKind;
    }
    // A name nothing binds reads as its own text, or as a unit.
    if (!bound_.contains(name)) kinds_[self] |= kStringKind | kQuantityKind;
    edge(name_node(name), self);
  }

  void call(const ast::Call& call, int self, std::size_t depth) {
    // The arguments' nodes, on a stack shared by the calls nested in them.
    const std::size_t base = arg_nodes_.size();
    for (const ast::Expr& arg : call.args) {
      const int node = expr(arg, depth + 1);
      arg_nodes_.push_back(node);
    }
    const std::span<const int> args(arg_nodes_.data() + base, call.args.size());
    if (gives_bool(call)) {
      kinds_[self] = kBoolKind;
    } else if (is_conditional(call)) {
      // A condition comparing plain numbers is known: only its branch gives the value.
      const std::optional<bool> known = known_condition(call.args[0]);
      if (known != false) edge(args[1], self);
      if (known != true) edge(args[2], self);
    } else if (calls_builtin(call.name, bound_)) {
      if (names_builtin(kQuantityMethods, call.name)) {
        kinds_[self] = kQuantityKind;
      } else if (call.name == ast::reserved::format) {
        kinds_[self] = kStringKind;
      } else if (call.name == "vector") {
        kinds_[self] = kVectorKind;
        if (call.kwargs.empty()) lengths_[static_cast<std::size_t>(self)] = {Shown::kOne, args.size()};
        for (const int arg : args) edge(arg, self, Pass::kInto);
      } else {
        kinds_[self] = kUnknownKinds;
      }
      builtin_dimensions(call, args, self);
      hands_on(call);
    } else if (const auto defined = definitions_.find(call.name);
               defined != definitions_.end() && parameter(call.name) < 0) {
      edge(result_node(call.name), self);
      for (std::size_t i = 0; i < args.size(); ++i) edge(args[i], passed_node(call.name, i, {}));
    } else if (parameter(call.name) >= 0) {
      // A parameter holds a function passed as a value, which takes these arguments.
      kinds_[self] = kUnknownKinds;
      for (std::size_t i = 0; i < args.size(); ++i) edge(args[i], passed_on(i));
    } else {
      kinds_[self] = kUnknownKinds;  // an imported name, a derivative: anything
      hands_on(call);
    }
    arg_nodes_.resize(base);
    for (const auto& [keyword, value] : call.kwargs) {
      const int passed = expr(value, depth + 1);
      if (definitions_.contains(call.name)) edge(passed, passed_node(call.name, 0, keyword));
    }
  }

  // The dimensions a built-in's result shows from its argument's: the square root halves
  // them (a power 0.5), the rounding functions and `abs` keep them, and the functions
  // that take a plain number give one.
  void builtin_dimensions(const ast::Call& call, std::span<const int> args, int self) {
    if (args.empty() || !call.kwargs.empty()) return;
    if (call.name == "sqrt" && args.size() == 1) {
      combinations_.emplace(self, Combination{ast::BinOp::Pow, args[0], args[0], 0.5});
      edge(args[0], self, Pass::kCombined);
    } else if (std::ranges::find(kKeepingDimensions, call.name) != kKeepingDimensions.end()) {
      edge(args[0], self, Pass::kDimensions);
    } else if (plain_argument(call.name) != PlainArgument::kNotSuch && args.size() == 1) {
      dimensions_[static_cast<std::size_t>(self)] = one_dimension(RationalUnit());
      kinds_[self] |= kPlainNumber;
    }
  }

  // A function handed to what the program does not define may be called with anything.
  void hands_on(const ast::Call& call) {
    const auto names_function = [this](const ast::Expr& arg) {
      const auto* identifier = arg.get_if<ast::Identifier>();
      return identifier != nullptr && definitions_.contains(identifier->name) && parameter(identifier->name) < 0;
    };
    if (!handed_on_ && std::ranges::any_of(call.args, names_function)) {
      handed_on_ = true;
      for (const int node : passed_on_) kinds_[static_cast<std::size_t>(node)] = kUnknownKinds;
    }
  }

  // What calls of parameters pass at `position`, which every function used as a value
  // receives there.
  int passed_on(std::size_t position) {
    while (passed_on_.size() <= position) passed_on_.push_back(node(handed_on_ ? kUnknownKinds : 0));
    return passed_on_[position];
  }

  // Each node's kinds along its edges, until nothing changes: a node is visited again
  // only when it gains a kind.
  void spread() {
    // The edges grouped by the node they leave, in the order they were made.
    std::vector<std::size_t> first(kinds_.size() + 1, 0);
    for (const Edge& edge : edges_) ++first[static_cast<std::size_t>(edge.from) + 1];
    for (std::size_t i = 1; i < first.size(); ++i) first[i] += first[i - 1];
    std::vector<Edge> leaving(edges_.size());
    std::vector<std::size_t> next(first.begin(), first.end() - 1);
    for (const Edge& edge : edges_) leaving[next[static_cast<std::size_t>(edge.from)]++] = edge;
    std::vector<int> work;
    for (int i = 0; i < static_cast<int>(kinds_.size()); ++i) {
      const auto at = static_cast<std::size_t>(i);
      if (kinds_[at] != 0 || dimensions_[at].shown != Shown::kNone || element_dimensions_[at].shown != Shown::kNone ||
          lengths_[at].shown != Shown::kNone) {
        work.push_back(i);
      }
    }
    while (!work.empty()) {
      const int from = work.back();
      work.pop_back();
      const auto at = static_cast<std::size_t>(from);
      for (std::size_t e = first[at]; e < first[at + 1]; ++e) {
        const Edge& out = leaving[e];
        const Kinds gained = passed(kinds_[from], out.pass) & static_cast<Kinds>(~kinds_[out.to]);
        kinds_[out.to] |= gained;
        // Each trait changes at most twice a node (none, one, several).
        if (pass_shown(from, out) || gained != 0) work.push_back(out.to);
      }
    }
  }

  const PlaceholderPlan& plan_;
  const NameSet& bound_;
  std::vector<Kinds> kinds_;
  std::vector<Edge> edges_;
  NameMap<int> names_;    // variables outside any parameter
  NameMap<int> results_;  // what the functions of a name give
  // The nodes of passed_node by function name: per position, and per keyword (-1: none yet).
  struct Passed {
    std::vector<int> positions;
    std::unordered_map<std::string_view, int, NameHash, std::equal_to<>> keywords;
  };
  std::unordered_map<std::string_view, Passed, NameHash, std::equal_to<>> passed_;
  NameSet handed_;        // the function names used as values, their parameters fed once
  NameMap<ShownDimensions> unit_dimensions_;  // unit_shown by unit text
  // What each node's paths show: the dimensions of its Quantities and of its elements (at
  // any depth), and its length where it is a vector.
  std::vector<ShownDimensions> dimensions_;
  std::vector<ShownDimensions> element_dimensions_;
  std::vector<ShownLength> lengths_;
  std::unordered_map<int, Combination> combinations_;  // by the node of the result
  NameMap<std::vector<const ast::FunctionDefNode*>> definitions_;
  std::unordered_map<const ast::FunctionDefNode*, std::vector<int>> params_;
  std::vector<std::pair<const ast::Expr*, int>> expressions_;  // in the order registered
  std::vector<int> arg_nodes_;  // see call
  std::vector<const ast::FunctionDefNode*> enclosing_;  // the functions around the walk
  // For each function around the walk, the functions its body has defined so far.
  std::vector<NameSet> defined_so_far_;
  // The for-variables around the walk (innermost last), each with the node of its elements.
  std::vector<std::pair<std::string_view, int>> loop_variables_;
  // What calls of parameters pass, by position (see passed_on).
  std::vector<int> passed_on_;
  bool handed_on_ = false;  // a function went to what the program does not define
  bool registering_ = true;
  bool complete_ = true;
};

KindFlow::KindFlow(const std::vector<ast::Statement>& program, const PlaceholderPlan& plan, const NameSet& bound) {
  KindFlowBuilder builder(program, plan, bound);
  builder.build(program, *this);
}

const KindFlow::Known* KindFlow::find(const ast::Expr& expr) const {
  if (!complete_) return nullptr;
  const auto after = std::ranges::upper_bound(known_, &expr, {}, &Known::expr);
  if (after == known_.begin() || std::prev(after)->expr != &expr) return nullptr;
  return &*std::prev(after);
}

Kinds KindFlow::kinds(const ast::Expr& expr) const {
  const Known* known = find(expr);
  return known != nullptr ? known->kinds : kUnknownKinds;
}

ShownDimensions KindFlow::dimensions(const ast::Expr& expr) const {
  const Known* known = find(expr);
  return known != nullptr ? known->dimensions : ShownDimensions{};
}

ShownLength KindFlow::length(const ast::Expr& expr) const {
  const Known* known = find(expr);
  return known != nullptr ? known->length : ShownLength{};
}

}  // namespace korvane::script::codegen
