// The NumPy C API, used only in this file. It is imported from the host's NumPy the
// first time an array is taken or made.
#include "python/binding/numpy_array.hpp"

#include <cstring>
#include <utility>

#include <fmt/format.h>

// Defined before the NumPy include so that the header leaves out the API deprecated as of NumPy
// 2.0.
#define NPY_NO_DEPRECATED_API NPY_2_0_API_VERSION
#include <numpy/arrayobject.h>

#include "python/binding/convert.hpp"

namespace korvane::python {
namespace {

// Called under the interpreter lock; NumPy's import is idempotent.
bool numpy_api_ready() { return PyArray_ImportNumPyAPI() == 0; }

template <class T>
Ref new_array(std::span<const T> values, int type_number) {
  if (!numpy_api_ready()) return error_set();
  npy_intp length = static_cast<npy_intp>(values.size());
  Ref array = Ref::steal(PyArray_SimpleNew(1, &length, type_number));
  if (!array) return array;
  // An empty span may have a null data pointer, and memcpy with a null pointer is undefined even
  // for zero bytes, so the copy is skipped.
  if (!values.empty()) {
    // The copy is in raw bytes, so T must match the element size of `type_number` (double for
    // NPY_DOUBLE, int32 for NPY_INT32).
    std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.get())), values.data(), values.size_bytes());
  }
  return array;
}

}  // namespace

bool from_py(PyObject* object, Float64Array& out) {
  if (!numpy_api_ready()) return false;
  if (!PyArray_Check(object)) {
    raise_cannot_convert(object, "PyArray<f64>");
    return false;
  }
  auto* array = reinterpret_cast<PyArrayObject*>(object);
  PyArray_Descr* dtype = PyArray_DESCR(array);
  // Only native byte order is taken, because elements are later read as doubles by a plain memcpy.
  if (dtype->type_num != NPY_DOUBLE || PyArray_ISBYTESWAPPED(array)) {
    raise_cannot_convert(object, "PyArray<f64>");
    return false;
  }
  const int dims = PyArray_NDIM(array);
  // The held reference keeps the array, and with it `data`, alive for as long as `out` lives.
  out.array = Ref::borrow(object);
  out.data = static_cast<const std::byte*>(PyArray_DATA(array));
  out.shape.assign(PyArray_SHAPE(array), PyArray_SHAPE(array) + dims);
  out.strides.assign(PyArray_STRIDES(array), PyArray_STRIDES(array) + dims);
  return true;
}

bool from_py_with_dims(PyObject* object, Float64Array& out, int dims) {
  Float64Array array;
  if (!from_py(object, array)) {
    // A TypeError from from_py is replaced by the message naming the dimensions; other errors,
    // such as a failed NumPy import, pass unchanged.
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      PyErr_Clear();
      raise_cannot_convert(object, fmt::format("PyArray<f64> of {} dimensions", dims));
    }
    return false;
  }
  if (array.shape.size() != static_cast<std::size_t>(dims)) {
    raise_cannot_convert(object, fmt::format("PyArray<f64> of {} dimensions", dims));
    return false;
  }
  // `out` is written only on success.
  out = std::move(array);
  return true;
}

std::vector<double> row_major_values(const Float64Array& array) {
  std::size_t count = 1;
  // A zero-length dimension makes count 0, so nothing is read; zero dimensions make count 1, the
  // single element at `data`.
  for (const std::size_t length : array.shape) count *= length;
  std::vector<double> values;
  values.reserve(count);
  // An odometer over the multi-index, the last dimension running fastest.
  std::vector<std::size_t> index(array.shape.size(), 0);
  for (std::size_t n = 0; n < count; ++n) {
    std::ptrdiff_t offset = 0;
    // Strides may be negative, hence the signed offset.
    for (std::size_t d = 0; d < index.size(); ++d) offset += static_cast<std::ptrdiff_t>(index[d]) * array.strides[d];
    double value;
    // Copied out, since a strided element need not be aligned for a direct read.
    std::memcpy(&value, array.data + offset, sizeof value);
    values.push_back(value);
    // The carry: for shape {2,3}, index {0,2} becomes {0,3}, resets to {0,0}, then carries to
    // {1,0}.
    for (std::size_t d = index.size(); d > 0 && ++index[d - 1] == array.shape[d - 1]; --d) index[d - 1] = 0;
  }
  return values;
}

Ref new_float64_array(std::span<const double> values) { return new_array(values, NPY_DOUBLE); }

Ref new_int32_array(std::span<const std::int32_t> values) { return new_array(values, NPY_INT32); }

}  // namespace korvane::python
