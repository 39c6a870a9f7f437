// Foreign uncertainty models: one that only reports a mean and a standard deviation, as
// the Gaussian and moments models see any other model, and one whose arithmetic carries
// its spread unchanged, as the Python module's tensor backend does.
#pragma once

#include <cmath>
#include <memory>

#include "core/uncertainty/trait_def.hpp"

namespace korvane {

class StubBackend final : public UncertaintyBackend {
 public:
  StubBackend(double mean, double std_dev) : mean_(mean), std_dev_(std_dev) {}

  BackendBox clone_box() const override { return std::make_unique<StubBackend>(*this); }
  double mean() const override { return mean_; }
  double std_dev() const override { return std_dev_; }
  Result<BackendBox> propagate_add(const UncertaintyBackend&) const override { return refused(); }
  Result<BackendBox> propagate_sub(const UncertaintyBackend&) const override { return refused(); }
  Result<BackendBox> propagate_mul(const UncertaintyBackend&) const override { return refused(); }
  Result<BackendBox> propagate_div(const UncertaintyBackend&) const override { return refused(); }
  Result<BackendBox> propagate_pow(double) const override { return refused(); }
  Result<BackendBox> propagate_function(std::string_view) const override { return refused(); }
  std::string_view get_model_name() const override { return "stub"; }

 private:
  static Result<BackendBox> refused() { return std::unexpected(KorvaneError::generic("stub")); }
  double mean_;
  double std_dev_;
};

// Arithmetic on the mean with the other operand's mean, the spread carried unchanged;
// a change of unit scales both.
class CarriedSpreadBackend final : public UncertaintyBackend {
 public:
  CarriedSpreadBackend(double mean, double std_dev) : mean_(mean), std_dev_(std_dev) {}

  BackendBox clone_box() const override { return std::make_unique<CarriedSpreadBackend>(*this); }
  double mean() const override { return mean_; }
  double std_dev() const override { return std_dev_; }
  Result<BackendBox> propagate_add(const UncertaintyBackend& other) const override { return with(mean_ + other.mean()); }
  Result<BackendBox> propagate_sub(const UncertaintyBackend& other) const override { return with(mean_ - other.mean()); }
  Result<BackendBox> propagate_mul(const UncertaintyBackend& other) const override { return with(mean_ * other.mean()); }
  Result<BackendBox> propagate_div(const UncertaintyBackend& other) const override { return with(mean_ / other.mean()); }
  Result<BackendBox> propagate_pow(double exponent) const override { return with(std::pow(mean_, exponent)); }
  Result<BackendBox> propagate_function(std::string_view) const override { return with(mean_); }
  Result<BackendBox> in_scaled_unit(double factor) const override {
    return std::make_unique<CarriedSpreadBackend>(mean_ * factor, std_dev_ * factor);
  }
  std::string_view get_model_name() const override { return "carried"; }

 private:
  Result<BackendBox> with(double mean) const { return std::make_unique<CarriedSpreadBackend>(mean, std_dev_); }
  double mean_;
  double std_dev_;
};

}  // namespace korvane
