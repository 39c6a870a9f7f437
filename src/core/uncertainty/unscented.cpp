// UnscentedBackend: sigma points from a lineage, points mapped through functions, and
// independent combination with other models.
#include "core/uncertainty/unscented.hpp"

#include <cmath>
#include <memory>

#include "core/uncertainty/pointwise.hpp"

namespace korvane {

namespace {

// The unscented weights for one dimension with n + κ = 3: outer points √3·σ from the mean, weights
// 2/3, 1/6, 1/6 summing to 1. The points keep the lineage's σ: for σ = 2, d ≈ 3.464 and
// √(2·(1/6)·12) = 2.
constexpr double kSqrt3 = 1.7320508075688772;
constexpr double kCentreWeight = 0.6666666666666666;
constexpr double kOuterWeight = 0.16666666666666666;

// Σ weight·point, the products formed first and summed in point order from zero.
double weighted_mean(const Eigen::ArrayXd& points, const Eigen::ArrayXd& weights) {
  double sum = 0.0;
  for (Eigen::Index i = 0; i < points.size(); ++i) sum += weights[i] * points[i];
  return sum;
}

// The weights are used as they stand, not divided by their sum; the mean is formed first, then the
// weighted squared distances from it.
double weighted_spread(const Eigen::ArrayXd& points, const Eigen::ArrayXd& weights) {
  const double mean = weighted_mean(points, weights);
  double sum = 0.0;
  for (Eigen::Index i = 0; i < points.size(); ++i) {
    const double d = points[i] - mean;
    sum += weights[i] * (d * d);
  }
  return std::sqrt(sum);
}

// Moves the value into a new heap object so that the UncertaintyBackend operations can return it
// as a BackendBox.
BackendBox boxed(UnscentedBackend value) { return std::make_unique<UnscentedBackend>(std::move(value)); }

}  // namespace

UnscentedBackend UnscentedBackend::derived(Lineage lineage, double mean) {
  const double sigma = lineage.std_dev();
  if (sigma != 0.0) {  // NaN counts as not zero
    // The absolute value keeps the outer points ordered (m, m + d, m − d with d ≥ 0) even if σ is
    // negative; a NaN σ makes both outer points NaN.
    const double d = std::abs(sigma * kSqrt3);
    Eigen::ArrayXd points(3), weights(3);
    points << mean, mean + d, mean - d;
    weights << kCentreWeight, kOuterWeight, kOuterWeight;
    return UnscentedBackend(std::move(lineage), std::move(points), std::move(weights));
  }
  // With σ = 0 a single point of weight 1 stands for the exact number, so mean() gives m and
  // std_dev() gives 0.
  return UnscentedBackend(std::move(lineage), Eigen::ArrayXd::Constant(1, mean), Eigen::ArrayXd::Constant(1, 1.0));
}

UnscentedBackend UnscentedBackend::from_points(Eigen::ArrayXd points, Eigen::ArrayXd weights,
                                               const Lineage& reference) {
  // The same weights are used to measure the new points, and the lineage keeps its sources but is
  // rescaled to that spread, so later Lineage-based rules still correlate the result with its
  // inputs.
  Lineage lineage = reference.rescaled_to(weighted_spread(points, weights));
  return UnscentedBackend(std::move(lineage), std::move(points), std::move(weights));
}

UnscentedBackend UnscentedBackend::mapped(Eigen::ArrayXd points) const {
  return from_points(std::move(points), weights_, lineage_);
}

UnscentedBackend UnscentedBackend::powered(double exponent) const {
  // Each point goes through the platform power on its own, so the spread reflects any curvature of
  // x^p rather than a linear estimate.
  return mapped(points_.unaryExpr([exponent](double x) { return std::pow(x, exponent); }));
}

UnscentedBackend UnscentedBackend::applied(std::string_view function) const {
  const PointFunction f = point_function(function);
  // An unknown name leaves the points unchanged, yet still passes them through from_points, which
  // rescales the lineage to their own spread.
  return mapped(f == nullptr ? points_ : Eigen::ArrayXd(points_.unaryExpr(f)));
}

BackendBox UnscentedBackend::clone_box() const { return std::make_unique<UnscentedBackend>(*this); }

double UnscentedBackend::mean() const { return weighted_mean(points_, weights_); }

double UnscentedBackend::std_dev() const { return weighted_spread(points_, weights_); }

// Only the means and deviations of the operands are used (first order, no correlation), so lineage
// shared with `other` is ignored. Example Mul: 2 ± 0.1 times 3 ± 0.2 gives from_a = 0.3, from_b =
// 0.4, spread 0.5.
Result<BackendBox> UnscentedBackend::with_independent(BinaryOp op, const UncertaintyBackend& other) const {
  const double ma = mean(), sa = std_dev();
  const double mb = other.mean(), sb = other.std_dev();
  double spread = 0.0;
  switch (op) {
    case BinaryOp::Add:
    case BinaryOp::Sub:
      spread = std::sqrt(sb * sb + sa * sa);
      break;
    case BinaryOp::Mul: {
      const double from_a = mb * sa, from_b = ma * sb;
      spread = std::sqrt(from_a * from_a + from_b * from_b);
      break;
    }
    case BinaryOp::Div: {
      // A zero mean of either sign stops here before any division; a NaN mean compares unequal to
      // zero and goes on to the formula.
      if (mb == 0.0) return std::unexpected(error::DivisionByZero{"Division by zero in uncertainty propagation"});
      // Example: 2 ± 0.1 divided by 4 ± 0.2 gives from_a = 0.025 and from_b = 0.2·2/16 = 0.025, so
      // the spread is about 0.0354.
      const double from_a = sa / mb, from_b = sb * ma / (mb * mb);
      spread = std::sqrt(from_a * from_a + from_b * from_b);
      break;
    }
  }
  // One fresh source when the spread is finite and non-zero; else exact, no id drawn.
  return boxed(derived(Lineage::from_std_dev(spread), apply(op, ma, mb)));
}

Result<BackendBox> UnscentedBackend::propagate_add(const UncertaintyBackend& other) const {
  return with_independent(BinaryOp::Add, other);
}
Result<BackendBox> UnscentedBackend::propagate_sub(const UncertaintyBackend& other) const {
  return with_independent(BinaryOp::Sub, other);
}
Result<BackendBox> UnscentedBackend::propagate_mul(const UncertaintyBackend& other) const {
  return with_independent(BinaryOp::Mul, other);
}
Result<BackendBox> UnscentedBackend::propagate_div(const UncertaintyBackend& other) const {
  return with_independent(BinaryOp::Div, other);
}

// Powers and functions map the sigma points themselves and keep this value's lineage, unlike the
// binary operations, which start a fresh source.
Result<BackendBox> UnscentedBackend::propagate_pow(double exponent) const { return boxed(powered(exponent)); }

Result<BackendBox> UnscentedBackend::propagate_function(std::string_view function) const {
  return boxed(applied(function));
}

}  // namespace korvane
