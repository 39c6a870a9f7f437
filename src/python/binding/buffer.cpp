// Acquiring and checking buffers of 8-byte floats.
#include "python/binding/buffer.hpp"

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include "python/binding/errors.hpp"

namespace korvane::python {
namespace {

// "d" alone or after a prefix that means native order. ">" (big-endian) is native only
// on a big-endian machine; elsewhere it marks a byte-swapped array.
bool is_native_double_format(const char* format) {
  const std::string_view text = format != nullptr ? format : "B";  // no format means bytes
  if (text == "d" || text == "@d" || text == "=d") return true;
  return std::endian::native == std::endian::big && text == ">d";
}

bool refuse(Float64Buffer& out, std::string_view message) {
  out.release();
  raise(PyExc_BufferError, std::string(message) + kFloat64ElementName);
  return false;
}

}  // namespace

void Float64Buffer::release() {
  if (held_) PyBuffer_Release(&view_);
  view_ = Py_buffer{};
  held_ = false;
}

bool Float64Buffer::is_contiguous_run() const {
  return view_.buf != nullptr && PyBuffer_IsContiguous(&view_, 'C') != 0;
}

std::span<double> Float64Buffer::elements() { return {static_cast<double*>(view_.buf), size()}; }

// The view is acquired in place, never copied: its shape may point into itself.
bool from_py(PyObject* object, Float64Buffer& out) {
  out.release();
  if (PyObject_GetBuffer(object, &out.view_, PyBUF_RECORDS) != 0) return false;
  out.held_ = true;
  const Py_buffer& view = out.view_;
  if (view.itemsize != static_cast<Py_ssize_t>(sizeof(double)) || !is_native_double_format(view.format)) {
    return refuse(out, "buffer contents are not compatible with ");
  }
  // An empty buffer has nothing to misread: CPython points empty arrays at a shared
  // placeholder byte, which need not be aligned.
  if (view.len > 0 && reinterpret_cast<std::uintptr_t>(view.buf) % alignof(double) != 0) {
    return refuse(out, "buffer contents are insufficiently aligned for ");
  }
  return true;
}

}  // namespace korvane::python
