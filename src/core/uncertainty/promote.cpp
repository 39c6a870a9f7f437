// What happens when two uncertainty values meet: the one table that decides, for every
// pair of representations, which rule computes a binary operation, and the rules.
#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "core/fault.hpp"
#include "core/uncertainty/mode.hpp"
#include "core/uncertainty/value.hpp"

namespace korvane {

namespace {

using Kind = UncertaintyValue::Kind;

enum class Rule : std::uint8_t {
  Refused,      // a moments value as the right operand of anything but a moments value
  Lineage,      // two Gaussian values: the lineages combine by source id
  Moments,      // two moments values: the moment lists combine by source id
  Samples,      // a Monte Carlo left operand: sample by sample
  SigmaPoints,  // an unscented left operand: lineages combine, then new sigma points
  Model,        // the left operand's own model operation, the result held as Dynamic
};

constexpr std::size_t kKinds = 5;

// Rows: the left operand's representation; columns: the right operand's, both in
// variant order (Gaussian, Moments, MonteCarlo, Unscented, Dynamic).
constexpr Rule kRules[kKinds][kKinds] = {
    {Rule::Lineage, Rule::Refused, Rule::Model, Rule::Model, Rule::Model},
    {Rule::Model, Rule::Moments, Rule::Model, Rule::Model, Rule::Model},
    {Rule::Samples, Rule::Refused, Rule::Samples, Rule::Samples, Rule::Samples},
    {Rule::SigmaPoints, Rule::Refused, Rule::SigmaPoints, Rule::SigmaPoints, Rule::SigmaPoints},
    {Rule::Model, Rule::Refused, Rule::Model, Rule::Model, Rule::Model},
};

Rule rule_for(Kind left, Kind right) {
  return kRules[static_cast<std::size_t>(left)][static_cast<std::size_t>(right)];
}

// The partial derivatives of a op b at the means, and the result's mean.
struct Partials {
  double ja;
  double jb;
  double mean;
};

Partials partials(BinaryOp op, double a, double b) {
  switch (op) {
    case BinaryOp::Add: return {1.0, 1.0, a + b};
    case BinaryOp::Sub: return {1.0, -1.0, a - b};
    case BinaryOp::Mul: return {b, a, a * b};
    case BinaryOp::Div: return {1.0 / b, -a / (b * b), a / b};
  }
  throw InternalFault("unknown binary operation");
}

Result<void> check_denominator(BinaryOp op, double right_mean) {
  if (op == BinaryOp::Div && right_mean == 0.0)
    return std::unexpected(error::DivisionByZero{"Uncertainty propagation denominator is zero"});
  return {};
}

KorvaneError refusal(BinaryOp op) {
  return KorvaneError::generic(fmt::format("{} is not implemented for the moments model", operation_word(op)));
}

Result<UncertaintyValue> lineage_rule(BinaryOp op, const GaussianBackend& a, const GaussianBackend& b) {
  KORVANE_CHECK(check_denominator(op, b.mean()));
  const Partials p = partials(op, a.mean(), b.mean());
  return GaussianBackend(Lineage::combine(a.lineage(), p.ja, b.lineage(), p.jb), p.mean);
}

Result<UncertaintyValue> moments_rule(BinaryOp op, const MomentsBackend& a, const MomentsBackend& b) {
  // The shape refusal comes before every other check; `combine` gives it for unequal
  // shapes before it combines anything.
  if (a.shape() != b.shape()) return std::unexpected(MomentsBackend::combine(1.0, a, 1.0, b).error());
  KORVANE_CHECK(check_denominator(op, b.mean()));
  const Partials p = partials(op, a.mean(), b.mean());
  KORVANE_TRY(MomentsBackend combined, MomentsBackend::combine(p.ja, a, p.jb, b));
  if (op == BinaryOp::Add || op == BinaryOp::Sub) return UncertaintyValue(std::move(combined));
  // combine's mean is ja·ma + jb·mb; a product and a quotient have their own.
  return MomentsBackend(combined.terms(), p.mean, combined.shape());
}

Result<UncertaintyValue> samples_rule(BinaryOp op, const MonteCarloBackend& a, const UncertaintyValue& right) {
  const auto* own = std::get_if<MonteCarloBackend>(&right.variant());
  if (own != nullptr && own->size() == a.size() && CONFIGURED.load() != PropagationMode::Uncorrelated)
    return a.combined(op, own->samples());
  KORVANE_TRY(const Eigen::ArrayXd samples, MonteCarloBackend::ensure_samples(a.size(), right.backend()));
  return a.combined(op, samples);
}

Result<UncertaintyValue> sigma_point_rule(BinaryOp op, const UnscentedBackend& a, const UncertaintyValue& right) {
  const double mb = right.mean();
  KORVANE_CHECK(check_denominator(op, mb));
  const Partials p = partials(op, a.mean(), mb);
  return UnscentedBackend::derived(Lineage::combine(a.lineage(), p.ja, right.lineage(), p.jb), p.mean);
}

Result<BackendBox> model_operation(BinaryOp op, const UncertaintyBackend& a, const UncertaintyBackend& b) {
  switch (op) {
    case BinaryOp::Add: return a.propagate_add(b);
    case BinaryOp::Sub: return a.propagate_sub(b);
    case BinaryOp::Mul: return a.propagate_mul(b);
    case BinaryOp::Div: return a.propagate_div(b);
  }
  throw InternalFault("unknown binary operation");
}

}  // namespace

Result<UncertaintyValue> UncertaintyValue::propagate(BinaryOp op, const UncertaintyValue& right) const {
  switch (rule_for(kind(), right.kind())) {
    case Rule::Refused:
      return std::unexpected(refusal(op));
    case Rule::Lineage:
      return lineage_rule(op, std::get<GaussianBackend>(value_), std::get<GaussianBackend>(right.value_));
    case Rule::Moments:
      return moments_rule(op, std::get<MomentsBackend>(value_), std::get<MomentsBackend>(right.value_));
    case Rule::Samples:
      return samples_rule(op, std::get<MonteCarloBackend>(value_), right);
    case Rule::SigmaPoints:
      return sigma_point_rule(op, std::get<UnscentedBackend>(value_), right);
    case Rule::Model:
      break;
  }
  // An exact-spread left operand meeting sigma points or samples takes their form first.
  if (std_dev() == 0.0) {
    if (right.kind() == Kind::Unscented)
      return UncertaintyValue(UnscentedBackend::derived(Lineage::exact(), mean())).propagate(op, right);
    if (const auto* samples = std::get_if<MonteCarloBackend>(&right.value_))
      return UncertaintyValue(MonteCarloBackend::constant(samples->size(), mean())).propagate(op, right);
  }
  KORVANE_TRY(BackendBox result, model_operation(op, backend(), right.backend()));
  return UncertaintyValue(std::move(result));
}

}  // namespace korvane
