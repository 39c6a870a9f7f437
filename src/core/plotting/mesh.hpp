// Mesh3DData: a surface z = f(x, y) sampled on a grid, with a title and axis labels, and
// what every 3-D export derives from it: points, triangle faces, vertex colours and face
// normals. The exports themselves (mesh files, the viewer page) are declared here too.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace korvane {

using MeshPoint = std::array<double, 3>;     // x, y, z
using MeshFace = std::array<std::uint64_t, 3>;  // 0-based point indices
using MeshColor = std::array<double, 3>;     // red, green, blue in [0, 1] (or NaN)

// The one-line ASCII text naming the exporter, in the OBJ and PLY comments, the binary
// STL header and the glTF generator value. It must not begin with "solid": readers take
// a binary STL whose header does for ASCII.
inline constexpr std::string_view kMeshExporterName = "korvane " KORVANE_VERSION " mesh export";

// A file image ready to be written: its exact size, and the writer that fills that many
// bytes from a given address (it holds what it needs).
struct MeshFileImage {
  std::size_t size = 0;
  std::function<void(char*)> write;
};

struct Mesh3DData {
  std::string title;
  std::string x_label;
  std::string y_label;
  std::string z_label;
  std::vector<double> x_grid;  // one per column, or one per point
  std::vector<double> y_grid;  // one per row, or one per point
  std::vector<double> z_grid;  // one per point, row-major
  std::uint64_t rows = 25;
  std::uint64_t cols = 25;

  Mesh3DData() = default;
  // The plot built-ins' form: a 25 x 25 grid; lists of any length are accepted.
  Mesh3DData(std::string_view title, std::string_view x_label, std::string_view y_label,
             std::string_view z_label, std::vector<double> x_grid, std::vector<double> y_grid,
             std::vector<double> z_grid);

  // The rows * cols points, row-major, heights normalised to [0, half the larger
  // horizontal extent]; grids shorter than the mesh fall back to grid positions.
  std::vector<MeshPoint> vertices() const;
  // Two triangles per grid cell, (b, b+cols, b+1) and (b+cols, b+cols+1, b+1).
  static std::vector<MeshFace> faces(std::uint64_t rows, std::uint64_t cols);
  // The same faces in the same order, handed one by one to `visit(const MeshFace&)`
  // (for the exports that write them as they go); face_count says how many there are.
  template <class Visit>
  static void for_each_face(std::uint64_t rows, std::uint64_t cols, Visit&& visit);
  // The faces of the grid cells in rows [first_row, end_row), in the same order (each
  // cell row holds 2 * (cols - 1) faces).
  template <class Visit>
  static void for_each_face_in_rows(std::uint64_t cols, std::uint64_t first_row, std::uint64_t end_row,
                                    Visit&& visit);
  static std::uint64_t face_count(std::uint64_t rows, std::uint64_t cols);
  // One colour per point from its height along the viewer's ramp.
  static std::vector<MeshColor> colors_rgb(const std::vector<MeshPoint>& points);
  // One unit normal per face; (0, 0, 1) for a degenerate face. Every index must be
  // within `points`.
  static std::vector<MeshPoint> face_normals(const std::vector<MeshPoint>& points,
                                             const std::vector<MeshFace>& faces);
  // The unit normal of the triangle (a, b, c); (0, 0, 1) when it is degenerate.
  static MeshPoint face_normal(const MeshPoint& a, const MeshPoint& b, const MeshPoint& c);

  // The file image in the format named `format` (lower-cased first): "obj", "ply",
  // "stl", "stl_binary", "stl_ascii", "gltf", "glb", "html", "webgl", "threejs".
  // An unknown name, or a mesh too large for 32-bit indices, is a Generic error.
  Result<std::string> export_format(std::string_view format) const;
  // The error export_format gives for an unknown format name, before any mesh is made
  // (so a caller can refuse the name before it samples a surface); nothing otherwise.
  static Result<void> check_export_format(std::string_view format);
  // The same image, sized before it is written, for callers that own the storage.
  Result<MeshFileImage> export_image(std::string_view format) const;
  std::string export_ply() const;
  // The self-contained viewer page.
  std::string export_html_threejs() const;
};

template <class Visit>
void Mesh3DData::for_each_face_in_rows(std::uint64_t cols, std::uint64_t first_row, std::uint64_t end_row,
                                       Visit&& visit) {
  for (std::uint64_t r = first_row; r < end_row; ++r) {
    for (std::uint64_t c = 0; c + 1 < cols; ++c) {
      const std::uint64_t b = r * cols + c;
      visit(MeshFace{b, b + cols, b + 1});
      visit(MeshFace{b + cols, b + cols + 1, b + 1});
    }
  }
}

template <class Visit>
void Mesh3DData::for_each_face(std::uint64_t rows, std::uint64_t cols, Visit&& visit) {
  if (rows < 2 || cols < 2) return;
  for_each_face_in_rows(cols, 0, rows - 1, visit);
}

// The colour ramp of colors_rgb over the heights of one set of points, for the exports
// that compute each point's colour as they write it.
class HeightColors {
 public:
  explicit HeightColors(const std::vector<MeshPoint>& points);
  MeshColor operator()(const MeshPoint& point) const;

 private:
  double lo_;
  double range_;
};

// Whether the mesh's points and faces can be numbered with 32-bit indices, as every
// format does: rows * cols and 2 (rows - 1)(cols - 1) at most 2^32 - 1.
bool mesh_fits_32bit_indices(std::uint64_t rows, std::uint64_t cols);

// An axis unit text cleaned for display: the trigonometric suffixes that the plot
// built-ins leave (" * sin", "* COS", "TAN", ...) removed, blanks trimmed, and
// "dimensionless" for what is then empty.
std::string sanitize_unit_label(std::string_view label);

}  // namespace korvane
