// Adaptive Gauss–Kronrod quadrature for integrands that are costly to sample because
// each sample computes integrals of its own: 15-point Kronrod panels with the 7-point
// Gauss rule inside, the panel of largest |Kronrod - Gauss| halved until those sum to
// the tolerance. A smooth integrand is resolved in a panel or a few, so nested
// integrals cost 15 samples a level where the panel rule takes hundreds; anything the
// panels do not settle soon is left to the panel rule (nothing is returned).
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "core/error.hpp"
#include "script/builtins/adaptive_quadrature.hpp"

namespace korvane::script {

// The most samples one Gauss–Kronrod integral takes before it gives way.
inline constexpr std::size_t kKronrodBudget = 24 * 15;

// ∫ f over [lo, hi], lo < hi finite, sampled strictly inside: Converged where the panels'
// bounds (|Kronrod - Gauss|, and for the halves of a panel at least half the change of
// its estimate on halving, which across a jump or a kink stays of the order of its
// integral where the two rules agree by chance) sum to at most max(1e-10 |∫ f|, 1e-14 ∫ |f|, (hi - lo) · *noise),
// `noise` (where not null, read as the samples come in) being the largest absolute
// error of one sample (rounding of the integrals it computed), and min((hi - lo) ·
// rounding, rounding_share · ∫ |f|), `rounding` bounding the error of the sample's own
// arithmetic.
// Nothing where a sample
// fails or is not finite, the budget runs out or a panel cannot be halved: the panel
// rule then meets the failure where it samples. An error that ends the evaluation (the
// interrupt, polled before every sample) is returned as it is. `nodes` receives the
// points and weights of the estimate where `wanted()` asks for them once it has finished.
Result<std::optional<QuadratureResult>> integrate_gauss_kronrod(const QuadratureIntegrand& f, double lo, double hi,
                                                                const double* noise,
                                                                std::vector<QuadratureNode>& nodes,
                                                                const std::function<bool()>& wanted,
                                                                double rounding = 0.0,
                                                                double rounding_share = kRoundingShare);

}  // namespace korvane::script
