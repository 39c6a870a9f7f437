// Mesh3DData and its four derivations: points, faces, colours and normals.
#include "core/plotting/mesh.hpp"

#include <cmath>
#include <limits>
#include <new>
#include <numbers>
#include <utility>

#include "core/text/unicode.hpp"

namespace korvane {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Smallest and largest value, skipping NaN (a comparison with it never succeeds).
struct Extremes {
  double lo = kInf;
  double hi = -kInf;
  void add(double v) {
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  // With no value added, lo stays at infinity and hi at minus infinity, so the extent is minus
  // infinity. When every value is equal, the extent is 1, which keeps the later division finite.
  double extent() const { return hi == lo ? 1.0 : hi - lo; }
};

// The value read per point when the grid holds one per point, else per column (x) or per
// row (y), else the grid position itself.
double grid_value(const std::vector<double>& grid, std::uint64_t count, std::uint64_t index,
                  std::uint64_t fallback) {
  // A grid with one entry per point is indexed by point. Otherwise `fallback` indexes it per
  // column or per row. Example: with 3 x 3 points and x_grid {0.5, 1, 1.5}, the size 3 is not 9,
  // so column 2 reads 1.5. An empty grid gives 2.0 there.
  if (grid.size() == count) return grid[index];
  if (fallback < grid.size()) return grid[fallback];
  return static_cast<double>(fallback);
}

// Both comparisons fail for NaN, so it falls through unchanged.
double clamp_unit(double v) {  // NaN stays NaN
  if (v < 0) return 0;
  if (v > 1) return 1;
  return v;
}

}  // namespace

Mesh3DData::Mesh3DData(std::string_view title_text, std::string_view x, std::string_view y,
                       std::string_view z, std::vector<double> xs, std::vector<double> ys,
                       std::vector<double> zs)
    : title(title_text), x_label(x), y_label(y), z_label(z), x_grid(std::move(xs)),
      y_grid(std::move(ys)), z_grid(std::move(zs)) {}

std::vector<MeshPoint> Mesh3DData::vertices() const {
  std::vector<MeshPoint> points;
  if (rows == 0 || cols == 0) return points;
  std::uint64_t n = 0;
  if (__builtin_mul_overflow(rows, cols, &n)) throw std::bad_alloc();  // more points than memory can hold
  points.reserve(n);
  Extremes x_range, y_range, z_range;
  for (std::uint64_t r = 0; r < rows; ++r) {
    for (std::uint64_t c = 0; c < cols; ++c) {
      // Row-major, so rows and cols must both be set before the grids are read.
      const std::uint64_t i = r * cols + c;
      const double x = grid_value(x_grid, n, i, c);
      const double y = grid_value(y_grid, n, i, r);
      // A z_grid shorter than the mesh leaves the missing heights at 0.
      const double z = i < z_grid.size() ? z_grid[i] : 0.0;
      x_range.add(x);
      y_range.add(y);
      z_range.add(z);
      points.push_back({x, y, z});
    }
  }
  const double x_extent = x_range.extent();
  const double y_extent = y_range.extent();
  const double horizontal = std::fmax(x_extent, y_extent);  // the other one when one is NaN
  // Example: x spans 0..10, y spans 0..4 and z spans 2..6. Then the factor is 10 * 0.5 / 4 = 1.25,
  // and z maps from 2..6 to 0..5. A flat z gives an extent of 1, so every height becomes 0.
  const double factor = horizontal * 0.5 / z_range.extent();
  for (MeshPoint& p : points) p[2] = (p[2] - z_range.lo) * factor;
  return points;
}

// Example: 3 x 4 points make 2 * 6 = 12 faces. The max_size check keeps 2 * cells from
// overflowing, and it throws before faces() reserves anything.
std::uint64_t Mesh3DData::face_count(std::uint64_t rows, std::uint64_t cols) {
  if (rows < 2 || cols < 2) return 0;
  std::uint64_t cells = 0;
  if (__builtin_mul_overflow(rows - 1, cols - 1, &cells) || cells > std::vector<MeshFace>().max_size() / 2)
    throw std::bad_alloc();
  return 2 * cells;
}

std::vector<MeshFace> Mesh3DData::faces(std::uint64_t rows, std::uint64_t cols) {
  std::vector<MeshFace> faces;
  faces.reserve(face_count(rows, cols));
  for_each_face(rows, cols, [&](const MeshFace& f) { faces.push_back(f); });
  return faces;
}

HeightColors::HeightColors(const std::vector<MeshPoint>& points) {
  Extremes z_range;
  for (const MeshPoint& p : points) z_range.add(p[2]);
  lo_ = z_range.lo;
  // All-equal heights, or no comparable ones, give a range of 1, so every t is then 0.
  range_ = z_range.lo < z_range.hi ? z_range.hi - z_range.lo : 1.0;
}

MeshColor HeightColors::operator()(const MeshPoint& point) const {
  // Example: t = 0.5 gives theta = pi/2, which yields red ≈ 0.909, green 0.86 and blue ≈ 0.641. A
  // NaN height gives a NaN colour.
  const double t = clamp_unit((point[2] - lo_) / range_);
  const double theta = t * std::numbers::pi;
  const double s = std::sin(0.8 * theta);
  const double red = 0.95 * s * s + 0.05;
  const double sin_theta = std::sin(theta);
  return {red > 1 ? 1.0 : red, clamp_unit(0.85 * sin_theta * sin_theta * sin_theta + 0.01),
          clamp_unit(0.5 * std::cos(0.5 * theta + 0.5) + 0.5)};
}

std::vector<MeshColor> Mesh3DData::colors_rgb(const std::vector<MeshPoint>& points) {
  // The same HeightColors ramp is used by the exports that colour points as they write them.
  const HeightColors color_of(points);
  std::vector<MeshColor> colors;
  colors.reserve(points.size());
  for (const MeshPoint& p : points) colors.push_back(color_of(p));
  return colors;
}

MeshPoint Mesh3DData::face_normal(const MeshPoint& a, const MeshPoint& b, const MeshPoint& c) {
  const double ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
  const double vx = c[0] - a[0], vy = c[1] - a[1], vz = c[2] - a[2];
  // This is the cross product (b - a) x (c - a). For the first face of a cell with x rising along
  // columns and y along rows, corners (0,0), (0,1), (1,0) give (0, 0, -1).
  const MeshPoint n{uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // A NaN length fails this test too, so it also gets (0, 0, 1).
  if (length > 1e-12) return {n[0] / length, n[1] / length, n[2] / length};
  return {0.0, 0.0, 1.0};
}

std::vector<MeshPoint> Mesh3DData::face_normals(const std::vector<MeshPoint>& points,
                                                const std::vector<MeshFace>& faces) {
  std::vector<MeshPoint> normals;
  normals.reserve(faces.size());
  // at() throws std::out_of_range for an index past `points`.
  for (const MeshFace& f : faces) normals.push_back(face_normal(points.at(f[0]), points.at(f[1]), points.at(f[2])));
  return normals;
}

bool mesh_fits_32bit_indices(std::uint64_t rows, std::uint64_t cols) {
  constexpr std::uint64_t kLimit = 0xFFFFFFFFull;
  if (rows == 0 || cols == 0) return true;
  // This is the same test as rows * cols > kLimit, done without overflow. Example: 65536 x 65536
  // fails, since 65536 > 65535.
  if (rows > kLimit / cols) return false;
  if (rows < 2 || cols < 2) return true;
  const std::uint64_t cells = (rows - 1) * (cols - 1);  // below rows * cols
  // Each cell gives two faces, so 2 * cells must also stay within kLimit.
  return cells <= kLimit / 2;
}

std::string sanitize_unit_label(std::string_view label) {
  static constexpr std::string_view kSuffixes[] = {
      " * sin", " * cos", " * tan", " * SIN", " * COS", " * TAN", "* sin", "* cos",
      "* tan",  "* SIN",  "* COS",  "* TAN",  "SIN",    "COS",    "TAN"};
  std::string text(label);
  // Each suffix is removed everywhere it occurs, in the order listed, matching case exactly. The
  // longer " * sin" forms come first so their blank goes with them.
  for (const std::string_view suffix : kSuffixes) {
    std::string kept;
    kept.reserve(text.size());
    std::size_t from = 0;
    // The search resumes after the removed occurrence.
    for (std::size_t at = text.find(suffix); at != std::string::npos; at = text.find(suffix, from)) {
      kept.append(text, from, at - from);
      from = at + suffix.size();
    }
    kept.append(text, from);
    text = std::move(kept);
  }
  std::string trimmed(unicode::trim(text));
  // A label that ends up empty, such as " * sin", becomes "dimensionless".
  return trimmed.empty() ? std::string("dimensionless") : trimmed;
}

}  // namespace korvane
