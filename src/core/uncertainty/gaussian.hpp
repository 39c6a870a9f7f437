// GaussianBackend: first-order propagation of standard deviations, with correlations
// carried by a Lineage. Exact numbers are Gaussian values with the exact lineage.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "core/uncertainty/lineage.hpp"
#include "core/uncertainty/trait_def.hpp"

namespace korvane {

// The value and the derivative at x of a function the models know: "sin", "cos",
// "tan", "tanh", "exp", "log" (natural), "abs" (derivative +1 at either zero, -1 below
// zero and at NaN). Nothing for any other name.
std::optional<std::pair<double, double>> named_function(std::string_view name, double x);

// `named_function`, with any other name taken as the identity: (x, 1).
std::pair<double, double> function_mean_and_jacobian(std::string_view name, double x);

class GaussianBackend final : public UncertaintyBackend {
 public:
  GaussianBackend(Lineage lineage, double mean) : lineage_(std::move(lineage)), mean_(mean) {}

  const Lineage& lineage() const { return lineage_; }

  // x^p: m^p with the lineage scaled by p·m^(p-1); for p > 0 other than 1 a zero mean
  // gives the exact 0 (x¹ keeps its sources).
  GaussianBackend powered(double exponent) const;
  // f(x) for a name of `function_mean_and_jacobian`, the lineage scaled by f'(mean).
  GaussianBackend applied(std::string_view function) const;

  BackendBox clone_box() const override;
  double mean() const override { return mean_; }
  double std_dev() const override { return lineage_.std_dev(); }
  // Against another backend the operands are taken as independent: the result is one
  // fresh source, never sharing one with either operand.
  Result<BackendBox> propagate_add(const UncertaintyBackend& other) const override;
  Result<BackendBox> propagate_sub(const UncertaintyBackend& other) const override;
  Result<BackendBox> propagate_mul(const UncertaintyBackend& other) const override;
  // A zero other mean (either sign) is DivisionByZero "Division by zero in uncertainty
  // propagation"; a NaN one is not zero.
  Result<BackendBox> propagate_div(const UncertaintyBackend& other) const override;
  Result<BackendBox> propagate_pow(double exponent) const override;
  Result<BackendBox> propagate_function(std::string_view function) const override;
  std::string_view get_model_name() const override { return "gaussian"; }

 private:
  Lineage lineage_;
  double mean_;
};

// The power rule's shortcut, shared with the moments model: for p > 0 other than 1 a
// zero mean (either sign) gives the exact 0.
inline bool power_gives_exact_zero(double mean, double exponent) {
  return exponent > 0.0 && exponent != 1.0 && mean == 0.0;
}

}  // namespace korvane
