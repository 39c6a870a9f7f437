// Definite integrals inside an integrand's text in closed form: a call
// integral("g", "t", lo, hi) whose integrand g (spliced) and bounds are entire functions
// (sums, products, differences, non-negative integer powers, positive constants raised to
// a power, exp, sin, cos, division by a literal) and whose antiderivative G
// the engine finds, also entire, is G(hi) - G(lo). Anything that can have a pole, a
// branch point or a jump (division by an expression, ln, sqrt, other powers, abs, tan,
// comparisons, conditionals), a unit or an uncertainty keeps the call as it is. Beside
// it, what the text of an integrand and of the integrals inside it shows of its pieces:
// where it is smooth, and where its kinks and jumps stand.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace korvane {
class RationalUnit;
}

namespace korvane::script {

class KvnInterpreter;

// The calc integral is what the name `integral` calls in `interpreter`: imported by
// `use`, bound to nothing else.
bool calls_calc_integral(const KvnInterpreter& interpreter);

// `text`, an integrand already spliced and read in `variables`, written again with every
// call of the calc integral over plain bounds replaced by its closed form, calls inside
// the inner integrands first (to a depth of 8, at most 256 calls in all); nothing where the text calls no such
// integral or one of them has no closed form (the text then keeps no string). The
// integrand's log is the natural one, as everywhere in an integrand. Only the
// interrupt's error (or a depth guard's) is returned.
Result<std::optional<std::string>> inner_integrals_closed(std::string_view text,
                                                          std::span<const std::string_view> variables,
                                                          const KvnInterpreter& interpreter);

// What the text of an integrand shows of it over [lo, hi] of its variable.
struct IntegrandPieces {
  // Analytic on the interval but at `breaks`: sums, differences, products, quotients and
  // powers, exp, sin, cos, and sqrt, ln, tan, a division or a power whose argument
  // interval arithmetic on the text keeps away from 0 (or from tan's poles) over the
  // interval; a root or a power with an exponent above 0 that is no whole number, of a
  // base nowhere negative whose zeros the text shows (at an end, or at a break: an affine
  // piece's zero, that of abs's argument or of a side of min or max), a piece with a
  // singular end there; literals may carry units and uncertainties; calls of the calc
  // integral count whose integrands, spliced, are so over the range their bounds span,
  // their placeholders read as names bound to their codes' ranges (to a depth of 8, at
  // most 256 calls in all).
  bool smooth;
  // The points strictly inside where a kink or a jump stands that the text shows: the
  // zero of an argument of abs, of the difference of the two arguments of min or max, or
  // of the difference of a comparison that chooses between two values (`c ? a : b`),
  // affine in the variable; the zeros of a root's base as above; and where a bound of an
  // inner integral, affine in the variable, meets a break of its integrand. Sorted, each
  // once; also gathered where the integrand is not shown smooth elsewhere.
  std::vector<double> breaks;
  // A bound on the rounding error of one sample as the script computes it, by the same
  // interval arithmetic (each step's rounding and its operands' carried through its
  // slope); 0 where the ranges are not all known.
  double rounding = 0.0;
  // How much the integrand can change over the interval, as a count of the features a
  // rule must resolve (oscillations, e-folds, peaks): the sum, over the calls of exp,
  // sin and cos, of how far their arguments move (radians, e-folds), and over each
  // divisor, root's or logarithm's argument and base of a power, of the ratio of its
  // largest size to its smallest, less 1, inner integrals' included; infinite where a
  // range is not known.
  double variation = 0.0;
};

// The pieces of `text`, an integrand already spliced and read in `variable`, over
// [lo, hi] (finite, lo < hi). A smooth piece has no pole, branch point, kink or jump for
// a rule to miss between its samples. Only the interrupt's error (or a depth guard's) is
// returned.
Result<IntegrandPieces> integrand_pieces(std::string_view text, std::string_view variable, double lo, double hi,
                                         const KvnInterpreter& interpreter);

// The bound on one sample's rounding (as `IntegrandPieces::rounding`) of `text` whose
// variable is a quantity in `unit` between lo and hi (finite, lo <= hi), every value
// counted in coherent units: the variable, each literal with a unit (or unit the splice
// writes) and each name bound to an exact quantity converted, so that x/(1 nm) for x in
// nm is the plain number it is. 0 where the ranges are not all known: calls of
// integrals, units with an offset, uncertain quantities. Only the interrupt's error (or
// a depth guard's) is returned.
Result<double> coherent_rounding(std::string_view text, std::string_view variable, double lo, double hi,
                                 const RationalUnit& unit, const KvnInterpreter& interpreter);

}  // namespace korvane::script
