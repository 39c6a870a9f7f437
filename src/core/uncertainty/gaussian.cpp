// GaussianBackend: independent combination with other models, powers and named
// functions.
#include "core/uncertainty/gaussian.hpp"

#include <cmath>
#include <memory>

namespace korvane {

namespace {

// One fresh source of standard deviation √variance, or the exact lineage when that is
// zero, infinite or NaN (no id is drawn then).
Lineage independent_lineage(double variance) {
  // Any variance whose square root is not finite (NaN or infinite) gives the exact lineage; for
  // example a variance of 4 becomes one fresh source with coefficient 2.
  const double s = std::sqrt(variance);
  if (!std::isfinite(s) || variance == 0.0) return Lineage::exact();
  return Lineage::from_std_dev(s);
}

BackendBox boxed(GaussianBackend value) { return std::make_unique<GaussianBackend>(std::move(value)); }

}  // namespace

// Each pair is (f(x), f′(x)) at the mean; the derivative is the Jacobian that callers scale a
// lineage by.
std::optional<std::pair<double, double>> named_function(std::string_view name, double x) {
  using Pair = std::pair<double, double>;
  if (name == "sin") return Pair{std::sin(x), std::cos(x)};
  if (name == "cos") return Pair{std::cos(x), -std::sin(x)};
  if (name == "tan") {
    const double t = std::tan(x);
    // The derivative reuses t as 1 + tan²; at x = π/4, t ≈ 1, so the derivative is about 2.
    return Pair{t, t * t + 1.0};
  }
  if (name == "tanh") {
    const double t = std::tanh(x);
    return Pair{t, 1.0 - t * t};
  }
  if (name == "exp") {
    const double e = std::exp(x);
    return Pair{e, e};
  }
  // The domain is not checked: x = 0 gives (−∞, +∞) and a negative x gives a NaN value. An
  // infinite or NaN derivative later makes Lineage::scale return the exact lineage.
  if (name == "log") return Pair{std::log(x), 1.0 / x};
  if (name == "abs") return Pair{std::fabs(x), x >= 0.0 ? 1.0 : -1.0};
  return std::nullopt;
}

std::pair<double, double> function_mean_and_jacobian(std::string_view name, double x) {
  // Unknown names come back as (x, 1), so `applied` returns the same mean and copies the stored
  // coefficients unchanged.
  return named_function(name, x).value_or(std::pair{x, 1.0});
}

GaussianBackend GaussianBackend::powered(double exponent) const {
  // Without this shortcut, p = 0.5 at mean 0 would compute the factor 0.5·0^(−0.5) = ∞. This also
  // returns +0.0 for a mean of −0.0.
  if (power_gives_exact_zero(mean_, exponent)) return GaussianBackend(Lineage::exact(), 0.0);
  // Example: mean 3, exponent 2 gives factor 6 and mean 9, so a coefficient of 0.1 becomes 0.6.
  const double factor = exponent * std::pow(mean_, exponent - 1.0);
  return GaussianBackend(lineage_.scale(factor), std::pow(mean_, exponent));
}

GaussianBackend GaussianBackend::applied(std::string_view function) const {
  // Scaling keeps the source ids, so the result stays correlated with every other value that
  // shares them.
  const auto [value, derivative] = function_mean_and_jacobian(function, mean_);
  return GaussianBackend(lineage_.scale(derivative), value);
}

BackendBox GaussianBackend::clone_box() const { return std::make_unique<GaussianBackend>(*this); }

Result<BackendBox> GaussianBackend::propagate_add(const UncertaintyBackend& other) const {
  const double mb = other.mean(), sb = other.std_dev(), sa = std_dev();
  // The variances add with no regard to shared sources: 3 and 4 give 5, and x + x gives √2·σ
  // rather than 2σ.
  return boxed(GaussianBackend(independent_lineage(sb * sb + sa * sa), mean_ + mb));
}

Result<BackendBox> GaussianBackend::propagate_sub(const UncertaintyBackend& other) const {
  const double mb = other.mean(), sb = other.std_dev(), sa = std_dev();
  return boxed(GaussianBackend(independent_lineage(sb * sb + sa * sa), mean_ - mb));
}

Result<BackendBox> GaussianBackend::propagate_mul(const UncertaintyBackend& other) const {
  const double mb = other.mean(), sb = other.std_dev(), sa = std_dev();
  // Each operand's spread is weighted by the other's mean: a = 2 ± 0.1 and b = 3 ± 0.2 give 0.4
  // and 0.3, so σ = 0.5 around 6.
  const double from_b = sb * mean_, from_a = mb * sa;
  return boxed(GaussianBackend(independent_lineage(from_b * from_b + from_a * from_a), mean_ * mb));
}

Result<BackendBox> GaussianBackend::propagate_div(const UncertaintyBackend& other) const {
  const double mb = other.mean(), sb = other.std_dev(), sa = std_dev();
  if (mb == 0.0) return std::unexpected(error::DivisionByZero{"Division by zero in uncertainty propagation"});
  // ∂(a/b)/∂b = −a/b²; the sign does not matter because the term is squared.
  const double from_b = sb * mean_ / (mb * mb), from_a = sa / mb;
  return boxed(GaussianBackend(independent_lineage(from_b * from_b + from_a * from_a), mean_ / mb));
}

Result<BackendBox> GaussianBackend::propagate_pow(double exponent) const { return boxed(powered(exponent)); }

Result<BackendBox> GaussianBackend::propagate_function(std::string_view function) const {
  return boxed(applied(function));
}

}  // namespace korvane
