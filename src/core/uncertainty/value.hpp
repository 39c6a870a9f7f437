// UncertaintyValue: a number with uncertainty in one of five representations (Gaussian,
// moments, Monte Carlo samples, unscented sigma points, or any backend object), and the
// operations on it. Which model computes a binary operation is decided in promote.cpp.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

#include "core/uncertainty/gaussian.hpp"
#include "core/uncertainty/moments.hpp"
#include "core/uncertainty/monte_carlo.hpp"
#include "core/uncertainty/operation.hpp"
#include "core/uncertainty/trait_def.hpp"
#include "core/uncertainty/unscented.hpp"

namespace korvane {

class UncertaintyValue {
 public:
  // The representations, in variant order.
  enum class Kind : std::uint8_t { Gaussian, Moments, MonteCarlo, Unscented, Dynamic };
  using Variant = std::variant<GaussianBackend, MomentsBackend, MonteCarloBackend, UnscentedBackend, BackendBox>;

  UncertaintyValue(GaussianBackend value) : value_(std::move(value)) {}      // NOLINT: implicit
  UncertaintyValue(MomentsBackend value) : value_(std::move(value)) {}       // NOLINT: implicit
  UncertaintyValue(MonteCarloBackend value) : value_(std::move(value)) {}    // NOLINT: implicit
  UncertaintyValue(UnscentedBackend value) : value_(std::move(value)) {}     // NOLINT: implicit
  // A Dynamic value; `object` must not be empty (InternalFault).
  UncertaintyValue(BackendBox object);                                       // NOLINT: implicit

  // The exact number `mean`: Gaussian with the exact lineage.
  static UncertaintyValue exact(double mean) { return GaussianBackend(Lineage::exact(), mean); }

  // Copies are deep; a Dynamic value is copied through its object's clone_box.
  UncertaintyValue(const UncertaintyValue& other);
  UncertaintyValue& operator=(const UncertaintyValue& other);
  UncertaintyValue(UncertaintyValue&&) noexcept = default;
  UncertaintyValue& operator=(UncertaintyValue&&) noexcept = default;
  ~UncertaintyValue() = default;

  UncertaintyValue clone() const { return *this; }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  // An exact number: a Gaussian value without sources. Two of them meet by the lineage
  // rule, which gives the exact number of the plain arithmetic on the means.
  bool is_exact() const {
    const auto* gaussian = std::get_if<GaussianBackend>(&value_);
    return gaussian != nullptr && gaussian->lineage().is_exact();
  }
  const Variant& variant() const { return value_; }
  // The payload as a backend object (for Dynamic, the held object).
  const UncertaintyBackend& backend() const;

  double mean() const {
    // The common representation read without the virtual call (std_dev too).
    if (const auto* gaussian = std::get_if<GaussianBackend>(&value_)) return gaussian->mean();
    return backend().mean();
  }
  double std_dev() const {
    if (const auto* gaussian = std::get_if<GaussianBackend>(&value_)) return gaussian->lineage().std_dev();
    return backend().std_dev();
  }
  // The lineage a Lineage-based rule sees: a copy of a Gaussian or unscented value's
  // own; for the other representations one fresh source of the standard deviation on
  // every call (or exact when that is zero or not finite), so their correlations are
  // not tracked.
  Lineage lineage() const;

  // The binary operations, this value on the left; see promote.cpp for which model
  // computes each pair of representations.
  Result<UncertaintyValue> propagate(BinaryOp op, const UncertaintyValue& right) const;
  Result<UncertaintyValue> propagate_add(const UncertaintyValue& right) const { return propagate(BinaryOp::Add, right); }
  Result<UncertaintyValue> propagate_sub(const UncertaintyValue& right) const { return propagate(BinaryOp::Sub, right); }
  Result<UncertaintyValue> propagate_mul(const UncertaintyValue& right) const { return propagate(BinaryOp::Mul, right); }
  Result<UncertaintyValue> propagate_div(const UncertaintyValue& right) const { return propagate(BinaryOp::Div, right); }

  // x^p by the representation's own rule (platform power; no argument is checked).
  Result<UncertaintyValue> propagate_pow(double exponent) const;
  // f(x) for "sin", "cos", "tan", "tanh", "exp", "log" or "abs", by the representation's
  // own rule.
  Result<UncertaintyValue> propagate_function(std::string_view function) const;
  // The same amount in a unit `factor` times smaller (a change of unit): propagate_mul by
  // the exact factor, sources kept; a backend object by its in_scaled_unit.
  Result<UncertaintyValue> in_scaled_unit(double factor) const;

 private:
  Variant value_;
};

}  // namespace korvane
