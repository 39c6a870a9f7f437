// Definite integrals. The numeric path is the adaptive rule of adaptive_quadrature
// over the interval, or over t in (-1, 1) with x = t / (1 - t^2) when a bound is
// infinite; the antiderivative's F(b) - F(a) is trusted only where that rule's samples
// agree with it, so a pole between the bounds that F jumps over is still caught.
#include "script/builtins/calc/definite_integral.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <string>
#include <vector>

#include "core/quantity/text.hpp"
#include "core/units/relations.hpp"
#include "core/text/number_text.hpp"
#include "core/text/unicode.hpp"
#include "script/builtins/calc/adaptive_quadrature.hpp"
#include "script/builtins/calc/gauss_kronrod.hpp"
#include "script/builtins/calc/inner_integrals.hpp"
#include "script/builtins/calc/integral_reuse.hpp"
#include "script/builtins/calc/limit.hpp"
#include "script/ast/expressions.hpp"
#include "script/ast/parse_kvn.hpp"
#include "script/builtins/magnitude.hpp"
#include "script/builtins/mod.hpp"
#include "script/builtins/calc/unseen_parameter.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script/interpreter/interrupt.hpp"
#include "script/symbolic/parser.hpp"
#include "script/symbolic/limits.hpp"
#include "script/symbolic/simplify.hpp"
#include "script/symbolic/taylor.hpp"

namespace korvane::script {

namespace {

// The integrand's script expression: the value of an assignment or the expression of an
// expression statement, first in the program.
template <class Program>
auto* first_expression(Program& program) {
  using Expr = std::conditional_t<std::is_const_v<Program>, const ast::Expr, ast::Expr>;
  if (program.statements.empty()) return static_cast<Expr*>(nullptr);
  auto& first = program.statements.front();
  if (auto* assignment = first.template get_if<ast::Assignment>()) return static_cast<Expr*>(&assignment->value);
  if (auto* expression = first.template get_if<ast::Expression>()) return static_cast<Expr*>(&expression->expr);
  return static_cast<Expr*>(nullptr);
}

// Calls of log become calls of ln (below: its walk over keyword arguments needs the
// tree's special members instantiated first).
void natural_logs(ast::Expr& expr, std::size_t depth);

// The engine's antiderivative F of an integrand as a script expression, with the tree it
// was written from.
struct Antiderivative {
  symbolic::Node tree;
  ast::Program program;
  const ast::Expr& expr() const { return program.statements.front().get_if<ast::Expression>()->expr; }
};

// The antiderivatives the engine found (or did not) for the integrals running on this
// thread, by text and variable: an inner integral asked again at every outer sample
// asks the engine once. Emptied when the outermost integral ends, with the pinned
// literals.
struct FoundAntiderivatives {
  std::unordered_map<std::string, std::shared_ptr<const Antiderivative>> by_text;
  // The text with its inner integrals in closed form (inner_integrals_closed), by
  // interpreter, variable and text.
  std::unordered_map<std::string, std::optional<std::string>> closed_texts;
};
thread_local FoundAntiderivatives t_antiderivatives;

// The uncertain literals pinned by the integrals running on this thread, by integrand
// text, in the order the literals stand in it. An integral inside an integrand runs
// again at every outer sample; its literal is still one measurement for the whole
// outermost integral, not a fresh one per outer sample (which would shrink the spread
// with the number of samples). Emptied when the outermost integral ends.
struct PinnedLiterals {
  static constexpr std::size_t kMaxTexts = 4096;  // texts made anew per sample stop being kept
  std::unordered_map<std::string, std::vector<KvnValue>> by_text;
  int running = 0;
};
thread_local PinnedLiterals t_pinned_literals;

// What the integrals finished on this thread since the sample of an enclosing integral
// began carry into it, summed: the absolute error of their results (their error bounds,
// at least 1e-14 of their ∫ |f| and what their own samples carried) and the size of
// what they integrated (their ∫ |f|). Sampler::evaluate keeps each sample's own.
struct SampleNoise {
  double error = 0.0;
  double size = 0.0;
};
thread_local SampleNoise t_sample_noise;

// Adds, when an integral ends, what it carries to the enclosing integral's sample.
struct NoiseReport {
  SampleNoise carried;
  NoiseReport() = default;
  NoiseReport(const NoiseReport&) = delete;
  NoiseReport& operator=(const NoiseReport&) = delete;
  ~NoiseReport() {
    t_sample_noise.error += carried.error;
    t_sample_noise.size += carried.size;
  }
};

// Opens the thread's pinned literals for one integral; kept() is the list of its
// integrand text (nothing once kMaxTexts texts are kept).
class PinnedLiteralsScope {
 public:
  explicit PinnedLiteralsScope(const std::string& text) {
    ++t_pinned_literals.running;
    auto& by_text = t_pinned_literals.by_text;
    if (const auto found = by_text.find(text); found != by_text.end()) {
      kept_ = &found->second;
    } else if (by_text.size() < PinnedLiterals::kMaxTexts) {
      kept_ = &by_text.emplace(text, std::vector<KvnValue>()).first->second;
    }
  }
  ~PinnedLiteralsScope() {
    if (--t_pinned_literals.running == 0) {
      t_pinned_literals.by_text.clear();
      t_antiderivatives.by_text.clear();
      t_antiderivatives.closed_texts.clear();
    }
  }
  PinnedLiteralsScope(const PinnedLiteralsScope&) = delete;
  PinnedLiteralsScope& operator=(const PinnedLiteralsScope&) = delete;

  std::vector<KvnValue>* kept() const { return kept_; }

 private:
  std::vector<KvnValue>* kept_ = nullptr;
};

// Each literal with an uncertainty becomes a name bound (in `pinned`) to its value,
// evaluated once: one measurement written in the integrand is one source at every
// sample, not a fresh one per sample. `kept` (where not null) holds the values the
// running integrals pinned for the same text, in order: those are taken, the others
// added.
void pin_uncertain_literals(ast::Expr& expr, const KvnInterpreter& interpreter, std::vector<KvnValue>* kept,
                            std::vector<std::pair<std::string, KvnValue>>& pinned, std::size_t depth);

// A value read as a real: a Number's value, a Quantity's mean as its text shows it
// (100 km / 2 h as 13.88… m * s^-1, not 50); nothing for other kinds.
std::optional<double> real_of(const KvnValue& value) {
  if (value.is(ValueKind::Number)) return value.as_number();
  if (value.is(ValueKind::Quantity)) {
    const Quantity& quantity = value.as_quantity();
    return quantity.mean() * text_number_scale(quantity.unit());
  }
  return std::nullopt;
}

// The tree holds an unevaluated integral somewhere.
bool holds_integral(const symbolic::Node& root) {
  std::vector<const symbolic::Node*> pending{&root};
  while (!pending.empty()) {
    const symbolic::Node* node = pending.back();
    pending.pop_back();
    if (node->is(symbolic::NodeKind::Integral)) return true;
    for (const symbolic::Node& child : node->children()) pending.push_back(&child);
  }
  return false;
}

// The value at `variable` = x of a tree the script cannot evaluate, for the engine's
// functions that have no script name (asin, atan, sinh, ...): numbers, the variable,
// names the globals bind to numbers, sums, differences, products, quotients, powers and
// functions; nothing for anything else.
std::optional<double> tree_value(const symbolic::Node& node, std::string_view variable, double x,
                                 const Environment& globals) {
  using symbolic::NodeKind;
  const auto operand = [&](const symbolic::Node& child) { return tree_value(child, variable, x, globals); };
  switch (node.kind()) {
    case NodeKind::Number: return node.value();
    case NodeKind::Symbol: {
      if (node.name() == variable) return x;
      const KvnValue* bound = globals.find(node.name());
      return bound != nullptr ? real_of(*bound) : std::nullopt;
    }
    case NodeKind::Add:
    case NodeKind::Mul: {
      const bool sum = node.is(NodeKind::Add);
      double value = sum ? 0.0 : 1.0;
      for (const symbolic::Node& child : node.children()) {
        const std::optional<double> term = operand(child);
        if (!term) return std::nullopt;
        value = sum ? value + *term : value * *term;
      }
      return value;
    }
    case NodeKind::Sub:
    case NodeKind::Div:
    case NodeKind::Pow: {
      const std::optional<double> left = operand(node.left());
      const std::optional<double> right = operand(node.right());
      if (!left || !right) return std::nullopt;
      if (node.is(NodeKind::Sub)) return *left - *right;
      if (node.is(NodeKind::Div)) return *left / *right;
      return std::pow(*left, *right);
    }
    default:
      if (!symbolic::is_function(node.kind())) return std::nullopt;
      const std::optional<double> argument = operand(node.arg());
      if (!argument) return std::nullopt;
      return symbolic::function_value(node.kind(), *argument);
  }
}

// The variable's value at x: a Number, or with bounds in a unit a Quantity in it.
KvnValue variable_value(double x, const SharedUnit* unit) {
  return unit != nullptr ? KvnValue::quantity(UncertaintyValue::exact(x), *unit) : KvnValue::number(x);
}

// A numeric value as a Quantity: a Number is dimensionless.
Quantity quantity_of(const KvnValue& value) {
  if (value.is(ValueKind::Quantity)) return value.as_quantity();
  return Quantity(UncertaintyValue::exact(value.as_number()), SharedUnit());
}

// A value of a quantity in `unit` read as its number there; nothing for other kinds and
// other dimensions.
std::optional<double> number_in(const KvnValue& value, const RationalUnit& unit) {
  if (!is_numeric(value)) return std::nullopt;
  Result<Quantity> converted = quantity_of(value).convert_to(unit);
  if (!converted) return std::nullopt;
  return converted->mean();
}


std::optional<Antiderivative> find_antiderivative(const std::string& text, std::string_view variable) {
  Result<symbolic::Node> parsed = symbolic::SymbolicParser::parse_str(text);
  if (!parsed) return std::nullopt;
  Result<symbolic::Node> antiderivative = parsed->integrate_node(variable);
  if (!antiderivative) return std::nullopt;
  symbolic::Node simplified = antiderivative->simplify();
  if (holds_integral(simplified)) return std::nullopt;
  const std::string_view variables[] = {variable};
  Result<ast::Program> program = parse_kvn(simplified.to_string(), variables);
  if (!program || program->statements.empty() || !program->statements.front().is<ast::Expression>()) {
    return std::nullopt;
  }
  return Antiderivative{std::move(simplified), std::move(*program)};
}


// The engine's antiderivative of `text`, as find_antiderivative finds it, asked once
// while the outermost integral runs (null for none).
std::shared_ptr<const Antiderivative> antiderivative_of(const std::string& text, std::string_view variable) {
  std::string key = text + '\n';
  key += variable;
  auto& by_text = t_antiderivatives.by_text;
  if (const auto found = by_text.find(key); found != by_text.end()) return found->second;
  std::optional<Antiderivative> found = find_antiderivative(text, variable);
  std::shared_ptr<const Antiderivative> F =
      found ? std::make_shared<const Antiderivative>(std::move(*found)) : nullptr;
  // Texts made anew per sample stop being kept.
  if (by_text.size() < PinnedLiterals::kMaxTexts) by_text.emplace(std::move(key), F);
  return F;
}

// F(b) - F(a), evaluated as a script over copies of the globals, or where the script has
// no name for one of the engine's functions as a tree; nothing when any step fails or
// gives no finite real. Where the result counts in a unit (`counted`: bounds in `unit`,
// or an integrand with a unit of its own), F is read in `result_unit` (the integrand's
// unit times the bounds').
std::optional<double> symbolic_integral(const Antiderivative& F, std::string_view variable,
                                        const KvnInterpreter& interpreter, double a, double b, const SharedUnit* unit,
                                        bool counted, const RationalUnit& result_unit) {
  const auto value_at = [&](double x) -> std::optional<double> {
    Environment env(interpreter.globals());
    env.bind(variable, variable_value(x, unit));
    Result<KvnValue> value = interpreter.eval_expr(F.expr(), env);
    if (counted) return value ? number_in(*value, result_unit) : std::nullopt;
    return value ? real_of(*value) : tree_value(F.tree, variable, x, interpreter.globals());
  };
  const std::optional<double> upper = value_at(b);
  const std::optional<double> lower = value_at(a);
  if (!upper || !lower || !std::isfinite(*upper) || !std::isfinite(*lower)) return std::nullopt;
  return *upper - *lower;
}

// F(b) - F(a) with the bounds as they are, uncertainties and lineage included, as a
// number of `result_unit`: the first-order uncertainty the script's arithmetic gives F
// there.
Result<UncertaintyValue> symbolic_integral_full(const Antiderivative& F, std::string_view variable,
                                        const KvnInterpreter& interpreter, const KvnValue& a, const KvnValue& b,
                                        const RationalUnit& result_unit) {
  const auto value_at = [&](const KvnValue& x) -> Result<Quantity> {
    Environment env(interpreter.globals());
    env.bind(variable, x);
    KORVANE_TRY(const KvnValue value, interpreter.eval_expr(F.expr(), env));
    if (!is_numeric(value)) return std::unexpected(KorvaneError::generic("not a number"));
    return quantity_of(value);
  };
  KORVANE_TRY(const Quantity upper, value_at(b));
  KORVANE_TRY(const Quantity lower, value_at(a));
  KORVANE_TRY(const Quantity difference, upper.sub(lower));
  KORVANE_TRY(const Quantity converted, difference.convert_to(result_unit));
  return converted.value();
}

// A failure that may stand at one point of an integrand defined around it: a domain
// error (ln 0) or a division by zero (sin(x)/x at 0).
bool fails_at_a_point(const KorvaneError& error) {
  if (error.is<error::DomainError>() || error.is<error::DivisionByZero>()) return true;
  const auto* generic = std::get_if<error::Generic>(&error.variant());
  return generic != nullptr && generic->text == "Division by zero";
}

// A failure of the integrand as an integral words it: a division by zero is one, by
// plain numbers or in the propagation of an uncertainty alike.
std::string failure_text(const KorvaneError& error) {
  if (error.is<error::DivisionByZero>()) return "Division by zero";
  return error.display();
}

// The integrand sampled through the interpreter, over one copy of the globals. With
// bounds in a unit the variable is a Quantity in it. A sample with a unit of its own,
// and with bounds in a unit every sample, is counted in the unit of the first such
// sample (one in another unit of that dimension converted into it); a plain sample of
// exactly 0 counts 0 in any unit.
class Sampler {
 public:
  // `pinned` binds the names that stand for the integrand's uncertain literals; `written`
  // is the integrand's text as the call was given it.
  Sampler(const KvnInterpreter& interpreter, const ast::Expr& integrand, std::string_view written,
          std::string_view variable, const SharedUnit* unit, std::vector<std::pair<std::string, KvnValue>> pinned)
      : interpreter_(interpreter),
        integrand_(integrand),
        written_(written),
        variable_(variable),
        unit_(unit),
        env_(interpreter.globals()) {
    for (auto& [name, value] : pinned) env_.bind(name, std::move(value));
  }

