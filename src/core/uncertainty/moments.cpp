// The moments model: merging and scaling moment lists, arithmetic against other models,
// powers, named functions, measurements and their read-outs.
#include "core/uncertainty/moments.hpp"

#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "core/fault.hpp"
#include "core/sorted_merge.hpp"
#include "core/uncertainty/gaussian.hpp"
#include "core/uncertainty/mode.hpp"

namespace korvane {

namespace {

int compare_ids(const MomentTerm& a, const MomentTerm& b) { return a.id < b.id ? -1 : (a.id > b.id ? 1 : 0); }

BackendBox boxed(MomentsBackend value) { return std::make_unique<MomentsBackend>(std::move(value)); }

}  // namespace

// --- MomentLineage ---------------------------------------------------------------

MomentLineage MomentLineage::single(SourceId id, SourceMoments moments) {
  // The coefficient is not checked for storability; every caller here passes 1.0.
  MomentLineage list;
  list.terms_.push_back({id, moments});
  return list;
}

MomentLineage MomentLineage::combine(const MomentLineage& acc, const MomentLineage& other, double x) {
  // In this mode the scaled totals are summed: acc V = 1 and other V = 4 with x = 0.5 give V = 2.
  // The third moment scales by x³.
  if (CONFIGURED.load() == PropagationMode::Uncorrelated) {
    const double variance = acc.total_variance() + x * x * other.total_variance();
    const double third = acc.total_third() + x * (x * x) * other.total_third();
    // The id is drawn before the zero test, so the counter advances even when nothing is kept.
    const SourceId id = Lineage::fresh_id();
    // A NaN total counts as non-zero.
    if (variance != 0.0 || third != 0.0) return single(id, {1.0, variance, third});
    return {};
  }
  MomentLineage result;
  result.terms_.reserve(acc.size() + other.size());
  // Only storable coefficients are kept, which preserves the class rule that none is zero or
  // non-finite.
  const auto append = [&result](SourceId id, double coefficient, const SourceMoments& source) {
    if (is_storable(coefficient)) result.terms_.push_back({id, {coefficient, source.variance, source.third}});
  };
  merge_sorted(
      acc.terms_, other.terms_, compare_ids,
      [&](const MomentTerm& a) { append(a.id, a.moments.coefficient, a.moments); },
      [&](const MomentTerm& b) { append(b.id, x * b.moments.coefficient, b.moments); },
      [&](const MomentTerm& a, const MomentTerm& b) {
        // Shared ids can cancel: coefficients 1 and 2 with x = −0.5 sum to 0, and that term is
        // dropped.
        append(a.id, a.moments.coefficient + x * b.moments.coefficient, a.moments);
      });
  return result;
}

MomentLineage MomentLineage::scale(const MomentLineage& list, double x) {
  MomentLineage result;
  if (!is_storable(x)) return result;
  result.terms_.reserve(list.size());
  for (const MomentTerm& term : list.terms_) {
    const double coefficient = term.moments.coefficient * x;
    if (is_storable(coefficient))
      result.terms_.push_back({term.id, {coefficient, term.moments.variance, term.moments.third}});
  }
  return result;
}

double MomentLineage::total_variance() const {
  double sum = 0.0;
  for (const MomentTerm& term : terms_) {
    const double c = term.moments.coefficient;
    // Example: coefficient 2 with variance 0.25 adds 1 to V.
    sum += c * c * term.moments.variance;
  }
  return sum;
}

double MomentLineage::total_third() const {
  double sum = 0.0;
  for (const MomentTerm& term : terms_) {
    const double c = term.moments.coefficient;
    // The cube keeps the sign of the coefficient, so a negative coefficient flips the skew: c = −1
    // contributes −third.
    sum += c * c * c * term.moments.third;
  }
  return sum;
}

// --- MomentsBackend --------------------------------------------------------------

Result<MomentsBackend> MomentsBackend::measured(double value, double sigma_minus, double sigma_plus) {
  KORVANE_TRY(const ShapeMoments moments, DimidiatedGaussian::moments_from_sigmas(sigma_minus, sigma_plus));
  const SourceId id = Lineage::fresh_id();
  MomentLineage terms;
  if (moments.variance != 0.0 || moments.third != 0.0)
    terms = MomentLineage::single(id, {1.0, moments.variance, moments.third});
  // The mean is the quoted value plus the shape's shift; mode() later subtracts a shift recomputed
  // from the totals.
  return MomentsBackend(std::move(terms), value + moments.shift, static_cast<std::uint8_t>(ShapeKind::Dimidiated));
}

Result<MomentsBackend> MomentsBackend::combine(double ja, const MomentsBackend& a, double jb,
                                               const MomentsBackend& b) {
  // Shapes are compared before anything is merged, so a refused combination draws no ids.
  if (a.shape_ != b.shape_)
    return std::unexpected(KorvaneError::generic(
        "Cannot combine asymmetric values built with different shapes: the moments add, but the (sigma-, sigma+) "
        "read-out would be ambiguous. Rebuild the operands with one shape."));
  // Merging into the empty list first scales a's terms by ja. In the uncorrelated mode each of the
  // two calls collapses its result into a fresh source, drawing two ids.
  MomentLineage terms = MomentLineage::combine(MomentLineage::combine({}, a.terms_, ja), b.terms_, jb);
  return MomentsBackend(std::move(terms), ja * a.mean_ + jb * b.mean_, a.shape_);
}

MomentsBackend MomentsBackend::powered(double exponent) const {
  // The exact zero keeps this value's shape, so it can still combine with same-shaped operands.
  if (power_gives_exact_zero(mean_, exponent)) return MomentsBackend({}, 0.0, shape_);
  const double factor = exponent * std::pow(mean_, exponent - 1.0);
  return MomentsBackend(MomentLineage::scale(terms_, factor), std::pow(mean_, exponent), shape_);
}

Result<MomentsBackend> MomentsBackend::applied(std::string_view function) const {
  // Unlike the Gaussian model, an unknown name is an error here rather than the identity.
  const auto known = named_function(function, mean_);
  if (!known) {
    return std::unexpected(
        KorvaneError::generic(fmt::format("{} is not implemented for the moments model", function)));
  }
  const auto [value, derivative] = *known;
  return MomentsBackend(MomentLineage::scale(terms_, derivative), value, shape_);
}

Result<HalfWidths> MomentsBackend::sigmas() const {
  return sigmas_from_moments(shape_, total_variance(), total_third());
}

Result<ShapeMoments> MomentsBackend::moments() const {
  // V and T are returned as computed here; only the shift comes from the round trip through the
  // half-widths.
  const double variance = total_variance(), third = total_third();
  KORVANE_TRY(const HalfWidths half_widths, sigmas_from_moments(shape_, variance, third));
  KORVANE_TRY(const ShapeMoments shape, moments_from_sigmas(shape_, half_widths.minus, half_widths.plus));
  return ShapeMoments{shape.shift, variance, third};
}

Result<double> MomentsBackend::mode() const {
  KORVANE_TRY(const ShapeMoments moments, this->moments());
  return mean_ - moments.shift;
}

BackendBox MomentsBackend::clone_box() const { return std::make_unique<MomentsBackend>(*this); }

double MomentsBackend::std_dev() const {
  const double variance = total_variance();
  // A NaN V fails `> 0`, so the result is 0 rather than NaN.
  return variance > 0.0 ? std::sqrt(variance) : 0.0;
}

// The other operand enters as one fresh symmetric source of its variance.
Result<BackendBox> MomentsBackend::with_independent(Operation operation, const UncertaintyBackend& other) const {
  const double mb = other.mean();
  // The zero test happens before any id is drawn or any division is made; −0.0 counts as zero.
  if (operation == Operation::Div && mb == 0.0)
    return std::unexpected(error::DivisionByZero{"Division by zero in uncertainty propagation"});
  const double sigma_b = other.std_dev();
  const double vb = sigma_b * sigma_b;
  // This draws an id even when the other operand has no spread.
  const SourceId id = Lineage::fresh_id();
  // Only the other operand's variance enters, with third moment 0, so any skew it had is lost.
  const MomentLineage other_terms = vb != 0.0 ? MomentLineage::single(id, {1.0, vb, 0.0}) : MomentLineage();

  switch (operation) {
    case Operation::Add:
    case Operation::Sub: {
      const MomentsBackend b(other_terms, mb, shape_);
      // Subtraction is combine with jb = −1. The temporary operand is given this shape, so the
      // shape check passes.
      KORVANE_TRY(MomentsBackend result, combine(1.0, *this, operation == Operation::Add ? 1.0 : -1.0, b));
      return boxed(std::move(result));
    }
    case Operation::Mul: {
      // Product rule: a's coefficients are multiplied by b's mean and b's source by a's mean; for
      // a = 2, b = 3 these are 3 and 2.
      MomentLineage terms = MomentLineage::combine(MomentLineage::combine({}, terms_, mb), other_terms, mean_);
      return boxed(MomentsBackend(std::move(terms), mean_ * mb, shape_));
    }
    case Operation::Div: {
      MomentLineage terms =
          MomentLineage::combine(MomentLineage::combine({}, terms_, 1.0 / mb), other_terms, -mean_ / (mb * mb));
      return boxed(MomentsBackend(std::move(terms), mean_ / mb, shape_));
    }
  }
  // Reached only if `operation` holds a value outside the four enumerators.
  throw InternalFault("unknown binary operation");
}

Result<BackendBox> MomentsBackend::propagate_add(const UncertaintyBackend& other) const {
  return with_independent(Operation::Add, other);
}
Result<BackendBox> MomentsBackend::propagate_sub(const UncertaintyBackend& other) const {
  return with_independent(Operation::Sub, other);
}
Result<BackendBox> MomentsBackend::propagate_mul(const UncertaintyBackend& other) const {
  return with_independent(Operation::Mul, other);
}
Result<BackendBox> MomentsBackend::propagate_div(const UncertaintyBackend& other) const {
  return with_independent(Operation::Div, other);
}

// `powered` has no failing case, so the result is always a box.
Result<BackendBox> MomentsBackend::propagate_pow(double exponent) const { return boxed(powered(exponent)); }

Result<BackendBox> MomentsBackend::propagate_function(std::string_view function) const {
  KORVANE_TRY(MomentsBackend result, applied(function));
  return boxed(std::move(result));
}

}  // namespace korvane
