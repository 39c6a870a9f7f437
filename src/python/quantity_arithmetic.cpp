// Quantity arithmetic, functions and comparisons for Python. Sums and differences
// demand identical units and never convert, with two exceptions: temperatures of a unit
// with an offset, and numbers without dimensions. Two temperatures in one such unit add
// as absolute temperatures and differ by a difference in the absolute unit; a
// temperature plus or minus a difference in an offset-free unit stays in its own unit;
// numbers without dimensions of different scales (a ratio of centimetres to metres, a
// plain number) add with their scales brought in. Products, quotients and powers combine
// the units, a temperature taken in its absolute unit first. sin, cos and tan take an
// angle in radians; the functions take the scale of a unit without dimensions and refuse
// any other unit as the script does (TypeError). Every failure of the uncertainty
// propagation is raised as ArithmeticError with the error's display text.
#include <optional>
#include <string_view>

#include "core/units/fraction.hpp"
#include "core/units/relations.hpp"
#include "python/binding/errors.hpp"
#include "python/binding/operators.hpp"
#include "python/operands.hpp"
#include "python/quantity.hpp"

namespace korvane::python::quantity_arithmetic {
namespace {

// A result, or the ArithmeticError of its error.
Ref arithmetic_result(Result<UncertaintyValue>&& value, const SharedUnit& unit) {
  if (!value) return raise(PyExc_ArithmeticError, value.error());
  return quantity_to_py(std::move(*value), unit);
}

Ref arithmetic_result(Result<Quantity> quantity) {
  if (!quantity) return raise(PyExc_ArithmeticError, quantity.error());
  return quantity_to_py(std::move(*quantity));
}

// `value` in `from`'s scale brought into `to`'s (equal dimensions, no offsets); a
// tensor-backed value's spread is scaled too.
Result<UncertaintyValue> rescaled(const UncertaintyValue& value, const RationalUnit& from, const RationalUnit& to) {
  const double factor = from.scale() / to.scale();
  if (from.scale() == to.scale() || factor == 1.0) return value;
  return value.in_scaled_unit(factor);
}

// A temperature plus or minus a difference: `difference` (in `difference_unit`, with no
// offset) brought into the scale of `unit`, which has one; the result in `unit`. The
// temperature's value is the first operand of the propagation.
template <BinaryOp Op>
Ref shifted(const UncertaintyValue& temperature, const SharedUnit& unit, const UncertaintyValue& difference,
            const RationalUnit& difference_unit) {
  Result<UncertaintyValue> brought = rescaled(difference, difference_unit, *unit);
  if (!brought) return raise(PyExc_ArithmeticError, brought.error());
  return arithmetic_result(temperature.propagate(Op, *brought), unit);
}

// `temperature` has an offset and `difference` the same dimensions and none.
bool temperature_and_difference(const RationalUnit& temperature, const RationalUnit& difference) {
  return is_affine(temperature) && !is_affine(difference) && same_dimensions(temperature, difference);
}

// A number without dimensions in a unit of no offset: a plain number, or a ratio such as
// 50 cm / 1 m held at scale 0.01.
bool plain_ratio(const RationalUnit& unit) { return unit.is_dimensionless() && !is_affine(unit); }

// The sum or difference of two numbers without dimensions of different scales, in the
// left operand's unit with the right one's scale brought in, as the script adds them
// (70 % + 1 is 170 %, 1 + 70 % is 1.7). `q` is the Quantity instance, on the right when
// `reflected`; its value is the first operand of the propagation.
template <BinaryOp Op>
Ref plain_sum(const Quantity& q, const UncertaintyValue& x, const RationalUnit& x_unit, bool reflected) {
  if (reflected) {
    Result<UncertaintyValue> brought = rescaled(q.value(), q.unit(), x_unit);
    if (!brought) return raise(PyExc_ArithmeticError, brought.error());
    return arithmetic_result(brought->propagate(Op, x), SharedUnit(x_unit));
  }
  Result<UncertaintyValue> brought = rescaled(x, x_unit, q.unit());
  if (!brought) return raise(PyExc_ArithmeticError, brought.error());
  return arithmetic_result(q.value().propagate(Op, *brought), q.shared_unit());
}

// q + x or q - x, or x + q when `reflected` (the instance q on the right of +).
template <BinaryOp Op, bool reflected = false>
Ref sum(const Quantity& q, PyObject* x) {
  return extract_value_and_unit(x, [&](const UncertaintyValue& value, const RationalUnit& unit) {
    if (!same_unit(unit, q.unit())) {
      if (temperature_and_difference(q.unit(), unit)) return shifted<Op>(q.value(), q.shared_unit(), value, unit);
      // A difference plus a temperature is the temperature raised by it; a difference
      // minus a temperature means nothing and stays refused.
      if (Op == BinaryOp::Add && temperature_and_difference(unit, q.unit()))
        return shifted<Op>(value, SharedUnit(unit), q.value(), q.unit());
      // Two temperatures on different scales differ by a difference on the left one's.
      if (Op == BinaryOp::Sub && is_affine(q.unit()) && is_affine(unit) && same_dimensions(q.unit(), unit))
        return arithmetic_result(q.sub(Quantity(value, unit)));
      if (plain_ratio(q.unit()) && plain_ratio(unit)) return plain_sum<Op>(q, value, unit, reflected);
      // A plain number beside a temperature: the refusal says how a difference is written.
      if (is_affine(q.unit()) && plain_ratio(unit))
        return raise(PyExc_TypeError, "Unit mismatch: " + plain_number_beside_temperature(q.unit()));
      return raise(PyExc_TypeError, "Unit mismatch");
    }
    // Two temperatures add as absolute temperatures (20 degC + 5 degC is 571.3 K) and
    // differ by a difference in their difference unit (80 degC - 20 degC is 60 delta_degC),
    // as the script computes them; a rise is written as a difference (20 degC + 5 K).
    if (is_affine(q.unit()))
      return arithmetic_result(Op == BinaryOp::Add ? q.add(Quantity(value, unit)) : q.sub(Quantity(value, unit)));
    // Two exact numbers: the propagation's result, the exact sum or difference of the
    // means, made directly.
    if (q.value().is_exact() && value.is_exact()) {
      const double mean = Op == BinaryOp::Add ? q.mean() + value.mean() : q.mean() - value.mean();
      return quantity_to_py(UncertaintyValue::exact(mean), q.shared_unit());
    }
    return arithmetic_result(q.value().propagate(Op, value), q.shared_unit());
  });
}

// The product or quotient of two values in their units.
template <BinaryOp Op>
Ref combined(const UncertaintyValue& left, const RationalUnit& left_unit, const UncertaintyValue& right,
             const RationalUnit& right_unit) {
  Result<UncertaintyValue> result = left.propagate(Op, right);
  if (!result) return raise(PyExc_ArithmeticError, result.error());
  // Exponents beyond 64 bits are refused, never wrapped.
  Result<RationalUnit> unit =
      Op == BinaryOp::Mul ? exact_product(left_unit, right_unit) : exact_quotient(left_unit, right_unit);
  if (!unit) return raise(PyExc_ArithmeticError, unit.error());
  return quantity_to_py(std::move(*result), *unit);
}

// A temperature in a unit with an offset takes part in a product, a quotient or a power
// in its absolute unit (25 degC as 298.15 K), as in the script.
template <BinaryOp Op>
Ref product(const Quantity& q, PyObject* x) {
  return to_backend(x, [&](const UncertaintyValue& value, const RationalUnit& unit) {
    if (!is_affine(q.unit()) && !is_affine(unit)) return combined<Op>(q.value(), q.unit(), value, unit);
    Result<Quantity> left = q.to_delta();
    if (!left) return raise(PyExc_ArithmeticError, left.error());
    Result<Quantity> right = Quantity(value, unit).to_delta();
    if (!right) return raise(PyExc_ArithmeticError, right.error());
    return combined<Op>(left->value(), left->unit(), right->value(), right->unit());
  });
}

// left + right or left - right when both are Quantity instances holding exact numbers
// of the same unit: the result `sum` gives them, made without its borrows and coercion.
// nullopt for any other pair, which then takes the general path.
template <BinaryOp Op>
std::optional<Ref> exact_sum(PyObject* left, PyObject* right) {
  PyTypeObject* type = type_object<Quantity>();
  if (type == nullptr) return error_set();
  if (!PyObject_TypeCheck(left, type) || !PyObject_TypeCheck(right, type)) return std::nullopt;
  auto* a = instance_of<Quantity>(left);
  auto* b = instance_of<Quantity>(right);
  if (!a->borrow.free_of_writer() || !b->borrow.free_of_writer()) return std::nullopt;
  const Quantity& q = a->value;
  const Quantity& x = b->value;
  if (!q.value().is_exact() || !x.value().is_exact() || !same_unit(x.unit(), q.unit())) return std::nullopt;
  if (is_affine(q.unit())) return std::nullopt;
  const double mean = Op == BinaryOp::Add ? q.mean() + x.mean() : q.mean() - x.mean();
  return quantity_to_py(UncertaintyValue::exact(mean), q.shared_unit());
}

// The function of the number a quantity without dimensions is: its unit's scale brought
// into the mean and spread first (1 s / (10 kOhm * 47 uF) is 2.13, not 0.00213), as the
// script's functions do.
Ref function_of_number(const Quantity& q, std::string_view name) {
  const RationalUnit& unit = q.unit();
  if (unit.scale() == 1.0) return arithmetic_result(q.value().propagate_function(name), dimensionless_unit());
  Result<UncertaintyValue> plain = rescaled(q.value(), unit, dimensionless_unit());
  if (!plain) return raise(PyExc_ArithmeticError, plain.error());
  return arithmetic_result(plain->propagate_function(name), dimensionless_unit());
}

// exp, log or tanh: a quantity with dimensions (an angle included) is refused with the
// script's message, as TypeError.
Ref function(const Quantity& q, std::string_view name) {
  if (!q.unit().is_dimensionless()) return raise(PyExc_TypeError, q.transcendental(name, name).error());
  return function_of_number(q, name);
}

// sin, cos or tan: an angle at any scale is taken in radians (the sine of 30 deg is
// 0.5), mean and spread, as the script takes it; a number without dimensions as
// `function_of_number` takes it; any other unit is refused with the script's message.
Ref trig(const Quantity& q, std::string_view name) {
  if (is_angle(q.unit())) return arithmetic_result(q.trig(name));
  if (!q.unit().is_dimensionless()) return raise(PyExc_TypeError, q.trig(name).error());
  return function_of_number(q, name);
}

}  // namespace

Ref add(const Quantity& q, PyObject* x) { return sum<BinaryOp::Add>(q, x); }
Ref added_to(const Quantity& q, PyObject* x) { return sum<BinaryOp::Add, true>(q, x); }
Ref subtract(const Quantity& q, PyObject* x) { return sum<BinaryOp::Sub>(q, x); }
Ref multiply(const Quantity& q, PyObject* x) { return product<BinaryOp::Mul>(q, x); }
Ref true_divide(const Quantity& q, PyObject* x) { return product<BinaryOp::Div>(q, x); }

namespace {

// The slot of + or -: the direct path for two exact quantities of one unit, else the
// general operator `General` with the instance on the left, and for + with a left operand
// that is no Quantity, `Reflected` with the instance on the right.
template <BinaryOp Op, Ref (*General)(const Quantity&, PyObject*), Ref (*Reflected)(const Quantity&, PyObject*)>
PyObject* sum_slot(PyObject* left, PyObject* right) noexcept {
  PyObject* result = nullptr;
  const bool done = guarded([&] {
    std::optional<Ref> sum = exact_sum<Op>(left, right);
    if (sum) result = sum->release();
    return sum.has_value();
  }, true);
  if (done) return result;
  result = instance_operator<Quantity, General, InstanceSide::left>(left, right);
  if constexpr (Reflected != nullptr) {
    if (result == Py_NotImplemented) {
      Py_DECREF(result);
      return instance_operator<Quantity, Reflected, InstanceSide::either>(left, right);
    }
  }
  return result;
}

}  // namespace

PyObject* add_slot(PyObject* left, PyObject* right) noexcept {
  return sum_slot<BinaryOp::Add, add, added_to>(left, right);
}

PyObject* subtract_slot(PyObject* left, PyObject* right) noexcept {
  return sum_slot<BinaryOp::Sub, subtract, nullptr>(left, right);
}

Ref power(PyObject* base, PyObject* exponent, PyObject*) {
  const int is_quantity = instance_check<Quantity>(base);
  if (is_quantity <= 0) return is_quantity < 0 ? error_set() : not_implemented();
  SharedBorrow borrow;
  if (!borrow.take(instance_of<Quantity>(base)->borrow)) return error_set();
  const Quantity& stored = instance_of<Quantity>(base)->value;
  const double p = PyFloat_AsDouble(exponent);
  if (p == -1.0 && PyErr_Occurred()) return error_set();
  // A temperature is raised in its absolute unit, as in a product.
  std::optional<Quantity> in_absolute_unit;
  if (is_affine(stored.unit())) {
    Result<Quantity> delta = stored.to_delta();
    if (!delta) return raise(PyExc_ArithmeticError, delta.error());
    in_absolute_unit.emplace(std::move(*delta));
  }
  const Quantity& q = in_absolute_unit ? *in_absolute_unit : stored;
  const Fraction fraction = fraction_from_double(p).value_or(Fraction{0, 1});
  Result<UncertaintyValue> value = q.value().propagate_pow(p);
  if (!value) return raise(PyExc_ArithmeticError, value.error());
  Result<RationalUnit> unit = exact_power(q.unit(), fraction.num, fraction.den);
  if (!unit) return raise(PyExc_ArithmeticError, unit.error());
  return quantity_to_py(std::move(*value), *unit);
}

Ref negative(const Quantity& q) {
  return arithmetic_result(UncertaintyValue::exact(0.0).propagate_sub(q.value()), q.shared_unit());
}

Ref absolute(const Quantity& q) { return arithmetic_result(q.value().propagate_function("abs"), q.shared_unit()); }

Ref sin(const Quantity& q) { return trig(q, "sin"); }
Ref cos(const Quantity& q) { return trig(q, "cos"); }
Ref tan(const Quantity& q) { return trig(q, "tan"); }
Ref exp(const Quantity& q) { return function(q, "exp"); }
Ref log(const Quantity& q) { return function(q, "log"); }
Ref tanh(const Quantity& q) { return function(q, "tanh"); }

Ref sqrt(const Quantity& q) { return arithmetic_result(q.sqrt()); }

Ref approx_eq(const Quantity& q, const Borrowed<Quantity>& other, const Omittable<double>& rel_tol,
              const Omittable<double>& abs_tol) {
  return to_py(q.approx_eq(*other, rel_tol.value.value_or(0.1), abs_tol.value.value_or(1e-5)));
}

Ref compare(PyObject* self, PyObject* other, int op) {
  if (op == Py_NE) {
    Ref equal = Ref::steal(PyObject_RichCompare(self, other, Py_EQ));
    if (!equal) return equal;
    const int truth = PyObject_IsTrue(equal.get());
    if (truth < 0) return error_set();
    return to_py(truth == 0);
  }
  if (op != Py_EQ) return not_implemented();
  const int self_is_quantity = instance_check<Quantity>(self);
  if (self_is_quantity <= 0) return self_is_quantity < 0 ? error_set() : not_implemented();
  SharedBorrow borrow;
  if (!borrow.take(instance_of<Quantity>(self)->borrow)) return error_set();
  const Quantity& q = instance_of<Quantity>(self)->value;

  const int other_is_quantity = instance_check<Quantity>(other);
  if (other_is_quantity < 0) return error_set();
  if (other_is_quantity == 1) {
    SharedBorrow other_borrow;
    if (!other_borrow.take(instance_of<Quantity>(other)->borrow)) return error_set();
    const Quantity& y = instance_of<Quantity>(other)->value;
    return to_py(same_unit(q.unit(), y.unit()) && q.mean() == y.mean());
  }
  const double number = PyFloat_AsDouble(other);
  if (number == -1.0 && PyErr_Occurred()) {
    let_base_exception_pass();
    PyErr_Clear();
    return to_py(false);
  }
  return to_py(q.unit().is_dimensionless() && q.mean() == number);
}

}  // namespace korvane::python::quantity_arithmetic
