// Adaptive quadrature for definite integrals: 100 equal panels first, then the panel
// whose two estimates disagree most is halved until they agree over the interval or
// the integral is judged not to converge. The ends of the interval are never sampled.
#pragma once

#include <functional>

#include "core/error.hpp"

namespace korvane::script {

// The integrand at a point strictly inside the interval: a value, or the error that
// ends the integral.
using QuadratureIntegrand = std::function<Result<double>(double)>;

// A converged integral and the tolerance its error estimate met.
struct QuadratureResult {
  double value;
  double tolerance;
};

// ∫ f over [lo, hi], lo < hi, sampled strictly inside. Each inner panel is sampled at
// its ends, its midpoint and the midpoint ± h/(2√3): Simpson's rule and the two-point
// Gauss rule estimate it, their difference bounds its error, and the panel counts
// h/30 · (2, 9, 8, 9, 2) · those samples (exact for degree 5). The halves of an inner
// panel take the smaller of that bound and the change of the estimate from the whole
// to the halves. A panel at an end of the interval is sampled inside only: the Gauss
// rule estimates it and its difference from the midpoint rule, ten times over, bounds
// its error, so that halving refines it towards the end. The worst panel is halved
// until the errors sum to at most 1e-10 of |∫ f| (or 1e-14 of ∫ |f|, whichever is
// larger). Fails with `divergence` when a sample or the sum of the estimates is not
// finite, when the worst panel is too narrow to halve, or when the integrand has been
// sampled 200 000 times; an error of `f` is returned as it is. Bounds too far apart
// for their difference to be a double are halved, with f(2u) doubled.
Result<QuadratureResult> integrate_adaptive(const QuadratureIntegrand& f, double lo, double hi,
                                            const KorvaneError& divergence);

}  // namespace korvane::script
