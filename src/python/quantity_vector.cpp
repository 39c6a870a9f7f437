// The Python classes QuantityVector and QuantityMatrix: immutable vectors and matrices
// of quantities (copies of the quantities given) with the unit-aware linear algebra of
// the core; an element operation that fails raises ValueError with its display text.
#include "python/quantity_vector.hpp"

#include <string>
#include <utility>
#include <vector>

#include "python/binding/entry.hpp"
#include "python/quantity.hpp"

namespace korvane::python {
namespace {

// A sequence (not a str) of Quantity objects, copied.
struct QuantityList {
  std::vector<Quantity> items;
};

// A sequence (not a str) of such sequences.
struct QuantityRows {
  std::vector<std::vector<Quantity>> rows;
};

// Reads any sequence except a str; a negative length means the read failed and Python's error is
// already set. `out` is cleared first, so a reused list holds only this call's items. The first
// element that is not a Quantity returns false at once and leaves `out` partly filled: for [q1,
// 3], q1 is already pushed when index 1 fails.
bool from_py(PyObject* object, QuantityList& out) {
  const Py_ssize_t length = detail::sequence_length(object);
  if (length < 0) return false;
  out.items.clear();
  out.items.reserve(static_cast<std::size_t>(length));
  for (Py_ssize_t i = 0; i < length; ++i) {
    // PySequence_GetItem returns a new reference, so it is stolen. A null result means the lookup
    // failed with its error set.
    Ref item = Ref::steal(PySequence_GetItem(object, i));
    Borrowed<Quantity> quantity;
    if (!item || !python::from_py(item.get(), quantity)) return false;
    // The Quantity is copied out while the Borrowed is held, so the list no longer depends on the
    // Python object it came from.
    out.items.push_back(*quantity);
  }
  return true;
}

// Each row is read by the QuantityList overload, so every row must itself be a sequence of
// Quantity objects. Nothing here checks that the rows have equal length.
bool from_py(PyObject* object, QuantityRows& out) {
  const Py_ssize_t length = detail::sequence_length(object);
  if (length < 0) return false;
  out.rows.clear();
  out.rows.reserve(static_cast<std::size_t>(length));
  for (Py_ssize_t i = 0; i < length; ++i) {
    Ref item = Ref::steal(PySequence_GetItem(object, i));
    QuantityList row;
    if (!item || !from_py(item.get(), row)) return false;
    // The row's items are moved in, so each quantity is copied only once.
    out.rows.push_back(std::move(row.items));
  }
  return true;
}

// The quantity result of an operation, or ValueError with the error's display text.
Ref quantity_or_raise(Result<Quantity> result) {
  // Element failures raise ValueError, not the ArithmeticError that scalar quantity arithmetic
  // raises.
  if (!result) return raise(PyExc_ValueError, result.error());
  return quantity_to_py(std::move(*result));
}

// Applies the same ValueError rule to results that are vectors or matrices, wrapping a success as
// its own Python class.
template <class T>
Ref wrap_or_raise(Result<T> result) {
  if (!result) return raise(PyExc_ValueError, result.error());
  return wrap(std::move(*result));
}

// "q1, q2, ..." in the quantities' own text.
std::string joined_texts(const std::vector<Quantity>& quantities) {
  // An empty list gives an empty string, so an empty vector's repr is "QuantityVector([])".
  std::string out;
  for (std::size_t i = 0; i < quantities.size(); ++i) {
    if (i > 0) out += ", ";
    out += quantities[i].to_string_with_precision();
  }
  return out;
}

// --- QuantityVector -----------------------------------------------------------------

Ref construct_vector(PyTypeObject* type, QuantityList& components) {
  // `type` is the class passed to tp_new and may be a subclass. The components are moved in
  // without any check of their units.
  return wrap_as<QuantityVector>(type, QuantityVector{std::move(components.items)});
}

// Any failure of the core's dot product reaches Python as ValueError with the core's text.
Ref dot(const QuantityVector& self, const Borrowed<QuantityVector>& other) {
  return quantity_or_raise(QuantityVector::dot(self, *other));
}

Ref cross(const QuantityVector& self, const Borrowed<QuantityVector>& other) {
  return wrap_or_raise(QuantityVector::cross(self, *other));
}

Ref norm(const QuantityVector& self) { return quantity_or_raise(QuantityVector::norm(self.components)); }

Ref unit_vector(const QuantityVector& self) { return wrap_or_raise(QuantityVector::unit_vector(self)); }

Ref vector_repr(const QuantityVector& self) { return to_py("QuantityVector([" + joined_texts(self.components) + "])"); }

using ConstructVector = Constructor<"QuantityVector", construct_vector, "components">;

// Each row gives the qualified name, an empty docstring and the argument names that Python callers
// use.
PyMethodDef vector_methods[] = {
    method_row<"QuantityVector.dot", dot, "", "other">(),
    method_row<"QuantityVector.cross", cross, "", "other">(),
    method_row<"QuantityVector.norm", norm, "">(),
    method_row<"QuantityVector.unit_vector", unit_vector, "">(),
    kEndOfMethods,
};

// There is no comparison slot, so == on vectors falls back to Python's default identity
// comparison.
const PyType_Slot vector_slots[] = {
    slot(Py_tp_new, &ConstructVector::entry),
    slot(Py_tp_repr, &unary_slot<vector_repr>),
    kEndOfSlots,
};

// --- QuantityMatrix -----------------------------------------------------------------

Ref construct_matrix(PyTypeObject* type, QuantityRows& data) {
  // new_matrix may refuse the rows it is given; that refusal becomes ValueError before any object
  // is made.
  Result<QuantityMatrix> matrix = QuantityMatrix::new_matrix(std::move(data.rows));
  if (!matrix) return raise(PyExc_ValueError, matrix.error());
  return wrap_as<QuantityMatrix>(type, std::move(*matrix));
}

Ref transpose(const QuantityMatrix& self) { return wrap_or_raise(QuantityMatrix::transpose(self)); }

Ref matmul(const QuantityMatrix& self, const Borrowed<QuantityMatrix>& other) {
  return wrap_or_raise(QuantityMatrix::matmul(self, *other));
}

Ref det(const QuantityMatrix& self) { return quantity_or_raise(QuantityMatrix::det(self)); }

// Rows [[a, b], [c]] give "QuantityMatrix([[a, b], [c]])", with each entry in its own text.
Ref matrix_repr(const QuantityMatrix& self) {
  std::string out = "QuantityMatrix([";
  for (std::size_t i = 0; i < self.rows().size(); ++i) {
    if (i > 0) out += ", ";
    out += "[" + joined_texts(self.rows()[i]) + "]";
  }
  return to_py(out + "])");
}

using ConstructMatrix = Constructor<"QuantityMatrix", construct_matrix, "data">;

PyMethodDef matrix_methods[] = {
    method_row<"QuantityMatrix.transpose", transpose, "">(),
    method_row<"QuantityMatrix.matmul", matmul, "", "other">(),
    method_row<"QuantityMatrix.det", det, "">(),
    kEndOfMethods,
};

const PyType_Slot matrix_slots[] = {
    slot(Py_tp_new, &ConstructMatrix::entry),
    slot(Py_tp_repr, &unary_slot<matrix_repr>),
    kEndOfSlots,
};

// Vectors and matrices of tensor-backed quantities hold their objects: the collector
// visits them (nothing is cleared; the values never change).
int traverse_vector(PyObject* self, visitproc visit, void* arg) {
  // A nonzero return from `visit` stops the walk and is passed back, as CPython's traversal
  // protocol requires.
  for (const Quantity& component : instance_of<QuantityVector>(self)->value.components)
    if (const int failed = visit_python_objects(component, visit, arg)) return failed;
  return 0;
}

int traverse_matrix(PyObject* self, visitproc visit, void* arg) {
  // Matrix entries are visited row by row under the same stop-on-nonzero rule as vector
  // components.
  for (const QuantityMatrix::Row& row : instance_of<QuantityMatrix>(self)->value.rows())
    for (const Quantity& entry : row)
      if (const int failed = visit_python_objects(entry, visit, arg)) return failed;
  return 0;
}

}  // namespace

template <>
ClassDef& class_def<QuantityVector>() {
  // The function-local static is built once, on the first call, and each later call returns that
  // same definition.
  static ClassDef def = make_class_def<QuantityVector>({.name = "QuantityVector",
                                                        .module = nullptr,
                                                        .doc = ConstructVector::doc<"">(),
                                                        .methods = vector_methods,
                                                        .slots = vector_slots,
                                                        .traverse_value = traverse_vector});
  return def;
}

template <>
ClassDef& class_def<QuantityMatrix>() {
  static ClassDef def = make_class_def<QuantityMatrix>({.name = "QuantityMatrix",
                                                        .module = nullptr,
                                                        .doc = ConstructMatrix::doc<"">(),
                                                        .methods = matrix_methods,
                                                        .slots = matrix_slots,
                                                        .traverse_value = traverse_matrix});
  return def;
}

// These accessors give code outside this file the same static definitions without naming the
// template specialisations.
ClassDef& quantity_vector_class() { return class_def<QuantityVector>(); }
ClassDef& quantity_matrix_class() { return class_def<QuantityMatrix>(); }

}  // namespace korvane::python
