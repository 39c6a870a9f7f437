// Writable buffers of 8-byte floats taken through the buffer protocol: the exporter's
// own memory, checked for its item format and alignment and released on every path,
// so that native code can update NumPy arrays, memoryviews and array.array in place.
#pragma once

#include <cstddef>
#include <span>

#include "python/binding/python.hpp"

namespace korvane::python {

// The element type's name as the buffer errors show it.
inline constexpr const char* kFloat64ElementName = "f64";

// A buffer of native doubles acquired for writing. It holds the exporter's view for as
// long as it lives (the interpreter lock must be held when it goes). It is not movable:
// an exporter may point the view's fields into the view itself.
class Float64Buffer {
 public:
  Float64Buffer() = default;
  Float64Buffer(const Float64Buffer&) = delete;
  Float64Buffer& operator=(const Float64Buffer&) = delete;
  ~Float64Buffer() { release(); }

  // The number of elements: the length in bytes divided by 8, whatever the shape.
  std::size_t size() const { return static_cast<std::size_t>(view_.len) / sizeof(double); }

  // True when the elements form one run in row-major order from a data pointer, the
  // layout that `elements` reads.
  bool is_contiguous_run() const;

  // The elements as one run; only for a buffer whose `is_contiguous_run` holds.
  std::span<double> elements();

  // Gives the view back to its exporter; the buffer is empty afterwards.
  void release();

 private:
  friend bool from_py(PyObject* object, Float64Buffer& out);
  Py_buffer view_{};
  bool held_ = false;
};

// Acquires `object`'s buffer for writing, with its format and strides. The exporter's
// own exception when it has no buffer or a read-only one (CPython's TypeError for an
// object without the protocol); BufferError "buffer contents are not compatible with
// f64" for items other than 8-byte native doubles; BufferError "buffer contents are
// insufficiently aligned for f64" for a non-empty buffer whose data is not 8-aligned.
// A refused buffer is released at once; a buffer `out` held before is released first.
bool from_py(PyObject* object, Float64Buffer& out);

}  // namespace korvane::python
