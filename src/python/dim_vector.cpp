// The Python class DimVector and the function dim_vector_from_dict.
#include <fmt/format.h>

#include "core/siphash.hpp"
#include "python/binding/entry.hpp"
#include "python/binding/operators.hpp"
#include "python/dim_vector.hpp"

namespace korvane::python {
namespace {

using Pairs = std::vector<std::pair<std::string, std::int64_t>>;

// Builds a vector from (symbol, exponent) pairs taken in order; a later pair for a
// symbol replaces an earlier one.
Ref build_from_pairs(PyTypeObject* type, const Pairs& pairs) {
  // Symbols not named in the pairs keep the exponents of a default DimVector, the same vector
  // dimensionless() returns.
  DimVector vector;
  for (const auto& [symbol, exponent] : pairs) {
    // An unknown symbol refuses the whole construction, even when valid pairs come before it.
    const auto index = DimVector::base_index(symbol);
    if (!index) return raise(PyExc_ValueError, "Unknown base dimension symbol: " + symbol);
    // Exponents are stored as 8-bit ints: -128 to 127 pass, while 200 for "L" raises ValueError.
    if (exponent < INT8_MIN || exponent > INT8_MAX)
      return raise(PyExc_ValueError, fmt::format("Exponent {} out of i8 range for {}", exponent, symbol));
    // Writing by index means a repeated symbol keeps its last exponent: ("L", 1) then ("L", 3)
    // gives 3.
    vector.exponents[*index] = static_cast<std::int8_t>(exponent);
  }
  return wrap_as<DimVector>(type, vector);
}

// Every item of a dict as (str, int), in iteration order. A TypeError here is an
// argument error of `pairs`.
bool dict_pairs(const DictArg& dict, Pairs& out) {
  // PyDict_Next hands out borrowed key and value pointers, so nothing here releases them.
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  Py_ssize_t position = 0;
  while (PyDict_Next(dict.object, &position, &key, &value)) {
    std::pair<std::string, std::int64_t> pair;
    // A key that is not a str or a value that is not an int leaves the conversion's TypeError set,
    // which is then tied to the `pairs` parameter.
    if (!from_py(key, pair.first) || !from_py(value, pair.second)) {
      name_argument_error("pairs");
      return false;
    }
    out.push_back(std::move(pair));
  }
  return true;
}

bool sequence_pairs(const SequenceArg& sequence, Pairs& out) {
  // A negative length means the sequence already set an exception.
  const Py_ssize_t length = PySequence_Size(sequence.object);
  if (length < 0) return false;
  for (Py_ssize_t i = 0; i < length; ++i) {
    Ref item = Ref::steal(PySequence_GetItem(sequence.object, i));
    if (!item) return false;
    std::pair<std::string, std::int64_t> pair;
    // Only real tuples are accepted as items; a list such as ["L", 1] is refused with a conversion
    // error.
    bool ok = PyTuple_Check(item.get()) ? true : (raise_cannot_convert(item.get(), "PyTuple"), false);
    // An item such as ("L", 1, 2) fails with "expected a tuple of length 2, but got a tuple of
    // length 3".
    if (ok && PyTuple_Size(item.get()) != 2) {
      raise(PyExc_TypeError,
            fmt::format("expected a tuple of length 2, but got a tuple of length {}", PyTuple_Size(item.get())));
      ok = false;
    }
    // Short-circuiting keeps an earlier error: once a check fails, no later conversion runs to
    // overwrite its exception.
    ok = ok && from_py(PyTuple_GetItem(item.get(), 0), pair.first) &&
         from_py(PyTuple_GetItem(item.get(), 1), pair.second);
    if (!ok) {
      name_argument_error("pairs");
      return false;
    }
    out.push_back(std::move(pair));
  }
  return true;
}

// The constructor takes only a dict; a sequence of pairs goes through from_pairs.
Ref construct(PyTypeObject* type, const DictArg& pairs) {
  Pairs items;
  if (!dict_pairs(pairs, items)) return error_set();
  return build_from_pairs(type, items);
}

// Always builds the base class, whatever subclass might call it.
Ref from_dict(const DictArg& pairs) { return construct(type_object<DimVector>(), pairs); }

Ref from_pairs(const SequenceArg& pairs) {
  Pairs items;
  if (!sequence_pairs(pairs, items)) return error_set();
  return build_from_pairs(type_object<DimVector>(), items);
}

Ref dimensionless() { return wrap(DimVector{}); }

Ref is_dimensionless(const DimVector& self) { return to_py(self.is_dimensionless()); }

// The pairs come from to_pairs in its order, and become dict entries in that order.
Ref to_dict(const DimVector& self) {
  std::vector<std::pair<std::string_view, std::int64_t>> pairs;
  for (const auto& [symbol, exponent] : self.to_pairs()) pairs.emplace_back(symbol, exponent);
  return dict_of(pairs);
}

// All exponents in base order, zeros included, as a list of Python ints.
Ref vector(const DimVector& self) {
  return to_py(std::vector<std::int64_t>(self.exponents.begin(), self.exponents.end()));
}

Ref str(const DimVector& self) { return to_py(self.display()); }

Ref repr(const DimVector& self) { return to_py("DimVector(\"" + self.display() + "\")"); }

// SipHash-1-3 over the length 9 (64-bit little-endian) and the nine exponent bytes.
Py_hash_t hash(const DimVector& self) {
  SipHasher13 hasher;
  hasher.write_u64(DimVector::kBaseCount);
  for (const std::int8_t exponent : self.exponents) hasher.write_u8(static_cast<std::uint8_t>(exponent));
  const auto result = static_cast<Py_hash_t>(hasher.finish());
  // Python reserves -1 as a slot's error return, so a digest of -1 becomes -2.
  return result == -1 ? -2 : result;
}

Ref times(const DimVector& a, const DimVector& b) { return wrap(a.times(b)); }
Ref over(const DimVector& a, const DimVector& b) { return wrap(a.over(b)); }

// v ** n and pow(v, n, m): n an int within 32 bits; m None or such an int, unused.
Ref power(PyObject* base, PyObject* exponent, PyObject* modulus) {
  Operand<DimVector> v;
  // A negative result is a failed read with its exception set; zero means the base is not a
  // DimVector.
  const int read = v.read(base);
  if (read < 0) return error_set();
  std::int32_t n = 0;
  std::int32_t unused = 0;
  if (read == 0 || !PyLong_Check(exponent)) return not_implemented();
  // An exponent or modulus outside 32 bits clears the OverflowError and answers NotImplemented, so
  // Python reports unsupported operand types instead.
  if (!from_py(exponent, n) || (modulus != Py_None && (!PyLong_Check(modulus) || !from_py(modulus, unused)))) {
    PyErr_Clear();
    return not_implemented();
  }
  // The modulus has been checked but takes no part in the result.
  return wrap(v->power(n));
}

using Construct = Constructor<"DimVector", construct, "pairs">;

PyMethodDef methods[] = {
    static_method_row<"DimVector.from_pairs", from_pairs, "", "pairs">(),
    static_method_row<"DimVector.dimensionless", dimensionless, "">(),
    method_row<"DimVector.is_dimensionless", is_dimensionless, "">(),
    method_row<"DimVector.to_dict", to_dict, "Return non-zero exponents as a Python dict {symbol: exponent}.">(),
    kEndOfMethods,
};

PyGetSetDef getset[] = {
    getter_row<"vector", vector>(),
    kEndOfGetSet,
};

const PyType_Slot slots[] = {
    slot(Py_tp_new, &Construct::entry),
    slot(Py_tp_str, &unary_slot<str>),
    slot(Py_tp_repr, &unary_slot<repr>),
    slot(Py_tp_hash, &hash_slot<hash>),
    slot(Py_tp_richcompare, &richcompare_slot<equality_only<DimVector>>),
    slot(Py_nb_multiply, &binary_operator<DimVector, times>),
    slot(Py_nb_true_divide, &binary_operator<DimVector, over>),
    slot(Py_nb_power, &ternary_slot<power>),
    kEndOfSlots,
};

}  // namespace

template <>
ClassDef& class_def<DimVector>() {
  static ClassDef def = make_class_def<DimVector>(
      {.name = "DimVector",
       .doc = Construct::doc<"Python-visible wrapper around the native SI dimension vector.\nExposed as "
                             "`korvane._core.DimVector`.">(),
       .methods = methods, .getset = getset, .slots = slots});
  return def;
}

ClassDef& dim_vector_class() { return class_def<DimVector>(); }

// The module-level function shares its dict parsing and error naming with the constructor.
PyMethodDef dim_vector_from_dict_row() {
  return function_row<"dim_vector_from_dict", from_dict,
                      "Create a DimVector from a Python dict {symbol: exponent}.", "pairs">();
}

}  // namespace korvane::python