  // From now on a domain error or a division by zero at an isolated point, the integrand
  // evaluating on both sides of it (at 2^-20 of the interval's `width` away, or of
  // max(1, |x|) over an infinite one), counts as a sample that is not finite: the rule
  // leaves the point unsampled, or sees growth there. One on a stretch fails as it is.
  void pass_isolated_failures(double width) { isolated_width_ = width; }

  // The integrand's number at x, strictly inside the interval: a failure or a value
  // that is no number fails the integral.
  Result<double> operator()(double x) {
    Result<double> number = number_at(x);
    if (number && std::isfinite(*number) && *number != 0.0) {
      largest_ = std::max(largest_, std::fabs(*number));
      nonzero_from_ = std::min(nonzero_from_, x);
      nonzero_to_ = std::max(nonzero_to_, x);
    }
    return number;
  }

  // The largest |f| of the finite samples other than 0 taken so far (0 before one), and
  // the points between which they lie (an empty range before one).
  double largest() const { return largest_; }
  double nonzero_from() const { return nonzero_from_; }
  double nonzero_to() const { return nonzero_to_; }

 private:
  Result<double> number_at(double x) {
    Result<KvnValue> sample = evaluate(x);
    if (!sample) {
      if (failed_pointwise_ && isolated_width_ > 0.0) {
        KORVANE_TRY(const bool isolated, evaluates_beside(x));
        if (isolated) return std::numeric_limits<double>::quiet_NaN();
      }
      return std::unexpected(std::move(sample).error());
    }
    const KvnValue& value = *sample;
    if (value.is(ValueKind::Quantity) && !value.as_quantity().value().is_exact()) uncertain_ = true;
    if (unit_ == nullptr && !has_own_unit(value)) {
      // A plain number between plain bounds: counted as it is while no sample has fixed
      // a unit, which one that is not 0 then may not do.
      const double number = value.is(ValueKind::Number) ? value.as_number() : value.as_quantity().mean();
      if (!first_point_ || number == 0.0) {
        if (!plain_point_ && number != 0.0) plain_point_ = x;
        return number;
      }
    }
    KORVANE_TRY(const Quantity counted, this->counted(value, x));
    return counted.mean();
  }

 public:

  // The integrand at x as it is, uncertainty included, in the unit the samples are
  // counted in (dimensionless where none is).
  Result<Quantity> full(double x) {
    KORVANE_TRY(const KvnValue value, evaluate(x));
    if (!first_point_) return quantity_of(value);
    return counted(value, x);
  }

  // The integrand at a bound that is uncertain, as it is: its value there weighs the
  // bound's deviation, so it must be finite.
  Result<Quantity> at_bound(double x) {
    KORVANE_TRY(Quantity value, full(x));
    if (std::isfinite(value.mean())) return value;
    return std::unexpected(KorvaneError::generic(fmt::format(
        "Cannot integrate: the integrand is not finite at {} = {}, a bound with an uncertainty", variable_,
        point_text(x))));
  }

  // The largest absolute error a sample carried so far (the integrals it computed), and
  // what the last sample carried.
  const double& noise() const { return noise_; }
  const SampleNoise& last_noise() const { return last_noise_; }
  // The unit the samples are counted in: the first counted sample's (dimensionless
  // before it).
  const SharedUnit& integrand_unit() const { return integrand_unit_; }
  // A sample fixed the unit the samples are counted in.
  bool counts_in_unit() const { return first_point_.has_value(); }
  // A sample carried an uncertainty.
  bool uncertain() const { return uncertain_; }

 private:
  // One return of one object, so that the sample is built in the caller's place.
  Result<KvnValue> evaluate(double x) {
    env_.bind(variable_, variable_value(x, unit_));
    const SampleNoise enclosing = std::exchange(t_sample_noise, SampleNoise());
    Result<KvnValue> value = interpreter_.eval_expr(integrand_, env_);
    failed_pointwise_ = false;
    last_noise_ = std::exchange(t_sample_noise, enclosing);
    noise_ = std::max(noise_, last_noise_.error);
    if (!value) {
      // The interrupt, or a depth guard, ends the whole evaluation as it is; so does a
      // name the text cannot see, which fails at every point alike.
      if (ends_evaluation(value.error()) || is_unseen_parameter(value.error())) return value;
      if (std::optional<KorvaneError> unseen = unseen_parameter(value.error(), written_, interpreter_.globals()))
        return std::unexpected(std::move(*unseen));
      failed_pointwise_ = fails_at_a_point(value.error());
      value = std::unexpected(KorvaneError::generic(fmt::format("Cannot integrate: the integrand fails at {} = {}: {}",
                                                                variable_, point_text(x), failure_text(value.error()))));
    } else if (!is_numeric(*value)) {
      value = std::unexpected(KorvaneError::generic(fmt::format(
          "Cannot integrate: the integrand gives a {} at {} = {}, not a number", value->type_name(), variable_,
          point_text(x))));
    }
    return value;
  }

  // Whether the integrand evaluates to a number on both sides of x.
  Result<bool> evaluates_beside(double x) {
    const double reach = std::isfinite(isolated_width_) ? isolated_width_ : std::max(1.0, std::fabs(x));
    const double d = std::ldexp(reach, -20);
    for (const double side : {-d, d}) {
      Result<KvnValue> beside = evaluate(x + side);
      if (!beside) {
        if (ends_evaluation(beside.error())) return std::unexpected(std::move(beside).error());
        return false;
      }
    }
    return true;
  }

  std::string point_text(double x) const {
    std::string text = text::plain_number_text(x);
    if (unit_ != nullptr) {
      text += ' ';
      text += (*unit_)->repr();
    }
    return text;
  }

  // A sample in the counted unit; a temperature on a scale with an offset (degC)
  // counts from absolute zero, as in the script's products.
  Result<Quantity> counted(const KvnValue& value, double x) {
    Quantity quantity = quantity_of(value);
    const bool plain = !has_own_unit(value);
    if (is_affine(quantity.unit())) {
      KORVANE_TRY(quantity, quantity.to_delta());
    }
    if (!first_point_) {
      if (plain && quantity.mean() == 0.0) return quantity;
      if (!plain_point_ || plain) {
        first_point_ = x;
        integrand_unit_ = quantity.shared_unit();
        return quantity;
      }
      // Plain numbers were counted before this sample with a unit.
      first_point_ = plain_point_;
    }
    if (same_unit(quantity.unit(), *integrand_unit_)) return quantity;
    if (plain && quantity.mean() == 0.0) return Quantity(quantity.value(), integrand_unit_);
    Result<Quantity> converted = quantity.convert_to(*integrand_unit_);
    if (converted) return converted;
    return std::unexpected(KorvaneError::generic(fmt::format(
        "Cannot integrate: the integrand is in '{}' at {} = {} but in '{}' at {} = {}", integrand_unit_->repr(),
        variable_, point_text(*first_point_), quantity.unit().repr(), variable_, point_text(x))));
  }

