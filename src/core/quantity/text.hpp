// The two texts users see everywhere: a plain number (`format_float`) and a quantity
// (`Quantity::to_string_with_precision`, which rounds the spread to one significant
// digit, two when that digit is 1, and the mean to the same place), with the small
// rounding helpers they share.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace korvane {

// "0.0" for zero; the exponent form below 1e-4 and from 1e16 ("1e-5", "1.5e16",
// "inf"); otherwise the shorter of the shortest round-trip text and the value cut at
// 15 significant digits, with ".0" appended when there is no point ("100.0", "NaN.0").
std::string format_float(double x);

class RationalUnit;

// The factor from a number in `unit` to the number written beside `unit.repr()`: the
// unit's scale where that text names no scale (`RationalUnit::repr_names_scale`) and
// the scale differs from 1 by more than 1e-9, so that 2 km·km is written 2000000 beside
// "m^2", as the quantity text writes it; else 1.
double repr_number_scale(const RationalUnit& unit);

// Whether moving a unit's scale into a number kept it: a finite number stays finite, one
// other than 0 stays other than 0, and a number the scale moved keeps all its digits
// (it does not land below the smallest normal float). `after` is `before` times the scale.
inline bool scale_moved_cleanly(double before, double after) {
  // Below the smallest normal float a number keeps fewer digits than it had.
  const bool lost_digits = after != before && after != 0.0 && std::fabs(after) < std::numeric_limits<double>::min();
  return !(std::isfinite(before) && !std::isfinite(after)) && !(before != 0.0 && after == 0.0) && !lost_digits;
}

// The factor from a number in `unit` to the number the quantity text
// (`Quantity::to_string_with_precision`) writes: the unit's scale where the unit has no
// display name and the scale differs from 1 by more than 1e-9, the text then naming
// the unit of scale 1 (100 km / 2 h shows as 13.88… m * s^-1); else 1.
double text_number_scale(const RationalUnit& unit);

// The unit text the quantity text writes after its number: the unit's text, or, where
// the number is scaled (`text_number_scale`), the text of the unit of scale 1 (100 N *
// 1 cm shows as "1.0 J"); empty where it writes none.
std::string text_unit(const RationalUnit& unit);

namespace number_rounding {

// 10^k by squaring in double arithmetic; the reciprocal of 10^|k| for negative k.
double pow10(std::int32_t k);
// Halves away from zero: v + 0.49999999999999994 with v's sign, truncated.
double round_half_away(double v);
// floor(log10 v) as a 32-bit integer, saturating; 0 for NaN.
std::int32_t lg(double v);

}  // namespace number_rounding

}  // namespace korvane
