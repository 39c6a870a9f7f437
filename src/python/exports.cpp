// The module functions of the export formats: export_mesh_3d_native, which builds a
// sampled surface from three grids and returns one of its file images as bytes, and
// to_arrow_record_batch, which returns a list of quantities as an Arrow IPC stream.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/plotting/mesh.hpp"
#include "core/serialization/quantities_arrow.hpp"
#include "python/binding/entry.hpp"
#include "python/quantity.hpp"

namespace korvane::python {
namespace {

// A grid of sample values: any sequence other than str whose items convert to float. A
// one-dimensional buffer of native doubles (a float64 NumPy array, strided or not) is
// copied in one pass; everything else goes item by item.
struct Grid {
  std::vector<double> values;
};

bool is_native_double(const Py_buffer& view) {
  const std::string_view format = view.format != nullptr ? view.format : "B";
  return view.ndim == 1 && view.itemsize == sizeof(double) &&
         (format == "d" || format == "@d" || format == "=d" || format == "<d");
}

bool from_py(PyObject* object, Grid& out) {
  if (PyObject_CheckBuffer(object) && !PyUnicode_Check(object)) {
    Py_buffer view;
    if (PyObject_GetBuffer(object, &view, PyBUF_RECORDS_RO) != 0) {
      if (PyErr_ExceptionMatches(PyExc_MemoryError)) return false;
      PyErr_Clear();  // a buffer we cannot view this way: taken as a sequence below
    } else {
      const bool doubles = is_native_double(view);
      if (doubles) {
        const auto count = static_cast<std::size_t>(view.shape[0]);
        const Py_ssize_t stride = view.strides != nullptr ? view.strides[0] : view.itemsize;
        out.values.resize(count);
        const char* item = static_cast<const char*>(view.buf);
        for (std::size_t i = 0; i < count; ++i, item += stride) std::memcpy(&out.values[i], item, sizeof(double));
      }
      PyBuffer_Release(&view);
      if (doubles) return true;
    }
  }
  return python::from_py(object, out.values);
}

Ref bytes_of(const std::string& data) {
  return Ref::steal(PyBytes_FromStringAndSize(data.data(), static_cast<Py_ssize_t>(data.size())));
}

Ref export_mesh_3d_native(const std::string& title, const std::string& x_label, const std::string& y_label,
                          const std::string& z_label, Grid& x_grid, Grid& y_grid, Grid& z_grid,
                          std::uint64_t rows, std::uint64_t cols, const std::string& format) {
  Mesh3DData mesh;
  mesh.title = title;
  mesh.x_label = x_label;
  mesh.y_label = y_label;
  mesh.z_label = z_label;
  mesh.x_grid = std::move(x_grid.values);
  mesh.y_grid = std::move(y_grid.values);
  mesh.z_grid = std::move(z_grid.values);
  mesh.rows = rows;
  mesh.cols = cols;
  const Result<MeshFileImage> image = mesh.export_image(format);
  if (!image) return raise(PyExc_ValueError, image.error());
  // Written straight into the bytes object: the image is not copied.
  Ref bytes = Ref::steal(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(image->size)));
  if (!bytes) return error_set();
  image->write(PyBytes_AsString(bytes.get()));
  return bytes;
}

// Each item read once, under a shared borrow for that moment only: mean, standard
// deviation and unit go into the columns (a new unit copied there). Every item must be
// a Quantity (a subclass too).
Ref to_arrow_record_batch(const SequenceArg& quantities) {
  QuantityColumns columns;
  columns.reserve(detail::length_hint(quantities.object));  // the length only sizes the columns
  Ref iterator = Ref::steal(PyObject_GetIter(quantities.object));
  if (!iterator) return error_set();
  while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
    Borrowed<Quantity> quantity;
    if (!from_py(item.get(), quantity)) {
      name_argument_error("quantities");
      return error_set();
    }
    columns.add(quantity->mean(), quantity->std_dev(), quantity->unit());
  }
  if (PyErr_Occurred()) return error_set();
  const Result<std::string> stream = columns.to_arrow();
  if (!stream) return raise(PyExc_ValueError, stream.error());
  return bytes_of(*stream);
}

}  // namespace

PyMethodDef to_arrow_record_batch_row() {
  return function_row<"to_arrow_record_batch", to_arrow_record_batch, "", "quantities">();
}

PyMethodDef export_mesh_3d_native_row() {
  return function_row<"export_mesh_3d_native", export_mesh_3d_native, "", "title", "x_label", "y_label",
                      "z_label", "x_grid", "y_grid", "z_grid", "rows", "cols", "format">();
}

}  // namespace korvane::python
