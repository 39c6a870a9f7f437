// The definite integral of an expression text over one variable between two real
// bounds, by an adaptive numeric rule that samples the integrand, or the symbolic
// antiderivative at finite bounds where the engine finds one that the rule confirms.
#pragma once

#include <string_view>

#include "core/error.hpp"
#include "core/quantity/quantity.hpp"

namespace korvane::script {

class KvnInterpreter;

// ∫ from a to b of `integrand` d`variable`, the integrand read with the interpreter's
// global functions spliced in and evaluated over a copy of its globals (which stay as
// they are), the variable read as the variable wherever it stands (also inside a unit
// written after a number). Either bound may be infinite. The result is a bare
// magnitude: a Quantity integrand counts by the number its text shows. The adaptive rule decides; the exact F(b) - F(a) is
// returned where its samples agree with it. Fails with the parse error of the text,
// with "Failed to parse integrand expression" when the text holds no expression first,
// with "Cannot integrate: ..." when the integrand fails or gives no number strictly
// inside the interval, with "Integral of {integrand} over [a, b] does not converge"
// where the rule sees growth without bound (a pole, a non-finite sample, a sum beyond
// the doubles), and with "Integral of {integrand} over [a, b] did not reach the
// tolerance within 200000 samples" where the samples or the doubles run out first.
Result<double> eval_definite_integral(std::string_view integrand, std::string_view variable,
                                      const KvnInterpreter& interpreter, double a, double b);

// The same with bounds in `unit` (a and b its numbers): the variable is sampled as a
// Quantity in `unit`, so that an integrand whose unit needs the variable's is read as
// the script reads it, and the result is a Quantity in the integrand's unit times
// `unit` (a difference of it: 0 degC to 10 degC is 10 K wide). The samples are counted
// in the unit of the first (km and m converted, a temperature with an offset from
// absolute zero, as products take it); one of another dimension fails "Cannot
// integrate: the integrand is in '{u}' at {v} = {p} but in '{w}' at {v} = {q}". The
// antiderivative is evaluated over Quantities in `unit` too.
Result<Quantity> eval_definite_integral(std::string_view integrand, std::string_view variable,
                                        const KvnInterpreter& interpreter, double a, double b, const SharedUnit& unit);

}  // namespace korvane::script
