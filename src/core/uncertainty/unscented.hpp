// UnscentedBackend: an uncertain number as sigma points with fixed weights (the
// one-dimensional unscented transform, n + κ = 3), beside a Lineage that keeps it
// correlated with the values sharing its sources.
#pragma once

#include <Eigen/Core>

#include <string_view>

#include "core/uncertainty/lineage.hpp"
#include "core/uncertainty/operation.hpp"
#include "core/uncertainty/trait_def.hpp"

namespace korvane {

class UnscentedBackend final : public UncertaintyBackend {
 public:
  // The sigma points of mean m and the lineage's deviation σ: m, m + d, m − d with
  // d = |σ·√3| and weights 2/3, 1/6, 1/6; for σ = 0 the single point m, weight 1. The
  // lineage is kept as it is.
  static UnscentedBackend derived(Lineage lineage, double mean);

  // Points mapped from a value with lineage `reference`: that lineage rescaled to the
  // points' spread (exact when the spread is not finite).
  static UnscentedBackend from_points(Eigen::ArrayXd points, Eigen::ArrayXd weights, const Lineage& reference);

  const Lineage& lineage() const { return lineage_; }
  const Eigen::ArrayXd& points() const { return points_; }
  const Eigen::ArrayXd& weights() const { return weights_; }

  // Every point raised to `exponent`, then `from_points` with this lineage.
  UnscentedBackend powered(double exponent) const;
  // Every point mapped by the named function (an unknown name leaves it), then
  // `from_points` with this lineage.
  UnscentedBackend applied(std::string_view function) const;

  BackendBox clone_box() const override;
  // Σ weight·point, in point order.
  double mean() const override;
  // √(Σ weight·(point − mean)²), in point order.
  double std_dev() const override;
  // Against another backend the operands are taken as independent: the result is
  // `derived` from one fresh source of the combined spread, or from the exact lineage
  // when that spread is zero or not finite.
  Result<BackendBox> propagate_add(const UncertaintyBackend& other) const override;
  Result<BackendBox> propagate_sub(const UncertaintyBackend& other) const override;
  Result<BackendBox> propagate_mul(const UncertaintyBackend& other) const override;
  // A zero other mean (either sign) is DivisionByZero "Division by zero in uncertainty
  // propagation"; a NaN one is not zero.
  Result<BackendBox> propagate_div(const UncertaintyBackend& other) const override;
  Result<BackendBox> propagate_pow(double exponent) const override;
  Result<BackendBox> propagate_function(std::string_view function) const override;
  std::string_view get_model_name() const override { return "unscented"; }

 private:
  UnscentedBackend(Lineage lineage, Eigen::ArrayXd points, Eigen::ArrayXd weights)
      : lineage_(std::move(lineage)), points_(std::move(points)), weights_(std::move(weights)) {}
  UnscentedBackend mapped(Eigen::ArrayXd points) const;
  Result<BackendBox> with_independent(BinaryOp op, const UncertaintyBackend& other) const;

  Lineage lineage_;
  Eigen::ArrayXd points_;
  Eigen::ArrayXd weights_;
};

}  // namespace korvane
