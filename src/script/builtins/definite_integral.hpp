// The definite integral of an expression text over one variable between two real
// bounds, by an adaptive numeric rule that samples the integrand, or the symbolic
// antiderivative at finite bounds where the engine finds one that the rule confirms.
#pragma once

#include <string_view>

#include "core/error.hpp"

namespace korvane::script {

class KvnInterpreter;

// ∫ from a to b of `integrand` d`variable`, the integrand read with the interpreter's
// global functions spliced in and evaluated over a copy of its globals (which stay as
// they are). Either bound may be infinite. The result is a bare magnitude: a Quantity
// integrand counts by its mean. The adaptive rule decides; the exact F(b) - F(a) is
// returned where its samples agree with it. Fails with the parse error of the text,
// with "Failed to parse integrand expression" when the text holds no expression first,
// with "Cannot integrate: ..." when the integrand fails or gives no number strictly
// inside the interval, with "Integral of {integrand} over [a, b] does not converge"
// where the rule sees growth without bound (a pole, a non-finite sample, a sum beyond
// the doubles), and with "Integral of {integrand} over [a, b] did not reach the
// tolerance within 200000 samples" where the samples or the doubles run out first.
Result<double> eval_definite_integral(std::string_view integrand, std::string_view variable,
                                      const KvnInterpreter& interpreter, double a, double b);

}  // namespace korvane::script