  const KvnInterpreter& interpreter_;
  const ast::Expr& integrand_;
  std::string_view written_;
  std::string_view variable_;
  const SharedUnit* unit_;
  Environment env_;
  SharedUnit integrand_unit_;
  std::optional<double> first_point_;  // where the counted unit was fixed
  std::optional<double> plain_point_;  // the first plain sample other than 0, between plain bounds
  bool uncertain_ = false;
  double isolated_width_ = 0.0;    // failures at isolated points pass where positive
  bool failed_pointwise_ = false;  // the last evaluation raised a domain error or a division by zero
  double noise_ = 0.0;
  SampleNoise last_noise_;
  double largest_ = 0.0;
  double nonzero_from_ = std::numeric_limits<double>::infinity();
  double nonzero_to_ = -std::numeric_limits<double>::infinity();
};

// The most of ∫ |f| the rounding of the samples' own arithmetic may add to the tolerance:
// kRoundingShare for an integral that stands alone; all of it for one inside another's
// sample, which carries its error to the enclosing integral (so that the rounding of an
// inner integrand near a point where it cancels, ln(1 + 2.4 t^2) at t = 1e-6, is weighed
// against what the enclosing integral needs, not against its own size).
double rounding_share() {
  return t_pinned_literals.running > 1 ? std::numeric_limits<double>::infinity() : kRoundingShare;
}

// How far the interval bound on one sample's rounding may pass the share of the largest
// sample that the tolerance allows it (kRoundingShare) before the samples are taken to
// be lost to their rounding. The bound is for the worst point and sign at every step;
// the rounding the samples really carry is smaller and about independent from sample to
// sample, so that their integral stays within its tolerance up to tens of times the
// share (ln(1 + 1.7 x) near 5e-9, exp(x) - 1 near 3e-9), while samples that cancel to
// their rounding pass it a million times and more (1 - cos(x) near 1e-7).
constexpr double kRoundingSlack = 100.0;
// The share of ∫ |f| that the rounding of the samples beside an end may bound, where the
// bound over the whole interval is not known (lost_beside_ends): the relative tolerance.
constexpr double kRelativeRounding = 1e-10;

// Whether the samples carry a rounding (`rounding`, bounded over the interval by
// interval arithmetic) of more than kRoundingSlack times the share of the largest sample
// that an integral standing alone allows it: they then cancel to their rounding
// (1 - cos(x) near 1e-8, x - sin(x) whose samples are all 0), and neither they nor an
// antiderivative's F(b) - F(a), which cancels alike, hold the integral. Sound samples
// whose integral cancels (sin over a period) keep their size. An integral inside
// another's sample carries its error outwards instead.
bool lost_to_rounding(double rounding, double largest) {
  const double share = rounding_share();
  if (!(rounding > 0.0) || !std::isfinite(share)) return false;
  return rounding > kRoundingSlack * share * largest;
}

// The unit of the variable's step dx in `unit`: a difference, so an offset (degC) takes
// no part.
RationalUnit step_unit(const RationalUnit& unit) {
  if (!is_affine(unit)) return unit;
  RationalUnit step = unit;
  step.set_offset(0.0);
  step.set_display_name(std::nullopt);
  return step;
}

// The unit of the integral: the integrand's unit times the bounds'.
RationalUnit result_unit(const Sampler& f, const SharedUnit* unit) {
  if (unit == nullptr) return *f.integrand_unit();
  return exact_product(*f.integrand_unit(), step_unit(**unit)).value_or(RationalUnit());
}

// The bound on one sample's rounding over [lo, hi], counted in the integrand's coherent
// unit where `coherent` gives the variable's unit (dimensionless for plain bounds), in
// its own unit otherwise.
Result<double> sample_rounding(std::string_view text, std::string_view variable, double lo, double hi,
                               const RationalUnit* coherent, const KvnInterpreter& interpreter) {
  if (coherent != nullptr) return coherent_rounding(text, variable, lo, hi, *coherent, interpreter);
  KORVANE_TRY(const IntegrandPieces pieces, integrand_pieces(text, variable, lo, hi, interpreter));
  return pieces.rounding;
}

// The factor from a number of `unit` to one of its coherent unit; nothing for a unit
// with an offset (degC), whose numbers are not sizes.
std::optional<double> coherent_scale(const RationalUnit& unit) {
  if (unit.offset() != 0.0 || !(unit.scale() > 0.0) || !std::isfinite(unit.scale())) return std::nullopt;
  return unit.scale();
}

// The same, with the bound taken afresh over the stretch where the samples are not 0
// where the one over the whole interval refuses: the rounding of points where the
// integrand is 0 in doubles weighs nothing (exp(-x^2) over -1000..1000 rounds its large
// arguments only there). Where every sample is 0, the antiderivative's F(b) - F(a)
// (`exact`, found here with bounds in a unit) holds the integral unless the rounding of
// F at a and at b is as large (x - sin(x) near 1e-8, whose F is x^2/2 + cos(x);
// exp(-1e14 x) over 0..1, whose samples all fall below the doubles, is answered by F).
// Where `coherent` gives the variable's unit (the bounds' unit, or dimensionless for a
// text whose own units hide its bound otherwise), `rounding` and every size weighed
// against it count in the integrand's coherent unit, so that 1 - cos(x/(1 nm)) for x in
// nm is weighed as 1 - cos(x) is.
Result<bool> samples_lost_to_rounding(const Sampler& f, double rounding, const std::string& text,
                                      std::string_view variable, const KvnInterpreter& interpreter,
                                      const Antiderivative* F, std::optional<double> exact, double a, double b,
                                      const SharedUnit* unit, const RationalUnit* coherent) {
  const std::optional<double> scale = coherent_scale(*f.integrand_unit());
  if (!scale) return false;
  const double largest = f.largest() * *scale;
  if (!lost_to_rounding(rounding, largest)) return false;
  if (f.largest() == 0.0) {
    if (F == nullptr) return true;
    std::optional<double> result_scale = 1.0;
    if (unit != nullptr || f.counts_in_unit()) {
      const RationalUnit in = result_unit(f, unit);
      result_scale = coherent_scale(in);
      exact = symbolic_integral(*F, variable, interpreter, a, b, unit, true, in);
    }
    if (!exact || !result_scale) return true;
    const std::string antiderivative = F->tree.to_string();
    KORVANE_TRY(const double at_a, sample_rounding(antiderivative, variable, a, a, coherent, interpreter));
    KORVANE_TRY(const double at_b, sample_rounding(antiderivative, variable, b, b, coherent, interpreter));
    return lost_to_rounding(at_a + at_b, std::fabs(*exact) * *result_scale);
  }
  if (!(f.nonzero_from() < f.nonzero_to())) return true;
  KORVANE_TRY(const double stretch,
              sample_rounding(text, variable, f.nonzero_from(), f.nonzero_to(), coherent, interpreter));
  return lost_to_rounding(stretch, largest);
}

// Whether the integrand is a conditional `c ? u : v` (or its if-then-else form) whose
// condition holds or fails over the whole of (lo, hi) (the text shows no point inside
// where it changes: `breaks` is empty) and whose branch so chosen is a plain literal: its
// samples are that number exactly, whatever rounding the other branch would carry.
Result<bool> chooses_one_literal(const ast::Expr& integrand, std::string_view variable,
                                 const KvnInterpreter& interpreter, double lo, double hi,
                                 std::span<const double> breaks) {
  const auto* call = integrand.get_if<ast::Call>();
  if (call == nullptr || !breaks.empty() || call->args.size() != 3 || !call->kwargs.empty()) return false;
  if (call->name != ast::reserved::ternary && call->name != ast::reserved::if_then_else) return false;
  Environment env(interpreter.globals());
  env.bind(variable, KvnValue::number(0.5 * lo + 0.5 * hi));
  Result<KvnValue> condition = interpreter.eval_expr(call->args[0], env);
  if (!condition) {
    if (ends_evaluation(condition.error())) return std::unexpected(std::move(condition).error());
    return false;
  }
  const auto* literal = call->args[condition->truthy() ? 1 : 2].get_if<ast::QuantityLiteral>();
  return literal != nullptr && !literal->unit && !literal->uncertainty && !literal->minus_uncertainty &&
         !literal->sigma_bound;
}

// Where the bound on the samples' rounding over the whole interval is not known (a
// divisor reaching 0 at an end, as for (1 - cos(x))/x^2 at 0), the same bound taken at
// points ever nearer each end, lo + (hi - lo)/2^k for k from 4 on: the samples are lost
// to their rounding where the bounds, each times the width of the stretch its point
// stands for, sum to more than 1e-10 of ∫ |f| (`magnitude`), as they would for samples
// inside. Only an end towards which the integrand stays bounded (stays_bounded) is so
// weighed: there a quotient that cancels (1 - cos(x) over x^2) loses its digits, while
// beside a singular end the rule's own handling of the doubles' last steps stands.
// Between plain bounds the variable is exact at each point (the bound is the plain one,
// 0 where the text's units leave it unknown); with bounds in `unit` it is the bound in
// coherent units, as in samples_lost_to_rounding.
constexpr int kFirstEndHalving = 4;
// An end is removable, not singular, where the samples at width/2^k from it, k from
// kFirstEndHalving to kLastBoundedHalving, stay within kBoundedGrowth of the largest of
// the first three: a pole as weak as |x|^-0.13 grows past it, 1/sqrt(x) long before.
constexpr int kLastBoundedHalving = 24;
constexpr double kBoundedGrowth = 4.0;

// Whether the integrand stays bounded towards `end` (on the side `direction`) as far as
// its samples at the points above show; a sample that fails or is not finite says no.
Result<bool> stays_bounded(Sampler& f, double end, double direction, double width) {
  double first = 0.0;
  for (int k = kFirstEndHalving; k <= kLastBoundedHalving; ++k) {
    const double x = end + direction * std::ldexp(width, -k);
    if (x == end) break;
    Result<double> y = f(x);
    if (!y) {
      if (ends_evaluation(y.error())) return std::unexpected(std::move(y).error());
      return false;
    }
    if (!std::isfinite(*y)) return false;
    if (k < kFirstEndHalving + 3) {
      first = std::max(first, std::fabs(*y));
    } else if (std::fabs(*y) > kBoundedGrowth * first) {
      return false;
    }
  }
  return true;
}

Result<bool> lost_beside_ends(Sampler& f, const std::string& text, std::string_view variable,
                              const KvnInterpreter& interpreter, double lo, double hi, double magnitude,
                              const SharedUnit* unit, const RationalUnit* coherent) {
  const std::optional<double> scale =
      unit != nullptr ? coherent_scale(*f.integrand_unit()) : std::optional<double>(1.0);
  if (!scale || !std::isfinite(rounding_share())) return false;
  const double allowed = kRelativeRounding * magnitude * *scale;
  double sum = 0.0;
  const RationalUnit* in = unit != nullptr ? coherent : nullptr;
  for (const auto& [end, direction] : {std::pair{lo, 1.0}, std::pair{hi, -1.0}}) {
    // Where the bound over the whole stretch of the points is known and small enough, it
    // bounds them all: the end passes without its points.
    const double far = end + direction * std::ldexp(hi - lo, -kFirstEndHalving);
    KORVANE_TRY(const double stretch_rounding,
                sample_rounding(text, variable, std::min(end, far), std::max(end, far), in, interpreter));
    if (stretch_rounding > 0.0 && sum + std::fabs(far - end) * stretch_rounding <= allowed) continue;
    KORVANE_TRY(const bool bounded, stays_bounded(f, end, direction, hi - lo));
    if (!bounded) continue;
    for (int k = kFirstEndHalving; k < std::numeric_limits<double>::digits; ++k) {
      const double stretch = std::ldexp(hi - lo, -k);
      const double x = end + direction * stretch;
      if (x == end) break;
      KORVANE_TRY(const double rounding, sample_rounding(text, variable, x, x, in, interpreter));
      sum += stretch * rounding;
      if (sum > allowed) return true;
    }
  }
  return false;
}

// The t with t / (1 - t^2) = c: ±1 for ±∞ (and for a finite c too large to tell apart).
double t_bound(double c) {
  if (std::isinf(c)) return c > 0 ? 1.0 : -1.0;
  const double root_term = 1.0 + 4.0 * c * c;
  if (std::isinf(root_term)) return std::copysign(1.0, c);
  return 2.0 * c / (1.0 + std::sqrt(root_term));
}

// ∫ from lo to hi, lo < hi, by the adaptive rule: over x, or over t when a bound is
// infinite; `exact`, the integral's exact value where known, lets the rule stop at its
// first estimate. Where `noise` is given (an integrand whose samples compute integrals,
// or that runs inside one's sample; it points at the largest absolute error of one
// sample), Gauss–Kronrod panels answer first over finite bounds, so that the cost of
// nested integrals does not multiply by hundreds a level. Where the integrand turned
// out uncertain, `nodes` receives the points (in x) and weights of the estimate. With
// `breaks` (points inside where the text shows a kink or a jump, sorted), each piece
// between them is an integral of its own and `exact` is not used. `rounding` bounds the
// error of one sample's own arithmetic: the tolerance is at least the width times it.
// `density` is the integrand's variation (IntegrandPieces) per unit of the variable.
Result<QuadratureResult> numeric_integral(Sampler& f, double lo, double hi, std::optional<double> exact,
                                          std::vector<QuadratureNode>& nodes, const double* noise,
                                          std::span<const double> breaks = {}, double rounding = 0.0,
                                          double density = 0.0);

// Where an integrable singularity stands at an end e of [lo, hi] away from 0 (|x - c|^-p
// at c = 0.5), the doubles beside e are too sparse for the rule to come close enough to
// it: the part it cannot sample, ∫ over the last ulp, is still above the tolerance. Each
// half is then summed from its far end towards e in stretches of widths falling by 2
// (d/2 to d from e), each by the adaptive rule away from the singularity, and the sum's
// limit is taken by Wynn's ε algorithm (the stretches of a power law fall geometrically,
// a smooth part beside it by powers of 2). A half is answered only where two successive
// estimates agree within its tolerance before the stretches come within 2^32 doubles of
// e (where rounding of x - e would take over) or a stretch does not converge; nothing
// otherwise (the rule's own stop stands). Taken where the rule ran out of doubles or of
// samples.
Result<std::optional<QuadratureResult>> extrapolated_ends(Sampler& f, double lo, double hi, double rounding) {
  const double mid = 0.5 * (lo + hi);
  QuadratureResult whole{QuadratureStop::Converged, 0.0, 0.0, 0.0, false, 0.0};
  for (const auto& [end, far] : {std::pair{lo, mid}, std::pair{hi, mid}}) {
    const double direction = far > end ? 1.0 : -1.0;
    const double closest = std::ldexp(std::nextafter(std::fabs(end), std::numeric_limits<double>::infinity()) - std::fabs(end), 32);
    double d = std::fabs(far - end);
    double partial = 0.0;
    double magnitude = 0.0;
    double error = 0.0;
    std::vector<double> sums;
    std::optional<double> previous;
    std::optional<double> answer;
    while (!answer && 0.5 * d > closest) {
      const double near_d = 0.5 * d;
      const double outer = end + direction * d;
      const double inner = end + direction * near_d;
      std::vector<QuadratureNode> unused;
      Result<QuadratureResult> stretch =
          integrate_adaptive(std::ref(f), std::min(inner, outer), std::max(inner, outer), unused,
                             [] { return false; }, std::nullopt, std::fabs(outer - inner) * rounding,
                             rounding_share());
      if (!stretch) {
        if (ends_evaluation(stretch.error())) return std::unexpected(std::move(stretch).error());
        return std::nullopt;
      }
      if (stretch->stop != QuadratureStop::Converged) return std::nullopt;
      partial += stretch->value;
      magnitude += stretch->magnitude;
      error += stretch->error;
      sums.push_back(partial);
      d = near_d;
      if (sums.size() < 3) continue;
      // Wynn's ε over the partial sums: the last entry of the highest even column.
      std::vector<double> before(sums.size() + 1, 0.0);  // column -1
      std::vector<double> column = sums;                  // column 0
      double estimate = sums.back();
      for (std::size_t order = 1; column.size() > 1; ++order) {
        std::vector<double> next(column.size() - 1);
        for (std::size_t i = 0; i + 1 < column.size(); ++i) {
          const double step = column[i + 1] - column[i];
          next[i] = before[i + 1] + (step != 0.0 ? 1.0 / step : std::numeric_limits<double>::infinity());
        }
        before = std::move(column);
        column = std::move(next);
        if (order % 2 == 0 && std::isfinite(column.back())) estimate = column.back();
      }
      const double tolerance = std::max(1e-10 * std::fabs(estimate), 1e-14 * magnitude);
      if (previous && std::isfinite(estimate) && std::fabs(estimate - *previous) <= 0.5 * tolerance) {
        answer = estimate;
        error += std::fabs(estimate - *previous);
        whole.tolerance += tolerance;
      }
      previous = estimate;
    }
    if (!answer) return std::nullopt;
    whole.value += *answer;
    whole.error += error;
    whole.magnitude += magnitude;
  }
  return whole;
}

// How far a piece's stop is from convergence: the whole takes its worst piece's.
int stop_rank(QuadratureStop stop) {
  switch (stop) {
    case QuadratureStop::Growth: return 3;
    case QuadratureStop::Exhausted: return 2;
    case QuadratureStop::Unresolved: return 1;
    default: return 0;
  }
}

// ∫ from lo to hi as the sum of its pieces between `breaks` (sorted, inside), each by
// numeric_integral; a piece's ends stay unsampled, so an integrable singularity at a
// break (1/sqrt|x - c|) is met by the rule at the ends of an interval.
Result<QuadratureResult> piecewise_integral(Sampler& f, double lo, double hi, std::vector<QuadratureNode>& nodes,
                                            const double* noise, std::span<const double> breaks, double rounding,
                                            double density) {
  QuadratureResult whole{QuadratureStop::Converged, 0.0, 0.0, 0.0, true, 0.0};
  std::vector<QuadratureNode> all;
  double left = lo;
  for (std::size_t i = 0; i <= breaks.size(); ++i) {
    const double right = i < breaks.size() ? breaks[i] : hi;
    if (!(left < right)) continue;
    std::vector<QuadratureNode> piece_nodes;
    KORVANE_TRY(const QuadratureResult piece,
                numeric_integral(f, left, right, std::nullopt, piece_nodes, noise, {}, rounding, density));
    if (stop_rank(piece.stop) > stop_rank(whole.stop)) whole.stop = piece.stop;
    whole.value += piece.value;
    whole.error += piece.error;
    whole.tolerance += piece.tolerance;
    whole.all_zero = whole.all_zero && piece.all_zero;
    whole.magnitude += piece.magnitude;
    all.insert(all.end(), piece_nodes.begin(), piece_nodes.end());
    left = right;
  }
  nodes = std::move(all);
  return whole;
}

Result<QuadratureResult> numeric_integral(Sampler& f, double lo, double hi, std::optional<double> exact,
                                          std::vector<QuadratureNode>& nodes, const double* noise,
                                          std::span<const double> breaks, double rounding, double density) {
  if (!breaks.empty()) return piecewise_integral(f, lo, hi, nodes, noise, breaks, rounding, density);
  const std::function<bool()> uncertain = [&f] { return f.uncertain(); };
  if (noise != nullptr && !std::isinf(lo) && !std::isinf(hi)) {
    KORVANE_TRY(const std::optional<QuadratureResult> quick,
                integrate_gauss_kronrod(std::ref(f), lo, hi, noise, nodes, uncertain, rounding, rounding_share(),
                                        density * (hi - lo)));
    if (quick) return *quick;
  }
  if (!std::isinf(lo) && !std::isinf(hi)) {
    KORVANE_TRY(const QuadratureResult result,
                integrate_adaptive(std::ref(f), lo, hi, nodes, uncertain, exact, (hi - lo) * rounding,
                                   rounding_share()));
    const bool short_of = result.stop == QuadratureStop::Unresolved || result.stop == QuadratureStop::Exhausted;
    if (!short_of || f.uncertain()) return result;
    KORVANE_TRY(const std::optional<QuadratureResult> ends, extrapolated_ends(f, lo, hi, rounding));
    return ends ? *ends : result;
  }
  const auto transformed = [&f](double t) -> Result<double> {
    const double w = 1.0 - t * t;
    KORVANE_TRY(const double y, f(t / w));
    return y * (1.0 + t * t) / (w * w);
  };
  KORVANE_TRY(const QuadratureResult result,
              integrate_adaptive(transformed, t_bound(lo), t_bound(hi), nodes, uncertain));
  for (QuadratureNode& node : nodes) {
    const double w = 1.0 - node.x * node.x;
    node.weight *= (1.0 + node.x * node.x) / (w * w);
    node.x /= w;
  }
  return result;
}

// The integral as a Quantity: `value` counted in the integrand's unit times the
// variable's step.
Result<KvnValue> shaped(UncertaintyValue value, const Sampler& f, const SharedUnit* unit) {
  const Quantity integral(std::move(value), f.integrand_unit());
  if (unit == nullptr) return KvnValue::quantity(integral);
  KORVANE_TRY(Quantity product, integral.mul(Quantity(UncertaintyValue::exact(1.0), step_unit(**unit))));
  return KvnValue::quantity(std::move(product));
}

// x * y and x + sign * y by the model of the uncertain operand: an exact operand goes on
// the right, where every model takes it (a moments value refuses to be a right operand).
Result<UncertaintyValue> product(const UncertaintyValue& x, const UncertaintyValue& y) {
  return x.is_exact() ? y.propagate_mul(x) : x.propagate_mul(y);
}
Result<UncertaintyValue> accumulated(const UncertaintyValue& x, const UncertaintyValue& y, double sign) {
  if (!x.is_exact()) return sign > 0 ? x.propagate_add(y) : x.propagate_sub(y);
  if (sign > 0) return y.propagate_add(x);
  KORVANE_TRY(const UncertaintyValue negated, y.propagate_mul(UncertaintyValue::exact(-1.0)));
  return negated.propagate_add(x);
}

// ∫ from `from` to each of `points` of the integrand's numbers, or nothing where the
// rule does not converge on a stretch or the integrand fails there. The points are taken
// in order of distance on each side of `from`, each stretch between neighbours once:
// where a side holds many (Monte Carlo samples), by five-point Gauss-Legendre per
// stretch, kept only where their sum agrees with the adaptive rule over the whole side
// within its tolerance; else, and for a few (sigma points), by the adaptive rule.
Result<std::optional<Eigen::ArrayXd>> integrals_to(Sampler& f, double from, const Eigen::ArrayXd& points) {
  constexpr std::size_t kManyPoints = 8;
  constexpr double kNodes[] = {-0.9061798459386640, -0.5384693101056831, 0.0, 0.5384693101056831,
                               0.9061798459386640};
  constexpr double kWeights[] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889, 0.4786286704993665,
                                 0.2369268850561891};
  Eigen::ArrayXd integrals = Eigen::ArrayXd::Zero(points.size());
  const auto adaptive = [&](double lo, double hi) -> Result<std::optional<QuadratureResult>> {
    if (lo == hi) return QuadratureResult{QuadratureStop::Converged, 0.0, 0.0, 0.0, true, 0.0};
    Result<QuadratureResult> result = integrate_adaptive(std::ref(f), std::min(lo, hi), std::max(lo, hi));
    if (!result) {
      if (ends_evaluation(result.error())) return std::unexpected(std::move(result).error());
      return std::nullopt;
    }
    if (result->stop != QuadratureStop::Converged) return std::nullopt;
    if (hi < lo) result->value = -result->value;
    return result;
  };
  for (const double side : {-1.0, 1.0}) {
    std::vector<Eigen::Index> order;
    for (Eigen::Index i = 0; i < points.size(); ++i) {
      if (side * (points[i] - from) > 0.0) order.push_back(i);
    }
    if (order.empty()) continue;
    std::ranges::sort(order, {}, [&](Eigen::Index i) { return side * points[i]; });
    std::optional<QuadratureResult> whole;
    if (order.size() >= kManyPoints) {
      KORVANE_TRY(whole, adaptive(from, points[order.back()]));
      if (!whole) return std::nullopt;
      double previous = from;
      double sum = 0.0;
      for (const Eigen::Index i : order) {
        const double centre = 0.5 * previous + 0.5 * points[i];
        const double half = 0.5 * (points[i] - previous);
        for (int node = 0; node < 5 && std::isfinite(sum); ++node) {
          Result<double> y = f(centre + half * kNodes[node]);
          if (!y && ends_evaluation(y.error())) return std::unexpected(std::move(y).error());
          sum = y ? sum + kWeights[node] * half * *y : std::numeric_limits<double>::quiet_NaN();
        }
        integrals[i] = sum;
        previous = points[i];
      }
      // A sum that is not finite (a failure or a pole met) compares as disagreeing.
      if (std::fabs(sum - whole->value) <= std::max(whole->error, whole->tolerance)) continue;
    }
    double previous = from;
    double sum = 0.0;
    for (const Eigen::Index i : order) {
      std::optional<QuadratureResult> stretch;
      KORVANE_TRY(stretch, adaptive(previous, points[i]));
      if (!stretch) return std::nullopt;
      sum += stretch->value;
      integrals[i] = sum;
      previous = points[i];
    }
  }
  return integrals;
}

// The part an uncertain bound adds to the integral: ∫ from its point to the bound, by
// its own model. Sigma points and Monte Carlo samples are each integrated to (the
// integral so follows the bound through every point of the representation, not its
// tangent at the mean); any other model, or where such a point's integral does not
// converge, takes f(point) times the bound's deviation, to first order.
Result<UncertaintyValue> bound_part(Sampler& f, const Quantity& bound, double point) {
  const UncertaintyValue& value = bound.value();
  // The representation's points, moved so that the bound's mean stands on `point`.
  const double shift = point - value.mean();
  if (const auto* sigma = std::get_if<UnscentedBackend>(&value.variant())) {
    const Eigen::ArrayXd& points = sigma->points();
    KORVANE_TRY(const std::optional<Eigen::ArrayXd> integrals, integrals_to(f, point, points + shift));
    if (integrals) {
      // Correlated with the bound as the integral moves with it: against it where the
      // integrand is negative.
      const Eigen::ArrayXd& w = sigma->weights();
      const double covariance =
          (w * (points - (w * points).sum()) * (*integrals - (w * *integrals).sum())).sum();
      const Lineage reference = covariance < 0.0 ? sigma->lineage().scale(-1.0) : sigma->lineage();
      return UncertaintyValue(UnscentedBackend::from_points(*integrals, w, reference));
    }
  } else if (const auto* samples = std::get_if<MonteCarloBackend>(&value.variant())) {
    KORVANE_TRY(const std::optional<Eigen::ArrayXd> integrals, integrals_to(f, point, samples->samples() + shift));
    if (integrals) return UncertaintyValue(MonteCarloBackend(*integrals));
  }
  KORVANE_TRY(const Quantity at_bound, f.at_bound(point));
  KORVANE_TRY(const UncertaintyValue deviation, value.propagate_sub(UncertaintyValue::exact(point)));
  return product(at_bound.value(), deviation);
}

// The integral's value with its uncertainty, in the numbers the samples count in times
// the variable's: the weighted sum of the integrand's full values at the estimate's
// nodes (its own mean where it is exact), plus each uncertain bound's part.
Result<UncertaintyValue> uncertain_sum(Sampler& f, const std::vector<QuadratureNode>& nodes, bool reversed,
                                       double value, const IntegralBounds& bounds) {
  UncertaintyValue total = UncertaintyValue::exact(value);
  if (f.uncertain()) {
    // Summed pairwise (partial sums of 1, 2, 4, ... terms, as a binary counter), so that
    // samples bringing sources of their own (a callable's fresh measurement) cost
    // n log n source merges, not n^2.
    std::vector<std::pair<int, UncertaintyValue>> partial;
    for (const QuadratureNode& node : nodes) {
      KORVANE_TRY(const Quantity sample, f.full(node.x));
      KORVANE_TRY(UncertaintyValue term,
                  product(sample.value(), UncertaintyValue::exact(reversed ? -node.weight : node.weight)));
      int level = 0;
      while (!partial.empty() && partial.back().first == level) {
        KORVANE_TRY(term, accumulated(partial.back().second, term, 1.0));
        partial.pop_back();
        ++level;
      }
      partial.emplace_back(level, std::move(term));
    }
    total = UncertaintyValue::exact(0.0);
    while (!partial.empty()) {
      KORVANE_TRY(total, accumulated(partial.back().second, total, 1.0));
      partial.pop_back();
    }
  }
  for (const auto& [bound, point, sign] : {std::tuple{bounds.uncertain_b, bounds.b, 1.0},
                                           std::tuple{bounds.uncertain_a, bounds.a, -1.0}}) {
    if (bound == nullptr) continue;
    KORVANE_TRY(const UncertaintyValue term, bound_part(f, *bound, point));
    KORVANE_TRY(total, accumulated(total, term, sign));
  }
  return total;
}

// The integral found to be `value` (by the antiderivative F where it is given) as the
// script's value: a Number where the integrand and the bounds are plain and exact, else
// a Quantity. Where something is uncertain: F at the bounds as they are (where its
// spread there is finite), else the numeric rule's weighted sum; the mean is `value`.
Result<KvnValue> integral_value(double value, const Antiderivative* F, Sampler& f,
                                const std::vector<QuadratureNode>& nodes, std::string_view variable,
                                const KvnInterpreter& interpreter, const IntegralBounds& bounds) {
  const double a = bounds.a;
  const double b = bounds.b;
  const SharedUnit* unit = bounds.unit;
  if (!f.uncertain() && bounds.uncertain_a == nullptr && bounds.uncertain_b == nullptr) {
    if (unit == nullptr && !f.counts_in_unit()) return KvnValue::number(value);
    return shaped(UncertaintyValue::exact(value), f, unit);
  }
  // The integral's derivative by a bound is the integrand there: it must be finite.
  for (const auto& [bound, point] : {std::pair{bounds.uncertain_a, a}, std::pair{bounds.uncertain_b, b}}) {
    if (bound != nullptr) KORVANE_CHECK(f.at_bound(point));
  }
  std::optional<UncertaintyValue> total;
  if (F != nullptr) {
    const auto bound_value = [&](double point, const Quantity* uncertain) {
      return uncertain != nullptr ? KvnValue::quantity(*uncertain) : variable_value(point, unit);
    };
    Result<UncertaintyValue> full =
        symbolic_integral_full(*F, variable, interpreter, bound_value(a, bounds.uncertain_a),
                               bound_value(b, bounds.uncertain_b), result_unit(f, unit));
    if (full && std::isfinite(full->std_dev())) total = std::move(*full);
  }
  if (!total) {
    KORVANE_TRY(total, uncertain_sum(f, nodes, b < a, value, bounds));
  }
  // A first-order value is centred on the integral at the means, which it differs from
  // by rounding alone; a model that carries its own mean (Monte Carlo samples, sigma
  // points, moments) keeps it: F(k) of a spread k is not F at k's mean.
  if (total->kind() != UncertaintyValue::Kind::Gaussian) return shaped(std::move(*total), f, unit);
  KORVANE_TRY(const Quantity centred, Quantity(std::move(*total), SharedUnit()).shift_mean_to(value));
  return shaped(centred.value(), f, unit);
}

// Where the closed form's samples stand in for the integrand's, the fractions of the
// interval at which the integrand itself is sampled to confirm them.
constexpr double kClosedFormChecks[] = {0.0211, 0.2887, 0.5, 0.7113, 0.9789};
// What an integral found carries to the sample of an enclosing integral: its error bound
// (within its tolerance), at least 1e-14 of its ∫ |f|, and its samples' own error over
// the interval; and its ∫ |f|.
SampleNoise carried_noise(const QuadratureResult& result, const Sampler& f, double width) {
  const double samples = std::isfinite(width) ? width * f.noise() : 0.0;
  const double error = std::max({std::min(result.error, result.tolerance), 1e-14 * result.magnitude, samples});
  return SampleNoise{error, result.magnitude};
}

// An error that ends the evaluation, or nothing (the caller falls back).
Result<std::optional<double>> unless_final(KorvaneError error) {
  if (ends_evaluation(error)) return std::unexpected(std::move(error));
  return std::nullopt;
}

// ∫ over [a, b], a != b plain and finite, of an integrand `text` (spliced, one
// expression, `real` its script tree) that calls definite integrals with closed forms
// (inner_integrals_closed), found from the text with those in closed form: its
// antiderivative's F(b) - F(a) where the samples of that text confirm it as they would
// the integrand's, else (no antiderivative) the rule's converged estimate from those
// samples; in either case only where the integrand itself agrees with the closed form
// at kClosedFormChecks, within 1e-10 of the larger of its value and the size of what
// its inner integrals integrated (their ∫ |g|), or within the estimate's tolerance spread over the interval. A closed form
// that loses digits by cancellation where the inner integrals' samples do not, a unit or
// an uncertainty anywhere, fails this; an exact 0 against inner integrals that sum
// rounding agrees. Nothing where any step fails: the integrand is then sampled as it is.
// Each inner integral is so run at five points, not at every sample. `carried` receives
// what the result carries to an enclosing integral's sample.
Result<std::optional<double>> closed_form_integral(const std::string& text, const ast::Expr& real,
                                                   std::string_view variable, const KvnInterpreter& interpreter,
                                                   double a, double b, SampleNoise& carried, double density) {
  const std::string_view variables[] = {variable};
  // A copy: the samples below may run integrals that keep texts of their own.
  std::optional<std::string> closed;
  auto& closed_texts = t_antiderivatives.closed_texts;
  std::string key = fmt::format("{}\n{}\n{}", static_cast<const void*>(&interpreter), variable, text);
  if (const auto found = closed_texts.find(key); found != closed_texts.end()) {
    closed = found->second;
  } else {
    KORVANE_TRY(closed, inner_integrals_closed(text, variables, interpreter));
    if (closed_texts.size() < PinnedLiterals::kMaxTexts) closed_texts.emplace(std::move(key), closed);
  }
  if (!closed) return std::nullopt;
  Result<ast::Program> program = parse_kvn(*closed, variables);
  const ast::Expr* closed_expr = program ? first_expression(*program) : nullptr;
  if (closed_expr == nullptr) return std::nullopt;
  const double lo = std::min(a, b);
  const double hi = std::max(a, b);
  // The integrand itself at the check points, with the error its inner integrals carry.
  Sampler f(interpreter, real, text, variable, nullptr, {});
  Sampler g(interpreter, *closed_expr, *closed, variable, nullptr, {});
  struct Check {
    double difference;
    double allowed;
  };
  std::vector<Check> checks;
  for (const double fraction : kClosedFormChecks) {
    const double x = lo + fraction * (hi - lo);
    Result<double> sampled = f(x);
    if (!sampled) return unless_final(std::move(sampled).error());
    Result<double> closed_value = g(x);
    if (!closed_value) return unless_final(std::move(closed_value).error());
    if (f.counts_in_unit() || f.uncertain() || !std::isfinite(*sampled) || !std::isfinite(*closed_value)) {
      return std::nullopt;
    }
    const double size = std::max(std::fabs(*sampled), f.last_noise().size);
    checks.push_back({std::fabs(*closed_value - *sampled), 1e-10 * size});
  }
  const std::shared_ptr<const Antiderivative> F = antiderivative_of(*closed, variable);
  std::optional<double> exact;
  if (F) exact = symbolic_integral(*F, variable, interpreter, a, b, nullptr, false, RationalUnit());
  std::optional<double> given = exact;
  if (given && a > b) given = -*given;
  std::vector<QuadratureNode> nodes;
  // The closed form's samples carry the rounding the integrand's carried at the checks.
  const double noise = f.noise();
  Result<QuadratureResult> estimate = numeric_integral(g, lo, hi, given, nodes, &noise, {}, 0.0, density);
  if (!estimate) return unless_final(std::move(estimate).error());
  const QuadratureStop stop = estimate->stop;
  const bool agrees = given ? stop == QuadratureStop::Confirmed ||
                                  ((stop == QuadratureStop::Converged || stop == QuadratureStop::Unresolved) &&
                                   (estimate->all_zero || std::fabs(*given - estimate->value) <=
                                                              std::max(estimate->error, estimate->tolerance)))
                            : stop == QuadratureStop::Converged;
  if (!agrees || g.counts_in_unit() || g.uncertain()) return std::nullopt;
  const double spread = estimate->tolerance / (hi - lo);
  for (const Check& check : checks) {
    if (!(check.difference <= std::max(check.allowed, spread))) return std::nullopt;
  }
  carried = carried_noise(*estimate, f, hi - lo);
  if (exact) return exact;
  return a < b ? estimate->value : -estimate->value;
}

// What an integral found carries beside its value: what it carries to an enclosing
// integral's sample, and the least tolerance its samples' rounding allowed.
struct Carried {
  SampleNoise noise;
  double floor = 0.0;
};

// The integrand as read once for every integral of it: the spliced text and its
// expression, logs natural, uncertain literals pinned.
struct ReadIntegrand {
  std::string text;
  bool one_expression;
  ast::Expr sampled;
  std::vector<std::pair<std::string, KvnValue>> pinned;
};

// The integrands without uncertain literals read while the outermost integral runs, by
// interpreter, variable and text as the call gave it: an inner integral asked at every
// outer sample is spliced and parsed once (the globals it splices stay as they are
// while an integral runs). Emptied when the outermost integral ends.
struct ReadIntegrands {
  std::unordered_map<std::string, std::shared_ptr<const ReadIntegrand>> by_call;
};
thread_local ReadIntegrands t_read_integrands;

// Empties the read integrands when the outermost integral ends, however it ends.
class ReadIntegrandsScope {
 public:
  ReadIntegrandsScope() : outermost_(t_pinned_literals.running == 0) {}
  ~ReadIntegrandsScope() {
    if (outermost_) t_read_integrands.by_call.clear();
  }
  ReadIntegrandsScope(const ReadIntegrandsScope&) = delete;
  ReadIntegrandsScope& operator=(const ReadIntegrandsScope&) = delete;

