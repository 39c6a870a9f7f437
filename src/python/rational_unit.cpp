// The Python class RationalUnit: a unit built from a dict of base-unit exponents or
// handed out by an operation through the unit-object cache.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/units/relations.hpp"
#include "python/binding/entry.hpp"
#include "python/binding/operators.hpp"
#include "python/convert_units.hpp"
#include "python/rational_unit.hpp"
#include "python/unit_cache.hpp"

namespace korvane::python {
namespace {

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
  if (dims != nullptr && PyDict_Check(dims) && !dimension_map_from_dict(dims, map)) return error_set();
  RationalUnit unit = RationalUnit::new_from_dimensions(map);
  if (!apply_keywords(kwargs, unit)) return error_set();
  return wrap_as<RationalUnit>(type, std::move(unit));
}

Ref id(const RationalUnit& self) { return Ref::steal(PyLong_FromUnsignedLongLong(self.id())); }

Ref dimensions(const RationalUnit& self) { return dimensions_to_py(self); }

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

// The unit of an operation on units from user input; ValueError where an exponent
// leaves 64 bits.
Ref cached_or_value_error(Result<RationalUnit> unit) {
  if (!unit) return raise(PyExc_ValueError, unit.error());
  return get_cached_unit(std::move(*unit));
}

// The plain number 1: no dimensions, scale 1, no offset.
bool is_one(const RationalUnit& unit) { return unit.is_dimensionless() && unit.scale() == 1.0 && !is_affine(unit); }

// a * b or a / b: the remembered object of a recent equal operation, else computed,
// cached and remembered. The plain number 1 leaves a unit with an offset as it is (1 over
// it excepted); composed with any other unit, a unit with an offset is its difference unit
// (the product and quotient carry no offset), as unit text reads it: J / (kg * degC) is
// J / (kg * K).
template <UnitOperation Operation>
Ref product_or_quotient(const RationalUnit& a, const RationalUnit& b) {
  if (is_affine(a) && is_one(b)) return get_cached_unit(RationalUnit(a));
  if (Operation == UnitOperation::product && is_one(a) && is_affine(b)) return get_cached_unit(RationalUnit(b));
  if (Ref recent = recent_result(Operation, a, b)) return recent;
  Ref result =
      cached_or_value_error(Operation == UnitOperation::product ? exact_product(a, b) : exact_quotient(a, b));
  if (result) remember_result(Operation, a, b, result);
  return result;
}

// u ** p and pow(u, p, m): p an integer or a (numerator, denominator) tuple; m unused.
// The power 1 is the unit itself (its scale, offset and name kept); any other power of a
// unit with an offset is that power of its difference unit (degC ** 2 is K^2).
Ref power(PyObject* base, PyObject* exponent, PyObject*) {
  Operand<RationalUnit> unit;
  const int read = unit.read(base);
  if (read <= 0) return read < 0 ? error_set() : not_implemented();
  Fraction fraction;
  if (!exponent_from_py(exponent, fraction)) return error_set();
  if (fraction.num == fraction.den) return get_cached_unit(RationalUnit(*unit));
  return cached_or_value_error(exact_power(*unit, fraction.num, fraction.den));
}

// A coherent unit pickles as (RationalUnit, (dimensions,)). Any other unit carries its
// scale, offset and display name as constructor keywords, so that a kilometre comes
// back a kilometre: copyreg.__newobj_ex__(RationalUnit, (dimensions,), keywords).
Ref reduce(const RationalUnit& self) {
  PyObject* cls = reinterpret_cast<PyObject*>(type_object<RationalUnit>());
  Ref dims = dimensions_to_py(self);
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

// The constructor reads *args and **kwargs itself, so its signature is written here.
constexpr const char kDoc[] = "RationalUnit(*args, **kwargs)\n--\n\n";

PyMethodDef methods[] = {
    method_row<"RationalUnit.to_string", to_string, "", "_system", "_use_alias=False", "_alias_preference">(),
    method_row<"RationalUnit.__reduce__", reduce, "">(),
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
    slot(Py_nb_multiply, &binary_operator<RationalUnit, product_or_quotient<UnitOperation::product>>),
    slot(Py_nb_true_divide, &binary_operator<RationalUnit, product_or_quotient<UnitOperation::quotient>>),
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
