// Adaptive quadrature for definite integrals: 100 equal panels first, then the panel
// whose error bound is largest is halved until the bounds sum to the tolerance, the
// integrand is seen to grow without bound, or the samples or the doubles run out. The
// ends of the interval are never sampled.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "core/error.hpp"

namespace korvane::script {

// The integrand at a point strictly inside the interval: a value, or the error that
// ends the integral.
using QuadratureIntegrand = std::function<Result<double>(double)>;

// How the refinement ended.
enum class QuadratureStop {
  Converged,       // the error bounds sum to at most the tolerance
  Growth,          // growth without bound: a sample or the sum is not finite, or a panel's
                   // width times its largest |f| stops shrinking as it is halved
  Unresolved,      // converged but for panels that the doubles cannot halve further, whose
                   // bounds sum to more than the tolerance
  Exhausted,       // the sample budget ran out, or the first panels were too narrow to sample
  Confirmed,       // the first estimate resolved the integrand and agrees with the exact value
                   // given within the tolerance
};

struct QuadratureResult {
  QuadratureStop stop;
  double value;      // the estimate, summed from the lower end up
  double error;      // the sum of the panels' error bounds
  double tolerance;  // max(1e-10 |∫ f|, 1e-14 ∫ |f|, min(floor, share ∫ |f|)) of the estimate
  bool all_zero;     // every sample was exactly 0
  double magnitude;  // the estimate of ∫ |f|
};

// The most of ∫ |f| that the rounding of the samples' own arithmetic adds to the
// tolerance of an integral that stands alone.
inline constexpr double kRoundingShare = 1e-9;

// The most samples one integral takes.
inline constexpr std::size_t kQuadratureBudget = 200'000;

// ∫ f over [lo, hi], lo < hi, sampled strictly inside. Each panel is sampled at its
// midpoint and the midpoint ± h/(2√3), and shares the samples at its ends with its
// neighbours. A panel with both ends sampled counts h/30 · (2, 9, 8, 9, 2) · its samples
// (exact for degree 5) and is bounded by |Simpson - Gauss|; the change of that estimate
// on halving bounds the halves instead where it is smaller and the halves' differences
// fell as they do where the rule resolves the integrand, not as across a jump or a kink,
// below which the halves keep a share of their parent's bound and the change itself; a panel of the first 100
// whose samples do not lie on a line is bounded by its width times its largest |f| until
// it has been halved once and its halves judged (five samples cannot see a kink or a
// jump at 0.317 or 0.683 of it), its halves keeping its difference between them. A
// panel at an end of the
// interval, or beside a sample that is not finite, counts by the Gauss rule and is
// bounded by the larger of ten times its difference from the midpoint rule and its
// width times the largest |f| sampled on it (its inner end included), so that it is
// refined until what it cannot see is below the tolerance: cut an eighth of its width
// from the unsampled end, the rest an ordinary panel; one at an end that is 0 at every
// sample is cut so until it is narrower than 1e-10 of the interval. Where a panel's
// width times its largest |f| stops falling as it is halved (|x - c|^-0.95 and
// steeper), the integrand grows without bound. One sample inside a panel that is not
// finite, among finite ones, is left unsampled by halving the panel; more is growth. A
// panel the doubles cannot halve keeps its bound where the same product over its inner
// samples was seen to fall as it was halved (a pole between two doubles gives a large
// finite sample that the halves beside it keep at an end) and where, beside it,
// d · |f(m ± d) - f(m ± 2d)| falls as d shrinks from 2^24 to 2^16 of its widths (a weak
// pole on a large smooth part, whose product falls with the smooth part's), else it is
// growth; the others are refined until all the bounds sum to the tolerance, or where
// such panels take more than half of it, only until the others' bounds are below it and
// below theirs. An error of `f` is returned
// as it is, and the interrupt is polled before every sample. Where `exact` holds the
// integral's exact value (an antiderivative's), the rule stops at the first estimate
// of 100 panels when that confirms it (Confirmed): no sample is anything but finite,
// every panel's difference is a small share of its integral (no pole, jump or kink
// shows) and the estimate agrees with `exact` within the tolerance. Bounds too far
// apart for their difference to be a double are halved, with f(2u) doubled.
Result<QuadratureResult> integrate_adaptive(const QuadratureIntegrand& f, double lo, double hi,
                                            std::optional<double> exact = std::nullopt);

// A sample point of the panels a finished integral kept, and the weight its estimate
// gives the sample there (a point shared by two panels once, their weights summed).
struct QuadratureNode {
  double x;
  double weight;
};

// The same, also handing back in `nodes`, where `wanted()` asks for them once the rule
// has finished, the points and weights whose weighted sum is the estimate, from the
// lower end up, so that a caller can sum other values of the integrand at the same
// points (its uncertain parts) by the same rule. Nothing is gathered otherwise.
// `floor` (0 for none) is the least tolerance, up to `floor_share` of ∫ |f|: the error
// that the rounding of the integrand's own arithmetic puts into the integral (ln(1 + x)
// for x near 1e-7 carries the rounding of 1 + x, a billionth of its value). An integrand
// whose samples are rounder than that share allows (cos(x) - 1 near 0) is not answered.
Result<QuadratureResult> integrate_adaptive(const QuadratureIntegrand& f, double lo, double hi,
                                            std::vector<QuadratureNode>& nodes, const std::function<bool()>& wanted,
                                            std::optional<double> exact = std::nullopt, double floor = 0.0,
                                            double floor_share = kRoundingShare);

}  // namespace korvane::script
