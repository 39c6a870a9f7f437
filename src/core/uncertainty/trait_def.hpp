// UncertaintyBackend: the interface every uncertainty model implements (the built-in
// models and the Python module's tensor backend). Held through an owned pointer.
#pragma once

#include <memory>
#include <string_view>

#include "core/error.hpp"

namespace korvane {

class UncertaintyBackend;
using BackendBox = std::unique_ptr<UncertaintyBackend>;

class UncertaintyBackend {
 public:
  virtual ~UncertaintyBackend() = default;

  // A new owned object equal to this one.
  virtual BackendBox clone_box() const = 0;

  virtual double mean() const = 0;
  virtual double std_dev() const = 0;

  // Each operation leaves the receiver and `other` unchanged and returns a new object.
  virtual Result<BackendBox> propagate_add(const UncertaintyBackend& other) const = 0;
  virtual Result<BackendBox> propagate_sub(const UncertaintyBackend& other) const = 0;
  virtual Result<BackendBox> propagate_mul(const UncertaintyBackend& other) const = 0;
  virtual Result<BackendBox> propagate_div(const UncertaintyBackend& other) const = 0;
  virtual Result<BackendBox> propagate_pow(double exponent) const = 0;
  // `function` is one of "sin", "cos", "tan", "tanh", "exp", "log" (natural) and "abs".
  virtual Result<BackendBox> propagate_function(std::string_view function) const = 0;
  // The same amount in a unit `factor` times smaller (2 km as 2000 m): a change of unit,
  // not arithmetic. By default propagate_mul by the exact factor, which scales the spread
  // of every model that propagates one; a model whose arithmetic carries its spread
  // unchanged (the Python module's tensor backend) scales it here.
  virtual Result<BackendBox> in_scaled_unit(double factor) const;

  // "gaussian", "moments", "monte_carlo", "unscented" or "tensor".
  virtual std::string_view get_model_name() const = 0;

 protected:
  UncertaintyBackend() = default;
  // Copies go through clone_box; these are for implementations only (no slicing).
  UncertaintyBackend(const UncertaintyBackend&) = default;
  UncertaintyBackend& operator=(const UncertaintyBackend&) = default;
};

}  // namespace korvane
