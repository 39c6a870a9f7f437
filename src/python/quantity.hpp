// The Python class Quantity: its class description for the classes and conversions that
// hand out or take quantities, and the arithmetic members that quantity_arithmetic.cpp
// defines for the class's tables in quantity.cpp.
#pragma once

#include "core/quantity/quantity.hpp"
#include "python/binding/args.hpp"
#include "python/binding/class_def.hpp"

namespace korvane::python {

template <>
ClassDef& class_def<Quantity>();

// A new Python Quantity (of the base class) holding `quantity`, or the quantity built in
// place from a value and a unit. Every quantity handed to Python passes here or through
// the same rule in the constructor (unpickling included): one whose unit's text hides a
// scale (2 km·m is "m^2" at scale 1000) is made in the coherent unit of that text, mean
// and spread times the scale and its lineage kept, so that its number is the one its
// text names; named and prefixed units stay as they are.
Ref quantity_to_py(Quantity quantity);
Ref quantity_to_py(UncertaintyValue&& value, const SharedUnit& unit);

// Visits the Python objects `quantity` holds (the value and spread of a tensor-backed
// one), for the cycle collector's traversal of an instance holding it.
int visit_python_objects(const Quantity& quantity, visitproc visit, void* arg);

namespace quantity_arithmetic {

// q + x, q - x, q * x, q / x with q the instance and x any operand (coerced).
Ref add(const Quantity& q, PyObject* x);
// x + q with the instance q on the right: as add, the result in x's unit where add
// would give q's (two numbers without dimensions of different scales).
Ref added_to(const Quantity& q, PyObject* x);
Ref subtract(const Quantity& q, PyObject* x);
Ref multiply(const Quantity& q, PyObject* x);
Ref true_divide(const Quantity& q, PyObject* x);
// The slots of + and - (q + x with the instance on either side, q - x with it on the
// left): two exact quantities of the same unit are summed at once, without the shared
// borrows (no entry point writes a Quantity) or the operand coercion; every other
// operand pair goes through add or subtract.
PyObject* add_slot(PyObject* left, PyObject* right) noexcept;
PyObject* subtract_slot(PyObject* left, PyObject* right) noexcept;
// q ** p and pow(q, p, m): NotImplemented unless the base is a Quantity; m is ignored.
Ref power(PyObject* base, PyObject* exponent, PyObject* modulus);
Ref negative(const Quantity& q);
Ref absolute(const Quantity& q);
// == and != (ordering is NotImplemented).
Ref compare(PyObject* self, PyObject* other, int op);

// The methods: sin, cos, tan (an angle in radians), exp, log, tanh (a number without
// dimensions, its scale brought in; any other unit is a TypeError), sqrt, and approx_eq.
Ref sin(const Quantity& q);
Ref cos(const Quantity& q);
Ref tan(const Quantity& q);
Ref exp(const Quantity& q);
Ref log(const Quantity& q);
Ref tanh(const Quantity& q);
Ref sqrt(const Quantity& q);
Ref approx_eq(const Quantity& q, const Borrowed<Quantity>& other, const Omittable<double>& rel_tol,
              const Omittable<double>& abs_tol);

}  // namespace quantity_arithmetic

}  // namespace korvane::python
