// The moments model: first-order propagation per independent source where each source
// carries its own variance and third central moment, so that skewness survives
// arithmetic. MomentsBackend is its value.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/uncertainty/lineage.hpp"
#include "core/uncertainty/shapes.hpp"
#include "core/uncertainty/trait_def.hpp"

namespace korvane {

// One source's part in a value: the value moves by coefficient × source; the source has
// this variance and third central moment.
struct SourceMoments {
  double coefficient;
  double variance;
  double third;
  bool operator==(const SourceMoments&) const = default;
};

struct MomentTerm {
  SourceId id;
  SourceMoments moments;
  bool operator==(const MomentTerm&) const = default;
};

// The sources of a moments value in strictly ascending id order (ids from NEXT_ID);
// empty for a value without spread. No stored coefficient is zero, infinite or NaN.
class MomentLineage {
 public:
  MomentLineage() = default;
  // One source; `moments` is stored as given.
  static MomentLineage single(SourceId id, SourceMoments moments);

  // `acc` plus `other` scaled by x: coefficients of shared ids add, the variance and
  // third moment of `acc`'s entry stay. In the uncorrelated mode the result is instead
  // one fresh source (coefficient 1) carrying the summed totals, or nothing when both
  // totals are zero; a fresh id is drawn either way.
  static MomentLineage combine(const MomentLineage& acc, const MomentLineage& other, double x);
  // Every coefficient times x; a zero or non-finite x gives the empty list.
  static MomentLineage scale(const MomentLineage& list, double x);

  std::span<const MomentTerm> terms() const { return terms_; }
  std::size_t size() const { return terms_.size(); }
  // V = Σ coefficient²·variance and T = Σ coefficient³·third, in list order.
  double total_variance() const;
  double total_third() const;

  bool operator==(const MomentLineage&) const = default;

 private:
  std::vector<MomentTerm> terms_;
};

class MomentsBackend final : public UncertaintyBackend {
 public:
  MomentsBackend(MomentLineage terms, double mean, std::uint8_t shape)
      : terms_(std::move(terms)), mean_(mean), shape_(shape) {}

  // A measurement quoted as `value` +sigma_plus −sigma_minus: the dimidiated moments of
  // the half-widths on one fresh source (drawn also when both are zero), the mean
  // shifted from the quoted mode to the long-tailed side.
  static Result<MomentsBackend> measured(double value, double sigma_minus, double sigma_plus);

  // f(a, b) with partial derivatives ja and jb. Operands of different shapes are refused.
  static Result<MomentsBackend> combine(double ja, const MomentsBackend& a, double jb, const MomentsBackend& b);

  // x^p: m^p with the sources scaled by p·m^(p-1); for p > 0 other than 1 a zero mean
  // gives the exact 0.
  MomentsBackend powered(double exponent) const;
  // f(x) for a function `named_function` knows; any other name is refused.
  Result<MomentsBackend> applied(std::string_view function) const;

  const MomentLineage& terms() const { return terms_; }
  std::uint8_t shape() const { return shape_; }
  double total_variance() const { return terms_.total_variance(); }
  double total_third() const { return terms_.total_third(); }

  // Read-outs through the stored shape: the half-widths; the moments (shift, V, T); the
  // quoted value (the mean minus the shift). Each fails when the shape cannot express
  // the totals.
  Result<HalfWidths> sigmas() const;
  Result<ShapeMoments> moments() const;
  Result<double> mode() const;

  BackendBox clone_box() const override;
  double mean() const override { return mean_; }
  // √V, or 0 when V is not positive (NaN included).
  double std_dev() const override;
  // Against another backend, that operand counts as one fresh symmetric source.
  Result<BackendBox> propagate_add(const UncertaintyBackend& other) const override;
  Result<BackendBox> propagate_sub(const UncertaintyBackend& other) const override;
  Result<BackendBox> propagate_mul(const UncertaintyBackend& other) const override;
  Result<BackendBox> propagate_div(const UncertaintyBackend& other) const override;
  Result<BackendBox> propagate_pow(double exponent) const override;
  Result<BackendBox> propagate_function(std::string_view function) const override;
  std::string_view get_model_name() const override { return "moments"; }

 private:
  enum class Operation { Add, Sub, Mul, Div };
  Result<BackendBox> with_independent(Operation operation, const UncertaintyBackend& other) const;

  MomentLineage terms_;
  double mean_;
  std::uint8_t shape_;
};

}  // namespace korvane