 private:
  bool outermost_;
};

// The integral of `read` over the bounds, found in full from the lower bound. With
// `series_ends`, a plain end beside which the samples are lost to their rounding is
// integrated from the integrand's series there (integral_with_series_ends).
Result<KvnValue> integrate_read(const ReadIntegrand& read, std::string_view integrand, std::string_view variable,
                                const KvnInterpreter& interpreter, const IntegralBounds& bounds, Carried& carried,
                                bool series_ends = true);

// ---- Ends integrated from the integrand's series ----------------------------------------

// The order of the Taylor series an end's stretch is integrated from, and how small its
// terms past half that order, and the rounding of its coefficients, must be beside the
// sum of the terms' sizes over the stretch (the series then holds the integral there to
// the doubles, its remainder falling at least as fast as those terms did).
constexpr std::uint64_t kEndSeriesOrder = 24;
constexpr double kEndSeriesTail = 1e-15;
// The share of the interval beside an end over which the rounding bound of the samples
// is weighed against their size, and the share of their size past which that rounding
// is taken to cost them digits the integral needs (a thousand ulps and more): 1 - cos(x)
// divided by x^2, or ln(1 + x^2), near 0.
constexpr double kEndStretch = 1.0 / 64.0;
constexpr double kEndRounding = 1e-13;
// How far the series and the script's own samples may differ at the points where the
// series is checked, beyond the samples' rounding bound there (eight times it).
constexpr double kSeriesAgreement = 1e-9;
constexpr double kSeriesCheckFractions[] = {0.875, 0.5, 0.25};

// Σ c_k s^k: the series at `end` + s.
double series_value(const std::vector<double>& c, double s) {
  double value = 0.0;
  for (std::size_t k = c.size(); k-- > 0;) value = value * s + c[k];
  return value;
}

// The stretch beside an end that its series integrates: its width, the integral over it
// and the sum of its terms' sizes.
struct SeriesStretch {
  double width;
  double value;
  double magnitude;
};

// The widest stretch of width most / 2^j (j < 64) beside the end, on the side `direction`
// (+1: the end is the lower bound), over which the series of coefficients `c` (with
// their rounding bounds `errors`) holds the integral: its terms c_k d^(k+1)/(k+1) past
// half the order, and their rounding, are each below kEndSeriesTail of their sizes'
// sum (a series that is 0 holds nothing). Nothing where no such width is found.
std::optional<SeriesStretch> series_stretch(const symbolic::TaylorCoefficients& series, double direction,
                                            double most) {
  const std::vector<double>& c = series.values;
  for (int halvings = 0; halvings < 64; ++halvings) {
    const double d = std::ldexp(most, -halvings);
    const double s = direction * d;
    double value = 0.0;
    double magnitude = 0.0;
    double tail = 0.0;
    double rounding = 0.0;
    double power = s;  // s^(k+1)
    for (std::size_t k = 0; k < c.size(); ++k) {
      const double term = c[k] * power / static_cast<double>(k + 1);
      value += term;
      magnitude += std::fabs(term);
      if (2 * k >= c.size()) tail = std::max(tail, std::fabs(term));
      rounding += series.errors[k] * std::fabs(power) / static_cast<double>(k + 1);
      power *= s;
    }
    if (!(magnitude > 0.0) || !std::isfinite(magnitude) || !std::isfinite(rounding)) continue;
    if (tail <= kEndSeriesTail * magnitude && rounding <= kEndSeriesTail * magnitude) {
      // ∫ from end to end + s, read over the stretch from its lower end.
      return SeriesStretch{d, direction * value, magnitude};
    }
  }
  return std::nullopt;
}

// Whether every function of the variable in `tree` takes its exact value at `variable`
// = `at` (its argument the same in long double as in doubles), so that the series there carries no rounding of its own beyond its arithmetic:
// an argument of exactly 0 where the function is finite there (cos(x - 0.3) at 0.3),
// ln of exactly 1, abs, the square root of a square; a power of the variable with a
// whole exponent, or with another of a base exactly 1. cos(1e-8), whose double is 1, is
// not exact, nor is a power with the variable in its exponent.
bool exact_functions_at(const symbolic::Node& tree, std::string_view variable, double at) {
  using symbolic::NodeKind;
  const std::pair<std::string, double> point[] = {{std::string(variable), at}};
  // A value as doubles compute it, where long double computes the same (so that
  // 1 + 0.3*x at x = 2.7e-16, 1 in doubles, is not read as 1).
  const auto value_at = [&](const symbolic::Node& node) -> std::optional<double> {
    const std::optional<double> value = symbolic::numeric_value(node, point);
    const std::optional<symbolic::RoundedValue> extended = symbolic::rounded_numeric_value(node, point);
    if (!value || !extended || static_cast<long double>(*value) != extended->value) return std::nullopt;
    return value;
  };
  std::vector<const symbolic::Node*> pending{&tree};
  while (!pending.empty()) {
    const symbolic::Node& node = *pending.back();
    pending.pop_back();
    if (!node.depends_on(variable)) continue;
    if (symbolic::is_function(node.kind())) {
      const std::optional<double> argument = value_at(node.arg());
      if (!argument || !std::isfinite(*argument)) return false;
      bool exact = false;
      switch (node.kind()) {
        case NodeKind::Abs: exact = true; break;
        case NodeKind::Sqrt: exact = std::sqrt(*argument) * std::sqrt(*argument) == *argument; break;
        case NodeKind::Ln: exact = *argument == 1.0; break;
        default: exact = *argument == 0.0 && std::isfinite(symbolic::function_value(node.kind(), 0.0));
      }
      if (!exact) return false;
    } else if (node.is(NodeKind::Pow)) {
      if (node.right().depends_on(variable)) return false;
      const std::optional<double> exponent = symbolic::numeric_value(node.right(), point);
      if (!exponent || !std::isfinite(*exponent)) return false;
      if (std::trunc(*exponent) != *exponent && value_at(node.left()) != std::optional<double>(1.0)) return false;
    }
    for (const symbolic::Node& child : node.children()) pending.push_back(&child);
  }
  return true;
}

// Whether the samples beside `end` (the stretch of kEndStretch of `width` on the side
// `direction`) carry a rounding bound of more than kEndRounding of their size there (not
// all 0), or one that is not known (a divisor or a root's argument reaching 0 at the end).
// `known`, where positive, is a bound already known over a stretch that holds this one.
Result<bool> end_rounds_off(const std::string& text, std::string_view variable, const KvnInterpreter& interpreter,
                            Sampler& probe, double end, double direction, double width, double known = 0.0) {
  const double far = end + direction * width * kEndStretch;
  double rounding = known;
  if (!(rounding > 0.0)) {
    KORVANE_TRY(const IntegrandPieces pieces,
                integrand_pieces(text, variable, std::min(end, far), std::max(end, far), interpreter));
    rounding = pieces.rounding;
  }
  if (!(rounding > 0.0)) return true;
  double size = 0.0;
  for (const double x : {far, 0.5 * end + 0.5 * far}) {
    Result<double> y = probe(x);
    if (!y) {
      if (ends_evaluation(y.error())) return std::unexpected(std::move(y).error());
      return true;
    }
    size = std::max(size, std::fabs(*y));
  }
  // Samples that are all 0 there (below the doubles, or cancelled whole) are weighed by
  // the rule's own test.
  return size > 0.0 && rounding > kEndRounding * size;
}

// Whether the series about `end` agrees with the script's own samples at
// kSeriesCheckFractions of the stretch s from end + offset: within kSeriesAgreement of their size plus eight times the samples'
// rounding bound at each point. A sample that fails or is not finite does not agree.
Result<bool> series_agrees(const std::vector<double>& c, const std::string& text, std::string_view variable,
                           const KvnInterpreter& interpreter, Sampler& probe, double end, double s,
                           double offset = 0.0) {
  for (const double fraction : kSeriesCheckFractions) {
    const double x = end + offset + fraction * s;
    Result<double> y = probe(x);
    if (!y) {
      if (ends_evaluation(y.error())) return std::unexpected(std::move(y).error());
      return false;
    }
    KORVANE_TRY(const IntegrandPieces at, integrand_pieces(text, variable, x, x, interpreter));
    const double expected = series_value(c, x - end);
    const double allowed =
        kSeriesAgreement * std::max(std::fabs(expected), std::fabs(*y)) + 8.0 * std::fabs(at.rounding);
    if (!std::isfinite(*y) || !(std::fabs(*y - expected) <= allowed)) return false;
  }
  return true;
}

// The integrand's tree as the engine reads its text, names the script binds to plain
// numbers put in as those numbers; nothing where the engine would read it otherwise than
// the script (engine_reads_alike), or another name or the engine's limits stand in the way.
Result<std::optional<symbolic::Node>> engine_tree(const ReadIntegrand& read, std::string_view variable,
                                                  const KvnInterpreter& interpreter) {
  std::vector<std::pair<std::string, double>> names;
  if (!engine_reads_alike(read.sampled, variable, interpreter.globals(), names)) return std::nullopt;
  Result<symbolic::Node> parsed = symbolic::SymbolicParser::parse_str(read.text);
  if (!parsed) {
    if (ends_evaluation(parsed.error())) return std::unexpected(std::move(parsed).error());
    return std::nullopt;
  }
  symbolic::Node tree = std::move(*parsed);
  for (const auto& [name, number] : names) tree = tree.subst(name, symbolic::Node::number(number));
  std::set<std::string> free;
  tree.free_symbols(free);
  if (std::ranges::any_of(free, [&](const std::string& name) { return name != variable; })) return std::nullopt;
  if (!symbolic::check_limits(tree)) return std::nullopt;
  return tree;
}

// The Taylor coefficients of `tree` at `end` to kEndSeriesOrder, where every function
// value there is exact (exact_functions_at) and every coefficient finite; nothing
// otherwise (a pole, a branch point, a kink).
std::optional<symbolic::TaylorCoefficients> end_series(const symbolic::Node& tree, std::string_view variable,
                                                       double end) {
  if (!exact_functions_at(tree, variable, end)) return std::nullopt;
  std::optional<symbolic::TaylorCoefficients> series =
      symbolic::taylor_coefficients(tree, variable, end, kEndSeriesOrder, symbolic::FunctionValues::kFolded);
  if (!series || series->values.empty() || series->errors.size() != series->values.size()) return std::nullopt;
  if (!std::ranges::all_of(series->values, [](double c) { return std::isfinite(c); })) return std::nullopt;
  return series;
}

// The points strictly inside (lo, hi) where a divisor of `tree` affine in the variable,
// or a whole power of one, is exactly 0 and the series there exists: removable points
// such as 0 for (1 - cos(x))/x^2 over -1..1, where the samples beside them lose their
// digits as they do beside such an end. Sorted, each once.
std::vector<double> removable_points(const symbolic::Node& tree, std::string_view variable, double lo, double hi) {
  using symbolic::NodeKind;
  const auto value_at = [&](const symbolic::Node& node, double x) {
    const std::pair<std::string, double> point[] = {{std::string(variable), x}};
    return symbolic::numeric_value(node, point);
  };
  std::vector<double> points;
  std::vector<const symbolic::Node*> pending{&tree};
  while (!pending.empty()) {
    const symbolic::Node& node = *pending.back();
    pending.pop_back();
    for (const symbolic::Node& child : node.children()) pending.push_back(&child);
    if (!node.is(NodeKind::Div) || !node.right().depends_on(variable)) continue;
    const symbolic::Node* divisor = &node.right();
    if (divisor->is(NodeKind::Pow) && !divisor->right().depends_on(variable)) divisor = &divisor->left();
    const std::optional<double> at_lo = value_at(*divisor, lo);
    const std::optional<double> at_hi = value_at(*divisor, hi);
    const std::optional<double> at_mid = value_at(*divisor, 0.5 * lo + 0.5 * hi);
    if (!at_lo || !at_hi || !at_mid || !(*at_lo * *at_hi < 0.0)) continue;
    // Affine: its middle value is the mean of its end values.
    const double mean = 0.5 * *at_lo + 0.5 * *at_hi;
    if (!(std::fabs(*at_mid - mean) <= 1e-12 * std::max(std::fabs(*at_lo), std::fabs(*at_hi)))) continue;
    const double zero = lo - *at_lo * (hi - lo) / (*at_hi - *at_lo);
    if (!(lo < zero && zero < hi) || value_at(*divisor, zero) != std::optional<double>(0.0)) continue;
    if (std::ranges::find(points, zero) != points.end() || !end_series(tree, variable, zero)) continue;
    points.push_back(zero);
  }
  std::ranges::sort(points);
  return points;
}

// ∫ over [from, to] by the rule alone, with a refusal worded for the whole interval
// [lo, hi] it is part of; what it carries is added to `carried`. Nothing where the
// result is not a plain number.
Result<std::optional<double>> integral_of_part(const ReadIntegrand& read, std::string_view integrand,
                                               std::string_view variable, const KvnInterpreter& interpreter,
                                               double from, double to, double lo, double hi, Carried& carried) {
  Carried part_carried;
  Result<KvnValue> part =
      integrate_read(read, integrand, variable, interpreter, IntegralBounds{from, to}, part_carried, false);
  if (!part) {
    KorvaneError error = std::move(part).error();
    if (const auto* generic = std::get_if<error::Generic>(&error.variant())) {
      const std::string trimmed(unicode::trim(integrand));
      const std::string named = fmt::format("Integral of {} over [{}, {}]", trimmed, from, to);
      if (generic->text.starts_with(named)) {
        return std::unexpected(KorvaneError::generic(
            fmt::format("Integral of {} over [{}, {}]{}", trimmed, lo, hi, generic->text.substr(named.size()))));
      }
    }
    return std::unexpected(std::move(error));
  }
  if (!part->is(ValueKind::Number)) return std::nullopt;
  carried.noise.error += part_carried.noise.error;
  carried.noise.size += part_carried.noise.size;
  carried.floor += part_carried.floor;
  return part->as_number();
}

// The points where the series of `tree` may be taken with every function value exact:
// 0, and where an argument of a function of the variable, affine in it as the values at
// lo, hi and between show, is 0 (1 for ln) or a divisor so is 0; each kept only where
// exact_functions_at holds there. Sorted by distance from [lo, hi].
std::vector<double> expansion_points(const symbolic::Node& tree, std::string_view variable, double lo, double hi) {
  using symbolic::NodeKind;
  const auto value_at = [&](const symbolic::Node& node, double x) {
    const std::pair<std::string, double> point[] = {{std::string(variable), x}};
    return symbolic::numeric_value(node, point);
  };
  std::vector<double> points{0.0};
  std::vector<const symbolic::Node*> pending{&tree};
  while (!pending.empty()) {
    const symbolic::Node& node = *pending.back();
    pending.pop_back();
    for (const symbolic::Node& child : node.children()) pending.push_back(&child);
    const symbolic::Node* argument = nullptr;
    double level = 0.0;
    if (symbolic::is_function(node.kind())) {
      argument = &node.arg();
      if (node.is(NodeKind::Ln)) level = 1.0;
    } else if (node.is(NodeKind::Div)) {
      argument = &node.right();
    }
    if (argument == nullptr || !argument->depends_on(variable)) continue;
    const std::optional<double> at_lo = value_at(*argument, lo);
    const std::optional<double> at_hi = value_at(*argument, hi);
    const std::optional<double> at_mid = value_at(*argument, 0.5 * lo + 0.5 * hi);
    if (!at_lo || !at_hi || !at_mid || *at_lo == *at_hi) continue;
    const double mean = 0.5 * *at_lo + 0.5 * *at_hi;
    if (!(std::fabs(*at_mid - mean) <= 1e-12 * std::max(std::fabs(*at_lo), std::fabs(*at_hi)))) continue;
    const double zero = lo + (level - *at_lo) * (hi - lo) / (*at_hi - *at_lo);
    if (std::isfinite(zero)) points.push_back(zero);
  }
  const auto distance = [&](double c) { return c < lo ? lo - c : (c > hi ? c - hi : 0.0); };
  std::ranges::sort(points, {}, distance);
  std::vector<double> exact;
  for (const double c : points) {
    if (std::ranges::find(exact, c) == exact.end() && exact_functions_at(tree, variable, c)) exact.push_back(c);
  }
  return exact;
}

// The integral over [s_a, s_b] (offsets from c, of one sign or 0) of the series of
// coefficients `series` about c, where it holds there: its terms past half the order,
// each bounded by |c_k| R^k (s_b - s_a) with R the farther offset, and their rounding,
// below kEndSeriesTail of their sizes' sum. Each term's integral c_k (s_b^(k+1) -
// s_a^(k+1))/(k+1) is summed as (s_b - s_a) c_k Σ_j s_b^j s_a^(k-j)/(k+1), which does not
// cancel where the stretch is narrow beside its distance from c.
std::optional<SeriesStretch> series_between(const symbolic::TaylorCoefficients& series, double s_a, double s_b) {
  const double reach = std::max(std::fabs(s_a), std::fabs(s_b));
  const double width = s_b - s_a;
  const std::vector<double>& coefficients = series.values;
  double value = 0.0;
  double magnitude = 0.0;
  double tail = 0.0;
  double rounding = 0.0;
  double reach_power = 1.0;  // reach^k
  for (std::size_t k = 0; k < coefficients.size(); ++k) {
    double powers = 0.0;  // Σ_j s_b^j s_a^(k-j)
    double b_power = 1.0;
    for (std::size_t j = 0; j <= k; ++j) {
      powers += b_power * std::pow(s_a, static_cast<double>(k - j));
      b_power *= s_b;
    }
    const double term = width * coefficients[k] * powers / static_cast<double>(k + 1);
    value += term;
    magnitude += std::fabs(term);
    if (2 * k >= coefficients.size()) tail = std::max(tail, std::fabs(coefficients[k]) * reach_power * width);
    rounding += series.errors[k] * reach_power * width;
    reach_power *= reach;
  }
  if (!(magnitude > 0.0) || !std::isfinite(magnitude) || !std::isfinite(rounding)) return std::nullopt;
  if (tail > kEndSeriesTail * magnitude || rounding > kEndSeriesTail * magnitude) return std::nullopt;
  return SeriesStretch{width, value, magnitude};
}

// Where the series at an end of [from, to] is not exact (1 - cos(x) at 1e-8), the
// stretch beside that end (on the side `direction`) of the widest width (to - from)/2^j
// that the series about a point c outside (from, to) where every function value is
// exact (expansion_points, the nearest first) holds (series_between), once it agrees
// with the samples (series_agrees): ln(1 + 1.7 x) over 4.1e-9..6e-9 about 0. Nothing
// where no point serves.
Result<std::optional<SeriesStretch>> nearby_stretch(const ReadIntegrand& read, const symbolic::Node& tree,
                                                    std::string_view variable, const KvnInterpreter& interpreter,
                                                    Sampler& probe, double from, double to, double direction) {
  const double end = direction > 0 ? from : to;
  for (const double c : expansion_points(tree, variable, from, to)) {
    // The end itself was tried by the caller.
    if ((from < c && c < to) || c == end) continue;
    const std::optional<symbolic::TaylorCoefficients> series = end_series(tree, variable, c);
    if (!series) continue;
    for (int halvings = 0; halvings < 64; ++halvings) {
      const double d = std::ldexp(to - from, -halvings);
      const double other = halvings == 0 ? (direction > 0 ? to : from) : end + direction * d;
      const double s_a = std::min(end, other) - c;
      const double s_b = std::max(end, other) - c;
      const std::optional<SeriesStretch> stretch = series_between(*series, s_a, s_b);
      if (!stretch) continue;
      KORVANE_TRY(const bool agrees,
                  series_agrees(series->values, read.text, variable, interpreter, probe, c, s_b - s_a, s_a));
      if (agrees) return stretch;
      break;
    }
  }
  return std::nullopt;
}

// ∫ over [from, to] (a part of [lo, hi]) where the samples beside an end are lost to
// their rounding (end_rounds_off) and the integrand's series there exists (end_series),
// or about a point nearby (nearby_stretch): the stretch beside that end that the series
// holds (series_stretch) is integrated from the series, once it agrees with the samples
// (series_agrees), and the rest by the rule,
// whose own rounding test stands. Nothing where no end is so taken.
Result<std::optional<double>> integral_from_end_series(const ReadIntegrand& read, const symbolic::Node& tree,
                                                       std::string_view integrand, std::string_view variable,
                                                       const KvnInterpreter& interpreter, double from, double to,
                                                       double lo, double hi, Carried& carried) {
  Sampler probe(interpreter, read.sampled, integrand, variable, nullptr, {});
  const double width = to - from;
  double value = 0.0;
  bool taken = false;
  for (const double direction : {1.0, -1.0}) {
    const double end = direction > 0 ? from : to;
    if (!(from < to)) break;
    KORVANE_TRY(const bool needed, end_rounds_off(read.text, variable, interpreter, probe, end, direction, width));
    if (!needed) continue;
    const std::optional<symbolic::TaylorCoefficients> series = end_series(tree, variable, end);
    std::optional<SeriesStretch> stretch;
    if (series) {
      stretch = series_stretch(*series, direction, to - from);
      if (!stretch) continue;
      KORVANE_TRY(const bool agrees, series_agrees(series->values, read.text, variable, interpreter, probe, end,
                                                   direction * stretch->width));
      if (!agrees) continue;
    } else {
      KORVANE_TRY(stretch, nearby_stretch(read, tree, variable, interpreter, probe, from, to, direction));
      if (!stretch) continue;
    }
    taken = true;
    value += stretch->value;
    const bool whole = stretch->width >= to - from;
    if (direction > 0) {
      from = whole ? to : from + stretch->width;
    } else {
      to = whole ? from : to - stretch->width;
    }
  }
  if (!taken) return std::nullopt;
  if (from < to) {
    KORVANE_TRY(const std::optional<double> rest,
                integral_of_part(read, integrand, variable, interpreter, from, to, lo, hi, carried));
    if (!rest) return std::nullopt;
    value += *rest;
  }
  return value;
}

// ∫ over [lo, hi] (plain, finite, lo < hi) of a plain integrand that the engine reads
// as the script does: split at its removable points inside (removable_points), and each
// part with an end where the samples are lost to their rounding taken in part from the
// series there (integral_from_end_series), the others by the rule. The series at an end
// carries only the rounding of its arithmetic where every function value there is exact
// (0 for (1 - cos(x))/x^2; at 1e-9 it would carry the rounding of cos(1e-9) itself, and
// the rule's refusal stands). Nothing where no part takes a series: the rule then takes
// the whole interval as it is.
Result<std::optional<double>> integral_with_series_ends(const ReadIntegrand& read, std::string_view integrand,
                                                        std::string_view variable, const KvnInterpreter& interpreter,
                                                        double lo, double hi, double rounding, Carried& carried) {
  std::vector<std::pair<std::string, double>> names;
  if (!engine_reads_alike(read.sampled, variable, interpreter.globals(), names)) return std::nullopt;
  if (rounding > 0.0) {
    // The bound over the whole interval, small beside the samples at both ends: no end
    // needs a series, and no divisor reaches 0 inside (its bound would not be known).
    Sampler probe(interpreter, read.sampled, integrand, variable, nullptr, {});
    bool needed = false;
    for (const double direction : {1.0, -1.0}) {
      if (needed) break;
      KORVANE_TRY(needed, end_rounds_off(read.text, variable, interpreter, probe, direction > 0 ? lo : hi,
                                         direction, hi - lo, rounding));
    }
    if (!needed) return std::nullopt;
  }
  KORVANE_TRY(const std::optional<symbolic::Node> tree, engine_tree(read, variable, interpreter));
  if (!tree) return std::nullopt;
  std::vector<double> cuts = removable_points(*tree, variable, lo, hi);
  cuts.push_back(hi);
  Carried parts_carried;
  double value = 0.0;
  bool taken = false;
  double from = lo;
  std::vector<std::pair<double, double>> by_rule;
  for (const double to : cuts) {
    KORVANE_TRY(const std::optional<double> part, integral_from_end_series(read, *tree, integrand, variable,
                                                                          interpreter, from, to, lo, hi,
                                                                          parts_carried));
    if (part) {
      taken = true;
      value += *part;
    } else {
      by_rule.emplace_back(from, to);
    }
    from = to;
  }
  if (!taken) return std::nullopt;
  for (const auto& [part_lo, part_hi] : by_rule) {
    KORVANE_TRY(const std::optional<double> part,
                integral_of_part(read, integrand, variable, interpreter, part_lo, part_hi, lo, hi, parts_carried));
    if (!part) return std::nullopt;
    value += *part;
  }
  carried = parts_carried;
  return value;
}

// The integral of `read` from `lower` to `upper` (plain, finite) inside another
// integral's sample, reusing what the same integral (`key`) found to other upper bounds
// during the outermost integral: from a kept upper bound beside `upper` (the nearer side
// first), where it is nearer than `lower`, only the stretch between them is integrated,
// and the sum is taken where the errors summed along the chain stay within the whole's
// tolerance (a stretch back across most of the integral, whose sum cancels, does not).
// Else, and where a stretch fails (the whole then meets the failure in its own words),
// the integral is found in full. A plain number found is kept.
Result<KvnValue> reused_integral(const ReadIntegrand& read, const std::string& key, std::string_view integrand,
                                 std::string_view variable, const KvnInterpreter& interpreter, double lower,
                                 double upper, Carried& carried) {
  for (const NearestKept& nearest : kept_neighbours(key, upper)) {
    const KeptIntegral& kept = nearest.integral;
    if (nearest.upper == upper) {
      carried = Carried{SampleNoise{kept.error, kept.magnitude}, kept.floor};
      return KvnValue::number(kept.value);
    }
    if (!(std::fabs(upper - nearest.upper) < std::fabs(upper - lower))) continue;
    Carried stretch_carried;
    Result<KvnValue> stretch =
        integrate_read(read, integrand, variable, interpreter, IntegralBounds{nearest.upper, upper}, stretch_carried);
    if (!stretch) {
      if (ends_evaluation(stretch.error())) return stretch;
      break;
    }
    if (!stretch->is(ValueKind::Number)) break;
    const KeptIntegral chain{kept.value + stretch->as_number(), kept.error + stretch_carried.noise.error,
                             kept.magnitude + stretch_carried.noise.size, kept.floor + stretch_carried.floor};
    if (within_tolerance(chain)) {
      count_integral(true);
      keep_integral(key, upper, chain);
      carried = Carried{SampleNoise{chain.error, chain.magnitude}, chain.floor};
      return KvnValue::number(chain.value);
    }
  }
  count_integral(false);
  KORVANE_TRY(KvnValue whole, integrate_read(read, integrand, variable, interpreter, IntegralBounds{lower, upper},
                                             carried));
  if (whole.is(ValueKind::Number)) {
    keep_integral(key, upper, KeptIntegral{whole.as_number(), carried.noise.error, carried.noise.size,
                                           carried.floor});
  }
  return whole;
}

// The integral of `integrand`: a Number where the integrand and the bounds are plain
// and exact, else a Quantity.
Result<KvnValue> integrate(std::string_view integrand, std::string_view variable, const KvnInterpreter& interpreter,
                           const IntegralBounds& bounds) {
  const ReadIntegrandsScope reading;
  std::string call = fmt::format("{}\n{}\n{}", static_cast<const void*>(&interpreter), variable, integrand);
  std::shared_ptr<const ReadIntegrand> known;
  if (const auto found = t_read_integrands.by_call.find(call); found != t_read_integrands.by_call.end()) {
    known = found->second;
  }
  std::optional<ReadIntegrand> fresh;
  if (!known) {
    const std::string_view variables[] = {variable};
    KORVANE_TRY(std::string text, preprocess_symbolic_expression(integrand, interpreter.globals(), variables));
    KORVANE_TRY(ast::Program program, parse_kvn(text, variables));
    ast::Expr* first = first_expression(program);
    if (first == nullptr) return std::unexpected(KorvaneError::generic("Failed to parse integrand expression"));
    // The program's only use past here is its shape: its expression is taken, not copied.
    const bool one_expression = program.statements.size() == 1 && program.statements.front().is<ast::Expression>();
    fresh.emplace(ReadIntegrand{std::move(text), one_expression, std::move(*first), {}});
    natural_logs(fresh->sampled, 0);
  }
  const PinnedLiteralsScope pinning(known ? known->text : fresh->text);
  const IntegralReuseScope reuse;
  if (fresh) {
    pin_uncertain_literals(fresh->sampled, interpreter, pinning.kept(), fresh->pinned, 0);
    if (fresh->pinned.empty() && t_read_integrands.by_call.size() < PinnedLiterals::kMaxTexts) {
      known = std::make_shared<const ReadIntegrand>(std::move(*fresh));
      fresh.reset();
      t_read_integrands.by_call.emplace(std::move(call), known);
    }
  }
  const ReadIntegrand& read = known ? *known : *fresh;
  NoiseReport report;
  Carried carried;
  const double a = bounds.a;
  const double b = bounds.b;
  Result<KvnValue> value = [&]() -> Result<KvnValue> {
    if (reuse.nested() && read.pinned.empty() && bounds.unit == nullptr && bounds.uncertain_a == nullptr &&
        bounds.uncertain_b == nullptr && a != b && std::isfinite(a) && std::isfinite(b)) {
      if (const std::optional<std::string> key = integral_reuse_key(read.sampled, read.text, variable, a, interpreter)) {
        return reused_integral(read, *key, integrand, variable, interpreter, a, b, carried);
      }
    }
    return integrate_read(read, integrand, variable, interpreter, bounds, carried);
  }();
  report.carried = carried.noise;
  return value;
}

// The refusal of an integral (`integral` names it and its bounds) whose samples cancel
// to their rounding.
KorvaneError lost_to_rounding_error(const std::string& integral) {
  return KorvaneError::generic(integral +
                               " cannot be computed to full precision: its samples cancel to their rounding");
}

// Between plain bounds, where the text's own units leave the plain bound on a sample's
// rounding unknown (ln(1 + x^2)*(1 m)), the bound in coherent units (`coherent`) read in
// the unit the integrand's sample at `x` is in (1 km: a thousandth of it), so that the
// rule's tolerance is the samples' rounding times the width as for a plain integrand;
// 0 where that sample fails or is in a unit with an offset.
Result<double> rounding_in_own_unit(const ReadIntegrand& read, std::string_view integrand, std::string_view variable,
                                    const KvnInterpreter& interpreter, double x, double coherent) {
  Sampler probe(interpreter, read.sampled, integrand, variable, nullptr, read.pinned);
  Result<Quantity> sample = probe.full(x);
  if (!sample) {
    if (ends_evaluation(sample.error())) return std::unexpected(std::move(sample).error());
    return 0.0;
  }
  const std::optional<double> scale = coherent_scale(sample->unit());
  return scale ? coherent / *scale : 0.0;
}

Result<KvnValue> integrate_read(const ReadIntegrand& read, std::string_view integrand, std::string_view variable,
                                const KvnInterpreter& interpreter, const IntegralBounds& bounds, Carried& carried,
                                bool series_ends) {
  const double a = bounds.a;
  const double b = bounds.b;
  const SharedUnit* unit = bounds.unit;
  const std::string& text = read.text;
  const ast::Expr& sampled = read.sampled;
  const bool pinned_none = read.pinned.empty();
  // A smooth integrand whose samples compute integrals, or one inside another integral's
  // sample, takes Gauss–Kronrod panels first.
  // The interval is split where the text shows a kink or a jump.
  bool nested = t_pinned_literals.running > 1 || text.find("integral") != std::string::npos;
  std::vector<double> breaks;
  double rounding = 0.0;
  // The same bound in the integrand's coherent unit where the bounds are in a unit, or
  // where the text's own units leave the plain bound unknown, for the test of samples
  // lost to their rounding (the rules count the samples' own unit).
  double sample_rounding_bound = 0.0;
  const RationalUnit dimensionless;
  const RationalUnit* coherent = nullptr;
  double density = 0.0;
  if (a != b && std::isfinite(a) && std::isfinite(b)) {
    KORVANE_TRY(IntegrandPieces pieces,
                integrand_pieces(text, variable, std::min(a, b), std::max(a, b), interpreter));
    nested = nested && pieces.smooth;
    breaks = std::move(pieces.breaks);
    rounding = unit == nullptr ? pieces.rounding : 0.0;
    sample_rounding_bound = pieces.rounding;
    if (unit != nullptr || pieces.rounding == 0.0) {
      coherent = unit != nullptr ? &**unit : &dimensionless;
      KORVANE_TRY(sample_rounding_bound,
                  coherent_rounding(text, variable, std::min(a, b), std::max(a, b), *coherent, interpreter));
    }
    if (unit == nullptr && rounding == 0.0 && sample_rounding_bound > 0.0) {
      KORVANE_TRY(rounding, rounding_in_own_unit(read, integrand, variable, interpreter, 0.5 * a + 0.5 * b,
                                                 sample_rounding_bound));
    }
    density = pieces.variation / std::fabs(b - a);
    carried.floor = std::fabs(b - a) * rounding;
  } else {
    nested = false;
  }
  Sampler f(interpreter, sampled, integrand, variable, unit, read.pinned);
  f.pass_isolated_failures(std::fabs(b - a));
  std::vector<QuadratureNode> nodes;
  const auto result = [&](double value, const Antiderivative* F) {
    return integral_value(value, F, f, nodes, variable, interpreter, bounds);
  };
  if (a == b) {
    // Exactly 0, in the unit the integrand has there; between plain bounds a plain 0
    // where it has none.
    Result<double> at = f(a);
    const bool needed = unit != nullptr || bounds.uncertain_a != nullptr || bounds.uncertain_b != nullptr;
    if (!at && needed) return std::unexpected(std::move(at).error());
    return result(0.0, nullptr);
  }
  // The antiderivative's F(b) - F(a), with F finite at both bounds, found before sampling
  // where the bounds are plain numbers, so that a first estimate that confirms it ends the
  // rule there (bounds in a unit read F in the integrand's unit, known from the first
  // sample on). The engine reads the whole text: only a text that is one expression is
  // the integrand the numeric rule samples.
  const bool infinite = std::isinf(a) || std::isinf(b);
  const bool one_expression = read.one_expression;
  if (!infinite && one_expression && unit == nullptr && bounds.uncertain_a == nullptr &&
      bounds.uncertain_b == nullptr && pinned_none) {
    KORVANE_TRY(const std::optional<double> closed,
                closed_form_integral(text, sampled, variable, interpreter, a, b, carried.noise, density));
    if (closed) return KvnValue::number(*closed);
  }
  if (series_ends && !infinite && one_expression && unit == nullptr && bounds.uncertain_a == nullptr &&
      bounds.uncertain_b == nullptr && pinned_none && t_pinned_literals.running == 1) {
    KORVANE_TRY(const std::optional<double> with_series,
                integral_with_series_ends(read, integrand, variable, interpreter, std::min(a, b), std::max(a, b),
                                          sample_rounding_bound, carried));
    if (with_series) return KvnValue::number(a < b ? *with_series : -*with_series);
  }
  const std::shared_ptr<const Antiderivative> F =
      !infinite && one_expression ? antiderivative_of(text, variable) : nullptr;
  std::optional<double> exact;
  if (F && unit == nullptr) exact = symbolic_integral(*F, variable, interpreter, a, b, nullptr, false, RationalUnit());
  const auto sample = [&](std::optional<double> given) {
    if (given && a > b) given = -*given;
    const double* noise = nested ? &f.noise() : nullptr;
    return a < b ? numeric_integral(f, a, b, given, nodes, noise, breaks, rounding, density)
                 : numeric_integral(f, b, a, given, nodes, noise, breaks, rounding, density);
  };
  KORVANE_TRY(QuadratureResult numeric, sample(exact));
  if (numeric.stop == QuadratureStop::Confirmed && f.counts_in_unit()) {
    // F was read as a bare number, which the unit the samples turned out to count in does
    // not confirm: the rule runs in full.
    KORVANE_TRY(numeric, sample(std::nullopt));
  }
  const std::string integral = fmt::format("Integral of {} over [{}, {}]", unicode::trim(integrand), a, b);
  if (numeric.stop == QuadratureStop::Growth) {
    return std::unexpected(KorvaneError::generic(integral + " does not converge"));
  }
  const double value = a < b ? numeric.value : -numeric.value;
  carried.noise = carried_noise(numeric, f, std::fabs(b - a));
  // An antiderivative that does not depend on the variable shows the integrand is 0 as
  // written (x - x), whatever its samples' rounding; samples that compute integrals
  // carry their error, weighed against what those integrated, instead.
  const bool zero_as_written = F && !F->tree.depends_on(variable);
  bool lost = false;
  if (!zero_as_written && f.noise() == 0.0) {
    KORVANE_TRY(lost, samples_lost_to_rounding(f, sample_rounding_bound, text, variable, interpreter,
                                               F ? &*F : nullptr, exact, a, b, unit, coherent));
  }
  if (!lost && !zero_as_written && f.noise() == 0.0 && sample_rounding_bound == 0.0 && !infinite &&
      numeric.stop == QuadratureStop::Converged) {
    KORVANE_TRY(lost, lost_beside_ends(f, text, variable, interpreter, std::min(a, b), std::max(a, b),
                                       numeric.magnitude, unit, coherent));
  }
  if (lost) {
    KORVANE_TRY(const bool one_literal,
                chooses_one_literal(sampled, variable, interpreter, std::min(a, b), std::max(a, b), breaks));
    lost = !one_literal;
  }
  if (lost) {
    return std::unexpected(lost_to_rounding_error(integral));
  }

  // The antiderivative's F(b) - F(a) is the result where the samples agree with it within
  // their own error bound (or the first estimate confirmed it): also where that bound
  // could not reach the tolerance because the doubles ran out (at an integrable
  // singularity at an end or inside), and where every sample was exactly 0 (they tell
  // nothing against it). A result counted in a unit reads F in it.
  if (F && numeric.stop != QuadratureStop::Exhausted) {
    if (unit != nullptr || f.counts_in_unit()) {
      exact = symbolic_integral(*F, variable, interpreter, a, b, unit, true, result_unit(f, unit));
    }
    if (exact && (numeric.all_zero || std::fabs(*exact - value) <= std::max(numeric.error, numeric.tolerance))) {
      return result(*exact, F.get());
    }
  }
  if (numeric.stop == QuadratureStop::Converged) return result(value, nullptr);
  // Short of a tolerance below the error that the samples' own rounding may put into the
  // integral (their bound times the width, capped at kRoundingShare of ∫ |f|): the samples
  // cancel to their rounding (ln(1 + x^2)*(1 m) over 0..0.00022, whose samples near 0 keep
  // few digits), which is why the rule ran out.
  if (rounding > 0.0 && std::fabs(b - a) * rounding > numeric.tolerance) {
    return std::unexpected(lost_to_rounding_error(integral));
  }
  return std::unexpected(KorvaneError::generic(
      fmt::format("{} did not reach the tolerance within {} samples", integral, kQuadratureBudget)));
}

}  // namespace

