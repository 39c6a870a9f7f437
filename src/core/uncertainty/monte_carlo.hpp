// MonteCarloBackend: an uncertain number as a list of normal samples, propagated sample
// by sample. Samples are drawn from the calling thread's generator; there is no seed.
#pragma once

#include <Eigen/Core>

#include <cstdint>
#include <string_view>

#include "core/uncertainty/operation.hpp"
#include "core/uncertainty/trait_def.hpp"

namespace korvane {

class MonteCarloBackend final : public UncertaintyBackend {
 public:
  // The count that scalar quantities ask for in the Monte Carlo mode.
  static constexpr std::uint64_t kDefaultSampleCount = 1000;

  explicit MonteCarloBackend(Eigen::ArrayXd samples) : samples_(std::move(samples)) {}

  // `count` draws mean + spread·z in draw order; a zero spread (either sign) gives
  // copies of `mean` without drawing. An infinite or NaN spread draws nothing and fails
  // with Generic "variation parameter is non-finite in (log)normal distribution".
  // Throws std::bad_alloc when the array cannot be had.
  static Result<MonteCarloBackend> from_stats(std::uint64_t count, double mean, double spread);

  // `count` samples standing for `other`: fresh draws with its mean and standard
  // deviation (its own representation is never consulted), or copies of its mean when
  // its standard deviation is zero. Fails as `from_stats` on a non-finite deviation.
  static Result<Eigen::ArrayXd> ensure_samples(std::uint64_t count, const UncertaintyBackend& other);

  // `count` copies of `value`.
  static MonteCarloBackend constant(std::uint64_t count, double value);

  const Eigen::ArrayXd& samples() const { return samples_; }
  std::uint64_t size() const { return static_cast<std::uint64_t>(samples_.size()); }

  // Samples a_i op b_i, this value always on the left; `right` has as many samples.
  MonteCarloBackend combined(BinaryOp op, const Eigen::ArrayXd& right) const;
  // Every sample raised to `exponent` (IEEE power).
  MonteCarloBackend powered(double exponent) const;
  // The named function applied to every sample; an unknown name gives a copy.
  MonteCarloBackend applied(std::string_view function) const;

  BackendBox clone_box() const override;
  // The sum in index order over the count; 0 without samples.
  double mean() const override;
  // The population deviation by Welford's one-pass update; NaN without samples.
  double std_dev() const override;
  // The other operand is replaced by `ensure_samples` with this value's count.
  Result<BackendBox> propagate_add(const UncertaintyBackend& other) const override;
  Result<BackendBox> propagate_sub(const UncertaintyBackend& other) const override;
  Result<BackendBox> propagate_mul(const UncertaintyBackend& other) const override;
  Result<BackendBox> propagate_div(const UncertaintyBackend& other) const override;
  Result<BackendBox> propagate_pow(double exponent) const override;
  Result<BackendBox> propagate_function(std::string_view function) const override;
  std::string_view get_model_name() const override { return "monte_carlo"; }

 private:
  Result<BackendBox> with_redrawn(BinaryOp op, const UncertaintyBackend& other) const;

  Eigen::ArrayXd samples_;
};

}  // namespace korvane
