// Exponents and dimension dicts across the Python boundary.
#include "python/convert_units.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "python/binding/convert.hpp"
#include "python/binding/errors.hpp"

namespace korvane::python {
namespace {

constexpr const char* kZeroDenominator = "Exponent denominator must not be zero";
constexpr const char* kBadExponent = "Exponent must be an integer or a tuple (numerator, denominator)";

// Reads a signed 64-bit int from an int object; false (no exception left) when it is
// not an int or does not fit.
bool exact_int64(PyObject* object, std::int64_t& out) {
  if (!PyLong_Check(object)) return false;
  const long long value = PyLong_AsLongLong(object);
  if (value == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  out = value;
  return true;
}

// Reads an object with an index conversion (int, bool, NumPy integers) as a signed
// 64-bit int; false (no exception left) otherwise.
bool index_int64(PyObject* object, std::int64_t& out) {
  if (!PyIndex_Check(object)) return false;
  Ref index = Ref::steal(PyNumber_Index(object));
  if (!index) {
    let_base_exception_pass();
    PyErr_Clear();
    return false;
  }
  return exact_int64(index.get(), out);
}

enum class TupleExponent { NotOne, Valid, Refused };

// A tuple of exactly two ints within 64 bits, as a fraction in lowest terms. Refused,
// with ValueError, for a zero denominator or lowest terms beyond 64 bits.
TupleExponent tuple_exponent(PyObject* object, Fraction& out) {
  if (!PyTuple_Check(object) || PyTuple_Size(object) != 2) return TupleExponent::NotOne;
  std::int64_t num = 0, den = 0;
  if (!exact_int64(PyTuple_GetItem(object, 0), num) || !exact_int64(PyTuple_GetItem(object, 1), den))
    return TupleExponent::NotOne;
  if (den == 0) {
    raise(PyExc_ValueError, kZeroDenominator);
    return TupleExponent::Refused;
  }
  Result<Fraction> fraction = exact_exponent(num, den);
  if (!fraction) {
    raise(PyExc_ValueError, fraction.error());
    return TupleExponent::Refused;
  }
  out = *fraction;
  return TupleExponent::Valid;
}

// The exponent a dict value stands for; empty for a value that gives no entry.
bool dict_exponent(PyObject* value, std::optional<Fraction>& out) {
  out.reset();
  Fraction fraction;
  switch (tuple_exponent(value, fraction)) {
    case TupleExponent::Valid:
      out = fraction;
      return true;
    case TupleExponent::Refused:
      return false;
    case TupleExponent::NotOne:
      break;
  }
  std::int64_t integer = 0;
  if (index_int64(value, integer)) {
    out = Fraction{integer, 1};
    return true;
  }
  const double number = PyFloat_AsDouble(value);
  if (number == -1.0 && PyErr_Occurred()) {
    let_base_exception_pass();
    PyErr_Clear();
    return true;
  }
  if (number != 0.0) {
    if (const auto converted = fraction_from_double(number)) out = *converted;
  }
  return true;
}

}  // namespace

bool exponent_from_py(PyObject* object, Fraction& out) {
  std::int64_t integer = 0;
  if (index_int64(object, integer)) {
    out = Fraction{integer, 1};
    return true;
  }
  switch (tuple_exponent(object, out)) {
    case TupleExponent::Valid:
      return true;
    case TupleExponent::Refused:
      return false;
    case TupleExponent::NotOne:
      break;
  }
  raise(PyExc_TypeError, kBadExponent);
  return false;
}

bool dimension_map_from_dict(PyObject* dict, DimensionMap& out) {
  // A snapshot of the items: reading a value may run Python code that changes the dict.
  Ref items = Ref::steal(PyDict_Items(dict));
  if (!items) return false;
  const Py_ssize_t count = PyList_Size(items.get());
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* item = PyList_GetItem(items.get(), i);
    std::string symbol;
    if (!from_py(PyTuple_GetItem(item, 0), symbol)) return false;
    std::optional<Fraction> exponent;
    if (!dict_exponent(PyTuple_GetItem(item, 1), exponent)) return false;
    if (exponent && !exponent->is_zero()) out.insert_or_assign(std::move(symbol), *exponent);
  }
  return true;
}

Ref dimensions_to_py(const RationalUnit& unit) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return dict;
  for (const DimensionEntry& entry : unit.dimensions()) {
    Ref key = to_py(entry.symbol);
    Ref num = to_py(entry.exponent.num);
    Ref den = to_py(entry.exponent.den);
    if (!key || !num || !den) return error_set();
    Ref pair = Ref::steal(PyTuple_Pack(2, num.get(), den.get()));
    if (!pair || PyDict_SetItem(dict.get(), key.get(), pair.get()) < 0) return error_set();
  }
  return dict;
}

}  // namespace korvane::python
