// Binary operators of a class, written once: the operands are read as instances of the
// class or, for a class that promotes numbers, a Python float or int made into a value.
// Python calls the same slot for `q * 2.0` and for the reflected `2.0 * q`, with the
// operands in written order, so the operator's function always sees them as written.
//
//   Ref product(const Quantity& a, const Quantity& b);
//   slot(Py_nb_multiply, &binary_operator<Quantity, product, dimensionless_quantity>)
//
// An operand of any other kind gives NotImplemented, so Python tries the other operand.
#pragma once

#include <cstddef>
#include <optional>
#include <type_traits>

#include "python/binding/class_def.hpp"
#include "python/binding/interpreter_lock.hpp"

namespace korvane::python {

// The promotion of a class that takes no numbers: none.
inline constexpr std::nullptr_t kNoPromotion = nullptr;

template <auto Promote>
inline constexpr bool kPromotes = !std::is_same_v<decltype(Promote), std::nullptr_t>;

// One operand of a binary operator. The room for a promoted value exists only for a
// class that promotes numbers (values can be large, and operators are hot).
template <class T, auto Promote = kNoPromotion>
class Operand {
 public:
  // Reads `object`: 1 when it is an instance of the class of T (read under a shared
  // borrow, or for a class that no entry point writes, once no writer holds it) or a
  // float or int that `Promote` (T from a double) made into a value; 0 when it is
  // neither; -1 with the exception set.
  int read(PyObject* object) {
    const int matches = instance_check<T>(object);
    if (matches != 0) {
      if (matches < 0) return -1;
      Instance<T>* instance = instance_of<T>(object);
      const bool unwritten = kWrittenByNoEntry<T> && instance->borrow.free_of_writer();
      if (!unwritten && !borrow_.take(instance->borrow)) return -1;
      value_ = &instance->value;
      return 1;
    }
    if constexpr (!kPromotes<Promote>) {
      return 0;
    } else {
      if (!PyFloat_Check(object) && !PyLong_Check(object)) return 0;
      const double number = PyFloat_AsDouble(object);  // an int beyond a double raises OverflowError
      if (number == -1.0 && PyErr_Occurred()) return -1;
      promoted_.emplace(Promote(number));
      value_ = &*promoted_;
      return 1;
    }
  }

  bool promoted() const {
    if constexpr (kPromotes<Promote>)
      return promoted_.has_value();
    else
      return false;
  }
  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_; }

 private:
  struct Nothing {};
  const T* value_ = nullptr;
  [[no_unique_address]] std::conditional_t<kPromotes<Promote>, std::optional<T>, Nothing> promoted_;
  SharedBorrow borrow_;
};

// The slot function of a binary operator (nb_multiply, nb_add, ...): Fn(left, right)
// with both operands read as values of T; NotImplemented unless at least one operand is
// an instance of the class of T and the other one reads as a value too.
template <class T, auto Fn, auto Promote = kNoPromotion>
PyObject* binary_operator(PyObject* left, PyObject* right) noexcept {
  return guarded_ref([&]() -> Ref {
    Operand<T, Promote> a;
    Operand<T, Promote> b;
    const int left_read = a.read(left);
    if (left_read < 0) return error_set();
    const int right_read = left_read == 1 ? b.read(right) : 0;
    if (right_read < 0) return error_set();
    if (left_read == 0 || right_read == 0 || (a.promoted() && b.promoted())) return not_implemented();
    return Fn(*a, *b);
  });
}

// The slot function of nb_power for a class whose power takes no modulus: Fn(base,
// exponent) as for `binary_operator`; the third operand of pow(a, b, m) is accepted and
// ignored.
template <class T, auto Fn, auto Promote = kNoPromotion>
PyObject* power_ignoring_modulus(PyObject* base, PyObject* exponent, PyObject*) noexcept {
  return binary_operator<T, Fn, Promote>(base, exponent);
}

// Which operand of a binary operator may be the instance: the left one only (q - x,
// q / x), or either one (q + x and x + q, q * x and x * q).
enum class InstanceSide { left, either };

// The slot function of a binary operator whose class takes any other operand as it is:
// Fn(instance value, other object), the instance's value always first, also for the
// reflected form x + q. NotImplemented when no operand on an allowed side is an
// instance of the class of T. When both are, the left one is the instance.
template <class T, auto Fn, InstanceSide Side>
PyObject* instance_operator(PyObject* left, PyObject* right) noexcept {
  return guarded_ref([&]() -> Ref {
    PyObject* self = left;
    PyObject* other = right;
    const int left_matches = instance_check<T>(left);
    if (left_matches < 0) return error_set();
    if (left_matches == 0) {
      if constexpr (Side == InstanceSide::left) {
        return not_implemented();
      } else {
        const int right_matches = instance_check<T>(right);
        if (right_matches <= 0) return right_matches < 0 ? error_set() : not_implemented();
        self = right;
        other = left;
      }
    }
    SharedBorrow borrow;
    if (!borrow.take(instance_of<T>(self)->borrow)) return error_set();
    return Fn(static_cast<const T&>(instance_of<T>(self)->value), other);
  });
}

}  // namespace korvane::python
