// Definite integrals inside an integrand's text in closed form: a call
// integral("g", "t", lo, hi) whose integrand g (spliced) and bounds are entire functions
// (sums, products, differences, non-negative integer powers, positive constants raised to
// a power, exp, sin, cos, division by a literal) and whose antiderivative G
// the engine finds, also entire, is G(hi) - G(lo). Anything that can have a pole, a
// branch point or a jump (division by an expression, ln, sqrt, other powers, abs, tan,
// comparisons, conditionals), a unit or an uncertainty keeps the call as it is. Beside
// it, the test of whether an integrand and the integrals inside it are smooth as written.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace korvane::script {

class KvnInterpreter;

// `text`, an integrand already spliced and read in `variables`, written again with every
// call of the calc integral over plain bounds replaced by its closed form, calls inside
// the inner integrands first (to a depth of 8, at most 256 calls in all); nothing where the text calls no such
// integral or one of them has no closed form (the text then keeps no string). The
// integrand's log is the natural one, as everywhere in an integrand. Only the
// interrupt's error (or a depth guard's) is returned.
Result<std::optional<std::string>> inner_integrals_closed(std::string_view text,
                                                          std::span<const std::string_view> variables,
                                                          const KvnInterpreter& interpreter);

// Whether `text`, an integrand already spliced and read in `variables`, is smooth as
// written: an entire function in the same terms, where literals may also carry units and
// uncertainties, and calls of the calc integral count whose bounds are smooth and whose
// integrands, spliced, are smooth in their own variable (to a depth of 8, at most 256
// calls in all). A smooth integrand has no pole, branch point, kink or jump for a rule
// to miss between its samples. Only the interrupt's error (or a depth guard's) is
// returned.
Result<bool> smooth_integrand(std::string_view text, std::span<const std::string_view> variables,
                              const KvnInterpreter& interpreter);

}  // namespace korvane::script