Result<KvnValue> eval_definite_integral(std::string_view integrand, std::string_view variable,
                                        const KvnInterpreter& interpreter, const IntegralBounds& bounds) {
  return integrate(integrand, variable, interpreter, bounds);
}

Result<double> eval_definite_integral(std::string_view integrand, std::string_view variable,
                                      const KvnInterpreter& interpreter, double a, double b) {
  KORVANE_TRY(const KvnValue value, integrate(integrand, variable, interpreter, IntegralBounds{a, b}));
  if (value.is(ValueKind::Number)) return value.as_number();
  return value.as_quantity().mean() * text_number_scale(value.as_quantity().unit());
}

Result<Quantity> eval_definite_integral(std::string_view integrand, std::string_view variable,
                                        const KvnInterpreter& interpreter, double a, double b, const SharedUnit& unit) {
  KORVANE_TRY(const KvnValue value, integrate(integrand, variable, interpreter, IntegralBounds{a, b, &unit}));
  return value.as_quantity();
}

namespace {

// In integrand text log is the natural logarithm, as the symbolic parser reads it.
void natural_logs(ast::Expr& expr, std::size_t depth) {
  if (depth > ast::kMaxExprDepth + 1) throw InternalFault("expression tree deeper than the parser builds");
  if (auto* call = expr.get_if<ast::Call>()) {
    if (call->name == "log") call->name = "ln";
    for (ast::Expr& arg : call->args) natural_logs(arg, depth + 1);
    for (auto& [name, arg] : call->kwargs) natural_logs(arg, depth + 1);
  } else if (auto* op = expr.get_if<ast::BinaryOp>()) {
    natural_logs(*op->left, depth + 1);
    natural_logs(*op->right, depth + 1);
  } else if (auto* loop = expr.get_if<ast::ForExpr>()) {
    natural_logs(*loop->iterable, depth + 1);
    natural_logs(*loop->body, depth + 1);
  }
}

void pin_uncertain_literals(ast::Expr& expr, const KvnInterpreter& interpreter, std::vector<KvnValue>* kept,
                            std::vector<std::pair<std::string, KvnValue>>& pinned, std::size_t depth) {
  if (depth > ast::kMaxExprDepth + 1) throw InternalFault("expression tree deeper than the parser builds");
  if (const auto* literal = expr.get_if<ast::QuantityLiteral>()) {
    if (!literal->uncertainty || literal->sigma_bound) return;
    // A space keeps the name apart from every name a script can write.
    std::string name = fmt::format("uncertain literal {}", pinned.size());
    if (kept != nullptr && pinned.size() < kept->size()) {
      pinned.emplace_back(std::move(name), (*kept)[pinned.size()]);
    } else {
      Result<KvnValue> value = interpreter.eval_expr(expr, interpreter.globals());
      if (!value) return;  // refused again, with its message, at the first sample
      if (kept != nullptr) kept->push_back(*value);
      pinned.emplace_back(std::move(name), std::move(*value));
    }
    expr.node = ast::Identifier{pinned.back().first};
  } else if (auto* call = expr.get_if<ast::Call>()) {
    for (ast::Expr& arg : call->args) pin_uncertain_literals(arg, interpreter, kept, pinned, depth + 1);
    for (auto& [name, arg] : call->kwargs) pin_uncertain_literals(arg, interpreter, kept, pinned, depth + 1);
  } else if (auto* op = expr.get_if<ast::BinaryOp>()) {
    pin_uncertain_literals(*op->left, interpreter, kept, pinned, depth + 1);
    pin_uncertain_literals(*op->right, interpreter, kept, pinned, depth + 1);
  } else if (auto* loop = expr.get_if<ast::ForExpr>()) {
    pin_uncertain_literals(*loop->iterable, interpreter, kept, pinned, depth + 1);
    pin_uncertain_literals(*loop->body, interpreter, kept, pinned, depth + 1);
  }
}

}  // namespace

}  // namespace korvane::script
