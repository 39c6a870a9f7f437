// The module functions of the export formats: export_mesh_3d_native, which builds a
// sampled surface from three grids and returns one of its file images as bytes.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/plotting/mesh.hpp"
#include "python/binding/entry.hpp"

namespace korvane::python {
namespace {

Ref export_mesh_3d_native(const std::string& title, const std::string& x_label, const std::string& y_label,
                          const std::string& z_label, std::vector<double>& x_grid, std::vector<double>& y_grid,
                          std::vector<double>& z_grid, std::uint64_t rows, std::uint64_t cols,
                          const std::string& format) {
  Mesh3DData mesh;
  mesh.title = title;
  mesh.x_label = x_label;
  mesh.y_label = y_label;
  mesh.z_label = z_label;
  mesh.x_grid = std::move(x_grid);
  mesh.y_grid = std::move(y_grid);
  mesh.z_grid = std::move(z_grid);
  mesh.rows = rows;
  mesh.cols = cols;
  const Result<std::string> bytes = mesh.export_format(format);
  if (!bytes) return raise(PyExc_ValueError, bytes.error());
  return Ref::steal(PyBytes_FromStringAndSize(bytes->data(), static_cast<Py_ssize_t>(bytes->size())));
}

}  // namespace

PyMethodDef export_mesh_3d_native_row() {
  return function_row<"export_mesh_3d_native", export_mesh_3d_native, "", "title", "x_label", "y_label",
                      "z_label", "x_grid", "y_grid", "z_grid", "rows", "cols", "format">();
}

}  // namespace korvane::python
