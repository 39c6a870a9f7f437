// NumPy arrays across the boundary: float64 arrays taken as arguments (read by their
// strides, in any layout) and new float64 and int32 arrays handed back. NumPy's C API
// is loaded on first use, not at import.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "python/binding/ref.hpp"

namespace korvane::python {

// A NumPy array of dtype float64 in native byte order, any number of dimensions and
// any strides. It holds a reference to the array for as long as it lives; the data is
// read only while the interpreter lock is held.
struct Float64Array {
  Ref array;
  const std::byte* data = nullptr;
  std::vector<std::size_t> shape;
  std::vector<std::ptrdiff_t> strides;  // in bytes
};

// Anything else is the TypeError "'{type}' object cannot be converted to 'PyArray<f64>'".
bool from_py(PyObject* object, Float64Array& out);

// A float64 array of exactly `Dims` dimensions. Anything else is the TypeError "'{type}'
// object cannot be converted to 'PyArray<f64> of {Dims} dimensions'".
template <int Dims>
struct Float64ArrayOf {
  Float64Array array;
};

bool from_py_with_dims(PyObject* object, Float64Array& out, int dims);

template <int Dims>
bool from_py(PyObject* object, Float64ArrayOf<Dims>& out) {
  return from_py_with_dims(object, out.array, Dims);
}

// The elements in row-major index order, whatever the array's layout.
std::vector<double> row_major_values(const Float64Array& array);

// New one-dimensional arrays holding a copy of `values`.
Ref new_float64_array(std::span<const double> values);
Ref new_int32_array(std::span<const std::int32_t> values);

}  // namespace korvane::python
