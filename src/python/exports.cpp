// The module functions of the export formats: export_mesh_3d_native, which builds a
// sampled surface from three grids and returns one of its file images as bytes, and
// to_arrow_record_batch, which returns a list of quantities as an Arrow IPC stream.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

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
      let_base_exception_pass();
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

// One item into the columns: its mean, standard deviation and unit. Every item must be
// a Quantity (a subclass too). No entry point writes a Quantity, so the check that no
// writer holds it stands in for the shared borrow; should one hold it after all, the
// borrow raises its error. The item is borrowed from its sequence; reading a value
// that a Python object holds (a NumPy-valued quantity) runs Python code, which could
// drop the item meanwhile, so for that read the item is held.
bool add_quantity(QuantityColumns& columns, PyObject* item, PyTypeObject* quantity_type) {
  Borrowed<Quantity> borrowed;
  const Quantity* quantity = nullptr;
  if (PyObject_TypeCheck(item, quantity_type) && instance_of<Quantity>(item)->borrow.free_of_writer()) {
    quantity = &instance_of<Quantity>(item)->value;
  } else if (from_py(item, borrowed)) {
    quantity = borrowed.value;
  } else {
    name_argument_error("quantities");
    return false;
  }
  const Ref held = quantity->value().kind() == UncertaintyValue::Kind::Dynamic ? Ref::borrow(item) : Ref();
  columns.add(quantity->mean(), quantity->std_dev(), quantity->shared_unit());
  return true;
}

// Asks the system to back the whole 2 MiB pages inside storage that is about to be
// written from end to end with huge pages, so that a stream of tens of megabytes costs
// a few page faults rather than thousands. Only advice: where the system has no such
// pages, or declines, nothing changes.
void advise_huge_pages(char* data, std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (start + size) & ~(kHugePage - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

// Asks the processor for the cache lines of a Quantity object, all of which reading it
// touches (type, value, unit and borrow flag).
void prefetch_quantity(PyObject* object) {
  constexpr std::uintptr_t kLine = 64;
  const auto start = reinterpret_cast<std::uintptr_t>(object);
  for (std::uintptr_t line = start & ~(kLine - 1); line < start + sizeof(Instance<Quantity>); line += kLine)
    __builtin_prefetch(reinterpret_cast<const void*>(line));
}

// The items of a list or a tuple (exactly those types), read by index as their own
// iterators read them: a list's length is read again at each step. The object a few
// places ahead is fetched meanwhile.
bool add_items_by_index(QuantityColumns& columns, PyObject* sequence, PyTypeObject* quantity_type) {
  const bool list = PyList_CheckExact(sequence);
  const auto length = [&] { return list ? PyList_Size(sequence) : PyTuple_Size(sequence); };
  const auto item_at = [&](Py_ssize_t i) { return list ? PyList_GetItem(sequence, i) : PyTuple_GetItem(sequence, i); };
  constexpr Py_ssize_t kAhead = 6;
  for (Py_ssize_t i = 0, n = length(); i < n; ++i, n = length()) {
    if (i + kAhead < n) prefetch_quantity(item_at(i + kAhead));
    if (!add_quantity(columns, item_at(i), quantity_type)) return false;
  }
  return true;
}

// The items of any other sequence, through the iteration protocol.
bool add_items_iterated(QuantityColumns& columns, PyObject* sequence, PyTypeObject* quantity_type) {
  Ref iterator = Ref::steal(PyObject_GetIter(sequence));
  if (!iterator) return false;
  while (Ref item = Ref::steal(PyIter_Next(iterator.get())))
    if (!add_quantity(columns, item.get(), quantity_type)) return false;
  return !PyErr_Occurred();
}

// Each item read once: mean, standard deviation and unit go into the columns (a new
// unit copied there). The rows of a list or a tuple go straight into the bytes object of
// the planned stream, which is completed around them when the units fit the plan;
// otherwise, and for other sequences, the stream is written into a new bytes object.
Ref to_arrow_record_batch(const SequenceArg& quantities) {
  PyTypeObject* quantity_type = type_object<Quantity>();
  if (quantity_type == nullptr) return error_set();
  QuantityColumns columns;
  Ref planned;
  bool read = false;
  if (PyList_CheckExact(quantities.object) || PyTuple_CheckExact(quantities.object)) {
    const Result<std::size_t> size = columns.plan(static_cast<std::size_t>(PySequence_Size(quantities.object)));
    if (!size) return raise(PyExc_ValueError, size.error());
    planned = Ref::steal(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(*size)));
    if (!planned) return error_set();
    advise_huge_pages(PyBytes_AsString(planned.get()), *size);
    columns.place_in(PyBytes_AsString(planned.get()));
    read = add_items_by_index(columns, quantities.object, quantity_type);
  } else {
    columns.reserve(detail::length_hint(quantities.object));  // the length only sizes the columns
    read = add_items_iterated(columns, quantities.object, quantity_type);
  }
  if (!read) return error_set();
  if (planned) {
    const Result<bool> finished = columns.finish_in_place();
    if (!finished) return raise(PyExc_ValueError, finished.error());
    if (*finished) return planned;
  }
  Ref bytes;
  const Result<void> written = columns.write_arrow([&bytes](std::size_t size) -> char* {
    bytes = Ref::steal(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size)));
    return bytes ? PyBytes_AsString(bytes.get()) : nullptr;
  });
  if (!written) return raise(PyExc_ValueError, written.error());
  if (!bytes) return error_set();
  return bytes;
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
