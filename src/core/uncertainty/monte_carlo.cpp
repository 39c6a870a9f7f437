// MonteCarloBackend: drawing sample arrays, the sample-by-sample operations and the
// sample statistics.
#include "core/uncertainty/monte_carlo.hpp"

#include <cmath>
#include <limits>
#include <memory>
#include <new>

#include "core/fault.hpp"
#include "core/uncertainty/pointwise.hpp"
#include "core/uncertainty/random.hpp"

namespace korvane {

namespace {

// An uninitialised array of `count` samples, or std::bad_alloc when it cannot be had
// (the count does not fit an index, or the memory is not there).
Eigen::ArrayXd sample_array(std::uint64_t count) {
  if (count > static_cast<std::uint64_t>(std::numeric_limits<Eigen::Index>::max())) throw std::bad_alloc();
  return Eigen::ArrayXd(static_cast<Eigen::Index>(count));
}

Eigen::ArrayXd constant_array(std::uint64_t count, double value) {
  Eigen::ArrayXd samples = sample_array(count);
  samples.setConstant(value);
  return samples;
}

// `count` draws mean + spread·z, or copies of `mean` for a zero spread.
Result<Eigen::ArrayXd> normal_samples(std::uint64_t count, double mean, double spread) {
  if (spread == 0.0) return constant_array(count, mean);
  if (!std::isfinite(spread))
    return std::unexpected(KorvaneError::generic("variation parameter is non-finite in (log)normal distribution"));
  Eigen::ArrayXd samples = sample_array(count);
  if (samples.size() == 0) return samples;  // a thread that draws nothing never makes its generator
  random::Generator& generator = random::thread_generator();
  for (Eigen::Index i = 0; i < samples.size(); ++i) samples[i] = mean + spread * generator.next_normal();
  return samples;
}

}  // namespace

Result<MonteCarloBackend> MonteCarloBackend::from_stats(std::uint64_t count, double mean, double spread) {
  KORVANE_TRY(Eigen::ArrayXd samples, normal_samples(count, mean, spread));
  return MonteCarloBackend(std::move(samples));
}

Result<Eigen::ArrayXd> MonteCarloBackend::ensure_samples(std::uint64_t count, const UncertaintyBackend& other) {
  const double mean = other.mean();
  const double spread = other.std_dev();
  return normal_samples(count, mean, spread);
}

MonteCarloBackend MonteCarloBackend::constant(std::uint64_t count, double value) {
  return MonteCarloBackend(constant_array(count, value));
}

MonteCarloBackend MonteCarloBackend::combined(BinaryOp op, const Eigen::ArrayXd& right) const {
  switch (op) {
    case BinaryOp::Add: return MonteCarloBackend(samples_ + right);
    case BinaryOp::Sub: return MonteCarloBackend(samples_ - right);
    case BinaryOp::Mul: return MonteCarloBackend(samples_ * right);
    case BinaryOp::Div: return MonteCarloBackend(samples_ / right);
  }
  throw InternalFault("unknown binary operation");
}

MonteCarloBackend MonteCarloBackend::powered(double exponent) const {
  return MonteCarloBackend(samples_.unaryExpr([exponent](double x) { return std::pow(x, exponent); }));
}

MonteCarloBackend MonteCarloBackend::applied(std::string_view function) const {
  const PointFunction f = point_function(function);
  if (f == nullptr) return *this;
  return MonteCarloBackend(samples_.unaryExpr(f));
}

BackendBox MonteCarloBackend::clone_box() const { return std::make_unique<MonteCarloBackend>(*this); }

double MonteCarloBackend::mean() const {
  if (samples_.size() == 0) return 0.0;
  double sum = 0.0;
  for (const double x : samples_) sum += x;
  return sum / static_cast<double>(samples_.size());
}

namespace {

// Welford's running sum of squared deviations. A fused multiply-add is exactly rounded
// wherever it is computed, so the copy built for processors with FMA instructions (one
// instruction instead of a library call per sample) gives the same bits as the other.
#if defined(__x86_64__) && defined(__ELF__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define KORVANE_FMA_CLONES __attribute__((target_clones("fma", "default")))
#endif
#endif
#ifndef KORVANE_FMA_CLONES
#define KORVANE_FMA_CLONES
#endif

KORVANE_FMA_CLONES double squared_deviations(const double* samples, std::size_t n) {
  double mean = 0.0;
  double squares = 0.0;
  double k = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = samples[i];
    k += 1.0;
    const double old_mean = mean;
    mean = old_mean + (x - old_mean) / k;
    squares = std::fma(x - mean, x - old_mean, squares);
  }
  return squares;
}

}  // namespace

double MonteCarloBackend::std_dev() const {
  if (samples_.size() == 0) return std::numeric_limits<double>::quiet_NaN();
  const double squares = squared_deviations(samples_.data(), static_cast<std::size_t>(samples_.size()));
  return std::sqrt(squares / static_cast<double>(samples_.size()));
}

Result<BackendBox> MonteCarloBackend::with_redrawn(BinaryOp op, const UncertaintyBackend& other) const {
  KORVANE_TRY(const Eigen::ArrayXd right, ensure_samples(size(), other));
  return std::make_unique<MonteCarloBackend>(combined(op, right));
}

Result<BackendBox> MonteCarloBackend::propagate_add(const UncertaintyBackend& other) const {
  return with_redrawn(BinaryOp::Add, other);
}
Result<BackendBox> MonteCarloBackend::propagate_sub(const UncertaintyBackend& other) const {
  return with_redrawn(BinaryOp::Sub, other);
}
Result<BackendBox> MonteCarloBackend::propagate_mul(const UncertaintyBackend& other) const {
  return with_redrawn(BinaryOp::Mul, other);
}
Result<BackendBox> MonteCarloBackend::propagate_div(const UncertaintyBackend& other) const {
  return with_redrawn(BinaryOp::Div, other);
}

Result<BackendBox> MonteCarloBackend::propagate_pow(double exponent) const {
  return std::make_unique<MonteCarloBackend>(powered(exponent));
}

Result<BackendBox> MonteCarloBackend::propagate_function(std::string_view function) const {
  return std::make_unique<MonteCarloBackend>(applied(function));
}

}  // namespace korvane
