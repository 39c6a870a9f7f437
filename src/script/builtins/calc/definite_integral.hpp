// The definite integral of an expression text over one variable between two real
// bounds, by an adaptive numeric rule that samples the integrand, or the symbolic
// antiderivative at finite bounds where the engine finds one that the rule confirms.
#pragma once

#include <string_view>

#include "core/error.hpp"
#include "core/quantity/quantity.hpp"
#include "script/interpreter/value.hpp"

namespace korvane::script {

class KvnInterpreter;

// The bounds of a definite integral: their numbers, in `unit` where they carry one (else
// plain numbers), and each bound as it is where it holds an uncertainty (in `unit` too).
struct IntegralBounds {
  double a;
  double b;
  const SharedUnit* unit = nullptr;
  const Quantity* uncertain_a = nullptr;
  const Quantity* uncertain_b = nullptr;
};

// ∫ from a to b of `integrand` d`variable`, the integrand read with the interpreter's
// global functions spliced in and evaluated over a copy of its globals (which stay as
// they are), the variable read as the variable wherever it stands (also inside a unit
// written after a number). Either bound may be infinite. With bounds in a unit the
// variable is sampled as a Quantity in it. A sample with a unit of its own, and with
// bounds in a unit every sample, is counted in the unit of the first such sample (km and
// m converted, a temperature with an offset from absolute zero, as products take it; a
// plain 0 counts in any unit); one of another dimension fails "Cannot integrate: the
// integrand is in '{u}' at {v} = {p} but in '{w}' at {v} = {q}".
//
// The result is a Number where the integrand and the bounds are plain exact numbers,
// else a Quantity in the integrand's unit times the bounds' (a difference of it: 0 degC
// to 10 degC is 10 K wide), exactly 0 for equal bounds. An uncertain integrand or bound
// gives the first-order uncertainty the script's arithmetic gives the same computation,
// correlated with the script through lineage: F at the bounds as they are where the
// antiderivative decides, else the integrand's full values summed with the estimate's
// weights at its nodes plus f(bound) times each uncertain bound's deviation (under the
// Monte Carlo and the other models, that model's own sums: a bound of Monte Carlo
// samples or sigma points goes through F, or the integral is sampled to each of its
// points, and the mean is the model's own).
//
// The adaptive rule decides; the exact F(b) - F(a) is returned where its samples agree
// with it. Fails with the parse error of the text, with "Failed to parse integrand
// expression" when the text holds no expression first, with "Cannot integrate: ..."
// when the integrand fails or gives no number strictly inside the interval (or is not
// finite at an uncertain bound; a domain error or a division by zero at an isolated
// point, the integrand evaluating beside it, is a sample that is not finite), with "Integral of {integrand} over [a, b] does not
// converge" where the rule sees growth without bound (a pole, a non-finite sample, a sum
// beyond the doubles), and with "Integral of {integrand} over [a, b] did not reach the
// tolerance within 200000 samples" where the samples or the doubles run out first.
Result<KvnValue> eval_definite_integral(std::string_view integrand, std::string_view variable,
                                        const KvnInterpreter& interpreter, const IntegralBounds& bounds);

// The same between plain bounds, as the number the result's text shows (100 km / 2 h as
// 13.88… m * s^-1).
Result<double> eval_definite_integral(std::string_view integrand, std::string_view variable,
                                      const KvnInterpreter& interpreter, double a, double b);

// The same with bounds in `unit` (a and b its numbers).
Result<Quantity> eval_definite_integral(std::string_view integrand, std::string_view variable,
                                        const KvnInterpreter& interpreter, double a, double b, const SharedUnit& unit);

}  // namespace korvane::script
