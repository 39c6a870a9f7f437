// The in-place buffer functions: bulk updates of a caller's float64 memory (NumPy
// arrays, memoryviews, array.array) without copies and without quantities. Every check
// comes before the first write, so a refused call leaves the data untouched. Each
// element is updated once, in index order, every operation rounded on its own.
#include <algorithm>
#include <cstddef>
#include <span>

#include "python/binding/buffer.hpp"
#include "python/binding/entry.hpp"
#include "python/unit_definition.hpp"

namespace korvane::python {
namespace {

Ref invalid(const char* message) { return raise(PyExc_BufferError, message); }

Ref batch_to_si_inplace(Float64Buffer& buf, double factor) {
  if (!buf.is_contiguous_run()) return invalid("Invalid buffer");
  for (double& x : buf.elements()) x = x * factor;
  return none();
}

Ref batch_scale_and_shift_inplace(Float64Buffer& buf, double scale, double shift) {
  if (!buf.is_contiguous_run()) return invalid("Invalid buffer");
  for (double& x : buf.elements()) x = x * scale + shift;
  return none();
}

// Only the first min(len) positions move. The two buffers may be the same memory, so
// the loop keeps the plain index order.
Ref step_euler_inplace(Float64Buffer& positions, Float64Buffer& velocities, double dt) {
  if (!positions.is_contiguous_run()) return invalid("Invalid positions buffer");
  if (!velocities.is_contiguous_run()) return invalid("Invalid velocities buffer");
  const std::span<double> p = positions.elements();
  const std::span<double> v = velocities.elements();
  const std::size_t n = std::min(p.size(), v.size());
  for (std::size_t i = 0; i < n; ++i) p[i] = v[i] * dt + p[i];
  return none();
}

// `src` and `dst` are taken before `data`, and an error in taking `data` is raised as
// the buffer layer raised it, without the argument's name. A strided view is refused
// like in the other functions: the conversion runs over one contiguous run.
Ref convert_units_inplace(const AnyObject& data, const Borrowed<UnitDefinition>& src,
                          const Borrowed<UnitDefinition>& dst) {
  Float64Buffer buffer;
  if (!from_py(data.object, buffer)) return error_set();
  if (!buffer.is_contiguous_run()) return invalid("Invalid buffer");
  convert_in_place(buffer.elements(), *src, *dst);
  return none();
}

}  // namespace

PyMethodDef batch_to_si_inplace_row() {
  return function_row<"batch_to_si_inplace", batch_to_si_inplace,
                      "Convert a batch of values to SI in place, multiplying each by `factor`.\n"
                      "Takes any object that exports float64 items through the C buffer protocol (a\n"
                      "`memoryview` cast to \"d\" over a `bytearray`, a `numpy.ndarray` of dtype float64,\n"
                      "an `array.array(\"d\")`); no copy is made: native code reads and writes the\n"
                      "Python-owned memory directly.",
                      "buf", "factor">();
}

PyMethodDef step_euler_inplace_row() {
  return function_row<"step_euler_inplace", step_euler_inplace,
                      "Euler integration step over flat position/velocity buffers.\nBoth buffers must be f64 and "
                      "same length.",
                      "positions", "velocities", "dt">();
}

PyMethodDef batch_scale_and_shift_inplace_row() {
  return function_row<"batch_scale_and_shift_inplace", batch_scale_and_shift_inplace,
                      "Scale and shift buffer elements in-place: y = val * scale + shift.", "buf", "scale",
                      "shift">();
}

PyMethodDef convert_units_inplace_row() {
  return function_row<"convert_units_inplace", convert_units_inplace,
                      "Fast batch unit conversion: converts `data` in-place from `src` to `dst`.", "data", "src",
                      "dst">();
}

}  // namespace korvane::python
