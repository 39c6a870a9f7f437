// The NumPy C API, used only in this file. It is imported from the host's NumPy the
// first time an array is taken or made.
#include "python/binding/numpy_array.hpp"

#include <cstring>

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
  if (!values.empty()) {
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
  if (dtype->type_num != NPY_DOUBLE || PyArray_ISBYTESWAPPED(array)) {
    raise_cannot_convert(object, "PyArray<f64>");
    return false;
  }
  const int dims = PyArray_NDIM(array);
  out.array = Ref::borrow(object);
  out.data = static_cast<const std::byte*>(PyArray_DATA(array));
  out.shape.assign(PyArray_SHAPE(array), PyArray_SHAPE(array) + dims);
  out.strides.assign(PyArray_STRIDES(array), PyArray_STRIDES(array) + dims);
  return true;
}

Ref new_float64_array(std::span<const double> values) { return new_array(values, NPY_DOUBLE); }

Ref new_int32_array(std::span<const std::int32_t> values) { return new_array(values, NPY_INT32); }

}  // namespace korvane::python
