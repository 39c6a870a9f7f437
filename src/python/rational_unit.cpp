// The Python class RationalUnit: a unit built from a dict of base-unit exponents or
// handed out by an operation through the unit-object cache.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "python/binding/entry.hpp"
#include "python/rational_unit.hpp"
#include "python/unit_cache.hpp"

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
    PyErr_Clear();
    return false;
  }
  return exact_int64(index.get(), out);
}

enum class TupleExponent { NotOne, Valid, ZeroDenominator };

// A tuple of exactly two ints within 64 bits, as a fraction in lowest terms.
TupleExponent tuple_exponent(PyObject* object, Fraction& out) {
  if (!PyTuple_Check(object) || PyTuple_Size(object) != 2) return TupleExponent::NotOne;
  std::int64_t num = 0, den = 0;
  if (!exact_int64(PyTuple_GetItem(object, 0), num) || !exact_int64(PyTuple_GetItem(object, 1), den))
    return TupleExponent::NotOne;
  if (den == 0) return TupleExponent::ZeroDenominator;
  out = Fraction::reduced(num, den);
  return TupleExponent::Valid;
}

// The exponent a dict value stands for: a (numerator, denominator) tuple, an integer,
// or a float turned into a fraction. Empty for a value that gives no entry (zero, NaN,
// anything unreadable). False with ValueError for a zero denominator.
bool dict_exponent(PyObject* value, std::optional<Fraction>& out) {
  out.reset();
  Fraction fraction;
  switch (tuple_exponent(value, fraction)) {
    case TupleExponent::Valid:
      out = fraction;
      return true;
    case TupleExponent::ZeroDenominator:
      raise(PyExc_ValueError, kZeroDenominator);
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
    PyErr_Clear();
    return true;
  }
  if (number != 0.0) {
    if (const auto converted = fraction_from_double(number)) out = *converted;
  }
  return true;
}

// Scale, offset and display name: the keywords the full pickled form carries.
bool apply_keywords(PyObject* kwargs, RationalUnit& unit) {
  if (kwargs == nullptr) return true;
  if (PyObject* scale = PyDict_GetItemString(kwargs, "scale")) {
    double value = 0.0;
    if (!convert_argument(scale, "scale", value)) return false;
    unit.set_scale(value);
  }
  if (PyObject* offset = PyDict_GetItemString(kwargs, "offset")) {
    double value = 0.0;
    if (!convert_argument(offset, "offset", value)) return false;
    unit.set_offset(value);
  }
  if (PyObject* name = PyDict_GetItemString(kwargs, "display_name"); name != nullptr && name != Py_None) {
    std::string value;
    if (!convert_argument(name, "display_name", value)) return false;
    unit.set_display_name(std::move(value));
  }
  return true;
}

// RationalUnit(dims) or RationalUnit(dims=...): a dict {symbol: exponent}; anything
// that is not a dict gives the dimensionless unit. The keywords scale, offset and
// display_name restore a unit from its full pickled form.
Ref construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  PyObject* dims = nullptr;
  if (args != nullptr && PyTuple_Size(args) > 0)
    dims = PyTuple_GetItem(args, 0);
  else if (kwargs != nullptr)
    dims = PyDict_GetItemString(kwargs, "dims");

  DimensionMap map;
  if (dims != nullptr && PyDict_Check(dims)) {
    // A snapshot of the items: reading a value may run Python code that changes the dict.
    Ref items = Ref::steal(PyDict_Items(dims));
    if (!items) return error_set();
    const Py_ssize_t count = PyList_Size(items.get());
    for (Py_ssize_t i = 0; i < count; ++i) {
      PyObject* item = PyList_GetItem(items.get(), i);
      std::string symbol;
      if (!from_py(PyTuple_GetItem(item, 0), symbol)) return error_set();
      std::optional<Fraction> exponent;
      if (!dict_exponent(PyTuple_GetItem(item, 1), exponent)) return error_set();
      if (exponent && !exponent->is_zero()) map.insert_or_assign(std::move(symbol), *exponent);
    }
  }
  RationalUnit unit = RationalUnit::new_from_dimensions(map);
  if (!apply_keywords(kwargs, unit)) return error_set();
  return wrap_as<RationalUnit>(type, std::move(unit));
}

Ref id(const RationalUnit& self) { return Ref::steal(PyLong_FromUnsignedLongLong(self.id())); }

Ref dimensions(const RationalUnit& self) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return dict;
  for (const DimensionEntry& entry : self.dimensions()) {
    Ref key = to_py(entry.symbol);
    Ref num = to_py(entry.exponent.num);
    Ref den = to_py(entry.exponent.den);
    if (!key || !num || !den) return error_set();
    Ref pair = Ref::steal(PyTuple_Pack(2, num.get(), den.get()));
    if (!pair || PyDict_SetItem(dict.get(), key.get(), pair.get()) < 0) return error_set();
  }
  return dict;
}

Ref repr(const RationalUnit& self) { return to_py(self.repr()); }

