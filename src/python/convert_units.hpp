// Conversions between Python objects and unit values, shared by the classes that take
// or hand out units and exponents.
#pragma once

#include "core/units/rational.hpp"
#include "python/binding/ref.hpp"

namespace korvane::python {

// A power as `u ** p` takes it: an int (anything with __index__) within 64 bits, or a
// (numerator, denominator) tuple of ints. False with the exception set: TypeError for
// another kind, ValueError for a zero denominator or a fraction whose lowest terms
// leave 64 bits.
bool exponent_from_py(PyObject* object, Fraction& out);

// The entries of a dict {symbol: exponent}, each exponent a (numerator, denominator)
// tuple, an int or a number read as a float and turned into a fraction; values that
// give no entry (zero, NaN, anything unreadable) are left out. False with ValueError
// for a zero denominator or a tuple beyond 64 bits, or with the error of reading the
// dict or a symbol.
bool dimension_map_from_dict(PyObject* dict, DimensionMap& out);

// {symbol: (numerator, denominator)} in the unit's entry order.
Ref dimensions_to_py(const RationalUnit& unit);

}  // namespace korvane::python
