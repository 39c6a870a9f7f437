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
#include "script/builtins/calc/adaptive_quadrature.hpp"

namespace korvane::script {

// The most samples one Gauss–Kronrod integral takes before it gives way, beyond twice
// the samples of its first panels past the first.
inline constexpr std::size_t kKronrodBudget = 24 * 15;

// The most of the integrand's variation (IntegrandPieces::variation: radians of an
// oscillation, e-folds, ratios of a divisor's sizes) that one first panel takes whole:
// a peak exp(-k (x - c)^2) that varies so little is wider than the gaps between its 15
// samples. Beyond it, the interval starts in equal panels of at most kVariationPerPanel
// each, so that no oscillation or peak the text shows lies between the samples of a
// panel whose two rules then agree by chance.
inline constexpr double kVariationOfOnePanel = 32.0;
inline constexpr double kVariationPerPanel = 2.0;

// The most first panels: an integrand that varies more is left to the panel rule.
inline constexpr std::size_t kKronrodMostFirstPanels = 400;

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
// `variation` is the integrand's variation over [lo, hi] (infinite where not known): the
// interval starts in ceil(variation / kVariationPerPanel) equal panels where it passes
// kVariationOfOnePanel, nothing where that passes kKronrodMostFirstPanels; the budget
// grows by twice the samples of the panels added.
Result<std::optional<QuadratureResult>> integrate_gauss_kronrod(const QuadratureIntegrand& f, double lo, double hi,
                                                                const double* noise,
                                                                std::vector<QuadratureNode>& nodes,
                                                                const std::function<bool()>& wanted,
                                                                double rounding = 0.0,
                                                                double rounding_share = kRoundingShare,
                                                                double variation = 0.0);

}  // namespace korvane::script