// The three options are accepted for compatibility and do not change the text.
Ref to_string(const RationalUnit& self, const std::optional<AnyObject>&, const Omittable<bool>&,
              const std::optional<AnyObject>&) {
  return to_py(self.repr());
}

// The id read as a signed 64-bit integer; -1 is reserved by Python for errors.
Py_hash_t hash(const RationalUnit& self) {
  const auto result = static_cast<Py_hash_t>(self.id());
  return result == -1 ? -2 : result;
}

template <RationalUnit (RationalUnit::*Op)(const RationalUnit&) const>
Ref combine(PyObject* left, PyObject* right) {
  const RationalUnit* a = value_if_instance<RationalUnit>(left);
  const RationalUnit* b = value_if_instance<RationalUnit>(right);
  if (a == nullptr || b == nullptr) return not_implemented();
  return get_cached_unit((a->*Op)(*b));
}

// u ** p and pow(u, p, m): p an integer or a (numerator, denominator) tuple; m unused.
Ref power(PyObject* base, PyObject* exponent, PyObject*) {
  const RationalUnit* unit = value_if_instance<RationalUnit>(base);
  if (unit == nullptr) return not_implemented();
  Fraction fraction;
  std::int64_t integer = 0;
  if (index_int64(exponent, integer)) {
    fraction = Fraction{integer, 1};
  } else {
    switch (tuple_exponent(exponent, fraction)) {
      case TupleExponent::Valid:
        break;
      case TupleExponent::ZeroDenominator:
        return raise(PyExc_ValueError, kZeroDenominator);
      case TupleExponent::NotOne:
        return raise(PyExc_TypeError, kBadExponent);
    }
  }
  return get_cached_unit(unit->pow(fraction.num, fraction.den));
}

// A coherent unit pickles as (RationalUnit, (dimensions,)). Any other unit carries its
// scale, offset and display name as constructor keywords, so that a kilometre comes
// back a kilometre: copyreg.__newobj_ex__(RationalUnit, (dimensions,), keywords).
Ref reduce(const RationalUnit& self) {
  PyObject* cls = reinterpret_cast<PyObject*>(type_object<RationalUnit>());
  Ref dims = dimensions(self);
  if (cls == nullptr || !dims) return error_set();
  Ref args = Ref::steal(PyTuple_Pack(1, dims.get()));
  if (!args) return args;
  const bool coherent = double_bits(self.scale()) == double_bits(1.0) &&
                        double_bits(self.offset()) == double_bits(0.0) && !self.display_name();
  if (coherent) return Ref::steal(PyTuple_Pack(2, cls, args.get()));

  std::vector<std::pair<std::string_view, Ref>> keywords;
  keywords.emplace_back("scale", to_py(self.scale()));
  keywords.emplace_back("offset", to_py(self.offset()));
  if (self.display_name()) keywords.emplace_back("display_name", to_py(*self.display_name()));
  Ref kwargs = dict_of(keywords);
  Ref copyreg = Ref::steal(PyImport_ImportModule("copyreg"));
  if (!kwargs || !copyreg) return error_set();
  Ref newobj = Ref::steal(PyObject_GetAttrString(copyreg.get(), "__newobj_ex__"));
  if (!newobj) return newobj;
  Ref newobj_args = Ref::steal(PyTuple_Pack(3, cls, args.get(), kwargs.get()));
  if (!newobj_args) return newobj_args;
  return Ref::steal(PyTuple_Pack(2, newobj.get(), newobj_args.get()));
}

constexpr const char kDoc[] = "RationalUnit(*args, **kwargs)\n--\n\n";

PyMethodDef methods[] = {
    method_row<"RationalUnit.to_string", to_string, "($self, _system=None, _use_alias=False, _alias_preference=None)",
               "", "_system", "_use_alias", "_alias_preference">(),
    method_row<"RationalUnit.__reduce__", reduce, "($self)", "">(),
    kEndOfMethods,
};

PyGetSetDef getset[] = {
    getter_row<"id", id>(),
    getter_row<"dimensions", dimensions>(),
    kEndOfGetSet,
};

const PyType_Slot slots[] = {
    slot(Py_tp_new, &raw_constructor_entry<construct>),
    slot(Py_tp_repr, &unary_slot<repr>),
    slot(Py_tp_hash, &hash_slot<hash>),
    slot(Py_tp_richcompare, &richcompare_slot<equality_only<RationalUnit>>),
    slot(Py_nb_multiply, &binary_slot<combine<&RationalUnit::mul>>),
    slot(Py_nb_true_divide, &binary_slot<combine<&RationalUnit::div>>),
    slot(Py_nb_power, &ternary_slot<power>),
    kEndOfSlots,
};

}  // namespace

template <>
ClassDef& class_def<RationalUnit>() {
  static ClassDef def = make_class_def<RationalUnit>({.name = "RationalUnit",
                                                      .doc = kDoc,
                                                      .with_dict = true,
                                                      .subclassable = true,
                                                      .methods = methods,
                                                      .getset = getset,
                                                      .slots = slots});
  return def;
}

ClassDef& rational_unit_class() { return class_def<RationalUnit>(); }

}  // namespace korvane::python
